// The add-in's options: Units and Destination loaded from the registry when valid and written
// back when the record goes, the units' scales, and the display toggles with their redraws.
#include "AddinFixture.h"
#include "addin/AddinFiles.h"
#include "addin/AddinOptions.h"
#include "platform/Registry.h"
#include "platform/WinShimsDialogs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

// Creates the key when it is absent, so a check that the key does not exist must open it another
// way. The caller closes the handle.
HKEY openAddinKey()
{
    HKEY key = nullptr;
    EXPECT_EQ(cxplat::regCreateKey(HKEY_CURRENT_USER, kAddinRegistryKey, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    return key;
}

// Type, bytes and size are passed on unchecked, which lets a test plant a value whose length does
// not fit its type. Calling it again under the same name replaces the value.
void storeValue(std::wstring_view name, DWORD type, const void* data, DWORD size)
{
    HKEY key = openAddinKey();
    EXPECT_EQ(cxplat::regSetValue(key, name, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    cxplat::regCloseKey(key);
}

void storeDword(std::wstring_view name, DWORD value) { storeValue(name, REG_DWORD, &value, sizeof value); }

// Looks the value up without creating the key. A failure of any kind becomes nullopt, so a missing
// value cannot be mistaken for a stored 0.
std::optional<DWORD> storedDword(std::wstring_view name)
{
    DWORD value = 0;
    if (cxplat::regGetDword(HKEY_CURRENT_USER, kAddinRegistryKey, name, &value) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// Each test starts without a record and with an empty registry.
class AddinOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Destroying the record writes Units and Destination to the registry, so it has to come
        // before the registry is emptied. In the other order the last test's values would be
        // waiting for this one.
        cxAddinOptions::DestroyInstance();
        cxplat::resetProcessRegistry();
        ResetAddinResources();
        cxplat::resetDialogs();
    }
    void TearDown() override
    {
        cxAddinOptions::DestroyInstance();
        cxplat::resetProcessRegistry();
        ResetAddinResources();
        cxplat::resetDialogs();
    }
};

TEST_F(AddinOptionsTest, DefaultsWithoutStoredValues)
{
    cxAddinOptions* options = cxAddinOptions::GetInstance();
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(cxAddinOptions::GetInstance(), options);
    EXPECT_EQ(options->Units, 2);
    EXPECT_EQ(options->Destination, 1);
    EXPECT_EQ(options->TessDensity, 2);
    EXPECT_EQ(options->EditMode, 3);
    EXPECT_FALSE(options->TriadAlign);
    EXPECT_FALSE(options->BoxMode);
    EXPECT_FALSE(options->Zebra);
    // Reading creates no key.
    HKEY key = nullptr;
    // Opens rather than creates: openAddinKey() would make the very key whose absence is checked.
    EXPECT_EQ(cxplat::regOpenKey(HKEY_CURRENT_USER, kAddinRegistryKey, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(AddinOptionsTest, StoredValuesAreTakenOnlyWithinRange)
{
    struct Case {
        DWORD units;
        DWORD destination;
        int32_t expectedUnits;
        int32_t expectedDestination;
    };
    // Units are taken from 0 to 10 and Destination from 0 to 1. The row {11, 2} lies one past both
    // limits and gives the defaults 2 and 1. The last two rows are negative as int32_t, so a check
    // of the upper limit alone would let them through.
    const Case cases[] = {
        {0, 0, 0, 0},
        {7, 1, 7, 1},
        {10, 0, 10, 0},
        {11, 2, 2, 1},
        {0xFFFFFFFF, 0xFFFFFFFF, 2, 1}, // -1
        {0x80000000, 0x80000000, 2, 1},
    };
    for (const Case& c : cases) {
        // The old record has to go before the new values are stored. Otherwise GetInstance() would
        // return the previous case's record, and its later write-back would replace what this case
        // planted.
        cxAddinOptions::DestroyInstance();
        cxplat::resetProcessRegistry();
        storeDword(L"Units", c.units);
        storeDword(L"Destination", c.destination);
        const cxAddinOptions* options = cxAddinOptions::GetInstance();
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->Units, c.expectedUnits) << c.units;
        EXPECT_EQ(options->Destination, c.expectedDestination) << c.destination;
    }
}

TEST_F(AddinOptionsTest, ValuesOfAnotherTypeOrSizeAreIgnored)
{
    // Both planted values would be in range if they were converted: 3 for Units and 0 for
    // Destination. They also differ from the defaults 2 and 1, so accepting either of them would
    // show.
    storeValue(L"Units", REG_SZ, L"3", 2 * sizeof(wchar_t));
    const uint64_t wide = 0;
    storeValue(L"Destination", REG_QWORD, &wide, sizeof wide);
    cxAddinOptions* options = cxAddinOptions::GetInstance();
    EXPECT_EQ(options->Units, 2);
    EXPECT_EQ(options->Destination, 1);

    cxAddinOptions::DestroyInstance();
    cxplat::resetProcessRegistry();
    // Now the type is right and the size wrong: two bytes for Units, eight for Destination. Again
    // 3 and 0 would be valid values that differ from the defaults.
    const uint16_t shortUnits = 3;
    storeValue(L"Units", REG_DWORD, &shortUnits, sizeof shortUnits);
    const DWORD longDestination[2] = {0, 0};
    storeValue(L"Destination", REG_DWORD, longDestination, sizeof longDestination);
    options = cxAddinOptions::GetInstance();
    EXPECT_EQ(options->Units, 2);
    EXPECT_EQ(options->Destination, 1);
}

TEST_F(AddinOptionsTest, ChangesReachTheRegistryWhenTheRecordGoes)
{
    cxAddinOptions* options = cxAddinOptions::GetInstance();
    options->Units = 3;
    options->Destination = 0;
    options->EditMode = 1;
    options->Zebra = true;
    // Setting a field touches only the record; nothing is stored until the record is destroyed.
    EXPECT_EQ(storedDword(L"Units"), std::nullopt);

    cxAddinOptions::DestroyInstance();
    EXPECT_EQ(storedDword(L"Units"), 3u);
    EXPECT_EQ(storedDword(L"Destination"), 0u);
    HKEY key = openAddinKey();
    std::wstring name;
    // Indexes start at 0, so finding nothing at index 2 means that at most two values exist.
    // Together with the two reads above, EditMode and Zebra were not stored.
    EXPECT_EQ(cxplat::regEnumValue(key, 2, &name), ERROR_NO_MORE_ITEMS) << "only Units and Destination are kept";
    cxplat::regCloseKey(key);

    // The next use makes a new record from the registry; the run's settings start afresh.
    options = cxAddinOptions::GetInstance();
    EXPECT_EQ(options->Units, 3);
    EXPECT_EQ(options->Destination, 0);
    EXPECT_EQ(options->EditMode, 3);
    EXPECT_FALSE(options->Zebra);
}

TEST_F(AddinOptionsTest, ValuesOutOfRangeAreNotWritten)
{
    // Valid values are planted first, so the checks can tell a skipped write from one that clamps
    // the value or falls back to a default: 4 is neither the limit 10 nor the default 2.
    storeDword(L"Units", 4);
    storeDword(L"Destination", 0);
    cxAddinOptions* options = cxAddinOptions::GetInstance();
    options->Units = 11;
    options->Destination = 2;
    cxAddinOptions::DestroyInstance();
    EXPECT_EQ(storedDword(L"Units"), 4u);
    EXPECT_EQ(storedDword(L"Destination"), 0u);

    // The new record loads 4 and 0 again, and the same is tried below the range.
    options = cxAddinOptions::GetInstance();
    options->Units = -1;
    options->Destination = -1;
    cxAddinOptions::DestroyInstance();
    EXPECT_EQ(storedDword(L"Units"), 4u);
    EXPECT_EQ(storedDword(L"Destination"), 0u);
}

TEST_F(AddinOptionsTest, DestinationModelType)
{
    cxAddinOptions* options = cxAddinOptions::GetInstance();
    EXPECT_EQ(options->GetDestModelType(), 1);
    options->Destination = 0;
    EXPECT_EQ(options->GetDestModelType(), 0);
    options->Destination = 2;
    // The failure is thrown as a plain const char*, not as a std::exception, so the handler has to
    // name that type. ADD_FAILURE is reached only when nothing was thrown.
    try {
        options->GetDestModelType();
        ADD_FAILURE() << "no failure for Destination 2";
    } catch (const char* text) {
        EXPECT_STREQ(text, "cxAddinOptions::GetDestModelType(): Unknown value.");
    }
}

TEST(UnitsScaleTest, MetresPerUnit)
{
    struct Case {
        int32_t units;
        double scale;
    };
    const Case cases[] = {
        {0, 0.001},
        {1, 0.01},
        {2, 1.0},
        {3, 1.0 / 39.37007874015748},
        {4, 1.0 / 3.280839895013123},
        {5, 1.0},
        {7, 1.0},
        {10, 1.0},
        {-1, 1.0},
    };
    // The comparison is exact, which is why the table writes the scales of 3 and 4 as quotients.
    // The rounded decimals 0.0254 and 0.3048 are checked below with a tolerance. A number without
    // a scale of its own, -1 included, gives 1.0.
    for (const Case& c : cases)
        EXPECT_EQ(GetUnitsScale(c.units), c.scale) << c.units;
    EXPECT_NEAR(GetUnitsScale(3), 0.0254, 1e-17);
    EXPECT_NEAR(GetUnitsScale(4), 0.3048, 1e-16);
}

// No host was started here, so there is no part to redraw; the toggles must still flip their
// fields and return.
TEST_F(AddinOptionsTest, TogglesFlipWithoutTheAddin)
{
    cxAddinOptions* options = cxAddinOptions::GetInstance();
    options->ToggleBoxMode();
    options->ToggleZebra();
    EXPECT_TRUE(options->BoxMode);
    EXPECT_TRUE(options->Zebra);
    options->ToggleBoxMode();
    options->ToggleZebra();
    EXPECT_FALSE(options->BoxMode);
    EXPECT_FALSE(options->Zebra);
    options->SetEditMode(1);
    EXPECT_EQ(options->EditMode, 1);
}

// With the add-in connected and a part open, each toggle redraws the part; the edit mode
// without an edit session changes only the field.
class AddinOptionsHostTest : public addintest::AddinFixture {
protected:
    // When an ASSERT fails in SetUp, gtest skips the test body, so the tests may use the host
    // without checking the connection again.
    void SetUp() override
    {
        cxAddinOptions::DestroyInstance();
        cxplat::resetProcessRegistry();
        ASSERT_EQ(connect(), S_OK);
    }
};

TEST_F(AddinOptionsHostTest, EachToggleRedrawsTheActivePart)
{
    cxplat::HostModelDoc* part = host->newPart();
    ASSERT_NE(part, nullptr);
    cxAddinOptions* options = cxAddinOptions::GetInstance();
    ASSERT_NE(options, nullptr);
    // Opening the part may already have drawn it, so the later counts are taken relative to this
    // one.
    const int before = part->graphicsRedrawCount();

    options->SetEditMode(2);
    EXPECT_EQ(options->EditMode, 2);
    EXPECT_EQ(part->graphicsRedrawCount(), before);

    options->ToggleBoxMode();
    options->ToggleBoxMode();
    // Two toggles bring the field back to false and still count as two redraws: each call redraws,
    // whatever the net change.
    EXPECT_FALSE(options->BoxMode);
    EXPECT_EQ(part->graphicsRedrawCount(), before + 2);
    options->ToggleZebra();
    EXPECT_TRUE(options->Zebra);
    EXPECT_EQ(part->graphicsRedrawCount(), before + 3);
}

TEST_F(AddinOptionsHostTest, ReleasingTheAddinWritesTheOptions)
{
    cxAddinOptions* options = cxAddinOptions::GetInstance();
    ASSERT_NE(options, nullptr);
    options->Units = 0;
    options->Destination = 0;
    // Nothing here destroys the record directly. The values can reach the registry only because
    // taking the host down releases the add-in and the record with it.
    host.reset();
    EXPECT_EQ(storedDword(L"Units"), 0u);
    EXPECT_EQ(storedDword(L"Destination"), 0u);
}

} // namespace
