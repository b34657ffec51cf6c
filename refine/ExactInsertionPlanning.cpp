// The pending check: every pending piece against its grip's current knots. A knot the piece
// has and the mesh lacks plans a mesh edit; a knot the mesh has and the piece lacks plans a
// knot insertion into the piece. Grips whose pieces all fit are accepted.
#include "refine/ExactInsertion.h"

#include "bfun/ExBFun.h"
#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "navigation/IFace.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshWalker.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace cx4 {

namespace {

// A piece's interval read along a row spans at most this many of the row's edges.
constexpr int32_t kMaxRowSteps = 16;

int32_t mod4(int32_t x)
{
    return ((x % 4) + 4) % 4;
}

// Swap-with-last removal of every record the test picks; the moved record is examined too.
template <typename Record, typename Test>
void removeSwapping(std::vector<Record>& records, Test test)
{
    for (std::size_t i = 0; i < records.size();) {
        if (test(records[i])) {
            records[i] = records.back();
            records.pop_back();
        } else {
            ++i;
        }
    }
}

// The vertex of a grip and its orientation; -1 when the grip names no vertex or the vertex
// has no regular orientation.
int32_t orientedGripVert(const CorvexSurface& surface, int32_t grip, int32_t& orient)
{
    const int32_t v = FnGrip(surface).getGripVert(grip);
    const auto& verts = surface.verts();
    if (v < 0 || v >= static_cast<int32_t>(verts.size()))
        return -1;
    orient = verts[v].OrientDirection;
    return orient < NORTH || orient > WEST ? -1 : v;
}

// Out from the edge from `a` to `b` on a side of a four-sided non-uniform face that holds
// T-junctions (the two sides across it single edges): the face's width at a and at b, read
// between those sides as a walker across the face reads it. False for any other face.
bool widthsAcrossSplitSide(const CorvexSurface& surface, int32_t face, int32_t a, int32_t b, double& atA, double& atB)
{
    IFacePos walk(&surface, face, 0);
    if (walk.getSideCount() != 4 || !walk.hasCachedSideLengths() || walk.hasReflexCorner())
        return false;
    const int32_t count = walk.getLinkCount();
    int32_t along = -1;
    Point<2, double, 1> pa{}, pb{};
    int32_t links[4] = {0, 0, 0, 0};
    for (int32_t k = 0; k < count; ++k) {
        const int32_t p = walk.getVertIndex(k);
        const int32_t q = walk.getVertIndex((k + 1) % count);
        ++links[mod4(walk.getSide(k))];
        if ((p == a && q == b) || (p == b && q == a)) {
            along = mod4(walk.getSide(k));
            pa = walk.getPosAt(p == a ? k : (k + 1) % count);
            pb = walk.getPosAt(p == a ? (k + 1) % count : k);
        }
    }
    if (along < 0 || links[mod4(along + 1)] != 1 || links[mod4(along + 3)] != 1)
        return false;
    const double l0 = walk.sideLength(0), l1 = walk.sideLength(1), l2 = walk.sideLength(2), l3 = walk.sideLength(3);
    const auto width = [&](const Point<2, double, 1>& p) {
        if (along == 1 || along == 3)
            return l3 > 0.0 ? l0 + (l2 - l0) * p.y / l3 : l0;
        return l0 > 0.0 ? l3 + (l1 - l3) * p.x / l0 : l3;
    };
    atA = width(pa);
    atB = width(pb);
    return true;
}

// Out from the edge from `from` to `to` on each side (faces[0] right of the direction, faces[1]
// left), the four-sided faces in a row, at least `count` of them and on until they span
// reach[side] along `from`'s row (at most kMaxRowSteps): each one whose sides differ is
// visit(side, i, leaving, arriving), with its side at `from`'s row and its side at `to`'s. A
// non-uniform face whose side along the edge holds T-junctions ends the row, read by its widths
// at `from` and at `to`.
template <typename Visit>
void visitUnevenFacesBeside(const CorvexSurface& surface, int32_t from, int32_t to, const int32_t (&faces)[2],
                            int32_t count, const double (&reach)[2], Visit visit)
{
    const double tol = surface.tolerance();
    const auto& links = surface.links();
    for (int32_t side = 0; side < 2; ++side) {
        int32_t a = from;
        int32_t b = to;
        int32_t face = faces[side];
        double spanned = 0.0;
        for (int32_t i = 0; i < kMaxRowSteps && face >= 0 && (i < count || spanned < reach[side] - tol); ++i) {
            IFace walk(&surface, face, 0);
            if (walk.getLinkCount() != 4) {
                // A T-junction on the side along the row (a part handed down an uneven face's
                // side to a point on it): the face's widths at both ends, and no face beyond.
                double leaving = 0.0, arriving = 0.0;
                if (widthsAcrossSplitSide(surface, face, a, b, leaving, arriving) && std::fabs(leaving - arriving) > tol)
                    visit(side, i, leaving, arriving);
                break;
            }
            int32_t k = -1;
            for (int32_t j = 0; j < 4; ++j) {
                const int32_t p = walk.getVertIndex(j);
                const int32_t q = walk.getVertIndex(wrapIndex(j + 1, 4));
                if ((p == a && q == b) || (p == b && q == a))
                    k = j;
            }
            if (k < 0)
                break;
            // The sides at a and at b leave the edge (a, b); the far side joins their other ends.
            const bool forwards = walk.getVertIndex(k) == a;
            const int32_t atA = forwards ? wrapIndex(k + 3, 4) : wrapIndex(k + 1, 4);
            const int32_t atB = forwards ? wrapIndex(k + 1, 4) : wrapIndex(k + 3, 4);
            const double leaving = linkKnotInterval(&surface, walk.getLinkIndex(atA));
            if (hasUnevenSides(surface, face))
                visit(side, i, leaving, linkKnotInterval(&surface, walk.getLinkIndex(atB)));
            spanned += leaving;
            const int32_t farLink = walk.getLinkIndex(wrapIndex(k + 2, 4));
            const int32_t opp = farLink >= 0 ? links[farLink].Opp : -1;
            const int32_t next = opp >= 0 ? links[opp].Face : -1;
            a = forwards ? walk.getVertIndex(atA) : walk.getVertIndex(wrapIndex(atA + 1, 4));
            b = forwards ? walk.getVertIndex(wrapIndex(atB + 1, 4)) : walk.getVertIndex(atB);
            face = next == face ? -1 : next;
        }
    }
}

// A part split off a piece at vertex `from` and handed to the grip at `to`, one edge on, keeps
// the piece's knots across that edge. Where a face beside the edge has uneven sides, those read
// along the row it leaves are not the ones along the row it arrives at: the target grip reads
// the side at its own vertex, and a part reading the other never matches it (its further splits
// hand out more than the part holds, and the functions no longer sum to one). Up to two faces
// out on each side, an interval equal to a face's side at `from` is read as its side at `to`.
void readAcrossUnevenFaces(const CorvexSurface& surface, int32_t from, int32_t to, int32_t direction,
                           const KnotVector& knots, const int32_t (&faces)[2], double (&across)[2][2])
{
    const double tol = surface.tolerance();
    // One face for each of the piece's two intervals a side.
    visitUnevenFacesBeside(surface, from, to, faces, 2, {0.0, 0.0}, [&](int32_t side, int32_t i, double leaving, double arriving) {
        const int32_t compass = mod4(direction + (side == 0 ? 1 : 3));
        if (std::fabs(knots.getInterval(compass, i) - leaving) <= tol && std::fabs(leaving - arriving) > tol)
            across[side][i] = arriving;
    });
}

// The same for a part a star's sector grip hands out along a spoke, `walker` standing at the
// vertex one edge out and heading away from the star. Its intervals across start with the
// star's repeated knot, so the faces beside the spoke are read from the first interval that
// is not zero on.
void readAcrossUnevenFacesFromStar(const CorvexSurface& surface, int32_t star, const MeshWalker& walker,
                                   int32_t direction, const KnotVector& knots, double (&across)[2][2])
{
    const double tol = surface.tolerance();
    // Back along the spoke, faces right and left of the way out are the ones left and right.
    MeshWalker back = walker.turned(2);
    back.updateCompass();
    const int32_t faces[2] = {back.getCompassFace(3).index(), back.getCompassFace(0).index()};
    int32_t first[2] = {0, 0};
    for (int32_t side = 0; side < 2; ++side) {
        const int32_t compass = mod4(direction + (side == 0 ? 1 : 3));
        while (first[side] < 2 && std::fabs(knots.getInterval(compass, first[side])) <= tol)
            ++first[side];
    }
    visitUnevenFacesBeside(surface, star, walker.getVert().index(), faces, 2, {0.0, 0.0},
                           [&](int32_t side, int32_t i, double leaving, double arriving) {
                               const int32_t k = i + first[side];
                               const int32_t compass = mod4(direction + (side == 0 ? 1 : 3));
                               if (k < 2 &&
                                   std::fabs(knots.getInterval(compass, k) - leaving) <= tol &&
                                   std::fabs(leaving - arriving) > tol)
                                   across[side][k] = arriving;
                           });
}

// The knot distance from `from` to the vertex one step on in the direction, widened by tol:
// how far apart the two rows a part crosses between lie.
double rowGap(CorvexSurface& surface, int32_t from, int32_t direction, double tol)
{
    MeshWalker walker(VertHandle(from, &surface), direction);
    if (!walker.isValid())
        return 0.0;
    walker.step();
    return walker.isValid() ? walker.getStepLength() + tol : 0.0;
}

// Walks the row on from where c stands to the vertex `joined` (at most kMaxRowSteps), adding
// the steps to length: false where the row never stands on it.
bool walkRowTo(MeshWalker& c, int32_t joined, double& length)
{
    for (int32_t k = 0; k < kMaxRowSteps && c.isValid() && !(c.isOnVert() && c.getVert().index() == joined); ++k) {
        c.step();
        if (c.isValid())
            length += c.getStepLength();
    }
    return c.isValid() && c.isOnVert() && c.getVert().index() == joined;
}

// Out from `from` and from `to` side by side, no farther than reach on each side: whether a
// knot line of the leaving row meets the arriving row at another distance out. The line runs
// over the points the refinement put on it, no farther than the rows' gap; a line that ends on
// no vertex of the arriving row (a face of uneven sides between them cut along one row only)
// is passed over. So a face of uneven sides is met even where a T-junction on a side of the
// face beside the edge (a point the refinement put there) keeps the face walk off it, or the
// face itself is cut at one row's knots.
bool rowsDifferWithin(CorvexSurface& surface, int32_t from, int32_t to, int32_t direction, int32_t offset,
                      const double (&reach)[2])
{
    const double tol = surface.tolerance();
    const double gap = rowGap(surface, from, direction, tol);
    for (int32_t side = 0; side < 2; ++side) {
        const int32_t compass = mod4(direction + (side == 0 ? 1 : 3));
        MeshWalker a(VertHandle(from, &surface), compass);
        MeshWalker b(VertHandle(to, &surface), mod4(compass + offset));
        double leaving = 0.0;
        double arriving = 0.0;
        for (int32_t steps = 0; steps < kMaxRowSteps && leaving < reach[side] - tol && a.isValid(); ++steps) {
            a.step();
            if (!a.isValid())
                break;
            leaving += a.getStepLength();
            if (!a.isOnVert())
                continue;
            MeshWalker along = a.turned(side == 0 ? 3 : 1);
            double run = 0.0;
            for (int32_t k = 0; k < kMaxRowSteps && run <= gap; ++k) {
                along.step();
                if (!along.isValid() || !along.isOnVert())
                    break;
                run += along.getStepLength();
                MeshWalker c = b;
                double length = arriving;
                if (!walkRowTo(c, along.getVert().index(), length) || length <= arriving + tol)
                    continue;
                if (std::fabs(length - leaving) > tol)
                    return true;
                b = c;
                arriving = length;
                break;
            }
        }
    }
    return false;
}

// Whether a part of the piece handed from the vertex one step in the direction passes, within
// its intervals across, beside a face whose sides along the rows it crosses differ: there its
// intervals across are read again.
bool handsAcrossUnevenSides(CorvexSurface& surface, int32_t v, int32_t direction, const KnotVector& piece)
{
    MeshWalker walker(VertHandle(v, &surface), direction);
    if (!walker.isValid())
        return false;
    const int32_t back = walker.getCompassIndex(2);
    walker.updateCompass();
    const int32_t beside[2] = {walker.getCompassFace(0).index(), walker.getCompassFace(3).index()};
    walker.step();
    if (!walker.isValid() || !walker.isOnVert())
        return false;
    const int32_t to = walker.getVert().index();
    const int32_t offset = back - walker.getCompassIndex(2);
    const double tol = surface.tolerance();
    double reach[2] = {0.0, 0.0};
    for (int32_t side = 0; side < 2; ++side) {
        const int32_t compass = mod4(direction + (side == 0 ? 1 : 3));
        reach[side] = std::max(piece.getInterval(compass, 0), 0.0) + std::max(piece.getInterval(compass, 1), 0.0);
    }
    bool uneven = false;
    visitUnevenFacesBeside(surface, v, to, beside, 1, reach, [&](int32_t, int32_t, double leaving, double arriving) {
        uneven = uneven || std::fabs(leaving - arriving) > tol;
    });
    return uneven || rowsDifferWithin(surface, v, to, direction, offset, reach);
}

// A piece that needs knots inserted along both axes: the axis whose parts would pass beside
// uneven sides waits a cycle (0: north and south, 1: east and west; -1: neither waits). Its
// parts then carry intervals across that the other axis's insertions have cut to single edges,
// which the reading across takes edge by edge; handed on first, a part kept an interval spanning
// two edges of an uneven face's refined row, as read at the row it left, and the cycles cut the
// mesh at its knots again and again.
int32_t axisToDefer(CorvexSurface& surface, int32_t v, const KnotVector& piece, const KnotVector& mesh, double tol)
{
    bool needs[4] = {false, false, false, false};
    for (int32_t d = 0; d < 4; ++d)
        for (int32_t i = 0; i < 2; ++i) {
            const double J = piece.getInterval(d, i);
            const double K = mesh.getInterval(d, i);
            if (J == -1.0 || K == -1.0)
                continue;
            if (J < K - tol)
                break;
            if (J > K + tol) {
                needs[d] = true;
                break;
            }
        }
    if (!(needs[0] || needs[2]) || !(needs[1] || needs[3]))
        return -1;
    bool uneven[2] = {false, false};
    for (int32_t d = 0; d < 4; ++d)
        if (needs[d] && !uneven[d % 2])
            uneven[d % 2] = handsAcrossUnevenSides(surface, v, d, piece);
    if (uneven[0] == uneven[1])
        return -1;
    const int32_t waits = uneven[0] ? 0 : 1;
    // Where the grip's own line along that axis meets a star one edge out (no second interval),
    // its parts go past the star, not down rows read across. Made to wait there (at a pentagon's
    // side, its centre star one edge in), the parts cut along the row first were handed between
    // grips without an edit until the cycles gave up, the refinement incomplete.
    for (int32_t d = waits; d < 4; d += 2)
        for (int32_t i = 0; i < 2; ++i)
            if (mesh.getInterval(d, i) == -1.0)
                return -1;
    return waits;
}

// Steps both row walkers once; true while both stand on vertices joined along the direction
// by a straight run of edges no longer than the rows' gap (the same knot line in both rows), or
// one on a vertex and the other inside an edge of that vertex within the gap.
// The run may pass vertices between the rows: where the step refined a face beside the edge,
// its centre and edge points lie on the line, and the part's second interval crossed a face
// whose sides differ without being read at the side it arrives at (the cycles then cut the
// mesh at the other row's knots again and again).
bool stepJoinedRows(MeshWalker& a, MeshWalker& b, int32_t side, double gap)
{
    a.step();
    b.step();
    if (!a.isValid() || !b.isValid())
        return false;
    if (a.isOnVert() != b.isOnVert()) {
        // One row's step ends inside an edge (a T-junction's extension across a face, where the
        // other row's step ends at that edge's vertex): the same knot line when the edge runs
        // from that vertex to the point within the gap.
        const MeshWalker& inside = a.isOnVert() ? b : a;
        const int32_t vert = (a.isOnVert() ? a : b).getVert().index();
        const EdgeHandle edge = inside.getEdge();
        if (edge.vert(true).index() != vert && edge.vert(false).index() != vert)
            return false;
        return inside.getDistanceFrom(vert) <= gap;
    }
    if (!a.isOnVert() || !b.isOnVert())
        return false;
    MeshWalker along = a.turned(side == 0 ? 3 : 1);
    double run = 0.0;
    for (int32_t steps = 0; steps < kMaxRowSteps && run <= gap; ++steps) {
        along.step();
        if (!along.isValid() || !along.isOnVert())
            return false;
        if (along.getVert().index() == b.getVert().index())
            return true;
        run += along.getStepLength();
    }
    return false;
}

// The same read along the rows themselves, where the faces beside the edge are no plain quads
// (a T-junction on a side, or `from` inside a face at the end of an extension, where the face
// walk above stops): out from `from` and from `to` side by side, while the points reached are
// joined along the direction (the same knot line in both rows), an interval the
// part reads as the step out from `from` is read as the step out from `to`.
void readAcrossJoinedRows(CorvexSurface& surface, int32_t from, int32_t to, int32_t direction, int32_t offset,
                          const KnotVector& knots, double (&across)[2][2])
{
    const double tol = surface.tolerance();
    const double gap = rowGap(surface, from, direction, tol);
    for (int32_t side = 0; side < 2; ++side) {
        const int32_t compass = mod4(direction + (side == 0 ? 1 : 3));
        MeshWalker a(VertHandle(from, &surface), compass);
        MeshWalker b(VertHandle(to, &surface), mod4(compass + offset));
        for (int32_t i = 0; i < 2 && a.isValid() && b.isValid(); ++i) {
            if (!stepJoinedRows(a, b, side, gap))
                break;
            const double leaving = a.getStepLength();
            const double arriving = b.getStepLength();
            if (std::fabs(knots.getInterval(compass, i) - leaving) > tol)
                break;
            if (across[side][i] < 0.0 && arriving > 0.0 && std::fabs(leaving - arriving) > tol)
                across[side][i] = arriving;
        }
    }
}

// The same for the piece's own intervals where they are not the grip's (a part handed on from
// an unrefined grip's piece, read against the rows the refinement cut in its uneven face, whose
// children read interpolated widths): the steps out along the leaving rows (`leave`, right and
// left of the direction) that make up the interval, while each step's end is joined to the
// arriving row's along the direction, are read as the same steps out from `to`.
void readRowSpansFrom(CorvexSurface& surface, const MeshWalker (&leave)[2], double gap, int32_t to,
                      int32_t direction, int32_t offset, const KnotVector& piece, double (&across)[2][2])
{
    const double tol = surface.tolerance();
    for (int32_t side = 0; side < 2; ++side) {
        const int32_t compass = mod4(direction + (side == 0 ? 1 : 3));
        MeshWalker a = leave[side];
        MeshWalker b(VertHandle(to, &surface), mod4(compass + offset));
        bool joined = true;
        for (int32_t i = 0; i < 2 && joined; ++i) {
            const double interval = piece.getInterval(compass, i);
            if (interval <= tol)
                break;
            double leaving = 0.0;
            double arriving = 0.0;
            for (int32_t steps = 0; joined && leaving < interval - tol; ++steps) {
                joined = steps < kMaxRowSteps && a.isValid() && b.isValid() && stepJoinedRows(a, b, side, gap);
                if (!joined)
                    break;
                leaving += a.getStepLength();
                arriving += b.getStepLength();
            }
            if (!joined || std::fabs(interval - leaving) > tol)
                break;
            if (across[side][i] < 0.0 && arriving > 0.0 && std::fabs(leaving - arriving) > tol)
                across[side][i] = arriving;
        }
    }
}

void readAcrossRowSpans(CorvexSurface& surface, int32_t from, int32_t to, int32_t direction, int32_t offset,
                        const KnotVector& piece, double (&across)[2][2])
{
    const MeshWalker leave[2] = {MeshWalker(VertHandle(from, &surface), mod4(direction + 1)),
                                 MeshWalker(VertHandle(from, &surface), mod4(direction + 3))};
    readRowSpansFrom(surface, leave, rowGap(surface, from, direction, surface.tolerance()), to, direction, offset,
                     piece, across);
}

// A part's intervals read across where the rows are not joined at every step (a face of uneven
// sides reads each side's own intervals, and the knot lines of one row end in T-junctions on
// the faces between the rows): the points of the leaving row joined along the direction to points of the arriving
// row pair a distance out from `from` with one out from `to`, and between two such pairs each
// face of the band reads its two sides in proportion. The piece's intervals are read so up to
// the last pair; beyond it they are kept.
void readAcrossBand(CorvexSurface& surface, int32_t from, int32_t to, int32_t direction, int32_t offset,
                    const KnotVector& piece, const double (&across)[2][2], double (&inBand)[2][2])
{
    const double tol = surface.tolerance();
    for (int32_t side = 0; side < 2; ++side) {
        const int32_t compass = mod4(direction + (side == 0 ? 1 : 3));
        const double first = piece.getInterval(compass, 0);
        const double second = piece.getInterval(compass, 1);
        if (!(first >= 0.0))
            continue;
        const double reach = first + std::max(second, 0.0);
        MeshWalker a(VertHandle(from, &surface), compass);
        MeshWalker b(VertHandle(to, &surface), mod4(compass + offset));
        // (leaving, arriving) distances of the joined pairs, the first at the two vertices.
        double pairs[kMaxRowSteps + 1][2] = {{0.0, 0.0}};
        int32_t count = 1;
        double leaving = 0.0;
        double arriving = 0.0;
        for (int32_t steps = 0; steps < kMaxRowSteps && leaving < reach - tol && a.isValid(); ++steps) {
            a.step();
            if (!a.isValid())
                break;
            leaving += a.getStepLength();
            if (!a.isOnVert())
                continue;
            MeshWalker along = a.turned(side == 0 ? 3 : 1);
            along.step();
            if (!along.isValid() || !along.isOnVert())
                continue;
            // The arriving row out to the point joined.
            MeshWalker c = b;
            double length = arriving;
            if (!walkRowTo(c, along.getVert().index(), length) || length <= arriving + tol)
                continue;
            b = c;
            arriving = length;
            pairs[count][0] = leaving;
            pairs[count][1] = arriving;
            ++count;
        }
        const auto read = [&](double x, double& out) {
            for (int32_t k = 1; k < count; ++k)
                if (x <= pairs[k][0] + tol) {
                    const double span = pairs[k][0] - pairs[k - 1][0];
                    const double t = span > tol ? (x - pairs[k - 1][0]) / span : 1.0;
                    out = pairs[k - 1][1] + t * (pairs[k][1] - pairs[k - 1][1]);
                    return true;
                }
            return false;
        };
        double atFirst = 0.0;
        if (!read(first, atFirst))
            continue;
        if (across[side][0] < 0.0 && std::fabs(atFirst - first) > tol)
            inBand[side][0] = atFirst;
        double atSecond = 0.0;
        if (second > 0.0 && read(first + second, atSecond) && across[side][1] < 0.0 &&
            std::fabs(atSecond - atFirst - second) > tol)
            inBand[side][1] = atSecond - atFirst;
    }
}

// The split of the edge a walker stands on, at its place measured from the vertex of the
// edge's own link.
ExactInsertion::EdgeSplit splitUnder(const CorvexSurface& surface, const MeshWalker& walker)
{
    const auto& links = surface.links();
    const auto& edges = surface.edges();
    const int32_t current = walker.getCurrentLink().index();
    const int32_t edge = current >= 0 ? links[current].Edge : -1;
    double p = 0.0;
    if (edge >= 0) {
        const int32_t ownLink = edges[edge].Link;
        p = ownLink >= 0 && links[ownLink].Vert == links[current].Vert ? walker.getLinkDistance()
                                                                       : edges[edge].KnotInterval - walker.getLinkDistance();
    }
    return {edge, p};
}

} // namespace

