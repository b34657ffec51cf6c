/*
 * Keeps a linear history in which mCurrent parts applied steps from undone ones. Undo moves it
 * back and replays that step's transactions backwards; redo replays them forwards and moves it on.
 * BeginSession notes the last applied step, where undo and so rollback stop; it has to run before
 * the session's first push, or that step could not be undone.
 */
#include "addin/Feature.h"

#include <iterator>
#include <utility>

namespace {

// A transaction without records changed nothing, and one whose surface is gone (replaced
// when a session was cancelled) has nothing left to change.
bool canReplay(const cx4::TopologyManip& manip)
{
    return manip.manipCount() > 0 && manip.geometry() != nullptr;
}

} // namespace

cxFeature::~cxFeature()
{
    EraseActions(mActions.begin(), mActions.end());
    mSurfaces.clear();
}

void cxFeature::AddSurface(std::unique_ptr<cx4::CorvexSurface> surface)
{
    if (surface)
        mSurfaces.insert(std::move(surface));
}

cx4::CorvexSurface* cxFeature::FirstSurface() const
{
    return mSurfaces.empty() ? nullptr : mSurfaces.begin()->get();
}

void cxFeature::PushAction(std::unique_ptr<cxEditAction> action)
{
    if (!action)
        return;
    // With steps A, B, C and the last two undone, pushing D leaves A, D: B and C can no longer be
    // redone.
    EraseActions(mCurrent, mActions.end());
    mActions.push_back(std::move(action));
    mCurrent = mActions.end();
}

void cxFeature::EraseActions(ActionList::iterator first, ActionList::iterator last)
{
    // The session-start marker must never name a destroyed action.
    for (auto at = first; at != last && mSessionStart; ++at)
        if (at->get() == mSessionStart)
            mSessionStart = nullptr;
    if (first == mActions.begin() && last == mActions.end())
        mActions.clear();
    else
        mActions.erase(first, last);
    // mCurrent may have pointed into the erased range. The end is right only if no undone step
    // remains, so callers erase through to the end of the list.
    mCurrent = mActions.end();
}

bool cxFeature::UndoStep()
{
    if (mCurrent == mActions.begin())
        return false;
    const ActionList::iterator previous = std::prev(mCurrent);
    // A null marker matches no entry, as PushAction refuses null, so undo may then reach the
    // oldest step.
    if (previous->get() == mSessionStart)
        return false;
    mCurrent = previous;
    // Last transaction first, since a later one may build on the result of an earlier one.
    std::list<cx4::TopologyManip>& manips = (*mCurrent)->mManips;
    for (auto manip = manips.rbegin(); manip != manips.rend(); ++manip)
        if (canReplay(*manip))
            manip->replay(false);
    return true;
}

bool cxFeature::RedoStep()
{
    if (mCurrent == mActions.end())
        return false;
    cxEditAction& action = **mCurrent;
    ++mCurrent;
    for (cx4::TopologyManip& manip : action.mManips)
        if (canReplay(manip))
            manip.replay(true);
    return true;
}

void cxFeature::SelectionAfterStep(cx4::IdSet& selection) const
{
    selection.clear();
    if (mCurrent != mActions.end())
        (*mCurrent)->getSelection(selection);
}

void cxFeature::RollBackSession()
{
    // Each step moves mCurrent back by one, so this ends within the list's length.
    while (UndoStep()) {
    }
}

void cxFeature::BeginSession()
{
    // With A, B applied and C undone, this marks B.
    mSessionStart = mCurrent == mActions.begin() ? nullptr : std::prev(mCurrent)->get();
}

void cxFeature::EndSession()
{
    EraseActions(mCurrent, mActions.end());
}

void cxFeature::DiscardHistory()
{
    EraseActions(mActions.begin(), mActions.end());
    mSessionStart = nullptr;
}
