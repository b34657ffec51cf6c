// An ordered set of knot values in which values within 1e-10 of each other are one knot: the
// s and t knot lines of a face's knot grid.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace cx {

class KnotSet {
public:
    KnotSet() = default;
    // The values inserted one by one, as insert() takes them.
    KnotSet(const std::vector<double>& values);

    // {position, true} when x was inserted; {position of the knot equal to x, false} when
    // one within the tolerance is already there.
    std::pair<size_t, bool> insert(double x);
    // Inserts x only strictly between the first and the last knot (plain comparison) and
    // not within the tolerance of a knot; true when inserted.
    bool insertInside(double x);
    // Every knot v becomes last - v (the order kept ascending).
    void mirror();
    // The position of the knot equal to x within the tolerance, or size().
    size_t find(double x) const;
    // The position of the first knot clearly above x (x < knot - 1e-10), or size().
    size_t upperBound(double x) const;

    size_t size() const { return mKnots.size(); }
    bool empty() const { return mKnots.empty(); }
    double operator[](size_t i) const { return mKnots[i]; }
    double front() const { return mKnots.front(); }
    double back() const { return mKnots.back(); }
    std::vector<double>::const_iterator begin() const { return mKnots.begin(); }
    std::vector<double>::const_iterator end() const { return mKnots.end(); }
    void clear() { mKnots.clear(); }
    void swap(KnotSet& other) { mKnots.swap(other.mKnots); }

    bool operator==(const KnotSet&) const = default;

private:
    std::vector<double> mKnots; // ascending, neighbours more than 1e-10 apart
};

} // namespace cx