void ExactInsertion::clearPlans()
{
    mEdgeSplits.clear();
    mKnotInsertions.clear();
    mFaceInserts.clear();
    mFaceConnections.clear();
    mVertRefinements.clear();
}

bool ExactInsertion::checkPending()
{
    clearPlans();
    std::vector<int32_t> done;
    bool again = false;
    for (const auto& [g, pieces] : mPending) {
        if (!mRestrictGrips.empty() && !mRestrictGrips.count(g))
            continue;
        KnotVector mesh;
        getGripKnots(*mSurface, static_cast<uint32_t>(g), mesh);
        if (mesh.size() == 0) {
            done.push_back(g);
            continue;
        }
        bool unfinished = false;
        if (mPlanConnections) {
            if (!mKnotInsertions.empty()) {
                unfinished = true;
            } else {
                planFaceConnections(g, mFaceConnections);
                if (!mFaceConnections.empty()) {
                    again = true;
                    unfinished = true;
                }
            }
        }
        // Where parts handed on are read across (planKnotInsertion), one axis may wait, for
        // every grip of the vertex: the other grips of an uneven side's end hand parts down its
        // rows too. Such a part handed on before its piece was cut along the row got that cut in
        // the row it arrives at, beside parts cut in the row it left, and the grip taking both
        // missed one (by 1/112 beside a cut cell's star).
        int32_t v = -1;
        if (mReadAcross && mCutRowsFirst)
            v = FnGrip(*mSurface).getGripVert(g);
        const bool readsAcross = v >= 0 && VertHandle(v, mSurface).compassCount() == 4;
        // The grip's own intervals, read once for all its pieces: a cycle checks every piece
        // of every pending grip.
        double own[4][2];
        for (int32_t d = 0; d < 4; ++d)
            for (int32_t i = 0; i < 2; ++i)
                own[d][i] = mesh.getInterval(d, i);
        const double tol = tolerance();
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const int32_t deferred = readsAcross ? axisToDefer(*mSurface, v, pieces[k].mKnots, mesh, tol) : -1;
            for (int32_t d = 0; d < 4; ++d) {
                double sum = 0.0;
                bool mismatch = false;
                for (int32_t i = 0; i < 2 && !mismatch; ++i) {
                    const double J = pieces[k].mKnots.getInterval(d, i);
                    const double Kd = own[d][i];
                    sum += J;
                    if (J == -1.0 || Kd == -1.0)
                        continue;
                    if (J < Kd - tol) {
                        mismatch = true;
                        if (mKnotInsertions.empty())
                            planMeshKnot(g, d, J, sum);
                    } else if (J > Kd + tol) {
                        mismatch = true;
                        if (d % 2 != deferred)
                            planKnotInsertion(g, static_cast<int32_t>(k), d, i, mesh);
                    }
                }
                if (mismatch)
                    unfinished = true;
            }
        }
        if (unfinished)
            again = true;
        else
            done.push_back(g);
    }
    for (const int32_t g : done)
        acceptGrip(g);
    settlePlans();
    return again;
}

