// A small add-in for the host's own tests: it connects, registers a File > Open type and a
// command, listens to the application, document, view and mouse events, keeps a note per
// part in the part file's add-in storage, draws at repaint, and its macro feature class
// builds a flat square sheet (or two, sewn) from the feature's parameters.
#pragma once

#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/HostDocumentApi.h"
#include "platform/HostHarness.h"
#include "platform/WinShimsKeyboard.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hosttest {

inline constexpr wchar_t kAddinProgId[] = L"HostTest.Addin";
inline constexpr wchar_t kFeatureProgId[] = L"HostTest.Feature";
inline constexpr wchar_t kStorageName[] = L"HostTestStorage";
inline constexpr LONG kGroupId = 7;

// Registers the add-in and feature classes in the process's class table (again is fine).
void registerTestClasses();

// What the add-in and its feature class saw, one line per call or event, in order.
std::vector<std::wstring>& calls();
// Lines of calls() that start with prefix.
std::vector<std::wstring> callsStartingWith(std::wstring_view prefix);

// The add-in's notes per part title, written into and read from the part file.
std::map<std::wstring, std::wstring>& notes();

// Inserts the test feature into a document; the host's result.
HRESULT insertTestFeature(IHostModelDoc* document, LONG size, LONG sheets = 1);

// Resets calls() and notes().
void resetRecords();

// A started host with the test classes registered; proves at the end that the host, the
// add-in and everything they made went away.
class HostFixture : public ::testing::Test {
protected:
    HostFixture()
    {
        registerTestClasses();
        resetRecords();
        cxplat::resetKeyboard();
    }
    void TearDown() override
    {
        host.reset();
        EXPECT_EQ(cxplat::liveComObjectCount(), mObjects) << "objects of the host or the add-in leaked";
    }
    void loadAddin() { ASSERT_EQ(host->loadAddin(kAddinProgId), S_OK); }

    long mObjects = cxplat::liveComObjectCount(); // before the host below is made
    std::unique_ptr<cxplat::HostHarness> host = std::make_unique<cxplat::HostHarness>();
};

} // namespace hosttest
