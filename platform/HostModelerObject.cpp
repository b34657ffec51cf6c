/*
 * Carries geometry calls across the COM boundary: raw arrays and counts become spans for
 * HostModeler, and the shared geometry it returns is wrapped in new COM objects. Objects that come
 * back in as interfaces are cast to the host's own classes to reach their geometry, so
 * implementations made elsewhere are refused. Out arguments are cleared before the remaining
 * inputs are checked, so a failing call leaves null or zero behind, not stale values.
 */
#include "platform/HostModelerObject.h"

#include "platform/ComPtr.h"

#include <algorithm>
#include <span>
#include <vector>

namespace cxplat {

namespace {

// A span over a caller's array of count elements; false for a negative count or a missing
// array that should hold some.
template <class T>
bool spanOf(const T* data, LONG count, std::span<const T>& out)
{
    // A null pointer with count 0 passes and gives an empty span. The sign is tested before the
    // cast below, which would turn -1 into a huge length.
    if (count < 0 || (count > 0 && !data))
        return false;
    out = std::span<const T>(data, static_cast<std::size_t>(count));
    return true;
}

} // namespace

HRESULT HostSurfaceObject::GetParameterization(double* values)
{
    if (!values)
        return E_POINTER;
    const auto data = mSurface->parameterization();
    std::copy(data.begin(), data.end(), values);
    return S_OK;
}

HRESULT HostBodyObject::GetBodyType(LONG* type)
{
    if (!type)
        return E_POINTER;
    // A single face and a sewn shell both count as sheets, closed or not; compounds fall to the
    // default along with anything else.
    switch (mBody->shape()) {
    case HostBodyShape::Face:
    case HostBodyShape::Shell:
        *type = kBodySheet;
        break;
    case HostBodyShape::Solid:
        *type = kBodySolid;
        break;
    default:
        *type = kBodyOther;
        break;
    }
    return S_OK;
}

HRESULT HostSurfaceBuilderObject::CreateBsplineSurface(const LONG* properties, LONG uKnotCount, const double* uKnots,
                                                       LONG vKnotCount, const double* vKnots, LONG coordinateCount,
                                                       const double* controlPoints, IHostSurface** surface)
{
    if (!surface)
        return E_POINTER;
    *surface = nullptr;
    if (!properties)
        return E_POINTER;
    std::span<const double> u, v, points;
    if (!spanOf(uKnots, uKnotCount, u) || !spanOf(vKnots, vKnotCount, v) || !spanOf(controlPoints, coordinateCount, points))
        return E_INVALIDARG;
    std::shared_ptr<const HostSurface> made;
    // The properties come without a count, so the caller must supply seven readable values.
    // Whether the arrays agree with them is left to the modeler.
    const HRESULT hr = HostModeler().createBsplineSurface(std::span<const int32_t>(properties, kBsplinePropertyCount), u, v,
                                                          points, &made);
    if (FAILED(hr))
        return hr;
    // The temporary pointer gives up its own reference at the end of this statement; the one added
    // by handOut keeps the object alive for the caller.
    return handOut(makeComObject<HostSurfaceObject>(std::move(made)), surface);
}

HRESULT HostModelerObject::CreateSheetFromSurface(IHostSurface* surface, const double* range, IHostBody** body)
{
    if (!body)
        return E_POINTER;
    *body = nullptr;
    if (!surface || !range)
        return E_POINTER;
    // Only the host's own class gives access to the geometry behind the interface.
    auto* ours = dynamic_cast<HostSurfaceObject*>(surface);
    if (!ours)
        return E_INVALIDARG;
    std::shared_ptr<const HostBody> sheet;
    const HRESULT hr = HostModeler().createSheetBody(*ours->surface(), std::span<const double>(range, 4), &sheet);
    if (FAILED(hr))
        return hr;
    return handOut(makeComObject<HostBodyObject>(std::move(sheet)), body);
}

HRESULT HostModelerObject::SewBodies(LONG count, IHostBody* const* sheets, LONG options, double tolerance,
                                     LONG* resultCount, IHostBody** results, LONG* error)
{
    if (!resultCount || !error)
        return E_POINTER;
    *resultCount = 0;
    *error = 0;
    std::span<IHostBody* const> given;
    if (count <= 0 || !spanOf(sheets, count, given) || !results) {
        *error = 1;
        return E_INVALIDARG;
    }
    // Every slot is nulled before anything can fail. Three sheets sewn into one body leave
    // results[1] and results[2] null, with resultCount 1.
    std::fill(results, results + count, nullptr);
    std::vector<std::shared_ptr<const HostBody>> bodies;
    for (IHostBody* sheet : given) {
        HostBodyObject* ours = hostBodyObjectOf(sheet);
        if (!ours) {
            *error = 1;
            return E_INVALIDARG;
        }
        bodies.push_back(ours->body());
    }
    std::vector<std::shared_ptr<const HostBody>> sewn;
    const HRESULT hr = HostModeler().sewBodies(bodies, options, tolerance, &sewn);
    // The error value is 1 for every kind of failure; the HRESULT tells them apart.
    if (FAILED(hr)) {
        *error = 1;
        return hr;
    }
    // Sewing never gives more pieces than sheets; the caller's array has room for those.
    const std::size_t written = std::min(sewn.size(), static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < written; ++i)
        handOut(makeComObject<HostBodyObject>(sewn[i]), &results[i]);
    *resultCount = static_cast<LONG>(written);
    return S_OK;
}

HostBodyObject* hostBodyObjectOf(IUnknown* body)
{
    // The reference taken here is released on return, so the result is borrowed: it stays valid
    // only while the caller holds the body.
    ComPtr<IHostBody> asBody;
    if (!body || FAILED(body->QueryInterface(iidOf<IHostBody>, asBody.putVoid())))
        return nullptr;
    return dynamic_cast<HostBodyObject*>(asBody.get());
}

} // namespace cxplat
