#include "patches/StarKey.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace cx4 {

namespace {

// Removes every candidate failing keep(); the last candidate fills a removed place, which is
// then examined again. Stops once one candidate is left.
template <typename Keep>
void pruneCandidates(std::vector<size_t>& candidates, Keep keep) {
    size_t i = 0;
    while (i < candidates.size() && candidates.size() > 1) {
        if (keep(candidates[i])) {
            ++i;
            continue;
        }
        candidates[i] = candidates.back();
        candidates.pop_back();
    }
}

} // namespace

void StarKey::chooseStartSpoke() {
    if (mSpokes.empty())
        return;
    std::vector<size_t> candidates(mSpokes.size());
    for (size_t i = 0; i < candidates.size(); ++i)
        candidates[i] = i;
    uint8_t fewest = mSpokes[0].mZeroCount;
    for (const StarSpoke& spoke : mSpokes)
        fewest = std::min(fewest, spoke.mZeroCount);
    auto fewestZeros = [&](size_t c) { return mSpokes[c].mZeroCount <= fewest; };
    pruneCandidates(candidates, fewestZeros);
    for (double StarSpoke::*value : {&StarSpoke::mFirst, &StarSpoke::mSecond}) {
        if (candidates.size() <= 1)
            break;
        double largest = mSpokes[candidates[0]].*value;
        for (size_t c : candidates)
            largest = std::max(largest, mSpokes[c].*value);
        pruneCandidates(candidates, [&](size_t c) { return !(mSpokes[c].*value < largest); });
    }
    mStartSpoke = static_cast<uint8_t>(candidates[0]);
}

void StarKey::normalize() {
    double largest = 0.0;
    for (int32_t e = 0; e < mMode && e < 2; ++e)
        largest = std::max(largest, mExtras[e]);
    for (const StarSpoke& spoke : mSpokes)
        largest = std::max(largest, std::max(spoke.mFirst, spoke.mSecond));
    if (!(largest > 0.0))
        return;
    for (int32_t e = 0; e < mMode && e < 2; ++e)
        mExtras[e] /= largest;
    for (StarSpoke& spoke : mSpokes) {
        spoke.mFirst /= largest;
        spoke.mSecond /= largest;
    }
}

void StarKey::computeMean() {
    double sum = 0.0;
    double carry = 0.0;
    auto add = [&](double v) {
        const double y = v - carry;
        const double t = sum + y;
        carry = (t - sum) - y;
        sum = t;
    };
    double count = 0.0;
    for (int32_t e = 0; e < mMode && e < 2; ++e) {
        add(mExtras[e]);
        count += 1.0;
    }
    for (const StarSpoke& spoke : mSpokes) {
        add(spoke.mFirst + spoke.mSecond);
        count += spoke.mZeroCount + 2.0;
    }
    mMean = count > 0.0 ? sum / count : 0.0;
}

bool StarKey::isFinite() const {
    if (!std::isfinite(mMean))
        return false;
    for (int32_t e = 0; e < mMode && e < 2; ++e)
        if (!std::isfinite(mExtras[e]))
            return false;
    for (const StarSpoke& spoke : mSpokes)
        if (!std::isfinite(spoke.mFirst) || !std::isfinite(spoke.mSecond))
            return false;
    return true;
}

bool StarKey::equals(const StarKey& a, const StarKey& b) {
    if (a.mComplete != b.mComplete || a.mSpokes.size() != b.mSpokes.size() ||
        a.mMode != b.mMode || a.mMean != b.mMean)
        return false;
    if (a.mMode >= 1 && a.mExtras[0] != b.mExtras[0])
        return false;
    if (a.mMode >= 2 && a.mExtras[1] != b.mExtras[1])
        return false;
    const size_t size = a.mSpokes.size();
    for (size_t i = 0; i < size; ++i) {
        const StarSpoke& sa = a.mSpokes[(i + a.mStartSpoke) % size];
        const StarSpoke& sb = b.mSpokes[(i + b.mStartSpoke) % size];
        if (sa.mZeroCount != sb.mZeroCount || sa.mFirst != sb.mFirst || sa.mSecond != sb.mSecond)
            return false;
    }
    return true;
}

} // namespace cx4
