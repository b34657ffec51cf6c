/*
 * Carries one interactive edit from mouse input to the feature's history. A click or box request
 * stores its coordinates and asks for a repaint; the select methods then pick elements of the
 * current edit mode and merge their indices into the selection. An edit opens a pending action,
 * adds transactions to it and commits it, and only an action that holds a transaction reaches the
 * record. Undo and redo step through that record and then rebuild the display. The constructor
 * acquires sinks, snapshot, display data and hook in that order and sets the global pointer last.
 */
#include "addin/EditSession.h"

#include "addin/ActiveDocument.h"
#include "addin/AddinFiles.h"
#include "addin/AddinOptions.h"
#include "addin/Feature.h"
#include "addin/ImportedSurfFeature.h"
#include "addin/ImportedSurfPMP.h"
#include "addin/SessionHotKeys.h"
#include "addin/SwAddin.h"
#include "addin/SwMouse.h"
#include "addin/SwPartDoc.h"
#include "addin/SwTriadHandler.h"
#include "appl/Artist.h"
#include "appl/Modeler.h"
#include "platform/ComConnectionPoint.h"
#include "platform/HostDocumentApi.h"
#include "platform/HostEventsApi.h"
#include "platform/HostFeaturesApi.h"
#include "platform/HostViewsApi.h"
#include "platform/WinShimsKeyboard.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <iterator>

cxEditSession* g_CurrentSession = nullptr;

namespace {

// The pointers are borrowed from the record and are good only while its surface list stays
// unchanged.
std::set<cx4::CorvexSurface*> surfaceSetOf(const cxFeature& record)
{
    std::set<cx4::CorvexSurface*> surfaces;
    for (const auto& surface : record.mSurfaces)
        surfaces.insert(surface.get());
    return surfaces;
}

} // namespace

cxEditSession::cxEditSession(cxSwImportedSurfFeature* featureObject)
{
    if (!featureObject)
        throw "Cannot construct GE. Macro feature is NULL.";
    mFeatureObject = featureObject;
    mFeature = featureObject->record();
    if (!mFeature)
        throw "Cannot construct GE. cxFeature is NULL.";
    // mCurrent stands just after the last applied step, so the step before it is the last one made
    // before this session. With three applied steps that is the third. At the start of the history
    // there is no earlier element for std::prev to reach, hence the null.
    mFeature->mSessionStart = mFeature->atHistoryStart() ? nullptr : std::prev(mFeature->mCurrent)->get();

    // The destructor does not run for an object whose constructor throws, so whatever was acquired
    // in this block has to be released in the handler below.
    try {
        if (AttachMouse() != 0)
            throw "Couldn't attach mouse.";
        cxModeler* modeler = cxModeler::GetInstance();
        // The copy comes before the display build, which gives the surface G1 caps: Cancel
        // must give back the surface as it was.
        if (modeler && mFeature->FirstSurface())
            mSnapshot = std::make_unique<cx4::CorvexSurface>(*mFeature->FirstSurface());
        ClearDisplayData();
        if (modeler) {
            modeler->UpdateTessAll(*this);
            modeler->UpdateBoundingPoints(surfaceSetOf(*mFeature));
        }
        mCursorX = mCursorY = 0;
        std::fill(std::begin(mBoxRect), std::end(mBoxRect), 0);
        if (modeler) {
            Unhook(); // one hook for the process
            SessionHookHandle() =
                cxplat::setWindowsHookEx(WH_KEYBOARD, &SessionKeyboardHook, nullptr, cxplat::getCurrentThreadId());
        }
    } catch (...) {
        // No sink may stay advised on a session that never was, nor a hook lead to it.
        Unhook();
        DetachMouse();
        throw;
    }
    // Set last, so that code going through the global pointer does not meet a half-built session.
    g_CurrentSession = this;
}

cxEditSession::~cxEditSession()
{
    // If another session has taken the global pointer meanwhile, it is left alone. Clearing comes
    // before the teardown below, so nothing reached through the pointer finds a session that is
    // partly gone.
    if (g_CurrentSession == this)
        g_CurrentSession = nullptr;
    Unhook();
    RemoveTriad();
    DetachMouse();
    ClearDisplayData();
    mSnapshot.reset();
    mPendingAction.reset();
    // Steps from mCurrent on have been undone and are erased; the applied ones before it stay in
    // the record.
    if (mFeature)
        mFeature->EraseActions(mFeature->mCurrent, mFeature->mActions.end());
}

std::vector<cx4::CorvexSurface*> cxEditSession::featureSurfaces() const
{
    std::vector<cx4::CorvexSurface*> surfaces;
    if (mFeature)
        for (const auto& surface : mFeature->mSurfaces)
            surfaces.push_back(surface.get());
    return surfaces;
}

