// The edit session as a whole: what its construction sets up and its destruction takes down
// (mouse sinks on every view, the keyboard hook, the display data, the session pointer), the
// history marks it leaves, the reload of its surface from a file and the copy Cancel restores;
// its steps, keys, and the triad's placement, drags and extrusions.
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
#include "addin/SwTriadHandler.h"
#include "appl/Modeler.h"
#include "appl/SurfaceQuery.h"
#include "appl/Artist.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
#include "grips/GripMove.h"
#include "fixtures/DebugCapture.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/FailingCache.h"
#include "patches/PatchServices.h"
#include "platform/HostDocument.h"
#include "platform/HostFeatures.h"
#include "platform/HostManipulators.h"
#include "platform/HostViews.h"
#include "platform/WinShimsDialogs.h"
#include "platform/WinShimsKeyboard.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <vector>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

namespace addintest {
namespace {

using cxplat::ComPtr;

// Gives each test a part holding the 4 x 4 grid, opened by the add-in's own load path. The raw
// pointers to the part, its feature object and its companion are borrowed and hold only while the
// host keeps the document open.
class EditSessionTest : public AddinFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(connect(), S_OK);
        LoadResourceDll();
        cxplat::setDialogEcho(false);
        // The example is written to a file and opened through the host, so the feature under test
        // is made as a File > Open makes it. The opened part is then the active document.
        ASSERT_EQ(host->openFile(file("grid.cxm", cxtest::exampleText("grid4x4.cxm"))), S_OK);
        part = host->activeDocument();
        ASSERT_NE(part, nullptr);
        ASSERT_EQ(part->features().size(), 1u);
        // The cast is not checked at run time. It holds because the part's one feature, asserted
        // above, is the one that the add-in made on loading.
        object = static_cast<cxSwImportedSurfFeature*>(part->features()[0]->classObject());
        ASSERT_NE(object, nullptr);
        ASSERT_NE(object->record(), nullptr);
        partDoc = cxSwAddin::Instance()->FindPartDoc(part);
        // Clears whatever the loading logged, so a test that counts message boxes starts at zero.
        cxplat::resetDialogs();
    }

    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // before its path is returned. Binary mode keeps the line ends as given. A name used twice
    // overwrites the earlier file.
    std::filesystem::path file(const std::string& name, const std::string& text)
    {
        const std::filesystem::path path = files.file(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Counts the sinks connected to the view's mouse events: a session holds exactly one on each
    // view, and none may remain once it has ended.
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
        // The manip is made on the surface, but no operation is called on it. The step therefore
        // counts in the history without editing the model.
        action->mManips.emplace_back(*record().FirstSurface());
        record().PushAction(std::move(action));
    }

    cxtest::TempDirectory files;
    // Null until SetUp has got that far, and cleanup must allow for that when SetUp stops early.
    cxplat::HostModelDoc* part = nullptr;
    cxSwImportedSurfFeature* object = nullptr;
    cxSwPartDoc* partDoc = nullptr;
};

// Gives the text of a thrown const char*, the form in which the session's constructor reports its
// refusals. Exceptions of another type pass through and fail the test. A body that returns
// normally gives a text that matches no expected message.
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
    // Two guards are tried in turn: no feature object at all, then an object without a record. C++
    // runs no destructor for an object whose constructor threw, so the session pointer and the
    // keyboard hook must still be unset after the refusal.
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
    // Taken after a first session has come and gone, so what the document keeps from it is not
    // counted as a leak of the second.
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
        // A 4 x 4 grid has 4 * 5 edges in each direction, 40 in all, and 5 * 5 corners for its 25
        // control points.
        EXPECT_EQ(session.mEdgeCurves.size(), 40u);
        EXPECT_EQ(session.mGripPoints.size(), 25u);
        // An index and type of -1 stand for nothing under the cursor.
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
    // The session learns of opened and closed views through the companion, so the companion has to
    // know it before the views change.
    partDoc->mSession = &session;
    cxplat::HostModelView& closed = *part->views()[1];
    // Holds the view past its closing, so that its connection count can still be read below.
    const ComPtr<cxplat::HostModelView> keep(&closed);
    host->closeView(closed);
    host->openView(*part);
    host->openView(*part);
    // Three views, one closed and two opened, leave four, each with a sink of its own.
    EXPECT_EQ(session.mouseSinks().size(), 4u);
    EXPECT_EQ(mouseConnections(closed), 0u);
    for (const auto& view : part->views())
        EXPECT_EQ(mouseConnections(*view), 1u);
    // The session is a local and ends with this test, so the companion must not keep its address.
    partDoc->mSession = nullptr;
}

TEST_F(EditSessionTest, AFailedConstructionLeavesNoSinkAdvisedAndNoHook)
{
    host->openView(*part);
    { cxEditSession first(object); }
    const long objectsBefore = cxplat::liveComObjectCount();
    // Without the patch layouts the display build throws, after the sinks were advised.
    const cx4::PatchServices previous = cx4::installPatchServices({});
    // The surface that the first session displayed is replaced by one that no session has built a
    // display for.
    record().mSurfaces.clear();
    record().AddSurface(gridSurface(2, 2));
    bool threw = false;
    // Whatever the kind of exception, the test is about what is left behind: the constructor has
    // to take back the sinks and the hook by itself, since the session's destructor will not run.
    try {
        cxEditSession session(object);
    } catch (...) {
        threw = true;
    }
    // The services are put back before the first check, because they belong to the process and
    // later tests build their displays with them.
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
    // Three steps were pushed and the third undone, so the second is the last one applied.
    cxEditAction* second = std::next(record().mActions.begin())->get();
    {
        cxEditSession session(object);
        // The session remembers this step as its starting point, and its own undo goes back no
        // further.
        EXPECT_EQ(record().mSessionStart, second);
    }
    // The undone third step is gone for good: two steps remain, and there is nothing left to redo.
    EXPECT_EQ(record().mActions.size(), 2u);
    EXPECT_TRUE(record().atHistoryEnd());
}

