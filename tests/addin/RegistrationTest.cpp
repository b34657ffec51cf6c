// The module's entry points: registration and removal of its classes, AppID, type library and
// the host's add-in key; class objects and the unload test; the registrar script reader.
#include "addin/AddinIds.h"
#include "addin/AddinInterfaces.h"
#include "addin/AddinModule.h"
#include "addin/Registrar.h"
#include "addin/SwAddin.h"
#include "fixtures/DebugCapture.h"
#include "fixtures/TempDirectory.h"
#include "platform/ComClassFactory.h"
#include "platform/ComObject.h"
#include "platform/Registry.h"

#include "platform/HostAddinApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using cxplat::ComPtr;

// A path with a quote in it: replacements must not be read as script text.
constexpr std::wstring_view kModulePath = L"C:\\Users\\O'Hara\\Quarlo\\cxSwAddinU.dll";
// kModulePath without its last backslash and file name; registration is expected to work this out
// for the type library's HELPDIR.
constexpr std::wstring_view kModuleFolder = L"C:\\Users\\O'Hara\\Quarlo";

// The caller closes the key. A failure is recorded but does not end the test, and the key that
// comes back is then whatever regCreateKey left, null to begin with. Parents that do not exist are
// made on the way, which the seeding relies on.
HKEY createKey(HKEY root, std::wstring_view path)
{
    HKEY key = nullptr;
    EXPECT_EQ(cxplat::regCreateKey(root, path, KEY_ALL_ACCESS, &key), ERROR_SUCCESS) << cxplat::toUtf8(path);
    return key;
}

// Opens, writes and closes in one step, so that no handle stays open across a registration or
// removal.
void setString(HKEY root, std::wstring_view path, std::wstring_view name, std::wstring_view text)
{
    HKEY key = createKey(root, path);
    EXPECT_EQ(cxplat::regSetString(key, name, text), ERROR_SUCCESS);
    cxplat::regCloseKey(key);
}

