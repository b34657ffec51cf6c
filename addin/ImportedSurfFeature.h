// The class the host calls for an imported-surface macro feature: its rebuild finds the
// feature's record through the parameter "CXFeatID" in the store of the document the host
// passes and hands the host the bodies of the record's first surface (or an error text);
// its edit opens the feature's page (and with it the edit session); its security answers 0.
#pragma once

#include "addin/AddinInterfaces.h"
#include "addin/AddinModule.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/HostNames.h"

#include <cstdint>
#include <vector>

class cxFeature;
class cxSwImportedSurfPMP;

class cxSwImportedSurfFeature final : public cxplat::ComObject<IcxSwImportedSurfFeature, ISwComFeature> {
public:
    cxSwImportedSurfFeature();
    ~cxSwImportedSurfFeature() override;

    HRESULT GetIDsOfNames(const OLECHAR*, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, const VARIANT*, UINT, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }

    // ISwComFeature. Edit: S_FALSE in every case. Rebuild: S_OK with the bodies or the
    // error text in result; S_FALSE, result untouched, for a null argument, no record or a
    // surface too large to see. Security: VT_I8 0 and S_OK; S_FALSE for a null result.
    HRESULT Edit(IDispatch* application, IDispatch* document, IDispatch* feature, VARIANT* result) override;
    HRESULT Rebuild(IDispatch* application, IDispatch* document, IDispatch* feature, VARIANT* result) override;
    HRESULT Security(IDispatch* application, IDispatch* document, IDispatch* feature, VARIANT* result) override;

    // Finds the record of the feature's id in the store of document, into mRecord (cleared
    // first). A missing feature, definition or document stops with no record; throws
    // "Invalid feature id", "Unable to get active CX document." (document not attached) or
    // "Unable to get cxFeature." (no record under the id).
    void FindFeatureRecord(IDispatch* document, IDispatch* feature);
    // The bodies of mRecord's first surface, or the error text, into result; untouched when
    // there is no record, no surface or no modeler.
    void BuildResult(VARIANT* result);
    // Opens the feature's page, which starts the edit session; S_FALSE when that fails or
    // while a session runs (one hook, one current session: a second would take them over).
    HRESULT ShowPage();

    const cxplat::ComPtr<IFeature>& feature() const { return mFeature; }
    const cxplat::ComPtr<IMacroFeatureData>& definition() const { return mDefinition; }
    const cxplat::ComPtr<IModelDoc2>& document() const { return mDoc; }
    int32_t featureId() const { return mFeatureId; }
    cxFeature* record() const { return mRecord; }
    // The page object, made by the first edit; null before.
    cxSwImportedSurfPMP* page() const { return mPage.get(); }

private:
    cxplat::ComModuleLock mModuleLock{&GetAddinModuleLock()};
    cxplat::ComPtr<IFeature> mFeature;
    cxplat::ComPtr<IMacroFeatureData> mDefinition;
    cxplat::ComPtr<IModelDoc2> mDoc;
    int32_t mFeatureId = -1;
    cxFeature* mRecord = nullptr; // not owned: the document's store keeps it
    cxplat::ComPtr<cxSwImportedSurfPMP> mPage;
};

// The bodies as an array result (VT_ARRAY | VT_DISPATCH) of as many elements as the list
// has entries, the non-null ones first; S_FALSE, result untouched, when the array cannot be
// made or locked.
HRESULT MakeBodyArray(const std::vector<cxplat::ComPtr<IHostBody>>& bodies, VARIANT* result);
