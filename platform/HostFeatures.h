// The simulated host's features: a document's feature manager, macro features whose
// behaviour is an add-in class made by ProgID (its rebuild runs inside the insertion and at
// every document rebuild), and their definitions with parameters and edit state.
#pragma once

#include "platform/ComPtr.h"
#include "platform/ComVariant.h"
#include "platform/HostAddinApi.h"
#include "platform/HostFeaturesApi.h"
#include "platform/HostObject.h"

#include <string>
#include <vector>

namespace cxplat {

class HostBodyObject;
class HostModelDoc;

struct HostMacroParameter {
    std::wstring name;
    LONG type = kMacroParamInteger;
    std::wstring value; // as given, a text

    friend bool operator==(const HostMacroParameter&, const HostMacroParameter&) = default;
};

// What makes a macro feature: it is saved with the part and recreated from it.
struct HostMacroFeatureRecord {
    std::wstring name;
    std::wstring progId;
    std::vector<HostMacroParameter> parameters;
    std::vector<std::wstring> iconFiles;
    LONG options = 0;

    friend bool operator==(const HostMacroFeatureRecord&, const HostMacroFeatureRecord&) = default;
};

class HostMacroFeatureData final : public HostObject<IHostMacroFeatureData> {
public:
    explicit HostMacroFeatureData(std::vector<HostMacroParameter> parameters) : mParameters(std::move(parameters)) {}

    HRESULT GetIntegerByName(BSTR name, LONG* value) override;
    HRESULT BeginEdit(IHostModelDoc* document, IUnknown* component, VARIANT_BOOL* ok) override;
    HRESULT EndEdit() override;

    const std::vector<HostMacroParameter>& parameters() const { return mParameters; }
    bool editing() const { return mEditing; }
    void endEditing() { mEditing = false; }

private:
    std::vector<HostMacroParameter> mParameters;
    bool mEditing = false;
};

class HostFeature final : public HostObject<IHostFeature> {
public:
    HostFeature(HostModelDoc& document, HostMacroFeatureRecord record);

    HRESULT GetDefinition(IUnknown** definition) override;
    HRESULT ModifyDefinition(IUnknown* definition, IHostModelDoc* document, IUnknown* component, VARIANT_BOOL* ok) override;

    // --- the host's side ---
    const HostMacroFeatureRecord& record() const { return mRecord; }
    const std::wstring& name() const { return mRecord.name; }
    HostMacroFeatureData& definition() { return *mDefinition; }
    HostModelDoc* document() const { return mDocument; }

    // Makes the class object on first use and runs its Rebuild: S_OK when it gave bodies, an
    // error text or nothing; otherwise the failure (E_FAIL for S_FALSE), the bodies gone.
    HRESULT rebuild();
    // The class object's Edit, with its result.
    HRESULT edit(VARIANT* result = nullptr);
    HRESULT security(VARIANT* result);

    // What the last rebuild gave.
    const std::vector<ComPtr<HostBodyObject>>& bodies() const { return mBodies; }
    const std::wstring& errorText() const { return mErrorText; }
    bool rebuildFailed() const { return mRebuildFailed; }
    int rebuildCount() const { return mRebuildCount; }
    // The definition changed since the last rebuild.
    bool needsRebuild() const { return mNeedsRebuild; }
    int modifyCount() const { return mModifyCount; }
    IHostComFeature* classObject() const { return mClassObject.get(); }

    // The document goes: the class object is released.
    void detach();

private:
    using ClassObjectCall = HRESULT (IHostComFeature::*)(IDispatch*, IDispatch*, IDispatch*, VARIANT*);

    HRESULT makeClassObject();
    HRESULT callClassObject(ClassObjectCall call, VARIANT* result);
    HRESULT takeResult(HRESULT called, const VARIANT& result);

    HostModelDoc* mDocument;
    HostMacroFeatureRecord mRecord;
    ComPtr<HostMacroFeatureData> mDefinition;
    ComPtr<IHostComFeature> mClassObject;
    std::vector<ComPtr<HostBodyObject>> mBodies;
    std::wstring mErrorText;
    bool mRebuildFailed = false;
    bool mNeedsRebuild = false;
    int mRebuildCount = 0;
    int mModifyCount = 0;
};

class HostFeatureManager final : public HostObject<IHostFeatureManager> {
public:
    explicit HostFeatureManager(HostModelDoc& document) : mDocument(&document) {}

    HRESULT InsertMacroFeature3(BSTR baseName, BSTR progId, IUnknown* macroMethods, LONG paramCount,
                                const BSTR* paramNames, const LONG* paramTypes, const BSTR* paramValues,
                                LONG dimensionCount, const LONG* dimensionTypes, const double* dimensionValues,
                                LONG editBodyCount, IHostBody* const* editBodies, LONG iconCount, const BSTR* iconFiles,
                                LONG options, IHostFeature** feature) override;

    void detach() { mDocument = nullptr; }

private:
    HostModelDoc* mDocument;
};

// Whether a parameter's text is a value of its type.
bool isValidMacroParameter(const HostMacroParameter& parameter);

} // namespace cxplat
