// The interactive edit session of an imported-surface feature: from the opening of the
// feature's page to its close it holds the selection, the display data, the mouse sinks on
// the part's views, the keyboard hook, the triad and a copy of the surface from before the
// session. The surfaces and their history stay in the feature record, edited in place.
// g_CurrentSession is the one running now (null while none runs).
#pragma once

#include "appl/SessionDisplay.h"
#include "geometry/Matrix4.h"
#include "platform/ComPtr.h"
#include "platform/HostNames.h"

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class cxEditAction;

namespace cx4 {
class TopologyManip;
}
class cxFeature;
class cxSwImportedSurfFeature;
class cxSwMouse;
class cxSwTriadHandler;

namespace cx4 {
class CorvexSurface;
}

class cxEditSession final : public cxSessionDisplay {
public:
    // Throws a plain message: "Cannot construct GE. Macro feature is NULL.", "Cannot
    // construct GE. cxFeature is NULL.", "Couldn't attach mouse.". A construction that fails
    // leaves no sink advised, no hook installed and g_CurrentSession as it was.
    explicit cxEditSession(cxSwImportedSurfFeature* featureObject);
    // Unhooks, removes the triad, detaches the sinks and drops the undone actions.
    ~cxEditSession() override;
    cxEditSession(const cxEditSession&) = delete;
    cxEditSession& operator=(const cxEditSession&) = delete;

    // cxSessionDisplay
    std::vector<cx4::CorvexSurface*> featureSurfaces() const override;
    bool hasFeatureObject() const override { return mFeatureObject != nullptr; }
    int32_t tessDensityOption() const override;
    bool drawOptions(DrawOptions& options) const override;
    std::wstring zebraFilePath() const override;

    // One advised sink per model view of the active part: 0, or 1 without an active part or
    // its host document.
    int32_t AttachMouse();
    // Unadvises and releases every sink.
    void DetachMouse();
    // Empties every display map and the marked edges.
    void ClearDisplayData();
    // ClearDisplayData, then faces, edges and grips again (nothing without the modeler).
    void RebuildDisplayData();
    // Lets the user pick a model file and replaces the first surface by it; the history goes
    // only when the surface was replaced. Empties the selection and redraws in any case.
    void ReloadFromFile();
    // On cancel: the first surface goes back to the copy taken when the session began (as a
    // new object; the record's other surfaces stay); then the definition's edit ends.
    void RestoreSnapshot();

    // --- selection (the picks run in the repaint, which has the view's matrices) ---
    // Record the request and ask for a repaint.
    void RequestClickSelect(int32_t x, int32_t y);
    void RequestBoxSelect(const int32_t rect[4]);
    void SelectAtCursor() override;
    void SelectInBox() override;
    void UpdateHover() override;
    // Ctrl and Shift are read now: a plain click replaces the selection (a selected element
    // keeps it), Ctrl toggles, Shift adds; a miss empties it unless a modifier is held.
    void ApplyClick(cx4::TopoI hit);
    // Without modifiers the box replaces the selection; Shift adds; Ctrl toggles.
    void ApplyBox(const std::set<cx4::TopoI>& elements);
    // Empties the selection and redraws.
    void ClearSelection();

    // The page's controls brought in line with the options (nothing without a page).
    void RefreshPageControls();

    // --- steps, undo and redo ---
    // Commits a pending step and opens a new one with a copy of the selection.
    void BeginAction();
    // Appends a copy of the transaction to the pending step; throws "No active action!"
    // without one.
    void AddToAction(const cx4::TopologyManip& manip);
    // The pending step goes to the record's history when it holds a transaction, else away.
    void CommitAction();
    // In face mode: the selected faces subdivided as one step; the display rebuilt, the
    // selection emptied.
    void SubdivideFaces();
    // In face mode: the selected faces pulled out into the open step (throws "No active
    // action!" without one, before anything changes); an extrusion that records nothing adds
    // nothing. The display is rebuilt; the selection stays, now the pulled-out faces.
    void ExtrudeFaces();
    // One step back or forward in the record's history (not before the session's start),
    // with the display rebuilt and the step's selection back; false when there was none.
    bool Undo(int32_t unused = 1);
    bool Redo();
    // On cancel: every step of the session undone, nothing refreshed.
    void RollBack();
    // The selection, display and redraw after a history step.
    void RefreshAfterStep();

    // --- the triad ---
    // Makes the handler and the host's triad once (while there is no manipulator) and shows it
    // in the active part.
    void CreateTriad();
    // At the selection's centre, size 70, visible; nothing when no element gives a centre.
    void UpdateTriadPosition() override;
    // Along the world axes, or with TriadAlign along the frame of the lowest selected element.
    void UpdateTriadAxes() override;
    void HideTriad() override;
    // The lowest selected element's frame into axes (zeroed by the caller): 1, or 0 without the
    // modeler or a selection.
    int32_t GetSelectionFrame(std::array<cx4::Point<3, double, 1>, 3>& axes) const;
    // The mean of the selected edges' and faces' box midpoints or control points (w 1): 1, or
    // 0 (centre untouched) when no selected element gives a point.
    int32_t GetSelectionCentre(cx4::Point<3, double, 1>& centre) const;
    // Moves the selection by the transform about the centre (in each element's frame with
    // local) into the open step and refreshes what the moved control points reach. Throws "No
    // active action!" without an open step.
    void TransformSelection(const cx4::Point<3, double, 1>& centre, const cx4::Matrix4& transform, bool local);

    const std::vector<cxplat::ComPtr<cxSwMouse>>& mouseSinks() const { return mMouseSinks; }
    cxSwImportedSurfFeature* featureObject() const { return mFeatureObject; }
    cxFeature* feature() const { return mFeature; }
    const cx4::CorvexSurface* snapshot() const { return mSnapshot.get(); }

    // The host's triad, placed on the first repaint with a selection; null until then.
    cxplat::ComPtr<IHostManipulator> mManipulator;
    cxplat::ComPtr<IHostTriadManipulator> mTriad;
    // The drag handler the triad was made with; the session's reference.
    cxplat::ComPtr<cxSwTriadHandler> mTriadHandler;
    // The action being recorded; null when none is.
    std::unique_ptr<cxEditAction> mPendingAction;

private:
    // The current edit mode; 0 without options.
    int32_t editMode() const;
    // The element type of the edit mode: edges 0, faces 1, control points 4; -1 otherwise.
    int32_t selectionType() const;

    // Everything the constructor may have set up before a failure, and the destructor's
    // first steps.
    void Unhook();
    void RemoveTriad();

    std::vector<cxplat::ComPtr<cxSwMouse>> mMouseSinks;
    cxSwImportedSurfFeature* mFeatureObject = nullptr; // not owned
    cxFeature* mFeature = nullptr; // not owned: the document's store keeps it
    std::unique_ptr<cx4::CorvexSurface> mSnapshot;
    // Whether the session last showed the triad: hiding it again would only ask for repaints.
    bool mTriadShown = false;
};

extern cxEditSession* g_CurrentSession;