// Opens for reading only, so asking never creates the key. Any failure to open counts as absence.
bool hasKey(HKEY root, std::wstring_view path)
{
    HKEY key = nullptr;
    if (cxplat::regOpenKey(root, path, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    cxplat::regCloseKey(key);
    return true;
}

// Gives nullopt when the text cannot be read, which keeps an absent value apart from one that is
// there with an empty text. Comparisons with nullopt below check that a value is gone.
std::optional<std::wstring> stringAt(HKEY root, std::wstring_view path, std::wstring_view name = L"")
{
    std::wstring text;
    if (cxplat::regGetString(root, path, name, &text) != ERROR_SUCCESS)
        return std::nullopt;
    return text;
}

std::wstring guidText(const GUID& id) { return cxplat::guidToString(id); }

// A machine that has seen other software: the shared parent keys exist, most with neighbours.
void seedMachineRegistry()
{
    setString(HKEY_CLASSES_ROOT, L".txt", L"", L"txtfile");
    // The neighbours sit below CLSID, AppID, TypeLib and Interface, the same parents the module
    // writes into. A removal that took a parent along would lose them and show when the registry
    // texts are compared.
    setString(HKEY_CLASSES_ROOT, L"CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32", L"",
              L"C:\\Windows\\other.dll");
    setString(HKEY_CLASSES_ROOT, L"AppID\\other.exe", L"AppID", L"{00000000-1111-2222-3333-444444444444}");
    setString(HKEY_CLASSES_ROOT, L"TypeLib\\{00000000-1111-2222-3333-555555555555}\\1.0", L"", L"Other Library");
    setString(HKEY_CLASSES_ROOT, L"Interface\\{00000000-1111-2222-3333-666666666666}", L"", L"IOther");
    // No other add-in: the host's key must stay even when the module's entry was all it held.
    cxplat::regCloseKey(createKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\SolidWorks\\AddIns"));
    setString(HKEY_CURRENT_USER, L"Software\\Corvex\\ZA-RO", L"Language", L"English");
}

// Runs each test on a freshly seeded registry with the module loaded. SetUp takes two baselines,
// the registry's text and the number of live COM objects, and the tests and TearDown compare
// against them.
class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cxplat::useRegistryFile({});
        seedMachineRegistry();
        // Taken after the seeding and before the module loads. A test that later finds the same
        // text therefore also shows that loading left no entry behind.
        machine = cxplat::processRegistryText();
        // Counted before the load, so that class factories the module makes and keeps show up as a
        // difference if unloading does not release them.
        objects = cxplat::liveComObjectCount();
        ASSERT_NE(LoadAddinModule(kModulePath), nullptr);
    }

    void TearDown() override
    {
        // Comes before the count, since the module may still hold its factories. The pointers
        // local to a test body are already gone by now. Some tests have unloaded the module
        // themselves, so a second unload has to be harmless.
        UnloadAddinModule();
        EXPECT_EQ(cxplat::liveComObjectCount(), objects) << "the module's objects outlived it";
        EXPECT_EQ(cxSwAddin::Instance(), nullptr);
        // Leaves no entries, and no registry file a test has switched to, for the tests that
        // follow.
        cxplat::resetProcessRegistry();
    }

    std::string machine;
    long objects = 0;
};

// --- registration ---

struct ClassLayout {
    // Refers to the entry in kAddinClasses and does not copy it, so the ProgID and class id
    // checked are the ones the module itself uses. The other members are spelled out here as the
    // expected result.
    const cxAddinClassInfo& info;
    std::wstring_view description;
    std::wstring_view threadingModel;
    // Whether the class key has an AppID value at all, whatever its text.
    bool appIdValue;
    std::wstring_view namedProgId; // CurVer without ".1" and VersionIndependentProgID
};

// Rows are tied to kAddinClasses by position, so a change of order there has to be followed here.
// A class added there is not checked by this table until it gets a row.
const ClassLayout kLayouts[] = {
    {kAddinClasses[0], L"cxSwPartDoc Class", L"Apartment", true, L"cxSwAddin.cxSwPartDoc"},
    {kAddinClasses[1], L"cxSwAddin Class", L"Apartment", true, L"cxSwAddin.cxSwAddin"},
    {kAddinClasses[2], L"cxSwImportedSurfFeature Class", L"Apartment", false, L"cxSwAddin.cxSwImportedSurfFeature"},
    {kAddinClasses[3], L"cxSwMouse Class", L"Apartment", false, L"cxSwAddin.cxSwMouse"},
    {kAddinClasses[4], L"cxSwTriadHandler Class", L"Both", false, L"cxSwAddin.cxSwTriadHandler"},
    {kAddinClasses[5], L"cxSwUndoController Class", L"Apartment", false, L"cxSwAddin.cxSwUndoController"},
    {kAddinClasses[6], L"cxSwModelView Class", L"Apartment", true, L"cxSwAddin.cxSwModelView"},
    {kAddinClasses[7], L"cxSwImportedSurfacePMP Class", L"Apartment", true, L"cxSwAddin.cxSwImportedSurfacePMP"},
    {kAddinClasses[8], L"cxSwImportedSurfacePMPageHandler Class", L"Apartment", false,
     L"cxSwAddin.cxSwImportedSurfacePMPageHandler"},
};

// Registers once, then walks the table and reads back, for each class, the versioned ProgID, the
// plain ProgID and the class key, which have to point at one another.
TEST_F(RegistrationTest, RegistrationWritesEveryClassWithItsProgIds)
{
    ASSERT_EQ(DllRegisterServer(), S_OK);
    const std::wstring library = guidText(LIBID_cxSwAddinLib);
    for (const ClassLayout& layout : kLayouts) {
        SCOPED_TRACE(cxplat::toUtf8(layout.info.className));
        const std::wstring clsid = guidText(layout.info.clsid);
        const std::wstring progId(layout.info.progId);
        // The ProgID keys come from the module's own entry, while CurVer and
        // VersionIndependentProgID are compared with namedProgId. The two differ for the page
        // handler: its key is "cxSwAddin.PMPageHandler.1", but CurVer reads
        // "cxSwAddin.cxSwImportedSurfacePMPageHandler.1".
        const std::wstring versioned = progId + L".1";
        EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, versioned), layout.description);
        EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, versioned + L"\\CLSID"), clsid);
        EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, progId), layout.description);
        EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, progId + L"\\CLSID"), clsid);
        EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, progId + L"\\CurVer"), std::wstring(layout.namedProgId) + L".1");

        const std::wstring classKey = L"CLSID\\" + clsid;
        EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, classKey), layout.description);
        EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, classKey + L"\\ProgID"), versioned);
        EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, classKey + L"\\VersionIndependentProgID"), layout.namedProgId);
        EXPECT_TRUE(hasKey(HKEY_CLASSES_ROOT, classKey + L"\\Programmable"));
        EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, classKey + L"\\InprocServer32"), kModulePath);
        EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, classKey + L"\\InprocServer32", L"ThreadingModel"), layout.threadingModel);
        EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, classKey + L"\\TypeLib"), library);
        // A class without the value must give nullopt: an AppID value that is present, even with
        // no text, would fail for the rows marked false.
        EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, classKey, L"AppID"),
                  layout.appIdValue ? std::optional<std::wstring>(L"") : std::nullopt);
    }
    // The page handler's keys carry the short name; CurVer and the independent ProgID do not.
    EXPECT_TRUE(hasKey(HKEY_CLASSES_ROOT, L"cxSwAddin.PMPageHandler.1"));
    // The long name appears only as text inside other keys; no key of that name may be made.
    EXPECT_FALSE(hasKey(HKEY_CLASSES_ROOT, L"cxSwAddin.cxSwImportedSurfacePMPageHandler"));
}

