/*
 * Keeps a single options record in a function-local pointer that GetInstance fills and
 * DestroyInstance empties. Two of its values travel through the registry, read by the constructor
 * and written by the destructor, with the same range tests in both directions. Code that changes a
 * setting stores it first and redraws afterwards, because the session reads its settings back from
 * this record.
 */
#include "addin/AddinOptions.h"

#include "addin/EditSession.h"

#include "addin/ActiveDocument.h"
#include "addin/AddinFiles.h"
#include "addin/SwAddin.h"
#include "platform/Registry.h"

#include <new>
#include <optional>
#include <string>

namespace {

constexpr UINT kUnitsValueNameId = 8057;
constexpr UINT kDestinationValueNameId = 8058;
constexpr DWORD kLargestStoredUnits = 10;

// Returns the pointer by reference, so that GetInstance and DestroyInstance change the same slot.
cxAddinOptions*& instance()
{
    static cxAddinOptions* options = nullptr;
    return options;
}

// A REG_DWORD of four bytes under the add-in's key; nothing for a missing key or value or
// a value of any other type or size.
std::optional<DWORD> ReadRegistryDword(const std::wstring& name)
{
    HKEY key = nullptr;
    if (cxplat::regOpenKey(HKEY_CURRENT_USER, kAddinRegistryKey, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = REG_NONE;
    DWORD value = 0;
    // Goes in as the room in value and is compared again after the query, so a shorter value is
    // not taken for a whole DWORD.
    DWORD size = sizeof value;
    const LSTATUS status = cxplat::regQueryValue(key, name, &type, reinterpret_cast<BYTE*>(&value), &size);
    cxplat::regCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value)
        return std::nullopt;
    return value;
}

// Compared as unsigned, so that a stored negative number is refused too.
bool IsStorableUnits(int32_t units) { return DWORD(units) <= kLargestStoredUnits; }
bool IsStorableDestination(int32_t destination) { return destination == 0 || destination == 1; }

void RedrawWhenConnected()
{
    if (cxSwAddin::Instance())
        RedrawActivePart();
}

} // namespace

cxAddinOptions* cxAddinOptions::GetInstance()
{
    cxAddinOptions*& options = instance();
    // When memory runs out the slot stays null, so the next call tries again.
    if (!options)
        options = new (std::nothrow) cxAddinOptions();
    return options;
}

void cxAddinOptions::DestroyInstance()
{
    cxAddinOptions*& options = instance();
    delete options;
    options = nullptr;
}

// A value that fails its test leaves the member's default. A stored 0xFFFFFFFF becomes -1,
// compares as 4294967295 and is refused, so Units stays 2; a stored 10 is accepted and 11 is not.
cxAddinOptions::cxAddinOptions()
{
    // The value names are own strings, compiled into the module: no loading needed first.
    if (const auto units = ReadRegistryDword(LoadOwnString(kUnitsValueNameId)); units && IsStorableUnits(int32_t(*units)))
        Units = int32_t(*units);
    if (const auto destination = ReadRegistryDword(LoadOwnString(kDestinationValueNameId));
        destination && IsStorableDestination(int32_t(*destination)))
        Destination = int32_t(*destination);
}

cxAddinOptions::~cxAddinOptions()
{
    // An out-of-range value is not written, which leaves the registry value as it was.
    if (IsStorableUnits(Units))
        WriteRegistryDword(LoadOwnString(kUnitsValueNameId), Units);
    if (IsStorableDestination(Destination))
        WriteRegistryDword(LoadOwnString(kDestinationValueNameId), Destination);
}

void cxAddinOptions::SetEditMode(int32_t mode)
{
    // Must come before the redraws and the page refresh: the session's editMode() reads this
    // member.
    EditMode = mode;
    cxEditSession* session = g_CurrentSession;
    if (!session)
        return;
    // The selection held elements of the old kind.
    session->mSelection.clear();
    session->mSelectionChanged = true;
    RedrawActivePart();
    session->RefreshPageControls();
    RedrawActivePart();
}

void cxAddinOptions::ToggleBoxMode()
{
    BoxMode = !BoxMode;
    RedrawWhenConnected();
}

void cxAddinOptions::ToggleZebra()
{
    Zebra = !Zebra;
    RedrawWhenConnected();
}

int32_t cxAddinOptions::GetDestModelType() const
{
    // Destination is a public member that anyone can set, so it is tested at each use. The thrown
    // object is a string literal, which only a handler for const char* or a catch-all receives.
    if (!IsStorableDestination(Destination))
        throw "cxAddinOptions::GetDestModelType(): Unknown value.";
    return Destination;
}

// Multiply a file's length by the result: 25 with units 0 gives 0.025 and 10 with units 3 gives
// 0.254. Values 5 to 10 can be stored but scale by 1.
double GetUnitsScale(int32_t units)
{
    switch (units) {
    case 0: return 1.0 / 1000.0;
    case 1: return 1.0 / 100.0;
    case 2: return 1.0;
    case 3: return 1.0 / 39.37007874015748;
    case 4: return 1.0 / 3.280839895013123;
    default: return 1.0;
    }
}