int32_t cxEditSession::tessDensityOption() const
{
    const cxAddinOptions* options = cxAddinOptions::GetInstance();
    return options ? options->TessDensity : -1;
}

bool cxEditSession::drawOptions(DrawOptions& options) const
{
    const cxAddinOptions* addinOptions = cxAddinOptions::GetInstance();
    if (!addinOptions)
        return false;
    options.editMode = addinOptions->EditMode;
    options.boxMode = addinOptions->BoxMode;
    options.zebra = addinOptions->Zebra;
    return true;
}

std::wstring cxEditSession::zebraFilePath() const
{
    constexpr UINT kZebraFile = 8047; // own string: "zebra.bmp"
    return GetIconFilePath(kZebraFile);
}

void cxEditSession::Unhook()
{
    // The handle is held by reference and set to null after unhooking, so a repeated call does
    // nothing. The constructor, its handler and the destructor all rely on that.
    if (HHOOK& hook = SessionHookHandle()) {
        cxplat::unhookWindowsHookEx(hook);
        hook = nullptr;
    }
}

void cxEditSession::RemoveTriad()
{
    // The host may hold the handler after the session: it must not reach back into it.
    if (mTriadHandler)
        mTriadHandler->mSession = nullptr;
    mTriadHandler.reset();
    // The handler is released before this test because CreateTriad can make a handler and still
    // get no manipulator from the host.
    if (!mManipulator)
        return;
    mManipulator->Remove();
    mTriad.reset();
    mManipulator.reset();
}

int32_t cxEditSession::AttachMouse()
{
    const auto partDoc = cxplat::ComPtr<cxSwPartDoc>::adopt(GetActivePartDoc());
    if (!partDoc || !partDoc->document())
        return 1;
    mMouseSinks.clear();
    cxSwAddin* addin = cxSwAddin::Instance();
    cxplat::ComPtr<IHostModelView> view;
    partDoc->document()->GetFirstModelView(view.put());
    while (view) {
        cxplat::ComPtr<IHostMouse> mouse;
        view->GetMouse(mouse.put());
        const cxplat::ComPtr<cxSwMouse> sink = cxplat::makeComObject<cxSwMouse>();
        if (mouse && sink) {
            sink->mView = view;
            sink->mMouse = mouse;
            sink->mSession = this;
            // Advising needs the host's major version to find the type library; without the add-in
            // object the sink is kept in the list but not advised.
            if (addin) {
                sink->sink().setTypeLibrary(cxplat::kHostTypeLibraryId, addin->hostMajorVersion(), 0);
                sink->sink().advise(mouse.get());
            }
            LONG window = 0;
            if (view->GetViewHWnd(&window) == S_OK)
                sink->mViewWindow = window;
            mMouseSinks.push_back(sink);
        }
        // Fetched into a second pointer so that the current view stays held while GetNext runs on
        // it.
        cxplat::ComPtr<IHostModelView> next;
        view->GetNext(next.put());
        view = next;
    }
    return 0;
}

void cxEditSession::DetachMouse()
{
    for (const cxplat::ComPtr<cxSwMouse>& sink : mMouseSinks) {
        if (!sink)
            continue;
        // Must come before mMouse is reset below, since unadvising needs the object that the sink
        // was advised on.
        if (sink->mMouse)
            sink->sink().unadvise(sink->mMouse.get());
        // A sink the host still holds can outlive this list; with a null session it cannot reach
        // back here.
        sink->mSession = nullptr;
        sink->mMouse.reset();
        sink->mView.reset();
    }
    mMouseSinks.clear();
}

void cxEditSession::ClearDisplayData()
{
    mTessFaces.clear();
    mVertPoints.clear();
    mGripPoints.clear();
    ClearTessEdges();
    mMarkedEdges.clear();
}

void cxEditSession::RebuildDisplayData()
{
    // Clears even without the modeler, in which case the display data stays empty.
    ClearDisplayData();
    if (cxModeler* modeler = cxModeler::GetInstance())
        modeler->UpdateTessAll(*this);
}

void cxEditSession::ReloadFromFile()
{
    mHovered = {-1, -1};
    mSelection.clear();
    mSelectionChanged = true;
    RedrawActivePart();
    const std::wstring path = PromptForModelFile();
    if (path.empty())
        return;
    cxModeler* modeler = cxModeler::GetInstance();
    cx4::CorvexSurface* surface = mFeature ? mFeature->FirstSurface() : nullptr;
    if (!modeler || !surface)
        return;
    bool replaced = false;
    // The surface is passed by reference and filled in place, so the record keeps the same object.
    // While replaced stays false the old surface is still there and its history still fits it.
    modeler->LoadSurfaceFromFile(path, *surface, &replaced);
    if (!replaced)
        return;
    modeler->UpdateBoundingPoints(surfaceSetOf(*mFeature));
    // The steps recorded so far belong to the surface that is gone.
    mPendingAction.reset();
    mFeature->DiscardHistory();
}

