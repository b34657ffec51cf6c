// The add-in object as the host meets it: connection and disconnection in their order, the
// host's version, the File > Open items and the command group, the part documents it
// attaches and the application events, and the command callbacks that exist so far.
#include "AddinFixture.h"
#include "RecordingHost.h"

#include "addin/AddinModule.h"
#include "addin/AddinOptions.h"
#include "addin/SwAddin.h"
#include "addin/SwPartDoc.h"
#include "fixtures/DebugCapture.h"
#include "platform/ComBstr.h"
#include "platform/HostCommands.h"
#include "platform/HostDocument.h"
#include "platform/HostEventsApi.h"
#include "platform/HostViews.h"
#include "platform/WinShimsDialogs.h"

#include <gmock/gmock.h>

namespace addintest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Reaches the add-in in two ways: addin() for direct calls on the object, and call() by method
// name through the host, under the cookie of the current connection.
class ConnectionTest : public AddinFixture {
protected:
    // Usable only while the add-in is connected; after an unload Instance() is null.
    cxSwAddin& addin()
    {
        cxSwAddin* found = cxSwAddin::Instance();
        EXPECT_NE(found, nullptr);
        return *found;
    }
    // Returns the result of the callback itself, so a test can tell S_FALSE, nothing done, from
    // S_OK.
    HRESULT call(std::wstring_view method, VARIANT* result = nullptr)
    {
        return host->app().callAddin(host->cookie(), method, result);
    }
    template <class Arg>
    HRESULT call(std::wstring_view method, VARIANT* result, const Arg& arg)
    {
        return host->app().callAddin(host->cookie(), method, result, arg);
    }
};

TEST_F(ConnectionTest, ConnectsAndDisconnectsInTheirOrder)
{
    ASSERT_EQ(connectRecorded(), S_OK);
    // The whole log is compared in order, so an added, missing or moved host call fails the test.
    // The revision is read before Advise because the event sink takes its type library version
    // from it.
    const std::vector<std::wstring> connection{
        L"SetAddinCallbackInfo", L"RevisionNumber", L"Advise", L"GetFirstDocument", L"GetCommandManager",
        L"AddFileOpenItem2 CXM", L"AddFileOpenItem2 OBJ", L"CreateCommandGroup 122", L"SetLargeIconList",
        L"SetSmallIconList", L"SetLargeMainIcon", L"SetSmallMainIcon", L"SetDocumentTypes 2",
        L"AddCommandItem CmdToggleBoxMode", L"AddCommandItem CmdToggleZebraStripes", L"AddSpacer",
        L"AddCommandItem CmdAddinOptions", L"SetHasMenu off", L"SetHasToolbar on", L"Activate"};
    EXPECT_THAT(hostCalls().calls, ElementsAreArray(connection));

    // Emptied so that the second list holds the calls of the disconnection alone.
    hostCalls().calls.clear();
    ASSERT_EQ(host->unloadAddin(), S_OK);
    // The events are unadvised first, so no application event can reach the add-in while its file
    // types and its command group are being removed.
    EXPECT_THAT(hostCalls().calls, ElementsAre(L"Unadvise", L"RemoveFileOpenItem2 CXM", L"RemoveFileOpenItem2 OBJ",
                                               L"RemoveCommandGroup 122"));
    EXPECT_THAT(host->app().fileOpenItems(), IsEmpty());
    // Both outcomes count as removed: the host no longer knows the group, or still has it and
    // marks it as removed.
    EXPECT_TRUE(host->commandGroup(cxSwAddin::kCommandGroupId) == nullptr
                || host->commandGroup(cxSwAddin::kCommandGroupId)->removed());
}

