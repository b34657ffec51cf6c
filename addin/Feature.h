// The add-in's record of one imported-surface feature: the surfaces it owns and the history
// of the steps edit sessions made on them, with the undo and redo that walk it. The part
// document's feature store keeps one record per feature id.
#pragma once

#include "foundation/Fingerprint.h"
#include "foundation/IdSet.h"
#include "nurbs/NurbsRegion.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "platform/ComPtr.h"
#include "platform/HostModelerApi.h"

#include <functional>
#include <list>
#include <memory>
#include <set>
#include <vector>

// One undoable step: the transactions it applied, in order, and the selection from before it.
class cxEditAction {
public:
    cxEditAction() = default;
    explicit cxEditAction(const cx4::IdSet& selection) : mSelection(selection) {}
    cxEditAction(const cxEditAction&) = delete;
    cxEditAction& operator=(const cxEditAction&) = delete;

    // A copy of the selection taken when the step began.
    void getSelection(cx4::IdSet& selection) const { selection = mSelection; }

    // Held by value: a transaction registers itself with its geometry by address, and list
    // nodes never move.
    std::list<cx4::TopologyManip> mManips;
    cx4::IdSet mSelection;
};

// Surfaces ordered by address, so that the first one is the one at the lowest address;
// transparent, so that a plain pointer finds its entry.
struct cxSurfaceAddressLess {
    using is_transparent = void;
    bool operator()(const std::unique_ptr<cx4::CorvexSurface>& a, const std::unique_ptr<cx4::CorvexSurface>& b) const
    {
        return std::less<const cx4::CorvexSurface*>{}(a.get(), b.get());
    }
    bool operator()(const cx4::CorvexSurface* a, const std::unique_ptr<cx4::CorvexSurface>& b) const
    {
        return std::less<const cx4::CorvexSurface*>{}(a, b.get());
    }
    bool operator()(const std::unique_ptr<cx4::CorvexSurface>& a, const cx4::CorvexSurface* b) const
    {
        return std::less<const cx4::CorvexSurface*>{}(a.get(), b);
    }
};

// What a rebuild leaves for the next one: the sheets of the feature's last bodies with their
// regions' prints, index for index in the conversion's region order (null where the host
// refused a region). The next rebuild makes sheets only for regions whose print is new. Kept
// as host sheets, not NURBS surfaces: the sheets hold the surfaces' geometry already.
struct cxKeptSheets {
    std::vector<cx4::Print128> prints;
    std::vector<cxplat::ComPtr<IHostBody>> sheets;
    // The region search they came from, taken over while the surface's search print holds,
    // and region by region while a region's flood print holds.
    std::vector<cx4::NurbsRegion> regions;
    cx4::Print128 searchPrint;
    std::vector<cx4::Print128> floodPrints;

    bool empty() const { return prints.empty(); }
};

class cxFeature {
public:
    using SurfaceSet = std::set<std::unique_ptr<cx4::CorvexSurface>, cxSurfaceAddressLess>;
    using ActionList = std::list<std::unique_ptr<cxEditAction>>;

    cxFeature() = default;
    // The history goes before the surfaces, so that no transaction outlives its surface.
    ~cxFeature();
    // mCurrent points into mActions: a record is neither copied nor moved.
    cxFeature(const cxFeature&) = delete;
    cxFeature& operator=(const cxFeature&) = delete;

    // Takes ownership; null is ignored.
    void AddSurface(std::unique_ptr<cx4::CorvexSurface> surface);
    // The surface at the lowest address; null when there is none.
    cx4::CorvexSurface* FirstSurface() const;

    // Appends a step as applied, dropping the undone ones first; null is ignored.
    void PushAction(std::unique_ptr<cxEditAction> action);
    // Destroys the actions of [first, last); mCurrent goes to the end afterwards.
    void EraseActions(ActionList::iterator first, ActionList::iterator last);

    // Undoes the last applied step unless it is where this session began; whether a step
    // was undone.
    bool UndoStep();
    // Redoes the next undone step; whether there was one.
    bool RedoStep();
    // The session's selection after an undo or redo: the one from before the step at
    // mCurrent, empty when every step is applied.
    void SelectionAfterStep(cx4::IdSet& selection) const;
    // Undoes every step of the current session.
    void RollBackSession();
    // Marks the last applied step as the one the new session may not undo.
    void BeginSession();
    // Drops the steps undone in the session that ends.
    void EndSession();
    // Forgets the whole history (the surface was replaced from a file).
    void DiscardHistory();

    bool atHistoryStart() const { return mCurrent == mActions.begin(); }
    bool atHistoryEnd() const { return mCurrent == mActions.end(); }

    SurfaceSet mSurfaces;
    // Oldest first; the ones before mCurrent are applied.
    ActionList mActions;
    // The first action not applied, the next to redo; end() when all are applied.
    ActionList::iterator mCurrent = mActions.end();
    // Empty until a rebuild succeeds and after one fails, so a stale sheet never comes back.
    cxKeptSheets mKeptSheets;
    // The last applied action when the current session began; null when none was. Not owned.
    cxEditAction* mSessionStart = nullptr;
};
