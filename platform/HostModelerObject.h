// The simulated host's geometry objects behind IHostModeler, IHostSurfaceBuilder,
// IHostSurface and IHostBody: thin COM faces over the Open CASCADE modeler of
// platform/HostModeler.h. The application hands out the modeler, part documents the builder.
#pragma once

#include "platform/HostModeler.h"
#include "platform/HostModelerApi.h"
#include "platform/HostObject.h"

#include <memory>

namespace cxplat {

class HostSurfaceObject final : public HostObject<IHostSurface> {
public:
    explicit HostSurfaceObject(std::shared_ptr<const HostSurface> surface) : mSurface(std::move(surface)) {}
    HRESULT GetParameterization(double* values) override;
    const std::shared_ptr<const HostSurface>& surface() const { return mSurface; }

private:
    std::shared_ptr<const HostSurface> mSurface;
};

class HostBodyObject final : public HostObject<IHostBody> {
public:
    explicit HostBodyObject(std::shared_ptr<const HostBody> body) : mBody(std::move(body)) {}
    HRESULT GetBodyType(LONG* type) override;
    const std::shared_ptr<const HostBody>& body() const { return mBody; }

private:
    std::shared_ptr<const HostBody> mBody;
};

class HostSurfaceBuilderObject final : public HostObject<IHostSurfaceBuilder> {
public:
    HRESULT CreateBsplineSurface(const LONG* properties, LONG uKnotCount, const double* uKnots, LONG vKnotCount,
                                 const double* vKnots, LONG coordinateCount, const double* controlPoints,
                                 IHostSurface** surface) override;
};

class HostModelerObject final : public HostObject<IHostModeler> {
public:
    HRESULT CreateSheetFromSurface(IHostSurface* surface, const double* range, IHostBody** body) override;
    HRESULT SewBodies(LONG count, IHostBody* const* sheets, LONG options, double tolerance, LONG* resultCount,
                      IHostBody** results, LONG* error) override;
};

// Our body object behind an interface; null for a body the host did not make.
HostBodyObject* hostBodyObjectOf(IUnknown* body);

} // namespace cxplat