TEST_F(ConnectionTest, RegistersTheFileTypesAndTheToolbar)
{
    ASSERT_EQ(connect(), S_OK);

    const auto& items = host->app().fileOpenItems();
    ASSERT_THAT(items, SizeIs(2));
    EXPECT_EQ(items[0].method, L"LoadCXMFile");
    EXPECT_EQ(items[0].extension, L"CXM");
    EXPECT_EQ(items[0].optionMethod, L"ShowImportOptions");
    // The wording of the descriptions is left open. They must be present and differ between the
    // two file types, while both types share one label for the options button.
    EXPECT_FALSE(items[0].description.empty());
    EXPECT_FALSE(items[0].optionLabel.empty());
    EXPECT_EQ(items[1].method, L"LoadOBJFile");
    EXPECT_EQ(items[1].extension, L"OBJ");
    EXPECT_EQ(items[1].optionMethod, L"ShowImportOptions");
    EXPECT_NE(items[1].description, items[0].description);
    EXPECT_EQ(items[1].optionLabel, items[0].optionLabel);

    const cxplat::HostCommandGroup* group = host->commandGroup(cxSwAddin::kCommandGroupId);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), L"Quarlo");
    EXPECT_EQ(group->tooltip(), L"Quarlo");
    EXPECT_EQ(group->hint(), L"Quarlo toolbar");
    EXPECT_EQ(group->position(), 4);
    EXPECT_EQ(group->documentTypes(), 2);
    EXPECT_FALSE(group->hasMenu());
    EXPECT_TRUE(group->hasToolbar());
    EXPECT_TRUE(group->active());
    // The icon paths are compared as text: the installation's data/icons folder, a forward slash,
    // then the file name. Joining them differently would fail here even if it named the same file.
    const std::wstring icons = (installation.path() / "data" / "icons").wstring();
    EXPECT_EQ(group->largeIconList(), icons + L"/large_icon_list.bmp");
    EXPECT_EQ(group->smallIconList(), icons + L"/small_icon_list.bmp");
    EXPECT_EQ(group->largeMainIcon(), icons + L"/large_main.bmp");
    EXPECT_EQ(group->smallMainIcon(), icons + L"/small_main.bmp");

    const auto& commands = group->items();
    ASSERT_THAT(commands, SizeIs(4));
    struct Expected {
        const wchar_t* name;
        const wchar_t* tooltip;
        const wchar_t* hint;
        LONG image;
        const wchar_t* callback;
        const wchar_t* enable;
        LONG userId;
    };
    // The rows stand in toolbar order. The empty row has a null name and stands for the spacer,
    // for which the loop checks only the spacer flag.
    const Expected expected[] = {
        {L"CmdToggleBoxMode", L"Box Mode", L"Displays Corvex as a boxy mesh.", 3, L"ToggleBoxMode",
         L"EnableToggleBoxModeCmd", 3},
        {L"CmdToggleZebraStripes", L"Zebra Stripes", L"Displays zebra stripes on Corvex surface.", 4,
         L"ToggleZebraStripes", L"EnableToggleZebraStripesCmd", 4},
        {},
        {L"CmdAddinOptions", L"Quarlo Options", L"Shows Quarlo options dialog.", 0, L"ShowAddinOptions",
         L"EnableAddinOptionsCmd", 0},
    };
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(i);
        if (!expected[i].name) {
            EXPECT_TRUE(commands[i].spacer);
            continue;
        }
        EXPECT_EQ(commands[i].name, expected[i].name);
        EXPECT_EQ(commands[i].tooltip, expected[i].tooltip);
        EXPECT_EQ(commands[i].hint, expected[i].hint);
        EXPECT_EQ(commands[i].imageIndex, expected[i].image);
        EXPECT_EQ(commands[i].callback, expected[i].callback);
        EXPECT_EQ(commands[i].enableMethod, expected[i].enable);
        EXPECT_EQ(commands[i].userId, expected[i].userId);
    }
}

