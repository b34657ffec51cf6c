/*
 * Builds the feature's property page from two constant tables and sets its controls from the
 * add-in options. CreateHostPage makes a fresh handler and host page, then CreatePage fills it
 * group by group; Show comes after that. The made controls sit in mControls at the same index as
 * their row in kControls, and that pairing is how UpdateControls and SetEditModeOptions find them
 * again by id.
 */
#include "addin/ImportedSurfPMP.h"

#include "addin/ActiveDocument.h"
#include "addin/AddinFiles.h"
#include "addin/AddinOptions.h"
#include "addin/ImportedSurfPMPageHandler.h"
#include "addin/SwAddin.h"
#include "addin/SwPartDoc.h"
#include "platform/ComBstr.h"
#include "platform/HostApplicationApi.h"
#include "platform/HostPropertyPagesApi.h"
#include "platform/WinShimsDialogs.h"

namespace {

constexpr UINT kTitleText = 8014;
constexpr UINT kPageNotShownText = 8015;
constexpr LONG kPageOptions = 22535;
constexpr LONG kControlAlignment = 1;
constexpr LONG kControlOptions = 3;
constexpr LONG kLabel = 13; // both labels: they take no input

struct GroupSpec {
    LONG id;
    UINT caption;
    LONG options;
    bool hidden; // the display density: no behaviour behind it yet
};

// The position in this table, not the id, is what ControlSpec::group refers to: group 1 is the row
// with id 0. It is also the order in which the groups are added to the page.
constexpr std::array<GroupSpec, cxSwImportedSurfPMP::kGroupCount> kGroups{{
    {16, 8017, 4, false},
    {0, 8018, 12, false},
    {24, 8019, 12, true},
    {1, 8020, 12, false},
}};

// The state a control is given right after it is added. UpdateControls may later change the checks
// but never enables a disabled control.
enum class After { Nothing, Disable, Check, CheckAndDisable };

struct ControlSpec {
    std::size_t group; // index in kGroups
    LONG id;
    LONG type;
    UINT caption;
    UINT tip; // 0: no tip
    After after;
};

using cxplat::kPageControlButton;
using cxplat::kPageControlCheckbox;
using cxplat::kPageControlLabel;
using cxplat::kPageControlOption;

// Rows must stay sorted by group, because CreatePage walks the table once. A row placed after a
// higher group's rows would not be reached, and it would hold up all rows behind it.
constexpr std::array<ControlSpec, cxSwImportedSurfPMP::kControlCount> kControls{{
    {0, cxSwImportedSurfPMP::kReloadButton, kPageControlButton, 8021, 8021, After::Nothing},
    {1, kLabel, kPageControlLabel, 8022, 0, After::Disable},
    {1, cxSwImportedSurfPMP::kControlPointsOption, kPageControlOption, 8023, 8035, After::Check},
    {1, cxSwImportedSurfPMP::kEdgesOption, kPageControlOption, 8024, 8036, After::Nothing},
    {1, cxSwImportedSurfPMP::kFacesOption, kPageControlOption, 8025, 8037, After::Nothing},
    {2, kLabel, kPageControlLabel, 8019, 8019, After::Disable},
    {2, 21, kPageControlOption, 8026, 8026, After::Nothing},
    {2, 22, kPageControlOption, 8027, 8027, After::Nothing},
    {2, 23, kPageControlOption, 8028, 8028, After::Nothing},
    // The two display switches only show what the edit mode draws.
    {3, cxSwImportedSurfPMP::kShowsControlMeshCheckbox, kPageControlCheckbox, 8029, 8029, After::CheckAndDisable},
    {3, cxSwImportedSurfPMP::kShowsEdgesCheckbox, kPageControlCheckbox, 8030, 8030, After::CheckAndDisable},
    {3, cxSwImportedSurfPMP::kTriadAlignCheckbox, kPageControlCheckbox, 8031, 8031, After::Check},
}};

// Id 0 gives an empty text, as for the tip of the first label.
cxplat::ComBstr resourceText(UINT id) { return cxplat::ComBstr(id ? LoadResourceString(id) : std::wstring()); }

// Checked, as the kind of the control sets it.
void setChecked(IHostPageControl& control, LONG type, VARIANT_BOOL checked)
{
    // Options and checkboxes are checked through different interfaces; other control types are
    // left alone.
    if (type == kPageControlOption) {
        cxplat::ComPtr<IHostPageOption> option;
        if (control.QueryInterface(cxplat::iidOf<IHostPageOption>, option.putVoid()) == S_OK && option)
            option->SetChecked(checked);
    } else if (type == kPageControlCheckbox) {
        cxplat::ComPtr<IHostPageCheckbox> checkbox;
        if (control.QueryInterface(cxplat::iidOf<IHostPageCheckbox>, checkbox.putVoid()) == S_OK && checkbox)
            checkbox->SetChecked(checked);
    }
}

VARIANT_BOOL variantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

} // namespace

cxSwImportedSurfPMP::~cxSwImportedSurfPMP()
{
    // Our reference to the handler goes before the page is closed. A page that was never made, or
    // whose creation failed, leaves mHostPage null and nothing to close.
    mHandler.reset();
    if (mHostPage) {
        mHostPage->Close(VARIANT_FALSE);
        mHostPage.reset();
    }
}

