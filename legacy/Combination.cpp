/*
 * Keeps a sparse weighted sum of vertices in two structures that must agree: the term list in
 * order of arrival, and a map from vertex index to place in that list. Sums and differences go
 * through addTerm, which merges repeats, so an index has at most one term. A weight that cancels
 * to 0 keeps its term until prune rebuilds both structures.
 */
#include "legacy/Combination.h"

#include "legacy/Corvex.h"

namespace cx {

void Combination::addTerm(uint32_t index, double x)
{
    // emplace leaves an existing entry alone and returns it: 0.5 and then 0.25 for vertex 7 give
    // one term of 0.75.
    const auto [at, added] = mPositions.emplace(index, static_cast<uint32_t>(mTerms.size()));
    if (added)
        mTerms.push_back({index, x});
    else
        mTerms[at->second].weight += x;
}

Combination& Combination::operator+=(const Combination& other)
{
    for (const Term& term : other.mTerms)
        addTerm(term.index, term.weight);
    return *this;
}

Combination& Combination::operator-=(const Combination& other)
{
    for (const Term& term : other.mTerms)
        addTerm(term.index, -term.weight);
    return *this;
}

Combination Combination::operator*(double x) const
{
    Combination copy(*this);
    copy.scale(x);
    return copy;
}

Combination Combination::operator/(double x) const
{
    Combination copy(*this);
    if (x != 0.0)
        copy.divide(x);
    return copy;
}

void Combination::scale(double x)
{
    for (Term& term : mTerms)
        term.weight *= x;
}

void Combination::divide(double x)
{
    // x must not be 0; operator/ tests for that before it calls here.
    scale(1.0 / x);
}

void Combination::prune(double x)
{
    std::vector<Term> kept;
    // Dropping a term shifts those behind it, so positions are entered anew: with x = 0.01,
    // weights 0.001 and 0.5 leave the second term at position 0.
    mPositions.clear();
    for (const Term& term : mTerms) {
        if (term.weight >= -x && term.weight <= x)
            continue;
        mPositions.emplace(term.index, static_cast<uint32_t>(kept.size()));
        kept.push_back(term);
    }
    mTerms.swap(kept);
}

void Combination::indices(std::vector<uint32_t>& out) const
{
    out.clear();
    out.reserve(mTerms.size());
    for (const Term& term : mTerms)
        out.push_back(term.index);
}

const Combination::Term& Combination::termAt(uint32_t i) const
{
    // Static, so that the reference returned past the end outlives the call.
    static const Term none{};
    return i < mTerms.size() ? mTerms[i] : none;
}

double Combination::weightOf(uint32_t index) const
{
    const auto found = mPositions.find(index);
    return found == mPositions.end() ? 0.0 : mTerms[found->second].weight;
}

Vertex::Point Combination::evaluate(const Corvex& mesh) const
{
    Vertex::Point sum;
    for (const Term& term : mTerms) {
        const Vertex::Point& p = mesh.vertex(term.index).mPoint;
        sum.x += term.weight * p.x;
        sum.y += term.weight * p.y;
        sum.z += term.weight * p.z;
        sum.w += term.weight * p.w;
    }
    return sum;
}

} // namespace cx
