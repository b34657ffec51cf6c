// A rotational symmetry about the axis of its frame (the line through Origin along Normal):
// mSegments copies, each turned by 360 * sweep / segments degrees from the one before. Every
// element keeps its partner in the next and in the previous segment.
#pragma once

#include "symmetry/SymmetryBase.h"

#include <vector>

namespace cx4 {

class RadialSymmetry final : public SymmetryBase {
public:
    explicit RadialSymmetry(ExSymmetry* owner, const SymmetryFrame& frame = {},
                            uint32_t segments = 0, double sweep = 0.0)
        : SymmetryBase(owner, frame), mSegments(segments), mSweep(sweep)
    {
    }
    RadialSymmetry(ExSymmetry* newOwner, const RadialSymmetry& source);

    std::unique_ptr<SymmetryBase> clone(ExSymmetry* newOwner) const override;
    void setVertReflection(ReflectionPair pair, bool forward) override;
    void setEdgeReflection(ReflectionPair pair, bool forward) override;
    void setFaceReflection(ReflectionPair pair, bool forward) override;
    int32_t getVertReflection(int32_t vert, bool forward) const override;
    int32_t getEdgeReflection(int32_t edge, bool forward) const override;
    int32_t getFaceReflection(int32_t face, bool forward) const override;
    std::size_t reflectionSlots(int32_t kind) const override;
    // Its own backward partner, or (vertex, edge) the faces round it lie in different
    // segments: an element on the axis. Walks end after one turn round the star or ring.
    bool isVertSelfSymmetric(const VertHandle& vert) const override;
    bool isEdgeSelfSymmetric(const EdgeHandle& edge) const override;
    bool isFaceSelfSymmetric(const FaceHandle& face) const override;
    uint32_t copyCount() const override { return mSegments; }
    int64_t dynamicSize() const override;
    int64_t objectSize() const override { return static_cast<int64_t>(sizeof(*this)); }
    int32_t type() const override { return 1; }
    // The base lines, "105r segments", "105r sweep", then "ef", "er", "ff", "fr", "vf", "vr".
    void writeText(std::ostream& os, const std::string& separator) const override;
    void readLine(std::string_view keyword, TextTokens& rest) override;
    void onTopologyChange(TopologyManip& manip, const std::map<TopoI, TopoI>& replaced) override;
    // A vertex on the axis.
    bool isVertFixed(const VertHandle& vert) const override;
    // The turn from copy `from` to copy `to` (no bound on the copies); with force the
    // projection onto the axis. Fewer than 2 segments or a turn that is not finite give the
    // identity.
    Matrix4& getTransform(Matrix4& out, int32_t from, int32_t to, bool force) const override;
    // The same axis and orientation, segments and sweep, within the surface tolerance.
    bool equals(const SymmetryBase& other) const override;
    // The common checks, then the segments, sweep and self partners of faces.
    bool isValid(std::ostream& report, int32_t index) const override;
    void appendFrom(const SymmetryBase& other, OffsetMap& offsets) override;
    void truncateTo(const OffsetMap& offsets) override;

    uint32_t segments() const { return mSegments; }
    double sweep() const { return mSweep; }
    // Backward steps from the face to one without a backward partner, at most mSegments.
    uint32_t segmentPosition(int32_t face) const;

    const std::vector<int32_t>& faceForward() const { return mFaceForward; }
    const std::vector<int32_t>& faceReverse() const { return mFaceReverse; }
    const std::vector<int32_t>& edgeForward() const { return mEdgeForward; }
    const std::vector<int32_t>& edgeReverse() const { return mEdgeReverse; }
    const std::vector<int32_t>& vertForward() const { return mVertForward; }
    const std::vector<int32_t>& vertReverse() const { return mVertReverse; }

private:
    std::vector<int32_t> mFaceForward;
    std::vector<int32_t> mFaceReverse;
    std::vector<int32_t> mEdgeForward;
    std::vector<int32_t> mEdgeReverse;
    std::vector<int32_t> mVertForward;
    std::vector<int32_t> mVertReverse;
    uint32_t mSegments = 0;
    double mSweep = 0.0;
};

} // namespace cx4