TEST_F(RegistrationTest, RegistrationWritesTheAppIdTheHostKeyAndTheTypeLibrary)
{
    ASSERT_EQ(DllRegisterServer(), S_OK);
    const std::wstring appId = guidText(APPID_cxSwAddin);
    EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, L"AppID\\" + appId), L"cxSwAddin");
    EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, L"AppID\\cxSwAddin.DLL", L"AppID"), appId);

    const std::wstring hostKey = L"SOFTWARE\\SolidWorks\\AddIns\\" + guidText(CLSID_cxSwAddin);
    // Starts at 1 so that the check for 0 below cannot pass on a variable that was never written.
    DWORD loadAtStart = 1;
    EXPECT_EQ(cxplat::regGetDword(HKEY_LOCAL_MACHINE, hostKey, L"", &loadAtStart), ERROR_SUCCESS);
    EXPECT_EQ(loadAtStart, 0u);
    EXPECT_EQ(stringAt(HKEY_LOCAL_MACHINE, hostKey, L"Title"), L"Quarlo for SolidWorks");
    EXPECT_EQ(stringAt(HKEY_LOCAL_MACHINE, hostKey, L"Description"), L"Freeform and organic modeling");
    // Only the add-in object is listed for the host.
    EXPECT_FALSE(hasKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\SolidWorks\\AddIns\\" + guidText(CLSID_cxSwPartDoc)));

    const std::wstring library = guidText(LIBID_cxSwAddinLib);
    // Library and interfaces carry the same version, 1.1, here as part of the key's path and below
    // as the Version value of each interface.
    const std::wstring version = L"TypeLib\\" + library + L"\\1.1";
    EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, version), L"Quarlo for SolidWorks 1.1 Type Library");
    EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, version + L"\\409\\win32"), kModulePath);
    EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, version + L"\\FLAGS"), L"0");
    EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, version + L"\\HELPDIR"), kModuleFolder);
    // Goes over kAddinClasses itself and not over kLayouts, so a class added to the module is
    // checked here without a new row.
    for (const cxAddinClassInfo& info : kAddinClasses) {
        const std::wstring key = L"Interface\\" + guidText(info.iid);
        EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, key), L"I" + std::wstring(info.className));
        EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, key + L"\\TypeLib"), library);
        EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, key + L"\\TypeLib", L"Version"), L"1.1");
        EXPECT_EQ(stringAt(HKEY_CLASSES_ROOT, key + L"\\ProxyStubClsid32"), L"{00020424-0000-0000-C000-000000000046}");
    }
}

