// A 128-bit fingerprint of a stream of words, for caches that keep a result while the inputs it
// was computed from stay the same (face layouts and the Elems they are laid from). Two lanes that
// each take a word with one multiply (cheap enough for every Elem of a face), finished by the
// splitmix64 finaliser; doubles enter by their bits, so -0.0 and 0.0 differ (a needless
// recompute, never a wrong reuse). Not for inputs chosen to collide.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cx4 {

struct Print128 {
    uint64_t lo = 0;
    uint64_t hi = 0;
    // The print of nothing: no stream ever gives it (Fingerprint::print avoids it).
    bool isNone() const { return lo == 0 && hi == 0; }
    friend bool operator==(const Print128&, const Print128&) = default;
};

class Fingerprint {
public:
    Fingerprint& add(uint64_t word)
    {
        mLo = std::rotl(mLo ^ word, 29) * 0x9e3779b97f4a7c15ull;
        mHi = std::rotl(mHi + word, 37) * 0xc2b2ae3d27d4eb4full + 0x165667b19e3779f9ull;
        return *this;
    }
    Fingerprint& add(int64_t word) { return add(static_cast<uint64_t>(word)); }
    Fingerprint& add(int32_t word) { return add(static_cast<uint64_t>(static_cast<uint32_t>(word))); }
    Fingerprint& add(uint32_t word) { return add(static_cast<uint64_t>(word)); }
    Fingerprint& add(double x) { return add(std::bit_cast<uint64_t>(x)); }
    Fingerprint& add(const Print128& p) { return add(p.lo).add(p.hi); }
    // A run of n 8-byte words (doubles by their bits) at any alignment: four lanes that do not
    // wait on one another, folded in at the end, so long runs hash at several words a cycle.
    Fingerprint& addWords(const void* data, std::size_t n)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        uint64_t lane[4] = {0x452821e638d01377ull, 0xbe5466cf34e90c6cull, 0xc0ac29b7c97c50ddull, 0x3f84d5b5b5470917ull};
        std::size_t k = 0;
        for (; k + 4 <= n; k += 4)
            for (std::size_t j = 0; j < 4; ++j)
                lane[j] = std::rotl(lane[j] ^ load(bytes + 8 * (k + j)), 31) * 0x9e3779b97f4a7c15ull;
        for (; k < n; ++k)
            add(load(bytes + 8 * k));
        return add(lane[0]).add(lane[1]).add(lane[2]).add(lane[3]).add(static_cast<uint64_t>(n));
    }

    Print128 print() const
    {
        const uint64_t lo = finish(mLo ^ (mHi >> 17), 0xbf58476d1ce4e5b9ull, 0x94d049bb133111ebull);
        Print128 p{lo, finish(mHi + lo, 0xff51afd7ed558ccdull, 0xc4ceb9fe1a85ec53ull)};
        if (p.isNone())
            p.lo = 1;
        return p;
    }

private:
    static uint64_t load(const unsigned char* at)
    {
        uint64_t word;
        std::memcpy(&word, at, sizeof word);
        return word;
    }
    static uint64_t finish(uint64_t x, uint64_t m1, uint64_t m2)
    {
        x += 0x9e3779b97f4a7c15ull;
        x = (x ^ (x >> 30)) * m1;
        x = (x ^ (x >> 27)) * m2;
        return x ^ (x >> 31);
    }

    uint64_t mLo = 0x243f6a8885a308d3ull;
    uint64_t mHi = 0x13198a2e03707344ull;
};

} // namespace cx4
