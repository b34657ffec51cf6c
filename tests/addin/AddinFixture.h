// The add-in installed in a folder of its own (module file, English language file, icon
// folder) and entered in the process, an empty registry, scripted dialogs, and a simulated
// host; at the end it proves the host, the add-in and what they made went away.
#pragma once

#include "fixtures/TempDirectory.h"
#include "platform/HostHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace addintest {

// Copies the English language file into folder/lang/<language>/cxSwAddinResU.dll.
void installLanguageFile(const std::filesystem::path& moduleFolder, const std::wstring& language = L"English");

class AddinFixture : public ::testing::Test {
protected:
    AddinFixture();
    ~AddinFixture() override;
    void TearDown() override;

    // Makes the host when there is none yet.
    cxplat::HostHarness& startHost(cxplat::HostSettings settings = {});
    // Loads the add-in by its ProgID into the host (started when needed): ConnectToSW's result.
    HRESULT connect();
    // The same through the host recorder (RecordingHost.h).
    HRESULT connectRecorded();

    cxtest::TempDirectory installation;
    std::filesystem::path modulePath;
    std::unique_ptr<cxplat::HostHarness> host;

private:
    long mObjects;
};

} // namespace addintest