// Compares the registry's whole text, so one entry too many or too few anywhere is enough to fail.
// The steps cover a removal with nothing registered, two registrations in a row, and a removal
// after them.
TEST_F(RegistrationTest, UnregistrationGivesBackTheMachineAsItWas)
{
    // Removing what was never there changes nothing.
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(cxplat::processRegistryText(), machine);

    ASSERT_EQ(DllRegisterServer(), S_OK);
    // The text after the first registration is what the second must reproduce, so registering
    // again may neither add entries nor change any.
    const std::string registered = cxplat::processRegistryText();
    ASSERT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(cxplat::processRegistryText(), registered) << "a second registration changed the entries";

    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(cxplat::processRegistryText(), machine);
}

// The keys named after the module's own ids must go with all they hold, including entries the
// registration never wrote, while the shared parents above them stay.
TEST_F(RegistrationTest, UnregistrationRemovesWhatIsLeftOfAnOlderInstallation)
{
    ASSERT_EQ(DllRegisterServer(), S_OK);
    // Entries that an older build or the host added below keys the module owns.
    setString(HKEY_CLASSES_ROOT, L"CLSID\\" + guidText(CLSID_cxSwAddin) + L"\\Implemented Categories", L"", L"x");
    // A value on a key the module owns, next to the values the registration wrote there.
    setString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\SolidWorks\\AddIns\\" + guidText(CLSID_cxSwAddin), L"Version", L"1");
    // A subkey beside the 409 one that registration writes. Deleting only the known entries would
    // leave it, and with it the library's whole branch.
    setString(HKEY_CLASSES_ROOT, L"TypeLib\\" + guidText(LIBID_cxSwAddinLib) + L"\\1.1\\0\\win64", L"", L"old");
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(cxplat::processRegistryText(), machine);
}

