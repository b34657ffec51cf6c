/*
 * Checks the value types that carry data across COM calls: counted strings, variants with their
 * conversions, and safe arrays. The tests follow ownership, since each value that holds a string,
 * reference or array has to free it exactly once, and copies have to hold their own. The fixture
 * compares the numbers of live strings and objects around each test, so a missed or doubled
 * release shows up even where no check names it.
 */
#include "platform/ComBstr.h"
#include "platform/ComDispatch.h"
#include "platform/ComObject.h"
#include "platform/ComSafeArray.h"
#include "platform/ComVariant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using cxplat::ComBstr;
using cxplat::ComPtr;
using cxplat::ComVariant;

// Proves that every string and object a test makes is freed again.
class ComValueTest : public ::testing::Test {
protected:
    // Locals of a test body are destroyed before TearDown runs, so variants and smart pointers
    // need no clearing by hand to pass these counts. Raw strings, arrays and references do.
    void SetUp() override
    {
        mStrings = cxplat::liveBstrCount();
        mObjects = cxplat::liveComObjectCount();
    }
    void TearDown() override
    {
        EXPECT_EQ(cxplat::liveBstrCount(), mStrings) << "strings leaked";
        EXPECT_EQ(cxplat::liveComObjectCount(), mObjects) << "objects leaked";
    }
    long mStrings = 0;
    long mObjects = 0;
};

// A host object handed around in variants and arrays.
class Body : public cxplat::ComObject<IDispatch> {
public:
    HRESULT GetIDsOfNames(const OLECHAR*, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, const VARIANT*, UINT, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }
};

TEST_F(ComValueTest, BstrKeepsItsLengthAndEmbeddedZeros)
{
    // The length is passed because the text holds a zero. Counting up to the first zero would keep
    // just the "a".
    BSTR text = cxplat::sysAllocStringLen(L"a\0b", 3);
    EXPECT_EQ(cxplat::sysStringLen(text), 3u);
    // Written with sizeof because wchar_t is 2 bytes on Windows and commonly 4 elsewhere, giving 6
    // or 12 bytes.
    EXPECT_EQ(cxplat::sysStringByteLen(text), 3 * sizeof(wchar_t));
    EXPECT_EQ(cxplat::bstrView(text), std::wstring_view(L"a\0b", 3));
    // A terminator follows the counted characters and is not part of the length.
    EXPECT_EQ(text[3], L'\0');
    cxplat::sysFreeString(text);

    EXPECT_EQ(cxplat::sysStringLen(nullptr), 0u); // null is the empty text
    EXPECT_EQ(cxplat::sysAllocString(static_cast<const OLECHAR*>(nullptr)), nullptr);
    cxplat::sysFreeString(nullptr);
}

TEST_F(ComValueTest, ComBstrOwnsExactlyOneString)
{
    ComBstr title(L"Part1");
    ComBstr copy = title;
    EXPECT_NE(copy.get(), title.get());
    EXPECT_EQ(copy, title);
    ComBstr moved = std::move(copy);
    EXPECT_EQ(copy.get(), nullptr);
    EXPECT_EQ(moved.view(), L"Part1");

    // An out parameter: put() frees what was there before.
    *moved.put() = cxplat::sysAllocString(L"Part2");
    EXPECT_EQ(moved, std::wstring_view(L"Part2"));
    // detach gives the string to the caller and adopt takes it over without copying. The plain
    // constructor would copy the text and leave owned to leak.
    BSTR owned = moved.detach();
    ComBstr adopted = ComBstr::adopt(owned);
    EXPECT_EQ(adopted.str(), L"Part2");
    EXPECT_TRUE(ComBstr().empty());
}

// Gives an expected value the type tag that a conversion yields: ComVariant(255) is a VT_I4, while
// the case wants VT_UI1.
ComVariant typed(ComVariant value, VARTYPE vt)
{
    value.changeType(vt);
    return value;
}

struct Conversion {
    ComVariant source;
    VARTYPE target;
    HRESULT hr;
    ComVariant expected; // checked when hr succeeds
};

