// The imported-surface feature's page as the user meets it: the host's edit opens it with its
// controls and starts the edit session, the controls change the options and the session,
// the page's undo and redo step it, and its close keeps or cancels the edits and ends the
// session. A second edit while a session runs makes nothing.
#include "AddinFixture.h"
#include "FeatureTestSupport.h"
#include "addin/AddinFiles.h"
#include "addin/AddinOptions.h"
#include "addin/EditSession.h"
#include "addin/Feature.h"
#include "addin/ImportedSurfFeature.h"
#include "addin/ImportedSurfPMP.h"
#include "addin/ImportedSurfPMPageHandler.h"
#include "addin/SessionHotKeys.h"
#include "addin/SwAddin.h"
#include "addin/SwPartDoc.h"
#include "appl/Artist.h"
#include "fixtures/ExampleModels.h"
#include "platform/HostDocument.h"
#include "platform/HostFeatures.h"
#include "platform/HostPropertyPages.h"
#include "platform/HostViews.h"
#include "platform/WinShimsDialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace addintest {
namespace {

using cxplat::ComPtr;
using cxplat::HostPageControl;
using cxplat::HostPropertyPage;

// SetUp leaves a part with a single imported-surface feature and no page open; a test opens the
// page with edit(). part, feature, object and partDoc are plain pointers into the host and the
// add-in, so they hold no references and must not be used once the part is closed.
class FeaturePageTest : public AddinFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(connect(), S_OK);
        cxplat::setDialogEcho(false);
        const std::filesystem::path path = files.file("grid.cxm");
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before the host opens it.
        std::ofstream(path, std::ios::binary) << cxtest::exampleText("grid4x4.cxm");
        ASSERT_EQ(host->openFile(path), S_OK);
        part = host->activeDocument();
        ASSERT_NE(part, nullptr);
        ASSERT_EQ(part->features().size(), 1u);
        feature = part->features()[0].get();
        object = static_cast<cxSwImportedSurfFeature*>(feature->classObject());
        partDoc = cxSwAddin::Instance()->FindPartDoc(part);
        imported = modelText(*object->record()->FirstSurface());
        // The options are one shared instance that outlives a page, so a mode left by an earlier
        // test would carry over. Mode 3 is the one that opens the page with option 18 and switches
        // 3 and 15 checked.
        cxAddinOptions::GetInstance()->EditMode = 3;
        cxplat::resetDialogs();
    }
    void TearDown() override
    {
        // A test that stopped at a failed assertion may leave its page open, and with it the
        // session. It is cancelled while the host still exists; the check of host covers a SetUp
        // that failed before there was one.
        if (host && host->openPage())
            host->closePage(cxplat::kPageCloseCancel);
        AddinFixture::TearDown();
    }

    // The host's edit of the feature: the page is open after it.
    HostPropertyPage& edit()
    {
        host->editFeature(*feature);
        EXPECT_NE(host->openPage(), nullptr);
        return *host->openPage();
    }
    bool checked(LONG id) const { return host->openPage()->findControl(id)->checked(); }
    std::string firstText() const { return modelText(*object->record()->FirstSurface()); }

    cxtest::TempDirectory files;
    cxplat::HostModelDoc* part = nullptr;
    cxplat::HostFeature* feature = nullptr;
    cxSwImportedSurfFeature* object = nullptr;
    cxSwPartDoc* partDoc = nullptr;
    // The surface's text as opened, against which edits and a cancel are compared.
    std::string imported;
};

