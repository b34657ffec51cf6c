// In-place reshaping of blocks of Bezier curves held in one strided array: keep a part,
// restrict, raise the degree, evaluate one curve and take iso-curves of a patch. The Bezier
// basis, the numeric and combination patches, patch builders and tessellation build on it.
#pragma once

#include "cx4/Point"

#include <cstdint>
#include <vector>

namespace cx4 {

class CombData;

// A block: value i of curve c is base[c * curveStride + i * pointStride]; every curve has
// degree + 1 values. Parameters are normalised to each curve's own [0, 1].

// Part over [0, x], reparametrised to [0, 1]. x == 1 leaves the block untouched.
void keepLeftPart(double x, int32_t degree, double* base, int32_t pointStride, int32_t curveStride,
                  int32_t curveCount);
void keepLeftPart(double x, int32_t degree, Point<3, double, 1>* base, int32_t pointStride,
                  int32_t curveStride, int32_t curveCount);
void keepLeftPart(double x, int32_t degree, CombData* base, int32_t pointStride,
                  int32_t curveStride, int32_t curveCount);

// Part over [x, 1]. x == 0 leaves the block untouched.
void keepRightPart(double x, int32_t degree, double* base, int32_t pointStride, int32_t curveStride,
                   int32_t curveCount);
void keepRightPart(double x, int32_t degree, Point<3, double, 1>* base, int32_t pointStride,
                   int32_t curveStride, int32_t curveCount);
void keepRightPart(double x, int32_t degree, CombData* base, int32_t pointStride,
                   int32_t curveStride, int32_t curveCount);

// Part over [a, b]; for a > b the part over [b, a] run from a to b.
void restrictBezier(double a, double b, int32_t degree, double* base, int32_t pointStride,
                    int32_t curveStride, int32_t curveCount);
void restrictBezierPoints(double a, double b, int32_t degree, Point<3, double, 1>* base,
                          int32_t pointStride, int32_t curveStride, int32_t curveCount);

// Raises every curve from fromDegree to toDegree; the block is laid out for toDegree and the
// old values fill the first fromDegree + 1 slots. A lower toDegree changes nothing.
void elevateDegree(int32_t fromDegree, int32_t toDegree, double* base, int32_t pointStride,
                   int32_t curveStride, int32_t curveCount);
void elevateBezierDegree(int32_t fromDegree, int32_t toDegree, Point<3, double, 1>* base,
                         int32_t pointStride, int32_t curveStride, int32_t curveCount);
void elevateDegreeCombs(int32_t fromDegree, int32_t toDegree, CombData* base, int32_t pointStride,
                        int32_t curveStride, int32_t curveCount);

// The point at x of the curve of `order` points starting at `points`; nothing when out is null.
void evalBezierPoint(const Point<3, double, 1>* points, int32_t order, double x,
                     int32_t pointStride, Point<3, double, 1>* out);

// Appends the iso-curve of a patch (S fastest): direction 1 gives the curve at s = x running
// in T (tOrder points), any other direction the curve at t = x running in S (sOrder points).
void extractIsoCurve(const Point<3, double, 1>* controlPoints, int32_t sOrder, int32_t tOrder,
                     int32_t direction, double x, std::vector<Point<3, double, 1>>& outPoints);

// Keeps one side of a row-major grid split at x: 0 columns over [0, x], 1 rows over [x, 1],
// 2 columns over [x, 1], 3 rows over [0, x]; any other side does nothing.
void keepPatchSide(int32_t side, double x, int32_t rowLength, int32_t rowCount,
                   Point<3, double, 1>* points);

} // namespace cx4
