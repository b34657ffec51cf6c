// A mirror symmetry across the plane of its frame: two copies, the root side (copy 0) and
// its mirror image. Each element of a mirror pair names the other; the root set tells which
// of the two is on the root side. An element on the plane is its own partner.
#pragma once

#include "symmetry/SymmetryBase.h"

#include <vector>

namespace cx4 {

class AxialSymmetry final : public SymmetryBase {
public:
    explicit AxialSymmetry(ExSymmetry* owner, const SymmetryFrame& frame = {})
        : SymmetryBase(owner, frame)
    {
    }
    AxialSymmetry(ExSymmetry* newOwner, const AxialSymmetry& source);

    std::unique_ptr<SymmetryBase> clone(ExSymmetry* newOwner) const override;
    // The index joins the root set when forward and partner is not -1, else leaves it; only
    // the index's own entry changes.
    void setVertReflection(ReflectionPair pair, bool forward) override;
    void setEdgeReflection(ReflectionPair pair, bool forward) override;
    void setFaceReflection(ReflectionPair pair, bool forward) override;
    // A root answers its partner forward, the other side backward; a self partner both ways.
    int32_t getVertReflection(int32_t vert, bool forward) const override;
    int32_t getEdgeReflection(int32_t edge, bool forward) const override;
    int32_t getFaceReflection(int32_t face, bool forward) const override;
    std::size_t reflectionSlots(int32_t kind) const override;
    // An element keeps one partner and a root mark, whichever direction a change names.
    StoredReflection storedReflection(int32_t kind, int32_t element, bool changedDirection,
                                      int32_t partnerRead) const override;
    // Writes the partner and root mark back as they were, a text's own-partner roots included.
    void restoreReflection(int32_t kind, int32_t element, const StoredReflection& stored) override;
    bool isVertSelfSymmetric(const VertHandle& vert) const override;
    bool isEdgeSelfSymmetric(const EdgeHandle& edge) const override;
    bool isFaceSelfSymmetric(const FaceHandle& face) const override;
    uint32_t copyCount() const override { return 2; }
    int64_t dynamicSize() const override;
    int64_t objectSize() const override { return static_cast<int64_t>(sizeof(*this)); }
    int32_t type() const override { return 0; }
    // The base lines, then "105a fr", "er", "vr" (roots), "f", "e", "v" (the rest).
    void writeText(std::ostream& os, const std::string& separator) const override;
    void readLine(std::string_view keyword, TextTokens& rest) override;
    void onTopologyChange(TopologyManip& manip, const std::map<TopoI, TopoI>& replaced) override;
    // A vertex on the plane; an edge whose two end vertices are.
    bool isVertFixed(const VertHandle& vert) const override;
    bool isEdgeFixed(const EdgeHandle& edge) const override;
    // The mirror between copies 0 and 1, the identity otherwise; with force the projection
    // onto the plane.
    Matrix4& getTransform(Matrix4& out, int32_t from, int32_t to, bool force) const override;
    // The same plane with the same orientation of its normal, within the surface tolerance.
    bool equals(const SymmetryBase& other) const override;
    // The common checks, then the root sets.
    bool isValid(std::ostream& report, int32_t index) const override;
    void appendFrom(const SymmetryBase& other, OffsetMap& offsets) override;
    void truncateTo(const OffsetMap& offsets) override;

    const std::vector<int32_t>& vertReflections() const { return mVertReflections; }
    const std::vector<int32_t>& edgeReflections() const { return mEdgeReflections; }
    const std::vector<int32_t>& faceReflections() const { return mFaceReflections; }
    const IdSet& rootVerts() const { return mRootVerts; }
    const IdSet& rootEdges() const { return mRootEdges; }
    const IdSet& rootFaces() const { return mRootFaces; }

private:
    std::vector<int32_t> mFaceReflections;
    std::vector<int32_t> mEdgeReflections;
    std::vector<int32_t> mVertReflections;
    IdSet mRootFaces;
    IdSet mRootEdges;
    IdSet mRootVerts;
};

} // namespace cx4
