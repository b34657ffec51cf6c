// The host's math objects: points, vectors and transforms that cross its interfaces (triad
// placement, view projection, a document's bounding points), made by the math utility.
// Used by the add-in's feature extent and triad code; served by platform/HostMath.h.
#pragma once

#include "platform/ComDispatch.h"
#include "platform/ComUnknown.h"

struct IHostMathTransform;

// A point of model space; arrays are three doubles x, y, z.
struct IHostMathPoint : IDispatch {
    virtual HRESULT GetArrayData(double* xyz) = 0;
    virtual HRESULT SetArrayData(const double* xyz) = 0;
    // A new point: this one taken through the transform.
    virtual HRESULT MultiplyTransform(IHostMathTransform* transform, IHostMathPoint** result) = 0;
};
CX_DECLARE_INTERFACE(IHostMathPoint, IDispatch, "F7D97F84-162E-11D4-AEAB-00C04FA0AC51");

struct IHostMathVector : IDispatch {
    virtual HRESULT GetArrayData(double* xyz) = 0;
    virtual HRESULT SetArrayData(const double* xyz) = 0;
};
CX_DECLARE_INTERFACE(IHostMathVector, IDispatch, "02252D22-808F-4197-B1D5-1C1A58657315");

// A 4x4 matrix, row by row, applied to column points (x, y, z, 1).
struct IHostMathTransform : IDispatch {
    virtual HRESULT GetArrayData(double* matrix16) = 0;
};
CX_DECLARE_INTERFACE(IHostMathTransform, IDispatch, "259BC1F8-BD26-4B1B-ACDC-496D0E88147D");

struct IHostMathUtility : IDispatch {
    virtual HRESULT CreatePoint(const double* xyz, IHostMathPoint** point) = 0;
    virtual HRESULT CreateVector(const double* xyz, IHostMathVector** vector) = 0;
};
CX_DECLARE_INTERFACE(IHostMathUtility, IDispatch, "8EDBF93C-6D59-4972-9762-49227A9F3C92");
