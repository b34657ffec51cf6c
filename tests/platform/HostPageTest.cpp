/*
 * Tests a property page from both ends: the add-in's side builds, shows and closes it through COM
 * interfaces, while the host plays the user who presses its controls. What the user does is passed
 * to the page's handler, here a recorder whose lines show what arrived and in which order. SetUp
 * builds one page with usable, disabled and hidden controls, and input is accepted only while the
 * page is showing. However the page is closed, by the user, the add-in or its document, the
 * handler hears OnClose and then AfterClose, once each.
 */
#include "HostTestAddin.h"

#include "platform/ComBstr.h"
#include "platform/HostPropertyPages.h"

#include <gtest/gtest.h>

namespace {

using cxplat::ComBstr;
using cxplat::ComPtr;
using cxplat::HostPropertyPage;
using Lines = std::vector<std::wstring>;

// A page handler that records its calls; closing it tries to close the page again, as an
// add-in that closes its page from its own callbacks would.
class RecordingPageHandler final : public cxplat::HostObject<IHostPageHandler> {
public:
    HRESULT AfterActivation() override { return note(L"activated"); }
    HRESULT OnClose(LONG reason) override
    {
        // Null unless a test sets it, as with the handlers made inside the closing test. When set,
        // this Close arrives while the page is already closing, so the page has to ignore it;
        // otherwise OnClose would call itself without end.
        if (page)
            page->Close(VARIANT_FALSE);
        return note(L"close " + std::to_wstring(reason));
    }
    HRESULT AfterClose() override { return note(L"closed"); }
    HRESULT OnUndo() override { return note(L"undo"); }
    HRESULT OnRedo() override { return note(L"redo"); }
    HRESULT OnCheckboxCheck(LONG id, VARIANT_BOOL checked) override
    {
        return note(L"checkbox " + std::to_wstring(id) + (checked ? L" on" : L" off"));
    }
    HRESULT OnOptionCheck(LONG id) override { return note(L"option " + std::to_wstring(id)); }
    HRESULT OnButtonPress(LONG id) override { return note(L"button " + std::to_wstring(id)); }

    // Kept per handler and not in the shared log, so a handler made for a second page starts with
    // no lines.
    Lines calls;
    // Deliberately not counted: the fixture owns the page, and a counted pointer back from the
    // page's own handler could keep both alive.
    IHostPropertyPage* page = nullptr;

private:
    HRESULT note(std::wstring line)
    {
        calls.push_back(std::move(line));
        return S_OK;
    }
};

class HostPageTest : public hosttest::HostFixture {
protected:
    void SetUp() override
    {
        // A page attaches to the active document and cannot show without one, so the part has to
        // exist before a test calls Show.
        host->newPart();
        LONG error = -1;
        ComPtr<IHostApplication> app(&host->app());
        ASSERT_EQ(app->CreatePropertyManagerPage(ComBstr(L"Edit").get(), 22535, handler->unknown(), &error, page.put()), S_OK);
        EXPECT_EQ(error, 0);
        handler->page = page.get();
        ComPtr<IHostPageGroup> modes, switches;
        ASSERT_EQ(page->AddGroupBox(0, ComBstr(L"Mode").get(), 12, modes.put()), S_OK);
        ASSERT_EQ(page->AddGroupBox(1, ComBstr(L"Switches").get(), 12, switches.put()), S_OK);
        // These three share a group, as choices of which one holds at a time. The checkbox 3 and
        // the option 21 added below exist to be refused.
        for (LONG id : {18, 19, 20})
            add(modes.get(), id, cxplat::kPageControlOption);
        add(switches.get(), 25, cxplat::kPageControlCheckbox);
        add(switches.get(), 3, cxplat::kPageControlCheckbox)->SetEnabled(VARIANT_FALSE);
        add(switches.get(), 17, cxplat::kPageControlButton);
        add(switches.get(), 13, cxplat::kPageControlLabel);
        ComPtr<IHostPageGroup> hidden;
        ASSERT_EQ(page->AddGroupBox(24, ComBstr(L"Hidden").get(), 12, hidden.put()), S_OK);
        add(hidden.get(), 21, cxplat::kPageControlOption);
        // Only the group is hidden. Option 21 itself stays enabled and visible, so a refusal of it
        // must come from the state of its group.
        hidden->SetVisible(VARIANT_FALSE);
    }

    ComPtr<IHostPageControl> add(IHostPageGroup* group, LONG id, LONG type)
    {
        ComPtr<IHostPageControl> control;
        // ASSERT_EQ cannot be used in a function that returns a value, so a failed call is
        // reported here and the pointer may come back null.
        EXPECT_EQ(group->AddControl(id, type, ComBstr(L"caption").get(), 1, 3, ComBstr(L"tip").get(), control.put()), S_OK);
        return control;
    }

    void TearDown() override
    {
        // Releases the page, then its handler, while the host is still up. Left to the
        // destructors, both would go only after HostFixture::TearDown.
        page.reset();
        handler.reset();
        HostFixture::TearDown();
    }

    // The host's own view of the page, for reading its title, controls and document. It needs page
    // to be set, so it must not be used after TearDown has begun.
    HostPropertyPage& hostPage() { return *dynamic_cast<HostPropertyPage*>(page.get()); }

