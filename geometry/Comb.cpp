/*
 * Implements arithmetic on sparse grip combinations and their evaluation to points. Sums,
 * differences and scaled sums all go through one merge over two runs sorted by unsigned key, while
 * scaling touches the weights alone. The binary operators copy the left side and apply the
 * compound form to the copy. Comb adds the rule for which geometry a result belongs to and leaves
 * the term work to CombData.
 */
#include "geometry/Comb.h"

#include "geometry/GeometryServices.h"

namespace cx4 {

CombData::CombData(int32_t grip, double weight)
{
    // Grip -1 means no grip, so its weight is dropped.
    if (grip != -1)
        mTerms[grip] = weight;
}

double CombData::getWeight(int32_t grip) const
{
    const Term* found = mTerms.find(grip);
    return found == mTerms.end() ? 0.0 : found->value;
}

// Weights of the same grip accumulate; a sum of 0.0 keeps its term, so size() does not shrink.
void CombData::addWeight(int32_t grip, double weight)
{
    Term* found = mTerms.find(grip);
    if (found != mTerms.end())
        found->value = weight + found->value;
    else
        mTerms[grip] = weight;
}

// Appends in ascending unsigned order and keeps what out already holds.
void CombData::appendIndices(std::vector<int32_t>& out) const
{
    for (const Term& t : mTerms)
        out.push_back(t.key);
}

// Merges other's terms into this one, with Kind fixing at compile time how two weights combine and
// what a key found only in other receives. Keys stay sorted and unique, which both passes rely on.
// Terms that cancel stay with weight 0.0.
template <CombData::MergeKind Kind>
void CombData::merge(const CombData& other, double factor)
{
    const auto combine = [factor](double mine, double theirs) {
        if constexpr (Kind == MergeKind::Subtract)
            return mine - theirs;
        else if constexpr (Kind == MergeKind::AddScaled)
            return mine + factor * theirs;
        else
            return mine + theirs;
    };
    const auto alone = [factor](double theirs) {
        if constexpr (Kind == MergeKind::Subtract)
            return -theirs;
        else if constexpr (Kind == MergeKind::AddScaled)
            return factor * theirs;
        else
            return theirs;
    };
    const uint64_t theirCount = other.mTerms.size();
    if (theirCount == 0)
        return;
    // Subtracting a combination from itself thus leaves its finite terms in place at 0.0 rather
    // than emptying it.
    if (&other == this) {
        // Every term meets itself; each is read before it is written.
        for (Term& t : mTerms)
            t.value = combine(t.value, t.value);
        return;
    }
    // Both runs are sorted (unsigned keys): count the new keys, then either update in place
    // or grow once and merge from the back, so no term moves twice.
    const auto less = [](int32_t a, int32_t b) { return static_cast<uint32_t>(a) < static_cast<uint32_t>(b); };
    const Term* theirs = other.mTerms.data();
    const uint64_t myCount = mTerms.size();
    uint64_t fresh = 0;
    {
        const Term* mine = mTerms.data();
        uint64_t i = 0;
        // Both indices only move forward, so counting is linear. Mine {1, 4, 7} and theirs {4, 5}
        // give fresh = 1, for key 5.
        for (uint64_t j = 0; j < theirCount; ++j) {
            while (i < myCount && less(mine[i].key, theirs[j].key))
                ++i;
            if (i == myCount || mine[i].key != theirs[j].key)
                ++fresh;
        }
    }
    if (fresh == 0) {
        Term* mine = mTerms.data();
        uint64_t i = 0;
        for (uint64_t j = 0; j < theirCount; ++j) {
            // Needs no bound: with fresh at 0, each of their keys is known to be present here.
            while (mine[i].key != theirs[j].key)
                ++i;
            mine[i].value = combine(mine[i].value, theirs[j].value);
        }
        return;
    }
    mTerms.resize(myCount + fresh);
    // Fetched after the resize, which may move the storage. theirs stays valid because other is a
    // different object here.
    Term* mine = mTerms.data();
    uint64_t i = myCount;
    uint64_t j = theirCount;
    uint64_t w = myCount + fresh;
    // w - i is the number of new keys still to place, so a write never lands on an unread term.
    // For {1, 4, 7} and {4, 5}, 7 moves to slot 3, 5 goes to slot 2 and 4 is combined in slot 1.
    // Once j is 0, w equals i and the rest, here key 1, already lies in place.
    while (j > 0) {
        const Term& t = theirs[j - 1];
        if (i > 0 && less(t.key, mine[i - 1].key)) {
            mine[--w] = mine[--i];
        } else if (i > 0 && mine[i - 1].key == t.key) {
            mine[--w] = {t.key, combine(mine[i - 1].value, t.value)};
            --i;
            --j;
        } else {
            mine[--w] = {t.key, alone(t.value)};
            --j;
        }
    }
}

CombData& CombData::operator+=(const CombData& other)
{
    merge<MergeKind::Add>(other, 1.0);
    return *this;
}

CombData& CombData::operator-=(const CombData& other)
{
    merge<MergeKind::Subtract>(other, 1.0);
    return *this;
}

CombData& CombData::addScaled(const CombData& other, double factor)
{
    // Skipping the merge also keeps new keys from entering with weight 0.0.
    if (factor != 0.0)
        merge<MergeKind::AddScaled>(other, factor);
    return *this;
}

CombData& CombData::operator*=(double factor)
{
    if (factor == 0.0) {
        mTerms.release();
        return *this;
    }
    for (Term& t : mTerms)
        t.value = factor * t.value;
    return *this;
}

CombData& CombData::operator/=(double divisor)
{
    if (divisor == 0.0)
        return *this;
    const double reciprocal = 1.0 / divisor;
    // The reciprocal of an infinite divisor is 0.0, so this matches multiplying by 0.0: no terms
    // remain.
    if (reciprocal == 0.0) {
        mTerms.release();
        return *this;
    }
    for (Term& t : mTerms)
        t.value = reciprocal * t.value;
    return *this;
}

CombData CombData::operator+(const CombData& other) const
{
    CombData result(*this);
    result += other;
    return result;
}

CombData CombData::operator-(const CombData& other) const
{
    CombData result(*this);
    result -= other;
    return result;
}

CombData CombData::operator*(double factor) const
{
    CombData result(*this);
    result *= factor;
    return result;
}

CombData CombData::operator/(double divisor) const
{
    CombData result(*this);
    result /= divisor;
    return result;
}

CombData operator*(double factor, const CombData& comb)
{
    return comb * factor;
}

// Weights are used as they are, without normalising: 0.5 and 0.5 on (0, 0, 0, 1) and (2, 0, 0, 1)
// give (1, 0, 0, 1).
Point<3, double, 1> CombData::evaluate(const Geometry& geometry) const
{
    Point<3, double, 1> result{0, 0, 0, 0};
    if (mTerms.empty())
        return result;
    // Nothing edits the geometry while the sum is taken: one look-up serves every term.
    const GripPointList* grips = findGripPoints(geometry);
    for (const Term& t : mTerms) {
        Point<3, double, 1> point{0, 0, 0, 0};
        // A negative key becomes a huge index, so the one bound check covers it too.
        const uint32_t index = static_cast<uint32_t>(t.key);
        if (grips && index < grips->size())
            point = (*grips)[index];
        result += t.value * point;
    }
    return result;
}

// Lets a default Comb serve as the start of a sum, since it adopts the first geometry it meets.
// Two set geometries are not compared: the left one stays, so callers must combine indices of the
// same geometry.
Comb& Comb::operator+=(const Comb& other)
{
    if (!mGeometry)
        mGeometry = other.mGeometry;
    if (other.mGeometry)
        CombData::operator+=(other);
    return *this;
}

Comb& Comb::operator-=(const Comb& other)
{
    if (!mGeometry)
        mGeometry = other.mGeometry;
    if (other.mGeometry)
        CombData::operator-=(other);
    return *this;
}

Comb& Comb::addScaled(const Comb& other, double factor)
{
    if (!mGeometry)
        mGeometry = other.mGeometry;
    if (other.mGeometry)
        CombData::addScaled(other, factor);
    return *this;
}

// Redeclared to return Comb&. The geometry stays even when a factor of 0.0 removes the terms.
Comb& Comb::operator*=(double factor)
{
    CombData::operator*=(factor);
    return *this;
}

Comb& Comb::operator/=(double divisor)
{
    CombData::operator/=(divisor);
    return *this;
}

Comb Comb::operator+(const Comb& other) const
{
    Comb result(*this);
    result += other;
    return result;
}

Comb Comb::operator-(const Comb& other) const
{
    Comb result(*this);
    result -= other;
    return result;
}

Comb Comb::operator*(double factor) const
{
    Comb result(*this);
    result *= factor;
    return result;
}

Comb Comb::operator/(double divisor) const
{
    Comb result(*this);
    result /= divisor;
    return result;
}

Comb operator*(double factor, const Comb& comb)
{
    return comb * factor;
}

// With s equal to 0.0 the copy loses its terms but keeps a's geometry. With t equal to 0.0 nothing
// is merged, yet a sum without geometry still takes b's.
Comb weightedSum(const Comb& a, double s, const Comb& b, double t)
{
    Comb sum(a);
    sum *= s;
    sum.addScaled(b, t);
    return sum;
}

Point<3, double, 1> Comb::evaluate() const
{
    // The zero point has w = 0 as well, so it adds nothing to a homogeneous sum.
    if (!mGeometry)
        return {0, 0, 0, 0};
    return CombData::evaluate(*mGeometry);
}

} // namespace cx4