void cxEditSession::RestoreSnapshot()
{
    // There is no copy when the session began without a modeler or without a first surface; then
    // only the definition's edit is ended.
    if (mSnapshot && mFeature) {
        // The history's steps were made on the surface that leaves; none may outlive it.
        mPendingAction.reset();
        mFeature->DiscardHistory();
        if (!mFeature->mSurfaces.empty())
            mFeature->mSurfaces.erase(mFeature->mSurfaces.begin());
        // The record takes over the copy itself, so the session has no snapshot left after this.
        mFeature->AddSurface(std::move(mSnapshot));
    }
    if (mFeatureObject && mFeatureObject->definition())
        mFeatureObject->definition()->EndEdit();
}

void cxEditSession::RefreshPageControls()
{
    if (mFeatureObject && mFeatureObject->page())
        mFeatureObject->page()->UpdateControls();
}

int32_t cxEditSession::editMode() const
{
    const cxAddinOptions* options = cxAddinOptions::GetInstance();
    return options ? options->EditMode : 0;
}

void cxEditSession::RequestClickSelect(int32_t x, int32_t y)
{
    // 1 stands for a click and 2 for a box. ApplyClick and SelectInBox test the value, so a
    // request of the other kind makes them return without touching the selection.
    mMouseRequest = 1;
    mCursorX = x;
    mCursorY = y;
    cxArtist* artist = cxArtist::getInstance();
    if (!artist)
        return;
    // Set before the redraw, so that the repaint it causes finds the pick waiting.
    artist->mPickPending = 1;
    RedrawActivePart();
}

void cxEditSession::RequestBoxSelect(const int32_t rect[4])
{
    // Copied because the pick runs later, in the repaint, when the caller's array may be gone.
    std::copy(rect, rect + 4, mBoxRect);
    mMouseRequest = 2;
    cxArtist* artist = cxArtist::getInstance();
    if (!artist)
        return;
    artist->mPickPending = 1;
    RedrawActivePart();
}

namespace {

// The nearest element of the mode's kind under the cursor on the surface that is drawn.
cx4::TopoI pickAtCursor(int32_t mode, const cx4::CorvexSurface* surface, const int32_t cursor[2])
{
    // Stays at -1 for a mode other than 1 to 3, which callers treat as a miss.
    cx4::TopoI hit{-1, -1};
    if (mode == 3)
        cxModeler::PickGrip(surface, cursor, hit);
    else if (mode == 1)
        cxModeler::PickEdge(surface, cursor, hit);
    else if (mode == 2)
        cxModeler::PickFace(surface, cursor, hit);
    return hit;
}

// The high bit of the key state means "down" and makes the value negative; the low bit is only the
// toggle state. So 0x8001, read as -32767, counts as held and 1 does not.
bool keyHeld(int key) { return cxplat::getKeyState(key) < 0; }

} // namespace

void cxEditSession::SelectAtCursor()
{
    cx4::TopoI hit{-1, -1};
    if (cxModeler::GetInstance() && cxAddinOptions::GetInstance()) {
        const int32_t cursor[2] = {mCursorX, mCursorY};
        hit = pickAtCursor(editMode(), firstSurface(), cursor);
    }
    // A miss is passed on as well, since a click beside everything has to empty the selection when
    // no modifier is held.
    ApplyClick(hit);
}

void cxEditSession::SelectInBox()
{
    if (mMouseRequest != 2 || !cxModeler::GetInstance() || !cxAddinOptions::GetInstance())
        return;
    std::set<cx4::TopoI> found;
    // Only the first surface is drawn and edited; the indices of another would name its elements.
    const cx4::CorvexSurface* surface = firstSurface();
    switch (editMode()) {
    case 1:
        cxModeler::PickEdgesInBox(surface, mBoxRect, found);
        break;
    case 2:
        cxModeler::PickFacesInBox(surface, mBoxRect, found);
        break;
    case 3:
        cxModeler::PickGripsInBox(surface, mBoxRect, found);
        break;
    default:
        break;
    }
    // An empty result is passed on too: a box around nothing, without a modifier, empties the
    // selection.
    ApplyBox(found);
}

void cxEditSession::UpdateHover()
{
    // Reset first, so that an early return leaves no element marked from an earlier cursor
    // position.
    mHovered = {-1, -1};
    if (!cxModeler::GetInstance() || !cxAddinOptions::GetInstance())
        return;
    const int32_t cursor[2] = {mCursorX, mCursorY};
    mHovered = pickAtCursor(editMode(), firstSurface(), cursor);
}