void ExactInsertion::planMeshKnot(int32_t grip, int32_t direction, double J, double sum)
{
    int32_t orient = 0;
    const int32_t v = orientedGripVert(*mSurface, grip, orient);
    if (v < 0)
        return;
    int32_t link = mSurface->verts()[v].OrientLink;
    if (link < 0) {
        std::set<int32_t> poke;
        if (!mSurface->addPokePointLinks(v, poke) || poke.empty())
            return;
        link = *poke.begin();
    }
    MeshWalker walker(LinkHandle(link, mSurface), 0, kCompassOfDirection[mod4(direction - orient)]);

    const double tol = tolerance();
    const int64_t bound = 2 * static_cast<int64_t>(mSurface->links().size()) + 4;
    double l = 0.0;
    MeshWalker before = walker;
    double lBefore = 0.0;
    for (int64_t steps = 0; walker.isValid() && l < sum - tol; ++steps) {
        if (steps >= bound)
            return; // a walk that does not end plans nothing
        before = walker;
        lBefore = l;
        walker.step();
        l += walker.getStepLength();
    }
    if (l > sum + tol) {
        walker = before;
        l = lBefore;
    }
    if (!walker.isValid())
        return;

    const auto& links = mSurface->links();
    const auto& edges = mSurface->edges();
    const int32_t current = walker.getCurrentLink().index();
    const int32_t edge = current >= 0 ? links[current].Edge : -1;
    auto fromOwnVertex = [&](double x) {
        if (edge < 0)
            return x;
        const int32_t own = edges[edge].Link;
        return own >= 0 && links[own].Vert == links[current].Vert ? x : edges[edge].KnotInterval - x;
    };

    if (std::fabs(l - sum) <= tol) {
        if (walker.isOnVert())
            planVertRefinement(walker);
        else if (walker.isOnEdge())
            mEdgeSplits.push_back({edge, edge < 0 ? 0.0 : fromOwnVertex(walker.getLinkDistance())});
        return;
    }
    if (walker.getLinkDirection() == 0) {
        mEdgeSplits.push_back({edge, fromOwnVertex(J)});
        return;
    }
    int32_t face = -1;
    if (walker.hasForwardOrientation() && current >= 0) {
        if (walker.getLinkDirection() == 1)
            face = links[current].Face;
        else if (walker.getLinkDirection() == 3 && links[current].Opp >= 0)
            face = links[links[current].Opp].Face;
    }
    if (face < 0) {
        if (walker.isOnVert()) {
            const int32_t c1 = walker.getCompassIndex(1);
            const int32_t c3 = walker.getCompassIndex(3);
            const int32_t at = walker.getVert().index();
            VertCompass compass(mSurface, at);
            if (!compass.findBoundary())
                return;
            const int32_t count = compass.getLinkCount();
            compass.restart();
            for (int32_t n = 0; n < count; ++n, ++compass) {
                const int32_t c = compass.getCompass();
                if (c == c1 || c == c3)
                    mEndConditions.push_back({compass.getEdgeIndex(), J});
            }
        } else {
            mEndConditions.push_back({edge, J});
        }
        return;
    }
    // Inside the face ahead: J into it, perpendicular to the side the walker stands on.
    IFacePos pos(mSurface, face);
    walker.updateCompass();
    int32_t reference = walker.getCompassLink(1).index();
    if (reference < 0) {
        const int32_t back = walker.getCompassLink(3).index();
        reference = back >= 0 ? links[back].Opp : -1;
    }
    if (reference < 0 || !pos.seekLink(reference))
        return;
    const int32_t side = pos.getSide();
    Point<2, double, 1> at;
    if (walker.isOnEdge()) {
        if (edge < 0 || !pos.seekEdge(edge))
            return;
        const int32_t own = edges[edge].Link;
        at = pos.getEdgePointPos(own >= 0 ? links[own].Vert : -1, fromOwnVertex(walker.getLinkDistance()));
    } else {
        if (!pos.seekVert(walker.getVert().index()))
            return;
        at = pos.getPosAt();
    }
    double x = at.x;
    double y = at.y;
    switch (side) {
    case 0: y += J; break;
    case 1: x -= J; break;
    case 2: y -= J; break;
    case 3: x += J; break;
    default: return;
    }
    mFaceInserts.push_back({face, side, x, y});
}