TEST_F(FeaturePageTest, EditingOpensThePageWithItsControlsAndStartsTheSession)
{
    HostPropertyPage& page = edit();
    EXPECT_EQ(page.title(), LoadResourceString(8014));
    EXPECT_EQ(page.options(), 22535);
    // Groups and controls in the order they are made, with what is set on each.
    struct Row {
        LONG group, id, type;
        UINT caption;
        bool enabled, checked;
    };
    // Control id 13 is used twice, in group 0 and in group 24, so a row is recognised by group, id
    // and type together. The checked column belongs to edit mode 3.
    const std::vector<Row> rows{
        {16, 17, 3, 8021, true, false}, {0, 13, 1, 8022, false, false}, {0, 18, 4, 8023, true, true},
        {0, 19, 4, 8024, true, false},  {0, 20, 4, 8025, true, false},  {24, 13, 1, 8019, false, false},
        {24, 21, 4, 8026, true, false}, {24, 22, 4, 8027, true, false}, {24, 23, 4, 8028, true, false},
        {1, 3, 2, 8029, false, true},   {1, 15, 2, 8030, false, true},  {1, 25, 2, 8031, true, false},
    };
    std::vector<Row> made;
    std::vector<LONG> groupOptions;
    for (const auto& group : page.groups()) {
        groupOptions.push_back(group->options());
        // Group 24 alone starts hidden; its controls exist all the same and are checked with the
        // others.
        EXPECT_EQ(group->visible(), group->id() != 24) << group->id();
        for (const auto& control : group->controls()) {
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) {
                return r.group == group->id() && r.id == control->id() && r.type == control->type();
            });
            ASSERT_NE(row, rows.end()) << group->id() << " " << control->id();
            EXPECT_EQ(control->caption(), LoadResourceString(row->caption)) << control->id();
            EXPECT_EQ(control->enabled(), row->enabled) << control->id();
            EXPECT_EQ(control->checked(), row->checked) << control->id();
            EXPECT_EQ(control->alignment(), 1);
            EXPECT_EQ(control->options(), 3);
            made.push_back(*row);
        }
    }
    // The loop above checks just the controls it meets. The equal count and the id order below are
    // what expose a missing, doubled or moved control.
    ASSERT_EQ(made.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(made[i].id, rows[i].id) << "control " << i << " out of order";
    EXPECT_EQ(groupOptions, (std::vector<LONG>{4, 12, 12, 12}));

    // The session runs on the part, drawn, with the definition open for editing.
    ASSERT_NE(g_CurrentSession, nullptr);
    EXPECT_EQ(partDoc->mSession, g_CurrentSession);
    EXPECT_EQ(g_CurrentSession->featureObject(), object);
    EXPECT_EQ(cxArtist::getInstance()->mEnabled, 1);
    EXPECT_TRUE(feature->definition().editing());
    EXPECT_NE(SessionHookHandle(), nullptr);
}

TEST_F(FeaturePageTest, TheHostDoesNotShadeTheBodiesOfAFeatureOpenForEditing)
{
    cxplat::HostModelView& view = *part->views().front();
    // Repaints the view and returns the first three bytes of its middle pixel, so a call shows the
    // current state, not an earlier picture.
    const auto centre = [&] {
        EXPECT_TRUE(host->repaint(view));
        std::optional<cxplat::RgbImage> picture = view.surface()->readPixels();
        const uint8_t* at = picture->pixel(view.width() / 2, view.height() / 2);
        return std::vector<uint8_t>(at, at + 3);
    };
    const std::vector<uint8_t> background{204, 214, 230};
    ASSERT_NE(centre(), background) << "the grid's bodies fill the middle of the view";
    edit();
    cxArtist::getInstance()->mEnabled = 0; // the session's own drawing aside
    EXPECT_EQ(centre(), background);
    cxArtist::getInstance()->mEnabled = 1;
    host->closePage(cxplat::kPageCloseOkay);
    EXPECT_NE(centre(), background);
}