// With 3 and 5 selected, a plain click on 3 changes nothing, Ctrl on 3 leaves 5, Shift on 8 gives
// 3, 5 and 8, and a plain click on 8 leaves only 8.
void cxEditSession::ApplyClick(cx4::TopoI hit)
{
    if (mMouseRequest != 1)
        return;
    const bool ctrl = keyHeld(VK_CONTROL);
    const bool shift = keyHeld(VK_SHIFT);
    if (hit.index == -1) {
        if (!ctrl && !shift)
            mSelection.clear();
        return;
    }
    // Cast only after the test for -1, which would otherwise become the index 4294967295.
    const auto index = static_cast<uint32_t>(hit.index);
    if (mSelection.contains(index)) {
        if (ctrl)
            mSelection.erase(index);
    } else {
        if (!ctrl && !shift)
            mSelection.clear();
        mSelection.insert(index);
    }
    mHovered = hit;
}

// With 3 and 5 selected and a box holding 5 and 8, no modifier gives 5 and 8, Shift gives 3, 5 and
// 8, and Ctrl gives 3 and 8. Ctrl and Shift together act like Ctrl alone.
void cxEditSession::ApplyBox(const std::set<cx4::TopoI>& elements)
{
    const bool ctrl = keyHeld(VK_CONTROL);
    const bool shift = keyHeld(VK_SHIFT);
    if (!ctrl && !shift)
        mSelection.clear();
    for (const cx4::TopoI& element : elements) {
        const auto index = static_cast<uint32_t>(element.index);
        if (!mSelection.contains(index))
            mSelection.insert(index);
        else if (ctrl)
            mSelection.erase(index);
    }
}

void cxEditSession::ClearSelection()
{
    mSelection.clear();
    mSelectionChanged = true;
    RedrawActivePart();
}

void cxEditSession::BeginAction()
{
    // Closes a step that is still open, so that replacing mPendingAction below does not lose its
    // transactions.
    CommitAction();
    mPendingAction = std::make_unique<cxEditAction>(mSelection);
}

void cxEditSession::AddToAction(const cx4::TopologyManip& manip)
{
    if (!mPendingAction)
        throw "No active action!";
    mPendingAction->mManips.emplace_back(manip);
}

void cxEditSession::CommitAction()
{
    if (!mPendingAction)
        return;
    // Moved out first, so that no action is pending any more even if PushAction throws. An action
    // without transactions is destroyed at the end of this method and leaves no empty step in the
    // history.
    std::unique_ptr<cxEditAction> action = std::move(mPendingAction);
    if (!action->mManips.empty() && mFeature)
        mFeature->PushAction(std::move(action));
}

void cxEditSession::SubdivideFaces()
{
    if (editMode() != 2)
        return;
    BeginAction();
    cxModeler* modeler = cxModeler::GetInstance();
    if (!modeler)
        return;
    const std::set<int> faces(mSelection.begin(), mSelection.end());
    cx4::TopologyManip manip = modeler->SubdivideFaces(mFeature ? mFeature->FirstSurface() : nullptr, faces);
    // Records after the last step mark are applied all the same: they close a step of their
    // own, so that undo takes them back with the rest.
    const std::vector<int32_t>& steps = manip.stepManipCounts();
    // With 5 records and a single mark at 3, records 4 and 5 lie past the last mark and one more
    // step is committed. With marks at 3 and 5 nothing is added.
    if (manip.manipCount() > 0 && (steps.empty() || steps.back() != manip.manipCount()))
        manip.commitStep();
    AddToAction(manip);
    CommitAction();
    RebuildDisplayData();
    // The indices were chosen on the surface before the subdivision and may name other faces now.
    mSelection.clear();
    mSelectionChanged = true;
    RedrawActivePart();
}

bool cxEditSession::Undo(int32_t)
{
    // When there is no step to take back, the display and the selection stay untouched.
    if (!mFeature || !mFeature->UndoStep())
        return false;
    RefreshAfterStep();
    return true;
}

bool cxEditSession::Redo()
{
    if (!mFeature || !mFeature->RedoStep())
        return false;
    RefreshAfterStep();
    return true;
}

void cxEditSession::RefreshAfterStep()
{
    // mFeature must not be null here; Undo and Redo test it before they call. The bounding points
    // and the display data are renewed before the redraw, so that it shows the surface as the step
    // left it.
    if (cxModeler* modeler = cxModeler::GetInstance())
        modeler->UpdateBoundingPoints(surfaceSetOf(*mFeature));
    RebuildDisplayData();
    mSelectionChanged = true;
    mSelection.clear();
    RedrawActivePart();
    // Fills the selection that was emptied above, after one redraw without it; the second redraw
    // shows the elements of the step.
    mFeature->SelectionAfterStep(mSelection);
    RedrawActivePart();
}

void cxEditSession::RollBack()
{
    if (mFeature)
        mFeature->RollBackSession();
}
