#include "patches/StarSolutionCache.h"

namespace cx4 {

int32_t sampleGridIndex(const StarKey& key, int32_t face, int32_t column, int32_t row, int32_t i,
                        int32_t j) {
    const int32_t count = static_cast<int32_t>(key.mSpokes.size());
    auto faceTerm = [count](int32_t n) {
        if (count == 0)
            return 0;
        return 90 * (((n % count) + count) % count);
    };
    const int32_t d = i + 3 * column;
    const int32_t e = j + 3 * row;
    if (d > 0)
        return d + 9 * e + faceTerm(face);
    if (e > 0)
        return e + faceTerm(face + 1);
    return 0;
}

StarSolutionCache& StarSolutionCache::instance() {
    static StarSolutionCache cache;
    return cache;
}

bool StarSolutionCache::store(const StarKey& key, const std::vector<double>& solution) {
    if (!key.isUsable())
        return false;
    mEntries.emplace(key, solution);
    return true;
}

const std::vector<double>* StarSolutionCache::lookup(const StarKey& key, double tol) const {
    if (!key.isUsable())
        return nullptr;
    if (!(tol > 0.0))
        tol = 0.0;
    const Probe low{key.mMode, key.mSpokes.size(), key.mMean - tol};
    const Probe high{key.mMode, key.mSpokes.size(), key.mMean + tol};
    const auto end = mEntries.upper_bound(high);
    for (auto it = mEntries.lower_bound(low); it != end; ++it)
        if (StarKey::equals(it->first, key))
            return &it->second;
    return nullptr;
}

} // namespace cx4
