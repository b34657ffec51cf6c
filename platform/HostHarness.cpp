/*
 * Plays the user of the simulated host: each action goes to mApp, or to a document, view, page or
 * manipulator reached through it, and the answer comes back to the caller. Mouse, key and page
 * actions finish with processRedraws, so the effect of one action is painted before the next
 * starts. Loading an add-in sets mCookie, which every command call then uses to find that add-in's
 * record. mButtonDown carries the left button from one mouse call to the next. Objects are handed
 * out as raw pointers, which hold no reference for the caller.
 */
#include "platform/HostHarness.h"

#include "platform/HostCommands.h"
#include "platform/HostFeatures.h"
#include "platform/HostManipulators.h"
#include "platform/HostPropertyPages.h"
#include "platform/WinShimsKeyboard.h"

#include <cmath>

namespace cxplat {

namespace {

// Holds the modifier keys down for one action and lets them go after it, repaints
// included: the add-in reads them while it repaints.
class HeldKeys {
public:
    // The keys are copied into mKeys, so the destructor releases exactly those the constructor
    // pressed. Declare the object before firing anything, and let it go out of scope after the
    // repaint.
    explicit HeldKeys(HostKeys keys) : mKeys(keys) { press(true); }
    ~HeldKeys() { press(false); }
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

    // Alt has no flag here: an add-in can see it only through the key state.
    LONG mouseFlags() const
    {
        return (mKeys.ctrl ? kMouseKeyControl : 0) | (mKeys.shift ? kMouseKeyShift : 0);
    }

private:
    void press(bool down) const
    {
        // A modifier that was not asked for is left as it is, not forced up, so a key set down
        // elsewhere stays down.
        if (mKeys.ctrl)
            setKeyState(VK_CONTROL, down);
        if (mKeys.shift)
            setKeyState(VK_SHIFT, down);
        if (mKeys.alt)
            setKeyState(VK_MENU, down);
    }

