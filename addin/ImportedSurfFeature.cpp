/*
 * Answers the host's rebuild, edit and security calls for one macro feature. Edit and Rebuild both
 * start with FindFeatureRecord, which leaves the document and the record in members for the steps
 * after it. Rebuild then checks the size and lets BuildResult turn the surface into bodies, while
 * Edit goes on to ShowPage. Exceptions are caught here and become S_FALSE, so none crosses into
 * the host.
 */
#include "addin/ImportedSurfFeature.h"

#include "addin/AddinFiles.h"
#include "addin/EditSession.h"
#include "addin/Feature.h"
#include "addin/ImportedSurfPMP.h"
#include "addin/ImportedSurfPMPageHandler.h"
#include "addin/SwAddin.h"
#include "addin/SwPartDoc.h"
#include "appl/Modeler.h"
#include "foundation/Exception.h"
#include "platform/ComSafeArray.h"
#include "platform/ComVariant.h"

namespace {

// The two equal numbers do not clash: one is read with LoadOwnString, the other with
// LoadResourceString.
constexpr UINT kFeatureIdParameter = 8012; // own string
constexpr UINT kNoBodiesText = 8012; // language file
// What the body's type query answers for a sheet: the host takes a lone sheet better as an
// array that names it twice.
constexpr LONG kSheetBodyType = 1;

// The text does not reach the host: the catch blocks of Edit and Rebuild swallow it.
[[noreturn]] void fail(const char* text)
{
    throw cxex(text, cxex::InvalidOperation);
}

bool anyNull(IDispatch* a, IDispatch* b, IDispatch* c, const VARIANT* d)
{
    return !a || !b || !c || !d;
}

} // namespace

HRESULT MakeBodyArray(const std::vector<cxplat::ComPtr<IHostBody>>& bodies, VARIANT* result)
{
    if (!result)
        return S_FALSE;
    SAFEARRAY* array = cxplat::safeArrayCreateVector(VT_DISPATCH, 0, static_cast<ULONG>(bodies.size()));
    if (!array)
        return S_FALSE;
    if (FAILED(cxplat::safeArrayLock(array))) {
        cxplat::safeArrayDestroy(array);
        return S_FALSE;
    }
    // Advances only for non-null entries, so gaps end up at the tail: {A, null, B} gives three
    // elements, A, B and an empty one.
    LONG next = 0;
    for (const auto& body : bodies) {
        if (!body)
            continue;
        const auto dispatch = body.as<IDispatch>();
        IDispatch* element = dispatch.get();
        cxplat::safeArrayPutElement(array, next++, &element);
    }
    const HRESULT unlocked = cxplat::safeArrayUnlock(array);
    // The caller's value is cleared only once the array exists, which is why the failures above
    // leave result untouched. From here on result owns the array.
    cxplat::variantClear(result);
    result->vt = VT_ARRAY | VT_DISPATCH;
    result->parray = array;
    return unlocked;
}

// Defined here because the header only forward-declares the page class, and releasing mPage needs
// its full type.
cxSwImportedSurfFeature::cxSwImportedSurfFeature() = default;
cxSwImportedSurfFeature::~cxSwImportedSurfFeature() = default;

void cxSwImportedSurfFeature::FindFeatureRecord(IDispatch* document, IDispatch* feature)
{
    // A lookup that stops early must not leave the record of an earlier call behind.
    mFeatureId = -1;
    // Only the id and the record are reset up front. The feature, definition and document are
    // replaced one by one as they are found, so after an early stop mRecord is the member that
    // tells whether the lookup succeeded.
    mRecord = nullptr;
    cxplat::ComPtr<IFeature> givenFeature;
    if (feature)
        feature->QueryInterface(cxplat::iidOf<IFeature>, givenFeature.putVoid());
    if (!givenFeature)
        return;
    mFeature = givenFeature;
    mDefinition.reset();
    cxplat::ComPtr<IUnknown> definition;
    mFeature->GetDefinition(definition.put());
    if (definition)
        definition->QueryInterface(cxplat::iidOf<IMacroFeatureData>, mDefinition.putVoid());
    if (!mDefinition)
        return;
    cxplat::ComPtr<IModelDoc2> givenDoc;
    if (document)
        document->QueryInterface(cxplat::iidOf<IModelDoc2>, givenDoc.putVoid());
    if (!givenDoc)
        return;
    mDoc = givenDoc;

    // Stays -1 if the call does not set it, which the test below rejects along with 0, an id the
    // store never hands out. The later cast to unsigned relies on that test.
    LONG id = -1;
    mDefinition->GetIntegerByName(cxplat::ComBstr(LoadOwnString(kFeatureIdParameter)).get(), &id);
    mFeatureId = id;
    if (mFeatureId < 1)
        fail("Invalid feature id");
    // Ids restart in every document: the record is looked up in the document being rebuilt,
    // which need not be the active one.
    cxSwAddin* addin = cxSwAddin::Instance();
    cxSwPartDoc* partDoc = addin ? addin->FindPartDoc(mDoc.get()) : nullptr;
    if (!partDoc)
        fail("Unable to get active CX document.");
    mRecord = partDoc->mStore.FindFeature(static_cast<uint32_t>(mFeatureId));
    if (!mRecord)
        fail("Unable to get cxFeature.");
}

