// The edit session as a whole: what its construction sets up and its destruction takes down
// (mouse sinks on every view, the keyboard hook, the display data, the session pointer), the
// history marks it leaves, the reload of its surface from a file and the copy Cancel restores.
#include "AddinFixture.h"
#include "FeatureTestSupport.h"
#include "addin/AddinFiles.h"
#include "addin/AddinOptions.h"
#include "addin/EditSession.h"
#include "addin/Feature.h"
#include "addin/ImportedSurfFeature.h"
#include "addin/SessionHotKeys.h"
#include "addin/SwAddin.h"
#include "addin/SwMouse.h"
#include "addin/SwPartDoc.h"
#include "appl/Artist.h"
#include "grips/ExGrip.h"
#include "fixtures/ExampleModels.h"
#include "patches/PatchServices.h"
#include "platform/HostDocument.h"
#include "platform/HostFeatures.h"
#include "platform/HostViews.h"
#include "platform/WinShimsDialogs.h"
#include "platform/WinShimsKeyboard.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <vector>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace addintest {
namespace {

using cxplat::ComPtr;

class EditSessionTest : public AddinFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(connect(), S_OK);
        LoadResourceDll();
        cxplat::setDialogEcho(false);
        ASSERT_EQ(host->openFile(file("grid.cxm", cxtest::exampleText("grid4x4.cxm"))), S_OK);
        part = host->activeDocument();
        ASSERT_NE(part, nullptr);
        ASSERT_EQ(part->features().size(), 1u);
        object = static_cast<cxSwImportedSurfFeature*>(part->features()[0]->classObject());
        ASSERT_NE(object, nullptr);
        ASSERT_NE(object->record(), nullptr);
        partDoc = cxSwAddin::Instance()->FindPartDoc(part);
        cxplat::resetDialogs();
    }

    std::filesystem::path file(const std::string& name, const std::string& text)
    {
        const std::filesystem::path path = files.file(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    static std::size_t mouseConnections(cxplat::HostModelView& view)
    {
        return view.mouse().events().point(cxplat::iidOf<DHostMouseEvents>).connectionCount();
    }

    cxFeature& record() { return *object->record(); }
    std::string firstText() { return modelText(*record().FirstSurface()); }

    // A step on the record as the session records them: applied, kept for undo.
    void pushAction()
    {
        auto action = std::make_unique<cxEditAction>();
        action->mManips.emplace_back(*record().FirstSurface());
        record().PushAction(std::move(action));
    }

    cxtest::TempDirectory files;
    cxplat::HostModelDoc* part = nullptr;
    cxSwImportedSurfFeature* object = nullptr;
    cxSwPartDoc* partDoc = nullptr;
};

std::string thrownText(const std::function<void()>& body)
{
    try {
        body();
    } catch (const char* text) {
        return text;
    }
    return "nothing thrown";
}

TEST_F(EditSessionTest, WithoutAFeatureObjectOrRecordNoSessionIsMade)
{
    EXPECT_EQ(thrownText([] { cxEditSession session(nullptr); }), "Cannot construct GE. Macro feature is NULL.");
    const ComPtr<cxSwImportedSurfFeature> bare = cxplat::makeComObject<cxSwImportedSurfFeature>();
    EXPECT_EQ(thrownText([&] { cxEditSession session(bare.get()); }), "Cannot construct GE. cxFeature is NULL.");
    EXPECT_EQ(g_CurrentSession, nullptr);
    EXPECT_EQ(SessionHookHandle(), nullptr);
}

TEST_F(EditSessionTest, ASessionFeedsOnEveryViewAndLeavesNothingBehind)
{
    host->openView(*part);
    host->openView(*part);
    ASSERT_EQ(part->views().size(), 3u);
    { cxEditSession first(object); } // the document's bounding points are made once
    const long objectsBefore = cxplat::liveComObjectCount();
    {
        cxEditSession session(object);
        EXPECT_EQ(g_CurrentSession, &session);
        EXPECT_NE(SessionHookHandle(), nullptr);
        ASSERT_EQ(session.mouseSinks().size(), 3u);
        for (const auto& view : part->views())
            EXPECT_EQ(mouseConnections(*view), 1u);
        for (const auto& sink : session.mouseSinks()) {
            EXPECT_EQ(sink->mSession, &session);
            EXPECT_NE(sink->sink().cookie(), 0xFEFEFEFEu);
        }
        // The grid's 16 faces, 40 edges and 25 control points are ready to draw.
        EXPECT_EQ(session.mTessFaces.size(), 16u);
        EXPECT_EQ(session.mEdgeCurves.size(), 40u);
        EXPECT_EQ(session.mGripPoints.size(), 25u);
        EXPECT_EQ(session.mHovered, (cx4::TopoI{-1, -1}));
    }
    EXPECT_EQ(g_CurrentSession, nullptr);
    EXPECT_EQ(SessionHookHandle(), nullptr);
    for (const auto& view : part->views())
        EXPECT_EQ(mouseConnections(*view), 0u);
    EXPECT_EQ(cxplat::liveComObjectCount(), objectsBefore);
}

TEST_F(EditSessionTest, AfterTheViewsChangeEachViewHasOneSink)
{
    host->openView(*part);
    host->openView(*part);
    cxEditSession session(object);
    partDoc->mSession = &session;
    cxplat::HostModelView& closed = *part->views()[1];
    const ComPtr<cxplat::HostModelView> keep(&closed);
    host->closeView(closed);
    host->openView(*part);
    host->openView(*part);
    EXPECT_EQ(session.mouseSinks().size(), 4u);
    EXPECT_EQ(mouseConnections(closed), 0u);
    for (const auto& view : part->views())
        EXPECT_EQ(mouseConnections(*view), 1u);
    partDoc->mSession = nullptr;
}

TEST_F(EditSessionTest, AFailedConstructionLeavesNoSinkAdvisedAndNoHook)
{
    host->openView(*part);
    { cxEditSession first(object); }
    const long objectsBefore = cxplat::liveComObjectCount();
    // Without the patch layouts the display build throws, after the sinks were advised.
    const cx4::PatchServices previous = cx4::installPatchServices({});
    record().mSurfaces.clear();
    record().AddSurface(gridSurface(2, 2));
    bool threw = false;
    try {
        cxEditSession session(object);
    } catch (...) {
        threw = true;
    }
    cx4::installPatchServices(previous);
    EXPECT_TRUE(threw);
    EXPECT_EQ(g_CurrentSession, nullptr);
    EXPECT_EQ(SessionHookHandle(), nullptr);
    for (const auto& view : part->views())
        EXPECT_EQ(mouseConnections(*view), 0u);
    EXPECT_EQ(cxplat::liveComObjectCount(), objectsBefore);
}

TEST_F(EditSessionTest, TheSessionStartsAfterTheLastAppliedStepAndDropsTheUndoneOnes)
{
    pushAction();
    pushAction();
    pushAction();
    ASSERT_TRUE(record().UndoStep());
    cxEditAction* second = std::next(record().mActions.begin())->get();
    {
        cxEditSession session(object);
        EXPECT_EQ(record().mSessionStart, second);
    }
    EXPECT_EQ(record().mActions.size(), 2u);
    EXPECT_TRUE(record().atHistoryEnd());
}

TEST_F(EditSessionTest, CancelGivesBackTheSurfaceAsItWasBeforeTheDisplayChangedItsCaps)
{
    {
        cx4::TopologyManip manip(*record().FirstSurface());
        manip.setCapType(cx4::G0CAPS);
        manip.commitStep();
    }
    const std::string before = firstText();
    cxEditSession session(object);
    EXPECT_EQ(record().FirstSurface()->capType(), cx4::G1CAPS);
    session.RestoreSnapshot();
    EXPECT_EQ(record().FirstSurface()->capType(), cx4::G0CAPS);
    EXPECT_EQ(firstText(), before);
    EXPECT_EQ(record().mSurfaces.size(), 1u);
}

TEST_F(EditSessionTest, AFileThatDoesNotLoadKeepsTheSurfaceAndTheHistory)
{
    const std::string before = firstText();
    cxEditSession session(object);
    pushAction();
    const std::string shown = firstText(); // G1 caps now
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"not a model", "this is no model text\n"},
        // A headerless text is an old model; this one names texture numbers it lacks.
        {"an OBJ file the old reader refuses", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1 2/2 3/3\n"},
        {"an empty file", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cxplat::resetDialogs();
        cxplat::queueOpenFileChoice(file("bad.cxm", c.text).wstring());
        session.ReloadFromFile();
        EXPECT_EQ(firstText(), shown);
        EXPECT_EQ(record().mActions.size(), 1u);
        EXPECT_EQ(cxplat::messageBoxLog().size(), 1u);
    }
    // Cancelled in the dialog: the selection goes, nothing else.
    session.mSelection.insert(3);
    cxplat::resetDialogs();
    cxplat::queueOpenFileChoice(std::nullopt);
    session.ReloadFromFile();
    EXPECT_TRUE(session.mSelection.empty());
    EXPECT_TRUE(session.mSelectionChanged);
    EXPECT_EQ(record().mActions.size(), 1u);
    (void)before;
}

TEST_F(EditSessionTest, AReloadReplacesTheSurfaceInPlaceAndCancelRestoresTheOldOne)
{
    const std::string before = firstText();
    cx4::CorvexSurface* const first = record().FirstSurface();
    cxEditSession session(object);
    pushAction();
    cxplat::queueOpenFileChoice(file("torus.cxm", cxtest::exampleText("torus8x4.cxm")).wstring());
    session.ReloadFromFile();
    EXPECT_EQ(record().FirstSurface(), first);
    cx4::CorvexSurface torus;
    ASSERT_TRUE(torus.readFromString(cxtest::exampleText("torus8x4.cxm")));
    EXPECT_EQ(firstText(), modelText(torus));
    EXPECT_TRUE(record().mActions.empty());
    EXPECT_EQ(record().mSessionStart, nullptr);
    EXPECT_FALSE(record().UndoStep());

    session.RestoreSnapshot();
    EXPECT_EQ(record().mSurfaces.size(), 1u);
    EXPECT_EQ(firstText(), before);
}

} // namespace
} // namespace addintest

