/*
 * Evaluates a bicubic patch over a grid by nesting one-dimensional steppers. Four curves in y, one
 * per x index, each yield the last de Casteljau pair at the current y; the first members form
 * cubic A in x, the second members cubic B. Two more steppers walk A and B along the row, and
 * their pairs are blended into the four results.
 */
#include "geometry/BicubicGridStepper.h"

namespace cx4 {

BicubicGridStepper::BicubicGridStepper(const HPoint* points, int32_t strideX, int32_t strideY,
                                       int32_t stepsX, int32_t stepsY, double x0, double y0,
                                       double x1, double y1)
    : mX0(x0), mX1(x1)
{
    for (int32_t i = 0; i < 4; ++i)
        mRows[i].start(points + static_cast<std::ptrdiff_t>(i) * strideX, strideY, y0, y1, stepsY);
    gatherRows();
    startColumns(stepsX);
    computeResults();
}

void BicubicGridStepper::gatherRows()
{
    for (int32_t i = 0; i < 4; ++i) {
        mA[i] = mRows[i].first();
        mB[i] = mRows[i].second();
    }
}

void BicubicGridStepper::startColumns(int32_t stepsX)
{
    mAlongA.start(mA, 1, mX0, mX1, stepsX);
    mAlongB.start(mB, 1, mX0, mX1, stepsX);
}

void BicubicGridStepper::step()
{
    if (mRows[0].isOver())
        return;
    mRowStarted = false;
    mAlongA.advance();
    mAlongB.advance();
    // A row has stepsX + 1 points, so the step after x1 puts the column steppers over. With stepsX
    // = 2 that is the third step.
    if (mAlongA.isOver()) {
        mRowStarted = true;
        mRows[0].advance();
        // Past the last row the results and parameters stay at the final grid point.
        if (mRows[0].isOver())
            return;
        for (int32_t i = 1; i < 4; ++i)
            mRows[i].advance();
        gatherRows();
        // start() copies its control values, so the new pairs must be gathered first.
        startColumns(mAlongA.stepsAllowed());
    }
    computeResults();
}

void BicubicGridStepper::computeResults()
{
    const double x = mAlongA.parameter();
    const double y = mRows[0].parameter();
    const HPoint& a0 = mAlongA.first();
    const HPoint& a1 = mAlongA.second();
    const HPoint& b0 = mAlongB.first();
    const HPoint& b1 = mAlongB.second();
    mResults[0] = (1 - x) * a0 + x * a1;
    mResults[1] = (1 - y) * a1 + y * b1;
    mResults[2] = (1 - x) * b0 + x * b1;
    mResults[3] = (1 - y) * a0 + y * b0;
}

} // namespace cx4
