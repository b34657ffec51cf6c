// The user's choices for the whole process: how imported files are scaled and where they
// go (kept in the registry between runs) and the display and edit settings of this run.
#pragma once

#include <cstdint>

class cxAddinOptions {
public:
    // The process-wide record, made (and loaded from the registry) on first use; null when
    // it cannot be made.
    static cxAddinOptions* GetInstance();
    // Destroys the record, writing Units and Destination to the registry; the next
    // GetInstance makes a new one.
    static void DestroyInstance();

    // Defaults, then the stored Units (0 to 10) and Destination (0 or 1) where valid.
    cxAddinOptions();
    // Writes Units and Destination when they are within range.
    ~cxAddinOptions();
    cxAddinOptions(const cxAddinOptions&) = delete;
    cxAddinOptions& operator=(const cxAddinOptions&) = delete;

    // Stores the mode (1 edges, 2 faces, 3 control points); a running session's selection
    // is emptied and the part redrawn.
    void SetEditMode(int32_t mode);
    // Flip the flag and redraw the active part when the add-in object exists.
    void ToggleBoxMode();
    void ToggleZebra();
    // Destination; throws the text "cxAddinOptions::GetDestModelType(): Unknown value." for
    // any value but 0 and 1.
    int32_t GetDestModelType() const;

    int32_t Units = 2;
    int32_t Destination = 1; // 0 the current model, 1 a new part
    int32_t TessDensity = 2;
    int32_t EditMode = 3;
    bool TriadAlign = false;
    bool BoxMode = false;
    bool Zebra = false;
};

// Metres per unit of a model file for a Units value: 0 mm, 1 cm, 2 m, 3 inch, 4 foot,
// anything else 1.
double GetUnitsScale(int32_t units);