namespace addintest {
namespace {

// A session as the page runs it: the part's session, drawn by the artist, fed by the mouse.
class SessionMouseTest : public EditSessionTest {
protected:
    void SetUp() override
    {
        EditSessionTest::SetUp();
        if (HasFatalFailure())
            return;
        cxAddinOptions::GetInstance()->EditMode = 3;
        session = std::make_unique<cxEditSession>(object);
        partDoc->mSession = session.get();
        cxArtist::getInstance()->mEnabled = 1;
        view = part->views().front().get();
    }
    void TearDown() override
    {
        if (cxArtist* artist = cxArtist::getInstance())
            artist->mEnabled = 0;
        if (partDoc)
            partDoc->mSession = nullptr;
        session.reset();
        cxplat::resetKeyboard();
        EditSessionTest::TearDown();
    }

    // Where grip g shows in the view.
    std::array<LONG, 2> gripPixel(int32_t g)
    {
        const HPoint p = cx4::findGripExtension(*record().FirstSurface())->grips()[static_cast<uint32_t>(g)];
        return host->windowPointOf(*view, {p.x / p.w, p.y / p.w, p.z / p.w});
    }
    void clickGrip(int32_t g, cxplat::HostKeys keys = {})
    {
        const auto at = gripPixel(g);
        host->click(*view, at[0], at[1], keys);
    }
    std::set<uint32_t> selection() const { return {session->mSelection.begin(), session->mSelection.end()}; }

