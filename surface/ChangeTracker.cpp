/*
 * Relates the faces and grips of an edited surface to those at a start record by replaying the
 * transaction's change log. Unless the tracker is frozen, a face query goes through rebuild, which
 * first has isTrackable judge the logged types, then replays face merges and placements in log
 * order into a map from face to origin, offset and scale. The edit and log counts that rebuild
 * stores tell later calls whether map and verdict still hold. Grip combinations take a separate
 * path that reads the log afresh and leaves the face map alone.
 */
#include "surface/ChangeTracker.h"

#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeSummaries.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

namespace cx4 {

namespace {

// Types that no operation logs yet but that readers of the log know.
constexpr int32_t kType39 = 39;
constexpr int32_t kFaceCopyPending = 41;

bool makesFacesUntrackable(int32_t type)
{
    switch (type) {
    case kFacesMerged:
    case kFaceRemoved:
    case kLinkLoopRepaired:
    case kFaceCopied:
    case kFaceSplitOff:
    case kFaceCopyPending:
        return true;
    default:
        return false;
    }
}

// A face split outside an edge run or a split at a parameter is trackable only when a
// placement (type 44) follows inside it.
bool faceSplitIsTracked(const ChangeCursor& split)
{
    if (split.isInside(kEdgeSplitAt) || split.isInside(kEdgeRun))
        return true;
    bool tracked = true;
    // The copy walks ahead while the caller's cursor stays on the split; the first placement found
    // inside settles the answer.
    ChangeCursor scan = split;
    for (scan.next(); !scan.atEnd() && scan.isInside(kFaceSplit); scan.next()) {
        tracked = scan.type() == kFacePlaced;
        if (tracked)
            break;
    }
    return tracked;
}

bool hasType39From(const ChangeLog& log, int32_t record)
{
    // Parents have lower indices than their children, so the walk ends.
    while (record >= 0 && record < log.recordCount()) {
        if (log.recordType(record) == kType39)
            return true;
        record = log.recordParent(record);
    }
    return false;
}

ChangeCursor forwardFrom(const ChangeCursor& position)
{
    return ChangeCursor(position.manip(), position.record(), -1, false);
}

} // namespace

ChangeTracker::ChangeTracker(TopologyManip& manip) : mManip(&manip) {}

ChangeTracker::ChangeTracker(const ChangeCursor& position)
    : mManip(position.manip()), mStart(position.record())
{
}

ChangeCursor ChangeTracker::startCursor() const { return ChangeCursor(mManip, mStart, -1, false); }

bool ChangeTracker::isTrackable()
{
    // The stored verdict holds while both counts match those of the last rebuild. This method does
    // not store the counts itself, so after a change it scans again until a rebuild has stored
    // them.
    if (mFrozen || (mManip->manipCount() == mEditCount && mManip->changeCount() == mLogSize))
        return !mUntrackable;
    mUntrackable = false;
    for (ChangeCursor at = startCursor(); !at.atEnd() && !mUntrackable; at.next()) {
        const int32_t type = at.type();
        if (makesFacesUntrackable(type))
            mUntrackable = true;
        else if (type == kFaceSplit)
            mUntrackable = !faceSplitIsTracked(at);
        else if (type == kFacesMergedAcross)
            mUntrackable = !ChangeCursor(at).readType42().flag;
    }
    return !mUntrackable;
}

void ChangeTracker::rebuild()
{
    if (!isTrackable())
        return;
    if (mManip->manipCount() == mEditCount && mManip->changeCount() == mLogSize)
        return;
    // Placements and merges build on entries made by earlier records, so the replay starts over
    // from mStart with an empty map.
    mEntries.clear();
    for (ChangeCursor at = startCursor(); !at.atEnd(); at.next()) {
        if (at.type() == kFacesMergedAcross)
            trackFaceMerge(at);
        else if (at.type() == kFacePlaced)
            trackFacePlacement(at);
    }
    // Stored after a complete replay. A log found untrackable returned above and keeps the old
    // counts.
    mEditCount = mManip->manipCount();
    mLogSize = mManip->changeCount();
}

// The merged face's descendants now come from the kept face, shifted by the merge offset.
void ChangeTracker::trackFaceMerge(const ChangeCursor& at)
{
    const FaceMergeSummary merge = ChangeCursor(at).readType42();
    if (mEntries.find(merge.mergedFace) == mEntries.end())
        return;
    // The merge offset is in the kept face's parameters, so it is added unscaled and the entry's
    // scale stays. If face 9 lies at u = 0.5 in face 7, and 7 merges into 4 with du = 1, then 9
    // lies at u = 1.5 in face 4.
    for (auto& [face, entry] : mEntries) {
        if (entry.origin != merge.mergedFace)
            continue;
        entry.origin = merge.keptFace;
        entry.u += merge.du;
        entry.v += merge.dv;
    }
    mEntries.erase(merge.mergedFace);
}

void ChangeTracker::trackFacePlacement(const ChangeCursor& at)
{
    const FacePlacementSummary place = ChangeCursor(at).readType44();
    // Taken by value, since newFace may be the source face itself and its entry is overwritten
    // below. A source met for the first time gets an identity entry here.
    const FaceEntry source = entryFor(place.sourceFace, place.cornerCount);
    FaceEntry placed;
    // A face placed in its own scaled frame carries that scale on to the faces cut from it.
    if (source.origin == place.sourceFace && source.su == 1.0 && source.sv == 1.0) {
        placed = {place.sourceFace, place.du, place.dv,
                  place.newFace == place.sourceFace ? -1 : place.cornerCount, place.su, place.sv};
    } else {
        // Composes two frames: s goes to du + su s in the source face, and from there into the
        // origin face. With source u = 0.5, su = 0.5 and a placement du = 0.5, su = 0.5, the
        // result is u = 0.5 + 0.5 * 0.5 = 0.75 and su = 0.25.
        placed = {source.origin, source.u + source.su * place.du, source.v + source.sv * place.dv, source.carried,
                  source.su * place.su, source.sv * place.sv};
    }
    mEntries[place.newFace] = placed;
}

ChangeTracker::FaceEntry& ChangeTracker::entryFor(int32_t face, int32_t carried)
{
    // An existing entry is returned unchanged, so carried counts just for a new one. The reference
    // lasts until the entry is erased or rebuild clears the map.
    return mEntries.try_emplace(face, FaceEntry{face, 0.0, 0.0, carried}).first->second;
}

FaceHandle ChangeTracker::trackElement(int32_t face, double& u, double& v, int32_t* carried)
{
    FacePlace place;
    const FaceHandle origin = trackPlacedElement(face, place, carried);
    // An untrackable log leaves place at the identity, which passes as a shift, so its empty
    // handle and -1 go out by the normal return below.
    if (!place.isShift()) {
        u = 0.0;
        v = 0.0;
        if (carried != nullptr)
            *carried = -1;
        return {};
    }
    u = place.u;
    v = place.v;
    return origin;
}

FaceHandle ChangeTracker::trackPlacedElement(int32_t face, FacePlace& place, int32_t* carried)
{
    if (!mFrozen)
        rebuild();
    place = FacePlace{};
    // Entries from an earlier rebuild may still be in the map, but they are not consulted under
    // this verdict.
    if (mUntrackable) {
        if (carried != nullptr)
            *carried = -1;
        return {};
    }
    const auto* surface = dynamic_cast<const CorvexSurface*>(mManip->geometry());
    const auto found = mEntries.find(face);
    if (found == mEntries.end()) {
        const FaceHandle self(face, surface);
        if (carried != nullptr)
            *carried = self.cornerCount();
        return self;
    }
    const FaceEntry& entry = found->second;
    place = {entry.u, entry.v, entry.su, entry.sv};
    if (carried != nullptr)
        *carried = entry.carried;
    return {entry.origin, surface};
}

// The combination a type-18 record defines, its terms looked up in combs.
Comb ChangeTracker::combOfRecord(const ChangeCursor& at, const std::map<int32_t, Comb>& combs) const
{
    ChangeCursor read = at;
    read.nextInt(); // the grip defined
    Geometry* geometry = mManip->geometry();
    Comb result;
    // Ints and doubles advance in step, one term and its weight at a time, and the shorter list
    // ends the walk.
    for (; read.hasMoreInts() && read.hasMoreDoubles(); read.nextInt(), read.nextDouble()) {
        const int32_t term = read.currentInt();
        const double weight = read.currentDouble();
        if (weight == 0.0)
            continue;
        const auto found = combs.find(term);
        // Expanding a term that has a combination keeps the result in start grips: with grip 9 =
        // 0.5 of 1 + 0.5 of 2, a record 0.5 of 9 + 0.5 of 3 becomes 0.25, 0.25 and 0.5 of grips 1,
        // 2 and 3.
        if (found != combs.end()) {
            result.addScaled(found->second, weight);
            continue;
        }
        // The grip itself, by the rule of sums, without a one-term combination to merge.
        if (!result.getGeometry())
            result.setGeometry(geometry);
        if (geometry && term != -1)
            result.addWeight(term, weight);
    }
    return result;
}

// The map is not cleared first: combinations already in combs act as definitions made before the
// start record.
bool ChangeTracker::replayGripCombs(std::map<int32_t, Comb>& combs)
{
    bool placedAtPoint = false;
    ChangeCursor at = startCursor();
    while (!at.atEnd()) {
        const int32_t type = at.type();
        if (type == kGripMoved) {
            placedAtPoint = true;
        } else if (type == kGripCombination) {
            // The right side is evaluated before the map lookup on the left, so a grip redefined
            // from itself still reads its previous combination, not a freshly inserted empty one.
            combs[at.currentInt()] = combOfRecord(at, combs);
        } else if (type == kGripBatch) {
            // Every grip of the batch is defined from the combinations before it; only the
            // batch's own grips are set aside, as a copy of all would grow with the log.
            std::map<int32_t, Comb> batch;
            const int32_t head = at.record();
            // Parents precede their children, so a record belongs to the batch while its parent is
            // the head or later. With head 5, records 6 (parent 5) and 7 (parent 6) belong to it,
            // and record 8 (parent 2) ends it.
            for (at.next(); !at.atEnd() && at.log().recordParent(at.record()) >= head; at.next()) {
                if (at.type() == kGripMoved)
                    placedAtPoint = true;
                else if (at.type() == kGripCombination)
                    batch[at.currentInt()] = combOfRecord(at, combs);
            }
            for (auto& [grip, comb] : batch)
                combs.insert_or_assign(grip, std::move(comb));
            // The cursor already stands on the first record after the batch; the next() below
            // would skip it.
            continue;
        }
        at.next();
    }
    return !placedAtPoint;
}

bool ChangeTracker::hasType39(const TopologyManip& manip)
{
    const ChangeLog& log = manip.changeLog();
    return hasType39From(log, log.currentScope());
}

bool ChangeTracker::hasType39(const ChangeCursor& position)
{
    return hasType39From(position.log(), position.parentRecord());
}

void collectGrips(const ChangeCursor& position, std::set<int32_t>& grips)
{
    // Log order decides: a grip created and later deleted ends up out, one deleted and later
    // logged again ends up in. Deletions also take out grips the caller had put in the set before.
    for (ChangeCursor at = forwardFrom(position); !at.atEnd(); at.next()) {
        switch (at.type()) {
        case kGripCreated:
        case kGripCombination:
        case kGripMoved:
            grips.insert(at.currentInt());
            break;
        case kGripDeleted:
            grips.erase(at.currentInt());
            break;
        default:
            break;
        }
    }
}

bool hasTopologyChangeAfter(const ChangeCursor& position)
{
    for (ChangeCursor at = forwardFrom(position); !at.atEnd(); at.next()) {
        const int32_t type = at.type();
        if (type != 0 && type != kGripCombination && type != kGripMoved)
            return true;
    }
    return false;
}

} // namespace cx4