TEST_F(EditSessionTest, CancelGivesBackTheSurfaceAsItWasBeforeTheDisplayChangedItsCaps)
{
    {
        // The caps are set and committed in a scope of their own, so the manip has gone before the
        // session makes its copy of the surface.
        cx4::TopologyManip manip(*record().FirstSurface());
        manip.setCapType(cx4::G0CAPS);
        manip.commitStep();
    }
    const std::string before = firstText();
    cxEditSession session(object);
    EXPECT_EQ(record().FirstSurface()->capType(), cx4::G1CAPS);
    // Making the session switched the caps to G1 for display. The copy must therefore have been
    // taken before that, or the G0 caps could not come back here.
    session.RestoreSnapshot();
    EXPECT_EQ(record().FirstSurface()->capType(), cx4::G0CAPS);
    EXPECT_EQ(firstText(), before);
    // The restored surface takes the place of the shown one; it is not added beside it.
    EXPECT_EQ(record().mSurfaces.size(), 1u);
}

TEST_F(EditSessionTest, AFileThatDoesNotLoadKeepsTheSurfaceAndTheHistory)
{
    const std::string before = firstText();
    cxEditSession session(object);
    // Puts one step into the history, so the loop can see that a failed load leaves the history
    // alone.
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
        // Clears the message log for each file, so that one box is counted per failure. The choice
        // is queued after the reset.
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
    // An empty choice stands for a dialog closed without picking a file.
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
    // The address is kept to show that the reload reads into the same surface object, so pointers
    // to it that were taken before remain good.
    cx4::CorvexSurface* const first = record().FirstSurface();
    cxEditSession session(object);
    pushAction();
    cxplat::queueOpenFileChoice(file("torus.cxm", cxtest::exampleText("torus8x4.cxm")).wstring());
    session.ReloadFromFile();
    EXPECT_EQ(record().FirstSurface(), first);
    // The expected text comes from reading the file into a separate surface and writing that out,
    // so the test does not depend on how the example file itself is formatted.
    cx4::CorvexSurface torus;
    ASSERT_TRUE(torus.readFromString(cxtest::exampleText("torus8x4.cxm")));
    EXPECT_EQ(firstText(), modelText(torus));
    // The old steps belong to a model that is no longer there, so the history and the session's
    // starting point are emptied with it, and undo finds nothing.
    EXPECT_TRUE(record().mActions.empty());
    EXPECT_EQ(record().mSessionStart, nullptr);
    EXPECT_FALSE(record().UndoStep());

    // The copy dates from the start of the session, not from the reload, so Cancel brings back the
    // grid and not the torus.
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
        // A failed ASSERT in the base SetUp only returns from that function, so this one has to
        // look for it before it uses the pointers.
        if (HasFatalFailure())
            return;
        // The edit mode says what clicks and selections refer to: 1 edges, 2 faces, 3 control
        // points.
        cxAddinOptions::GetInstance()->EditMode = 3;
        session = std::make_unique<cxEditSession>(object);
        // Events of the views and the keyboard find the session through the companion, and the
        // enabled artist answers the mouse requests when a view is painted. Both are needed before
        // a click can select anything.
        partDoc->mSession = session.get();
        cxArtist::getInstance()->mEnabled = 1;
        view = part->views().front().get();
    }
    void TearDown() override
    {
        if (cxArtist* artist = cxArtist::getInstance())
            artist->mEnabled = 0;
        // The companion forgets the session before the session is destroyed, so nothing can reach
        // it through a stale pointer. The test for null covers a SetUp that stopped early.
        if (partDoc)
            partDoc->mSession = nullptr;
        session.reset();
        cxplat::resetKeyboard();
        EditSessionTest::TearDown();
    }

    // Where grip g shows in the view.
    std::array<LONG, 2> gripPixel(int32_t g)
    {
        // Control points are homogeneous, so x, y and z are divided by w before the point is
        // projected into the window.
        const HPoint p = cx4::findGripExtension(*record().FirstSurface())->grips()[static_cast<uint32_t>(g)];
        return host->windowPointOf(*view, {p.x / p.w, p.y / p.w, p.z / p.w});
    }
    void clickGrip(int32_t g, cxplat::HostKeys keys = {})
    {
        const auto at = gripPixel(g);
        host->click(*view, at[0], at[1], keys);
    }
    // Copied into an ordered set, so comparisons do not depend on how the session stores its
    // members.
    std::set<uint32_t> selection() const { return {session->mSelection.begin(), session->mSelection.end()}; }

    using HPoint = cx4::Point<3, double, 1>;
    std::unique_ptr<cxEditSession> session;
    cxplat::HostModelView* view = nullptr;
};

