/*
 * Saves OpenGL state in constructors and writes it back in destructors, so a drawing helper can
 * change it and leave by any return. Scopes may nest, even for the same state, as long as they end
 * in reverse order of creation, as locals do.
 */
#include "appl/GlScopes.h"

#include <utility>

namespace {

void setCapability(GLenum capability, bool enable)
{
    if (enable)
        glEnable(capability);
    else
        glDisable(capability);
}

} // namespace

// The last glMaterialfv call replaces the ambient and diffuse greys set before it, so r, g and b
// decide both. The colour is also made current, for drawing without lighting.
void cxMaterialScope::setStandardMaterial(float r, float g, float b)
{
    const float ambient[4] = {0.125f, 0.125f, 0.125f, 1.0f};
    const float diffuse[4] = {0.875f, 0.875f, 0.875f, 1.0f};
    const float specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float emission[4] = {0.0f, 0.0625f, 0.125f, 1.0f};
    const float color[4] = {r, g, b, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 64.0f);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, color);
    glColor4fv(color);
}

cxMaterialScope::cxMaterialScope(float r, float g, float b)
{
    // glGetMaterial takes one side at a time, so front and back are read separately and may
    // differ.
    for (auto [face, side] : {std::pair{GL_FRONT, &mFront}, std::pair{GL_BACK, &mBack}}) {
        glGetMaterialfv(face, GL_AMBIENT, side->ambient);
        glGetMaterialfv(face, GL_DIFFUSE, side->diffuse);
        glGetMaterialfv(face, GL_SPECULAR, side->specular);
        glGetMaterialfv(face, GL_EMISSION, side->emission);
        glGetMaterialfv(face, GL_SHININESS, &side->shininess);
    }
    glGetFloatv(GL_CURRENT_COLOR, mColor);
    setStandardMaterial(r, g, b);
}

cxMaterialScope::~cxMaterialScope()
{
    for (auto [face, side] : {std::pair{GL_FRONT, &mFront}, std::pair{GL_BACK, &mBack}}) {
        glMaterialfv(face, GL_AMBIENT, side->ambient);
        glMaterialfv(face, GL_DIFFUSE, side->diffuse);
        glMaterialfv(face, GL_SPECULAR, side->specular);
        glMaterialfv(face, GL_EMISSION, side->emission);
        glMaterialf(face, GL_SHININESS, side->shininess);
    }
    glColor4fv(mColor);
}

// The old state is read in the initializer list, before the body changes it.
cxEnableScope::cxEnableScope(GLenum capability, bool enable)
    : mCapability(capability), mWasEnabled(glIsEnabled(capability))
{
    setCapability(capability, enable);
}

cxEnableScope::~cxEnableScope() { setCapability(mCapability, mWasEnabled == GL_TRUE); }

// The base class saves and sets the material first. Texture state is only recorded here; the
// caller switches it on.
cxTextureScope::cxTextureScope(float r, float g, float b)
    : cxMaterialScope(r, g, b),
      mGenS(glIsEnabled(GL_TEXTURE_GEN_S)),
      mGenT(glIsEnabled(GL_TEXTURE_GEN_T)),
      mTexture2D(glIsEnabled(GL_TEXTURE_2D))
{
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &mBound);
}

// The base destructor runs after this body and restores the material.
cxTextureScope::~cxTextureScope()
{
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(mBound));
    setCapability(GL_TEXTURE_2D, mTexture2D == GL_TRUE);
    setCapability(GL_TEXTURE_GEN_S, mGenS == GL_TRUE);
    setCapability(GL_TEXTURE_GEN_T, mGenT == GL_TRUE);
}