// Two separate causes are tried: first no module is loaded, then the module is there but the
// registry refuses to be written. Both must leave no half-made registration.
TEST_F(RegistrationTest, RegistrationFailsCleanlyWithoutTheModuleOrAWritableRegistry)
{
    UnloadAddinModule();
    EXPECT_TRUE(FAILED(DllRegisterServer()));
    EXPECT_EQ(cxplat::processRegistryText(), machine);
    // Loaded again so that the failure below can only come from the registry.
    ASSERT_NE(LoadAddinModule(kModulePath), nullptr);

    // A registry whose file cannot be written takes no change.
    cxtest::TempDirectory directory;
    // The folder is never created, so writing the file has to fail. This call also replaces the
    // seeded registry, which is why the text in machine is not compared from here on.
    cxplat::useRegistryFile(directory.file("missing-folder") / "registry.cxreg");
    cxtest::DebugCapture capture;
    // The registry's own error has to come through as an HRESULT and not as a general failure.
    EXPECT_EQ(DllRegisterServer(), HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
    EXPECT_EQ(DllUnregisterServer(), S_OK) << "nothing of the module is there to remove";
    // The seeded AppID key went with the former registry, so even this shared parent would show
    // here if part of the failed registration had stayed.
    EXPECT_FALSE(hasKey(HKEY_CLASSES_ROOT, L"AppID"));
}

// --- class objects ---

TEST_F(RegistrationTest, ClassObjectsOfOtherServersAndNullOutArgumentsAreRefused)
{
    const CLSID foreign = cxplat::makeGuid("00000000-1111-2222-3333-444444444444");
    // Starts as a pointer that is not null, so the check below shows that the refusal itself
    // cleared it. Callers may rely on a null result after a failure.
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(DllGetClassObject(foreign, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(DllGetClassObject(CLSID_cxSwAddin, IID_IClassFactory, nullptr), E_POINTER);
    // The factory answers only its own interfaces; the MFC factories then answer for it.
    object = reinterpret_cast<void*>(0x1);
    // IcxSwAddin is an interface of the object the factory makes, not of the factory. The id is
    // the module's own, yet the answer is the same as for a foreign class, and the pointer is
    // cleared again.
    EXPECT_EQ(DllGetClassObject(CLSID_cxSwAddin, IID_IcxSwAddin, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
}

// Goes over all of kAddinClasses, so a class that is registered but has no factory fails here
// before a host could ask for it.
TEST_F(RegistrationTest, EveryRegisteredClassHasAClassObject)
{
    for (const cxAddinClassInfo& info : kAddinClasses) {
        // Made anew for each class, so the count below belongs to this class alone. Besides
        // succeeding, the request may write nothing to the debug output.
        cxtest::DebugCapture capture;
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(DllGetClassObject(info.clsid, IID_IClassFactory, factory.putVoid()), S_OK) << info.clsid;
        EXPECT_EQ(capture.count(), 0u) << info.clsid;
    }
}

// Goes a step further than the factories and makes the objects. The later parts check how a
// handler answers when it was made on its own, without the session that would normally own it.
TEST_F(RegistrationTest, TheSessionsClassesHaveClassObjects)
{
    for (const CLSID& clsid : {CLSID_cxSwMouse, CLSID_cxSwUndoController, CLSID_cxSwImportedSurfPMP,
                               CLSID_cxSwImportedSurfPMPageHandler, CLSID_cxSwTriadHandler}) {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(DllGetClassObject(clsid, IID_IClassFactory, factory.putVoid()), S_OK) << clsid;
        ComPtr<IUnknown> object;
        // Asks for IUnknown, which every COM object has, so one loop serves classes with different
        // interfaces. The null first argument means that the object is not part of an outer one.
        ASSERT_EQ(factory->CreateInstance(nullptr, cxplat::iidOf<IUnknown>, object.putVoid()), S_OK);
        EXPECT_TRUE(object);
    }
    ComPtr<IClassFactory> factory;
    // The pointer is filled again for each class from here on. A factory reference lost on the way
    // would show in TearDown's count of live objects.
    ASSERT_EQ(DllGetClassObject(CLSID_cxSwUndoController, IID_IClassFactory, factory.putVoid()), S_OK);
    ComPtr<IHostUndoHandler> undo;
    ASSERT_EQ(factory->CreateInstance(nullptr, cxplat::iidOf<IHostUndoHandler>, undo.putVoid()), S_OK);
    EXPECT_EQ(undo->OnUndo(), S_FALSE); // no feature record is ever handed to it
    EXPECT_EQ(undo->OnRedo(), S_OK);
    // The triad's handler made by its class object serves no session: every drag call says so.
    ASSERT_EQ(DllGetClassObject(CLSID_cxSwTriadHandler, IID_IClassFactory, factory.putVoid()), S_OK);
    ComPtr<IHostManipulatorHandler> drags;
    ASSERT_EQ(factory->CreateInstance(nullptr, cxplat::iidOf<IHostManipulatorHandler>, drags.putVoid()), S_OK);
    // The manipulator is null in these calls and no session exists, so the handler has to answer
    // before it uses either.
    EXPECT_EQ(drags->OnHandleSelected(nullptr, 1), S_FALSE);
    EXPECT_EQ(drags->OnBeginDrag(nullptr, 1), S_FALSE);
    EXPECT_EQ(drags->OnUpdateDrag(nullptr, 1, nullptr), S_FALSE);
    EXPECT_EQ(drags->OnEndDrag(nullptr, 1), S_FALSE);
    EXPECT_EQ(drags->OnEndDragNoUpdate(nullptr, 1), S_FALSE);

    // A page handler made alone has no session and no page to serve.
    ASSERT_EQ(DllGetClassObject(CLSID_cxSwImportedSurfPMPageHandler, IID_IClassFactory, factory.putVoid()), S_OK);
    ComPtr<IHostPageHandler> page;
    ASSERT_EQ(factory->CreateInstance(nullptr, cxplat::iidOf<IHostPageHandler>, page.putVoid()), S_OK);
    // Activation is the one call here that fails outright, since there is no page to show. Undo,
    // redo and a button press answer S_FALSE.
    EXPECT_EQ(page->AfterActivation(), E_FAIL);
    EXPECT_EQ(page->OnUndo(), S_FALSE);
    EXPECT_EQ(page->OnRedo(), S_FALSE);
    EXPECT_EQ(page->OnButtonPress(17), S_FALSE);
    // Closing succeeds even without a session.
    EXPECT_EQ(page->OnClose(1), S_OK);
    EXPECT_EQ(page->AfterClose(), S_OK);
}

// Follows DllCanUnloadNow through the things that may hold the module: a kept class factory does
// not, while a living object or a server lock does. Each hold is released again, and the answer
// has to return to S_OK.
TEST_F(RegistrationTest, TheModuleStaysWhileItsObjectsLive)
{
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_cxSwAddin, IID_IClassFactory, factory.putVoid()), S_OK);
    ComPtr<IClassFactory> again;
    ASSERT_EQ(DllGetClassObject(CLSID_cxSwAddin, IID_IClassFactory, again.putVoid()), S_OK);
    EXPECT_EQ(again, factory) << "the class factory is made once and kept";
    // Only the second reference ends here. The first is still held in factory, and the module must
    // say that it can unload all the same.
    again.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK) << "a class factory alone does not hold the module";

    // The instance is reached through cxSwAddin::Instance() while the object lives. Releasing this
    // one reference has to destroy the object, which clears the instance and frees the module.
    ComPtr<IcxSwAddin> addin;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IcxSwAddin, addin.putVoid()), S_OK);
    ASSERT_TRUE(addin);
    EXPECT_NE(cxSwAddin::Instance(), nullptr);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    addin.reset();
    EXPECT_EQ(cxSwAddin::Instance(), nullptr);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // Locks and unlocks are counted in pairs. The factory is held throughout, so the change of
    // answer comes from the lock alone.
    factory->LockServer(1);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    factory->LockServer(0);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// Looks at the process's class table, from which hosts create objects by name, and not at the
// registry: nothing has been registered in this test, loading alone must have entered the classes.
TEST_F(RegistrationTest, LoadingEntersTheBuiltClassesByEitherProgId)
{
    cxplat::ComClassTable& classes = cxplat::ComClassTable::process();
    for (const CLSID& clsid : {CLSID_cxSwAddin, CLSID_cxSwPartDoc, CLSID_cxSwModelView}) {
        // Each id in the list above must have its entry in kAddinClasses, because the result of
        // the search is used without a test for the end.
        const auto& info = *std::find_if(kAddinClasses.begin(), kAddinClasses.end(),
                                         [&](const cxAddinClassInfo& entry) { return entry.clsid == clsid; });
        for (const std::wstring& progId : {std::wstring(info.progId), std::wstring(info.progId) + L".1"}) {
            // Set to zero for each lookup, so an id found in an earlier pass cannot make a failed
            // lookup look right.
            CLSID found{};
            EXPECT_EQ(classes.clsidFromProgId(progId, &found), S_OK) << cxplat::toUtf8(progId);
            EXPECT_EQ(found, clsid);
        }
    }
    ComPtr<IcxSwModelView> view;
    // Creates one object by its versioned name and the next by class id, the two ways into the
    // table.
    ASSERT_EQ(classes.createInstance(std::wstring_view(L"cxSwAddin.cxSwModelView.1"), nullptr, IID_IcxSwModelView,
                                     view.putVoid()),
              S_OK);
    ComPtr<IcxSwPartDoc> document;
    ASSERT_EQ(classes.createInstance(CLSID_cxSwPartDoc, nullptr, IID_IcxSwPartDoc, document.putVoid()), S_OK);
    // Both objects must be gone before the module is unloaded, or the count below would include
    // them.
    view.reset();
    document.reset();

    UnloadAddinModule();
    EXPECT_FALSE(classes.contains(CLSID_cxSwAddin));
    // The baseline dates from before the load, so this shows that the factories made for the two
    // objects went with the module. TearDown unloads once more and counts again.
    EXPECT_EQ(cxplat::liveComObjectCount(), objects) << "the module's term keeps no class factory";
    EXPECT_TRUE(FAILED(DllRegisterServer())) << "the module is gone";
}

// --- the registrar ---

class RegistrarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cxplat::useRegistryFile({});
        // A key that belongs to someone else, inside which the scripts put their entries; it has
        // to outlast each removal.
        setString(HKEY_CURRENT_USER, L"Software\\Shared", L"Owner", L"someone else");
        // Taken after the foreign key is written, so the text in before includes it.
        before = cxplat::processRegistryText();
        // The text contains a quote and backslashes, which a script could not hold in this form. A
        // replacement must therefore go into the value as it is.
        registrar.setReplacement(L"MODULE", L"C:\\It's here\\x.dll");
    }
    // Only the registry needs resetting, as these tests use a registrar of their own and load no
    // module.
    void TearDown() override { cxplat::resetProcessRegistry(); }

    cxRegistrar registrar;
    std::string before;
};

