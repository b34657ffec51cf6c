#include "navigation/FaceKnotFrame.h"

namespace cx4 {

namespace {

// a / b, or 0 where b is 0: a missing span takes its weight away instead of dividing by it.
double ratioOrZero(double a, double b) { return b == 0.0 ? 0.0 : a / b; }

} // namespace

double FaceKnotFrame::cornerRatio(int32_t kind) const
{
    if (!mValid)
        return 0.0;
    const double e = mSBefore, c = mSOwn, f = mSAfter;
    const double a = mTBefore, d = mTOwn, b = mTAfter;
    switch (kind) {
    case 0: return ratioOrZero(e, e + c) * ratioOrZero(a, a + d);
    case 1: return ratioOrZero(f, c + f) * ratioOrZero(a, a + d);
    case 2: return ratioOrZero(f, c + f) * ratioOrZero(b, d + b);
    case 3: return ratioOrZero(e, e + c) * ratioOrZero(b, d + b);
    default: return 0.0;
    }
}

int32_t FaceKnotFrame::cornerOf(int32_t vert) const
{
    for (int32_t k = 0; k < 4; ++k) {
        if (mCornerVerts[k] == vert)
            return k;
    }
    return -1;
}

int32_t FaceKnotFrame::cornerLinkOf(int32_t link) const
{
    for (int32_t k = 0; k < 4; ++k) {
        if (mCornerLinks[k] == link)
            return k;
    }
    return -1;
}

double interpolateByDistance(double a, double b, double c, double d)
{
    const double sum = a + b;
    if (sum == 0.0)
        return (c + d) / 2.0;
    return (b * c + a * d) / sum;
}

double blendSpanValue(const FaceKnotFrame& frame, int32_t kind, double x, double y)
{
    // Own weight x sits at the own span's distance from the edge's far side: weighted by the
    // span across, and the weight across by the own span.
    switch (kind) {
    case 0: return interpolateByDistance(frame.mTOwn, frame.mTBefore, x, y);
    case 1: return interpolateByDistance(frame.mSOwn, frame.mSAfter, x, y);
    case 2:
        if (frame.mPerLine)
            return interpolateByDistance(frame.mT1Own, frame.mT1After, x, y);
        return interpolateByDistance(frame.mTOwn, frame.mTAfter, x, y);
    case 3:
        if (frame.mPerLine)
            return interpolateByDistance(frame.mS2Own, frame.mS2Before, x, y);
        return interpolateByDistance(frame.mSOwn, frame.mSBefore, x, y);
    default: return 0.0;
    }
}

} // namespace cx4
