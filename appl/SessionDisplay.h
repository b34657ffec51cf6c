// What the modeler and the artist see of an edit session (cxEditSession, in the add-in): the
// display data the modeler fills for the session's first surface, and the few questions they
// ask of the session. The session derives from it, so appl/ needs nothing of addin/.
#pragma once

#include "appl/TessData.h"
#include "cx4/Point"
#include "foundation/IdSet.h"
#include "surface/TopoI.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cx4 {
class CorvexSurface;
}

class cxSessionDisplay {
public:
    using Point = cx4::Point<3, double, 1>;

    virtual ~cxSessionDisplay() = default;

    // The surfaces of the feature being edited, in the record's order (nulls may be there).
    virtual std::vector<cx4::CorvexSurface*> featureSurfaces() const = 0;
    // Whether the session holds the host's macro feature object.
    virtual bool hasFeatureObject() const = 0;
    // The TessDensity option; -1 when the options cannot be read.
    virtual int32_t tessDensityOption() const = 0;

    // The options a repaint draws by.
    struct DrawOptions {
        // 1 edges, 2 faces, 3 control points.
        int32_t editMode = 3;
        bool boxMode = false;
        bool zebra = false;
    };
    // False when the options cannot be read: nothing is drawn then.
    virtual bool drawOptions(DrawOptions& options) const
    {
        (void)options;
        return false;
    }
    // The zebra texture's file; empty when unknown.
    virtual std::wstring zebraFilePath() const { return {}; }
    // The pending click and box selections and the hover pick; the repaint runs them while
    // the view's matrices are current.
    virtual void SelectAtCursor() {}
    virtual void SelectInBox() {}
    virtual void UpdateHover() {}
    // The triad: hidden while nothing is selected, else moved to the selection and aimed.
    virtual void HideTriad() {}
    virtual void UpdateTriadPosition() {}
    virtual void UpdateTriadAxes() {}

    // The first of featureSurfaces; null when there is none.
    cx4::CorvexSurface* firstSurface() const;

    // Empties both edge maps.
    void ClearTessEdges();

    // Display data, by element index; points made affine (w = 0 kept).
    std::map<int32_t, cxTessFace> mTessFaces;
    std::map<int32_t, Point> mVertPoints;
    std::map<int32_t, Point> mGripPoints;
    // Start vertex, then end vertex.
    std::map<int32_t, std::array<Point, 2>> mEdgeEnds;
    // The edge's surface curve sampled as a polyline.
    std::map<int32_t, std::vector<Point>> mEdgeCurves;
    // Edges on a symmetry plane.
    cx4::IdSet mMarkedEdges;

    // Interaction state that the drawing and picking read and write.
    // Elements of the kind the edit mode selects (edges, faces or control points).
    cx4::IdSet mSelection;
    // The element under the cursor; {-1, -1} for none.
    cx4::TopoI mHovered{-1, -1};
    // The selection or the geometry changed since the last repaint.
    bool mSelectionChanged = false;
    // 0 none, 1 a click selection, 2 a box selection waits for the next repaint.
    int32_t mMouseRequest = 0;
    bool mButtonDown = false;
    // A triad drag is in progress.
    bool mDragging = false;
    // Last cursor position, client pixels of the view.
    int32_t mCursorX = 0;
    int32_t mCursorY = 0;
    // Press x, press y, release x, release y of the pending box selection.
    int32_t mBoxRect[4] = {0, 0, 0, 0};
    // The views the pending pick and hover came from (null: any view): pixels mean something
    // only with their own view's matrices, so only that view's repaint runs them.
    const void* mPickView = nullptr;
    const void* mHoverView = nullptr;
};
