// The working state of one rebuild of a grip's blending function as explicit Bezier patches
// on the faces next to star vertices: face knot frames, the control values of the bicubic
// patches that the knot spans give (faces, edges, corners), with sharp edges along
// compound-grip spokes. The blending-function rebuild builds one on its stack per grip.
#pragma once

#include "bfun/ElementRecords.h"
#include "geometry/BezierPatch.h"
#include "navigation/FaceKnotFrame.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace cx4 {

class CorvexSurface;

class BFunPatch;

// Gives each listed face's Elem of the grip (if any) a grid of its own with 2 x 2 bicubic
// patches over the face's quadrants. The list need not be sorted; faces of the list count as
// built together, so no neighbour among them is continued into another.
void buildElemPatches(BFunPatch& builder, int32_t grip, const std::vector<int32_t>& faces);

// The weight of the control point at corner k in the inner Bezier point of the face's bicubic
// patch nearest corner i ((1, 1), (2, 1), (2, 2), (1, 2) for i = 0..3). 0 for an invalid
// frame, for an i or k outside 0-3 and where a span sum is 0.
double cornerWeight(const FaceKnotFrame& frame, int32_t inner, int32_t control);

// Whether the edge is a side of a non-uniform face whose opposite side there has another
// length: the interval it carries is that face's long (or short) side.
bool isUnevenSideEdge(const CorvexSurface& surface, int32_t edge);

class BFunPatch {
public:
    // {face weight, edge value} of a link at its vertex.
    using LinkValues = std::pair<double, double>;

    explicit BFunPatch(CorvexSurface& surface) : mSurface(&surface) {}
    BFunPatch(const BFunPatch&) = delete;
    BFunPatch& operator=(const BFunPatch&) = delete;

    CorvexSurface& surface() const { return *mSurface; }
    int32_t grip() const { return mGrip; }
    // Another grip empties the value caches; the frames go too unless it sits on the same
    // vertex (frames depend on the vertex's pieces only through their corner order).
    void setGrip(int32_t grip);

    // The face's frame, computed on first use. Face -1 (and a dead face) answer a shared
    // invalid frame. The reference stays good until the frames are emptied.
    const FaceKnotFrame& getFaceFrame(int32_t face);
    // A copy with the span across every sharp side (spoke value above 1) set to 0.
    FaceKnotFrame sharpenFrame(const FaceKnotFrame& frame) const;

    // Control values for the current grip, cached until the grip changes.
    const LinkValues& getLinkValues(int32_t link);
    // The face weight on the far side of the link's edge at the link's vertex; reads the
    // cache but never fills it.
    double getAcrossFaceWeight(int32_t link);
    double getVertexValue(int32_t vert);
    double getCompoundVertexValue(int32_t vert, int32_t link, const FaceKnotFrame& frame,
                                  const FaceKnotFrame& sharpened);
    // The frame of the face across the link's edge (or a virtual one shifted across a sharp
    // edge) with the corners of the grip's vertex and of the link's vertex in it (-1: none).
    void edgeNeighbourFrame(int32_t link, const FaceKnotFrame& frame, int32_t& gripCorner,
                            int32_t& vertCorner, FaceKnotFrame& out);
    // The same for the face diagonally across the link's vertex.
    void diagonalFrame(int32_t link, const FaceKnotFrame& frame, int32_t& gripCorner,
                       int32_t& vertCorner, FaceKnotFrame& out);
    double getFaceWeight(const FaceKnotFrame& frame, int32_t k);
    double getEdgeValue(const FaceKnotFrame& frame, int32_t k, bool opposite);
    double getCornerValue(const FaceKnotFrame& frame, int32_t k);
    // The bicubic patch of the current grip over the frame's face, 16 values (i along S, j
    // along T, value (i, j) at i + 4 j), corner 0 at (0, 0).
    void wholeFacePatch(const FaceKnotFrame& frame, double* values);

    // The spoke value of an edge: the smaller of the spoke counts at its ends; 1 for an
    // ordinary edge, 2 or more along compound-grip spokes (a sharp edge).
    int32_t spokeValue(int32_t edge) const;

