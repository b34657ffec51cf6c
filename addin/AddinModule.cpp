/*
 * Hands out class factories for the add-in's COM classes, registers and unregisters them, and
 * reports whether the module may be unloaded. One object map joins each row of kAddinClasses to
 * the function that makes its factory, and the class requests, the registry scripts and the loader
 * all work from it. LoadAddinModule records the module and enters its classes in the process's
 * class table with DllGetClassObject as their source; UnloadAddinModule takes this back.
 * DllRegisterServer needs the module's path, so it fails until the module is loaded.
 */
#include "addin/AddinModule.h"

#include "addin/AddinFiles.h"
#include "addin/AddinIds.h"
#include "addin/ComBoundary.h"
#include "addin/ImportedSurfFeature.h"
#include "addin/ImportedSurfPMP.h"
#include "addin/ImportedSurfPMPageHandler.h"
#include "addin/Registrar.h"
#include "addin/RegistryScripts.h"
#include "addin/SwAddin.h"
#include "addin/SwMouse.h"
#include "addin/SwPartDoc.h"
#include "addin/SwTriadHandler.h"
#include "addin/SwUndoController.h"
#include "platform/DebugOutput.h"
#include "platform/WinShimsModules.h"
#include "platform/WinShimsText.h"

#include <array>
#include <mutex>
#include <string>

namespace {

constexpr HRESULT kModuleNotLoaded = HRESULT_FROM_WIN32(126); // ERROR_MOD_NOT_FOUND
constexpr HRESULT kScriptNotFound = HRESULT_FROM_WIN32(1814); // ERROR_RESOURCE_NAME_NOT_FOUND

using FactoryMaker = HRESULT (*)(cxplat::ComPtr<IClassFactory>& factory);

// The factory is tied to the module lock that DllCanUnloadNow reads. The output is assigned only
// on success, so a failed attempt leaves the caller's pointer as it was.
template <class T>
HRESULT makeFactory(cxplat::ComPtr<IClassFactory>& factory)
{
    cxplat::ComPtr<cxplat::ComClassFactory<T>> made;
    const HRESULT hr = cxplat::createComObject(made, &GetAddinModuleLock());
    if (SUCCEEDED(hr))
        factory = made.get();
    return hr;
}

// Null for the classes that are registered but not built yet.
FactoryMaker factoryMakerOf(const CLSID& clsid)
{
    if (clsid == CLSID_cxSwAddin)
        return &makeFactory<cxSwAddin>;
    if (clsid == CLSID_cxSwPartDoc)
        return &makeFactory<cxSwPartDoc>;
    if (clsid == CLSID_cxSwModelView)
        return &makeFactory<cxSwModelView>;
    if (clsid == CLSID_cxSwImportedSurfFeature)
        return &makeFactory<cxSwImportedSurfFeature>;
    if (clsid == CLSID_cxSwMouse)
        return &makeFactory<cxSwMouse>;
    if (clsid == CLSID_cxSwTriadHandler)
        return &makeFactory<cxSwTriadHandler>;
    if (clsid == CLSID_cxSwUndoController)
        return &makeFactory<cxSwUndoController>;
    if (clsid == CLSID_cxSwImportedSurfPMP)
        return &makeFactory<cxSwImportedSurfPMP>;
    if (clsid == CLSID_cxSwImportedSurfPMPageHandler)
        return &makeFactory<cxSwImportedSurfPMPageHandler>;
    return nullptr;
}

// The ATL side of the module: the object map with each class's factory, made on the first
// request and kept until the module's term.
class cxAtlModule {
public:
    // info and makeFactory are fixed by the constructor and read without the lock; only factory
    // changes later, and mLock guards it. info points into the constant class table, so it stays
    // valid for the whole process.
    struct Entry {
        const cxAddinClassInfo* info = nullptr;
        FactoryMaker makeFactory = nullptr;
        cxplat::ComPtr<IClassFactory> factory;
    };

