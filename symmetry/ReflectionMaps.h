// Reflection maps (extension 104): a second record of symmetry, held per element. Every edge,
// face, link, vertex and grip may name the element it is an image of and how it was obtained
// (a rotational copy number, mirror bits, an on-plane and a seam flag); globally the mirrored
// directions, the rotation's plane, copy count and sweep. No operation of the system creates
// the extension (its type stays out of the registry and the text reader skips its lines);
// exact refinement asks whether it reports a symmetry (refine/RefineServices.h, installed
// here), and a surface that does carry one behaves as described below.
#pragma once

#include "cx4/Point"
#include "surface/Extension.h"
#include "surface/GeometryManip.h"
#include "surface/TopoI.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cx4 {

class CorvexSurface;
class TopologyManip;

constexpr uint32_t kNoReflectionParent = 0xFFFFFFFFu;
constexpr uint32_t kReflectionMirrorBits = 7u;
constexpr uint32_t kReflectionOnPlane = 8u;
constexpr uint32_t kReflectionSeam = 16u;
constexpr int kReflectionCopyShift = 5;

// One element's entry: its parent (none: all bits set) and its packed word, bits 0-2 mirror
// x, y, z, bit 3 on-plane, bit 4 seam, bits 5-31 the copy number.
struct ReflectionEntry {
    uint32_t mParent = kNoReflectionParent;
    uint32_t mWord = 0;

    friend bool operator==(const ReflectionEntry&, const ReflectionEntry&) = default;
};

uint32_t packReflectionWord(uint32_t copy, uint32_t mirrorBits, bool onPlane, bool seam);
// x negated for bit 1, y for bit 2, z for bit 4; w unchanged.
Point<3, double, 1> mirrorPoint(const Point<3, double, 1>& point, uint32_t mirrorBits);

class ExReflectionMaps final : public Extension {
public:
    static constexpr int32_t kTypeId = 104;
    // Element kinds of the maps, as the edit records number them.
    enum Kind : int32_t { kEdge = 0, kFace = 1, kLink = 2, kVert = 3, kGrip = 4 };

    // A new one holds settings 0, no remove mark and empty maps.
    explicit ExReflectionMaps(Geometry* owner) : Extension(owner) {}

    int32_t typeId() const override { return kTypeId; }
    int64_t memoryUsage() const override;
    int64_t objectSize() const override { return static_cast<int64_t>(sizeof(*this)); }
    bool isCache() const override { return false; }

    void setSettings(int32_t axial, int32_t radial, uint32_t segments, double sweep);
    // The rotation axis of the plane ST (z), SU (y) or TU (x); zero for any other plane.
    Point<3, double, 1> radialAxis() const;
    // Grows the kind's map to index + 1 when needed (new slots default), then stores.
    void storeEntry(int32_t kind, uint32_t index, const ReflectionEntry& entry);
    void storeEdgeEntry(uint32_t index, const ReflectionEntry& entry) { storeEntry(kEdge, index, entry); }
    void storeFaceEntry(uint32_t index, const ReflectionEntry& entry) { storeEntry(kFace, index, entry); }
    void storeGripEntry(uint32_t index, const ReflectionEntry& entry) { storeEntry(kGrip, index, entry); }
    void storeLinkEntry(uint32_t index, const ReflectionEntry& entry) { storeEntry(kLink, index, entry); }
    void storeVertEntry(uint32_t index, const ReflectionEntry& entry) { storeEntry(kVert, index, entry); }
    // Null for a kind outside 0 to 4.
    const std::vector<ReflectionEntry>* map(int32_t kind) const;

    // "104ax", "104rad", "104seg", "104sweep", then the entries of live elements that have a
    // parent or a word ("104re", "104rf" only with a parent, "104rg", "104rl", "104rv").
    void writeText(std::ostream& os, const std::string& separator) const override;
    // An entry line naming an index beyond what the surface can have is refused with a cxex,
    // as the symmetry lines are; an unreadable line stores nothing.
    void readText(const std::string& keyword, std::istream& rest) override;
    // Another surface appended marks the maps for removal at the next commit; undoing the
    // append takes the mark back.
    void appendFrom(const Extension& source, OffsetMap& offsets) override;
    void truncateTo(const OffsetMap& offsets) override;
    // A created or deleted element's entry goes back to the default.
    void onChange(TopologyManip& manip, ChangeCursor& cursor) override;
    // After each committed step (ReflectionReapply.cpp): marked maps remove themselves; a
    // step of grip moves only carries the moves to the seed and out to the images; any other
    // step rebuilds every image from the seed, or drops the maps when the symmetry is lost.
    void onCommitStep(TopologyManip& manip, ChangeCursor& cursor) override;
    // Entries moved onto replacement elements, and parents that named a replaced element.
    void remapElements(TopologyManip& manip, const std::map<TopoI, TopoI>& oldToNew) override;

