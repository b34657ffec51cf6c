// A walker over the Bezier patches of a surface in parameter space: it stands at (S, T) of one
// patch grid (a face's layout or an explicit Elem's grid), faces north, east, south or west,
// finds the patches around it, steps to the next patch boundary and crosses into the sectors of
// faces of other than four sides and into neighbouring faces through the mesh walker. Edge curves
// and the side walks of the tessellation use it. A value type: every move returns or makes a copy.
#pragma once

#include "cx4/Point"
#include "cx4/mini_vector"
#include "navigation/MeshWalker.h"
#include "patches/PatchHandle.h"
#include "surface/TopoI.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace cx4 {

class PatchWalkerFaceMemo;

class PatchWalker {
public:
    using Param = std::pair<double, double>;

    bool Valid = false;
    PatchGridHandle Grid;
    int32_t Handedness = 0;
    double S = 0.0;
    double T = 0.0;
    // 0 north (+T), 1 east (+S), 2 south (-T), 3 west (-S).
    int32_t StepDir = 0;
    double StepLength = 0.0;
    // Crossing into a face without a layout builds it.
    bool RefreshSurface = true;
    bool ForwardStep = false;
    bool CacheValid = false;
    // Patches of the relative quadrants 0 front right .. 3 front left, across faces.
    int32_t CompassPatches[4] = {-1, -1, -1, -1};

    // The invalid walker.
    PatchWalker() = default;
    PatchWalker(const PatchGridHandle& grid, double s, double t, int32_t stepDir, int32_t handedness,
                bool refreshSurface);
    // At a control-mesh vertex facing along one of its edges; builds that face's layout.
    PatchWalker(const VertHandle& vertex, int32_t edge);

    // The patch of the own grid in relative quadrant q (4 to 7: the first non-empty around).
    PatchHandle adjacentPatch(int32_t q) const;
    // Side code 0 bottom, 1 right, 2 top, 3 left, 4 none.
    bool onFaceBoundary(int32_t* side) const;
    void setHandedness(int32_t h);
    MeshWalker toMeshWalker(int32_t side) const;
    PatchWalker neighbor(int32_t q) const;
    Param neighborPosition(int32_t q) const;
    PatchWalker turnLeft() const;
    double distanceToPatchEdge() const;
    // Moves to the next patch boundary on either side of the path, at most x.
    PatchWalker& step(double x);
    void updateCompass();
    PatchHandle compassPatch(int32_t q);
    // The last step's segment beside the walker and the patch there; the patch's order along
    // it, 0 when that side has no patch.
    int32_t stepSideSegment(Param& start, Param& end, TopoI& patchRef, bool rightSide);
    void bestStepSideSegment(Param& start, Param& end, TopoI& patchRef);

    // Continuity across the line of the last step: x runs across it from side 2 to side 1,
    // y along the walk. A side net holds rows along x, row-major; patches up to 8 x 8 stay inline.
    using SideNet = mini_vector<Point<3, double, 1>, 64>;
    // The net of the patch across side 1 or 2 in that frame, cut in y to the last step and in x
    // to the part before (side 2) or after (side 1) the walker. orders: (row length, row count);
    // lengths: (the x extent kept, the walker's y from the net's start) in knot units. False
    // when there is no patch or its orientation is unknown.
    bool extractSideNet(int32_t side, SideNet& net, double lengths[2], int32_t orders[2]);
    // The order k of the C^k join between the patches on sides 2 and 1 along the last step,
    // squared control-point distances compared with `tolerance`; -1 when even the positions
    // differ, -2 when it cannot be measured. Only the compass cache changes.
    int32_t continuityOrder(double tolerance);

private:
    double tolerance() const;
    PatchWalker sameWith(double s, double t, int32_t dir) const;
    PatchWalker cross(int32_t q, int32_t side) const;
    // cross's walk through the mesh, for a walker with no patch in quadrant q of its own grid;
    // memo (may be null) is the active one of the walker's surface.
    PatchWalker crossThroughMesh(int32_t q, int32_t side, PatchWalkerFaceMemo* memo) const;
    // onFaceBoundary for a caller that has read the owner face and its shape already (n 0: none).
    bool onFaceBoundary(int32_t n, double len, int32_t* side) const;
};

// While alive, the walkers of its thread on one surface read each face's side count and side length once
// instead of at every step (a walk round a face of many links), and find what lies across a face's
// border through the mesh once for each place they stand (a walk asks again at every compass):
// for a caller that walks many patches of an unchanged mesh whose layouts are all laid, the NURBS
// conversion and the display samples. A change of the mesh drops what was read.
class PatchWalkerFaceMemo {
public:
    explicit PatchWalkerFaceMemo(const CorvexSurface* surface);
    ~PatchWalkerFaceMemo();
    PatchWalkerFaceMemo(const PatchWalkerFaceMemo&) = delete;
    PatchWalkerFaceMemo& operator=(const PatchWalkerFaceMemo&) = delete;

    struct Shape {
        int32_t n = 0;
        double len = 0.0;
    };
    // The face's shape, read through `read` when not known at the mesh's present change count.
    template <typename Read>
    Shape lookup(int32_t face, Read read);
    // Whether no other face touches the face, at an edge or a vertex: a walk across its border
    // finds nothing there.
    bool isAlone(int32_t face);
    const CorvexSurface* surface() const { return mSurface; }

    // Where a walker stands to cross a face's border: grid, s, t, turned to side, as it steps.
    struct Place {
        int32_t grid = -1;
        int32_t side = -1;
        int32_t stepDir = 0;
        int32_t handedness = 0;
        bool forwardStep = false;
        double s = 0.0;
        double t = 0.0;
        bool samePlace(const Place& o) const
        {
            return grid == o.grid && s == o.s && t == o.t && side == o.side && stepDir == o.stepDir &&
                   handedness == o.handedness && forwardStep == o.forwardStep;
        }
    };
    // A walk across a face's border: everything the crossing reads of the walker, and where it
    // led (no grid: nowhere).
    struct Crossing : Place {
        int32_t quadrant = 0;
        bool refreshSurface = false;
        bool sameWalk(const Crossing& o) const
        {
            return samePlace(o) && quadrant == o.quadrant && refreshSurface == o.refreshSurface;
        }
        PatchGridHandle to;
        double toS = 0.0;
        double toT = 0.0;
        int32_t toDir = 0;
    };
    // The slot of walk: it holds that walk's result when its key is the walk's; else the caller
    // finds the result and stores it there.
    Crossing& crossingSlot(const Crossing& walk);
    // The mesh walker the last crossing placed (its compass read): the quadrants round one place
    // are asked one after the other.
    struct Placement : Place {
        MeshWalker walker;
    };
    Placement& lastPlacement()
    {
        refresh();
        return mPlacement;
    }

private:
    void refresh();

    const CorvexSurface* mSurface;
    int32_t mStamp;
    // By face, in pages made when first asked (a memo per thread and loop chunk must cost
    // little to make); n -1 and -1: not read yet.
    static constexpr std::size_t kPageFaces = 256;
    struct Page {
        Shape shapes[kPageFaces];
        int8_t alone[kPageFaces];
        Page();
    };
    Page* page(int32_t face);
    std::vector<std::unique_ptr<Page>> mPages;
    // Direct-mapped: the questions asked again come within one step of a walk.
    static constexpr std::size_t kCrossingSlots = 256;
    std::unique_ptr<Crossing[]> mCrossings;
    Placement mPlacement;
    PatchWalkerFaceMemo* mOuter;
};

} // namespace cx4