    using HPoint = cx4::Point<3, double, 1>;
    std::unique_ptr<cxEditSession> session;
    cxplat::HostModelView* view = nullptr;
};

TEST_F(SessionMouseTest, AReleaseNearItsPressIsAClickAndFartherABox)
{
    cxArtist::getInstance()->mEnabled = 0; // keep the requests for the test to read
    host->mouseDown(*view, 100, 100);
    host->mouseUp(*view, 103, 104);
    EXPECT_EQ(session->mMouseRequest, 2);
    EXPECT_EQ(std::vector<int32_t>(session->mBoxRect, session->mBoxRect + 4), (std::vector<int32_t>{100, 100, 103, 104}));
    host->mouseDown(*view, 100, 100);
    host->mouseUp(*view, 103, 103);
    EXPECT_EQ(session->mMouseRequest, 1);
    EXPECT_EQ(session->mCursorX, 103);
    EXPECT_EQ(session->mCursorY, 103);

    // A press in the view's top band is none; its release finds no press.
    session->mMouseRequest = 0;
    host->mouseDown(*view, 100, 47);
    host->mouseUp(*view, 100, 47);
    EXPECT_EQ(session->mMouseRequest, 0);
    // While the host is in one of its own modes a release is its own.
    for (LONG mode = 5; mode <= 11; ++mode) {
        host->app().setCommandModeActive(mode, true);
        host->click(*view, 100, 100);
        EXPECT_EQ(session->mMouseRequest, 0) << mode;
        host->app().setCommandModeActive(mode, false);
    }
}

TEST_F(SessionMouseTest, ClicksSelectByTheTableOfModifiers)
{
    const int32_t a = 6, b = 12;
    clickGrip(a);
    EXPECT_EQ(selection(), (std::set<uint32_t>{6}));
    EXPECT_EQ(session->mHovered, (cx4::TopoI{a, 4}));
    clickGrip(b, {.shift = true});
    EXPECT_EQ(selection(), (std::set<uint32_t>{6, 12}));
    clickGrip(a); // plain click on a selected one: kept as it is
    EXPECT_EQ(selection(), (std::set<uint32_t>{6, 12}));
    clickGrip(a, {.ctrl = true});
    EXPECT_EQ(selection(), (std::set<uint32_t>{12}));
    clickGrip(a, {.ctrl = true});
    EXPECT_EQ(selection(), (std::set<uint32_t>{6, 12}));
    // Empty space: kept with a modifier, emptied without.
    host->click(*view, 300, 60, {.ctrl = true});
    EXPECT_EQ(selection(), (std::set<uint32_t>{6, 12}));
    host->click(*view, 300, 60, {.shift = true});
    EXPECT_EQ(selection(), (std::set<uint32_t>{6, 12}));
    host->click(*view, 300, 60);
    EXPECT_TRUE(selection().empty());
    // In face mode the same click picks a face.
    cxAddinOptions::GetInstance()->EditMode = 2;
    const auto centre = host->windowPointOf(*view, {1.5, 1.5, 0});
    host->click(*view, centre[0], centre[1]);
    EXPECT_EQ(selection().size(), 1u);
    EXPECT_EQ(session->mHovered.type, 1);
}

TEST_F(SessionMouseTest, BoxesReplaceAddOrToggle)
{
    // Grips 0..24 on a 5 x 5 lattice; a box round the lower-left 2 x 2 of them.
    const auto lo = host->windowPointOf(*view, {-0.5, -0.5, 0});
    const auto hi = host->windowPointOf(*view, {1.5, 1.5, 0});
    const auto box = [&](cxplat::HostKeys keys) { host->dragMouse(*view, lo[0], hi[1], hi[0], lo[1], keys); };
    box({});
    const std::set<uint32_t> corner = selection();
    ASSERT_EQ(corner.size(), 4u);
    clickGrip(12, {.shift = true});
    box({.shift = true});
    EXPECT_EQ(selection().size(), 5u);
    session->mSelection.erase(*corner.begin());
    box({.ctrl = true}); // three selected go, one unselected comes
    EXPECT_EQ(selection(), (std::set<uint32_t>{*corner.begin(), 12}));
    box({});
    EXPECT_EQ(selection(), corner);
}

TEST_F(SessionMouseTest, AClickInTheSecondViewPicksWithThatViewsMatrices)
{
    cxplat::HostModelView& second = *host->openView(*part);
    cxplat::HostCamera camera = view->camera();
    camera.scale *= 0.6; // the grid shows smaller there: its pixels are not the first view's
    second.setCamera(camera);
    for (const int32_t g : {6, 18}) {
        const HPoint p = cx4::findGripExtension(*record().FirstSurface())->grips()[static_cast<uint32_t>(g)];
        const auto at = host->windowPointOf(second, {p.x / p.w, p.y / p.w, p.z / p.w});
        host->click(second, at[0], at[1]);
        EXPECT_EQ(selection(), (std::set<uint32_t>{static_cast<uint32_t>(g)}));
    }
}

TEST_F(SessionMouseTest, MovesHoverAndDrawOnlyWhileTheButtonIsUp)
{
    const auto at = gripPixel(7);
    const int before = view->repaintCount();
    host->mouseMove(*view, at[0], at[1]);
    EXPECT_EQ(view->repaintCount(), before + 1);
    EXPECT_EQ(session->mHovered, (cx4::TopoI{7, 4}));
    host->mouseDown(*view, 100, 100);
    const int pressed = view->repaintCount();
    host->mouseMove(*view, at[0] + 30, at[1] + 30);
    EXPECT_EQ(view->repaintCount(), pressed);
    EXPECT_EQ(session->mCursorX, at[0] + 30);
}

} // namespace
} // namespace addintest

