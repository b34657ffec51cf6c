/*
 * Expresses the regular position of a grip as a weighted combination of other grips round its
 * vertex, without moving anything. gripComb chooses by the grip's place in its sector: a primary
 * grip stands for itself, place (1,1) goes to innerGripComb, and the rest go to spokeGripComb. The
 * weights come from knot lengths that a MeshWalker measures step by step. Where a step fails, the
 * grip stands for itself or a simpler rule applies.
 */
#include "grips/GripCombBuilder.h"

#include "foundation/Enums.h"
#include "foundation/GripPos.h"
#include "grips/FnGrip.h"
#include "navigation/MeshWalker.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"

namespace cx4 {

namespace {

// A step's knot length, or -1.0 when the step failed or measured nothing usable.
double stepOnce(MeshWalker& walker)
{
    if (!walker.isValid())
        return -1.0;
    walker.step();
    if (!walker.isValid())
        return -1.0;
    return walker.getStepLength();
}

} // namespace

GripCombBuilder::GripCombBuilder(const CorvexSurface& surface) : mSurface(&surface) {}

Comb GripCombBuilder::unit(int32_t grip) const
{
    // Comb takes a non-const surface, hence the cast.
    return Comb(const_cast<CorvexSurface*>(mSurface), grip, 1.0);
}

Comb GripCombBuilder::primaryOf(int32_t vert) const
{
    return unit(FnGrip(*mSurface).getVertGrip(vert));
}

Comb GripCombBuilder::edgePointComb(int32_t edge, double x) const
{
    const EdgeHandle e(edge, mSurface);
    const LinkHandle first = e.firstLink();
    const FnGrip grips(*mSurface);
    const Comb p = grips.getVertComb(first.vert().index());
    const Comb q = grips.getVertComb(first.next().vert().index());
    const double k = e.knotInterval();
    // A zero interval would divide by zero, so the midpoint is used. Otherwise x runs from the
    // first link's vertex: with an interval of 4 and x of 1, that end weighs 3/4 and the other
    // 1/4.
    if (k == 0.0)
        return (q + p) / 2.0;
    return weightedSum(p, (k - x) / k, q, x / k);
}

Comb GripCombBuilder::faceCenterComb(int32_t face) const
{
    Comb sum(const_cast<CorvexSurface*>(mSurface));
    const FaceHandle f(face, mSurface);
    const int32_t start = f.originLink().index();
    if (start == -1 || !f.isValid())
        return sum;
    int32_t corners = 0;
    // The walk is bounded by the number of links, so it ends even if the ring does not return to
    // its start.
    const uint64_t bound = mSurface->links().size();
    LinkHandle l(start, mSurface);
    for (uint64_t visited = 0; visited < bound; ++visited) {
        // Only links with offset 0 count as corners; a T-junction on the side of the face adds
        // nothing to the mean.
        if (l.valenceOffset() == 0) {
            sum += primaryOf(l.vert().index());
            ++corners;
        }
        l = l.next();
        if (l.index() == start || !l.isValid())
            break;
    }
    return sum / static_cast<double>(corners);
}

Comb GripCombBuilder::walkerPointComb(const MeshWalker& walker) const
{
    const LinkHandle link = walker.getCurrentLink();
    if (walker.getLinkDistance() != -1.0) {
        const EdgeHandle edge = link.edge();
        double x = walker.getLinkDistance();
        // The walker measures from the current link's vertex, edgePointComb from the first link's.
        // If they differ, the distance is turned round: 1 on an interval of 4 becomes 3.
        if (edge.firstLink().vert().index() != link.vert().index())
            x = edge.knotInterval() - x;
        return edgePointComb(edge.index(), x);
    }
    return primaryOf(link.vert().index());
}

Comb GripCombBuilder::gripComb(int32_t grip, const std::set<int32_t>& marked, bool force) const
{
    return gripComb(grip, marked, force, true);
}

Comb GripCombBuilder::gripComb(int32_t grip, const std::set<int32_t>& marked, bool force,
                               bool innerAllowed) const
{
    const FnGrip grips(*mSurface);
    const GripPos pos = grips.getGripPos(grip);
    if (pos.I == 0 && pos.J == 0)
        return unit(grip);
    const int32_t vert = grips.getGripVert(grip);
    if (pos.I == 1 && pos.J == 1) {
        // A neighbour of an inner grip is a spoke grip; a map that says otherwise would recurse.
        if (!innerAllowed)
            return unit(grip);
        return innerGripComb(grip, vert, pos.Sector, marked, force);
    }
    // A grip with J of 1 lies on the spoke that ends the sector, so sector 3 of 4 leads to spoke
    // 0.
    const int32_t spoke =
        pos.J == 1 ? cyclicAdd(pos.Sector, grips.getCompoundValence(vert), 1) : pos.Sector;
    return spokeGripComb(grip, vert, spoke);
}

Comb GripCombBuilder::innerGripComb(int32_t grip, int32_t vert, int32_t sector,
                                    const std::set<int32_t>& marked, bool force) const
{
    const FnGrip grips(*mSurface);
    const Comb v0 = primaryOf(vert);
    const int32_t valence = grips.getCompoundValence(vert);
    const int32_t left = grips.getGripAt(vert, sector, 1, 0);
    const int32_t right = grips.getGripAt(vert, cyclicAdd(sector, valence, 1), 1, 0);

    bool keptAsIs = false;
    // An unmarked neighbour keeps its present place unless force is set; a marked one is computed
    // by its own rule. Passing false for innerAllowed limits the recursion to one level.
    const auto neighbour = [&](int32_t g) {
        if (!force && marked.count(g) == 0) {
            keptAsIs = true;
            return unit(g);
        }
        return gripComb(g, marked, force, false);
    };
    const Comb cl = neighbour(left);
    const Comb cr = neighbour(right);

    VertCompass compass(mSurface, vert);
    if (!compass.isValid())
        return v0;
    compass.seekCompass(sector);
    if (compass.isDone())
        return v0;
    const FaceHandle face = compass.getFace();
    if (!face.isValid())
        return v0;
    // The parallelogram rule: with the vertex at (0,0) and the neighbours at (1,0) and (0,1), the
    // grip lands on (1,1). It serves faces that are not plain quads, and neighbours that were
    // kept, for which the knot fractions need not hold.
    if (face.getLinkCount() != 4 || face.cornerCount() != 4 || keptAsIs)
        return cl + cr - v0;

    // Fractions of the sector's two sides: the first step's share of the two-step run.
    const VertHandle at(vert, mSurface);
    const auto fraction = [&](int32_t code, int32_t handedness, double& out) {
        MeshWalker walker(at, sector, code, handedness);
        const double first = stepOnce(walker);
        if (first < 0.0)
            return false;
        const double second = stepOnce(walker);
        // Equal steps give 1/3, which is also the value when the second step fails or has no
        // length. Steps of 1 and 2 give 1/4.
        out = second > 0.0 ? first / (2.0 * first + second) : 1.0 / 3.0;
        return true;
    };
    double x = 0.0;
    double w = 0.0;
    if (!fraction(0, LEFT_HANDED, x) || !fraction(1, RIGHT_HANDED, w))
        return unit(grip);

    // Corners one, two and three links on from the vertex round the sector's face.
    LinkHandle l = compass.getLink();
    // Each line moves l one link on, so the order of the three matters: g2 is the corner opposite
    // the vertex.
    const Comb g1 = primaryOf((l = l.next()).vert().index());
    const Comb g2 = primaryOf((l = l.next()).vert().index());
    const Comb g3 = primaryOf((l = l.next()).vert().index());

    // c and d lie on the two far sides, at the same fractions as cl and cr on the near ones. The
    // result is the mean of the points on the lines cl-c and cr-d. With both fractions 1/3 and
    // regular neighbours, the vertex weighs 4/9, g1 and g3 2/9 each, and g2 1/9.
    const Comb c = weightedSum(g3, 1.0 - x, g2, x);
    const Comb d = weightedSum(g1, 1.0 - w, g2, w);
    Comb e = weightedSum(cl, 1.0 - w, c, w);
    e += weightedSum(cr, 1.0 - x, d, x);
    e *= 0.5;
    return e;
}

Comb GripCombBuilder::spokeGripComb(int32_t grip, int32_t vert, int32_t spoke) const
{
    const Comb v0 = primaryOf(vert);
    MeshWalker walker(VertHandle(vert, mSurface), spoke, 0, NO_HANDED);
    const double e = stepOnce(walker);
    if (e < 0.0)
        return unit(grip);
    const Comb p1 = walkerPointComb(walker);
    // The rule for equal knot intervals, kept ready for the cases where the second interval cannot
    // be used.
    const Comb uniform = weightedSum(p1, 1.0 / 3.0, v0, 2.0 / 3.0);

    // The test step is made on a copy, so that walker still stands at the first stop when the
    // second length is measured.
    MeshWalker turned = walker;
    turned.resetHandedness();
    const VertHandle stop = turned.getVert();
    if (stop.index() == -1 || stop.direction() == INVALID_DIRECTION)
        return uniform;
    turned.step();
    if (!turned.isValid())
        return uniform;
    const double further = stepOnce(walker);
    // If the walk ends after the first step, the first length is used twice, which gives 2/3 and
    // 1/3 again.
    const double d = walker.isValid() ? further : e;
    if (d <= 0.0)
        return uniform;
    // The longer the second interval, the closer the grip stays to the vertex: with e of 1 and d
    // of 2, the vertex weighs 3/4 and the first stop 1/4.
    return weightedSum(v0, (e + d) / (2.0 * e + d), p1, e / (2.0 * e + d));
}

} // namespace cx4
