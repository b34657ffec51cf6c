/*
 * Lays out the dialog in code and edits copies of the two options. OnInitDialog loads mDestination
 * and mUnits from the options record, OnCommand keeps them in step with the controls, and the IDOK
 * branch writes both back. Cancelling therefore needs no undo. ShowImportOptionsDialog runs all
 * this on the shared options instance.
 */
#include "addin/ImportOptionsDialog.h"

#include "addin/AddinFiles.h"
#include "addin/AddinOptions.h"

namespace {

constexpr UINT kFirstUnitName = 8004; // language file: millimetre, centimetre, metre, inch
constexpr int kUnitNameCount = 4;

} // namespace

const cxplat::DialogTemplate& cxImportOptionsDlg::Template()
{
    using Kind = cxplat::DialogControlKind;
    static const cxplat::DialogTemplate dialog{
        L"Corvex Import Options",
        182,
        96,
        L"MS Shell Dlg",
        8,
        {
            {IDOK, Kind::DefaultButton, L"OK", 69, 75, 50, 14},
            {IDCANCEL, Kind::Button, L"Cancel", 125, 75, 50, 14},
            {-1, Kind::GroupBox, L"General", 7, 7, 168, 65},
            {kCurrentModelButton, Kind::AutoRadioButton, L"Import geometry into current model.", 14, 20, 127, 10},
            {kNewModelButton, Kind::AutoRadioButton, L"Import to a new model.", 14, 38, 127, 10},
            {kUnitsCombo, Kind::ComboBox, L"", 49, 54, 68, 13},
            {-1, Kind::Static, L"Units:", 14, 56, 20, 12},
        }};
    return dialog;
}

void cxImportOptionsDlg::InitDestination()
{
    if (!mOptions || !HasControl(kCurrentModelButton) || !HasControl(kNewModelButton))
        return;
    mDestination = mOptions->GetDestModelType();
    // Destination 0 checks the current-model button; every other value checks the new-model one.
    SetCheck(mDestination == 0 ? kCurrentModelButton : kNewModelButton, true);
}

void cxImportOptionsDlg::InitUnits()
{
    if (!HasControl(kUnitsCombo))
        return;
    LoadResourceDll();
    // The row number doubles as the Units value, so the strings must stay consecutive and in unit
    // order: row 2 loads string 8006, the metre.
    for (int i = 0; i < kUnitNameCount; ++i)
        ComboAddString(kUnitsCombo, LoadResourceString(kFirstUnitName + static_cast<UINT>(i)));
    if (!mOptions)
        return;
    mUnits = mOptions->Units;
    // Units beyond the four entries (a foot, set in the registry) select nothing.
    ComboSetCurSel(kUnitsCombo, mUnits);
}

void cxImportOptionsDlg::OnInitDialog()
{
    InitDestination();
    InitUnits();
}

void cxImportOptionsDlg::OnCommand(int id, UINT code)
{
    if (id == kUnitsCombo) {
        // With no row selected mUnits keeps its loaded value, so a Units of 4 survives OK unless
        // the user picks a row.
        if (code == cxplat::CBN_SELCHANGE && ComboGetCurSel(kUnitsCombo) != -1)
            mUnits = ComboGetCurSel(kUnitsCombo);
        return;
    }
    if (code != cxplat::BN_CLICKED)
        return;
    switch (id) {
    case IDOK:
        // Without options OK stores nothing and leaves the dialog open; Cancel still ends it.
        if (!mOptions)
            return;
        mOptions->Units = mUnits;
        mOptions->Destination = mDestination;
        EndDialog(IDOK);
        return;
    case IDCANCEL:
        EndDialog(IDCANCEL);
        return;
    case kCurrentModelButton:
    case kNewModelButton:
        // An auto radio button has already switched when its click arrives, so one test serves
        // both buttons.
        mDestination = IsChecked(kCurrentModelButton) ? 0 : 1;
        return;
    default:
        return;
    }
}

void ShowImportOptionsDialog()
{
    cxImportOptionsDlg dialog(cxAddinOptions::GetInstance());
    dialog.DoModal(nullptr, cxImportOptionsDlg::Template());
}
