// The edit session's handler of the host's triad drags. Each drag update becomes a transform
// and a centre that move the selection inside the drag's undo step: a plain drag of an arrow,
// a plane or the centre translates (in the triad's frame when the triad is aligned to the
// elements), Shift on an arrow or a plane scales about the triad's origin, a ring rotates
// about its axis through the origin; Ctrl held at the drag's start extrudes the selected faces
// at the first update. Made by the session (cxEditSession::CreateTriad), which clears
// mSession when it goes.
#pragma once

#include "addin/AddinInterfaces.h"
#include "addin/AddinModule.h"
#include "cx4/Point"
#include "geometry/Matrix4.h"
#include "platform/ComObject.h"
#include "platform/HostAddinApi.h"

#include <array>

class cxEditSession;
struct IHostMathTransform;
struct IHostMathUtility;
struct IHostTriadManipulator;

class cxSwTriadHandler final : public cxplat::ComObject<IcxSwTriadHandler, IHostManipulatorHandler> {
public:
    using Vector = cx4::Point<3, double, 1>;
    using Axes = std::array<Vector, 3>;

    HRESULT GetIDsOfNames(const OLECHAR*, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, const VARIANT*, UINT, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }

    // The host's calls; each answers S_FALSE (1) without a session.
    HRESULT OnHandleSelected(IDispatch*, LONG) override { return MarkDragging(); }
    HRESULT OnBeginDrag(IDispatch*, LONG) override { return BeginDrag(); }
    HRESULT OnUpdateDrag(IDispatch* manipulator, LONG handle, IDispatch* newPoint) override
    {
        return UpdateDrag(manipulator, handle, newPoint);
    }
    HRESULT OnEndDrag(IDispatch*, LONG) override { return EndDrag(); }
    HRESULT OnEndDragNoUpdate(IDispatch*, LONG) override { return EndDragNoUpdate(); }

    // The session's drag flag set.
    HRESULT MarkDragging();
    // Opens the drag's undo step; takes the scene size and whether Ctrl is held.
    HRESULT BeginDrag();
    // One drag update: always S_FALSE. A failure of the move or the extrusion is reported and
    // goes no further; what was applied stays in the open step.
    HRESULT UpdateDrag(IDispatch* manipulator, LONG handle, IDispatch* newPoint);
    // Commits the step; the next repaint places the triad again.
    HRESULT EndDrag();
    HRESULT EndDragNoUpdate();

    // --- the pieces of an update (triad null: the answers for a missing triad) ---
    // P minus the drag reference point, kept to the handle's axis or plane; (0, 0, 0, 0)
    // without a reference point.
    static Vector GetDragDisplacement(const Vector& p, IHostTriadManipulator* triad, LONG handle);
    // Shift's scaling: g = 6 |D| / scene size + 1 per axis, by the sign of the axis' part of
    // D (1 / g, 1 or g), the two of a plane made equal. The identity for a scene without
    // size (all control points at one place) or one not finite. centre becomes the origin.
    cx4::Matrix4 GetScaleMatrix(const Vector& d, IHostTriadManipulator* triad, LONG handle, Vector& centre) const;
    // A ring's rotation about its axis through the triad's origin by the angle on the screen
    // between the reference point and p round the origin; centre becomes the origin.
    static cx4::Matrix4 GetRotationMatrix(const Vector& p, IHostTriadManipulator* triad, LONG handle, Vector& centre);
    // The triad's three axes; false (outputs untouched) unless all three can be read.
    static bool GetTriadAxes(IHostTriadManipulator* triad, Axes& axes);

    cxEditSession* mSession = nullptr; // not owned
    double mSceneSize = 0.0;
    bool mCtrlAtStart = false;

private:
    cxplat::ComModuleLock mModuleLock{&GetAddinModuleLock()};
};