namespace addintest {
namespace {

using SessionStepTest = SessionMouseTest;

TEST_F(SessionStepTest, SubdividingTwoFacesIsOneStepThatUndoAndRedoWalk)
{
    cxAddinOptions::GetInstance()->EditMode = 2;
    pushAction(); // an older step, before this session... made inside it here, so undoable
    const std::size_t older = record().mActions.size();
    const std::string before = firstText();
    session->mSelection.insert(5);
    session->mSelection.insert(10);
    LONG status = -1;
    ASSERT_EQ(cxSwAddin::Instance()->EnableSubdivideFacesCmd(&status), S_OK);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(cxSwAddin::Instance()->SubdivideFaces(), S_OK);
    EXPECT_EQ(record().mActions.size(), older + 1);
    EXPECT_EQ(record().mActions.back()->mManips.size(), 1u);
    EXPECT_TRUE(session->mSelection.empty());
    EXPECT_EQ(session->mTessFaces.size(), 16u + 6u); // two faces became eight
    const std::string after = firstText();
    EXPECT_NE(after, before);

    ASSERT_TRUE(session->Undo());
    EXPECT_EQ(firstText(), before);
    EXPECT_EQ(selection(), (std::set<uint32_t>{5, 10}));
    EXPECT_EQ(session->mTessFaces.size(), 16u);
    ASSERT_TRUE(session->Redo());
    EXPECT_EQ(firstText(), after);
    EXPECT_TRUE(selection().empty());
    EXPECT_FALSE(session->Redo());

    // Without a selection, or in another mode, there is nothing to subdivide.
    EXPECT_EQ(cxSwAddin::Instance()->SubdivideFaces(), S_FALSE);
    session->mSelection.insert(1);
    cxAddinOptions::GetInstance()->EditMode = 3;
    ASSERT_EQ(cxSwAddin::Instance()->EnableSubdivideFacesCmd(&status), S_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cxSwAddin::Instance()->SubdivideFaces(), S_FALSE);
}

TEST_F(SessionStepTest, UndoStopsAtTheSessionStartAndCancelUndoesTheSessionsSteps)
{
    session.reset();
    pushAction();
    session = std::make_unique<cxEditSession>(object);
    partDoc->mSession = session.get();
    cxAddinOptions::GetInstance()->EditMode = 2;
    const std::string before = firstText();
    const int redraws = part->graphicsRedrawCount();
    EXPECT_FALSE(session->Undo());
    EXPECT_EQ(part->graphicsRedrawCount(), redraws);
    for (const uint32_t face : {3u, 12u}) {
        session->mSelection.insert(face);
        session->SubdivideFaces();
    }
    ASSERT_EQ(record().mActions.size(), 3u);
    session->RollBack();
    EXPECT_EQ(firstText(), before);
    EXPECT_EQ(std::distance(record().mActions.begin(), record().mCurrent), 1);
}

} // namespace
} // namespace addintest