    // Patches of one Elem (in ExPatch, a new grid replacing any it had): the whole-face patch
    // split at the middle, neighbours outside the face list continued into it and the seams
    // between quadrants averaged.
    void buildFacePatches(ElementIndex elem);
    // Writes rows 3, 2, .. 3 - rows of the two quadrants along side 1 or 2 from the neighbour's
    // function continued across the edge; false when the neighbour is listed or its function
    // cannot be read (then nothing is written). An invalid neighbour contributes zeros.
    bool continueEdgeNeighbour(const FaceKnotFrame& frame, int32_t rows, int32_t side, int32_t neighbour,
                               BezierPatchFixed<4, 4, double>& first, BezierPatchFixed<4, 4, double>& second);
    // The same for the diagonal face at corner 1, 2 or 3 and the quadrant there.
    bool continueCornerNeighbour(const FaceKnotFrame& frame, int32_t rowsA, int32_t rowsB, int32_t corner,
                                 int32_t diagonal, BezierPatchFixed<4, 4, double>& patch);

    // The sorted face list of the running patch build; null outside it.
    const std::vector<int32_t>* faces() const { return mFaces; }
    bool isListed(int32_t face) const;

    // Every grip's patches on a star face then read alike: such a face (starFace) takes the
    // patches for the grips laid on it, counts every face at a star vertex as listed whatever
    // list a build is given, and starts its frame at a star corner. The patches of all grips
    // there continue and average the same sides, so they sum to one wherever their
    // whole-face values and the neighbours' pieces do.
    void useStarFrames() { mStarFrames = true; }
    // Faces not at a star take the whole-face patch alone, split at the middle, no neighbour
    // continued into it: for a grip whose function there is one bicubic that the knot
    // intervals round the face give.
    void useWholeFaces() { mWholeFaces = true; }
    bool starFace(int32_t face) const;
    // Whether a corner of the face lies on the border (cached per face).
    bool touchesBorder(int32_t face) const;
    // The first vertex of the face (from its origin link) of compass other than four without
    // a compound grip; -1 when there is none.
    int32_t starVert(int32_t face) const;

private:
    friend void buildElemPatches(BFunPatch& builder, int32_t grip, const std::vector<int32_t>& faces);

    int32_t gripVert(int32_t grip) const;
    // How many corners on from the start of the Elem's frame (origin turn `turn`) the corner
    // vertex lies round the face.
    int32_t elemFrameTurns(int32_t face, uint32_t turn, int32_t corner) const;
    // The corner grip of the sector of the grip's vertex that holds the face; -1 when the
    // face does not lie round the vertex.
    int32_t sectorCornerGrip(int32_t vert, int32_t face) const;
    // The grip of the vertex's compound block next to it along the edge, a spoke of the
    // face's sector (the primary grip for a spoke without grips); -1 for another edge.
    int32_t sectorSpokeGrip(int32_t vert, int32_t face, int32_t edge) const;
    // Whether the current grip's vertex has a compound grip whose sector at the face is
    // cornered by another grip.
    bool sectorOfOtherGrip(int32_t face) const;
    // The link values of a link, computed without caching.
    LinkValues computeLinkValues(int32_t link);
    // Whether the frame's face reads its sharpened frame for the current grip: its grip or a
    // corner of the face has a compound grip.
    bool readsSharpened(const FaceKnotFrame& frame) const;
    // The face weight of a link's values alone (its first), which reads no face across.
    double computeFaceWeight(int32_t link);
    FaceKnotFrame computeFaceFrame(int32_t face);
    // The last link of the side whose first link is `first`, the one before corner link `next`:
    // a side read from its far corner starts there, not at a T-junction on it.
    int32_t sideLinkInto(int32_t first, int32_t next) const;
    // Whether the face's frame reads the lines of all four sides: a corner of the face is a
    // corner of a non-uniform face with uneven sides, or the build lays whole faces (cached per
    // face).
    bool readsPerLine(int32_t face);

    CorvexSurface* mSurface;
    int32_t mGrip = -1;
    const std::vector<int32_t>* mFaces = nullptr;
    bool mStarFrames = false;
    bool mWholeFaces = false;
    // Whether the face being built is a star face.
    bool mBuildingStarFace = false;
    mutable std::map<int32_t, bool> mBorderFaces;
    std::map<int32_t, bool> mPerLineFaces;
    std::map<int32_t, double> mVertexValues;
    std::map<int32_t, LinkValues> mLinkValues;
    std::map<int32_t, FaceKnotFrame> mFaceFrames;
};

} // namespace cx4