TEST_F(SessionMouseTest, AReleaseNearItsPressIsAClickAndFartherABox)
{
    cxArtist::getInstance()->mEnabled = 0; // keep the requests for the test to read
    host->mouseDown(*view, 100, 100);
    // Ends 3 pixels across and 4 down from the press, which makes it a box, request 2. The next
    // release, 3 and 3 away, is still a click, request 1. The limit thus lies between 3 and 4
    // pixels.
    host->mouseUp(*view, 103, 104);
    EXPECT_EQ(session->mMouseRequest, 2);
    // The rectangle holds the point of the press first, then the point of the release.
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
        // Each mode is turned off again before the next one, so each has to hold back the click by
        // itself.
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
    // Type 4 marks a control point, and the click leaves the one it hit as the hovered element. A
    // face has type 1, as the end of this test shows.
    EXPECT_EQ(session->mHovered, (cx4::TopoI{a, 4}));
    clickGrip(b, {.shift = true});
    EXPECT_EQ(selection(), (std::set<uint32_t>{6, 12}));
    clickGrip(a); // plain click on a selected one: kept as it is
    EXPECT_EQ(selection(), (std::set<uint32_t>{6, 12}));
    // With Ctrl a click toggles: the first takes 6 out of the selection, the second puts it back.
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
    // The grid's points lie at whole coordinates, so 1.5, 1.5 is the middle of a face, well away
    // from its corners and edges.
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
    // Window y grows downwards, so the drag runs from the box's upper left, low x and high y, to
    // its lower right. From -0.5 to 1.5 the box encloses the coordinates 0 and 1 in each
    // direction, which makes four grips.
    const auto box = [&](cxplat::HostKeys keys) { host->dragMouse(*view, lo[0], hi[1], hi[0], lo[1], keys); };
    box({});
    const std::set<uint32_t> corner = selection();
    ASSERT_EQ(corner.size(), 4u);
    // Grip 12 lies outside the box. With Shift the box adds to the selection, so 4 + 1 = 5 remain;
    // a replacement would leave 4.
    clickGrip(12, {.shift = true});
    box({.shift = true});
    EXPECT_EQ(selection().size(), 5u);
    // One corner grip is taken out by hand, so the Ctrl box meets both selected and unselected
    // grips. Grip 12 is not in the box and is left as it is.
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
        // A plain click on an unselected point replaces the selection, so each round expects its
        // own grip and no other.
        EXPECT_EQ(selection(), (std::set<uint32_t>{static_cast<uint32_t>(g)}));
    }
}

TEST_F(SessionMouseTest, MovesHoverAndDrawOnlyWhileTheButtonIsUp)
{
    const auto at = gripPixel(7);
    const int before = view->repaintCount();
    host->mouseMove(*view, at[0], at[1]);
    // One move gives exactly one repaint, and that repaint finds the grip under the cursor.
    EXPECT_EQ(view->repaintCount(), before + 1);
    EXPECT_EQ(session->mHovered, (cx4::TopoI{7, 4}));
    host->mouseDown(*view, 100, 100);
    // Counted anew after the press, which may itself have painted the view.
    const int pressed = view->repaintCount();
    host->mouseMove(*view, at[0] + 30, at[1] + 30);
    EXPECT_EQ(view->repaintCount(), pressed);
    // The position of the cursor is still followed while the button is down; only the hovering and
    // the painting wait.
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
    // Both faces go into one step with one manip, so a single undo takes back the whole command.
    EXPECT_EQ(record().mActions.size(), older + 1);
    EXPECT_EQ(record().mActions.back()->mManips.size(), 1u);
    EXPECT_TRUE(session->mSelection.empty());
    // Each subdivided face gives way to four: 16 - 2 + 8 = 22, that is six more than before.
    EXPECT_EQ(session->mTessFaces.size(), 16u + 6u); // two faces became eight
    const std::string after = firstText();
    EXPECT_NE(after, before);

    ASSERT_TRUE(session->Undo());
    EXPECT_EQ(firstText(), before);
    // Undo also brings back the selection the command started from, as faces 5 and 10 exist again.
    // Redo empties it as the command did.
    EXPECT_EQ(selection(), (std::set<uint32_t>{5, 10}));
    EXPECT_EQ(session->mTessFaces.size(), 16u);
    ASSERT_TRUE(session->Redo());
    EXPECT_EQ(firstText(), after);
    EXPECT_TRUE(selection().empty());
    // The step has been applied again and nothing follows it, so a second redo finds nothing.
    EXPECT_FALSE(session->Redo());

    // Without a selection, or in another mode, there is nothing to subdivide.
    EXPECT_EQ(cxSwAddin::Instance()->SubdivideFaces(), S_FALSE);
    // Something is selected now, but in mode 3 the number means a control point, so the command is
    // disabled and does nothing.
    session->mSelection.insert(1);
    cxAddinOptions::GetInstance()->EditMode = 3;
    ASSERT_EQ(cxSwAddin::Instance()->EnableSubdivideFacesCmd(&status), S_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cxSwAddin::Instance()->SubdivideFaces(), S_FALSE);
}