TEST_F(FeaturePageTest, OptionsSetTheEditModeAndTheReopenedPageShowsIt)
{
    edit();
    // The options map to modes out of order: 18 to 3, 19 to 1, 20 to 2. Switches 3 and 15 merely
    // display the mode: both on in mode 3, 15 alone in mode 1, neither in mode 2.
    EXPECT_EQ(host->checkPageOption(20), S_OK);
    EXPECT_EQ(cxAddinOptions::GetInstance()->EditMode, 2);
    EXPECT_FALSE(checked(3));
    EXPECT_FALSE(checked(15));
    EXPECT_EQ(host->checkPageOption(19), S_OK);
    EXPECT_EQ(cxAddinOptions::GetInstance()->EditMode, 1);
    EXPECT_FALSE(checked(3));
    EXPECT_TRUE(checked(15));
    EXPECT_EQ(host->checkPageOption(20), S_OK);
    host->closePage(cxplat::kPageCloseOkay);

    // The mode is kept in the options, not in the page, so a page made anew has to pick its checks
    // from mode 2 instead of the 3 set in SetUp.
    edit();
    EXPECT_FALSE(checked(18));
    EXPECT_FALSE(checked(19));
    EXPECT_TRUE(checked(20));
    EXPECT_FALSE(checked(3));
    EXPECT_FALSE(checked(15));

    // The triad switch sets its option; the display switches take no part.
    EXPECT_EQ(host->setPageCheckbox(25, true), S_OK);
    EXPECT_TRUE(cxAddinOptions::GetInstance()->TriadAlign);
    EXPECT_TRUE(checked(25));
    EXPECT_EQ(host->setPageCheckbox(25, false), S_OK);
    EXPECT_FALSE(cxAddinOptions::GetInstance()->TriadAlign);
    // Both switches are disabled on the page, so the handler is called directly. It answers
    // S_FALSE and leaves the mode alone.
    cxSwImportedSurfPMPageHandler* handler = object->page()->handler();
    EXPECT_EQ(handler->OnCheckboxCheck(3, VARIANT_TRUE), S_FALSE);
    EXPECT_EQ(handler->OnCheckboxCheck(15, VARIANT_TRUE), S_FALSE);
    EXPECT_EQ(cxAddinOptions::GetInstance()->EditMode, 2);
}

TEST_F(FeaturePageTest, CancelRestoresTheImportedSurfaceAndOkayKeepsTheEditsAndRebuilds)
{
    edit();
    host->checkPageOption(20);
    g_CurrentSession->mSelection.insert(5);
    g_CurrentSession->mSelection.insert(10);
    g_CurrentSession->SubdivideFaces();
    const std::string subdivided = firstText();
    // Without this, a subdivision that did nothing would let the undo, redo and cancel checks pass
    // for no reason.
    ASSERT_NE(subdivided, imported);
    // The page's undo and redo step the session.
    EXPECT_EQ(host->pageUndo(), S_OK);
    EXPECT_EQ(host->pageUndo(), S_OK); // nothing before the session's start
    // One redo has to be enough: the second undo returned S_OK but must not have moved the session
    // past its start.
    EXPECT_EQ(host->pageRedo(), S_OK);
    EXPECT_EQ(firstText(), subdivided);
    const int rebuilds = feature->rebuildCount();
    // With the host's redraw preference on, the close flips it off and on, redrawing each time.
    host->app().setPreferenceToggle(131, true);
    int redraws = part->graphicsRedrawCount();
    EXPECT_EQ(host->closePage(cxplat::kPageCloseCancel), S_OK);
    EXPECT_EQ(part->graphicsRedrawCount() - redraws, 2);
    EXPECT_TRUE(host->app().preferenceToggle(131));
    EXPECT_EQ(firstText(), imported);
    // A cancel restores the surface without a rebuild; the okay close further down adds exactly
    // one.
    EXPECT_EQ(feature->rebuildCount(), rebuilds);
    EXPECT_FALSE(feature->definition().editing());
    EXPECT_EQ(g_CurrentSession, nullptr);
    EXPECT_EQ(partDoc->mSession, nullptr);
    EXPECT_EQ(cxArtist::getInstance()->mEnabled, 0);
    EXPECT_EQ(SessionHookHandle(), nullptr);

    edit();
    // The mode is still 2 from the first half, since closing the page does not reset the options.
    g_CurrentSession->mSelection.insert(5);
    g_CurrentSession->SubdivideFaces();
    const std::string kept = firstText();
    host->app().setPreferenceToggle(131, false);
    redraws = part->graphicsRedrawCount();
    EXPECT_EQ(host->closePage(cxplat::kPageCloseOkay), S_OK);
    EXPECT_EQ(part->graphicsRedrawCount(), redraws);
    EXPECT_EQ(firstText(), kept);
    // The total is 1 after two closes, so the cancelled edit did not modify the feature.
    EXPECT_EQ(feature->modifyCount(), 1);
    EXPECT_EQ(feature->rebuildCount(), rebuilds + 1);
    EXPECT_FALSE(feature->rebuildFailed());
    EXPECT_EQ(g_CurrentSession, nullptr);
}