void ExactInsertion::planVertRefinement(MeshWalker& walker)
{
    const int32_t v = walker.getVert().index();
    const int32_t e = walker.getCompassIndex(0);
    const int32_t dir = e >= 0 && e < 4 ? kCompassOfDirection[e] : INVALID_DIRECTION;
    FnGrip grips(*mSurface);
    const CompoundGrip& compound = grips.getCompoundGrip(v);
    const bool hasMap = grips.getExtension() && grips.getExtension()->oddGripMap();
    auto spokeCount = [&](int32_t spoke) {
        if (!hasMap || compound.Valence == 0 || spoke < 0)
            return 1;
        return compound.spokeLength(spoke % compound.Valence) + 1;
    };
    const int32_t ahead = spokeCount(e);
    const int32_t behindCount = spokeCount(e < 0 ? -1 : (e + 2) % 4);
    walker.updateCompass();
    const bool behind = !(walker.getCompassEdge(2).index() == -1 && walker.getCompassFace(1).index() == -1);
    if (ahead < behindCount || !behind)
        mVertRefinements.push_back({v, dir, ahead});
    else
        mVertRefinements.push_back({v, dir == INVALID_DIRECTION ? dir : (dir + 2) % 4, behindCount});
}

// A star's compound grip lays each sector's grips in that sector's own frame: EAST along the
// sector's spoke, NORTH along the next one round. A step off a slot's position stays in the
// vertex's layout or crosses a spoke into the sector beside, whose frame is a quarter turn
// away; the part goes to that very slot, since every sector's slots read alike.
bool ExactInsertion::planKnotInsertionAtStar(int32_t grip, int32_t piece, int32_t direction, int32_t interval,
                                             const KnotVector& knots)
{
    FnGrip grips(*mSurface);
    const int32_t v = grips.getGripVert(grip);
    if (grips.isPrimaryGrip(grip) || VertHandle(v, mSurface).compassCount() == 4)
        return false;
    const bool hasMap = grips.getExtension() && grips.getExtension()->oddGripMap();
    const CompoundGrip& compound = grips.getCompoundGrip(v);
    if (!hasMap || compound.Valence == 0)
        return false;
    const int32_t valence = compound.Valence;
    const GripPos pos = grips.getGripPos(grip);
    int32_t sector = pos.Sector;
    int32_t I = pos.I;
    int32_t J = pos.J;
    switch (mod4(direction)) {
    case EAST: ++I; break;
    case NORTH: ++J; break;
    case WEST: --I; break;
    default: --J; break;
    }
    if (I < 0) {
        sector = (sector + 1) % valence;
        const int32_t i = I;
        I = J;
        J = -i;
    }
    if (J < 0) {
        sector = (sector + valence - 1) % valence;
        const int32_t i = I;
        I = -J;
        J = i;
    }
    const bool own = I >= 0 && J >= 0 && sector >= 0 && sector < valence && I - 1 < compound.spokeLength(sector) &&
                     J < compound.spokeLength((sector + 1) % valence) + 1;
    double distance = 0.0;
    for (int32_t i = 0; i <= interval; ++i)
        distance += knots.getInterval(direction, i);
    if (!own) {
        // Out past the layout along the spoke the step runs beside: the vertex one edge out
        // takes the part, turned from the sector's frame into that vertex's own.
        const int32_t spoke = (pos.Sector + (mod4(direction) == EAST ? 0 : 1)) % valence;
        MeshWalker walker(VertHandle(v, mSurface), spoke, 0, 0);
        if (walker.isValid())
            walker.step();
        if (walker.isValid() && walker.isOnEdge()) {
            mEdgeSplits.push_back(splitUnder(*mSurface, walker));
            return true;
        }
        int32_t far = -1;
        int32_t offset = 0;
        if (walker.isValid() && walker.getVert().compassCount() == 4) {
            far = walker.getVert().index();
            offset = mod4(-walker.getCompassIndex(0)) - mod4(direction); // compass slot c heads in direction -c
        }
        KnotInsertion request{grip, piece, distance, far, direction, offset};
        // The uneven faces beside the spoke itself read first; where they read nothing, the
        // rows along the spokes beside.
        if (mReadAcross && far != -1)
            readAcrossUnevenFacesFromStar(*mSurface, v, walker, direction, knots, request.across);
        const bool readBesideSpoke = request.across[0][0] >= 0.0 || request.across[0][1] >= 0.0 ||
                                     request.across[1][0] >= 0.0 || request.across[1][1] >= 0.0;
        if (mReadAcross && far != -1 && walker.isValid() && !readBesideSpoke) {
            // The piece's intervals across run along the spokes beside the one stepped along
            // (the sector's frame: EAST on its own spoke, NORTH on the next, WEST two on, SOUTH
            // one back). Beside an uneven face they are not the far vertex's row: read there.
            const auto spokeOf = [&](int32_t compass) {
                switch (mod4(compass)) {
                case EAST: return pos.Sector % valence;
                case NORTH: return (pos.Sector + 1) % valence;
                case WEST: return (pos.Sector + 2) % valence;
                default: return (pos.Sector + valence - 1) % valence;
                }
            };
            const MeshWalker leave[2] = {MeshWalker(VertHandle(v, mSurface), spokeOf(direction + 1), 0, 0),
                                         MeshWalker(VertHandle(v, mSurface), spokeOf(direction + 3), 0, 0)};
            const KnotVector& own = mPending.at(grip)[static_cast<std::size_t>(piece)].mKnots;
            readRowSpansFrom(*mSurface, leave, walker.getStepLength() + tolerance(), far, direction, offset, own,
                             request.across);
            request.readAtStar = true;
            for (int32_t side = 0; side < 2; ++side)
                for (int32_t i = 0; i < 2; ++i)
                    request.readFrom[side][i] = own.getInterval(mod4(direction + (side == 0 ? 1 : 3)), i);
        }
        mKnotInsertions.push_back(request);
        return true;
    }
    const int32_t target = grips.getGripAt(v, sector, I, J);
    int32_t offset = 0;
    if (target >= 0 && !grips.isPrimaryGrip(target)) {
        const int32_t turn = (grips.getGripPos(target).Sector - pos.Sector + valence) % valence;
        offset = turn == 1 ? 1 : turn == valence - 1 ? -1 : 0;
    }
    KnotInsertion request{grip, piece, distance, target >= 0 ? v : -1, direction, offset};
    request.targetGrip = target;
    mKnotInsertions.push_back(request);
    return true;
}

