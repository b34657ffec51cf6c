// The module's registrar scripts (its REGISTRY resources) by resource id: the AppID script
// and one script per class of the object map, plus what registering the type library writes,
// in the same script form. Read by the module's (un)registration through cxRegistrar.
#pragma once

#include <string>

// The script of that resource id; null for an id the module does not hold. Placeholders:
// %MODULE% (the module's path) and %APPID%.
const std::wstring* FindRegistryScript(int id);

// The type library's version key (help text, win32 path %MODULE%, FLAGS, HELPDIR %HELPDIR%)
// and the Interface key of each class's dual interface.
const std::wstring& TypeLibraryScript();
