// The conversion worker: cuts a surface into rectangular regions of four-sided faces, each to
// become one NURBS surface. It edits the surface inside a transaction of its own (splitting
// faces and edges where regions need borders), records the regions in terms of the faces as
// they were, builds a coarse layout surface with one face per region, and rolls every edit
// back: afterwards the surface is as it was, its version and open transaction included.
#pragma once

#include "foundation/Fingerprint.h"
#include "nurbs/NurbsRegion.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace cx4 {

class ChangeTracker;
class CorvexSurface;
class Geometry;
class MeshWalker;
class TopologyManip;

class NurbsConversion {
public:
    // A vertex where two region borders meet and the compass index of the border the
    // region's S direction runs along; vertex -1 for none.
    struct Corner {
        int32_t vertex = -1;
        int32_t compass = -1;
    };

    explicit NurbsConversion(Geometry* surface) : mSurface(surface) {}
    ~NurbsConversion();
    NurbsConversion(const NurbsConversion&) = delete;
    NurbsConversion& operator=(const NurbsConversion&) = delete;

    // A print of everything the region search reads: the mesh with its knot intervals, end
    // conditions and settings, the star vertices and the user's cut selection (not the
    // control points). Two surfaces with one print get the same regions. None when it cannot
    // be told (no blending-function cache to name the stars).
    static Print128 searchPrint(Geometry& surface);

    void reset();
    // Runs the conversion, hands over the layout surface (the caller owns it) and the regions,
    // and forgets both.
    void takeResult(Geometry*& layout, std::vector<NurbsRegion>& regions);
    // The same without the layout surface, for callers that want only the regions.
    void takeRegions(std::vector<NurbsRegion>& regions);
    // The same with each region's flood print (what its fill read), index for index.
    void takeRegions(std::vector<NurbsRegion>& regions, std::vector<Print128>& floodPrints);
    // Regions of an earlier run with their flood prints: the next run takes a region over
    // instead of filling it when its group's flood print comes again (each held one once).
    void holdRegions(std::vector<NurbsRegion> regions, std::vector<Print128> floodPrints);
    // How many regions the last run filled (the others were taken over).
    std::size_t filledRegions() const { return mFilled; }
    // A cut edge or an edge with a side without a face; -1 is none.
    bool isRegionBorder(int32_t edge) const;

    const std::vector<NurbsRegion>& regions() const { return mRegions; }
    const Geometry* layoutMesh() const { return mLayoutMesh; }
    // State of the last run's cut network, on the edited surface (before the rollback).
    std::set<uint32_t> cutEdges() const;
    // Each group's faces in increasing order.
    const std::vector<std::vector<uint32_t>>& faceGroups() const { return mFaceGroups; }
    const std::vector<Corner>& corners() const { return mCorners; }

    // A first cut, as a user's selection of edges would seed it.
    void addCutEdge(int32_t edge) { markCut(edge); }
    // The cut network (region borders and face groups), all edits in manip.
    void extendCuts(TopologyManip& manip, std::set<int32_t>& faces);
    void groupFaces();
    void findCorners(TopologyManip& manip);

private:
    friend void convertToNurbs(NurbsConversion& worker);

    CorvexSurface& mesh() const;
    bool isInterior(int32_t edge) const;
    bool isCut(int32_t edge) const
    {
        return edge >= 0 && static_cast<std::size_t>(edge) < mCut.size() && mCut[static_cast<std::size_t>(edge)] != 0;
    }
    // Whether the edge was not cut before; -1 is ignored.
    bool markCut(int32_t edge);
    // Whether the walker's compass edge on that side is cut.
    bool sideCut(MeshWalker& walker, int32_t side) const;
    // The links round a face, from its origin link (bounded by the link count), into out.
    void faceLinks(int32_t face, std::vector<int32_t>& out) const;
    int32_t faceLinkCount(int32_t face) const;
    // The face of the edge's first link, or of its opposite when that is `face`.
    int32_t faceAcross(int32_t edge, int32_t face) const;
    // Compass size 4.
    bool isRegularVert(int32_t vert) const;
    bool hasOpenLink(int32_t vert) const;
    // Faces without four corners split, star spokes completed, first cuts seeded.
    void seedCuts(TopologyManip& manip, const std::vector<uint32_t>& starVerts);
    // Extends a cut line along the walker's heading until it meets a border; adds each step
    // length to distance. Whether it stopped facing into a face with no side cut (any side
    // cut when `eitherSide`).
    bool walkLine(MeshWalker& walker, double& distance, bool eitherSide);
    void buildRegions(TopologyManip& manip);
    // What filling a region from its start face reads: the faces it can reach, their links,
    // the links and edges across, cut flags and where each face came from (elements the run
    // added counted from the run's first, so that an edit elsewhere leaves them alone), with
    // its start and border lengths.
    Print128 floodPrint(ChangeTracker& tracker, int32_t startFace, int32_t startLink, double width, double height);
    void buildLayoutMesh();

    Geometry* mSurface;
    std::vector<NurbsRegion> mRegions;
    Geometry* mLayoutMesh = nullptr;
    bool mWantLayout = true;
    bool mWantPrints = false;
    int32_t mStamp = 0;
    // By edge index: whether the edge is a cut (the run's edits add edges, so it grows).
    std::vector<char> mCut;
    std::vector<std::vector<uint32_t>> mFaceGroups;
    std::vector<Corner> mCorners;
    std::vector<bool> mFaceVisited;
    std::vector<Print128> mFloodPrints;
    std::vector<NurbsRegion> mHeldRegions;
    std::vector<Print128> mHeldPrints;
    std::size_t mFilled = 0;
    // By face: the last region whose flood print reached it.
    std::vector<int32_t> mReached;
    std::vector<int32_t> mPrintQueue;
    std::vector<int32_t> mPrintLinks;
    // Element counts of the surface when the run began, by kind: faces, edges, verts, links.
    std::size_t mBase[4] = {0, 0, 0, 0};
};

// Runs the conversion when the surface version differs from the worker's last run.
void convertToNurbs(NurbsConversion& worker);

} // namespace cx4