void ExactInsertion::planKnotInsertion(int32_t grip, int32_t piece, int32_t direction, int32_t interval,
                                       const KnotVector& knots)
{
    FnGrip grips(*mSurface);
    const int32_t v = grips.getGripVert(grip);
    const GripPos pos = grips.getGripPos(grip);
    if (planKnotInsertionAtStar(grip, piece, direction, interval, knots))
        return;
    int32_t sector = pos.Sector;
    int32_t I = pos.I;
    int32_t J = pos.J;
    switch (mod4(direction + mod4(sector))) {
    case 0: ++I; break;
    case 1: --J; break;
    case 2: --I; break;
    default: ++J; break;
    }
    if (I < 0) {
        sector = mod4(sector + 1);
        const int32_t i = I;
        I = J;
        J = -i;
    }
    if (J < 0) {
        sector = mod4(sector - 1);
        const int32_t i = I;
        I = -J;
        J = i;
    }
    double distance = 0.0;
    for (int32_t i = 0; i <= interval; ++i)
        distance += knots.getInterval(direction, i);

    const CompoundGrip& compound = grips.getCompoundGrip(v);
    const bool hasMap = grips.getExtension() && grips.getExtension()->oddGripMap();
    bool own = false;
    if (I >= 0 && J >= 0) {
        if (hasMap && compound.Valence != 0) {
            own = sector >= 0 && sector < compound.Valence && I - 1 < compound.spokeLength(sector) &&
                  J < compound.spokeLength((sector + 1) % compound.Valence) + 1;
        } else {
            own = I == 0 && J == 0;
        }
    }
    if (own) {
        const int32_t target = grips.getGripAt(v, sector, I, J) >= 0 ? v : -1;
        mKnotInsertions.push_back({grip, piece, distance, target, direction, 0});
        return;
    }
    dropReadsIfEdited();
    const auto [ahead, fresh] = mStepsAhead.try_emplace({v, direction});
    StepAhead& step = ahead->second;
    if (fresh) {
        MeshWalker walker(VertHandle(v, mSurface), direction);
        const int32_t c0 = walker.getCompassIndex(2);
        if (walker.isValid()) {
            walker.updateCompass();
            step.beside[0] = walker.getCompassFace(0).index();
            step.beside[1] = walker.getCompassFace(3).index();
            walker.step();
        }
        if (walker.isValid() && walker.isOnEdge()) {
            step.onEdge = true;
            step.split = splitUnder(*mSurface, walker);
        } else if (walker.isValid()) {
            const VertHandle w = walker.getVert();
            // A T-junction has three links but a full compass: its grip takes the part too.
            if (w.compassCount() == 4) {
                step.target = w.index();
                step.offset = c0 - walker.getCompassIndex(2);
            }
        }
    }
    if (step.onEdge) {
        mEdgeSplits.push_back(step.split);
        return;
    }
    const int32_t target = step.target;
    const int32_t offset = step.offset;
    int32_t beside[2] = {step.beside[0], step.beside[1]};
    KnotInsertion request{grip, piece, distance, target, direction, offset};
    // Every grip of the vertex reads across, not only its first: the other grips of an uneven
    // side's end hand parts down its rows too, and kept the row they left.
    if (mReadAcross && target != -1 && VertHandle(v, mSurface).compassCount() == 4) {
        readAcrossUnevenFaces(*mSurface, v, target, direction, knots, beside, request.across);
        readAcrossJoinedRows(*mSurface, v, target, direction, offset, knots, request.across);
        const KnotVector& own = mPending.at(grip)[static_cast<std::size_t>(piece)].mKnots;
        if (mReadRowSpans)
            readAcrossRowSpans(*mSurface, v, target, direction, offset, own, request.across);
        if (mReadBands != BandReading::kOff)
            readAcrossBand(*mSurface, v, target, direction, offset, own, request.across, request.inBand);
    }
    mKnotInsertions.push_back(request);
}