    // Created with the fixture object, so it is there when SetUp hands it to the new page.
    ComPtr<RecordingPageHandler> handler = cxplat::makeComObject<RecordingPageHandler>();
    ComPtr<IHostPropertyPage> page;
};

TEST_F(HostPageTest, ControlsGiveOnlyTheirOwnKindAndOptionButtonsExcludeEachOther)
{
    HostPropertyPage& made = hostPage();
    EXPECT_EQ(made.title(), L"Edit");
    EXPECT_EQ(made.options(), 22535);
    ComPtr<IHostPageControl> option(made.findControl(18)->control());
    // A null result from as means that the control does not offer that interface. Each control
    // must answer for its own kind and deny the others.
    EXPECT_TRUE(option.as<IHostPageOption>());
    EXPECT_FALSE(option.as<IHostPageCheckbox>());
    EXPECT_FALSE(option.as<IHostPageButton>());
    ComPtr<IHostPageControl> label(made.findControl(13)->control());
    EXPECT_TRUE(label.as<IHostPageLabel>());
    EXPECT_FALSE(label.as<IHostPageOption>());

    // The test never unchecks 18 itself. Finding it off after 20 is set shows that the page did
    // it.
    option.as<IHostPageOption>()->SetChecked(VARIANT_TRUE);
    ComPtr<IHostPageOption> faces = ComPtr<IHostPageControl>(made.findControl(20)->control()).as<IHostPageOption>();
    faces->SetChecked(VARIANT_TRUE);
    EXPECT_FALSE(made.findControl(18)->checked());
    EXPECT_TRUE(made.findControl(20)->checked());
    EXPECT_TRUE(handler->calls.empty()) << "settings by the add-in call no handler";
}

TEST_F(HostPageTest, TheUsersInputReachesTheHandlerOfTheOpenPageOnly)
{
    EXPECT_FALSE(host->checkPageOption(19)) << "not shown yet";
    LONG shown = 0;
    ASSERT_EQ(page->Show(&shown), S_OK);
    EXPECT_EQ(shown, cxplat::kPageShown);
    EXPECT_EQ(host->openPage(), &hostPage());
    EXPECT_EQ(hostPage().document(), host->activeDocument());

    EXPECT_EQ(host->checkPageOption(19), S_OK);
    EXPECT_TRUE(hostPage().findControl(19)->checked());
    EXPECT_EQ(host->setPageCheckbox(25, true), S_OK);
    EXPECT_EQ(host->pressPageButton(17), S_OK);
    EXPECT_EQ(host->pageUndo(), S_OK);
    EXPECT_EQ(host->pageRedo(), S_OK);
    EXPECT_FALSE(host->setPageCheckbox(3, true)) << "disabled";
    EXPECT_FALSE(host->checkPageOption(21)) << "in a hidden group";
    EXPECT_FALSE(host->pressPageButton(18)) << "not a button";
    EXPECT_FALSE(host->pressPageButton(99));
    // Six lines for six accepted actions, counting the activation. The early press and the four
    // refused ones, including id 99, which no control has, left no trace.
    EXPECT_EQ(handler->calls, (Lines{L"activated", L"option 19", L"checkbox 25 on", L"button 17", L"undo", L"redo"}));

    // Another page cannot show while this one is open.
    ComPtr<IHostPropertyPage> other;
    LONG error = 0;
    // Creating a second page is allowed while the first is open; only showing it fails. shown
    // still holds the earlier success, so the check proves that it is overwritten.
    ASSERT_EQ(host->app().CreatePropertyManagerPage(nullptr, 0, handler->unknown(), &error, other.put()), S_OK);
    EXPECT_EQ(other->Show(&shown), S_FALSE);
    EXPECT_EQ(shown, cxplat::kPageShowFailed);
}

TEST_F(HostPageTest, ClosingCallsOnCloseThenAfterCloseOnceWhoeverCloses)
{
    LONG shown = 0;
    ASSERT_EQ(page->Show(&shown), S_OK);
    EXPECT_EQ(host->closePage(cxplat::kPageCloseOkay), S_OK);
    EXPECT_EQ(handler->calls, (Lines{L"activated", L"close 1", L"closed"})) << "the handler's own Close did nothing";
    EXPECT_FALSE(host->openPage());
    // A closed page is used up: both Close and Show now answer S_FALSE. That is why the loop below
    // makes a new page for each round.
    EXPECT_EQ(page->Close(VARIANT_FALSE), S_FALSE);
    EXPECT_EQ(page->Show(&shown), S_FALSE) << "a closed page does not come back";

    // The add-in closes a page: Cancel. A document closing closes its page too.
    for (bool byDocument : {false, true}) {
        auto next = cxplat::makeComObject<RecordingPageHandler>();
        ComPtr<IHostPropertyPage> again;
        LONG error = 0;
        ASSERT_EQ(host->app().CreatePropertyManagerPage(nullptr, 0, next->unknown(), &error, again.put()), S_OK);
        ASSERT_EQ(again->Show(&shown), S_OK);
        if (byDocument)
            host->closeDocument(*host->activeDocument());
        else
            EXPECT_EQ(again->Close(VARIANT_FALSE), S_OK);
        const std::wstring reason = std::to_wstring(byDocument ? cxplat::kPageCloseDocumentClosed : cxplat::kPageCloseCancel);
        EXPECT_EQ(next->calls, (Lines{L"activated", L"close " + reason, L"closed"}));
    }
    EXPECT_EQ(page->Show(&shown), S_FALSE);
    EXPECT_EQ(shown, cxplat::kPageShowFailed) << "no document open";
}

TEST_F(HostPageTest, APageNeedsAHandler)
{
    ComPtr<IHostPropertyPage> none;
    LONG error = 0;
    // The application is a valid COM object but offers no handler interface, so creation fails,
    // with the reason in error and no page returned.
    EXPECT_EQ(host->app().CreatePropertyManagerPage(nullptr, 0, host->app().unknown(), &error, none.put()), E_NOINTERFACE);
    EXPECT_EQ(error, cxplat::kPageErrorNoHandler);
    EXPECT_FALSE(none);
}

} // namespace