TEST_F(SessionStepTest, UndoStopsAtTheSessionStartAndCancelUndoesTheSessionsSteps)
{
    // The session from SetUp has to end first, so that the pushed step is older than the next
    // session. The companion must then be given the new session before the host sends another
    // event.
    session.reset();
    pushAction();
    session = std::make_unique<cxEditSession>(object);
    partDoc->mSession = session.get();
    cxAddinOptions::GetInstance()->EditMode = 2;
    const std::string before = firstText();
    const int redraws = part->graphicsRedrawCount();
    // The older step lies before the session's start, so Undo refuses it, and as nothing changed,
    // nothing is redrawn.
    EXPECT_FALSE(session->Undo());
    EXPECT_EQ(part->graphicsRedrawCount(), redraws);
    for (const uint32_t face : {3u, 12u}) {
        session->mSelection.insert(face);
        session->SubdivideFaces();
    }
    // The older step and the two subdivisions make three.
    ASSERT_EQ(record().mActions.size(), 3u);
    session->RollBack();
    EXPECT_EQ(firstText(), before);
    // mCurrent stands just past the last applied step, so its distance from the beginning counts
    // the applied ones. RollBack took back the session's two and left the older one.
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
    // pressKey() gives true when the key got through to the host and false when the session's hook
    // swallowed it, so EXPECT_FALSE here means that the session acted on the key.
    const auto reached = [&](int key, cxplat::HostKeys keys) { return host->pressKey(key, keys); };

    EXPECT_FALSE(reached('Z', {.ctrl = true})); // undo
    EXPECT_NE(firstText(), subdivided);
    // With Alt held as well the combination is no longer the session's, and the host gets it.
    EXPECT_TRUE(reached('Z', {.ctrl = true, .alt = true}));
    EXPECT_FALSE(reached('Z', {.ctrl = true, .shift = true})); // redo
    EXPECT_EQ(firstText(), subdivided);
    // Undoes once more, so that Ctrl+Y has a step to redo. Both keys for redo must lead to the
    // same text.
    EXPECT_FALSE(reached('Z', {.ctrl = true}));
    EXPECT_FALSE(reached('Y', {.ctrl = true}));
    EXPECT_EQ(firstText(), subdivided);

    const bool zebra = options.Zebra, box = options.BoxMode;
    // Shift+Z flips the stripes and never walks the history. A second press brings the old state
    // back.
    EXPECT_FALSE(reached('Z', {.shift = true}));
    EXPECT_NE(options.Zebra, zebra);
    EXPECT_FALSE(reached('Z', {.shift = true}));
    EXPECT_EQ(options.Zebra, zebra);
    // Tab flips the box mode only on its own; together with Shift it passes to the host.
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
    // Two steps are made, so that the first press and its repeat each have one to undo.
    for (const uint32_t face : {3u, 12u}) {
        session->mSelection.insert(face);
        session->SubdivideFaces();
    }
    // Ctrl is held through the key state, and Z goes down twice without coming up between.
    // pressKey() would make a complete press of it, and no repeat could be tested.
    cxplat::setKeyState(VK_CONTROL, true);
    EXPECT_FALSE(cxplat::injectKey('Z', true));
    EXPECT_FALSE(cxplat::injectKey('Z', true)); // auto-repeat
    cxplat::injectKey('Z', false);
    cxplat::setKeyState(VK_CONTROL, false);
    // These keys do not go through the host's pressKey(), so the test runs the pending redraws
    // itself.
    host->processRedraws();
    EXPECT_EQ(firstText(), before);
}

TEST_F(SessionKeyTest, EscEmptiesASelectionUnlessTheHostHasAModeOrThereIsNone)
{
    // With nothing selected Esc has no use for the session and stays the host's key.
    EXPECT_TRUE(host->pressKey(VK_ESCAPE)); // nothing selected
    session->mSelection.insert(4);
    // While the host is in a mode of its own Esc must end that mode, so the selection is kept and
    // the key passes on.
    host->app().setCommandModeActive(7, true);
    EXPECT_TRUE(host->pressKey(VK_ESCAPE));
    EXPECT_FALSE(session->mSelection.empty());
    host->app().setCommandModeActive(7, false);
    // Ctrl makes no difference to Esc: with the mode off and something selected, the key empties
    // the selection and is swallowed.
    EXPECT_FALSE(host->pressKey(VK_ESCAPE, {.ctrl = true}));
    EXPECT_TRUE(session->mSelection.empty());

    // Another document active: the part has no session there, every key reaches the host.
    session->mSelection.insert(4);
    host->newPart();
    EXPECT_TRUE(host->pressKey(VK_ESCAPE));
    EXPECT_TRUE(host->pressKey('Z', {.ctrl = true}));
    // The session still exists, but keys are meant for the active document, so its selection must
    // be untouched.
    EXPECT_FALSE(session->mSelection.empty());
}

} // namespace
} // namespace addintest

namespace addintest {
namespace {

// The triad of a session on the grid: placed on the selection, dragged by the harness as the
// user drags it, each drag one step of the history.
class SessionTriadTest : public SessionMouseTest {
protected:
    using V3 = cxplat::HostVector3;

    // Sets the selection directly, without the mouse. The numbers mean edges, faces or control
    // points by the current edit mode. Raising mSelectionChanged makes the next paint place the
    // triad anew; without the flag it would stay where it was.
    void select(std::initializer_list<uint32_t> members)
    {
        session->mSelection.clear();
        for (const uint32_t m : members)
            session->mSelection.insert(m);
        session->mSelectionChanged = true;
        host->repaint(*view);
        host->processRedraws();
    }
    // A triad is shown only after something was selected and painted, so select() has to come
    // first. The reference is the host's and is fetched again at each use.
    cxplat::HostManipulator& triad()
    {
        cxplat::HostManipulator* shown = host->triad();
        EXPECT_NE(shown, nullptr);
        return *shown;
    }
    // Reads from the surface, not from the display data, and divides by w so that the tests can
    // add and compare points with w = 1. It goes through the object because record() is not const.
    HPoint grip(int32_t g) const
    {
        const HPoint p = cx4::FnGrip(*object->record()->FirstSurface()).getGripPoint(g);
        return {p.x / p.w, p.y / p.w, p.z / p.w, 1};
    }
    static V3 v3(const HPoint& p) { return {p.x, p.y, p.z}; }
    static HPoint hp(const V3& p) { return {p[0], p[1], p[2], 1}; }

