// The PropertyManager page of an imported-surface feature as the add-in builds it: the host
// page with its group boxes and controls (edit mode options, the triad alignment switch, the
// reload button), kept in line with the add-in's options. Made once by the feature object
// (cxSwImportedSurfFeature::ShowPage) and given a new host page and handler on every edit.
#pragma once

#include "addin/AddinInterfaces.h"
#include "addin/AddinModule.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/HostNames.h"

#include <array>
#include <cstdint>

class cxSwImportedSurfFeature;
class cxSwImportedSurfPMPageHandler;

class cxSwImportedSurfPMP final : public cxplat::ComObject<IcxSwImportedSurfPMP> {
public:
    // Control ids the handler answers to.
    static constexpr LONG kReloadButton = 17;
    static constexpr LONG kControlPointsOption = 18;
    static constexpr LONG kEdgesOption = 19;
    static constexpr LONG kFacesOption = 20;
    static constexpr LONG kShowsControlMeshCheckbox = 3;
    static constexpr LONG kShowsEdgesCheckbox = 15;
    static constexpr LONG kTriadAlignCheckbox = 25;

    // The groups and controls, in the order of creation.
    static constexpr std::size_t kGroupCount = 4;
    static constexpr std::size_t kControlCount = 12;

    cxSwImportedSurfPMP() = default;
    ~cxSwImportedSurfPMP() override;

    HRESULT GetIDsOfNames(const OLECHAR*, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, const VARIANT*, UINT, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }

    // A new handler (initialised on the feature object, which makes the edit session) and a
    // new host page with its controls: 1; 0 without the host or when the host made no page.
    // Throws what the handler's initialisation throws.
    int32_t CreateHostPage();
    // The groups and controls; each step only when the one before it was made.
    void CreatePage();
    // Shows the host page; false (after telling the user) when the host refused it.
    bool Show();
    // Options 18 to 20 for edit mode 3, 1 or 2; nothing for another mode.
    void SetEditModeOptions(int32_t mode);
    // The controls brought in line with the options while the active part has a session.
    void UpdateControls();

    void setFeatureObject(cxSwImportedSurfFeature* featureObject) { mFeatureObject = featureObject; }
    cxSwImportedSurfFeature* featureObject() const { return mFeatureObject; }
    cxSwImportedSurfPMPageHandler* handler() const { return mHandler.get(); }
    IHostPropertyPage* hostPage() const { return mHostPage.get(); }

private:
    // The control of that id and kind, or null.
    template <class Kind>
    cxplat::ComPtr<Kind> control(LONG id) const;

    cxplat::ComModuleLock mModuleLock{&GetAddinModuleLock()};
    std::array<cxplat::ComPtr<IHostPageGroup>, kGroupCount> mGroups;
    std::array<cxplat::ComPtr<IHostPageControl>, kControlCount> mControls;
    cxplat::ComPtr<IHostPropertyPage> mHostPage;
    cxplat::ComPtr<cxSwImportedSurfPMPageHandler> mHandler;
    cxSwImportedSurfFeature* mFeatureObject = nullptr; // not counted
};
