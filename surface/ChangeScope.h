// A scope on the change log of a transaction: the records logged while it is open become
// children of its head (the newest record when it opened). Compound edits open one on the
// stack right after logging their head record; the extensions hear when it ends.
#pragma once

#include <cstdint>

namespace cx4 {

class TopologyManip;

class ChangeScope {
public:
    // Opens on the newest record, unless that already is the current scope or skip is set:
    // then the scope is inactive and ending it does nothing.
    ChangeScope(TopologyManip& manip, bool skip = false);
    // Ends the scope, extensions told.
    ~ChangeScope();
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;

    // Returns the log's current scope to the head's parent and, unless silent, tells every
    // extension. Scopes end innermost first: ending an outer one first is reported as an
    // assertion and ends the inner ones with it.
    void end(bool silent);

    bool isActive() const { return mRecord != -1; }
    int32_t headRecord() const { return mRecord; }

private:
    friend class TopologyManip;

    void deactivate() { mRecord = -1; }

    TopologyManip* mManip;
    int32_t mRecord = -1;
};

} // namespace cx4
