#include "addin/SwTriadHandler.h"

#include "addin/ActiveDocument.h"
#include "addin/AddinOptions.h"
#include "addin/ComBoundary.h"
#include "addin/EditSession.h"
#include "addin/Feature.h"
#include "addin/SwAddin.h"
#include "appl/Modeler.h"
#include "platform/HostApplicationApi.h"
#include "platform/HostMathApi.h"
#include "platform/HostViewsApi.h"
#include "platform/WinShimsKeyboard.h"

#include <cmath>
#include <limits>

namespace {

using Vector = cxSwTriadHandler::Vector;

// Below this a part of the displacement along an axis counts as none.
constexpr double kNoMotion = 0.000001;
constexpr double kDegreesPerRadian = 57.29577951308232;
// Rounding of the dot product of two unit vectors.
constexpr double kSameDirection = 4 * std::numeric_limits<double>::epsilon();

bool keyHeld(int key) { return cxplat::getKeyState(key) < 0; }

bool readPoint(IHostMathPoint* point, Vector& out)
{
    double xyz[3] = {};
    if (!point || FAILED(point->GetArrayData(xyz)))
        return false;
    out = {xyz[0], xyz[1], xyz[2], 1.0};
    return true;
}

bool readVector(IHostMathVector* vector, Vector& out)
{
    double xyz[3] = {};
    if (!vector || FAILED(vector->GetArrayData(xyz)))
        return false;
    out = {xyz[0], xyz[1], xyz[2], 0.0};
    return true;
}

bool dragReferencePoint(IHostTriadManipulator* triad, Vector& r)
{
    cxplat::ComPtr<IHostMathPoint> point;
    return triad && SUCCEEDED(triad->GetDragReferencePoint(point.put())) && readPoint(point.get(), r);
}

bool triadOrigin(IHostTriadManipulator* triad, Vector& o)
{
    cxplat::ComPtr<IHostMathPoint> point;
    return triad && SUCCEEDED(triad->GetOrigin(point.put())) && readPoint(point.get(), o);
}

// One axis of the triad: 0 X, 1 Y, 2 Z.
bool triadAxis(IHostTriadManipulator* triad, int index, Vector& axis)
{
    if (!triad)
        return false;
    cxplat::ComPtr<IHostMathVector> vector;
    const HRESULT hr = index == 0   ? triad->GetXAxis(vector.put())
                       : index == 1 ? triad->GetYAxis(vector.put())
                                    : triad->GetZAxis(vector.put());
    return SUCCEEDED(hr) && readVector(vector.get(), axis);
}

Vector withoutZ(Vector v)
{
    v.z = 0.0;
    return v;
}

// The host's view projection of the active view: model points to view coordinates.
class ViewProjection {
public:
    ViewProjection()
    {
        cxSwAddin* addin = cxSwAddin::Instance();
        if (!addin)
            return;
        mTransform = cxplat::ComPtr<IHostMathTransform>::adopt(addin->GetActiveViewTransform());
        const auto application = cxplat::ComPtr<ISldWorks>::adopt(addin->GetSldWorks());
        if (application)
            application->GetMathUtility(mMath.put());
    }
    bool ready() const { return mTransform && mMath; }

    // Q's x, y, z through the view's transform, as a vector (w 0); false when the host
    // cannot make or move the point.
    bool project(const Vector& q, Vector& out) const
    {
        const double xyz[3] = {q.x, q.y, q.z};
        cxplat::ComPtr<IHostMathPoint> point, moved;
        if (FAILED(mMath->CreatePoint(xyz, point.put())) || !point
            || FAILED(point->MultiplyTransform(mTransform.get(), moved.put())) || !readPoint(moved.get(), out))
            return false;
        out.w = 0.0;
        return true;
    }

private:
    cxplat::ComPtr<IHostMathTransform> mTransform;
    cxplat::ComPtr<IHostMathUtility> mMath;
};

// The ring's axis signed so that a right-handed turn about it goes from v to u on the screen:
// u and v are the directions from the origin to the new and the old point in the view.
Vector signedAxis(const ViewProjection& view, const Vector& u, const Vector& v, const Vector& axis)
{
    double s = 1.0;
    const Vector n = cx4::cross(withoutZ(u).normalized(), withoutZ(v).normalized()).normalized();
    if (n == Vector{0, 0, 1, 0})
        s = -1.0;
    Vector tip, base;
    if (view.project(axis, tip) && view.project({0, 0, 0, 0}, base)) {
        const Vector d = (tip - base).normalized();
        if (cx4::dot(d, Vector{0, 0, 1, 0}) < 0)
            s = -s;
    }
    return axis * s;
}

} // namespace