TEST_F(ConnectionTest, ReadsTheHostVersionFromItsRevision)
{
    struct Case {
        const wchar_t* revision;
        int16_t major;
        int16_t minor;
    };
    // A number counts only when a dot follows it: "20.1" gives 20 and -1, and "20" gives -1 twice.
    // Text that is no number reads as 0, so "x.1" gives 0 and -1. A leading dot gives 0 for both.
    for (const Case& c : {Case{L"18.0.1", 18, 0}, Case{L"20.1", 20, -1}, Case{L"20", -1, -1}, Case{L".5.2", 0, 0},
                          Case{L"x.1", 0, -1}}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.revision)));
        cxplat::HostSettings settings;
        settings.revision = c.revision;
        startHost(settings);
        ASSERT_EQ(connect(), S_OK);
        EXPECT_EQ(addin().hostMajorVersion(), c.major);
        EXPECT_EQ(addin().hostMinorVersion(), c.minor);
        // The sink must carry the same two numbers, including the -1 of a part that could not be
        // read, and still be advised.
        EXPECT_EQ(addin().sink().typeLibraryMajor(), c.major);
        EXPECT_EQ(addin().sink().typeLibraryMinor(), c.minor);
        EXPECT_TRUE(addin().sink().advised());
        // startHost() makes a host only when there is none, so without this the next case would
        // meet the old host and its revision.
        host.reset();
    }
}

TEST_F(ConnectionTest, FailedHostCallsEndTheConnection)
{
    for (const wchar_t* failing : {L"SetAddinCallbackInfo", L"Advise"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(failing)));
        // A fresh log drops the calls of the round before and also the call that was set to fail
        // in it.
        hostCalls() = HostCallLog{};
        hostCalls().failing.insert(failing);
        EXPECT_EQ(connectRecorded(), E_FAIL);
        EXPECT_THAT(host->app().fileOpenItems(), IsEmpty());
        // indexOf() gives -1 for a call that is not in the log: the connection ended before the
        // toolbar was begun, and no file type was left registered.
        EXPECT_EQ(hostCalls().indexOf(L"CreateCommandGroup 122"), -1);
        host.reset();
    }
    // Without a command manager the rest still connects.
    hostCalls() = HostCallLog{};
    // This failure is tolerated, unlike the two above: the connection succeeds with both file
    // types and merely has no toolbar.
    hostCalls().failing.insert(L"GetCommandManager");
    EXPECT_EQ(connectRecorded(), S_OK);
    EXPECT_THAT(host->app().fileOpenItems(), SizeIs(2));
    EXPECT_EQ(hostCalls().indexOf(L"CreateCommandGroup 122"), -1);
}

TEST_F(ConnectionTest, RefusesWhatIsNotAnApplication)
{
    // The object is made directly, without a host, so that ConnectToSW can be given a null
    // application.
    const auto made = cxplat::makeComObject<cxSwAddin>();
    ASSERT_TRUE(made);
    VARIANT_BOOL connected = VARIANT_FALSE;
    // The cookie is stored even though the application is refused. With a null out flag the call
    // returns E_POINTER before it takes the cookie, which therefore stays 7 and does not become 8.
    EXPECT_EQ(made->ConnectToSW(nullptr, 7, &connected), E_NOINTERFACE);
    EXPECT_EQ(made->cookie(), 7);
    EXPECT_EQ(made->ConnectToSW(nullptr, 8, nullptr), E_POINTER);
    EXPECT_EQ(made->cookie(), 7);
    EXPECT_EQ(made->GetSldWorks(), nullptr);
    // Disconnecting must succeed on an object whose connection never came about.
    EXPECT_EQ(made->DisconnectFromSW(&connected), S_OK);
}

TEST_F(ConnectionTest, AttachesThePartsOpenAtConnection)
{
    startHost();
    cxplat::HostModelDoc* part = host->newPart();
    // The assembly stands between the two parts on purpose: the walk over the open documents has
    // to pass over it and go on, or the second part would be missed.
    host->newDocument(cxplat::kDocumentAssembly);
    cxplat::HostModelDoc* second = host->newPart();
    ASSERT_EQ(connect(), S_OK);

    auto& docs = addin().openDocs();
    ASSERT_THAT(docs, SizeIs(2));
    for (cxplat::HostModelDoc* document : {part, second}) {
        const cxSwPartDoc* partDoc = addin().FindPartDoc(document);
        ASSERT_NE(partDoc, nullptr);
        EXPECT_EQ(partDoc->document(), document);
        EXPECT_EQ(partDoc->addin(), &addin());
        // There is one sink for each view the document has, and each of them is advised.
        EXPECT_THAT(partDoc->views(), SizeIs(document->views().size()));
        for (const auto& [view, sink] : partDoc->views())
            EXPECT_TRUE(sink->sink().advised());
    }
}

