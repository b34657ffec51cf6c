/*
 * Keeps solved star samples by key and writes them into a grip's star pieces. store files a
 * solution under its key, lookup narrows the candidates by mode, spoke count and mean before
 * comparing keys, and apply passes a hit to writeStarSamples. sampleGridIndex is the numbering
 * that ties a solution's entries to patch coefficients, so solutions must be laid out by it.
 */
#include "patches/StarSolutionCache.h"

#include "bfun/ElemRef.h"
#include "navigation/VertCompass.h"
#include "patches/ExPatch.h"
#include "patches/FnPatch.h"
#include "patches/PatchHandle.h"
#include "patches/StarCorner.h"
#include "patches/StarPieceGrid.h"
#include "surface/CorvexSurface.h"

#include <algorithm>

namespace cx4 {

int32_t sampleGridIndex(const StarKey& key, int32_t face, int32_t column, int32_t row, int32_t i,
                        int32_t j) {
    const int32_t count = static_cast<int32_t>(key.mSpokes.size());
    // Wraps the face number round the star, so the face after the last is face 0; without spokes
    // it avoids a division by zero.
    auto faceTerm = [count](int32_t n) {
        if (count == 0)
            return 0;
        return 90 * (((n % count) + count) % count);
    };
    // Neighbouring cells share their border coefficients: i = 3 in column 0 and i = 0 in column 1
    // both give d = 3.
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
    return store(key, solution, {});
}

bool StarSolutionCache::store(const StarKey& key, const std::vector<double>& solution,
                              const std::vector<std::vector<double>>& inputs) {
    if (!key.isUsable())
        return false;
    mEntries.emplace(key, Entry{solution, inputs});
    return true;
}

// The pointer refers to the stored entry and stays valid until reset, as later insertions do not
// move multimap entries. An entry stored without input sets cannot match a lookup that gives
// inputs.
const std::vector<double>* StarSolutionCache::lookup(const StarKey& key, double tol,
                                                     const std::vector<double>* inputs) const {
    if (!key.isUsable())
        return nullptr;
    // Written so that NaN is caught along with negative values; either would spoil the range, and
    // a negative one would put low after high.
    if (!(tol > 0.0))
        tol = 0.0;
    const Probe low{key.mMode, key.mSpokes.size(), key.mMean - tol};
    const Probe high{key.mMode, key.mSpokes.size(), key.mMean + tol};
    const auto end = mEntries.upper_bound(high);
    for (auto it = mEntries.lower_bound(low); it != end; ++it)
        if (StarKey::equals(it->first, key) &&
            (!inputs || std::find(it->second.mInputs.begin(), it->second.mInputs.end(), *inputs) !=
                            it->second.mInputs.end()))
            return &it->second.mSolution;
    return nullptr;
}

bool StarSolutionCache::apply(CorvexSurface& surface, uint32_t grip, int32_t vert,
                              const StarKey& key) const
{
    const std::vector<double>* solution = lookup(key, surface.tolerance());
    if (solution == nullptr)
        return false;
    writeStarSamples(surface, grip, vert, key, *solution);
    return true;
}

void writeStarSamples(CorvexSurface& surface, uint32_t grip, int32_t vert, const StarKey& key,
                      const std::vector<double>& samples)
{
    FnPatch patches(&surface);
    // Read once: the compiler must assume each value written may change the vector.
    const std::size_t sampleCount = samples.size();
    const double* const sampleData = samples.data();
    VertCompass compass(&surface, vert);
    const int32_t links = compass.getLinkCount();
    for (int32_t n = 0; n < links; ++n, ++compass) {
        // The offset by the start spoke makes n = 0 the face where the key's numbering begins, so
        // n can serve as the face number below.
        const int32_t face = compass.getFaceIndex(key.mStartSpoke);
        if (face < 0)
            continue;
        const ElemRef elem = findStarPieceElem(surface, grip, static_cast<uint32_t>(face));
        if (elem.elem() == kNoElem)
            continue;
        prepareStarPieceGrid(surface, elem.elem(), vert);
        // The handle is taken after the preparation, so that it refers to the prepared grid.
        const PatchGridHandle grid = ElemRef(elem.elem(), &surface).patchGrid();
        if (!grid.isValid())
            continue;
        for (int32_t t = 0; t < 3; ++t)
            for (int32_t u = 0; u < 3; ++u) {
                if (t >= grid.getSCount() || u >= grid.getTCount())
                    continue;
                const PatchHandle patch = grid.patchAt(t, u);
                if (patch.index() == -1)
                    continue;
                const int32_t sOrder = patch.firstOrder();
                // The indices before any value is written, so that the key is read once for them.
                int32_t sampleAt[16];
                for (int32_t w = 0; w < 4; ++w)
                    for (int32_t i = 0; i < 4; ++i)
                        sampleAt[4 * w + i] = sampleGridIndex(key, n, t, u, w, i);
                // Found at the first value written; writing values moves nothing.
                PatchValues values;
                for (int32_t w = 0; w < 4; ++w)
                    for (int32_t i = 0; i < 4; ++i) {
                        const int32_t sample = sampleAt[4 * w + i];
                        if (sample < 0 || static_cast<size_t>(sample) >= sampleCount)
                            continue;
                        if (!values.valid())
                            values = patches.get()->patchData(patch.index());
                        // The patch stores its first direction fastest, unlike sampleAt: with
                        // sOrder 4, w = 2 and i = 3 go to value 14 but are read from sampleAt[11].
                        values.set(static_cast<std::size_t>(w + sOrder * i), sampleData[sample]);
                    }
            }
    }
}

} // namespace cx4
