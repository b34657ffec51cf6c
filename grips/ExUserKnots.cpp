#include "grips/ExUserKnots.h"

#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "foundation/TextTokens.h"
#include "grips/UserKnotManips.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeSummaries.h"
#include "surface/CorvexSurface.h"
#include "surface/ExtensionRegistry.h"
#include "surface/TopologyManip.h"

#include <ostream>

namespace cx4 {

namespace {

constexpr double kNoKnot = -1.0;

Extension* createUserKnots(Geometry* owner) { return new ExUserKnots(owner); }

Extension* copyUserKnots(Geometry* newOwner, const Extension& source)
{
    const auto* knots = dynamic_cast<const ExUserKnots*>(&source);
    if (!knots)
        throw cxex("Only a user-knot extension can be copied as one", cxex::InvalidInput);
    return new ExUserKnots(newOwner, *knots);
}

const RegisterExtension registerUserKnots(ExUserKnots::kTypeId, &createUserKnots,
                                          &copyUserKnots, "106ek");

// Trailing entries without a knot say nothing: a merge taken back leaves none.
void dropTrailingNone(std::vector<double>& knots)
{
    while (!knots.empty() && knots.back() == kNoKnot)
        knots.pop_back();
}

} // namespace

ExUserKnots* findUserKnots(Geometry& geometry)
{
    return dynamic_cast<ExUserKnots*>(geometry.findExtension(ExUserKnots::kTypeId));
}

double ExUserKnots::userKnot(int32_t edge) const
{
    if (edge < 0 || static_cast<uint64_t>(edge) >= mKnots.size())
        return kNoKnot;
    return mKnots[static_cast<size_t>(edge)];
}

void ExUserKnots::setUserKnot(TopologyManip& manip, int32_t edge, double value)
{
    if (edge < 0)
        return;
    const double old = userKnot(edge);
    if (old == value)
        return;
    manip.addManip(std::make_unique<SetUserKnotManip>(edge, old, value,
                                                      static_cast<int64_t>(mKnots.size())));
}

void ExUserKnots::storeKnot(int32_t edge, double value)
{
    if (edge < 0)
        return;
    if (static_cast<uint64_t>(edge) >= mKnots.size()) {
        if (value == kNoKnot)
            return; // past the end is none already
        mKnots.resize(static_cast<size_t>(edge) + 1, kNoKnot);
    }
    mKnots[static_cast<size_t>(edge)] = value;
}

void ExUserKnots::writeText(std::ostream& os, const std::string& separator) const
{
    // Positional: the k-th line is edge k, so entries without a knot are written too.
    const uint64_t edges = mSurface && mSurface->isSurface() ? asSurface(*mSurface).edges().size() : 0;
    const uint64_t count = std::min<uint64_t>(mKnots.size(), edges);
    for (uint64_t i = 0; i < count; ++i)
        os << "106ek " << mKnots[i] << separator;
}

void ExUserKnots::readTextTokens(std::string_view keyword, TextTokens& rest)
{
    if (keyword != "106ek")
        return;
    // A value that does not read still takes its edge's slot, or every later line would land
    // on the next edge; the reader reports the refused number.
    double knot = kNoKnot;
    if (!rest.readDouble(knot))
        knot = kNoKnot;
    mKnots.push_back(knot);
}

bool ExUserKnots::checkValid(std::ostream& report) const
{
    const CorvexSurface* surface =
        mSurface && mSurface->isSurface() ? &asSurface(*mSurface) : nullptr;
    for (size_t i = 0; i < mKnots.size(); ++i) {
        const double knot = mKnots[i];
        const bool live = surface && surface->isValid({static_cast<int32_t>(i), EDGE_INDEX_TYPE});
        if (!live && knot != kNoKnot) {
            report << "E" << i << " doesn't exist but has a knot on ExUserKnots (" << knot << ")"
                   << std::endl;
            return false;
        }
        if (knot < 0.0 && knot != kNoKnot) {
            report << "E" << i << " has a negative knot assigned (" << knot
                   << "), and it's not -1.0" << std::endl;
            return false;
        }
    }
    return true;
}

void ExUserKnots::appendFrom(const Extension& source, OffsetMap& offsets)
{
    const auto* other = dynamic_cast<const ExUserKnotsBase*>(&source);
    if (!other)
        throw cxex("User knots can only be merged from a user-knot extension", cxex::InvalidInput);
    const std::vector<double> theirs = other->userKnots(); // a copy: source may be this
    const int32_t edgeOffset = requireMergeOffset(offsets, "edge_offset");
    mKnots.resize(static_cast<size_t>(std::max(edgeOffset, 0)), kNoKnot);
    mKnots.insert(mKnots.end(), theirs.begin(), theirs.end());
}

void ExUserKnots::truncateTo(const OffsetMap& offsets)
{
    const int32_t edgeOffset = requireMergeOffset(offsets, "edge_offset");
    mKnots.resize(static_cast<size_t>(std::max(edgeOffset, 0)), kNoKnot);
    dropTrailingNone(mKnots);
}

void ExUserKnots::onChange(TopologyManip& manip, ChangeCursor& cursor)
{
    // Records made here log no changes: the walk covers what the transaction just logged.
    for (; cursor.onRecord() && !cursor.atEnd(); cursor.next()) {
        switch (cursor.type()) {
        case kEdgeDeleted:
            // Inside a join the join itself settles both edges.
            if (!cursor.isInside(kVertDissolved))
                setUserKnot(manip, cursor.currentInt(), kNoKnot);
            break;
        case kEdgeCopied: {
            const int32_t source = cursor.currentInt();
            cursor.nextInt();
            setUserKnot(manip, cursor.currentInt(), userKnot(source));
            break;
        }
        case kIntervalSet:
            // A split or a join shares or adds the knots at its end instead.
            if (!cursor.isInside(kEdgeSplit) && !cursor.isInside(kVertDissolved) &&
                cursor.hasMoreDoubles())
                setUserKnot(manip, cursor.currentInt(), cursor.currentDouble());
            break;
        default: break;
        }
    }
}

void ExUserKnots::onScopeEnd(TopologyManip& manip, ChangeCursor& cursor)
{
    if (!cursor.onRecord() || !mSurface || !mSurface->isSurface())
        return;
    const CorvexSurface& s = asSurface(*mSurface);
    const auto interval = [&](int32_t edge) {
        return edge >= 0 && static_cast<uint64_t>(edge) < s.edges().size()
                   ? s.edges()[static_cast<uint32_t>(edge)].KnotInterval
                   : -1.0;
    };
    switch (cursor.type()) {
    case kEdgeSplit: {
        const EdgeSplitSummary split = cursor.readType27();
        const int32_t a = split.splitEdge;
        const int32_t b = split.newEdge;
        const double c = userKnot(a);
        const double d = interval(a);
        const double e = interval(b);
        if (b < 0 || !(c > 0.0) || !(d > 0.0) || !(e > 0.0))
            return;
        // The knot is shared in the ratio of the pieces' intervals.
        const double scale = c / (d + e);
        setUserKnot(manip, a, scale * d);
        setUserKnot(manip, b, scale * e);
        return;
    }
    case kVertDissolved: {
        cursor.nextInt();
        const int32_t kept = cursor.currentInt();
        cursor.nextInt();
        const int32_t removed = cursor.currentInt();
        const double kp = userKnot(kept);
        const double kq = userKnot(removed);
        setUserKnot(manip, kept, kp != kNoKnot && kq != kNoKnot ? kp + kq : kNoKnot);
        setUserKnot(manip, removed, kNoKnot);
        return;
    }
    default: return;
    }
}

void ExUserKnots::remapElements(TopologyManip& manip, const std::map<TopoI, TopoI>& oldToNew)
{
    // Read from the entries as they were, clear every source, then set every target: an edge
    // that is both a source and a target (a swap, a chain) is not clobbered.
    const uint64_t edges = mSurface && mSurface->isSurface() ? asSurface(*mSurface).edges().size() : 0;
    std::vector<std::pair<int32_t, double>> moved;
    for (const auto& [from, to] : oldToNew) {
        if (from.type != EDGE_INDEX_TYPE || from == to || from.index < 0)
            continue;
        const bool toEdge = to.type == EDGE_INDEX_TYPE && to.index >= 0 &&
                            static_cast<uint64_t>(to.index) < edges;
        moved.emplace_back(toEdge ? to.index : -1, userKnot(from.index));
        setUserKnot(manip, from.index, kNoKnot);
    }
    for (const auto& [edge, knot] : moved)
        setUserKnot(manip, edge, knot);
}

} // namespace cx4