TEST_F(ConnectionTest, FollowsNewAndLoadedDocuments)
{
    ASSERT_EQ(connect(), S_OK);
    cxplat::HostModelDoc* part = host->newPart();
    host->newDocument(cxplat::kDocumentAssembly);
    // The part was attached through the host's own events, as the test makes no call to the
    // add-in. The assembly adds nothing, which leaves one entry.
    EXPECT_THAT(addin().openDocs(), SizeIs(1));
    ASSERT_NE(addin().FindPartDoc(part), nullptr);

    // A new-document event for a document already attached, or for an assembly, changes nothing.
    host->fireAppEvent(cxplat::kAppEventFileNew, part->dispatch(), LONG(cxplat::kDocumentPart), std::wstring());
    EXPECT_THAT(addin().openDocs(), SizeIs(1));
}

TEST_F(ConnectionTest, ALoadEventAttachesTheNamedDocumentAndTheLaterOnes)
{
    ASSERT_EQ(connect(), S_OK);
    // Parts the add-in has not seen: it stops listening while they open.
    ASSERT_TRUE(addin().DetachAllDocuments());
    cxplat::HostModelDoc* before = host->newPart();
    cxplat::HostModelDoc* named = host->newPart();
    cxplat::HostModelDoc* later = host->newPart();
    EXPECT_THAT(addin().openDocs(), IsEmpty());
    // Of the three parts only the middle one is attached by hand, so the event finds one unknown
    // part before the named one and one after it.
    addin().AttachPartDoc(named);
    const cxSwPartDoc* attached = addin().FindPartDoc(named);

    cxtest::DebugCapture debug;
    // The method is called directly with the title of the named part. That part keeps the
    // companion it had, the later part gets one, and the earlier part stays unattached because the
    // walk begins at the named document. The string temporaries live until the call has returned.
    EXPECT_EQ(addin().OnDocumentEvent22(cxplat::ComBstr(named->title()).get(), cxplat::ComBstr(L"a.prt").get()), S_OK);
    EXPECT_THAT(addin().openDocs(), SizeIs(2));
    EXPECT_EQ(addin().FindPartDoc(named), attached);
    EXPECT_NE(addin().FindPartDoc(later), nullptr);
    EXPECT_EQ(addin().FindPartDoc(before), nullptr);
    // The stored surfaces of the newly attached part are read (a new part has none).
    EXPECT_EQ(debug.count(), 0u);
    const cxSwPartDoc* laterDoc = addin().FindPartDoc(later);
    EXPECT_TRUE(laterDoc && laterDoc->storageLoaded());
}

TEST_F(ConnectionTest, ADocumentThatGoesLeavesTheMap)
{
    ASSERT_EQ(connect(), S_OK);
    cxplat::HostModelDoc* part = host->newPart();
    cxplat::HostModelDoc* other = host->newPart();
    ASSERT_THAT(addin().openDocs(), SizeIs(2));
    // The test does not tell the add-in about it, so the entry has to go as part of the host's
    // closing.
    host->closeDocument(*part);
    EXPECT_THAT(addin().openDocs(), SizeIs(1));
    EXPECT_NE(addin().FindPartDoc(other), nullptr);
}

TEST_F(ConnectionTest, ANewViewGetsASink)
{
    ASSERT_EQ(connect(), S_OK);
    cxplat::HostModelDoc* part = host->newPart();
    const cxSwPartDoc* partDoc = addin().FindPartDoc(part);
    ASSERT_NE(partDoc, nullptr);
    // A new part already has views with sinks, so the test looks for one more than this count.
    const std::size_t before = partDoc->views().size();
    host->openView(*part);
    EXPECT_THAT(partDoc->views(), SizeIs(before + 1));
    EXPECT_EQ(partDoc->views().size(), part->views().size());
}

