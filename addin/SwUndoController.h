// The host undo handler of the add-in: registered and answering the host, but no feature
// record is ever handed to it, so its undo notification says it has nothing to undo.
#pragma once

#include "addin/AddinInterfaces.h"
#include "addin/AddinModule.h"
#include "platform/ComObject.h"
#include "platform/HostAddinApi.h"

class cxFeature;

class cxSwUndoController final : public cxplat::ComObject<IcxSwUndoController, IHostUndoHandler> {
public:
    HRESULT GetIDsOfNames(const OLECHAR*, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, const VARIANT*, UINT, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }

    // S_FALSE (1) without a feature record; S_OK otherwise.
    HRESULT OnUndo() override { return mFeature ? S_OK : S_FALSE; }
    HRESULT OnRedo() override { return S_OK; }

    cxFeature* mFeature = nullptr; // not owned

private:
    cxplat::ComModuleLock mModuleLock{&GetAddinModuleLock()};
};