TEST_F(ComValueTest, ConversionsCheckRangesAndText)
{
    // Text is read as a number before the range is checked: "99999999999" is a number above
    // 2147483647 and overflows, while "4x" is no number and mismatches. NaN lies in no range and
    // counts as overflow. True becomes -1, since a variant's true has all bits set, and any
    // nonzero number such as 0.25 becomes true.
    const std::vector<Conversion> cases = {
        {ComVariant(300), VT_UI1, DISP_E_OVERFLOW, {}},
        {ComVariant(255), VT_UI1, S_OK, typed(255, VT_UI1)},
        {ComVariant(-1), VT_UI4, DISP_E_OVERFLOW, {}},
        {ComVariant(2.5), VT_I4, S_OK, ComVariant(2)}, // half to even
        {ComVariant(3.5), VT_I4, S_OK, ComVariant(4)},
        {ComVariant(-2.5), VT_I4, S_OK, ComVariant(-2)},
        {ComVariant(3e9), VT_I4, DISP_E_OVERFLOW, {}},
        {ComVariant(std::nan("")), VT_I8, DISP_E_OVERFLOW, {}},
        {ComVariant(int64_t(1) << 40), VT_I4, DISP_E_OVERFLOW, {}},
        {ComVariant(1e300), VT_R4, DISP_E_OVERFLOW, {}},
        {ComVariant(L" 42 "), VT_I4, S_OK, ComVariant(42)},
        {ComVariant(L"1e3"), VT_I2, S_OK, ComVariant(int16_t(1000))},
        {ComVariant(L"-7"), VT_I8, S_OK, ComVariant(int64_t(-7))},
        {ComVariant(L"4x"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {ComVariant(L""), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {ComVariant(L"99999999999"), VT_I4, DISP_E_OVERFLOW, {}},
        {ComVariant(L"True"), VT_BOOL, S_OK, ComVariant(true)},
        {ComVariant(true), VT_I4, S_OK, ComVariant(-1)},
        {ComVariant(0), VT_BOOL, S_OK, ComVariant(false)},
        {ComVariant(0.25), VT_BOOL, S_OK, ComVariant(true)},
        {ComVariant(-5), VT_BSTR, S_OK, ComVariant(L"-5")},
        {ComVariant(0.1), VT_BSTR, S_OK, ComVariant(L"0.1")},
        {ComVariant(), VT_I4, S_OK, ComVariant(0)},
        {ComVariant(), VT_BSTR, S_OK, ComVariant(static_cast<const wchar_t*>(nullptr))},
        {ComVariant(int32_t(5)), VT_DISPATCH, DISP_E_TYPEMISMATCH, {}},
        {ComVariant(L"x"), VT_EMPTY, S_OK, ComVariant()},
        {ComVariant(7), 0x7FF, DISP_E_BADVARTYPE, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Conversion& c = cases[i];
        // Holds text beforehand to show that a failed conversion leaves the destination untouched
        // and a successful one replaces it.
        ComVariant result(L"unchanged");
        const HRESULT hr = cxplat::variantChangeType(&result, &c.source, c.target);
        EXPECT_EQ(hr, c.hr) << "case " << i;
        if (FAILED(hr)) {
            EXPECT_EQ(result.text(), L"unchanged") << "case " << i;
            continue;
        }
        EXPECT_EQ(result.vt, c.expected.vt) << "case " << i;
        // Strings are compared by text because each variant owns its own copy. Other types are
        // compared through the whole 64-bit field, so the bytes a narrow type does not use have to
        // match too.
        if (result.vt == VT_BSTR)
            EXPECT_EQ(result.text(), c.expected.text()) << "case " << i;
        else
            EXPECT_EQ(result.llVal, c.expected.llVal) << "case " << i;
    }
}

TEST_F(ComValueTest, NullVariantConvertsOnlyToEmpty)
{
    VARIANT null;
    null.vt = VT_NULL;
    ComVariant result;
    // Null is not the same as empty: an empty variant converts to 0, as in the table above, while
    // a null one is refused.
    EXPECT_EQ(cxplat::variantChangeType(&result, &null, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(cxplat::variantChangeType(&result, &null, VT_EMPTY), S_OK);
}

TEST_F(ComValueTest, CopiesOwnTheirStringsAndReferences)
{
    ComPtr<Body> body = cxplat::makeComObject<Body>();
    {
        ComVariant object(static_cast<IDispatch*>(body.get()));
        EXPECT_EQ(body->referenceCount(), 2u);
        ComVariant copy = object;
        EXPECT_EQ(body->referenceCount(), 3u);
        ComVariant unknown;
        ASSERT_EQ(cxplat::variantChangeType(&unknown, &object, VT_UNKNOWN), S_OK);
        // Converting to VT_UNKNOWN yields the object's identity pointer, not just the IDispatch
        // pointer under another tag.
        EXPECT_EQ(unknown.punkVal, body->unknown());
        // Held by body, object, copy and unknown. The conversion leaves its source intact and adds
        // a reference of its own.
        EXPECT_EQ(body->referenceCount(), 4u);

        ComVariant text(L"Quarlo");
        // The cast picks the constructor for a plain VARIANT, which has to copy the string just as
        // a ComVariant copy does.
        ComVariant textCopy(static_cast<const VARIANT&>(text));
        EXPECT_NE(textCopy.bstrVal, text.bstrVal);
        // Converting in place frees the text it replaces.
        ComVariant number(L"12");
        ASSERT_EQ(number.changeType(VT_I4), S_OK);
        EXPECT_EQ(number.lVal, 12);
    }
    EXPECT_EQ(body->referenceCount(), 1u);
}

TEST_F(ComValueTest, AnArrayOfObjectsBuiltThroughItsLockedData)
{
    // Three host bodies, the second missing: the array keeps the others in order and
    // leaves the last element empty.
    std::vector<ComPtr<Body>> bodies{cxplat::makeComObject<Body>(), nullptr, cxplat::makeComObject<Body>()};
    SAFEARRAY* array = cxplat::safeArrayCreateVector(VT_DISPATCH, 0, ULONG(bodies.size()));
    ASSERT_NE(array, nullptr);
    // The elements are written directly through pvData, so the array stays locked until they are
    // filled.
    ASSERT_EQ(cxplat::safeArrayLock(array), S_OK);
    auto* slots = static_cast<IDispatch**>(array->pvData);
    std::size_t next = 0;
    // next moves on for present bodies alone: bodies[0] goes to slot 0, bodies[2] to slot 1, and
    // slot 2 keeps the null it was created with. Each query writes a pointer with its own
    // reference, which the array then owns.
    for (const ComPtr<Body>& body : bodies)
        if (body)
            body->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&slots[next++]));
    ASSERT_EQ(cxplat::safeArrayUnlock(array), S_OK);

    // The variant takes the array over, so nothing below destroys it directly.
    ComVariant result = ComVariant::adoptArray(array);
    EXPECT_EQ(result.vt, 8201); // VT_ARRAY | VT_DISPATCH
    EXPECT_EQ(bodies[0]->referenceCount(), 2u);
    ComVariant copy = result;
    // The vector holds one reference and each of the two arrays another, so copying the variant
    // copies the array and its elements' references.
    EXPECT_EQ(bodies[2]->referenceCount(), 3u);

    LONG lower = -1, upper = -1;
    EXPECT_EQ(cxplat::safeArrayGetLBound(copy.parray, &lower), S_OK);
    EXPECT_EQ(cxplat::safeArrayGetUBound(copy.parray, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 2);
    IDispatch* element = nullptr;
    ASSERT_EQ(cxplat::safeArrayGetElement(copy.parray, 1, &element), S_OK);
    EXPECT_EQ(element, static_cast<IDispatch*>(bodies[2].get()));
    // The element was handed out with a reference of its own. Without this release the final count
    // for bodies[2] would be 2.
    element->Release();
    ASSERT_EQ(cxplat::safeArrayGetElement(copy.parray, 2, &element), S_OK);
    EXPECT_EQ(element, nullptr);

    copy.clear();
    result.clear();
    EXPECT_EQ(bodies[0]->referenceCount(), 1u);
    EXPECT_EQ(bodies[2]->referenceCount(), 1u);
}

TEST_F(ComValueTest, ArrayElementsAreCopiedInAndOut)
{
    // A lower bound of 1 with two elements makes 1 and 2 the valid indexes, so 0 and 3 are refused
    // below.
    SAFEARRAY* names = cxplat::safeArrayCreateVector(VT_BSTR, 1, 2);
    ASSERT_NE(names, nullptr);
    ComBstr name(L"CXFeatID");
    // The array functions take the address of the BSTR variable, whereas the native
    // SafeArrayPutElement takes the BSTR itself.
    BSTR value = name.get();
    EXPECT_EQ(cxplat::safeArrayPutElement(names, 1, &value), S_OK);
    EXPECT_EQ(cxplat::safeArrayPutElement(names, 1, &value), S_OK); // the old copy is freed
    EXPECT_EQ(cxplat::safeArrayPutElement(names, 0, &value), DISP_E_BADINDEX);
    EXPECT_EQ(cxplat::safeArrayPutElement(names, 3, &value), DISP_E_BADINDEX);
    BSTR out = nullptr;
    ASSERT_EQ(cxplat::safeArrayGetElement(names, 1, &out), S_OK);
    EXPECT_NE(out, name.get());
    EXPECT_EQ(cxplat::bstrView(out), L"CXFeatID");
    // The array gave out a copy, which belongs to the caller.
    cxplat::sysFreeString(out);

    // Locked arrays are not destroyed, not even through a variant.
    ComVariant holder = ComVariant::adoptArray(names);
    ASSERT_EQ(cxplat::safeArrayLock(names), S_OK);
    EXPECT_EQ(cxplat::safeArrayDestroy(names), DISP_E_ARRAYISLOCKED);
    // The failed clear keeps the type tag, so holder still owns the array and can free it once it
    // is unlocked. Dropping the tag would leak it.
    EXPECT_EQ(holder.clear(), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(holder.vt, VT_ARRAY | VT_BSTR);
    ASSERT_EQ(cxplat::safeArrayUnlock(names), S_OK);
    // The lock count is back at zero and must not go below it.
    EXPECT_EQ(cxplat::safeArrayUnlock(names), E_UNEXPECTED);

    SAFEARRAY* values = cxplat::safeArrayCreateVector(VT_VARIANT, 0, 2);
    ComVariant featureId(1);
    ASSERT_EQ(cxplat::safeArrayPutElement(values, 0, &featureId), S_OK);
    ComVariant back;
    ASSERT_EQ(cxplat::safeArrayGetElement(values, 0, &back), S_OK);
    EXPECT_EQ(back.vt, VT_I4);
    EXPECT_EQ(back.lVal, 1);
    // Elements of a new VT_VARIANT array start out empty, and reading one replaces the 1 that back
    // held.
    ASSERT_EQ(cxplat::safeArrayGetElement(values, 1, &back), S_OK);
    EXPECT_EQ(back.vt, VT_EMPTY);
    // No variant adopted this array, so it has to be destroyed by hand.
    EXPECT_EQ(cxplat::safeArrayDestroy(values), S_OK);
}

TEST_F(ComValueTest, ArraysRefuseTypesAndSizesTheyCannotHold)
{
    EXPECT_EQ(cxplat::safeArrayCreateVector(VT_NULL, 0, 1), nullptr);
    EXPECT_EQ(cxplat::safeArrayCreateVector(VT_ARRAY | VT_I4, 0, 1), nullptr);
    // 4294967295 elements of 8 bytes need 34359738360 bytes. A size worked out in 32 bits would
    // wrap around, so it has to be computed wider or checked.
    EXPECT_EQ(cxplat::safeArrayCreateVector(VT_R8, 0, 0xFFFFFFFFu), nullptr);
    SAFEARRAY* empty = cxplat::safeArrayCreateVector(VT_R8, 5, 0);
    ASSERT_NE(empty, nullptr);
    LONG upper = 0;
    EXPECT_EQ(cxplat::safeArrayGetUBound(empty, &upper), S_OK);
    // The upper bound is lower + count - 1, here 5 + 0 - 1 = 4. An upper bound below the lower one
    // marks an array without elements, so even index 5 is refused.
    EXPECT_EQ(upper, 4);
    double value = 0;
    EXPECT_EQ(cxplat::safeArrayGetElement(empty, 5, &value), DISP_E_BADINDEX);
    EXPECT_EQ(cxplat::safeArrayDestroy(empty), S_OK);
}

} // namespace
