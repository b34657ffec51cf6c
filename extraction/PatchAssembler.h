// The cap pass's state over the faces round star vertices: which faces are cap faces, the
// identifications across star regions (paired edges, vertices joined by a union-find forest
// over zero-length intervals, zero-run counts, valence marks), and per cap face its knot lines
// (a FaceMap) and the numbering of its Bezier control points (a CapFaceGrid). It also builds
// the default bicubic patch of a face from the classical knot-interval rules.
#pragma once

#include "extraction/CapFaceGrid.h"
#include "extraction/FaceMap.h"
#include "legacy/Combination.h"
#include "legacy/LegacyIndices.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace cx {

class Corvex;
class MeshWalker;

// Heads a walker standing on a vertex (and not into a face) along its compass edge 0, else
// back along edge 2: the cap walks' way of going straight on.
void repointWalker(MeshWalker& walker);

// One ascending pass: a root marker (0xfff80000 and above) becomes its own index, any other
// entry its parent's entry. Parents are always smaller than their children.
void flattenRoots(std::vector<uint32_t>& roots);

class PatchAssembler {
public:
    // The star vertices among the listed ones; every table sized to the mesh's slots.
    PatchAssembler(Corvex& mesh, const std::vector<uint32_t>& vertices);

    // Identifications.
    void setPartner(uint32_t e1, uint32_t e2);
    uint32_t partner(uint32_t e) const { return mEdgePartner[e]; }
    int32_t valenceMark(uint32_t v) const { return mValence[v]; }
    uint32_t zeroRuns(uint32_t e) const { return mZeroRuns[e]; }
    // Joins the sets of a and b, the smaller root becoming the parent; vertices that are none,
    // virtual or outside the slots join nothing.
    void unite(uint32_t a, uint32_t b);
    // The end of e in v's set; NO_VERTEX when neither is.
    uint32_t endInSet(uint32_t e, uint32_t v) const;
    const CapFaceGrid& gridOf(uint32_t face) const { return mFaceGrids.at(face); }
    const FaceMap& faceMapOf(uint32_t face) const { return mFaceMaps.at(face); }
    // The face beyond e's partner seen from f: a cap face or one of positive size; NO_FACE.
    uint32_t faceAcrossPartner(uint32_t f, uint32_t e) const;
    // The partner, e's cap face and the face across the partner; answers e's zero runs.
    uint32_t partnerFaces(uint32_t e, uint32_t& partnerEdge, uint32_t& capFace, uint32_t& across) const;
    bool isCapFace(uint32_t f) const { return f < mCapFaceBits.size() && mCapFaceBits[f]; }

    // The pass: every listed star's sector faces get caps, from the cap cache when a star of
    // the same shape was fitted before, else fitted (and stored); stars that cannot be cached
    // are fitted together at the end, coupled to their finished neighbours. Cap faces keep
    // their face flags (a border face stays one).
    void buildCaps();

    // Collects the star's sector faces (appended to faces in ring order) and its
    // identifications. Only real faces that are not virtual become cap faces; false when a
    // sector has none (a star at the border).
    bool collectStarRegion(uint32_t v, std::vector<uint32_t>& faces);
    // Every cap face's map split at its middles and a quarter interval from its star corners,
    // quarter lines traced on through neighbouring cap faces.
    void insertCapKnotLines();
    // Numbers every cap face's control points, shared corners and edges alike. An edge two
    // faces need with different point counts is a cxex naming both.
    void numberCapControlPoints();

    // The valence mark, 4 for a vertex without a slot (none or virtual).
    int32_t valenceOf(uint32_t v) const { return hasSlot(v) ? mValence[v] : 4; }

    // The valence a star's tangent rows take: the count of faces round the point when stars
    // joined by a zero-length edge stand there, else the valence mark.
    int32_t tangentValence(uint32_t v) const;

    // Default patch points and the patch of a four-sided face, refined to its cap knot lines.
    Combination facePoint(uint32_t f, uint32_t x) const;
    Combination edgePoint(uint32_t e, uint32_t x) const;
    Combination cornerPoint(uint32_t x) const;
    void assembleFacePatch(uint32_t f);

    Corvex* mMesh;
    std::vector<bool> mStarVertices;
    std::map<uint32_t, CapFaceGrid> mFaceGrids;
    std::map<uint32_t, FaceMap> mFaceMaps;
    std::vector<bool> mCapFaceBits;
    std::vector<uint32_t> mCapFaces;
    std::vector<uint32_t> mCollectedCapFaces;
    std::vector<int32_t> mValence;
    std::vector<uint32_t> mZeroRuns;
    std::vector<uint32_t> mEdgePartner;
    std::vector<uint32_t> mVertexRoot;
    // Per root of joined stars, the count of faces round their common point.
    std::map<uint32_t, int32_t> mJoinedValence;
    // Faces whose Bezier data this pass has still to give (the pass's own mark).
    std::vector<bool> mPending;

private:
    // Default patches, one fit per control vertex reaching the faces, and the caps published.
    void buildFaces(const std::vector<uint32_t>& faces, bool coupling);
    // Per face of the list, the smallest list position of the faces joined to it through
    // shared control points.
    std::vector<uint32_t> jointGroups(const std::vector<uint32_t>& faces) const;
    // Counts the faces round each point where stars joined by zero-length edges meet.
    void countJoinedStarRings();
    // The faces of positive size with a corner at any vertex of the point, each once.
    int32_t countFacesAtPoint(const std::set<uint32_t>& point) const;
    bool hasSlot(uint32_t v) const { return isRealVertex(v) && v < mVertexRoot.size(); }
    void setZeroRuns(uint32_t e, uint32_t runs);
};

} // namespace cx