HRESULT cxSwTriadHandler::MarkDragging()
{
    if (!mSession)
        return S_FALSE;
    mSession->mDragging = true;
    return S_OK;
}

HRESULT cxSwTriadHandler::BeginDrag()
{
    return GuardComCall("cxSwTriadHandler::BeginDrag", [this]() -> HRESULT {
        if (!mSession)
            return S_FALSE;
        mSession->BeginAction();
        mSession->mDragging = true;
        cxModeler* modeler = cxModeler::GetInstance();
        mSceneSize = modeler && mSession->feature() ? modeler->GetSceneSize(*mSession->feature()) : 0.0;
        mCtrlAtStart = keyHeld(VK_CONTROL);
        return S_OK;
    });
}

HRESULT cxSwTriadHandler::UpdateDrag(IDispatch* manipulator, LONG handle, IDispatch* newPoint)
{
    // The host's drag goes on whatever happens here: a failure is reported and stops this
    // update only; what earlier updates applied stays in the open step.
    GuardComCall("cxSwTriadHandler::UpdateDrag", [&]() -> HRESULT {
        if (!mSession || !manipulator || !newPoint)
            return S_FALSE;
        const bool shift = keyHeld(VK_SHIFT);
        mSession->mDragging = true;
        cxplat::ComPtr<IHostMathPoint> point;
        cxplat::ComPtr<IHostTriadManipulator> triad;
        newPoint->QueryInterface(cxplat::iidOf<IHostMathPoint>, point.putVoid());
        manipulator->QueryInterface(cxplat::iidOf<IHostTriadManipulator>, triad.putVoid());
        Vector p;
        if (!triad || !readPoint(point.get(), p))
            return S_FALSE;

        const cxAddinOptions* options = cxAddinOptions::GetInstance();
        const bool aligned = options && options->TriadAlign;
        cx4::Matrix4 m = cx4::Matrix4::identity();
        Vector centre{};
        bool local = false;
        bool replace = false;
        if (handle >= 0 && handle <= 6) {
            Vector d = GetDragDisplacement(p, triad.get(), handle);
            if (!shift && !mCtrlAtStart) {
                if (aligned) {
                    Axes axes{};
                    GetTriadAxes(triad.get(), axes);
                    d = {cx4::dot(axes[0], d), cx4::dot(axes[1], d), cx4::dot(axes[2], d), d.w};
                    local = true;
                }
                m.makeTranslation({d.x, d.y, d.z});
                replace = true;
            } else if (!shift) {
                // Consumed before the extrusion: one that fails is not tried again.
                mCtrlAtStart = false;
                mSession->ExtrudeFaces();
            } else if (handle == 0) {
                replace = true;
            } else {
                m = GetScaleMatrix(d, triad.get(), handle, centre);
                local = aligned;
            }
        } else if (handle >= 7 && handle <= 9) {
            m = GetRotationMatrix(p, triad.get(), handle, centre);
        }
        if (cxModeler::GetInstance())
            mSession->TransformSelection(centre, m, local);
        if (replace)
            mSession->UpdateTriadPosition();
        RedrawActivePart();
        return S_FALSE;
    });
    return S_FALSE;
}

HRESULT cxSwTriadHandler::EndDrag()
{
    return GuardComCall("cxSwTriadHandler::EndDrag", [this]() -> HRESULT {
        if (!mSession)
            return S_FALSE;
        mSession->CommitAction();
        mSession->mDragging = false;
        if (cxModeler* modeler = cxModeler::GetInstance(); modeler && mSession->feature()) {
            std::set<cx4::CorvexSurface*> surfaces;
            for (const auto& surface : mSession->feature()->mSurfaces)
                surfaces.insert(surface.get());
            modeler->UpdateBoundingPoints(surfaces);
        }
        mSession->mSelectionChanged = true;
        return S_OK;
    });
}

HRESULT cxSwTriadHandler::EndDragNoUpdate()
{
    return GuardComCall("cxSwTriadHandler::EndDragNoUpdate", [this]() -> HRESULT {
        if (!mSession)
            return S_FALSE;
        mSession->CommitAction();
        mSession->mDragging = false;
        return S_OK;
    });
}

