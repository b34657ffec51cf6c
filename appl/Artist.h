// The artist draws the current edit session into the host's model view with OpenGL 1.1,
// during the view's repaint and with the host's matrices: the faces (smooth, or boxy in box
// mode, optionally zebra-striped), their edges, in the edit modes for edges and control
// points the dashed control mesh and the points, and highlights for the selection and the
// element under the cursor. It also runs the session's pending picks there, since the view's
// matrices are current only then. One instance per process.
#pragma once

#include "appl/SessionDisplay.h"
#include "platform/RgbImage.h"

#include <cstdint>
#include <memory>

class cxArtist {
public:
    // Null when it cannot be made (every caller then does nothing).
    static cxArtist* getInstance();
    // The add-in going away: the artist and its zebra image go with it.
    static void destroyInstance();

    // One repaint pass for the session (null: nothing) in the view (null: any view); the
    // pending picks run only in the repaint of the view they came from.
    void draw(cxSessionDisplay* session, const void* view = nullptr);

    // The index type the edit mode selects: 1 edges (0), 2 faces (1), 3 control points (4);
    // -1 for any other mode.
    static int32_t selectedType(int32_t editMode);

    // Texture name of the zebra image in the context it was made in; 0 until made.
    uint32_t mZebraTexture = 0;
    std::unique_ptr<cxplat::RgbImage> mZebraImage;
    // Set only while draw runs.
    cxSessionDisplay* mSession = nullptr;
    // A click or box selection, resp. a hover pick, waits for the next repaint.
    int32_t mPickPending = 0;
    int32_t mHoverPending = 0;
    // Drawing is on while the feature's page is open.
    int32_t mEnabled = 0;

private:
    void drawMeshEdges(bool boxMode);
    void drawFaces(bool zebra, bool boxMode);
    void drawTessFace(const cxTessFace& face, bool boxMode);
    void drawEditEdges();
    void drawVertices();
    void drawGrips();
    // Whether it made the texture in this call.
    bool loadZebraTexture();
    // Widens the depth range of the host's projection round the scene.
    void widenProjection();

    cxSessionDisplay::DrawOptions mOptions;
};