int32_t cxSwImportedSurfPMP::CreateHostPage()
{
    cxSwAddin* addin = cxSwAddin::Instance();
    // Takes over the reference that GetSldWorks returns, so it is released on every way out.
    // Without an add-in the pointer is null and the call answers 0.
    const auto application = cxplat::ComPtr<ISldWorks>::adopt(addin ? addin->GetSldWorks() : nullptr);
    if (!application)
        return 0;
    // A handler serves one opening of the page: the session it made ended with that page.
    mHandler = cxplat::makeComObject<cxSwImportedSurfPMPageHandler>();
    // The feature object must have been set by now; ShowPage does so just before calling.
    if (mHandler)
        mHandler->Init(mFeatureObject, this);
    LoadResourceDll();
    const cxplat::ComBstr title(LoadResourceString(kTitleText));
    // The old page, controls and groups are dropped before the new page is requested. If creation
    // fails or CreatePage stops early, the remaining entries are null and a lookup cannot return a
    // control of the earlier page.
    mHostPage.reset();
    for (auto& control : mControls)
        control.reset();
    for (auto& group : mGroups)
        group.reset();
    LONG error = 0;
    // The cast goes through the handler interface, so the host gets that interface's IUnknown.
    // Without a handler it gets null.
    IUnknown* handler = mHandler ? static_cast<IPropertyManagerPage2Handler7*>(mHandler.get()) : nullptr;
    const HRESULT hr = application->CreatePropertyManagerPage(title.get(), kPageOptions, handler, &error,
                                                              mHostPage.put());
    if (FAILED(hr) || !mHostPage)
        return 0;
    // Success means that the host page exists. CreatePage reports nothing back, so a group or
    // control that could not be made only ends the filling early.
    CreatePage();
    return 1;
}

void cxSwImportedSurfPMP::CreatePage()
{
    if (!mHostPage)
        return;
    // Kept outside the group loop so that each group resumes where the last one stopped: group 0
    // takes row 0, group 1 rows 1 to 4, group 2 rows 5 to 8 and group 3 rows 9 to 11.
    std::size_t nextControl = 0;
    for (std::size_t g = 0; g < kGroups.size(); ++g) {
        const GroupSpec& group = kGroups[g];
        mHostPage->AddGroupBox(group.id, resourceText(group.caption).get(), group.options, mGroups[g].put());
        if (!mGroups[g])
            return;
        // Hiding affects only the display; the group's controls are still made below.
        if (group.hidden)
            mGroups[g]->SetVisible(VARIANT_FALSE);
        for (; nextControl < kControls.size() && kControls[nextControl].group == g; ++nextControl) {
            const ControlSpec& control = kControls[nextControl];
            cxplat::ComPtr<IHostPageControl>& made = mControls[nextControl];
            mGroups[g]->AddControl(control.id, control.type, resourceText(control.caption).get(), kControlAlignment,
                                   kControlOptions, resourceText(control.tip).get(), made.put());
            if (!made)
                return;
            if (control.after == After::Check || control.after == After::CheckAndDisable)
                setChecked(*made, control.type, control.type == kPageControlCheckbox ? VARIANT_BOOL(1) : VARIANT_TRUE);
            if (control.after == After::Disable || control.after == After::CheckAndDisable)
                made->SetEnabled(VARIANT_FALSE);
        }
    }
}

bool cxSwImportedSurfPMP::Show()
{
    if (!mHostPage)
        return false;
    // Preset to shown, so only an explicit kPageShowFailed from the host counts as failure. The
    // false returned then makes ShowPage abandon the session.
    LONG result = cxplat::kPageShown;
    mHostPage->Show(&result);
    if (result == cxplat::kPageShowFailed) {
        ShowResourceMessage(kPageNotShownText, MB_OK);
        return false;
    }
    return true;
}

template <class Kind>
cxplat::ComPtr<Kind> cxSwImportedSurfPMP::control(LONG id) const
{
    cxplat::ComPtr<Kind> found;
    // Ids need not be unique: kLabel stands in rows 1 and 5. A match that lacks the requested
    // interface is passed over and the search goes on; the result is null when nothing fits.
    for (std::size_t i = 0; i < kControls.size(); ++i)
        if (kControls[i].id == id && mControls[i]) {
            mControls[i]->QueryInterface(cxplat::iidOf<Kind>, found.putVoid());
            if (found)
                break;
        }
    return found;
}

void cxSwImportedSurfPMP::SetEditModeOptions(int32_t mode)
{
    const auto controlPoints = control<IHostPageOption>(kControlPointsOption);
    const auto edges = control<IHostPageOption>(kEdgesOption);
    const auto faces = control<IHostPageOption>(kFacesOption);
    // All or nothing: with an option missing or a mode outside 1 to 3, the current selection
    // stays.
    if (!controlPoints || !edges || !faces || mode < 1 || mode > 3)
        return;
    // Each option is set explicitly, so the previous one is cleared as well: mode 2 checks faces
    // and unchecks the other two.
    controlPoints->SetChecked(variantBool(mode == 3));
    edges->SetChecked(variantBool(mode == 1));
    faces->SetChecked(variantBool(mode == 2));
}

void cxSwImportedSurfPMP::UpdateControls()
{
    const auto partDoc = cxplat::ComPtr<cxSwPartDoc>::adopt(GetActivePartDoc());
    const cxAddinOptions* options = cxAddinOptions::GetInstance();
    // Without an active part document that has a running edit session, the controls keep the state
    // CreatePage gave them.
    if (!partDoc || !partDoc->mSession || !options)
        return;
    SetEditModeOptions(options->EditMode);
    const auto check = [this](LONG id, bool checked) {
        if (const auto checkbox = control<IHostPageCheckbox>(id))
            checkbox->SetChecked(variantBool(checked));
    };
    check(kTriadAlignCheckbox, options->TriadAlign);
    // These two boxes mirror the edit mode: 1 checks edges only, 2 checks neither, 3 checks both.
    check(kShowsControlMeshCheckbox, options->EditMode == 3);
    check(kShowsEdgesCheckbox, options->EditMode == 1 || options->EditMode == 3);
}
