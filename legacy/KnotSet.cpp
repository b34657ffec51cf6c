/*
 * Keeps knots in ascending order, with values closer than the tolerance stored once. Insertion and
 * lookup share one search, which returns the place after any knot equal to x.
 */
#include "legacy/KnotSet.h"

#include "legacy/LegacyIndices.h"

#include <algorithm>

namespace cx {

KnotSet::KnotSet(const std::vector<double>& values)
{
    for (const double x : values)
        insert(x);
}

size_t KnotSet::upperBound(double x) const
{
    const auto above = std::upper_bound(mKnots.begin(), mKnots.end(), x,
        [](double value, double knot) { return value < knot - KNOT_TOLERANCE; });
    return static_cast<size_t>(above - mKnots.begin());
}

std::pair<size_t, bool> KnotSet::insert(double x)
{
    // For an equal knot the stored value stays and its index is returned with false.
    const size_t at = upperBound(x);
    // Only the knot just before the place can be equal: the one after is clearly above x.
    if (at > 0 && !(x - KNOT_TOLERANCE > mKnots[at - 1]))
        return {at - 1, false};
    mKnots.insert(mKnots.begin() + static_cast<std::ptrdiff_t>(at), x);
    return {at, true};
}

size_t KnotSet::find(double x) const
{
    const size_t at = upperBound(x);
    if (at > 0 && approxEqual(x, mKnots[at - 1]))
        return at - 1;
    return mKnots.size();
}

bool KnotSet::insertInside(double x)
{
    // The ends are excluded, and so is a value just inside one that insert matches to it.
    if (mKnots.size() < 2 || !(x > mKnots.front() && x < mKnots.back()))
        return false;
    return insert(x).second;
}

void KnotSet::mirror()
{
    if (mKnots.empty())
        return;
    // Saved first, since the loop overwrites the knots: 0, 1, 4 become 0, 3, 4.
    const double last = mKnots.back();
    std::reverse(mKnots.begin(), mKnots.end());
    for (double& v : mKnots)
        v = last - v;
}

} // namespace cx