    cxAtlModule()
    {
        for (std::size_t i = 0; i < kAddinClasses.size(); ++i)
            mObjectMap[i] = {&kAddinClasses[i], factoryMakerOf(kAddinClasses[i].clsid), nullptr};
    }

    const std::array<Entry, kAddinClasses.size()>& objectMap() const { return mObjectMap; }

    HRESULT getClassObject(const CLSID& clsid, const IID& iid, void** object)
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        Entry* entry = find(clsid);
        if (!entry)
            return CLASS_E_CLASSNOTAVAILABLE;
        if (!entry->makeFactory) {
            const std::string line = cxplat::toUtf8(entry->info->className) + " is not built yet: no class object\n";
            cxplat::outputDebugString(line.c_str());
            return CLASS_E_CLASSNOTAVAILABLE;
        }
        cxplat::ComPtr<IClassFactory> factory;
        {
            // The lock makes two simultaneous first requests share one factory. If making it
            // fails, the entry stays empty and the next request tries again.
            std::lock_guard lock(mLock);
            if (!entry->factory) {
                const HRESULT hr = entry->makeFactory(entry->factory);
                if (FAILED(hr))
                    return hr;
            }
            // The local copy holds its own reference, so the query below can run outside the lock
            // and the factory survives even if term() empties the entry meanwhile.
            factory = entry->factory;
        }
        return factory->QueryInterface(iid, object);
    }

    // The module's term: the kept factories go.
    void term()
    {
        std::lock_guard lock(mLock);
        for (Entry& entry : mObjectMap)
            entry.factory.reset();
    }

private:
    Entry* find(const CLSID& clsid)
    {
        for (Entry& entry : mObjectMap)
            if (entry.info->clsid == clsid)
                return &entry;
        return nullptr;
    }

    std::mutex mLock;
    std::array<Entry, kAddinClasses.size()> mObjectMap;
};

// The MFC side of the module: its OLE class factories, of which it has none; every class
// is served by the object map.
class cxinApp {
public:
    // The output is set to null even though no class is ever found, as COM expects of a failed
    // request.
    HRESULT getClassObject(const CLSID&, const IID&, void** object) const
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    bool registerFactories() const { return true; }
    bool unregisterFactories() const { return true; }
};

cxAtlModule& atlModule()
{
    static cxAtlModule module;
    return module;
}

const cxinApp& mfcApp()
{
    static const cxinApp app;
    return app;
}

// Kept so that UnloadAddinModule can give the handle back; null while nothing is loaded.
HMODULE gLoadedModule = nullptr;

// The registrar for the module's scripts: the class scripts' %APPID% is empty, the AppID
// script's the AppID itself.
cxRegistrar moduleRegistrar(std::wstring_view appId)
{
    const std::wstring moduleName = GetAddinModuleName();
    cxRegistrar registrar;
    // These values stand in for %MODULE% and %HELPDIR% in the scripts. They are read at each call,
    // so the registry gets the path the module is loaded from at that moment.
    registrar.setReplacement(L"MODULE", GetModuleFilePath(moduleName));
    registrar.setReplacement(L"HELPDIR", GetModuleFolder(moduleName));
    registrar.setReplacement(L"APPID", appId);
    return registrar;
}

enum class ScriptStep { Register, Unregister };

HRESULT runModuleScript(const cxRegistrar& registrar, int scriptId, ScriptStep step)
{
    // An id without a script is reported as an error instead of being skipped, so a wrong scriptId
    // in the class table stops the registration.
    const std::wstring* script = FindRegistryScript(scriptId);
    if (!script)
        return kScriptNotFound;
    return step == ScriptStep::Register ? registrar.registerScript(*script) : registrar.unregisterScript(*script);
}

} // namespace

cxplat::ComModule& GetAddinModuleLock()
{
    // There is one lock object for the whole module, created on first use; its count decides the
    // answer of DllCanUnloadNow.
    static cxplat::ComModule lock;
    return lock;
}

HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object)
{
    const HRESULT hr = atlModule().getClassObject(clsid, iid, object);
    if (SUCCEEDED(hr))
        return hr;
    // A failure from the object map, such as an interface the factory lacks, does not reach the
    // caller: the second lookup's code replaces it, which is E_POINTER for a null object and
    // CLASS_E_CLASSNOTAVAILABLE otherwise.
    return mfcApp().getClassObject(clsid, iid, object);
}

HRESULT DllCanUnloadNow() { return GetAddinModuleLock().lockCount() > 0 ? S_FALSE : S_OK; }

HRESULT DllRegisterServer()
{
    return GuardComCall("DllRegisterServer", []() -> HRESULT {
        // Without the path, the scripts would write entries with an empty module location, so
        // nothing is written at all.
        if (GetModuleFilePath(GetAddinModuleName()).empty())
            return kModuleNotLoaded;
        // The AppID goes first, then the classes in table order, then the type library. The first
        // failure ends the run, and entries written before it stay in the registry.
        HRESULT hr = runModuleScript(moduleRegistrar(cxplat::guidToString(APPID_cxSwAddin)), kAppIdScriptId, ScriptStep::Register);
        if (FAILED(hr))
            return hr;
        const cxRegistrar registrar = moduleRegistrar(L"");
        for (const cxAtlModule::Entry& entry : atlModule().objectMap()) {
            if (FAILED(hr = runModuleScript(registrar, entry.info->scriptId, ScriptStep::Register)))
                return hr;
            // No class declares component categories.
        }
        if (FAILED(hr = registrar.registerScript(TypeLibraryScript())))
            return hr;
        return mfcApp().registerFactories() ? S_OK : SELFREG_E_CLASS;
    });
}

HRESULT DllUnregisterServer()
{
    return GuardComCall("DllUnregisterServer", []() -> HRESULT {
        // Leftovers of the AppID do not stop the classes' removal.
        runModuleScript(moduleRegistrar(cxplat::guidToString(APPID_cxSwAddin)), kAppIdScriptId, ScriptStep::Unregister);
        const cxRegistrar registrar = moduleRegistrar(L"");
        HRESULT hr = S_OK;
        // Unlike the AppID step above, a class that fails here ends the run with its error; later
        // classes and the type library then keep their entries.
        for (const cxAtlModule::Entry& entry : atlModule().objectMap())
            if (FAILED(hr = runModuleScript(registrar, entry.info->scriptId, ScriptStep::Unregister)))
                return hr;
        if (FAILED(hr = registrar.unregisterScript(TypeLibraryScript())))
            return hr;
        return mfcApp().unregisterFactories() ? S_OK : SELFREG_E_CLASS;
    });
}

HMODULE LoadAddinModule(std::wstring_view modulePath)
{
    const HMODULE module = cxplat::registerModule(modulePath);
    if (!module)
        return nullptr;
    gLoadedModule = module;
    for (const cxAtlModule::Entry& entry : atlModule().objectMap()) {
        // A class without a factory maker is left out of the process table, although the
        // registration still writes its script.
        if (!entry.makeFactory)
            continue;
        const std::wstring progId(entry.info->progId);
        // Each class is entered under its class id and two names, for example
        // "cxSwAddin.cxSwMouse" and "cxSwAddin.cxSwMouse.1". A refusal is only logged, so the
        // remaining classes are still added and the module counts as loaded.
        if (FAILED(cxplat::ComClassTable::process().add({entry.info->clsid, progId, progId + L".1", &DllGetClassObject})))
            cxplat::outputDebugString(("The class " + cxplat::toUtf8(progId) + " is taken by another module\n").c_str());
    }
    return module;
}

void UnloadAddinModule()
{
    // The classes leave the table first, so that no new request comes in through it while the
    // module handle and then the kept factories are let go. The object map itself remains, and a
    // later load can make the factories again.
    for (const cxAtlModule::Entry& entry : atlModule().objectMap())
        if (entry.makeFactory)
            cxplat::ComClassTable::process().remove(entry.info->clsid);
    if (gLoadedModule)
        cxplat::unregisterModule(gLoadedModule);
    gLoadedModule = nullptr;
    atlModule().term();
}
