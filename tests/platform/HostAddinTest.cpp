/*
 * Drives a test add-in through the host and checks both sides of the connection: what the host has
 * on file for the add-in, and the shared call log that shows what reached it. Each test calls
 * loadAddin before it looks at either side, because the registrations are made while connecting.
 * It then acts as a user would, opening files or clicking commands, and compares log lines. Two
 * tests finish by unloading, after which the file type, the command group and the command state
 * must be gone.
 */
#include "HostTestAddin.h"

#include "platform/ComBstr.h"
#include "platform/HostCommands.h"
#include "platform/HostFeatures.h"

#include "fixtures/TempDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using cxplat::ComBstr;
using cxplat::ComPtr;
using cxplat::HostModelDoc;
using hosttest::calls;
using hosttest::callsStartingWith;
using Lines = std::vector<std::wstring>;

using HostAddinTest = hosttest::HostFixture;

TEST_F(HostAddinTest, ConnectionGivesTheCookieAndTheCallbacksReachTheAddinByName)
{
    loadAddin();
    const LONG cookie = host->cookie();
    // The connect line has to be the very first one logged, ahead of the other calls, and has to
    // carry the cookie the host knows the add-in by.
    EXPECT_EQ(calls().front(), L"connect " + std::to_wstring(cookie));
    const cxplat::HostAddinRecord* record = host->app().addin(cookie);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->moduleInstance, 1234);
    EXPECT_TRUE(record->callbacks);

    ComPtr<IHostApplication> app(&host->app());
    VARIANT_BOOL ok = VARIANT_TRUE;
    // One above the valid cookie belongs to no add-in here, so the call is refused although the
    // callback object is good. ok starts as VARIANT_TRUE to show that a refused call still writes
    // it.
    EXPECT_EQ(app->SetAddinCallbackInfo(1, record->callbacks.get(), cookie + 1, &ok), E_INVALIDARG);
    EXPECT_EQ(ok, VARIANT_FALSE);
    ComPtr<IHostCommandManager> manager;
    EXPECT_EQ(app->GetCommandManager(cookie + 1, manager.put()), E_INVALIDARG);
    ComBstr revision;
    EXPECT_EQ(app->RevisionNumber(revision.put()), S_OK);
    EXPECT_EQ(revision.str(), L"20.1.0");
}

TEST_F(HostAddinTest, OpeningAFileOfARegisteredTypeCallsTheAddinWithThePathAndR)
{
    cxtest::TempDirectory folder;
    const auto model = folder.file("square.TST");
    std::ofstream(model) << "3\n";
    loadAddin();
    ASSERT_EQ(host->app().fileOpenItems().size(), 1u);
    EXPECT_EQ(host->app().fileOpenItems().front().extension, L"tst");

    EXPECT_EQ(host->openFile(model), S_OK) << "extensions ignore case";
    EXPECT_EQ(callsStartingWith(L"LoadTestFile"), Lines{L"LoadTestFile " + model.wstring() + L" r"});
    // The add-in made a part with its feature and moved the working directory.
    HostModelDoc* part = host->activeDocument();
    ASSERT_TRUE(part);
    ASSERT_EQ(part->features().size(), 1u);
    EXPECT_EQ(part->features().front()->bodies().size(), 1u);
    EXPECT_EQ(host->app().workingDirectory(), folder.path().wstring());

    calls().clear();
    // These three opens stop at different points. missing.tst has the registered extension, so the
    // add-in is asked and its S_FALSE comes back; the other two are refused before any callback,
    // which is why one LoadTestFile line is expected and not three.
    EXPECT_EQ(host->openFile(folder.file("missing.tst")), S_FALSE) << "the add-in's own answer";
    EXPECT_EQ(host->openFile(folder.file("square.xyz")), E_INVALIDARG);
    EXPECT_EQ(host->openFile(folder.file("noextension")), E_INVALIDARG);
    EXPECT_EQ(callsStartingWith(L"LoadTestFile").size(), 1u);
    EXPECT_EQ(host->pressFileOpenOptions(L"TST"), S_OK);
    EXPECT_EQ(callsStartingWith(L"ShowTestOptions").size(), 1u);

    // Disconnected, the add-in takes its type away.
    EXPECT_EQ(host->unloadAddin(), S_OK);
    EXPECT_TRUE(host->app().fileOpenItems().empty());
    EXPECT_EQ(host->openFile(model), E_INVALIDARG);
}

TEST_F(HostAddinTest, CommandItemsShowTheirEnableStateAndCallBackWhenUsed)
{
    loadAddin();
    const cxplat::HostCommandGroup* group = host->commandGroup(hosttest::kGroupId);
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->active());
    EXPECT_TRUE(group->hasToolbar());
    EXPECT_FALSE(group->hasMenu());
    EXPECT_EQ(group->title(), L"Test");
    ASSERT_EQ(group->items().size(), 1u);
    EXPECT_EQ(group->items().front().callback, L"ToggleMark");

    // The group shows in parts only.
    EXPECT_FALSE(host->commandState(L"CmdMark"));
    EXPECT_FALSE(host->clickCommand(L"CmdMark"));
    host->newDocument(cxplat::kDocumentAssembly);
    EXPECT_FALSE(host->commandState(L"CmdMark"));
    host->newPart();
    EXPECT_EQ(host->commandState(L"CmdMark"), cxplat::kCommandEnabled);
    // The click runs ToggleMark, and the state read next has gone from enabled to checked. The
    // single log line also proves that the earlier click, made with no document open, never
    // reached the add-in.
    EXPECT_EQ(host->clickCommand(L"CmdMark"), S_OK);
    EXPECT_EQ(host->commandState(L"CmdMark"), cxplat::kCommandChecked);
    EXPECT_EQ(callsStartingWith(L"ToggleMark"), Lines{L"ToggleMark on"});
    EXPECT_FALSE(host->commandState(L"CmdNothing"));

    // An activated group takes no more items.
    ComPtr<IHostCommandGroup> held(host->commandGroup(hosttest::kGroupId));
    LONG index = 0;
    EXPECT_EQ(held->AddCommandItem(ComBstr(L"Late").get(), -1, nullptr, nullptr, 0, nullptr, nullptr, 9, &index), E_UNEXPECTED);
    EXPECT_EQ(index, -1);

    EXPECT_EQ(host->unloadAddin(), S_OK);
    EXPECT_FALSE(host->commandGroup(hosttest::kGroupId));
    EXPECT_FALSE(host->commandState(L"CmdMark"));
}

} // namespace