bool cxSwTriadHandler::GetTriadAxes(IHostTriadManipulator* triad, Axes& axes)
{
    Axes read{};
    for (int i = 0; i < 3; ++i)
        if (!triadAxis(triad, i, read[static_cast<std::size_t>(i)]))
            return false;
    axes = read;
    return true;
}

Vector cxSwTriadHandler::GetDragDisplacement(const Vector& p, IHostTriadManipulator* triad, LONG handle)
{
    Vector r;
    if (!dragReferencePoint(triad, r))
        return {};
    const Vector d = p - r;
    if (handle < 1 || handle > 6)
        return d;
    // The arrows keep the part along their axis, the planes the parts along their two axes.
    static constexpr int kFirst[] = {0, 1, 2, 0, 1, 2};
    static constexpr int kSecond[] = {-1, -1, -1, 1, 2, 0};
    Vector a;
    if (!triadAxis(triad, kFirst[handle - 1], a))
        return d;
    Vector kept = a * cx4::dot(a, d);
    Vector b;
    if (kSecond[handle - 1] >= 0 && triadAxis(triad, kSecond[handle - 1], b))
        kept = kept + b * cx4::dot(b, d);
    return kept;
}

cx4::Matrix4 cxSwTriadHandler::GetScaleMatrix(const Vector& d, IHostTriadManipulator* triad, LONG handle,
                                              Vector& centre) const
{
    cx4::Matrix4 m = cx4::Matrix4::identity();
    Vector origin;
    if (!triadOrigin(triad, origin))
        return m;
    centre = {origin.x, origin.y, origin.z, 0.0};
    // All control points at one place, or a size that is no number: no scale to measure by
    // (the factors would be infinite and zero).
    if (!(mSceneSize > 0) || !std::isfinite(mSceneSize))
        return m;
    Axes axes{};
    GetTriadAxes(triad, axes);
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w);
    const double g = length / mSceneSize * 6.0 + 1.0;
    double f[3];
    for (int i = 0; i < 3; ++i) {
        const double along = cx4::dot(axes[static_cast<std::size_t>(i)], d);
        f[i] = along < -kNoMotion ? 1.0 / g : along > kNoMotion ? g : 1.0;
    }
    // A plane scales uniformly in itself: both factors take their root mean square.
    const auto equal = [&f](int i, int j) { f[i] = f[j] = std::sqrt(f[i] * f[i] + f[j] * f[j]) / std::sqrt(2.0); };
    if (handle == 4)
        equal(0, 1);
    else if (handle == 5)
        equal(1, 2);
    else if (handle == 6)
        equal(0, 2);
    m.makeScale(f[0], f[1], f[2]);
    return m;
}

cx4::Matrix4 cxSwTriadHandler::GetRotationMatrix(const Vector& p, IHostTriadManipulator* triad, LONG handle,
                                                 Vector& centre)
{
    cx4::Matrix4 m = cx4::Matrix4::identity();
    if (handle < 7 || handle > 9)
        return m;
    const ViewProjection view;
    Vector r;
    if (!view.ready() || !dragReferencePoint(triad, r))
        return m;
    Vector s1, s2;
    if (!view.project(p, s1) || !view.project(r, s2) || s1 == s2)
        return m;
    Vector origin;
    if (!triadOrigin(triad, origin))
        return m;
    centre = {origin.x, origin.y, origin.z, 0.0};
    Vector sc;
    if (!view.project(centre, sc))
        return m;
    const Vector u = withoutZ((s1 - sc).normalized()).normalized();
    const Vector v = withoutZ((s2 - sc).normalized()).normalized();
    const double c = cx4::dot(u, v);
    // Within rounding of 1 the two directions are one: no turn (acos would make one of noise).
    if (c < -1 || c >= 1 - kSameDirection)
        return m;
    // Rings 7, 8, 9 turn about Z, X, Y.
    static constexpr int kRingAxis[] = {2, 0, 1};
    Vector axis;
    if (!triadAxis(triad, kRingAxis[handle - 7], axis))
        return m;
    const Vector n = signedAxis(view, u, v, axis.normalized());
    const double degrees = std::acos(c) * kDegreesPerRadian;
    if (degrees == 0)
        return m;
    m.setRotation(n, degrees);
    return m;
}