// Shows the three kinds of key at removal. NoRemove keys stay, a plain key goes once nothing is
// left in it, and a ForceRemove key goes with everything below it.
TEST_F(RegistrarTest, RemovalTakesOnlyWhatTheScriptOwns)
{
    // A raw string, so the script's quotes and percent signs stand as the registrar reads them.
    // Inside a quoted text both are written twice to mean one.
    const std::wstring_view script = LR"(HKCU
{
	NoRemove Software
	{
		NoRemove Shared
		{
			val Mine = s '100%% ''quoted'' %MODULE%'
			Plain = s 'default'
			{
				val Number = d '0x10'
				Inner
			}
			ForceRemove Whole = d '7'
			{
				Child
			}
		}
	}
})";
    ASSERT_EQ(registrar.registerScript(script), S_OK);
    // Traced from '100%% ''quoted'' %MODULE%': the double percent sign becomes one, each doubled
    // quote becomes one, and %MODULE% gives way to the path. The quote in "It's" does not end the
    // text.
    EXPECT_EQ(stringAt(HKEY_CURRENT_USER, L"Software\\Shared", L"Mine"), L"100% 'quoted' C:\\It's here\\x.dll");
    DWORD number = 0;
    EXPECT_EQ(cxplat::regGetDword(HKEY_CURRENT_USER, L"Software\\Shared\\Plain", L"Number", &number), ERROR_SUCCESS);
    // The script says '0x10', so hexadecimal numbers are accepted: 1 times 16 is 16.
    EXPECT_EQ(number, 16u);
    EXPECT_TRUE(hasKey(HKEY_CURRENT_USER, L"Software\\Shared\\Plain\\Inner"));
    EXPECT_TRUE(hasKey(HKEY_CURRENT_USER, L"Software\\Shared\\Whole\\Child"));

    // What others add stays below plain keys and goes with ForceRemove ones.
    setString(HKEY_CURRENT_USER, L"Software\\Shared\\Plain", L"Foreign", L"kept");
    // A key the script never names, below Whole.
    setString(HKEY_CURRENT_USER, L"Software\\Shared\\Whole\\Added", L"", L"removed");
    ASSERT_EQ(registrar.unregisterScript(script), S_OK);
    EXPECT_EQ(stringAt(HKEY_CURRENT_USER, L"Software\\Shared\\Plain", L"Foreign"), L"kept");
    // The script's own value is gone although the key had to stay for the foreign one: removal
    // works value by value, not only key by key.
    EXPECT_EQ(stringAt(HKEY_CURRENT_USER, L"Software\\Shared\\Plain"), std::nullopt);
    EXPECT_FALSE(hasKey(HKEY_CURRENT_USER, L"Software\\Shared\\Plain\\Inner"));
    EXPECT_FALSE(hasKey(HKEY_CURRENT_USER, L"Software\\Shared\\Whole"));
    EXPECT_EQ(stringAt(HKEY_CURRENT_USER, L"Software\\Shared", L"Mine"), std::nullopt);

    // Without the foreign value the plain key goes too, and the registry is as before.
    setString(HKEY_CURRENT_USER, L"Software\\Shared\\Plain", L"", L"default");
    // The key still exists at this point, so this opens it in order to delete the foreign value.
    // Only the default text written just above is left for the removal to find.
    HKEY plain = createKey(HKEY_CURRENT_USER, L"Software\\Shared\\Plain");
    ASSERT_EQ(cxplat::regDeleteValue(plain, L"Foreign"), ERROR_SUCCESS);
    cxplat::regCloseKey(plain);
    // Most of the script's entries were removed by the first call, so this also shows that missing
    // ones are passed over without an error.
    ASSERT_EQ(registrar.unregisterScript(script), S_OK);
    EXPECT_EQ(cxplat::processRegistryText(), before);
}