    int32_t mAxial = 0;
    int32_t mRadial = 0;
    uint32_t mSegments = 0;
    double mSweep = 0.0;
    bool mRemove = false;
    std::vector<ReflectionEntry> mEdgeMap;
    std::vector<ReflectionEntry> mFaceMap;
    std::vector<ReflectionEntry> mGripMap;
    std::vector<ReflectionEntry> mLinkMap;
    std::vector<ReflectionEntry> mVertMap;

    // The entry each deletion record of the open transaction replaced, by record.
    const ReflectionEntry* replacedEntry(const TopologyManip& manip, int32_t record) const;

private:
    std::vector<ReflectionEntry>* mutableMap(int32_t kind);
    // Entry indices at or past this are refused: the element list's size, at least 2^20.
    int64_t readLimit(int32_t kind) const;

    std::map<int32_t, ReflectionEntry> mReplaced;
    const TopologyManip* mReplacedBy = nullptr;
};

// One entry set, undoable: the new entry forward, the old one backward. Nothing happens on a
// geometry without the maps. K: 0 edge, 1 face, 2 link, 3 vertex, 4 grip.
template <int32_t K>
class SetReflectionManip final : public GeometryManip {
public:
    SetReflectionManip(int32_t index, const ReflectionEntry& oldEntry, const ReflectionEntry& newEntry)
        : Index(index), OldReflection(oldEntry), NewReflection(newEntry)
    {
    }
    void apply(Geometry& geometry, bool forward) override;
    std::unique_ptr<GeometryManip> clone() const override;
    std::ostream& print(std::ostream& os) const override;
    bool changesElements() const override { return false; }

    int32_t Index;
    ReflectionEntry OldReflection;
    ReflectionEntry NewReflection;
};

extern template class SetReflectionManip<0>;
extern template class SetReflectionManip<1>;
extern template class SetReflectionManip<2>;
extern template class SetReflectionManip<3>;
extern template class SetReflectionManip<4>;

struct ReflectionImageTables;

// The cached accessor of a surface's reflection maps; looks the extension up again whenever
// the surface's change counter moved. Without maps, or past a map's end, every query answers
// the default: entry {none, 0}, copy 0, mirror 0, false.
class FnReflectionMap {
public:
    explicit FnReflectionMap(CorvexSurface& surface) : mSurface(&surface) {}

    ExReflectionMaps* maps() const;

    ReflectionEntry getEntry(TopoI element) const;
    ReflectionEntry getVertEntry(int32_t i) const { return getEntry({i, ExReflectionMaps::kVert}); }
    ReflectionEntry getLinkEntry(int32_t i) const { return getEntry({i, ExReflectionMaps::kLink}); }
    ReflectionEntry getGripEntry(int32_t i) const { return getEntry({i, ExReflectionMaps::kGrip}); }
    ReflectionEntry getFaceEntry(int32_t i) const { return getEntry({i, ExReflectionMaps::kFace}); }
    ReflectionEntry getEdgeEntry(int32_t i) const { return getEntry({i, ExReflectionMaps::kEdge}); }

    // word >> 5 when the element is not mirrored or lies on the plane; -1 for a mirror image;
    // -1 also for an element type outside 0 to 4.
    int32_t getCopy(TopoI element) const;
    int32_t getVertCopy(int32_t i) const { return getCopy({i, ExReflectionMaps::kVert}); }
    int32_t getLinkCopy(int32_t i) const { return getCopy({i, ExReflectionMaps::kLink}); }
    int32_t getGripCopy(int32_t i) const { return getCopy({i, ExReflectionMaps::kGrip}); }
    int32_t getFaceCopy(int32_t i) const { return getCopy({i, ExReflectionMaps::kFace}); }
    int32_t getEdgeCopy(int32_t i) const { return getCopy({i, ExReflectionMaps::kEdge}); }
    // The mirror bits; 0 on the plane.
    uint32_t getMirror(TopoI element) const;
    uint32_t getVertMirror(int32_t i) const { return getMirror({i, ExReflectionMaps::kVert}); }
    uint32_t getLinkMirror(int32_t i) const { return getMirror({i, ExReflectionMaps::kLink}); }
    uint32_t getGripMirror(int32_t i) const { return getMirror({i, ExReflectionMaps::kGrip}); }
    uint32_t getFaceMirror(int32_t i) const { return getMirror({i, ExReflectionMaps::kFace}); }
    uint32_t getEdgeMirror(int32_t i) const { return getMirror({i, ExReflectionMaps::kEdge}); }