TEST_F(FeaturePageTest, ASecondEditWhileASessionRunsMakesNothing)
{
    HostPropertyPage& page = edit();
    cxEditSession* first = g_CurrentSession;
    const HHOOK hook = SessionHookHandle();
    // Taken after the first edit, so equal numbers below mean that the second attempt left neither
    // an object nor a page behind.
    const long objects = cxplat::liveComObjectCount();
    const std::size_t pages = host->app().pages().size();
    EXPECT_EQ(object->ShowPage(), S_FALSE);
    EXPECT_EQ(host->editFeature(*feature), S_FALSE);
    EXPECT_EQ(g_CurrentSession, first);
    EXPECT_EQ(SessionHookHandle(), hook);
    EXPECT_EQ(host->app().pages().size(), pages);
    EXPECT_EQ(cxplat::liveComObjectCount(), objects);
    EXPECT_EQ(host->openPage(), &page);
    host->closePage(cxplat::kPageCloseOkay);

    // After the close a new edit makes a new handler and session.
    cxSwImportedSurfPMPageHandler* firstHandler = object->page()->handler();
    // The extra reference keeps the old handler alive past the new edit. Otherwise its memory
    // could be reused for the new handler, the two addresses could be equal, and the session()
    // call below would read a destroyed object.
    ComPtr<cxSwImportedSurfPMPageHandler> keep(firstHandler);
    edit();
    EXPECT_NE(object->page()->handler(), firstHandler);
    EXPECT_NE(g_CurrentSession, nullptr);
    EXPECT_EQ(firstHandler->session(), nullptr);
}

// A page of someone else's: the host shows one page at a time.
class OtherPageHandler final : public cxplat::ComObject<IHostPageHandler> {
public:
    // The test needs just a rival page that exists, so this handler resolves no names and answers
    // the page events with S_OK.
    HRESULT GetIDsOfNames(const OLECHAR*, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, const VARIANT*, UINT, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }
    HRESULT AfterActivation() override { return S_OK; }
    HRESULT OnClose(LONG) override { return S_OK; }
    HRESULT AfterClose() override { return S_OK; }
    HRESULT OnUndo() override { return S_OK; }
    HRESULT OnRedo() override { return S_OK; }
    HRESULT OnCheckboxCheck(LONG, VARIANT_BOOL) override { return S_OK; }
    HRESULT OnOptionCheck(LONG) override { return S_OK; }
    HRESULT OnButtonPress(LONG) override { return S_OK; }
};