// A script is taken as a whole or not at all: registering and removing must both refuse it and
// leave the registry's text as it was.
TEST_F(RegistrarTest, AMalformedScriptChangesNothing)
{
    // The array below holds views and no copies, so this string has to be complete before the
    // array is made and has to live until the loop ends.
    std::wstring deep = L"HKCU {";
    for (int i = 0; i < 40; ++i)
        deep += L" Key {";
    // In the entry with the stray end, a valid value comes before the fault. An unchanged registry
    // therefore shows that the script is read to its end before anything is written. The number
    // 4294967296 is one more than the 4294967295 that 32 bits can hold.
    const std::wstring_view scripts[] = {
        L"HKCU { Good = s 'x' ",                        // a block without its end
        L"HKCU { Good = s 'x' } }",                     // a stray end
        L"HKXX { Good = s 'x' }",                       // no such root
        L"{ Good = s 'x' }",                            // no root
        L"HKCU { Good = s 'unterminated }",             // a quote without its end
        L"HKCU { Good = s '%UNKNOWN%' }",               // a placeholder without a text
        L"HKCU { Good = s '50% off' }",                 // a lone percent sign
        L"HKCU { Good = x 'x' }",                       // no such value type
        L"HKCU { Good = d '12z' }",                     // not a number
        L"HKCU { Good = d '4294967296' }",              // beyond 32 bits
        L"HKCU { val = s 'x' }",                        // a value without a name
        L"HKCU { val Name s 'x' }",                     // '=' missing
        L"HKCU { NoRemove val Name = s 'x' }",          // a mark on a value
        L"HKCU { 'a\\b' }",                             // a path for a name
        L"HKCU { '' }",                                 // an empty name
        L"HKCU { Good = }",                             // a value missing
        L"HKCU { Good = s 'x'{ } }",                    // text glued to a quote
        L"HKCU { val Root = s 'x' }",                   // a value on a root
        L"HKCU { it's }",                               // a quote inside a name
        deep,                                           // nested too deep
    };
    cxtest::DebugCapture capture;
    for (std::wstring_view script : scripts) {
        EXPECT_EQ(registrar.registerScript(script), cxRegistrar::kScriptError) << cxplat::toUtf8(script);
        // Removal reads the script by the same rules, so a faulty one cannot delete part of what
        // it names.
        EXPECT_EQ(registrar.unregisterScript(script), cxRegistrar::kScriptError) << cxplat::toUtf8(script);
        EXPECT_EQ(cxplat::processRegistryText(), before) << cxplat::toUtf8(script);
    }
    // Twenty scripts, each refused once by registering and once by removing, make forty messages:
    // exactly one for each refusal.
    EXPECT_EQ(capture.count(), 2 * std::size(scripts)) << "each refusal says why";
}

// The script is sound here, so the result has to be the registry's error and not kScriptError; a
// caller can tell the two apart.
TEST_F(RegistrarTest, ARegistryFailureIsReported)
{
    cxtest::TempDirectory directory;
    cxplat::useRegistryFile(directory.file("missing-folder") / "registry.cxreg");
    cxtest::DebugCapture capture;
    EXPECT_EQ(registrar.registerScript(L"HKCU { Software { Mine = s 'x' } }"), HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
    // Succeeds on the same registry that cannot be written, because the failed registration left
    // no key and removal then has nothing to change.
    EXPECT_EQ(registrar.unregisterScript(L"HKCU { Software { Mine = s 'x' } }"), S_OK) << "nothing there to remove";
}

} // namespace
