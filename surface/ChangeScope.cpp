/*
 * Nests the records logged during a compound edit under a head record and tells the extensions
 * when that nesting ends. Three things move together: the log's current scope, the transaction's
 * list of open scopes and this object's mRecord. Opening sets all three, and ending resets them
 * before any extension is called.
 */
#include "surface/ChangeScope.h"

#include "foundation/Assert.h"
#include "surface/ChangeCursor.h"
#include "surface/Geometry.h"
#include "surface/TopologyManip.h"

#include <algorithm>

namespace cx4 {

ChangeScope::ChangeScope(TopologyManip& manip, bool skip) : mManip(&manip)
{
    ChangeLog& log = manip.mLog;
    const int32_t newest = log.lastRecord();
    // On an empty log both values are -1, so no scope opens.
    if (skip || newest == log.currentScope())
        return;
    log.setCurrentScope(newest);
    mRecord = newest;
    manip.mOpenScopes.push_back(this);
}

ChangeScope::~ChangeScope()
{
    try {
        end(false);
    } catch (...) {
        assertFailed("An extension failed while a change scope ended", __FILE__, __LINE__,
                     "cx4::ChangeScope::~ChangeScope", "end(false) does not throw");
    }
}

void ChangeScope::end(bool silent)
{
    if (mRecord == -1)
        return;
    TopologyManip& manip = *mManip;
    ChangeLog& log = manip.mLog;
    std::vector<ChangeScope*>& open = manip.mOpenScopes;
    const int32_t head = mRecord;

    if (log.currentScope() != head) {
        if (std::find(open.begin(), open.end(), this) == open.end()) {
            mRecord = -1; // no longer open on the transaction: nothing to close
            return;
        }
        // Ended before the scopes opened inside it: end those first, so that neither the
        // log nor the open-scope list keeps naming a scope that is gone.
        assertFailed("Change scope ended out of order", __FILE__, __LINE__,
                     "cx4::ChangeScope::end", "log.currentScope() == mRecord");
        while (!open.empty() && open.back() != this) {
            ChangeScope* inner = open.back();
            inner->end(silent);
            // An inner scope whose mRecord is already -1 returns from end at once and stays
            // listed; removing it here keeps the loop from running for ever.
            if (!open.empty() && open.back() == inner) {
                open.pop_back();
                inner->deactivate();
            }
        }
    }

    // ChangeLog::truncate may have cut the head off, leaving no parent to read.
    log.setCurrentScope(head < log.recordCount() ? log.recordParent(head) : -1);
    const auto self = std::find(open.begin(), open.end(), this);
    if (self != open.end())
        open.erase(self);
    // Cleared before the calls below, so an extension that throws cannot make the destructor
    // announce the end again.
    mRecord = -1;
    if (silent || !manip.geometry())
        return;
    manip.geometry()->forEachExtension([&](Extension& extension) {
        // Each extension gets a fresh cursor, since reading a summary moves it.
        ChangeCursor cursor(&manip, head, -1, false);
        extension.onScopeEnd(manip, cursor);
    });
}

} // namespace cx4
