// Solved star pieces kept for the whole process, keyed by star configuration, so that each
// configuration is solved once. Used from the user-interface thread only, like the kernel.
#pragma once

#include "patches/StarKey.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace cx4 {

class CorvexSurface;

// Sample number of coefficient (i, j) of cell (column, row) of the piece on face n (counted
// from the key's start spoke). Coefficients shared by neighbouring faces along a spoke edge, and
// the corner at the star vertex shared by all faces, get one number each; 90 x spokes + 1 in all.
int32_t sampleGridIndex(const StarKey& key, int32_t face, int32_t column, int32_t row, int32_t i,
                        int32_t j);

// Writes samples in that numbering into the grip's star pieces on the faces round vert, from
// the face at the key's start spoke on (giving each Elem its piece grid first). Faces without
// an Elem of the grip, and samples the solution lacks, are skipped.
void writeStarSamples(CorvexSurface& surface, uint32_t grip, int32_t vert, const StarKey& key,
                      const std::vector<double>& samples);

class StarSolutionCache {
public:
    // The process-wide cache, created empty on first use.
    static StarSolutionCache& instance();

    // Keeps copies of the key and solution; equivalent keys already stored stay before it.
    // An incomplete or non-finite key is refused (false): it would collide with configurations
    // that merely stop at the same spoke, or break the ordering.
    bool store(const StarKey& key, const std::vector<double>& solution);
    // The same with the sets of numbers the solution answers for (those the system was
    // assembled from, and those read back once the solution is written); such an entry
    // answers only a lookup given one of them.
    bool store(const StarKey& key, const std::vector<double>& solution,
               const std::vector<std::vector<double>>& inputs);
    // The solution of the first stored key, in storing order, that equals the key exactly;
    // null on a miss or for a key that may not be stored. tol bounds the candidates by mean.
    // With inputs, one of the entry's sets must equal them as well: a key does not see every
    // interval the pieces depend on (a knot changed on a ring face's outer side, say).
    const std::vector<double>* lookup(const StarKey& key, double tol,
                                      const std::vector<double>* inputs = nullptr) const;
    // Writes the matching solution into the grip's star pieces on the faces around vert
    // (writeStarSamples); false, nothing changed, on a miss.
    bool apply(CorvexSurface& surface, uint32_t grip, int32_t vert, const StarKey& key) const;

    size_t size() const { return mEntries.size(); }
    // Tests start from an empty cache.
    void reset() { mEntries.clear(); }

private:
    // Mode, spoke count, mean: the ordering fields of a key.
    struct Probe {
        int32_t mMode;
        size_t mSpokeCount;
        double mMean;
    };
    struct Order {
        using is_transparent = void;
        static Probe probe(const StarKey& k) { return {k.mMode, k.mSpokes.size(), k.mMean}; }
        static Probe probe(const Probe& p) { return p; }
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            const Probe pa = probe(a);
            const Probe pb = probe(b);
            if (pa.mMode != pb.mMode)
                return pa.mMode < pb.mMode;
            if (pa.mSpokeCount != pb.mSpokeCount)
                return pa.mSpokeCount < pb.mSpokeCount;
            return pa.mMean < pb.mMean;
        }
    };

    StarSolutionCache() = default;

    struct Entry {
        std::vector<double> mSolution;
        std::vector<std::vector<double>> mInputs;
    };

    std::multimap<StarKey, Entry, Order> mEntries;
};

} // namespace cx4
