// The import options dialog: where imported surfaces go (the current model or a new one) and
// the unit of model files. Opened from File > Open's Options button and from the Quarlo
// Options command; it changes the options only on OK.
#pragma once

#include "platform/WinShimsDialogs.h"

#include <cstdint>

class cxAddinOptions;

class cxImportOptionsDlg final : public cxplat::ModalDialog {
public:
    static constexpr int kTemplateId = 8020;
    static constexpr int kCurrentModelButton = 8002;
    static constexpr int kNewModelButton = 8003;
    static constexpr int kUnitsCombo = 8004;

    // options may be null: the dialog then shows but cannot store.
    explicit cxImportOptionsDlg(cxAddinOptions* options) : mOptions(options) {}

    // Template 8020 of the module.
    static const cxplat::DialogTemplate& Template();

    // Checks the radio button of Destination; fills the unit names and selects Units.
    void InitDestination();
    void InitUnits();

    int32_t destination() const { return mDestination; }
    int32_t units() const { return mUnits; }

private:
    void OnInitDialog() override;
    void OnCommand(int id, UINT code) override;

    cxAddinOptions* mOptions;
    int32_t mDestination = 0;
    int32_t mUnits = 0;
};

// Runs the dialog modally on the options record; the dialog's result is not used.
void ShowImportOptionsDialog();