    // The display data equal a full rebuild's.
    void expectDisplayAsRebuilt()
    {
        // Copies of the data as the drag left them, taken before the rebuild overwrites the
        // originals.
        const auto faces = session->mTessFaces;
        const auto grips = session->mGripPoints;
        const auto curves = session->mEdgeCurves;
        session->RebuildDisplayData();
        ASSERT_EQ(faces.size(), session->mTessFaces.size());
        // The sizes are equal, and at() throws for a missing key, so both maps must hold the same
        // faces. A drag refreshes only part of the display, and whatever it left stale differs
        // from the rebuild here.
        for (const auto& [face, tess] : session->mTessFaces) {
            const auto& kept = faces.at(face).mTessPatches;
            ASSERT_EQ(kept.size(), tess.mTessPatches.size()) << face;
            for (std::size_t p = 0; p < kept.size(); ++p) {
                const auto& a = kept[p];
                const auto& b = tess.mTessPatches[p];
                ASSERT_EQ(a.mPoints.size(), b.mPoints.size());
                for (std::size_t i = 0; i < a.mPoints.size(); ++i) {
                    EXPECT_NEAR(a.mPoints[i].x, b.mPoints[i].x, 1e-12) << face;
                    EXPECT_NEAR(a.mPoints[i].y, b.mPoints[i].y, 1e-12) << face;
                    EXPECT_NEAR(a.mPoints[i].z, b.mPoints[i].z, 1e-12) << face;
                    EXPECT_NEAR(a.mNormals[i].x, b.mNormals[i].x, 1e-12) << face;
                    EXPECT_NEAR(a.mNormals[i].y, b.mNormals[i].y, 1e-12) << face;
                    EXPECT_NEAR(a.mNormals[i].z, b.mNormals[i].z, 1e-12) << face;
                }
            }
        }
        // The control points are compared exactly; the computed points, normals and curves are
        // given a tolerance.
        EXPECT_EQ(grips, session->mGripPoints);
        ASSERT_EQ(curves.size(), session->mEdgeCurves.size());
        for (const auto& [edge, polyline] : session->mEdgeCurves) {
            ASSERT_EQ(curves.at(edge).size(), polyline.size()) << edge;
            for (std::size_t i = 0; i < polyline.size(); ++i)
                EXPECT_NEAR((curves.at(edge)[i] - polyline[i]).x + (curves.at(edge)[i] - polyline[i]).y
                                + (curves.at(edge)[i] - polyline[i]).z,
                            0, 1e-12)
                    << edge;
        }
    }
};

// Leaves w out of the comparison, because the sums that the tests build as expected points do not
// always end up with w = 1.
void expectNearPoint(const cx4::Point<3, double, 1>& got, const cx4::Point<3, double, 1>& expected, double tol = 1e-12)
{
    EXPECT_NEAR(got.x, expected.x, tol);
    EXPECT_NEAR(got.y, expected.y, tol);
    EXPECT_NEAR(got.z, expected.z, tol);
}

TEST_F(SessionTriadTest, TheTriadSitsAtTheCentreOfWhatIsSelected)
{
    // A display point unlike the one on the surface is planted, so the origin shows that the
    // centre is taken from the display data.
    session->mGripPoints[6] = {1, 2, 3, 1};
    select({6});
    EXPECT_EQ(triad().origin(), (V3{1, 2, 3}));
    EXPECT_EQ(triad().size(), 70);
    EXPECT_EQ(triad().displayStyle(), 1);
    EXPECT_TRUE(triad().visible());

    // A selected control point without display data is skipped and gets none.
    session->mGripPoints[7] = {4, 6, 9, 1};
    // The mean is taken over the points found, here one, so the missing one does not pull the
    // centre aside. Looking it up must not add an entry either, as operator[] of a map would.
    select({7, 900});
    EXPECT_EQ(triad().origin(), (V3{4, 6, 9}));
    EXPECT_FALSE(session->mGripPoints.contains(900));
    // None gives a point: no centre, the triad stays where it was (not at NaN).
    select({900, 901});
    // The start values show whether the output was touched: with no point found the function
    // returns 0 and leaves them, where dividing by a count of 0 would give NaN.
    HPoint centre{-1, -1, -1, -1};
    EXPECT_EQ(session->GetSelectionCentre(centre), 0);
    EXPECT_EQ(centre, (HPoint{-1, -1, -1, -1}));
    EXPECT_EQ(triad().origin(), (V3{4, 6, 9}));

    // Two edges: the mean of their end boxes' midpoints.
    cxAddinOptions::GetInstance()->EditMode = 1;
    select({3, 17});
    HPoint expected{};
    for (const int32_t edge : {3, 17}) {
        const auto& [a, b] = session->mEdgeEnds.at(edge);
        // The midpoint of an edge is half the sum of its ends, and the mean of two edges halves
        // that again, hence 0.25.
        expected = expected + HPoint{a.x + b.x, a.y + b.y, a.z + b.z, 0} * 0.25;
    }
    expectNearPoint(hp(triad().origin()), expected);

    // Aligned, the axes are the lowest selected element's frame.
    cxAddinOptions::GetInstance()->TriadAlign = true;
    // Setting the option's field alone does not turn the triad, so the axes are updated by hand
    // before they are compared with the frame of edge 3, the lower of the two.
    session->UpdateTriadAxes();
    cxModeler::Frame frame{};
    cxModeler::GetEdgeFrame(object->record()->FirstSurface(), 3, &frame);
    for (int i = 0; i < 3; ++i)
        expectNearPoint(hp(triad().axis(i)), frame[static_cast<std::size_t>(i)]);
    cxAddinOptions::GetInstance()->TriadAlign = false;
}

TEST_F(SessionTriadTest, DragsTranslateScaleAndRotateByTheirHandle)
{
    const cxFeature& rec = record();
    const double scene = cxModeler::GetInstance()->GetSceneSize(rec);
    struct Case {
        const char* what;
        LONG handle;
        cxplat::HostKeys keys;
        std::vector<V3> offsets; // from the triad's origin, one per update
        // The expected new point of a selected grip p about the triad origin o.
        std::function<HPoint(const HPoint& p, const HPoint& o)> expected;
        bool follows; // the triad goes with the selection
    };
    // The scale for a pull of 5: one plus six times its length over the scene size. Pulling
    // outwards multiplies by it and pushing inwards divides by it, so equal drags out and in
    // cancel each other.
    const double g = 5.0 / scene * 6 + 1;
    // Offsets count from the triad's origin and carry parts the handle must drop: arrow 1 takes 2
    // of {2, 5, 0}, and the XY plane ignores the 4 in z. Positions are totals, so 0.25 followed by
    // 0.75 moves by 0.75 and not by 1. The ring's two points lie in one direction from the origin,
    // so it turns by nothing.
    const Case cases[] = {
        {"arrow 1", 1, {}, {{2, 5, 0}}, [](const HPoint& p, const HPoint&) { return p + HPoint{2, 0, 0, 0}; }, true},
        {"the XY plane", 4, {}, {{1, 1, 4}}, [](const HPoint& p, const HPoint&) { return p + HPoint{1, 1, 0, 0}; },
         true},
        {"arrow 3 in two updates", 3, {}, {{0, 0, 0.25}, {0, 0, 0.75}},
         [](const HPoint& p, const HPoint&) { return p + HPoint{0, 0, 0.75, 0}; }, true},
        {"shift, arrow 1 out", 1, {.shift = true}, {{5, 0, 0}},
         [g](const HPoint& p, const HPoint& o) { return HPoint{o.x + g * (p.x - o.x), p.y, p.z, 1}; }, false},
        {"shift, arrow 1 in", 1, {.shift = true}, {{-5, 0, 0}},
         [g](const HPoint& p, const HPoint& o) { return HPoint{o.x + (p.x - o.x) / g, p.y, p.z, 1}; }, false},
        {"shift, the centre", 0, {.shift = true}, {{1, 2, 3}}, [](const HPoint& p, const HPoint&) { return p; }, true},
        {"a ring along one screen ray", 7, {}, {{1, 0.5, 0}, {2, 1, 0}},
         [](const HPoint& p, const HPoint&) { return p; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case that moved something is undone at the end, so all of them start from the same
        // surface.
        const std::string before = firstText();
        select({6, 12});
        const HPoint o = hp(triad().origin());
        const HPoint p6 = grip(6), p12 = grip(12), p0 = grip(0);
        std::vector<V3> points;
        for (const V3& d : c.offsets)
            points.push_back({o.x + d[0], o.y + d[1], o.z + d[2]});
        // Counts only the steps before mCurrent. Steps undone by an earlier case may still be in
        // the list, so its size would not do.
        const auto applied = [&] { return std::distance(record().mActions.begin(), record().mCurrent); };
        const auto steps = applied();
        const int placed = triad().positionUpdateCount();
        ASSERT_EQ(host->dragTriad(c.handle, points, c.keys), S_OK);
        expectNearPoint(grip(6), c.expected(p6, o));
        expectNearPoint(grip(12), c.expected(p12, o));
        // Grip 0 is not selected and must stay exactly where it was.
        EXPECT_EQ(grip(0), p0);
        if (c.follows) {
            expectNearPoint(hp(triad().origin()), (grip(6) + grip(12)) * 0.5);
            // The triad is placed again even when the selection did not move, as in the drag of
            // the centre with Shift.
            EXPECT_GT(triad().positionUpdateCount(), placed);
        } else {
            EXPECT_EQ(hp(triad().origin()), o);
        }
        const bool moved = firstText() != before;
        // A drag that leaves the text as it was must not put an empty step into the history.
        EXPECT_EQ(applied(), steps + (moved ? 1 : 0));
        expectDisplayAsRebuilt();
        if (moved) {
            ASSERT_TRUE(session->Undo());
            EXPECT_EQ(firstText(), before);
        }
    }
}

TEST_F(SessionTriadTest, ARingTurnsAboutItsAxisThroughTheOrigin)
{
    select({6, 12});
    const HPoint o = hp(triad().origin());
    const HPoint before[2] = {grip(6), grip(12)};
    // Seen from the origin the two points lie 45 degrees apart in the XY plane, which is the plane
    // handle 7 turns in.
    ASSERT_EQ(host->dragTriad(7, {{o.x + 1, o.y, o.z}, {o.x + 1, o.y + 1, o.z}}), S_OK);
    for (const int32_t g : {6, 12}) {
        const HPoint was = before[g == 6 ? 0 : 1], now = grip(g);
        // A turn keeps the height and the distance from the axis. The last check makes sure that
        // there was a turn at all, since standing still would satisfy the first two.
        EXPECT_NEAR(now.z, was.z, 1e-12);
        EXPECT_NEAR(std::hypot(now.x - o.x, now.y - o.y), std::hypot(was.x - o.x, was.y - o.y), 1e-12);
        EXPECT_GT(std::hypot(now.x - was.x, now.y - was.y), 0.1);
    }
}

TEST_F(SessionTriadTest, AlignedArrowsMoveEachElementAlongItsOwnFrame)
{
    cxAddinOptions::GetInstance()->TriadAlign = true;
    select({6, 18});
    const cx4::CorvexSurface* surface = record().FirstSurface();
    cxModeler::Frame frames[2]{};
    // The frames are read before the drag, because moving the grips changes the surface from which
    // they are computed.
    cxModeler::GetGripFrame(surface, 6, &frames[0]);
    cxModeler::GetGripFrame(surface, 18, &frames[1]);
    const HPoint before[2] = {grip(6), grip(18)};
    const HPoint o = hp(triad().origin());
    const HPoint x = hp(triad().axis(0));
    // The drag goes two units along the triad's own x axis, so its length is 2 in whatever
    // direction that axis points.
    ASSERT_EQ(host->dragTriad(1, {{o.x + 2 * x.x, o.y + 2 * x.y, o.z + 2 * x.z}}), S_OK);
    expectNearPoint(grip(6), before[0] + frames[0][0] * 2);
    // Grip 18 moves by the same length along its own x axis, not along the triad's, which follows
    // grip 6.
    expectNearPoint(grip(18), before[1] + frames[1][0] * 2);
    cxAddinOptions::GetInstance()->TriadAlign = false;
}

TEST_F(SessionTriadTest, ADragIsOneStepThatUndoAndRedoWalkAndAgreesWithTheGripMove)
{
    select({6, 7});
    const std::string before = firstText();
    // Copied before the drag, so the grip mover starts from the same state as the triad.
    const cx4::CorvexSurface copy(*record().FirstSurface());
    const HPoint o = hp(triad().origin());
    ASSERT_EQ(host->dragTriad(2, {{o.x, o.y + 0.25, o.z}, {o.x, o.y + 0.5, o.z}, {o.x, o.y + 1, o.z}}), S_OK);
    // Three updates leave three manips inside one action; that is why a single Ctrl+Z below takes
    // back the whole drag.
    EXPECT_EQ(record().mActions.back()->mManips.size(), 3u);
    const std::string after = firstText();
    // The same move made on the copy through the grip mover.
    cx4::CorvexSurface expected(copy);
    {
        cx4::TopologyManip manip(expected);
        cx4::FnGrip grips(expected);
        std::vector<cx4::GripMove> moves;
        // The target is absolute: the grip's present point plus one unit in y, with w unchanged.
        for (const int32_t g : {6, 7})
            moves.push_back({g, grips.getGripPoint(g) + HPoint{0, 1, 0, 0}});
        grips.moveGripsSymmetric(manip, moves);
        manip.commitStep();
    }
    for (const int32_t g : {6, 7})
        EXPECT_EQ(cx4::FnGrip(expected).getGripPoint(g), cx4::FnGrip(*record().FirstSurface()).getGripPoint(g));
    EXPECT_FALSE(host->pressKey('Z', {.ctrl = true}));
    EXPECT_EQ(firstText(), before);
    ASSERT_TRUE(session->Redo());
    EXPECT_EQ(firstText(), after);
}

TEST_F(SessionTriadTest, OnAMirrorTheDisplayAfterADragIsTheRebuiltOne)
{
    cxplat::queueOpenFileChoice(file("mirror.cxm", cxtest::exampleText("mirror4x2.cxm")).wstring());
    session->ReloadFromFile();
    session->RebuildDisplayData();
    // A control point off the mirror plane x = 0, moved up.
    int32_t chosen = -1;
    // Keeps the first point that fits; once chosen is set, the others are passed over. A value
    // still at -1 means that the model has no such point, and the test stops there.
    for (const auto& [g, p] : session->mGripPoints)
        if (chosen < 0 && p.x < -0.5 && p.y > 0.5)
            chosen = g;
    ASSERT_GE(chosen, 0);
    select({static_cast<uint32_t>(chosen)});
    const std::string before = firstText();
    const HPoint o = hp(triad().origin());
    ASSERT_EQ(host->dragTriad(3, {{o.x, o.y, o.z + 0.5}}), S_OK);
    EXPECT_NE(firstText(), before);
    // The chosen point has an image on the other side of the mirror plane. Comparing with a full
    // rebuild would show that side left stale.
    expectDisplayAsRebuilt();
    ASSERT_TRUE(session->Undo());
    EXPECT_EQ(firstText(), before);
}

TEST_F(SessionTriadTest, ExtrusionByCommandAndByCtrlDrag)
{
    cxAddinOptions& options = *cxAddinOptions::GetInstance();
    options.EditMode = 2;
    // The coarsest setting is used for speed only, and the old one is put back at the end of the
    // test.
    const int32_t density = std::exchange(options.TessDensity, 0); // the rebuilds after an extrusion cost
    const std::string before = firstText();
    LONG status = -1;
    ASSERT_EQ(cxSwAddin::Instance()->EnableExtrudeFacesCmd(&status), S_OK);
    EXPECT_EQ(status, 0);
    select({5, 6, 10});
    ASSERT_EQ(cxSwAddin::Instance()->EnableExtrudeFacesCmd(&status), S_OK);
    EXPECT_EQ(status, 1);
    const std::size_t steps = record().mActions.size();
    ASSERT_EQ(cxSwAddin::Instance()->ExtrudeFaces(), S_OK);
    EXPECT_EQ(record().mActions.size(), steps + 1);
    EXPECT_EQ(record().mActions.back()->mManips.size(), 1u);
    // The extruded faces keep their numbers, so the selection remains valid and the pulled-out
    // faces can be moved at once. The walls around them are new, which raises the number of faces
    // above 16.
    EXPECT_EQ(selection(), (std::set<uint32_t>{5, 6, 10}));
    const std::string extruded = firstText();
    EXPECT_GT(session->mTessFaces.size(), 16u);
    ASSERT_TRUE(session->Undo());
    EXPECT_EQ(firstText(), before);

    // Ctrl at the start: the first update pulls the faces out and moves nothing (the text is
    // the command's), the second moves them; one step in all.
    select({5, 6, 10});
    const HPoint o = hp(triad().origin());
    const auto applied = [&] { return std::distance(record().mActions.begin(), record().mCurrent); };
    // The step undone above may still be in the list, so the applied steps are counted and not the
    // size.
    const auto steps0 = applied();
    // Remembered before the drag: this corner of face 5 must remain behind when the face is pulled
    // off it.
    const HPoint corner = grip(6);
    ASSERT_EQ(host->dragTriad(3, {{o.x, o.y, o.z + 0.5}, {o.x, o.y, o.z + 1}}, {.ctrl = true}), S_OK);
    EXPECT_EQ(applied(), steps0 + 1);
    // One manip for the extrusion and one for the move, both inside the single step of the drag.
    ASSERT_EQ(record().mActions.back()->mManips.size(), 2u);
    EXPECT_NE(firstText(), extruded);
    // Face 5 now sits on new vertices; the old corner stays where it was.
    EXPECT_EQ(grip(6), corner);
    std::set<int32_t> moved;
    // Gathers the control points that face 5 uses now. Grip 6 is no longer among them, since the
    // face left its old corners.
    cx4::SurfaceQuery(*record().FirstSurface()).collectFaceGrips(5, moved);
    EXPECT_FALSE(moved.contains(6));
    expectDisplayAsRebuilt();
    ASSERT_TRUE(session->Undo());
    EXPECT_EQ(firstText(), before);

    // An extrusion that fails records nothing: the history stays as it was.
    select({5, 600});
    const auto kept = applied();
    cxtest::DebugCapture capture;
    EXPECT_EQ(cxSwAddin::Instance()->ExtrudeFaces(), E_FAIL);
    // Committing after the failure must find nothing to record; a half-made action left behind
    // would enter the history here.
    session->CommitAction();
    EXPECT_EQ(applied(), kept);
    EXPECT_EQ(firstText(), before);
    options.TessDensity = density;
}

TEST_F(SessionTriadTest, AKernelFailureInADragIsReportedAndStopsOnlyThatUpdate)
{
    select({6, 12});
    const std::string before = firstText();
    const auto applied = [&] { return std::distance(record().mActions.begin(), record().mCurrent); };
    const auto steps = applied();
    const HPoint o = hp(triad().origin());
    cx4::CorvexSurface& surface = *record().FirstSurface();
    // The planted extension makes the kernel fail in the middle of the update, once the surface is
    // being changed.
    surface.setExtension(std::make_unique<cxtest::FailingCache>(&surface, 1));
    {
        cxtest::DebugCapture capture;
        // The failure must not cross the call into the host, which sees S_OK. It is reported as
        // debug text that names the handler's method.
        EXPECT_EQ(host->dragTriad(1, {{o.x + 1, o.y, o.z}}), S_OK); // the host's drag goes on
        ASSERT_GE(capture.count(), 1u);
        EXPECT_NE(capture.texts()[0].find("cxSwTriadHandler::UpdateDrag"), std::string::npos) << capture.texts()[0];
    }
    // Taken out again before the surface is compared, and so that the next drag can succeed.
    surface.removeExtension(cxtest::FailingCache::kTypeId);
    EXPECT_EQ(firstText(), before);
    EXPECT_EQ(applied(), steps);
    // The drag was ended properly in spite of the failure, so the same drag now works and adds its
    // one step.
    EXPECT_FALSE(session->mDragging);
    ASSERT_EQ(host->dragTriad(1, {{o.x + 1, o.y, o.z}}), S_OK);
    EXPECT_NE(firstText(), before);
    EXPECT_EQ(applied(), steps + 1);
}

TEST_F(SessionTriadTest, ScalingWithoutASceneSizeIsTheIdentity)
{
    // The handler's scaling against the plain formula, at scene size 10 and 0.
    const auto handler = cxplat::makeComObject<cxSwTriadHandler>();
    const auto manipulator = cxplat::makeComObject<cxplat::HostManipulator>(
        cxplat::kManipulatorTriad, cxplat::ComPtr<IHostManipulatorHandler>());
    IHostTriadManipulator* t = manipulator.get();
    struct Case {
        double scene;
        LONG handle;
        HPoint d;
        double sx, sy, sz;
    };
    // At scene size 10 a pull of 5 gives 1 + 6 * 5 / 10 = 4, and a push of 5 gives 1 / 4. On the
    // plane handle the length of {3, 4} is 5, so x and y both scale by 4. A size of 0 cannot be
    // divided by and must give 1; an infinite size must give 1 as well.
    const Case cases[] = {
        {10, 1, {5, 0, 0, 0}, 4, 1, 1},    {10, 1, {-5, 0, 0, 0}, 0.25, 1, 1}, {10, 4, {3, 4, 0, 0}, 4, 4, 1},
        {0, 1, {5, 0, 0, 0}, 1, 1, 1},     {0, 4, {3, 4, 0, 0}, 1, 1, 1},
        {std::numeric_limits<double>::infinity(), 1, {5, 0, 0, 0}, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scene) + " handle " + std::to_string(c.handle));
        handler->mSceneSize = c.scene;
        // Filled with nines, so the zeros checked below must have been written by the call.
        HPoint centre{9, 9, 9, 9};
        const cx4::Matrix4 m = handler->GetScaleMatrix(c.d, t, c.handle, centre);
        cx4::Matrix4 expected;
        expected.makeScale(c.sx, c.sy, c.sz);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(m(r, k), expected(r, k), 1e-14);
        EXPECT_EQ(centre, (HPoint{0, 0, 0, 0}));
    }
}

} // namespace
} // namespace addintest
