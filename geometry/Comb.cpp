#include "geometry/Comb.h"

#include "geometry/GeometryServices.h"

namespace cx4 {

CombData::CombData(int32_t grip, double weight)
{
    if (grip != -1)
        mTerms[grip] = weight;
}

double CombData::getWeight(int32_t grip) const
{
    const Term* found = mTerms.find(grip);
    return found == mTerms.end() ? 0.0 : found->value;
}

void CombData::addWeight(int32_t grip, double weight)
{
    Term* found = mTerms.find(grip);
    if (found != mTerms.end())
        found->value = weight + found->value;
    else
        mTerms[grip] = weight;
}

void CombData::appendIndices(std::vector<int32_t>& out) const
{
    for (const Term& t : mTerms)
        out.push_back(t.key);
}

template <bool Subtract>
void CombData::merge(const CombData& other)
{
    // By position and by value: with other == *this every lookup finds its own term, so
    // nothing is inserted and the storage does not move under the loop.
    const int32_t count = other.size();
    for (int32_t k = 0; k < count; ++k) {
        const Term t = other.mTerms.data()[k];
        Term* found = mTerms.find(t.key);
        if (found != mTerms.end())
            found->value = Subtract ? found->value - t.value : found->value + t.value;
        else
            mTerms[t.key] = Subtract ? -t.value : t.value;
    }
}

CombData& CombData::operator+=(const CombData& other)
{
    merge<false>(other);
    return *this;
}

CombData& CombData::operator-=(const CombData& other)
{
    merge<true>(other);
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

Point<3, double, 1> CombData::evaluate(const Geometry& geometry) const
{
    Point<3, double, 1> result{0, 0, 0, 0};
    if (mTerms.empty())
        return result;
    // Nothing edits the geometry while the sum is taken: one look-up serves every term.
    const GripPointList* grips = findGripPoints(geometry);
    for (const Term& t : mTerms) {
        Point<3, double, 1> point{0, 0, 0, 0};
        const uint32_t index = static_cast<uint32_t>(t.key);
        if (grips && index < grips->size())
            point = (*grips)[index];
        result += t.value * point;
    }
    return result;
}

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

Point<3, double, 1> Comb::evaluate() const
{
    if (!mGeometry)
        return {0, 0, 0, 0};
    return CombData::evaluate(*mGeometry);
}

} // namespace cx4
