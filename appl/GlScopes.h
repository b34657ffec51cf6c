// OpenGL state the artist changes for one pass and gives back when the pass ends: the front
// and back material with the current colour, one capability, and the texture state. Each
// saves on construction and restores on destruction, so the host's state survives a repaint.
#pragma once

#include <GL/gl.h>

// Saves both sides' material and the current colour, then sets the standard material with the
// colour (ambient and diffuse end as the colour).
class cxMaterialScope {
public:
    cxMaterialScope(float r, float g, float b);
    ~cxMaterialScope();
    cxMaterialScope(const cxMaterialScope&) = delete;
    cxMaterialScope& operator=(const cxMaterialScope&) = delete;

    // The standard material with (r, g, b, 1) on both sides, and that colour current.
    static void setStandardMaterial(float r, float g, float b);

private:
    struct Side {
        float ambient[4];
        float diffuse[4];
        float specular[4];
        float emission[4];
        float shininess;
    };
    Side mFront{};
    Side mBack{};
    float mColor[4]{};
};

// Enables or disables a capability for the scope's life.
class cxEnableScope {
public:
    cxEnableScope(GLenum capability, bool enable);
    ~cxEnableScope();
    cxEnableScope(const cxEnableScope&) = delete;
    cxEnableScope& operator=(const cxEnableScope&) = delete;

private:
    GLenum mCapability;
    GLboolean mWasEnabled;
};

// The material scope plus sphere-map generation, 2-D texturing and the bound texture.
class cxTextureScope : public cxMaterialScope {
public:
    cxTextureScope(float r, float g, float b);
    ~cxTextureScope();

private:
    GLboolean mGenS;
    GLboolean mGenT;
    GLboolean mTexture2D;
    GLint mBound = 0;
};