TEST_F(FeaturePageTest, APageTheHostRefusesLeavesNoSessionAndTellsTheUser)
{
    const ComPtr<OtherPageHandler> handler = cxplat::makeComObject<OtherPageHandler>();
    ComPtr<IHostPropertyPage> other;
    LONG error = -1, shown = -1;
    ASSERT_EQ(host->app().CreatePropertyManagerPage(cxplat::ComBstr(L"Other").get(), 0, handler.get(), &error,
                                                    other.put()),
              S_OK);
    other->Show(&shown);
    ASSERT_EQ(shown, cxplat::kPageShown);

    EXPECT_EQ(object->ShowPage(), S_FALSE);
    ASSERT_EQ(cxplat::messageBoxLog().size(), 1u);
    EXPECT_EQ(cxplat::messageBoxLog()[0].text, LoadResourceString(8015));
    // ShowPage has to take back whatever it had begun: session, hook, the artist's switch, the
    // open definition and the mouse listeners of the views. A session left behind would make the
    // next edit return S_FALSE.
    EXPECT_EQ(g_CurrentSession, nullptr);
    EXPECT_EQ(SessionHookHandle(), nullptr);
    EXPECT_EQ(partDoc->mSession, nullptr);
    EXPECT_EQ(cxArtist::getInstance()->mEnabled, 0);
    EXPECT_FALSE(feature->definition().editing());
    EXPECT_EQ(firstText(), imported);
    for (const auto& view : part->views())
        EXPECT_EQ(view->mouse().events().point(cxplat::iidOf<DHostMouseEvents>).connectionCount(), 0u);
    other->Close(VARIANT_FALSE);
}

TEST_F(FeaturePageTest, TheReloadButtonReplacesTheSurfaceAndItsDisplay)
{
    const std::filesystem::path torus = files.file("torus.cxm");
    std::ofstream(torus, std::ios::binary) << cxtest::exampleText("torus8x4.cxm");
    edit();
    // The choice has to be queued before the button is pressed, because the dialog opens and is
    // answered inside that call.
    cxplat::queueOpenFileChoice(torus.wstring());
    EXPECT_EQ(host->pressPageButton(17), S_OK);
    // The torus has 8 x 4 = 32 faces, so this shows that the display was rebuilt along with the
    // surface.
    EXPECT_EQ(g_CurrentSession->mTessFaces.size(), 32u);
    EXPECT_NE(firstText(), imported);
    host->closePage(cxplat::kPageCloseCancel);
    EXPECT_EQ(firstText(), imported);
}

} // namespace
} // namespace addintest

namespace addintest {
namespace {

using ModelViewTest = FeaturePageTest;

// The view sink's end: a view closed during a session is forgotten, its events unadvised, and
// the session redraws its selection; another kind of end, or a sink without its part, does
// nothing.
TEST_F(ModelViewTest, AViewClosedDuringASessionIsForgottenAndItsSinkGoes)
{
    cxplat::HostModelView* second = host->openView(*part);
    ASSERT_EQ(partDoc->views().size(), 2u);
    edit();
    cxEditSession* session = g_CurrentSession;
    ASSERT_NE(session, nullptr);
    cxSwModelView* sink = partDoc->views().at(second).get();
    // Kind 1 is accepted with S_OK and ignored: the part keeps both views.
    EXPECT_EQ(sink->OnDestroy(1), S_OK);
    EXPECT_EQ(partDoc->views().size(), 2u);

    // Cleared by hand, so that finding it set after the close proves that the close set it.
    session->mSelectionChanged = false;
    const std::size_t listeners = second->events().point(cxplat::iidOf<DHostViewEvents>).connectionCount();
    // Makes sure that there was a listener to lose; without it the count of 0 below could mean
    // that none was ever connected.
    ASSERT_GE(listeners, 1u);
    const ComPtr<cxplat::HostModelView> held(second); // its connections are read after the close
    host->closeView(*second);
    EXPECT_EQ(partDoc->views().size(), 1u);
    EXPECT_EQ(partDoc->views().count(second), 0u);
    EXPECT_EQ(held->events().point(cxplat::iidOf<DHostViewEvents>).connectionCount(), 0u);
    EXPECT_TRUE(session->mSelectionChanged);
    // The session goes on in the view that is left.
    EXPECT_EQ(host->closePage(cxplat::kPageCloseOkay), S_OK);

    const ComPtr<cxSwModelView> alone = cxplat::makeComObject<cxSwModelView>();
    EXPECT_EQ(alone->OnDestroy(0), E_FAIL);
}

} // namespace
} // namespace addintest
