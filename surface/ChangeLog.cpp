#include "surface/ChangeLog.h"

namespace cx4 {

void ChangeLog::beginRecord(int32_t type)
{
    const int32_t n = recordCount();
    mRecords.push_back({type, static_cast<int32_t>(mInts.size()),
                        static_cast<int32_t>(mDoubles.size()), -1, mScope});
    if (n == 0 || n - 1 == mScope)
        return; // first child of the scope record: no earlier sibling
    // The newest record lies under the current scope, so its chain of parents reaches the
    // previous sibling; parents always have lower indices, so the walk ends.
    int32_t j = n - 1;
    while (j >= 0 && mRecords[j].mParent != mScope)
        j = mRecords[j].mParent;
    if (j >= 0)
        mRecords[j].mNext = n;
}

void ChangeLog::clear()
{
    mRecords.clear();
    mInts.clear();
    mDoubles.clear();
    mScope = -1;
    mExtensions.clear();
    mNamedEdges.clear();
    mNamedUpTo = 0;
}

void ChangeLog::shrinkToFit()
{
    mRecords.shrink_to_fit();
    mInts.shrink_to_fit();
    mDoubles.shrink_to_fit();
}

void ChangeLog::truncate(int32_t n)
{
    if (n >= recordCount())
        return;
    if (n <= 0) {
        clear();
        return;
    }
    if (n < mNamedUpTo) {
        mNamedEdges.clear();
        mNamedUpTo = 0;
    }
    mScope = ancestorBelow(mScope, n);
    mInts.resize(mRecords[n].mIntStart);
    mDoubles.resize(mRecords[n].mDoubleStart);
    mRecords.resize(n);
    // Every record whose next sibling was cut lies on the parent chain of the last one.
    for (int32_t j = n - 1; j != -1; j = mRecords[j].mParent)
        mRecords[j].mNext = -1;
}

int32_t ChangeLog::intCount(int32_t i) const
{
    const int32_t end = i + 1 < recordCount() ? mRecords[i + 1].mIntStart
                                              : static_cast<int32_t>(mInts.size());
    return end - mRecords[i].mIntStart;
}

int32_t ChangeLog::doubleCount(int32_t i) const
{
    const int32_t end = i + 1 < recordCount() ? mRecords[i + 1].mDoubleStart
                                              : static_cast<int32_t>(mDoubles.size());
    return end - mRecords[i].mDoubleStart;
}

bool ChangeLog::namesEdge(int32_t edge) const
{
    // The edge a record of type 1 or 34 names; -1 for other records.
    const auto named = [&](int32_t i) {
        const int32_t type = recordType(i);
        return (type == kEdgeCreated || type == kEdgeChanged) && intCount(i) > 0 ? intAt(i, 0) : -1;
    };
    // The newest record may still be taking its payload: it is read each time, not kept.
    for (; mNamedUpTo < lastRecord(); ++mNamedUpTo)
        if (const int32_t e = named(mNamedUpTo); e != -1)
            mNamedEdges.insert(e);
    return edge != -1 && (mNamedEdges.contains(edge) || (recordCount() > 0 && named(lastRecord()) == edge));
}

int32_t ChangeLog::openScopeAtLast()
{
    mScope = lastRecord();
    return mScope;
}

void ChangeLog::closeScope()
{
    if (mScope >= 0 && mScope < recordCount())
        mScope = mRecords[mScope].mParent;
    else
        mScope = -1;
}

int32_t ChangeLog::addExtensionEntry(ChangeLogExtensionEntry* entry)
{
    mExtensions.push_back(entry);
    return extensionEntryCount() - 1;
}

int32_t ChangeLog::ancestorBelow(int32_t record, int32_t limit) const
{
    while (record >= limit && record >= 0 && record < recordCount())
        record = mRecords[record].mParent;
    return record >= limit ? -1 : record;
}

} // namespace cx4
