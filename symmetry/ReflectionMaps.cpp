/*
 * Stores for each edge, face, link, vertex and grip the element it is an image of and a packed
 * word with its copy number, mirror bits and flags, and answers questions about those entries. The
 * entries live in an extension of the surface, together with the axial, radial, segment and sweep
 * settings, and can be written to and read from model text. Changes go through the manip as edit
 * records holding the old and the new entry, so they can be undone. The accessor reads the maps
 * through a cached pointer and follows parent links to roots or unmirrored sources. An iterator at
 * the end visits all live elements, first the surface's four kinds and then those of its
 * extensions.
 */
#include "symmetry/ReflectionMaps.h"

#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "foundation/IndexText.h"
#include "geometry/Matrix4.h"
#include "grips/FnGrip.h"
#include "refine/RefineServices.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "textio/ModelTextTokens.h"

#include <algorithm>
#include <istream>
#include <ostream>

namespace cx4 {

namespace {

// Equals 1,048,576. Entry lines may name any index below it, whatever the surface's present size.
constexpr int64_t kFreeIndexLimit = int64_t{1} << 20;

const CorvexSurface* surfaceOf(const Geometry* geometry)
{
    return geometry && geometry->isSurface() ? &asSurface(*geometry) : nullptr;
}

// The slots of the kind's element list (grips: the grip list's).
int64_t elementSlots(const CorvexSurface& s, int32_t kind)
{
    switch (kind) {
    case ExReflectionMaps::kEdge: return static_cast<int64_t>(s.edges().size());
    case ExReflectionMaps::kFace: return static_cast<int64_t>(s.faces().size());
    case ExReflectionMaps::kLink: return static_cast<int64_t>(s.links().size());
    case ExReflectionMaps::kVert: return static_cast<int64_t>(s.verts().size());
    case ExReflectionMaps::kGrip: return FnGrip(s).getGripCount();
    default: return 0;
    }
}

ExReflectionMaps* mapsIn(Geometry& geometry)
{
    return dynamic_cast<ExReflectionMaps*>(geometry.findExtension(ExReflectionMaps::kTypeId));
}

struct EntryKey {
    const char* key;
    int32_t kind;
};
// Ties each text keyword to its kind, for writing and reading alike. writeText lists the five rows
// by index, so a new row must be added there too.
constexpr EntryKey kEntryKeys[] = {{"104re", ExReflectionMaps::kEdge},
                                   {"104rf", ExReflectionMaps::kFace},
                                   {"104rg", ExReflectionMaps::kGrip},
                                   {"104rl", ExReflectionMaps::kLink},
                                   {"104rv", ExReflectionMaps::kVert}};

bool reflectionSymmetry(const Geometry& geometry)
{
    // The accessor takes a non-const surface, hence the cast; hasSymmetry only reads.
    const CorvexSurface* surface = surfaceOf(&geometry);
    return surface && FnReflectionMap(const_cast<CorvexSurface&>(*surface)).hasSymmetry();
}

// Constructing the one static object registers the test during static initialisation, so no
// explicit set-up call is needed.
struct InstallReflectionSymmetry {
    InstallReflectionSymmetry() { installReflectionSymmetry(&reflectionSymmetry); }
} installReflectionSymmetryOnce;

} // namespace

// The mirror bits go in unmasked, so they must already lie within the mirror field. The same bits
// mean "mirrored across" without onPlane and "lies on" with it.
uint32_t packReflectionWord(uint32_t copy, uint32_t mirrorBits, bool onPlane, bool seam)
{
    return copy << kReflectionCopyShift | mirrorBits | (onPlane ? kReflectionOnPlane : 0u) |
           (seam ? kReflectionSeam : 0u);
}

// Bits 1, 2 and 4 negate x, y and z: 5 negates x and z and leaves y. The order of the planes does
// not matter, and applying the same bits twice gives the point back.
Point<3, double, 1> mirrorPoint(const Point<3, double, 1>& point, uint32_t mirrorBits)
{
    Point<3, double, 1> out = point;
    if (mirrorBits & 1u)
        out.x = -out.x;
    if (mirrorBits & 2u)
        out.y = -out.y;
    if (mirrorBits & 4u)
        out.z = -out.z;
    return out;
}

// --- the extension ---

int64_t ExReflectionMaps::memoryUsage() const
{
    // Counts capacity, not size, so room reserved but unused is included.
    const size_t entries = mEdgeMap.capacity() + mFaceMap.capacity() + mGripMap.capacity() +
                           mLinkMap.capacity() + mVertMap.capacity();
    return static_cast<int64_t>(sizeof(*this) + entries * sizeof(ReflectionEntry));
}

void ExReflectionMaps::setSettings(int32_t axial, int32_t radial, uint32_t segments, double sweep)
{
    mAxial = axial;
    mRadial = radial;
    mSegments = segments;
    mSweep = sweep;
}

Point<3, double, 1> ExReflectionMaps::radialAxis() const
{
    // Read with mirrorPoint's bits, the setting holds the two coordinates that turn: 5 = 1 + 4
    // turns x and z about the y axis. The fourth component is 0 because this is a direction. Other
    // settings give the zero vector.
    switch (mRadial) {
    case 3: return {0.0, 0.0, 1.0, 0.0};
    case 5: return {0.0, 1.0, 0.0, 0.0};
    case 6: return {1.0, 0.0, 0.0, 0.0};
    default: return {0.0, 0.0, 0.0, 0.0};
    }
}

std::vector<ReflectionEntry>* ExReflectionMaps::mutableMap(int32_t kind)
{
    switch (kind) {
    case kEdge: return &mEdgeMap;
    case kFace: return &mFaceMap;
    case kLink: return &mLinkMap;
    case kVert: return &mVertMap;
    case kGrip: return &mGripMap;
    default: return nullptr;
    }
}

const std::vector<ReflectionEntry>* ExReflectionMaps::map(int32_t kind) const
{
    // The cast only shares the switch above; the result is const again.
    return const_cast<ExReflectionMaps*>(this)->mutableMap(kind);
}

void ExReflectionMaps::storeEntry(int32_t kind, uint32_t index, const ReflectionEntry& entry)
{
    std::vector<ReflectionEntry>* list = mutableMap(kind);
    if (!list)
        return;
    // The map grows on demand: storing index 7 in a list of 3 makes it 8 long, with default
    // entries in slots 3 to 6. getEntry returns the same default for an index past the end, so the
    // gap changes no answer.
    if (index >= list->size())
        list->resize(static_cast<size_t>(index) + 1);
    (*list)[index] = entry;
}

// The limit is at least kFreeIndexLimit, so entry lines can be read before the surface has its
// elements, or without a surface. A larger surface raises it to its own number of slots.
int64_t ExReflectionMaps::readLimit(int32_t kind) const
{
    const CorvexSurface* s = surfaceOf(surface());
    return std::max(kFreeIndexLimit, s ? elementSlots(*s, kind) : 0);
}

void ExReflectionMaps::writeText(std::ostream& os, const std::string& separator) const
{
    os << "104ax " << static_cast<ParameterSet>(mAxial) << separator;
    os << "104rad " << static_cast<ParameterSet>(mRadial) << separator;
    os << "104seg " << mSegments << separator;
    // 17 significant digits are enough for a double to be read back exactly.
    os.precision(17);
    os << "104sweep " << mSweep << separator;
    const CorvexSurface* s = surfaceOf(surface());
    // Without a surface there is nothing to test the elements against, so just the settings are
    // written.
    if (!s)
        return;
    for (const EntryKey& key : {kEntryKeys[0], kEntryKeys[1], kEntryKeys[2], kEntryKeys[3], kEntryKeys[4]}) {
        const std::vector<ReflectionEntry>& list = *map(key.kind);
        for (size_t i = 0; i < list.size(); ++i) {
            const ReflectionEntry& e = list[i];
            const bool hasParent = e.mParent != kNoReflectionParent;
            // A face is written only with a parent.
            if (!(hasParent || (key.kind != kFace && e.mWord != 0)))
                continue;
            // The lists can still have slots for elements that are gone; these are left out.
            if (!s->isValid({static_cast<int32_t>(i), key.kind}))
                continue;
            os << key.key << ' ' << static_cast<uint64_t>(i) << ' ' << e.mParent << ' ' << e.mWord << separator;
        }
    }
}

void ExReflectionMaps::readText(const std::string& keyword, std::istream& rest)
{
    if (keyword == "104ax" || keyword == "104rad") {
        int32_t& setting = keyword == "104ax" ? mAxial : mRadial;
        auto value = static_cast<ParameterSet>(setting);
        rest >> value;
        setting = static_cast<int32_t>(value);
    } else if (keyword == "104seg") {
        // Reading goes through a local because a failed extraction stores 0 in its target; this
        // way a malformed line leaves the old setting alone.
        uint32_t segments = 0;
        if (rest >> segments)
            mSegments = segments;
    } else if (keyword == "104sweep") {
        double sweep = 0.0;
        if (rest >> sweep)
            mSweep = sweep;
    } else {
        const auto* key = std::find_if(std::begin(kEntryKeys), std::end(kEntryKeys),
                                       [&](const EntryKey& k) { return keyword == k.key; });
        // Unknown keywords and incomplete entry lines are skipped silently; only an index out of
        // range throws.
        if (key == std::end(kEntryKeys))
            return;
        uint32_t index = 0;
        ReflectionEntry entry;
        if (!(rest >> index >> entry.mParent >> entry.mWord))
            return;
        // The map grows to index + 1: an index the surface cannot have would wrap or ask for
        // gigabytes.
        if (static_cast<int64_t>(index) >= readLimit(key->kind))
            throw cxex("A \"" + keyword + "\" line names element " + std::to_string(index) +
                           ", beyond the elements the surface can have",
                       cxex::InvalidInput);
        storeEntry(key->kind, index, entry);
    }
}

// Saves the old flag under "remove_flag" before setting it, so truncateTo can restore it. After
// two appends, undoing the second leaves the flag set (it saved 1), and undoing the first puts
// back the value from before both.
void ExReflectionMaps::appendFrom(const Extension&, OffsetMap& offsets)
{
    offsets[makeKey("remove_flag")] = mRemove ? 1 : 0;
    mRemove = true;
}

void ExReflectionMaps::truncateTo(const OffsetMap& offsets)
{
    const auto found = offsets.find(makeKey("remove_flag"));
    if (found != offsets.end())
        mRemove = found->second != 0;
}

// Resets the entry of an element when it is created as well as when it is deleted, because a new
// element can take a slot whose map entry was left by an earlier one.
void ExReflectionMaps::onChange(TopologyManip& manip, ChangeCursor& cursor)
{
    int32_t kind = -1;
    switch (cursor.type()) {
    case kEdgeCreated:
    case kEdgeDeleted: kind = kEdge; break;
    case kFaceCreated:
    case kFaceDeleted: kind = kFace; break;
    case kGripCreated:
    case kGripDeleted: kind = kGrip; break;
    case kLinkCreated:
    case kLinkDeleted: kind = kLink; break;
    case kVertCreated:
    case kVertDeleted: kind = kVert; break;
    default: return;
    }
    const TopoI element = cursor.currentIndex();
    CorvexSurface* s = const_cast<CorvexSurface*>(surfaceOf(surface()));
    if (element.type != kind || !s)
        return;
    FnReflectionMap fn(*s);
    // The step's scan at commit must still see what a deleted element was an image of.
    if (cursor.isDeletion()) {
        // The remembered entries belong to one manip; the first deletion under another one
        // discards them.
        if (mReplacedBy != &manip) {
            mReplaced.clear();
            mReplacedBy = &manip;
        }
        // Must come before the reset below, which overwrites the entry. The key is the change
        // record, not the index, so two deletions in the same slot stay separate.
        mReplaced[cursor.record()] = fn.getEntry(element);
    }
    fn.setEntry(manip, element, kNoReflectionParent, 0);
}

// --- the edit records ---

template <int32_t K>
void SetReflectionManip<K>::apply(Geometry& geometry, bool forward)
{
    if (ExReflectionMaps* maps = mapsIn(geometry); maps && Index >= 0)
        maps->storeEntry(K, static_cast<uint32_t>(Index), forward ? NewReflection : OldReflection);
}

template <int32_t K>
std::unique_ptr<GeometryManip> SetReflectionManip<K>::clone() const
{
    return std::make_unique<SetReflectionManip>(*this);
}

template <int32_t K>
std::ostream& SetReflectionManip<K>::print(std::ostream& os) const
{
    // Indexed by K, so the order must follow the kinds: edge 0, face 1, link 2, vertex 3, grip 4.
    static constexpr const char* kLeadIns[] = {"SetEdgeReflectionManip( Index=E", "SetFaceReflectionManip( Index=F",
                                               "SetLinkReflectionManip( Index=L", "SetVertReflectionManip( Index=V",
                                               "SetGripReflectionManip( Index=G"};
    os << kLeadIns[K];
    writeIndex(os, Index);
    return os << " OldReflection=" << OldReflection.mParent << '/' << OldReflection.mWord
              << " NewReflection=" << NewReflection.mParent << '/' << NewReflection.mWord << " )";
}

// The member templates are defined in this source file, so the five kinds are instantiated here
// for use from other files.
template class SetReflectionManip<0>;
template class SetReflectionManip<1>;
template class SetReflectionManip<2>;
template class SetReflectionManip<3>;
template class SetReflectionManip<4>;

// --- the accessor ---

ExReflectionMaps* FnReflectionMap::maps() const
{
    if (!mLooked || mStamp != mSurface->changeCounter()) {
        mMaps = mapsIn(*mSurface);
        mStamp = mSurface->changeCounter();
        mLooked = true;
    }
    return mMaps;
}

ReflectionEntry FnReflectionMap::getEntry(TopoI element) const
{
    const ExReflectionMaps* m = maps();
    const std::vector<ReflectionEntry>* list = m ? m->map(element.type) : nullptr;
    // A missing extension, an unknown kind and an index outside the map all give the default
    // entry, so callers need no tests of their own.
    if (!list || element.index < 0 || static_cast<size_t>(element.index) >= list->size())
        return {};
    return (*list)[static_cast<size_t>(element.index)];
}

// Gives -1 for a mirrored element, which callers use as the test for "mirrored". Mirror bits 1
// without the on-plane flag give -1; with the flag they only name a plane the element lies on, and
// the copy number is returned.
int32_t FnReflectionMap::getCopy(TopoI element) const
{
    if (element.type < 0 || element.type > 4)
        return -1;
    const uint32_t word = getEntry(element).mWord;
    if ((word & kReflectionMirrorBits) == 0 || (word & kReflectionOnPlane) != 0)
        return static_cast<int32_t>(word >> kReflectionCopyShift);
    return -1;
}

uint32_t FnReflectionMap::getMirror(TopoI element) const
{
    const uint32_t word = getEntry(element).mWord;
    return (word & kReflectionOnPlane) != 0 ? 0u : word & kReflectionMirrorBits;
}

void FnReflectionMap::setEntry(TopologyManip& manip, TopoI element, uint32_t parent, uint32_t word) const
{
    // The old entry is read when the record is made, so several changes to one element within a
    // manip undo step by step. The switch turns the run-time kind into the template argument;
    // other kinds are ignored.
    const ReflectionEntry old = getEntry(element);
    const ReflectionEntry entry{parent, word};
    switch (element.type) {
    case 0: manip.addManip(std::make_unique<SetReflectionManip<0>>(element.index, old, entry)); break;
    case 1: manip.addManip(std::make_unique<SetReflectionManip<1>>(element.index, old, entry)); break;
    case 2: manip.addManip(std::make_unique<SetReflectionManip<2>>(element.index, old, entry)); break;
    case 3: manip.addManip(std::make_unique<SetReflectionManip<3>>(element.index, old, entry)); break;
    case 4: manip.addManip(std::make_unique<SetReflectionManip<4>>(element.index, old, entry)); break;
    default: break;
    }
}

void FnReflectionMap::setVertEntryPacked(TopologyManip& m, int32_t i, uint32_t parent, uint32_t copy, uint32_t mirror,
                                         bool onPlane, bool seam) const
{
    setVertEntry(m, i, parent, packReflectionWord(copy, mirror, onPlane, seam));
}

void FnReflectionMap::setEdgeEntryPacked(TopologyManip& m, int32_t i, uint32_t parent, uint32_t copy, uint32_t mirror,
                                         bool onPlane, bool seam) const
{
    setEdgeEntry(m, i, parent, packReflectionWord(copy, mirror, onPlane, seam));
}

// The packed setters share one parameter list, but some kinds do not store everything: here the
// seam flag is dropped, for grips the mirror bits, and for links the copy number and the seam
// flag.
void FnReflectionMap::setFaceEntryPacked(TopologyManip& m, int32_t i, uint32_t parent, uint32_t copy, uint32_t mirror,
                                         bool onPlane, bool) const
{
    setFaceEntry(m, i, parent, packReflectionWord(copy, mirror, onPlane, false));
}

void FnReflectionMap::setGripEntryPacked(TopologyManip& m, int32_t i, uint32_t parent, uint32_t copy, uint32_t,
                                         bool onPlane, bool seam) const
{
    setGripEntry(m, i, parent, packReflectionWord(copy, 0, onPlane, seam));
}

void FnReflectionMap::setLinkEntryPacked(TopologyManip& m, int32_t i, uint32_t parent, uint32_t, uint32_t mirror,
                                         bool onPlane, bool) const
{
    setLinkEntry(m, i, parent, packReflectionWord(0, mirror, onPlane, false));
}

bool FnReflectionMap::isSeam(TopoI element) const
{
    if (element.type != ExReflectionMaps::kEdge && element.type != ExReflectionMaps::kFace &&
        element.type != ExReflectionMaps::kVert)
        return false;
    // The flag alone is not enough: buildCopyImage also sets it on the seam's images in copy 1,
    // and the copy test excludes those.
    return (getEntry(element).mWord & kReflectionSeam) != 0 && getCopy(element) == 0;
}

bool FnReflectionMap::isOnSeamImage(TopoI element) const
{
    if (element.type != ExReflectionMaps::kEdge && element.type != ExReflectionMaps::kVert)
        return false;
    const ReflectionEntry e = getEntry(element);
    // Two forms count: an unflagged element of copy 1, or an element that is its own parent. In
    // both the parent must be a seam element, which the return line checks.
    const bool image = ((e.mWord >> kReflectionCopyShift) == 1 && (e.mWord & kReflectionSeam) == 0) ||
                       e.mParent == static_cast<uint32_t>(element.index);
    return image && isSeam({static_cast<int32_t>(e.mParent), element.type});
}

TopoI FnReflectionMap::parentOrSelf(TopoI element) const
{
    const ReflectionEntry e = getEntry(element);
    return e.mParent != kNoReflectionParent ? TopoI{static_cast<int32_t>(e.mParent), element.type} : element;
}

// Takes a single step, so the result can still be mirrored: from bits 3 it may reach a parent with
// bits 1. getUnmirrored goes all the way.
TopoI FnReflectionMap::stepToUnmirrored(TopoI element) const
{
    return getCopy(element) != -1 ? element : parentOrSelf(element);
}

bool FnReflectionMap::isLive(TopoI element) const { return mSurface->isValid(element); }

// A chain that repeats no element cannot be longer than the larger of the slot count and the map,
// so a walk that uses up this bound is in a cycle.
int64_t FnReflectionMap::walkBound(int32_t kind) const
{
    const ExReflectionMaps* m = maps();
    const std::vector<ReflectionEntry>* list = m ? m->map(kind) : nullptr;
    return std::max(elementSlots(*mSurface, kind), list ? static_cast<int64_t>(list->size()) : 0) + 1;
}

// Follows parents to the first element that has none or names itself: with 9 -> 4 and 4 -> 4 the
// root is 4. A dead parent gives index -1, so callers must test the result before using it as an
// index.
TopoI FnReflectionMap::getRoot(TopoI element) const
{
    uint32_t p = getEntry(element).mParent;
    if (p == kNoReflectionParent)
        return element;
    for (int64_t steps = walkBound(element.type); steps > 0; --steps) {
        const TopoI at{static_cast<int32_t>(p), element.type};
        if (!isLive(at))
            return {-1, element.type};
        const uint32_t next = getEntry(at).mParent;
        if (next == p || next == kNoReflectionParent)
            return at;
        p = next;
    }
    // A cycle of parents: no root.
    return {-1, element.type};
}

// Like getRoot, but stops at the first ancestor with a copy number, so an image in copy 2 leads
// back to its source in copy 2 and not to the seed.
TopoI FnReflectionMap::getUnmirrored(TopoI element) const
{
    if (getCopy(element) != -1)
        return element;
    uint32_t p = getEntry(element).mParent;
    if (p == kNoReflectionParent)
        return element;
    for (int64_t steps = walkBound(element.type); steps > 0; --steps) {
        const TopoI at{static_cast<int32_t>(p), element.type};
        if (!isLive(at))
            return {-1, element.type};
        if (getCopy(at) != -1)
            return at;
        const uint32_t next = getEntry(at).mParent;
        if (next == kNoReflectionParent)
            return at;
        p = next;
    }
    return {-1, element.type};
}

// A mirrored element answers with the planes of its unmirrored source, since its own bits say how
// it was mirrored. A broken chain gives 0.
uint32_t FnReflectionMap::getPlaneBits(TopoI element) const
{
    const TopoI u = getUnmirrored(element);
    if (u.index == -1)
        return 0;
    const uint32_t word = getEntry(u).mWord;
    return (word & kReflectionOnPlane) != 0 ? word & kReflectionMirrorBits : 0u;
}

bool FnReflectionMap::isOnPlane(TopoI element, uint32_t mask) const
{
    const TopoI u = getUnmirrored(element);
    if (u.index == -1)
        return false;
    const uint32_t word = getEntry(u).mWord;
    // One shared bit is enough: plane bits 3 match mask 2 but not mask 4.
    return (word & kReflectionOnPlane) != 0 && (word & mask) != 0;
}

bool FnReflectionMap::hasSymmetry() const
{
    const ExReflectionMaps* m = maps();
    return m && (m->mRadial != 0 || m->mAxial != 0);
}

void FnReflectionMap::removeIfSymmetric(TopologyManip& manip) const
{
    if (hasSymmetry())
        manip.deleteExtension(ExReflectionMaps::kTypeId);
}

// Moves a point from the seed to the image described by `word`, or back when `inverse` is set.
// Copy 2 of 6 segments with sweep 1.0 turns by 2 * 360 * 1.0 / 6 = 120 degrees; sweep 0.5 halves
// that to 60.
Point<3, double, 1> FnReflectionMap::transformPoint(const Point<3, double, 1>& point, uint32_t word, bool inverse) const
{
    const uint32_t copy = word >> kReflectionCopyShift;
    const ExReflectionMaps* m = maps();
    if (copy != 0 && !m)
        return point;
    // No copy count gives no angle (rather than a division by zero).
    const bool rotates = copy != 0 && m && m->mRadial != 0 && m->mSegments != 0;
    Matrix4 rotation = Matrix4::identity();
    if (rotates) {
        const double turn = inverse ? -360.0 : 360.0;
        rotation.setRotation(m->radialAxis(), static_cast<double>(copy) * turn * m->mSweep /
                                                  static_cast<double>(m->mSegments));
    }
    const uint32_t mirror = (word & kReflectionOnPlane) != 0 ? 0u : word & kReflectionMirrorBits;
    // The inverse undoes the steps in reverse order: forward rotates and then mirrors, so going
    // back mirrors first. Swapping them would give a different point in general.
    if (inverse)
        return rotation.transform(mirrorPoint(point, mirror));
    return mirrorPoint(rotation.transform(point), mirror);
}

// --- every element ---

AllElementsIterator::AllElementsIterator(const CorvexSurface& surface) : mSurface(&surface) { settle(); }

AllElementsIterator& AllElementsIterator::operator++()
{
    // Once the end is reached, further increments do nothing.
    if (mKind != -1) {
        ++mIndex;
        settle();
    }
    return *this;
}

// Moves forward to the first live element at or after the current position and stays put if that
// one is live. The constructor and the increment both rely on this.
void AllElementsIterator::settle()
{
    const CorvexSurface& s = *mSurface;
    // Walks the surface's own four kinds. The key test keeps this loop from starting again once
    // the walk is inside an extension with another key, whatever kind number that extension uses.
    while (mKind >= 0 && mKind <= 3 && mExtensionKey == 0) {
        // The size is read again at each call, so elements appended during the iteration to a kind
        // not yet finished are visited too.
        const int64_t size = elementSlots(s, mKind);
        while (mIndex < size && !s.isValid({mIndex, mKind}))
            ++mIndex;
        if (mIndex < size)
            return;
        ++mKind;
        mIndex = 0;
        if (mKind > 3) {
            mKind = 4; // the extensions' own kinds follow
            mOwnKind = 0;
            break;
        }
    }
    const Geometry::ExtensionMap& extensions = s.extensions();
    // lower_bound resumes at the current extension, or at the next one if that key is no longer
    // there; in that case the position is reset below.
    for (auto it = extensions.lower_bound(mExtensionKey); it != extensions.end(); ++it) {
        if (it->first != mExtensionKey) {
            mExtensionKey = it->first;
            mOwnKind = 0;
            mIndex = 0;
        }
        const Extension* extension = it->second.get();
        if (!extension)
            continue;
        // The kind and index carry over from the last stop, so the search continues inside the
        // same extension. The index restarts at 0 only when moving on to the next kind.
        for (; mOwnKind < extension->ownIndexTypeCount(); ++mOwnKind, mIndex = 0) {
            const int32_t kind = extension->ownIndexType(mOwnKind);
            const int32_t end = extension->indexEnd(kind).index;
            while (mIndex < end && !extension->refersTo({mIndex, kind}))
                ++mIndex;
            if (mIndex < end) {
                mKind = kind;
                return;
            }
        }
        // Past this extension: the next key starts afresh.
        mExtensionKey = it->first + 1;
        mOwnKind = 0;
        mIndex = 0;
        // Adding 1 to the largest key wraps to 0, so the walk has to end here and not go on with
        // that key.
        if (it->first == 0xFFFFFFFFu)
            break;
    }
    // The end state: kind -1 keeps the increment from moving and the first loop from running.
    mKind = -1;
    mIndex = -1;
    mExtensionKey = 0xFFFFFFFFu;
}

} // namespace cx4
