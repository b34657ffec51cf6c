/*
 * Checks which events the host sends, in what order and to whom, by reading the call log that the
 * add-in's sinks write. A test makes something happen, through the host or a COM interface, and
 * compares either the lines with one prefix, such as "mouse.", or the whole log where the order
 * across several sources matters. Clearing the log between steps keeps earlier events out of the
 * comparison. The iteration test is the exception: it loads no add-in and only walks the document
 * list.
 */
#include "HostTestAddin.h"

#include "platform/ComBstr.h"
#include "platform/HostViews.h"

#include <gtest/gtest.h>

namespace {

using cxplat::ComBstr;
using cxplat::ComPtr;
using cxplat::HostModelDoc;
using hosttest::calls;
using hosttest::callsStartingWith;
using Lines = std::vector<std::wstring>;

using HostEventTest = hosttest::HostFixture;

TEST_F(HostEventTest, ANewDocumentIsAnnouncedBeforeItsMakerReturnsAndIsActive)
{
    loadAddin();
    ComPtr<IHostApplication> app(&host->app());
    ComPtr<IDispatch> made;
    ASSERT_EQ(app->NewPart(made.put()), S_OK);
    // The new-document event ran inside the call, with the document already active.
    EXPECT_EQ(callsStartingWith(L"app."), (Lines{L"app.activeDoc Part1", L"app.fileNew Part1 1 "}));
    ComPtr<IHostModelDoc> active;
    ASSERT_EQ(app->GetActiveDoc(active.put()), S_OK);
    // Both sides are compared as IHostModelDoc because two interfaces of one COM object may have
    // different addresses.
    EXPECT_EQ(active.get(), made.as<IHostModelDoc>().get());

    calls().clear();
    ComBstr partTemplate;
    ASSERT_EQ(app->GetDocumentTemplate(cxplat::kDocumentPart, nullptr, 0, 0, 0, partTemplate.put()), S_OK);
    ComPtr<IHostModelDoc> second;
    ASSERT_EQ(app->NewDocument(partTemplate.get(), 0, 0, 0, second.put()), S_OK);
    host->newDocument(cxplat::kDocumentAssembly);
    EXPECT_EQ(callsStartingWith(L"app.fileNew"),
              (Lines{L"app.fileNew Part2 1 " + partTemplate.str(), L"app.fileNew Assem1 2 templates/assembly.asmdot"}));
    // second still held Part2 before this call. It must be null afterwards, so that a caller
    // cannot take the old document for a new one.
    EXPECT_EQ(app->NewDocument(ComBstr(L"templates/unknown.prtdot").get(), 0, 0, 0, second.put()), E_INVALIDARG);
    EXPECT_FALSE(second);

    // Without a default template a new document has to come from NewPart.
    host->app().setDefaultTemplate(cxplat::kDocumentPart, L"");
    EXPECT_EQ(app->GetDocumentTemplate(cxplat::kDocumentPart, nullptr, 0, 0, 0, partTemplate.put()), S_FALSE);
    EXPECT_TRUE(partTemplate.empty());
}

TEST_F(HostEventTest, DocumentsIterateInOpeningOrderAndAreFoundByTitle)
{
    host->newPart();
    host->newDocument(cxplat::kDocumentAssembly);
    host->newPart();
    ComPtr<IHostApplication> app(&host->app());
    std::vector<std::wstring> titles;
    ComPtr<IHostModelDoc> document;
    EXPECT_EQ(app->GetFirstDocument(document.put()), S_OK);
    while (document) {
        ComBstr title;
        document->GetTitle(title.put());
        titles.push_back(title.str());
        // GetNext fills a separate pointer so that the current document stays referenced while its
        // own method runs. After the last document next remains null and ends the loop.
        ComPtr<IHostModelDoc> next;
        document->GetNext(next.put());
        document = next;
    }
    // Titles are numbered per kind of document: the second part is Part2 although an assembly was
    // made in between.
    EXPECT_EQ(titles, (Lines{L"Part1", L"Assem1", L"Part2"}));
    EXPECT_EQ(app->GetOpenDocumentByName(ComBstr(L"assem1").get(), document.put()), S_OK);
    LONG type = 0;
    document->GetType(&type);
    EXPECT_EQ(type, cxplat::kDocumentAssembly);
    EXPECT_FALSE(document.as<IHostPartDoc>()) << "only parts give the part interface";
    EXPECT_EQ(app->GetOpenDocumentByName(ComBstr(L"Part9").get(), document.put()), S_FALSE);
}

TEST_F(HostEventTest, ViewAndMouseEventsReachTheSinksOfAPartOpenBeforeTheConnection)
{
    // Made before the add-in loads, so no new-document event can tell the add-in about this part.
    HostModelDoc* part = host->newPart();
    loadAddin(); // walks the open documents and advises them and their views
    calls().clear();

    cxplat::HostModelView* view = part->activeView();
    host->click(*view, 30, 60, {.ctrl = true});
    host->mouseMove(*view, 31, 61);
    // The keys are those held once the event has happened: the press reports Control and the left
    // button, the release reports Control alone, and the move, made without modifiers, reports 0.
    const LONG ctrlAndButton = cxplat::kMouseKeyControl | cxplat::kMouseKeyLeftButton;
    EXPECT_EQ(callsStartingWith(L"mouse."), (Lines{L"mouse.down 30 60 " + std::to_wstring(ctrlAndButton),
                                                   L"mouse.up 30 60 " + std::to_wstring(cxplat::kMouseKeyControl),
                                                   L"mouse.move 31 61 0"}));

    cxplat::HostModelView* second = host->openView(*part);
    ASSERT_TRUE(second);
    host->click(*second, 5, 50);
    EXPECT_EQ(callsStartingWith(L"part."), Lines{L"part.viewsChanged Part1"});
    // One press came from each view, the first at 30, 60 and the second at 5, 50.
    EXPECT_EQ(callsStartingWith(L"mouse.down").size(), 2u) << "the new view's mouse is advised too";

    calls().clear();
    host->closeView(*view);
    EXPECT_EQ(calls(), (Lines{L"view.destroy 0", L"part.viewsChanged Part1"}));
    EXPECT_EQ(part->views().size(), 1u);
    EXPECT_EQ(part->activeView(), second);
}

TEST_F(HostEventTest, ClosingADocumentAnnouncesItAndDisconnectsWhatIsStillHeld)
{
    loadAddin();
    HostModelDoc* first = host->newPart();
    host->newPart();
    // These references keep the document and its view alive past the close, as an add-in's own
    // pointers would, so that both can still be asked.
    ComPtr<IHostModelDoc> held(first);
    ComPtr<IHostModelView> view(first->activeView());
    // The part made last would otherwise be the active one. Closing the active document forces the
    // host to choose another, which is what logs the final app.activeDoc line.
    host->activate(*first);
    calls().clear();

    host->closeDocument(*first);
    EXPECT_EQ(calls(), (Lines{L"view.destroy 0", L"part.destroy Part1", L"app.activeDoc Part2"}));
    LONG type = 0;
    EXPECT_EQ(held->GetType(&type), RPC_E_DISCONNECTED);
    ComPtr<IHostModelView> none;
    EXPECT_EQ(held->GetFirstModelView(none.put()), RPC_E_DISCONNECTED);
    EXPECT_EQ(view->GraphicsRedraw(0), RPC_E_DISCONNECTED);
    EXPECT_EQ(host->app().documents().size(), 1u);
}

TEST_F(HostEventTest, AfterDisconnectionEventsReachNobody)
{
    loadAddin();
    HostModelDoc* part = host->newPart();
    // The fire calls return how many sinks were reached, 1 while the add-in is connected and 0
    // once it has gone.
    EXPECT_EQ(host->fireAppEvent(cxplat::kAppEventActiveDocChange), 1u);
    EXPECT_EQ(host->firePartEvent(*part, cxplat::kPartEventViewsChanged), 1u);
    EXPECT_EQ(host->fireViewEvent(*part->activeView(), cxplat::kViewEventDestroy, cxplat::kViewHidden), 1u);
    EXPECT_EQ(callsStartingWith(L"view.destroy"), Lines{L"view.destroy 1"});

    EXPECT_EQ(host->unloadAddin(), S_OK);
    EXPECT_EQ(host->fireAppEvent(cxplat::kAppEventActiveDocChange), 0u);
    EXPECT_EQ(host->firePartEvent(*part, cxplat::kPartEventViewsChanged), 0u);
    EXPECT_EQ(host->fireViewEvent(*part->activeView(), cxplat::kViewEventRepaint), 0u);
    EXPECT_EQ(calls().back(), L"disconnect");
}

} // namespace
