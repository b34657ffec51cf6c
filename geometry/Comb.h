// Sparse linear combinations of grips: (grip index, weight) terms sorted by index. Bezier
// extraction, blending functions, grips defined from other grips and change tracking carry
// control points symbolically in them and evaluate them against the current grip positions.
#pragma once

#include "cx4/Point"
#include "foundation/SortedVector.h"

#include <cstdint>
#include <vector>

namespace cx4 {

class Geometry;

// The terms alone. Indices are ordered as unsigned 32-bit numbers, each occurs once, and a
// term whose weight reaches 0.0 stays until the whole combination is emptied.
class CombData {
public:
    using Term = sorted_entry<int32_t, double>;

    CombData() = default;
    // The single term {grip, weight}; grip -1 gives the empty combination.
    CombData(int32_t grip, double weight);
    CombData(const CombData&) = default;
    CombData(CombData&&) noexcept = default;
    CombData& operator=(const CombData&) = default;
    CombData& operator=(CombData&&) noexcept = default;
    virtual ~CombData() = default;

    int32_t size() const { return static_cast<int32_t>(mTerms.size()); }
    bool empty() const { return mTerms.empty(); }
    const Term* begin() const { return mTerms.begin(); }
    const Term* end() const { return mTerms.end(); }
    const Term& term(int32_t i) const { return mTerms.data()[i]; }
    // Storage held, in terms; 0 once emptied.
    uint64_t capacity() const { return mTerms.capacity(); }

    // 0.0 for a grip without a term.
    double getWeight(int32_t grip) const;
    void addWeight(int32_t grip, double weight);
    // Frees the storage.
    void clear() { mTerms.release(); }

    // Index to the int payload and weight to the double payload of the newest change record,
    // term by term, so that the record carries the combination that defines a grip. The
    // record is the edit transaction's (a TopologyManip), which geometry does not know.
    template <typename ChangeRecorder>
    void appendTerms(ChangeRecorder& manip) const
    {
        for (const Term& t : mTerms) {
            manip.logInt(t.key);
            manip.logDouble(t.value);
        }
    }
    void appendIndices(std::vector<int32_t>& out) const;

    // Merge term by term; a combination may be merged with itself.
    CombData& operator+=(const CombData& other);
    CombData& operator-=(const CombData& other);
    // *this += factor * other without the temporary: each term adds factor * weight, in the
    // same order and to the same bits. A factor equal to 0.0 adds nothing, as the scaled
    // copy would be empty.
    CombData& addScaled(const CombData& other, double factor);
    // A factor equal to 0.0 empties the combination and frees its storage.
    CombData& operator*=(double factor);
    // A divisor equal to 0.0 leaves the combination as it is; an infinite one empties it.
    // Otherwise the weights are multiplied by the reciprocal.
    CombData& operator/=(double divisor);

    CombData operator+(const CombData& other) const;
    CombData operator-(const CombData& other) const;
    CombData operator*(double factor) const;
    CombData operator/(double divisor) const;

    // The weighted sum of the grip points of `geometry`, in all four homogeneous members.
    // Without a grip extension, and for an index outside its grip list, the point is zero.
    Point<3, double, 1> evaluate(const Geometry& geometry) const;

protected:
    enum class MergeKind { Add, Subtract, AddScaled };
    template <MergeKind Kind>
    void merge(const CombData& other, double factor);

    sorted_vector<int32_t, double> mTerms;
};

CombData operator*(double factor, const CombData& comb);

// A combination together with the geometry whose grips its indices name (not owned).
// A combination without geometry contributes nothing to sums and differences.
class Comb : public CombData {
public:
    Comb() = default;
    explicit Comb(Geometry* geometry) : mGeometry(geometry) {}
    Comb(Geometry* geometry, int32_t grip, double weight) : CombData(grip, weight), mGeometry(geometry) {}
    Comb(const CombData& terms, Geometry* geometry) : CombData(terms), mGeometry(geometry) {}
    Comb(const Comb&) = default;
    Comb(Comb&&) noexcept = default;
    Comb& operator=(const Comb&) = default;
    Comb& operator=(Comb&&) noexcept = default;
    ~Comb() override = default;

    Geometry* getGeometry() const { return mGeometry; }
    void setGeometry(Geometry* geometry) { mGeometry = geometry; }

    // Without a geometry this one takes the other's (even none); the other's terms are
    // merged only when the other has a geometry.
    Comb& operator+=(const Comb& other);
    Comb& operator-=(const Comb& other);
    // *this += factor * other, by the rule of sums above, without the temporary.
    Comb& addScaled(const Comb& other, double factor);
    Comb& operator*=(double factor);
    Comb& operator/=(double divisor);

    Comb operator+(const Comb& other) const;
    Comb operator-(const Comb& other) const;
    Comb operator*(double factor) const;
    Comb operator/(double divisor) const;

    // Against mGeometry; the zero point when there is none.
    Point<3, double, 1> evaluate() const;
    using CombData::evaluate;

private:
    Geometry* mGeometry = nullptr;
};

Comb operator*(double factor, const Comb& comb);

// a * s + b * t with one copy, to the same bits as that expression.
Comb weightedSum(const Comb& a, double s, const Comb& b, double t);

} // namespace cx4