    // One undoable record each, applied at once.
    void setEntry(TopologyManip& manip, TopoI element, uint32_t parent, uint32_t word) const;
    void setVertEntry(TopologyManip& m, int32_t i, uint32_t parent, uint32_t word) const { setEntry(m, {i, ExReflectionMaps::kVert}, parent, word); }
    void setLinkEntry(TopologyManip& m, int32_t i, uint32_t parent, uint32_t word) const { setEntry(m, {i, ExReflectionMaps::kLink}, parent, word); }
    void setGripEntry(TopologyManip& m, int32_t i, uint32_t parent, uint32_t word) const { setEntry(m, {i, ExReflectionMaps::kGrip}, parent, word); }
    void setFaceEntry(TopologyManip& m, int32_t i, uint32_t parent, uint32_t word) const { setEntry(m, {i, ExReflectionMaps::kFace}, parent, word); }
    void setEdgeEntry(TopologyManip& m, int32_t i, uint32_t parent, uint32_t word) const { setEntry(m, {i, ExReflectionMaps::kEdge}, parent, word); }
    // Each kind keeps only the fields it has: faces no seam, grips no mirror bits, links no
    // copy and no seam.
    void setVertEntryPacked(TopologyManip& m, int32_t i, uint32_t parent, uint32_t copy, uint32_t mirror, bool onPlane, bool seam) const;
    void setEdgeEntryPacked(TopologyManip& m, int32_t i, uint32_t parent, uint32_t copy, uint32_t mirror, bool onPlane, bool seam) const;
    void setFaceEntryPacked(TopologyManip& m, int32_t i, uint32_t parent, uint32_t copy, uint32_t mirror, bool onPlane, bool seam) const;
    void setGripEntryPacked(TopologyManip& m, int32_t i, uint32_t parent, uint32_t copy, uint32_t mirror, bool onPlane, bool seam) const;
    void setLinkEntryPacked(TopologyManip& m, int32_t i, uint32_t parent, uint32_t copy, uint32_t mirror, bool onPlane, bool seam) const;

    // Seam: the seam bit on copy 0. Seam image: copy 1 without the seam bit, or its own parent,
    // whose parent is a seam element. Seed: copy 0 or a seam image.
    bool isSeam(TopoI element) const;
    bool isSeamVert(int32_t i) const { return isSeam({i, ExReflectionMaps::kVert}); }
    bool isSeamFace(int32_t i) const { return isSeam({i, ExReflectionMaps::kFace}); }
    bool isSeamEdge(int32_t i) const { return isSeam({i, ExReflectionMaps::kEdge}); }
    bool isOnSeamImage(TopoI element) const;
    bool isVertOnSeamImage(int32_t i) const { return isOnSeamImage({i, ExReflectionMaps::kVert}); }
    bool isEdgeOnSeamImage(int32_t i) const { return isOnSeamImage({i, ExReflectionMaps::kEdge}); }
    bool isVertInSeed(int32_t i) const { return getVertCopy(i) == 0 || isVertOnSeamImage(i); }
    bool isEdgeInSeed(int32_t i) const { return getEdgeCopy(i) == 0 || isEdgeOnSeamImage(i); }

    TopoI parentOrSelf(TopoI element) const;
    TopoI stepToUnmirrored(TopoI element) const;
    // The end of the parent chain; {-1, kind} when it meets a dead element or, on a cycle of
    // parents that the text can store, after as many steps as the kind has elements.
    TopoI getRoot(TopoI element) const;
    int32_t getRootVert(int32_t i) const { return ofKind(getRoot({i, ExReflectionMaps::kVert}), ExReflectionMaps::kVert); }
    int32_t getRootLink(int32_t i) const { return ofKind(getRoot({i, ExReflectionMaps::kLink}), ExReflectionMaps::kLink); }
    int32_t getRootGrip(int32_t i) const { return ofKind(getRoot({i, ExReflectionMaps::kGrip}), ExReflectionMaps::kGrip); }
    int32_t getRootFace(int32_t i) const { return ofKind(getRoot({i, ExReflectionMaps::kFace}), ExReflectionMaps::kFace); }
    int32_t getRootEdge(int32_t i) const { return ofKind(getRoot({i, ExReflectionMaps::kEdge}), ExReflectionMaps::kEdge); }
    // The nearest element up the chain that is not a mirror image; bounded as getRoot.
    TopoI getUnmirrored(TopoI element) const;
    int32_t getUnmirroredVert(int32_t i) const { return ofKind(getUnmirrored({i, ExReflectionMaps::kVert}), ExReflectionMaps::kVert); }
    int32_t getUnmirroredGrip(int32_t i) const { return ofKind(getUnmirrored({i, ExReflectionMaps::kGrip}), ExReflectionMaps::kGrip); }
    int32_t getUnmirroredFace(int32_t i) const { return ofKind(getUnmirrored({i, ExReflectionMaps::kFace}), ExReflectionMaps::kFace); }
    int32_t getUnmirroredEdge(int32_t i) const { return ofKind(getUnmirrored({i, ExReflectionMaps::kEdge}), ExReflectionMaps::kEdge); }

