// Walks a regular grid of parameters over a bicubic patch of homogeneous points with forward
// differences, giving at each grid point the surface point and its two derivative directions.
// The tessellation produces its vertices and normals with it.
#pragma once

#include "cx4/Point"
#include "geometry/BezierStepper.h"

#include <cstdint>

namespace cx4 {

class BicubicGridStepper {
public:
    using HPoint = Point<3, double, 1>;

    // Control point (i, j), i along x and j along y, at points[i * strideX + j * strideY]; the
    // grid has (stepsX + 1) x (stepsY + 1) points from (x0, y0) to (x1, y1), x fastest. The
    // results describe (x0, y0) after construction.
    BicubicGridStepper(const HPoint* points, int32_t strideX, int32_t strideY, int32_t stepsX,
                       int32_t stepsY, double x0, double y0, double x1, double y1);

    // To the next grid point; after the last one the walk is over.
    void step();
    bool isOver() const { return mRows[0].isOver(); }
    // Whether the last step began a new row of the grid.
    bool rowStarted() const { return mRowStarted; }
    double x() const { return mAlongA.parameter(); }
    double y() const { return mRows[0].parameter(); }

    // At the current (x, y): the surface point is (1 - y) X0 + y X2 = (1 - x) X3 + x X1;
    // X2 - X0 runs along d/dy and X1 - X3 along d/dx (each the derivative over 3).
    const HPoint& result(int32_t i) const { return mResults[i]; }
    HPoint point() const { return mResults[0] + (mResults[2] - mResults[0]) * y(); }

private:
    void gatherRows();
    void startColumns(int32_t stepsX);
    void computeResults();

    BezierStepper<HPoint, 4> mRows[4];
    BezierStepper<HPoint, 4> mAlongA;
    BezierStepper<HPoint, 4> mAlongB;
    HPoint mA[4];
    HPoint mB[4];
    HPoint mResults[4];
    double mX0;
    double mX1;
    bool mRowStarted = false;
};

} // namespace cx4
