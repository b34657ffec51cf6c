// The host's feature interfaces: a document's feature manager, which inserts macro features
// whose behaviour lives in an add-in class (IHostComFeature) named by its ProgID, the feature
// itself and its definition with the parameters. Served by platform/HostFeatures.h.
#pragma once

#include "platform/ComBstr.h"
#include "platform/ComDispatch.h"
#include "platform/ComUnknown.h"
#include "platform/WinShimsTypes.h"

struct IHostBody;
struct IHostModelDoc;

// A macro feature's definition: its parameters and its edit state.
struct IHostMacroFeatureData : IDispatch {
    // S_OK with the value of the integer parameter of that name (names ignore ASCII case);
    // E_INVALIDARG, value unchanged, when there is none.
    virtual HRESULT GetIntegerByName(BSTR name, LONG* value) = 0;
    // Opens the definition for editing; ok false when it already is.
    virtual HRESULT BeginEdit(IHostModelDoc* document, IUnknown* component, VARIANT_BOOL* ok) = 0;
    // Ends an edit without applying it.
    virtual HRESULT EndEdit() = 0;
};
CX_DECLARE_INTERFACE(IHostMacroFeatureData, IDispatch, "4257EFD7-FC08-4777-B736-C01CA1D99146");

struct IHostFeature : IDispatch {
    // The definition (it gives IHostMacroFeatureData for a macro feature).
    virtual HRESULT GetDefinition(IUnknown** definition) = 0;
    // Applies an edit opened with BeginEdit and ends it; the feature then waits for the
    // document's rebuild. ok false when the definition is not this feature's or not open.
    virtual HRESULT ModifyDefinition(IUnknown* definition, IHostModelDoc* document, IUnknown* component,
                                     VARIANT_BOOL* ok) = 0;
};
CX_DECLARE_INTERFACE(IHostFeature, IDispatch, "1CB94543-2A12-4549-9F68-FEADB575537F");

struct IHostFeatureManager : IDispatch {
    // Inserts a macro feature named baseName plus a number, whose class is progId, and runs
    // its first rebuild inside the call. Parameter types are the kMacroParam values; values
    // are texts. Dimensions and edit bodies are not offered: their counts must be 0
    // (E_NOTIMPL). Returns S_OK and the feature; REGDB_E_CLASSNOTREG for an unknown ProgID,
    // E_NOINTERFACE for a class without IHostComFeature, E_INVALIDARG for inconsistent
    // arguments, and the rebuild's failure (E_FAIL for S_FALSE) when the first rebuild
    // fails, in which case no feature is inserted.
    virtual HRESULT InsertMacroFeature3(BSTR baseName, BSTR progId, IUnknown* macroMethods, LONG paramCount,
                                        const BSTR* paramNames, const LONG* paramTypes, const BSTR* paramValues,
                                        LONG dimensionCount, const LONG* dimensionTypes, const double* dimensionValues,
                                        LONG editBodyCount, IHostBody* const* editBodies, LONG iconCount,
                                        const BSTR* iconFiles, LONG options, IHostFeature** feature) = 0;
};
CX_DECLARE_INTERFACE(IHostFeatureManager, IDispatch, "698ABAB1-BC11-4869-AC97-10F057397F62");

namespace cxplat {

// Types of macro feature parameters.
constexpr LONG kMacroParamDouble = 1;
constexpr LONG kMacroParamInteger = 2;
constexpr LONG kMacroParamString = 3;

} // namespace cxplat