void ExactInsertion::planFaceConnections(int32_t grip, std::vector<FaceConnection>& out)
{
    int32_t orient = 0;
    const int32_t v = orientedGripVert(*mSurface, grip, orient);
    if (v < 0)
        return;
    const auto& links = mSurface->links();
    VertCompass compass(mSurface, v);
    const int32_t count = compass.getLinkCount();
    for (int32_t n = 0; n < count; ++n, ++compass) {
        if (compass.getValenceOffset() == 0)
            continue;
        const int32_t link = compass.getLinkIndex();
        const int32_t face = link >= 0 ? links[link].Face : -1;
        MeshWalker walker(LinkHandle(link, mSurface), 0, 1);
        if (!walker.isValid())
            continue;
        walker.step();
        if (!walker.isValid())
            continue;
        if (walker.isOnVert())
            out.push_back({v, walker.getVert().index(), face});
        if (compass.getValenceOffset() == 2) {
            MeshWalker second(LinkHandle(link, mSurface), 0, 2);
            if (second.isValid())
                second.step();
            if (!second.isValid())
                out.push_back({v, -1, face});
            else if (second.isOnVert())
                out.push_back({v, second.getVert().index(), face});
        }
    }
}

void ExactInsertion::settlePlans()
{
    if (!mKnotInsertions.empty()) {
        // An iteration that splits pieces edits no mesh.
        mEdgeSplits.clear();
        mVertRefinements.clear();
        mFaceConnections.clear();
        mEndConditions.clear();
        mFaceInserts.clear();
    }
    std::sort(mVertRefinements.begin(), mVertRefinements.end(), [](const VertRefinement& a, const VertRefinement& b) {
        return std::tie(a.vert, a.spokeCount, a.direction) < std::tie(b.vert, b.spokeCount, b.direction);
    });
    mVertRefinements.erase(std::unique(mVertRefinements.begin(), mVertRefinements.end(),
                                       [](const VertRefinement& a, const VertRefinement& b) { return a.vert == b.vert; }),
                           mVertRefinements.end());
    std::set<int32_t> refined;
    for (const VertRefinement& r : mVertRefinements)
        refined.insert(r.vert);

    std::map<int32_t, int32_t> targets;
    for (const KnotInsertion& r : mKnotInsertions)
        if (mNewVerts.count(r.targetVert))
            targets.emplace(r.grip, r.targetVert);
    FnGrip grips(*mSurface);
    removeSwapping(mKnotInsertions, [&](const KnotInsertion& r) {
        if (r.targetVert != -1 && refined.count(r.targetVert))
            return true;
        if (refined.count(grips.getGripVert(r.grip)))
            return true;
        const auto found = targets.find(r.grip);
        return found != targets.end() && found->second != r.targetVert;
    });
    std::sort(mKnotInsertions.begin(), mKnotInsertions.end(), [](const KnotInsertion& a, const KnotInsertion& b) {
        return std::tie(a.grip, a.pieceIndex, a.targetVert, a.distance, a.direction, a.compassOffset) <
               std::tie(b.grip, b.pieceIndex, b.targetVert, b.distance, b.direction, b.compassOffset);
    });

    std::set<int32_t> connected;
    for (const FaceConnection& c : mFaceConnections)
        if (c.face != -1)
            connected.insert(c.face);
    removeSwapping(mFaceInserts, [&](const FaceInsert& f) { return connected.count(f.face) != 0; });
    std::sort(mFaceInserts.begin(), mFaceInserts.end(), [](const FaceInsert& a, const FaceInsert& b) {
        return std::tie(a.face, a.s, a.t) < std::tie(b.face, b.s, b.t);
    });
    mFaceInserts.erase(std::unique(mFaceInserts.begin(), mFaceInserts.end(),
                                   [](const FaceInsert& a, const FaceInsert& b) { return a.face == b.face; }),
                       mFaceInserts.end());
}

} // namespace cx4
