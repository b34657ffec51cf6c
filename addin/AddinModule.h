// The add-in module cxSwAddinU.dll as an in-process COM server: its object map of nine
// classes, class factories, unload test and (un)registration of its classes, AppID, type
// library and the host's add-in key. On this platform the module is "loaded" by entering
// its path and classes in the process (LoadAddinModule) instead of by the Windows loader.
#pragma once

#include "platform/ComClassFactory.h"
#include "platform/ComGuid.h"
#include "platform/HResult.h"
#include "platform/WinShimsTypes.h"

#include <string_view>

// The module's lock: every live object of the module holds one count.
cxplat::ComModule& GetAddinModuleLock();

HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object);
HRESULT DllCanUnloadNow();
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();

// Enters the module under its file path (its name must be cxSwAddinU.dll for its folder,
// resources and icons to be found) and its classes in the process's class table.
HMODULE LoadAddinModule(std::wstring_view modulePath);
// Removes the classes and the module again.
void UnloadAddinModule();
