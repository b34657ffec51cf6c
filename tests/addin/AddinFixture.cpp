/*
 * Gives each add-in test a private installation folder with a module file and the English strings,
 * and returns process-wide state to a known start. The constructor prepares the folder and loads
 * the module; a test then starts the host on demand through connect or connectRecorded. TearDown
 * dismantles host and module in that order and compares the live object count with the one taken
 * at construction.
 */
#include "AddinFixture.h"

#include "RecordingHost.h"
#include "addin/AddinFiles.h"
#include "addin/AddinModule.h"
#include "platform/ComObject.h"
#include "platform/Registry.h"
#include "platform/WinShimsDialogs.h"
#include "platform/WinShimsShell.h"
#include "platform/WinShimsSystemInfo.h"

#include <cstdlib>
#include <fstream>

namespace addintest {

namespace fs = std::filesystem;

void installLanguageFile(const fs::path& moduleFolder, const std::wstring& language)
{
    const char* source = std::getenv("CX_SOURCE_DIR");
    // A fatal assertion leaves only this function; the caller carries on without the language
    // file.
    ASSERT_NE(source, nullptr) << "CX_SOURCE_DIR names the source tree";
    const fs::path target = moduleFolder / "lang" / language / "cxSwAddinResU.dll";
    fs::create_directories(target.parent_path());
    // The English texts are copied whatever language is given, which changes only the folder name.
    fs::copy_file(fs::path(source) / "addin/resources/English.strings", target, fs::copy_options::overwrite_existing);
}

// The count is taken before anything is set up, so objects left by an earlier test aren't blamed
// on this one.
AddinFixture::AddinFixture() : mObjects(cxplat::liveComObjectCount())
{
    cxplat::resetProcessRegistry();
    cxplat::resetDialogs();
    cxplat::setDialogEcho(false);
    cxplat::resetShellExecuteLog();
    cxplat::setUserDefaultLangId(MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT));
    unsetenv("CX_UPDATE_SERVER");
    ResetAddinResources();
    modulePath = installation.file("cxSwAddinU.dll");
    std::ofstream(modulePath, std::ios::binary) << "module";
    fs::create_directories(installation.path() / "data" / "icons");
    installLanguageFile(installation.path());
    LoadAddinModule(modulePath.wstring());
    registerRecordingAddin();
    hostCalls() = HostCallLog{};
}

AddinFixture::~AddinFixture()
{
    ResetAddinResources();
    cxplat::setUserDefaultLangId(std::nullopt);
    cxplat::resetDialogs();
    cxplat::resetShellExecuteLog();
    cxplat::resetProcessRegistry();
}

void AddinFixture::TearDown()
{
    // The host goes first, as it holds documents and the loaded add-in; counting before both are
    // gone would report them as leaks.
    host.reset();
    // The module's term lets go of the class factories it keeps.
    UnloadAddinModule();
    EXPECT_EQ(cxplat::liveComObjectCount(), mObjects) << "objects of the host or the add-in leaked";
}

// The settings matter only on the first call; later calls return the running host unchanged.
cxplat::HostHarness& AddinFixture::startHost(cxplat::HostSettings settings)
{
    if (!host)
        host = std::make_unique<cxplat::HostHarness>(settings);
    return *host;
}

HRESULT AddinFixture::connect()
{
    return startHost().loadAddin(L"cxSwAddin.cxSwAddin");
}

HRESULT AddinFixture::connectRecorded()
{
    return startHost().loadAddin(kRecordingAddinProgId);
}

} // namespace addintest