void cxSwImportedSurfFeature::BuildResult(VARIANT* result)
{
    if (!result || !mRecord)
        return;
    cx4::CorvexSurface* surface = mRecord->FirstSurface();
    cxModeler* modeler = cxModeler::GetInstance();
    if (!surface || !modeler)
        return;
    cxModeler::BodyList bodies;
    modeler->BuildBodiesSafe(surface, mDoc.get(), bodies, &mRecord->mKeptSheets);
    // No bodies is reported through the result's type: a string instead of an object, while
    // Rebuild still returns S_OK.
    if (bodies.empty()) {
        LoadResourceDll();
        cxplat::variantClear(result);
        result->vt = VT_BSTR;
        result->bstrVal = cxplat::sysAllocString(LoadResourceString(kNoBodiesText));
        return;
    }
    // A lone body that is not a sheet goes out as a plain VT_DISPATCH. A lone sheet is listed
    // twice and leaves as an array of two. Two or more bodies skip this block and go into the
    // array whatever their types.
    if (bodies.size() == 1 && bodies.front()) {
        LONG type = -1;
        bodies.front()->GetBodyType(&type);
        if (type != kSheetBodyType) {
            const auto dispatch = bodies.front().as<IDispatch>();
            if (dispatch) {
                cxplat::variantClear(result);
                result->vt = VT_DISPATCH;
                // Detaching hands the reference over to result, so clearing the VARIANT later is
                // what releases it.
                result->pdispVal = cxplat::ComPtr<IDispatch>(dispatch).detach();
            }
            return;
        }
        bodies.push_back(bodies.front());
    }
    MakeBodyArray(bodies, result);
}

HRESULT cxSwImportedSurfFeature::ShowPage()
{
    // The host refuses a second page; a second session made before it asks would take over
    // the hook and the current session and never be destroyed.
    if (g_CurrentSession)
        return S_FALSE;
    // The page object is made once and reused by later edits; CreateHostPage renews the handler
    // and the host's page inside it.
    if (!mPage) {
        mPage = cxplat::makeComObject<cxSwImportedSurfPMP>();
        if (!mPage)
            return S_FALSE;
    }
    // Must precede CreateHostPage, which passes this feature object on to the new handler.
    mPage->setFeatureObject(this);
    try {
        if (mPage->CreateHostPage() && mPage->Show())
            return S_OK;
        // No page will close: the session the handler started ends here.
        if (cxSwImportedSurfPMPageHandler* handler = mPage->handler())
            handler->Abandon();
        return S_FALSE;
    } catch (...) {
        return S_FALSE;
    }
}

HRESULT cxSwImportedSurfFeature::Edit(IDispatch* application, IDispatch* document, IDispatch* feature, VARIANT* result)
{
    if (anyNull(application, document, feature, result))
        return S_FALSE;
    try {
        // A throw from the lookup skips the page; the answer is S_FALSE either way.
        FindFeatureRecord(document, feature);
        ShowPage();
    } catch (...) {
    }
    return S_FALSE;
}

HRESULT cxSwImportedSurfFeature::Rebuild(IDispatch* application, IDispatch* document, IDispatch* feature,
                                         VARIANT* result)
{
    if (anyNull(application, document, feature, result))
        return S_FALSE;
    try {
        FindFeatureRecord(document, feature);
        cxModeler* modeler = cxModeler::GetInstance();
        // Tested before any body is built, so a refused surface leaves result as the host passed
        // it.
        if (!modeler || !modeler->CheckFeatureSize(mRecord))
            return S_FALSE;
        BuildResult(result);
        return S_OK;
    } catch (...) {
        return S_FALSE;
    }
}

HRESULT cxSwImportedSurfFeature::Security(IDispatch*, IDispatch*, IDispatch*, VARIANT* result)
{
    if (!result)
        return S_FALSE;
    // Releases whatever the VARIANT held before its type and value are overwritten, so the caller
    // must pass an initialised one.
    cxplat::variantClear(result);
    result->vt = VT_I8;
    result->llVal = 0;
    return S_OK;
}
