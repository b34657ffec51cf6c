// A derived control point of the older kernel: a sparse linear combination of the mesh's
// vertex control points, terms kept in the order they were added. The extraction and the
// fitter build them; evaluate() sums them against the mesh's vertices.
#pragma once

#include "legacy/Vertex.h"

#include <cstdint>
#include <map>
#include <vector>

namespace cx {

class Corvex;

class Combination {
public:
    struct Term {
        uint32_t index = NO_VERTEX;
        double weight = 0.0;
        bool operator==(const Term&) const = default;
    };

    void addTerm(uint32_t index, double x);
    Combination& operator+=(const Combination& other);
    Combination& operator-=(const Combination& other);
    Combination operator+(const Combination& other) const { return Combination(*this) += other; }
    Combination operator-(const Combination& other) const { return Combination(*this) -= other; }
    // Every weight times x; no term is dropped, for x = 0 neither.
    Combination operator*(double x) const;
    // Every weight over x; a divisor of exactly 0 gives the copy unchanged.
    Combination operator/(double x) const;
    void scale(double x);
    void divide(double x);
    // Keeps the terms whose weight lies outside [-x, x] (NaN weights stay), in their order.
    void prune(double x);

    void indices(std::vector<uint32_t>& out) const;
    uint32_t termCount() const { return static_cast<uint32_t>(mTerms.size()); }
    // The i-th term, or a term of index NO_VERTEX and weight 0 past the end.
    const Term& termAt(uint32_t i) const;
    double weightAt(uint32_t i) const { return i < mTerms.size() ? mTerms[i].weight : 0.0; }
    double weightOf(uint32_t index) const;
    // The sum of weight times vertex point; a vertex outside the mesh is a cxex.
    Vertex::Point evaluate(const Corvex& mesh) const;

    const std::vector<Term>& terms() const { return mTerms; }

private:
    std::vector<Term> mTerms;
    std::map<uint32_t, uint32_t> mPositions; // index -> term position
};

inline Combination operator*(double x, const Combination& c) { return c * x; }

} // namespace cx
