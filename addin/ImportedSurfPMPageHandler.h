// The host's callbacks of the imported-surface page: its initialisation opens the feature's
// definition for editing and makes the edit session, its activation publishes the session
// in the part, its controls change the edit mode, the triad alignment and reload the
// surface, its undo and redo step the session, and its close keeps or cancels the edits and
// ends the session. One handler per opening of the page (cxSwImportedSurfPMP::CreateHostPage).
#pragma once

#include "addin/AddinInterfaces.h"
#include "addin/AddinModule.h"
#include "platform/ComObject.h"
#include "platform/HostNames.h"

#include <memory>

class cxEditSession;
class cxSwImportedSurfFeature;
class cxSwImportedSurfPMP;

class cxSwImportedSurfPMPageHandler final
    : public cxplat::ComObject<IcxSwImportedSurfPMPageHandler, IPropertyManagerPage2Handler7> {
public:
    cxSwImportedSurfPMPageHandler();
    ~cxSwImportedSurfPMPageHandler() override;

    HRESULT GetIDsOfNames(const OLECHAR*, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, const VARIANT*, UINT, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }

    // Once per handler: opens the feature's definition for editing, switches the display on
    // and makes the session. A session that cannot be made leaves the definition closed and
    // the display off, and throws "cxSwImportedSurfPMPageHandler initialization failure!".
    void Init(cxSwImportedSurfFeature* featureObject, cxSwImportedSurfPMP* pageObject);
    // The page never opened (the host refused it): the session ends as a cancel would end it.
    void Abandon();

    // IPropertyManagerPage2Handler7; S_FALSE where the session or the options are missing.
    HRESULT AfterActivation() override;
    // Reasons 1 and 6 keep the edits and rebuild; every other reason rolls them back.
    HRESULT OnClose(LONG reason) override;
    HRESULT AfterClose() override;
    HRESULT OnUndo() override;
    HRESULT OnRedo() override;
    HRESULT OnCheckboxCheck(LONG id, VARIANT_BOOL checked) override;
    HRESULT OnOptionCheck(LONG id) override;
    HRESULT OnButtonPress(LONG id) override;

    cxEditSession* session() const { return mSession.get(); }
    cxSwImportedSurfFeature* featureObject() const { return mFeatureObject; }
    cxSwImportedSurfPMP* pageObject() const { return mPageObject; }

private:
    // Ends the session: the display off, the session gone from the part.
    void EndSession();

    cxplat::ComModuleLock mModuleLock{&GetAddinModuleLock()};
    cxSwImportedSurfFeature* mFeatureObject = nullptr; // not counted
    cxSwImportedSurfPMP* mPageObject = nullptr; // not counted
    std::unique_ptr<cxEditSession> mSession;
};
