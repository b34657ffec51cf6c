// The fitter's store of parameter points on the older mesh: sample points given on the mesh
// before a change of topology, after it, or both, and the range lists that face splits record
// so that a point given on one side can be carried to the other. The mesh owns one; its
// copies start with an empty store.
#pragma once

#include "foundation/SortedVector.h"
#include "legacy/FaceParameter.h"
#include "legacy/LegacyIndices.h"
#include "legacy/ParamBox.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cx {

class AroundFaceIterator;
class Corvex;

// (s, t) := R(s - originS, t - originT) for orientation 0 (u, v), 1 (-u, -v), 2 (v, -u),
// 3 (-v, u); 2 and 3 undo each other, 0 and 1 undo themselves.
void transformFaceParameter(int32_t orientation, double originS, double originT, double& s, double& t);

// A region of a face's parameters (box) that went to another face (target), placed there by
// an orientation about an origin of the source face.
struct ParamRange {
    // Maps target positions back onto the face: face and target exchanged, the inverse
    // orientation, the image of (0, 0) as origin, the box's image (kind 2, whatever this one's).
    ParamRange inverted() const;

    bool operator==(const ParamRange&) const = default;

    uint32_t face = NO_FACE;
    uint32_t target = NO_FACE;
    int32_t orientation = 0;
    double originS = 0.0;
    double originT = 0.0;
    ParamBox box;
};

// The ranges one edit moved, in the order it added them.
struct ParamRangeList {
    void add(uint32_t face, uint32_t target, double originS, double originT, int32_t orientation, const ParamBox& box)
    {
        mRanges.push_back({face, target, orientation, originS, originT, box});
    }

    // Forwards: the first range of p's face whose box holds p (tolerance 1e-10, on the axes
    // of the box's kind) carries p into its target; else p stays.
    void locate(FaceParameter& p) const;
    // Backwards: the first range targeting p's face whose inverted box holds p carries p back.
    void locateConverted(FaceParameter& p) const;
    // Every target in faces is replaced by its source faces (each face held once).
    void mapFacesBack(cx4::sorted_vector<uint32_t>& faces) const;

    std::vector<ParamRange> mRanges;
};

struct ParamPointSet {
    // Empties both lists and starts following the edits.
    void restart();
    // Kept only while tracking.
    void record(const ParamRangeList& list)
    {
        if (mTracking)
            mRangeLists.push_back(list);
    }
    // Appends a point given on the earlier (which 0) or the later mesh (which 1), its other
    // position unset (any other which: both unset); answers its index.
    size_t addPoint(const FaceParameter& p, int which);
    // Position which (0 earlier, 1 later) of point index, completed first through the range
    // lists and settled onto the given meshes (either may be null). The invalid parameter for
    // an index out of range, a which other than 0 and 1, or while not tracking.
    FaceParameter point(size_t index, int which, const Corvex* earlier, const Corvex* later);
    size_t size() const { return mPoints.size(); }
    bool isEmpty() const { return mPoints.empty(); }
    // Stops tracking once points depend on edits that record no ranges (an empty store keeps
    // tracking: nothing is lost).
    void invalidate()
    {
        if (!mPoints.empty())
            mTracking = false;
    }
    // Every target face in faces is replaced by its sources, through the lists newest first.
    void mapFacesBack(cx4::sorted_vector<uint32_t>& faces) const;

    // Completes every point onto the later mesh and keeps one point per location: interior
    // points that agree within 1e-10, then one per corner vertex and one per position along an
    // edge, whichever face a sample was taken on. A point on no face of the later mesh, or on
    // a border the walk cannot place, is dropped with a debug line.
    void mergeDuplicates(const Corvex& later);
    // The border element p lies on, walking its face with walker: a corner vertex (distance
    // 0) or an edge and the distance from the edge's first vertex. false, outputs untouched,
    // when p lies on no side.
    static bool findBorderPosition(const FaceParameter& p, AroundFaceIterator& walker, uint32_t& vertex,
                                   uint32_t& edge, double& distance);

    std::vector<ParamRangeList> mRangeLists; // one per recorded edit, oldest first
    std::vector<FaceParameterPoint> mPoints;
    bool mTracking = false;  // points and lists are valid and follow the edits
    bool mRecording = false; // face splits record ranges (while tracking)
};

} // namespace cx