    HostKeys mKeys;
};

} // namespace

HostHarness::HostHarness(HostSettings settings) : mApp(makeComObject<HostApplication>(std::move(settings))) {}

HostHarness::~HostHarness()
{
    // The shutdown must come first, because reset only gives up the harness's own reference to the
    // application.
    mApp->shutdown();
    mApp.reset();
}

// Only one cookie is kept, so after a second load the command calls and unloadAddin work on the
// add-in loaded last.
HRESULT HostHarness::loadAddin(std::wstring_view progId) { return mApp->loadAddin(progId, &mCookie); }

HRESULT HostHarness::unloadAddin() { return mApp->unloadAddin(mCookie); }

HostCommandGroup* HostHarness::commandGroup(LONG userId) const
{
    const HostAddinRecord* record = mApp->addin(mCookie);
    return record && record->commands ? record->commands->group(userId) : nullptr;
}

std::optional<LONG> HostHarness::commandState(std::wstring_view itemName)
{
    const HostAddinRecord* record = mApp->addin(mCookie);
    if (!record || !record->commands)
        return std::nullopt;
    const HostCommandGroup* group = nullptr;
    const HostCommandItem* item = record->commands->findItem(itemName, &group);
    // With no active document the group is asked about kDocumentNone. The item is tested first,
    // since group is filled in only by a successful search.
    const HostModelDoc* active = activeDocument();
    if (!item || !group->showsIn(active ? active->type() : kDocumentNone))
        return std::nullopt;
    // An item without an enable method counts as enabled. The name is copied because the add-in's
    // own code runs in the call below.
    const std::wstring enableMethod = item->enableMethod;
    if (enableMethod.empty())
        return kCommandEnabled;
    ComVariant result;
    // A failed call and a result that cannot be turned into a number both count as disabled, so
    // clickCommand will not run the item.
    if (FAILED(mApp->callAddin(mCookie, enableMethod, &result)) || FAILED(result.changeType(VT_I4)))
        return kCommandDisabled;
    return result.lVal;
}

std::optional<HRESULT> HostHarness::clickCommand(std::wstring_view itemName)
{
    const std::optional<LONG> state = commandState(itemName);
    // Only kCommandDisabled blocks the click; any other state the enable method returns lets it
    // through.
    if (!state || *state == kCommandDisabled)
        return std::nullopt;
    const HostAddinRecord* record = mApp->addin(mCookie);
    // The callback name is copied, so it stays usable even if the add-in changes its commands
    // while handling the click.
    const std::wstring callback = record->commands->findItem(itemName)->callback;
    const HRESULT hr = mApp->callAddin(mCookie, callback, nullptr);
    processRedraws();
    return hr;
}

HostModelDoc* HostHarness::newDocument(LONG type)
{
    // This reference keeps the document alive through the repaints and ends with the method.
    const ComPtr<HostModelDoc> document = mApp->newDocument(type, mApp->defaultTemplate(type));
    processRedraws();
    return document.get();
}

HRESULT HostHarness::openFile(const std::filesystem::path& path) { return mApp->openFile(path.wstring()); }

HRESULT HostHarness::pressFileOpenOptions(std::wstring_view extension) { return mApp->pressFileOpenOptions(extension); }

HRESULT HostHarness::saveDocument(HostModelDoc& document, const std::filesystem::path& path)
{
    const HRESULT hr = mApp->saveDocument(document, path);
    processRedraws();
    return hr;
}

void HostHarness::closeDocument(HostModelDoc& document)
{
    mApp->closeDocument(document);
    processRedraws();
}

void HostHarness::activate(HostModelDoc& document)
{
    mApp->activate(&document);
    processRedraws();
}

HostModelView* HostHarness::activeView() const
{
    const HostModelDoc* document = activeDocument();
    return document ? document->activeView() : nullptr;
}

HostModelView* HostHarness::openView(HostModelDoc& document)
{
    HostModelView* view = document.openView();
    processRedraws();
    return view;
}

void HostHarness::closeView(HostModelView& view)
{
    // A view that no longer has a document is not closed again; only the pending repaints run.
    if (HostModelDoc* document = view.document())
        document->closeView(view);
    processRedraws();
}

bool HostHarness::repaint(HostModelView& view)
{
    // The result tells about this view alone; the call after it serves other views that asked for
    // a repaint meanwhile.
    const bool drawn = view.repaint();
    processRedraws();
    return drawn;
}

std::array<LONG, 2> HostHarness::windowPointOf(const HostModelView& view, const HostVector3& model) const
{
    const std::array<double, 2> at = view.windowPointOf(model);
    // Rounds to the nearest pixel, halves away from zero: 10.5 gives 11 and -0.5 gives -1, where a
    // plain cast would give 10 and 0.
    return {static_cast<LONG>(std::lround(at[0])), static_cast<LONG>(std::lround(at[1]))};
}

void HostHarness::fireMouse(HostModelView& view, DISPID id, LONG x, LONG y, LONG flags)
{
    // A handler may close the view during the event, so a reference is held until the event has
    // been delivered.
    ComPtr<HostModelView> keepAlive(&view);
    view.mouse().events().fireEvent(iidOf<DHostMouseEvents>, id, x, y, flags);
}

void HostHarness::mouseMove(HostModelView& view, LONG x, LONG y, HostKeys keys)
{
    HeldKeys held(keys);
    // A move between mouseDown and mouseUp carries the left button flag, which makes it a drag for
    // the add-in; any other move does not.
    fireMouse(view, kMouseEventMove, x, y, held.mouseFlags() | (mButtonDown ? kMouseKeyLeftButton : 0));
    processRedraws();
}

void HostHarness::mouseDown(HostModelView& view, LONG x, LONG y, HostKeys keys)
{
    HeldKeys held(keys);
    mButtonDown = true;
    fireMouse(view, kMouseEventLeftDown, x, y, held.mouseFlags() | kMouseKeyLeftButton);
    processRedraws();
}

void HostHarness::mouseUp(HostModelView& view, LONG x, LONG y, HostKeys keys)
{
    HeldKeys held(keys);
    // Cleared before the event, and the release itself is sent without the left button flag.
    mButtonDown = false;
    fireMouse(view, kMouseEventLeftUp, x, y, held.mouseFlags());
    processRedraws();
}

void HostHarness::click(HostModelView& view, LONG x, LONG y, HostKeys keys)
{
    // Each half holds the modifiers by itself, so they go up and down again between the press and
    // the release.
    mouseDown(view, x, y, keys);
    mouseUp(view, x, y, keys);
}

void HostHarness::dragMouse(HostModelView& view, LONG x0, LONG y0, LONG x1, LONG y1, HostKeys keys)
{
    mouseDown(view, x0, y0, keys);
    mouseMove(view, x1, y1, keys);
    mouseUp(view, x1, y1, keys);
}

bool HostHarness::pressKey(int virtualKey, HostKeys keys)
{
    // The modifiers go along with the stroke, so HeldKeys is not used here.
    const bool reached = injectKeyStroke(virtualKey, keys.ctrl, keys.shift, keys.alt);
    processRedraws();
    return reached;
}

HostManipulator* HostHarness::triad() const
{
    const HostModelDoc* document = activeDocument();
    if (!document)
        return nullptr;
    // When several triads are visible, the first in the document's list is taken.
    for (const auto& manipulator : document->manipulators())
        if (manipulator->type() == kManipulatorTriad && manipulator->visible())
            return manipulator.get();
    return nullptr;
}

// Sends mouse events and handler calls interleaved: select, button down, begin, then a move and an
// update for each point, button up, end. A failing step does not stop the sequence, so the drag is
// still ended.
HRESULT HostHarness::dragTriad(LONG handle, const std::vector<HostVector3>& points, HostKeys keys)
{
    // Both are held for the whole drag, because the handler may remove the triad or close the view
    // while it runs.
    ComPtr<HostManipulator> manipulator(triad());
    ComPtr<HostModelView> view(activeView());
    if (!manipulator || !view)
        return E_UNEXPECTED;
    HeldKeys held(keys);
    HRESULT first = S_OK;
    const auto note = [&first](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    };
    // A ring is grabbed on the ring, where the first point is; the other handles at the origin.
    const bool ring = handle >= 7 && handle <= 9 && !points.empty();
    // With points A, B, C, handle 8 starts at A and moves to B and C, while handle 1 starts at the
    // origin and moves to A, B and C. A ring without points also starts at the origin and makes no
    // move.
    const HostVector3 start = ring ? points.front() : manipulator->origin();
    std::array<LONG, 2> at = windowPointOf(*view, start);
    note(manipulator->selectHandle(handle, start));
    fireMouse(*view, kMouseEventLeftDown, at[0], at[1], held.mouseFlags() | kMouseKeyLeftButton);
    note(manipulator->beginDrag());
    // Iterates over a copy, so the handler's work cannot disturb the points still to come.
    for (const HostVector3& point : std::vector<HostVector3>(points.begin() + (ring ? 1 : 0), points.end())) {
        at = windowPointOf(*view, point);
        fireMouse(*view, kMouseEventMove, at[0], at[1], held.mouseFlags() | kMouseKeyLeftButton);
        note(manipulator->updateDrag(point));
        processRedraws();
    }
    // The button is released at the last point reached, or at the start when there was no move.
    fireMouse(*view, kMouseEventLeftUp, at[0], at[1], held.mouseFlags());
    note(manipulator->endDrag());
    processRedraws();
    return first;
}

HRESULT HostHarness::editFeature(HostFeature& feature)
{
    const HRESULT hr = feature.edit();
    processRedraws();
    return hr;
}

HRESULT HostHarness::rebuild(HostModelDoc& document, bool all)
{
    const HRESULT hr = document.rebuild(all);
    processRedraws();
    return hr;
}

HRESULT HostHarness::undo(HostModelDoc& document)
{
    const HRESULT hr = document.undo();
    processRedraws();
    return hr;
}

HostPropertyPage* HostHarness::openPage() const { return mApp->openPage(); }

namespace {

// Runs an action on the open page and then repaints; without an open page it gives nothing and
// skips the repaint. The reference keeps the page alive when the action closes it.
template <class Action>
std::optional<HRESULT> onOpenPage(HostApplication& app, Action action)
{
    ComPtr<HostPropertyPage> page(app.openPage());
    if (!page)
        return std::nullopt;
    const std::optional<HRESULT> result = action(*page);
    app.processRedraws();
    return result;
}

} // namespace

std::optional<HRESULT> HostHarness::pressPageButton(LONG id)
{
    return onOpenPage(*mApp, [id](HostPropertyPage& page) { return page.pressButton(id); });
}

std::optional<HRESULT> HostHarness::checkPageOption(LONG id)
{
    return onOpenPage(*mApp, [id](HostPropertyPage& page) { return page.checkOption(id); });
}

std::optional<HRESULT> HostHarness::setPageCheckbox(LONG id, bool checked)
{
    return onOpenPage(*mApp, [id, checked](HostPropertyPage& page) { return page.setCheckbox(id, checked); });
}

std::optional<HRESULT> HostHarness::pageUndo()
{
    return onOpenPage(*mApp, [](HostPropertyPage& page) { return page.undo(); });
}

std::optional<HRESULT> HostHarness::pageRedo()
{
    return onOpenPage(*mApp, [](HostPropertyPage& page) { return page.redo(); });
}

std::optional<HRESULT> HostHarness::closePage(LONG reason)
{
    return onOpenPage(*mApp, [reason](HostPropertyPage& page) { return page.close(reason); });
}

} // namespace cxplat