TEST_F(ConnectionTest, LiveObjectsKeepTheModuleLoaded)
{
    ASSERT_EQ(connect(), S_OK);
    host->newPart();
    // Drops the companions the add-in holds, so that the one made next is the only one left when
    // the add-in is unloaded.
    ASSERT_TRUE(addin().DetachAllDocuments());
    cxSwPartDoc* made = nullptr;
    ASSERT_EQ(cxSwPartDoc::Create(&made), S_OK);
    cxplat::ComPtr<cxSwPartDoc> partDoc(made);
    ASSERT_EQ(host->unloadAddin(), S_OK);
    EXPECT_EQ(cxSwAddin::Instance(), nullptr);
    // The add-in object is gone, yet the module must stay loaded: the check covers every live
    // object, and unloading now would take away the code that the companion still needs.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a part companion is alive";
    partDoc.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ConnectionTest, DisconnectionWithoutAnOutFlagStillDetaches)
{
    ASSERT_EQ(connect(), S_OK);
    host->newPart();
    ASSERT_THAT(addin().openDocs(), SizeIs(1));
    // The missing out flag is reported, but it must not cut the work short: the documents are
    // detached and the events unadvised all the same.
    EXPECT_EQ(addin().DisconnectFromSW(nullptr), E_POINTER);
    EXPECT_THAT(addin().openDocs(), IsEmpty());
    EXPECT_FALSE(addin().sink().advised());
}

TEST_F(ConnectionTest, DisplayTogglesWorkWithoutASession)
{
    ASSERT_EQ(connect(), S_OK);
    cxplat::HostModelDoc* part = host->newPart();
    // Both toggles are shown as disabled because no edit session runs. Their callbacks do not
    // depend on that state, as the calls below show.
    EXPECT_EQ(host->commandState(L"CmdToggleBoxMode"), cxplat::kCommandDisabled);
    EXPECT_EQ(host->commandState(L"CmdToggleZebraStripes"), cxplat::kCommandDisabled);
    EXPECT_EQ(host->commandState(L"CmdAddinOptions"), cxplat::kCommandEnabled);

    const int redraws = part->graphicsRedrawCount();
    EXPECT_EQ(call(L"ToggleBoxMode"), S_OK);
    EXPECT_TRUE(cxAddinOptions::GetInstance()->BoxMode);
    EXPECT_EQ(call(L"ToggleBoxMode"), S_OK);
    EXPECT_FALSE(cxAddinOptions::GetInstance()->BoxMode);
    EXPECT_EQ(call(L"ToggleZebraStripes"), S_OK);
    EXPECT_TRUE(cxAddinOptions::GetInstance()->Zebra);
    // Two box toggles and one zebra toggle make three redraws, although box mode ended where it
    // began.
    EXPECT_EQ(part->graphicsRedrawCount(), redraws + 3);

    // The start value -1 makes sure that the 0 was written by the call and is not just left over.
    LONG status = -1;
    EXPECT_EQ(addin().EnableSubdivideFacesCmd(&status), S_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(addin().EnableToggleBoxModeCmd(nullptr), E_FAIL);
    // Without a session there is nothing to work on, which the editing commands answer with
    // S_FALSE and not with an error.
    EXPECT_EQ(call(L"SubdivideFaces"), S_FALSE);
    EXPECT_EQ(call(L"ExtrudeFaces"), S_FALSE);
}

TEST_F(ConnectionTest, LoadCommandsNeedTheOpenSuffix)
{
    ASSERT_EQ(connect(), S_OK);
    cxtest::DebugCapture debug;
    // Neither path ends in the suffix the load commands look for. They decline quietly: S_FALSE,
    // no message box and no debug text.
    EXPECT_EQ(call(L"LoadCXMFile", nullptr, std::wstring(L"/tmp/model.cxm")), S_FALSE);
    EXPECT_EQ(call(L"LoadOBJFile", nullptr, std::wstring(L"/tmp/mesh.obj")), S_FALSE);
    EXPECT_TRUE(cxplat::messageBoxLog().empty());
    EXPECT_EQ(debug.count(), 0u);
}

} // namespace
} // namespace addintest
