/*
 * Keeps a document's macro features working: it checks their text parameters, creates the add-in's
 * class object from its ProgID and turns what that object returns into bodies. InsertMacroFeature3
 * validates the input, puts the feature in the tree and runs its first rebuild, taking the feature
 * out again if that fails. A definition change only marks the feature, so new bodies appear at a
 * later rebuild. The class object is made on first use and shared by rebuild, edit and security
 * until detach drops it. After detach, calls that need the document answer RPC_E_DISCONNECTED.
 */
#include "platform/HostFeatures.h"

#include "platform/ComClassFactory.h"
#include "platform/ComSafeArray.h"
#include "platform/HostApplication.h"
#include "platform/HostDocument.h"
#include "platform/HostModelerObject.h"
#include "platform/WinShimsText.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <limits>

namespace cxplat {

namespace {

// A whole decimal number in LONG range, optionally signed; nothing else.
bool parseInteger(const std::wstring& text, LONG& value)
{
    if (text.empty() || text.size() > 16)
        return false;
    wchar_t* end = nullptr;
    // wcstoll sets errno on overflow but never clears it, so a stale error from earlier code would
    // otherwise refuse a good number.
    errno = 0;
    const long long parsed = std::wcstoll(text.c_str(), &end, 10);
    // The end check refuses trailing text such as "12x" or "12 ". wcstoll skips leading blanks
    // itself, so " 12" needs its own test.
    if (errno != 0 || end != text.c_str() + text.size() || std::iswspace(static_cast<wint_t>(text.front())))
        return false;
    // A value such as 2147483648 fits long long but not LONG, and is refused here rather than cut
    // short by the cast.
    if (parsed < std::numeric_limits<LONG>::min() || parsed > std::numeric_limits<LONG>::max())
        return false;
    value = static_cast<LONG>(parsed);
    return true;
}

// Checks only that wcstod consumes the whole text; the number itself is dropped, since the
// parameter stays text.
bool parseReal(const std::wstring& text)
{
    if (text.empty() || std::iswspace(static_cast<wint_t>(text.front())))
        return false;
    wchar_t* end = nullptr;
    std::wcstod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

} // namespace

// A parameter needs a name and a value that parses as its type. Strings may hold anything, even
// nothing, and unknown types are refused.
bool isValidMacroParameter(const HostMacroParameter& parameter)
{
    if (parameter.name.empty())
        return false;
    LONG ignored = 0;
    switch (parameter.type) {
    case kMacroParamInteger:
        return parseInteger(parameter.value, ignored);
    case kMacroParamDouble:
        return parseReal(parameter.value);
    case kMacroParamString:
        return true;
    default:
        return false;
    }
}

// Returns the first integer parameter whose name matches, ignoring case. A parameter of another
// type with the same name is passed over, so it does not hide a later integer. When nothing
// matches, value is left untouched.
HRESULT HostMacroFeatureData::GetIntegerByName(BSTR name, LONG* value)
{
    if (!value)
        return E_POINTER;
    for (const HostMacroParameter& parameter : mParameters) {
        LONG parsed = 0;
        if (parameter.type == kMacroParamInteger && equalsIgnoringCase(parameter.name, bstrView(name))
            && parseInteger(parameter.value, parsed)) {
            *value = parsed;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

// Editing is a flag, not a count: a second BeginEdit still returns S_OK but sets ok to false, and
// one EndEdit closes both.
HRESULT HostMacroFeatureData::BeginEdit(IHostModelDoc*, IUnknown*, VARIANT_BOOL* ok)
{
    const bool opened = !mEditing;
    mEditing = true;
    if (ok)
        *ok = opened ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Ends the edit without marking the feature for rebuild; a ModifyDefinition that follows finds no
// open edit and answers S_FALSE.
HRESULT HostMacroFeatureData::EndEdit()
{
    if (!mEditing)
        return S_FALSE;
    mEditing = false;
    return S_OK;
}

// The definition is built from mRecord, not from the moved-from argument, so the class must
// declare mRecord before mDefinition.
HostFeature::HostFeature(HostModelDoc& document, HostMacroFeatureRecord record)
    : mDocument(&document), mRecord(std::move(record)),
      mDefinition(makeComObject<HostMacroFeatureData>(mRecord.parameters))
{
}

HRESULT HostFeature::GetDefinition(IUnknown** definition)
{
    if (!definition)
        return E_POINTER;
    *definition = nullptr;
    if (!mDocument)
        return RPC_E_DISCONNECTED;
    return handOut<IUnknown>(static_cast<IHostMacroFeatureData*>(mDefinition.get()), definition);
}

HRESULT HostFeature::ModifyDefinition(IUnknown* definition, IHostModelDoc*, IUnknown*, VARIANT_BOOL* ok)
{
    if (ok)
        *ok = VARIANT_FALSE;
    if (!mDocument)
        return RPC_E_DISCONNECTED;
    ComPtr<IHostMacroFeatureData> given;
    if (definition)
        definition->QueryInterface(iidOf<IHostMacroFeatureData>, given.putVoid());
    // Only this feature's own definition object, with an edit open, is accepted. Null, another
    // feature's definition or a second call without a new BeginEdit gives S_FALSE and ok false.
    if (!given || given.get() != static_cast<IHostMacroFeatureData*>(mDefinition.get()) || !mDefinition->editing())
        return S_FALSE;
    mDefinition->endEditing();
    mNeedsRebuild = true;
    ++mModifyCount;
    if (ok)
        *ok = VARIANT_TRUE;
    return S_OK;
}

HRESULT HostFeature::makeClassObject()
{
    if (mClassObject)
        return S_OK;
    return ComClassTable::process().createInstance(mRecord.progId, nullptr, iidOf<IHostComFeature>,
                                                   mClassObject.putVoid());
}

HRESULT HostFeature::rebuild()
{
    if (!mDocument || !mDocument->application())
        return RPC_E_DISCONNECTED;
    HRESULT hr = makeClassObject();
    if (FAILED(hr)) {
        mBodies.clear();
        mRebuildFailed = true;
        return hr;
    }
    // The class object may release the document or this feature while it runs.
    ComPtr<HostFeature> keepAlive(this);
    // A local reference, because detach may empty mClassObject while the call is still running.
    ComPtr<IHostComFeature> classObject = mClassObject;
    ComPtr<HostModelDoc> document(mDocument);
    ComPtr<HostApplication> application(mDocument->application());
    ComVariant result;
    ++mRebuildCount;
    hr = classObject->Rebuild(application->dispatch(), document->dispatch(), static_cast<IHostFeature*>(this), &result);
    return takeResult(hr, result);
}

// Starts in the failed state and clears it only at the end, so every early return leaves the
// feature without bodies and its need for a rebuild unchanged.
HRESULT HostFeature::takeResult(HRESULT called, const VARIANT& result)
{
    mBodies.clear();
    mErrorText.clear();
    mRebuildFailed = true;
    // Success codes other than S_OK count as failure too: S_FALSE becomes E_FAIL, which callers
    // testing with FAILED will notice.
    if (called != S_OK)
        return FAILED(called) ? called : E_FAIL;
    // Bodies gather in a local list, so a wrong object in third place does not leave the first two
    // on the feature.
    std::vector<ComPtr<HostBodyObject>> bodies;
    const auto addBody = [&bodies](IUnknown* object) {
        HostBodyObject* body = hostBodyObjectOf(object);
        if (!body)
            return false;
        // The same body listed twice is one body of the feature.
        if (std::none_of(bodies.begin(), bodies.end(), [body](const auto& b) { return b.get() == body; }))
            bodies.emplace_back(body);
        return true;
    };
    // A text answer is kept as the error text and gives no bodies, yet the result is S_OK, so
    // InsertMacroFeature3 keeps the feature.
    if (result.vt == VT_BSTR) {
        mErrorText = std::wstring(bstrView(result.bstrVal));
    } else if (result.vt == VT_DISPATCH || result.vt == VT_UNKNOWN) {
        IUnknown* object = result.vt == VT_DISPATCH ? static_cast<IUnknown*>(result.pdispVal) : result.punkVal;
        if (object && !addBody(object))
            return DISP_E_TYPEMISMATCH;
    } else if (result.vt == (VT_ARRAY | VT_DISPATCH)) {
        SAFEARRAY* array = result.parray;
        LONG lower = 0, upper = -1;
        if (!array || FAILED(safeArrayGetLBound(array, &lower)) || FAILED(safeArrayGetUBound(array, &upper)))
            return DISP_E_TYPEMISMATCH;
        // Both bounds are inclusive: 0 and 2 visit three elements, while an empty array, with
        // upper one below lower, visits none.
        for (LONG i = lower; i <= upper; ++i) {
            IDispatch* element = nullptr;
            if (FAILED(safeArrayGetElement(array, i, &element)))
                return DISP_E_TYPEMISMATCH;
            // The element arrives with its own reference, so adopt takes it over without adding
            // another. Null elements are skipped.
            const ComPtr<IDispatch> held = ComPtr<IDispatch>::adopt(element);
            if (held && !addBody(held.get()))
                return DISP_E_TYPEMISMATCH;
        }
    } else if (result.vt != VT_EMPTY) {
        return DISP_E_TYPEMISMATCH;
    }
    mBodies = std::move(bodies);
    mRebuildFailed = false;
    mNeedsRebuild = false;
    return S_OK;
}

// Shared path of edit and security. Unlike rebuild, it returns the class object's HRESULT as it is
// and leaves bodies and failure state alone.
HRESULT HostFeature::callClassObject(ClassObjectCall call, VARIANT* result)
{
    if (!mDocument || !mDocument->application())
        return RPC_E_DISCONNECTED;
    const HRESULT hr = makeClassObject();
    if (FAILED(hr))
        return hr;
    // The class object may release the document or this feature while it runs.
    ComPtr<HostFeature> keepAlive(this);
    ComPtr<IHostComFeature> classObject = mClassObject;
    ComPtr<HostModelDoc> document(mDocument);
    ComPtr<HostApplication> application(mDocument->application());
    return (classObject.get()->*call)(application->dispatch(), document->dispatch(), static_cast<IHostFeature*>(this),
                                      result);
}

HRESULT HostFeature::edit(VARIANT* result)
{
    // Callers may pass null when they don't want the answer; the class object still gets a real
    // VARIANT to fill.
    ComVariant local;
    return callClassObject(&IHostComFeature::Edit, result ? result : &local);
}

HRESULT HostFeature::security(VARIANT* result)
{
    return callClassObject(&IHostComFeature::Security, result);
}

void HostFeature::detach()
{
    mDocument = nullptr;
    mBodies.clear();
    // Last: the class object may hold this feature, and its release may end it.
    ComPtr<IHostComFeature> classObject = std::move(mClassObject);
    // The member is already empty and this feature is not touched again, so the release may
    // destroy it.
    classObject.reset();
}

HRESULT HostFeatureManager::InsertMacroFeature3(BSTR baseName, BSTR progId, IUnknown*, LONG paramCount,
                                                const BSTR* paramNames, const LONG* paramTypes, const BSTR* paramValues,
                                                LONG dimensionCount, const LONG*, const double*, LONG editBodyCount,
                                                IHostBody* const*, LONG iconCount, const BSTR* iconFiles, LONG options,
                                                IHostFeature** feature)
{
    if (!feature)
        return E_POINTER;
    *feature = nullptr;
    if (!mDocument || !mDocument->isOpen())
        return RPC_E_DISCONNECTED;
    if (paramCount < 0 || iconCount < 0 || dimensionCount < 0 || editBodyCount < 0)
        return E_INVALIDARG;
    // Null arrays are fine as long as their count is zero.
    if ((paramCount > 0 && (!paramNames || !paramTypes || !paramValues)) || (iconCount > 0 && !iconFiles))
        return E_POINTER;
    if (dimensionCount > 0 || editBodyCount > 0)
        return E_NOTIMPL;
    if (sysStringLen(progId) == 0)
        return E_INVALIDARG;

    HostMacroFeatureRecord record;
    record.progId = std::wstring(bstrView(progId));
    record.options = options;
    for (LONG i = 0; i < paramCount; ++i) {
        HostMacroParameter parameter{std::wstring(bstrView(paramNames[i])), paramTypes[i],
                                     std::wstring(bstrView(paramValues[i]))};
        // One bad parameter refuses the whole insertion while the tree is still unchanged.
        if (!isValidMacroParameter(parameter))
            return E_INVALIDARG;
        record.parameters.push_back(std::move(parameter));
    }
    for (LONG i = 0; i < iconCount; ++i)
        record.iconFiles.emplace_back(bstrView(iconFiles[i]));
    // Looked up only to refuse an unregistered ProgID before the tree changes; makeClassObject
    // later creates the object from the ProgID itself.
    CLSID clsid;
    if (FAILED(ComClassTable::process().clsidFromProgId(record.progId, &clsid)))
        return REGDB_E_CLASSNOTREG;
    record.name = mDocument->nextFeatureName(bstrView(baseName));

    // The feature is in the tree while its first rebuild runs, as the add-in may look for it.
    ComPtr<HostModelDoc> document(mDocument);
    ComPtr<HostFeature> made = document->addFeature(std::move(record));
    const HRESULT hr = made->rebuild();
    if (FAILED(hr)) {
        document->removeFeature(*made);
        return hr;
    }
    document->requestRedraw();
    return handOut(made, feature);
}

} // namespace cxplat