namespace addintest {
namespace {

using SessionKeyTest = SessionMouseTest;

TEST_F(SessionKeyTest, KeysActOnThePartsSessionOrReachTheHost)
{
    cxAddinOptions& options = *cxAddinOptions::GetInstance();
    options.EditMode = 2;
    session->mSelection.insert(5);
    session->SubdivideFaces();
    const std::string subdivided = firstText();
    const auto reached = [&](int key, cxplat::HostKeys keys) { return host->pressKey(key, keys); };

    EXPECT_FALSE(reached('Z', {.ctrl = true})); // undo
    EXPECT_NE(firstText(), subdivided);
    EXPECT_TRUE(reached('Z', {.ctrl = true, .alt = true}));
    EXPECT_FALSE(reached('Z', {.ctrl = true, .shift = true})); // redo
    EXPECT_EQ(firstText(), subdivided);
    EXPECT_FALSE(reached('Z', {.ctrl = true}));
    EXPECT_FALSE(reached('Y', {.ctrl = true}));
    EXPECT_EQ(firstText(), subdivided);

    const bool zebra = options.Zebra, box = options.BoxMode;
    EXPECT_FALSE(reached('Z', {.shift = true}));
    EXPECT_NE(options.Zebra, zebra);
    EXPECT_FALSE(reached('Z', {.shift = true}));
    EXPECT_EQ(options.Zebra, zebra);
    EXPECT_FALSE(reached(VK_TAB, {}));
    EXPECT_NE(options.BoxMode, box);
    EXPECT_TRUE(reached(VK_TAB, {.shift = true}));
    const bool align = options.TriadAlign;
    EXPECT_FALSE(reached('T', {.shift = true}));
    EXPECT_NE(options.TriadAlign, align);

    // The edit-mode keys empty the selection.
    session->mSelection.insert(2);
    EXPECT_FALSE(reached('E', {.shift = true}));
    EXPECT_EQ(options.EditMode, 1);
    EXPECT_TRUE(session->mSelection.empty());
    EXPECT_FALSE(reached('V', {.shift = true}));
    EXPECT_EQ(options.EditMode, 3);
    EXPECT_FALSE(reached('F', {.shift = true}));
    EXPECT_EQ(options.EditMode, 2);

    // Ctrl+B is swallowed: no rebuild.
    const int rebuilds = part->features()[0]->rebuildCount();
    EXPECT_FALSE(reached('B', {.ctrl = true}));
    EXPECT_EQ(part->features()[0]->rebuildCount(), rebuilds);
}

TEST_F(SessionKeyTest, RepeatsActAgain)
{
    cxAddinOptions::GetInstance()->EditMode = 2;
    const std::string before = firstText();
    for (const uint32_t face : {3u, 12u}) {
        session->mSelection.insert(face);
        session->SubdivideFaces();
    }
    cxplat::setKeyState(VK_CONTROL, true);
    EXPECT_FALSE(cxplat::injectKey('Z', true));
    EXPECT_FALSE(cxplat::injectKey('Z', true)); // auto-repeat
    cxplat::injectKey('Z', false);
    cxplat::setKeyState(VK_CONTROL, false);
    host->processRedraws();
    EXPECT_EQ(firstText(), before);
}

TEST_F(SessionKeyTest, EscEmptiesASelectionUnlessTheHostHasAModeOrThereIsNone)
{
    EXPECT_TRUE(host->pressKey(VK_ESCAPE)); // nothing selected
    session->mSelection.insert(4);
    host->app().setCommandModeActive(7, true);
    EXPECT_TRUE(host->pressKey(VK_ESCAPE));
    EXPECT_FALSE(session->mSelection.empty());
    host->app().setCommandModeActive(7, false);
    EXPECT_FALSE(host->pressKey(VK_ESCAPE, {.ctrl = true}));
    EXPECT_TRUE(session->mSelection.empty());

    // Another document active: the part has no session there, every key reaches the host.
    session->mSelection.insert(4);
    host->newPart();
    EXPECT_TRUE(host->pressKey(VK_ESCAPE));
    EXPECT_TRUE(host->pressKey('Z', {.ctrl = true}));
    EXPECT_FALSE(session->mSelection.empty());
}

} // namespace
} // namespace addintest