    // The unmirrored element's mirror bits when it lies on a plane, else 0.
    uint32_t getPlaneBits(TopoI element) const;
    uint32_t getFacePlaneBits(int32_t i) const { return getPlaneBits({i, ExReflectionMaps::kFace}); }
    uint32_t getEdgePlaneBits(int32_t i) const { return getPlaneBits({i, ExReflectionMaps::kEdge}); }
    uint32_t getVertPlaneBits(int32_t i) const { return getPlaneBits({i, ExReflectionMaps::kVert}); }
    bool isVertOnPlane(int32_t i, uint32_t mask) const { return isOnPlane({i, ExReflectionMaps::kVert}, mask); }
    bool isFaceOnPlane(int32_t i, uint32_t mask) const { return isOnPlane({i, ExReflectionMaps::kFace}, mask); }
    bool isEdgeOnPlane(int32_t i, uint32_t mask) const { return isOnPlane({i, ExReflectionMaps::kEdge}, mask); }
    bool isGripOnPlane(int32_t i) const { return isOnPlane({i, ExReflectionMaps::kGrip}, kReflectionMirrorBits); }

    bool hasSymmetry() const;
    // Records the maps' removal when they report a symmetry.
    void removeIfSymmetric(TopologyManip& manip) const;
    // The rotation of the word's copy, then its mirror (inverse: the mirror, then the rotation
    // back). A copy number without maps, or with no copy count, does not rotate.
    Point<3, double, 1> transformPoint(const Point<3, double, 1>& point, uint32_t word, bool inverse) const;

    // The images' grips follow the seed's (ReflectionGrips.cpp): on-plane vertices projected,
    // seam vertices without compound grips, rotational then mirror images moved, created,
    // bound and given their entries.
    void propagateGrips(TopologyManip& manip) const;
    // Seam and plane preparation (ReflectionSeams.cpp): image faces round seam and on-plane
    // vertices deleted; the seam image kept in step with the seam (rotations only).
    void clearImageFacesAtSeams(TopologyManip& manip) const;
    void updateSeamImage(TopologyManip& manip, const std::set<TopoI>& deleted) const;
    // The image builders (ReflectionImages.cpp); each clears mSymmetryLost on entry and sets
    // it, returning at once, where an image cannot be wired.
    void buildCopyImage(TopologyManip& manip, int32_t radial, int32_t copy, ReflectionImageTables& tables,
                        std::vector<std::pair<int32_t, int32_t>>& weldPairs);
    void buildMirrorImage(TopologyManip& manip, int32_t mirrorBit, int32_t mask, ReflectionImageTables& tables);

    bool mSymmetryLost = false;

private:
    static int32_t ofKind(TopoI element, int32_t kind) { return element.type == kind ? element.index : -1; }
    bool isOnPlane(TopoI element, uint32_t mask) const;
    bool isLive(TopoI element) const;
    // Steps a parent walk may take: the kind's element count (its map's length at least).
    int64_t walkBound(int32_t kind) const;

    CorvexSurface* mSurface;
    mutable int32_t mStamp = 0;
    mutable ExReflectionMaps* mMaps = nullptr;
    mutable bool mLooked = false;
};

// Per kind, the image of each seed (or unmirrored) element for the copy or plane being built;
// -1 for none. Sized to the element lists when built.
struct ReflectionImageTables {
    std::vector<int32_t> edges;
    std::vector<int32_t> faces;
    std::vector<int32_t> links;
    std::vector<int32_t> verts;

    // Null for a kind without a table (grips).
    std::vector<int32_t>* of(int32_t kind);
};

void buildCopyImageTables(const FnReflectionMap& maps, const CorvexSurface& surface, uint32_t copy,
                          ReflectionImageTables& tables);
void buildMirrorImageTables(const FnReflectionMap& maps, const CorvexSurface& surface, uint32_t mirrorBit,
                            uint32_t exclusion, ReflectionImageTables& tables);

// Every live element of a surface: edges, faces, links, vertices, then the elements each
// extension owns, in ascending type id and the extension's own order of kinds.
class AllElementsIterator {
public:
    explicit AllElementsIterator(const CorvexSurface& surface);
    AllElementsIterator& operator++();
    TopoI current() const { return {mIndex, mKind}; }
    bool done() const { return mKind == -1; }

private:
    // Moves to the first live element at or after the current place.
    void settle();

    int32_t mKind = 0;
    int32_t mIndex = 0;
    uint32_t mExtensionKey = 0;
    int32_t mOwnKind = 0;
    const CorvexSurface* mSurface;
};

} // namespace cx4
