/*
 * Steps through the records of a change log in either direction and reads the integers and doubles
 * of the one it stands on. The record position and the two value positions are the only state that
 * moves, and next sets the value positions back to zero. Reads off a record or past its values
 * give -1 or -DBL_MAX. Questions of nesting are answered by climbing the parents kept in the log.
 */
#include "surface/ChangeCursor.h"

#include "surface/ChangeLog.h"
#include "surface/TopologyManip.h"

#include <cfloat>

namespace cx4 {

namespace {

constexpr int32_t kEdgeIndexType = 0;
constexpr int32_t kFaceIndexType = 1;
constexpr int32_t kLinkIndexType = 2;
constexpr int32_t kVertIndexType = 3;
constexpr int32_t kGripIndexType = 4;

// Types missing from the table name no single element and give -1, which also covers a cursor that
// stands on no record.
int32_t indexTypeOfRecord(int32_t type)
{
    switch (type) {
    case 1: case 9: case 34: return kEdgeIndexType;
    case 2: case 10: case 35: return kFaceIndexType;
    case 4: case 12: return kLinkIndexType;
    case 5: case 13: case 36: return kVertIndexType;
    case 3: case 11: case 18: case 19: return kGripIndexType;
    default: return -1;
    }
}

} // namespace

// mEnd is the first position not visited: record 10 with count 3 covers 10, 11, 12 forwards and
// ends at 13, or 10, 9, 8 backwards and ends at 7. A count of -1 means no end other than the log's
// own.
ChangeCursor::ChangeCursor(TopologyManip* manip, int32_t record, int32_t count, bool backwards)
    : mManip(manip)
    , mRecord(record)
    , mEnd(count == -1 ? -1 : (backwards ? record - count : record + count))
    , mBackwards(backwards)
{
}

const ChangeLog& ChangeCursor::log() const { return mManip->changeLog(); }

int32_t ChangeCursor::recordCountOfLog() const { return log().recordCount(); }

// All comparisons unsigned: -1 is the largest position.
void ChangeCursor::next()
{
    const uint32_t count = static_cast<uint32_t>(recordCountOfLog());
    const uint32_t record = static_cast<uint32_t>(mRecord);
    const uint32_t end = static_cast<uint32_t>(mEnd);
    if (mBackwards) {
        // A backward cursor with an end stays on it once there. Without one it steps from record 0
        // to -1, and from a position past the log it goes straight to -1.
        if (mEnd != -1)
            mRecord = record <= end ? mEnd : mRecord - 1;
        else
            mRecord = record < count ? mRecord - 1 : -1;
    } else {
        mRecord = (record < end && record < count) ? mRecord + 1 : static_cast<int32_t>(count);
    }
    mIntPos = 0;
    mDoublePos = 0;
}

bool ChangeCursor::atEnd() const
{
    // The unsigned comparison catches -1 as well as positions past the last record.
    return static_cast<uint32_t>(mRecord) >= static_cast<uint32_t>(recordCountOfLog()) ||
           mRecord == mEnd;
}

bool ChangeCursor::onRecord() const { return mRecord >= 0 && mRecord < recordCountOfLog(); }

int32_t ChangeCursor::type() const { return onRecord() ? log().recordType(mRecord) : -1; }

bool ChangeCursor::hasMoreInts() const
{
    return onRecord() && static_cast<uint32_t>(mIntPos) <
                             static_cast<uint32_t>(log().intCount(mRecord));
}

bool ChangeCursor::hasMoreDoubles() const
{
    return onRecord() && static_cast<uint32_t>(mDoublePos) <
                             static_cast<uint32_t>(log().doubleCount(mRecord));
}

int32_t ChangeCursor::currentInt() const
{
    // A logged -1 looks the same as running out; hasMoreInts tells them apart.
    return hasMoreInts() ? log().intAt(mRecord, mIntPos) : -1;
}

void ChangeCursor::nextInt()
{
    if (hasMoreInts())
        ++mIntPos;
}

double ChangeCursor::currentDouble() const
{
    return hasMoreDoubles() ? log().doubleAt(mRecord, mDoublePos) : -DBL_MAX;
}

void ChangeCursor::nextDouble()
{
    if (hasMoreDoubles())
        ++mDoublePos;
}

// Reads the integer at the present position, so it moves on with nextInt, whereas currentEdge,
// currentFace and currentVert read the record's first integer wherever the cursor stands.
TopoI ChangeCursor::currentIndex() const
{
    const int32_t indexType = indexTypeOfRecord(type());
    if (indexType == -1)
        return {-1, -1};
    return {currentInt(), indexType};
}

// Leaves the reading position alone. Only the upper bound is tested, so k has to be zero or more.
int32_t ChangeCursor::headInt(int32_t k) const
{
    if (!onRecord() || k >= log().intCount(mRecord))
        return -1;
    return log().intAt(mRecord, k);
}

double ChangeCursor::headDouble(int32_t k) const
{
    if (!onRecord() || k >= log().doubleCount(mRecord))
        return -DBL_MAX;
    return log().doubleAt(mRecord, k);
}

int32_t ChangeCursor::currentEdge() const
{
    return indexTypeOfRecord(type()) == kEdgeIndexType ? headInt(0) : -1;
}

int32_t ChangeCursor::currentFace() const
{
    return indexTypeOfRecord(type()) == kFaceIndexType ? headInt(0) : -1;
}

int32_t ChangeCursor::currentVert() const
{
    return indexTypeOfRecord(type()) == kVertIndexType ? headInt(0) : -1;
}

bool ChangeCursor::isCreation() const
{
    const int32_t t = type();
    return t >= 1 && t <= 5;
}

bool ChangeCursor::isDeletion() const
{
    // Each deletion type is its creation type plus 8: 1 and 9 are edges, 3 and 11 grips, 5 and 13
    // vertices.
    const int32_t t = type();
    return t >= 9 && t <= 13;
}

int32_t ChangeCursor::parentRecord() const
{
    const int32_t count = recordCountOfLog();
    if (mRecord == count)
        return log().currentScope();
    if (!onRecord())
        return -1;
    return log().recordParent(mRecord);
}

// The past-the-end position counts as a child of the current scope.
template <typename Test>
bool ChangeCursor::ancestorMatches(Test test) const
{
    const int32_t count = recordCountOfLog();
    int32_t r = mRecord;
    // The position equal to count is let through on purpose, while -1 and anything beyond count
    // have no ancestors.
    if (r == -1 || static_cast<uint32_t>(r) > static_cast<uint32_t>(count))
        return false;
    // Parents have lower indices than their children: at most count steps.
    for (int32_t steps = 0; steps <= count; ++steps) {
        r = r == count ? log().currentScope() : log().recordParent(r);
        if (r < 0 || r >= count)
            return false;
        if (test(r))
            return true;
    }
    return false;
}

bool ChangeCursor::isInside(int32_t type) const
{
    // The climb starts at the parent, so a record is not inside its own type unless an ancestor
    // has that type too.
    return ancestorMatches([&](int32_t r) { return log().recordType(r) == type; });
}

bool ChangeCursor::hasAncestor(int32_t record) const
{
    return ancestorMatches([&](int32_t r) { return r == record; });
}

bool ChangeCursor::isUnannouncedInterval() const
{
    // True for an interval record at the top level whose edge the log does not name.
    return onRecord() && type() == kIntervalSet && parentRecord() == -1 && log().intCount(mRecord) > 0 &&
           !log().namesEdge(log().intAt(mRecord, 0));
}

bool ChangeCursor::inSubtreeOf(int32_t head) const
{
    // Unlike hasAncestor this refuses the past-the-end position. The head itself is not part of
    // its subtree.
    return onRecord() && hasAncestor(head);
}

void ChangeCursor::currentExtension(Extension*& extension, void*& data) const
{
    extension = nullptr;
    data = nullptr;
    // The integer at the present position is the index into the extension table, so it has to be
    // read before nextInt moves past it. Any other value leaves both results null.
    const int32_t entry = currentInt();
    if (entry < 0 || entry >= log().extensionEntryCount())
        return;
    if (const ChangeLogExtensionEntry* found = log().extensionEntry(entry)) {
        extension = found->extension;
        data = found->data;
    }
}

} // namespace cx4
