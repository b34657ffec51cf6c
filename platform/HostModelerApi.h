// The host's geometry interfaces: B-spline surfaces made by a part's surface builder, sheet
// bodies cut from them and sewn together by the modeler. The add-in's feature rebuild turns
// its surfaces into bodies through them; platform/HostModelerObject.h serves them.
#pragma once

#include "platform/ComDispatch.h"
#include "platform/ComUnknown.h"
#include "platform/WinShimsTypes.h"

struct IHostSurface : IDispatch {
    // Writes 11 doubles: u min, u max, v min, v max, u order, v order, u count, v count,
    // u periodic, v periodic, rational.
    virtual HRESULT GetParameterization(double* values) = 0;
};
CX_DECLARE_INTERFACE(IHostSurface, IDispatch, "82D99C4E-72E8-4920-A7A6-56D7E03E78EA");

struct IHostBody : IDispatch {
    // kBodySolid, kBodySheet or kBodyOther.
    virtual HRESULT GetBodyType(LONG* type) = 0;
};
CX_DECLARE_INTERFACE(IHostBody, IDispatch, "FAFD9987-9617-4C8C-9169-26733458A858");

// Given out by a part document (IHostPartDoc::GetSurfaceBuilder).
struct IHostSurfaceBuilder : IDispatch {
    // properties: 7 values, u order, v order, v count, u count, 0, 0, dimension (3, or 4 with
    // a weight per point). Knots in classic form (count + order per direction); control points
    // with the u index running fastest. Counts give the lengths of the arrays. E_INVALIDARG
    // for inconsistent input, E_NOTIMPL for periodic surfaces.
    virtual HRESULT CreateBsplineSurface(const LONG* properties, LONG uKnotCount, const double* uKnots, LONG vKnotCount,
                                         const double* vKnots, LONG coordinateCount, const double* controlPoints,
                                         IHostSurface** surface) = 0;
};
CX_DECLARE_INTERFACE(IHostSurfaceBuilder, IDispatch, "D5F6F28B-5A49-4CDC-8556-C1449D7DCA9C");

struct IHostModeler : IDispatch {
    // A sheet of one face bounded by range: u min, u max, v min, v max inside the surface's own.
    virtual HRESULT CreateSheetFromSurface(IHostSurface* surface, const double* range, IHostBody** body) = 0;
    // Sews count sheets along edges that meet within tolerance. results has room for count
    // bodies; resultCount receives how many were written, error 0 on success. No options are
    // defined: options must be 0.
    virtual HRESULT SewBodies(LONG count, IHostBody* const* sheets, LONG options, double tolerance, LONG* resultCount,
                              IHostBody** results, LONG* error) = 0;
};
CX_DECLARE_INTERFACE(IHostModeler, IDispatch, "FB21D2FC-F586-40D0-8E57-49B6544B59E4");

namespace cxplat {

constexpr LONG kBodySolid = 0;
constexpr LONG kBodySheet = 1;
constexpr LONG kBodyOther = 2;

} // namespace cxplat
