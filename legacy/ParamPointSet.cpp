/*
 * Carries sample points between a mesh before and after its faces are split, and thins them to one
 * per location. Each edit leaves a list of moved parameter boxes; a point inside a box is shifted
 * to the box's origin and turned by quarter or half turns into the target face, or back through
 * the inverted range. Points may be given on either mesh and get their other position only when
 * point or mergeDuplicates asks for it. Both need the lists in the order of the edits, which
 * restart empties together with the points.
 */
#include "legacy/ParamPointSet.h"

#include "foundation/Logging.h"
#include "legacy/AroundFaceIterator.h"
#include "legacy/Corvex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

namespace cx {
namespace {

constexpr int32_t kInverse[4] = {0, 1, 3, 2};

void reportUnplaced(const FaceParameter& p, double width, double height)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "Unable to find a border representation for the parameter (%30.30f,%30.30f) on face %d with range "
                  "(%f, %f)",
                  p.s, p.t, static_cast<int>(p.face), width, height);
    debugStream << text << std::endl;
}

} // namespace

void transformFaceParameter(int32_t orientation, double originS, double originT, double& s, double& t)
{
    // Both offsets are taken before s or t is written, since the turns by 2 and 3 swap the axes.
    // With origin (1, 0) and orientation 2, (4, 1) gives u = 3, v = 1 and becomes (1, -3).
    const double u = s - originS;
    const double v = t - originT;
    switch (orientation) {
    case 0: s = u, t = v; break;
    case 1: s = -u, t = -v; break;
    case 2: s = v, t = -u; break;
    default: s = -v, t = u; break;
    }
}

ParamRange ParamRange::inverted() const
{
    ParamRange back;
    back.face = target;
    back.target = face;
    back.orientation = kInverse[orientation & 3];
    // The origin starts as (0, 0) and is moved like a point, which makes the round trip exact up
    // to rounding. For origin (1, 0) and orientation 2 it becomes (0, 1); orientation 3 about it
    // takes (1, -3) back to (4, 1).
    transformFaceParameter(orientation, originS, originT, back.originS, back.originT);
    // Two opposite corners are enough for the image, but a turn can exchange low and high, so the
    // box is ordered again.
    double sa = box.s0, ta = box.t0, sb = box.s1, tb = box.t1;
    transformFaceParameter(orientation, originS, originT, sa, ta);
    transformFaceParameter(orientation, originS, originT, sb, tb);
    back.box = ParamBox::ordered(sa, sb, ta, tb, ParamBox::BOTH);
    return back;
}

void ParamRangeList::locate(FaceParameter& p) const
{
    if (!p.isValid())
        return;
    // Stops at the first hit: p then names the target face, and going on could move it a second
    // time by a range that starts there.
    for (const ParamRange& range : mRanges) {
        if (range.face == p.face && range.box.contains(p.s, p.t, range.box.kind)) {
            transformFaceParameter(range.orientation, range.originS, range.originT, p.s, p.t);
            p.face = range.target;
            p.side = 0;
            return;
        }
    }
}

void ParamRangeList::locateConverted(FaceParameter& p) const
{
    if (!p.isValid())
        return;
    for (const ParamRange& range : mRanges) {
        if (range.target != p.face)
            continue;
        // The test needs the box in target coordinates, the frame p is in here, so the range is
        // inverted before it is compared.
        const ParamRange back = range.inverted();
        if (back.box.contains(p.s, p.t, ParamBox::BOTH)) {
            transformFaceParameter(back.orientation, back.originS, back.originT, p.s, p.t);
            p.face = back.target;
            p.side = 0;
            return;
        }
    }
}

void ParamRangeList::mapFacesBack(cx4::sorted_vector<uint32_t>& faces) const
{
    std::vector<uint32_t> removed;
    std::vector<uint32_t> added;
    for (const uint32_t f : faces) {
        for (const ParamRange& range : mRanges) {
            if (range.target == f) {
                removed.push_back(f);
                added.push_back(range.face);
            }
        }
    }
    // Changes wait until the loop over faces has ended, and erasing comes before inserting so that
    // a face that is both a target and a source stays in the set.
    for (const uint32_t f : removed)
        faces.erase(f);
    faces.insert(added.begin(), added.end());
}

void ParamPointSet::restart()
{
    mPoints.clear();
    mRangeLists.clear();
    mTracking = true;
}

// The index holds until restart or mergeDuplicates, which rebuild the store.
size_t ParamPointSet::addPoint(const FaceParameter& p, int which)
{
    FaceParameterPoint point;
    if (which == 0)
        point.first = p;
    else if (which == 1)
        point.second = p;
    mPoints.push_back(point);
    return mPoints.size() - 1;
}

FaceParameter ParamPointSet::point(size_t index, int which, const Corvex* earlier, const Corvex* later)
{
    if (index >= mPoints.size() || !mTracking || (which != 0 && which != 1))
        return {};
    // Taken by reference, so the completed position stays in the store; once the point is
    // complete, later calls return it whatever meshes they pass.
    FaceParameterPoint& point = mPoints[index];
    if (!point.isComplete())
        point.complete(*this, earlier, later);
    return which == 0 ? point.first : point.second;
}

void ParamPointSet::mapFacesBack(cx4::sorted_vector<uint32_t>& faces) const
{
    // Newest first, because a later edit may split a face that an earlier one made: with 3 to 7
    // recorded before 7 to 9, face 9 goes back to 7 and then to 3. Oldest first would stop at 7.
    for (auto list = mRangeLists.rbegin(); list != mRangeLists.rend(); ++list)
        list->mapFacesBack(faces);
}

// Walks the sides of the face from corner to corner, testing each corner before the side that
// leaves it, so a point within the tolerance of a corner is reported as the vertex and not as an
// edge position.
bool ParamPointSet::findBorderPosition(const FaceParameter& p, AroundFaceIterator& walker, uint32_t& vertex,
                                       uint32_t& edge, double& distance)
{
    if (!walker.restart())
        return false;
    const Face& face = walker.faceRecord();
    for (uint32_t steps = 0; steps < face.edgeCount() && !walker.done(); ++steps, walker.advance()) {
        const double u = walker.uParameter();
        const double v = walker.vParameter();
        if (approxEqual(p.s, u) && approxEqual(p.t, v)) {
            vertex = walker.vertex();
            distance = 0.0;
            return true;
        }
        const int32_t direction = walker.nextSideDirection();
        const double length = walker.nextKnotInterval();
        const bool alongS = direction == 0 || direction == 2;
        const double fixedHere = alongS ? v : u;  // the side's constant parameter
        const double fixedPoint = alongS ? p.t : p.s;
        const double start = alongS ? u : v;
        const double x = alongS ? p.s : p.t;       // the point along the side
        // Directions 0 and 1 run upwards and the others downwards: from 2 with length 3 the side
        // ends at 5, or at -1 when it runs down.
        const double far = direction < 2 ? start + length : start - length;
        const bool between = direction < 2 ? start < x && x < far : far < x && x < start;
        // A point close to the far end is left for the next step, where that end is the corner
        // under test.
        if (approxEqual(fixedPoint, fixedHere) && between && !approxEqual(x, far)) {
            edge = walker.nextEdge();
            // Measured from the edge's own first vertex, not from the walk's start, so that
            // samples taken from either face can be compared. On a side from 2 to 5, x = 2.5 gives
            // 0.5 if the walk starts at that vertex, else 2.5.
            const bool fromStart = walker.vertex() == walker.nextEdgeRecord().mVertex[0];
            distance = std::fabs(x - (fromStart ? start : far));
            return true;
        }
    }
    return false;
}

void ParamPointSet::mergeDuplicates(const Corvex& later)
{
    if (mPoints.empty())
        return;
    // From here on only the second position counts, the one on the later mesh.
    for (FaceParameterPoint& point : mPoints)
        point.complete(*this, nullptr, &later);

    // Order by face, side, s and t, where s values chained by neighbours within the tolerance
    // form one run and compare equal: a strict weak order, unlike comparing s within the
    // tolerance pairwise. A position that is not finite has no place in it and is dropped.
    const auto at = [&](uint32_t i) -> const FaceParameter& { return mPoints[i].second; };
    std::vector<uint32_t> order;
    order.reserve(mPoints.size());
    for (uint32_t i = 0; i < mPoints.size(); ++i) {
        if (std::isfinite(at(i).s) && std::isfinite(at(i).t))
            order.push_back(i);
        else
            reportUnplaced(at(i), 0.0, 0.0);
    }
    const size_t n = order.size();
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return std::tuple(at(a).face, at(a).side, at(a).s, a) < std::tuple(at(b).face, at(b).side, at(b).s, b);
    });
    std::vector<uint32_t> run(n);
    for (size_t k = 0, r = 0; k < n; ++k) {
        if (k > 0) {
            const FaceParameter& p = at(order[k]);
            const FaceParameter& q = at(order[k - 1]);
            if (p.face != q.face || p.side != q.side || !approxEqual(p.s, q.s))
                ++r;
        }
        run[order[k]] = static_cast<uint32_t>(r);
    }
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return std::tuple(run[a], at(a).t, a) < std::tuple(run[b], at(b).t, b);
    });

    struct OnVertex {
        uint32_t vertex;
        uint32_t point;
    };
    struct OnEdge {
        uint32_t edge;
        double distance;
        uint32_t point;
    };
    std::vector<uint32_t> interior;
    std::vector<OnVertex> onVertices;
    std::vector<OnEdge> onEdges;
    const FaceParameter* reference = nullptr;
    uint32_t walkedFace = NO_FACE;
    AroundFaceIterator walker(NO_FACE, later);
    ParamBox range;
    for (const uint32_t i : order) {
        const FaceParameter& p = at(i);
        // Compared with the last point that was not skipped, so a chain of close points cannot
        // drift away unnoticed. The reference is set before the point is placed, hence a repeat of
        // an unplaceable point is dropped without another debug line.
        if (reference != nullptr && p.face == reference->face && p.side == reference->side &&
            approxEqual(p.s, reference->s) && approxEqual(p.t, reference->t))
            continue;
        reference = &p;
        const Face* face = later.findFace(p.face);
        if (face == nullptr) {
            reportUnplaced(p, 0.0, 0.0);
            continue;
        }
        // The order groups points by face, so walker and range are rebuilt only when the face
        // changes; findBorderPosition restarts the walker for each point.
        if (p.face != walkedFace) {
            walkedFace = p.face;
            walker = AroundFaceIterator(p.face, later);
            range = face->parameterRange(later);
        }
        if (range.containsStrictly(p.s, p.t, ParamBox::BOTH)) {
            interior.push_back(i);
            continue;
        }
        uint32_t vertex = NO_VERTEX;
        uint32_t edge = NO_EDGE;
        double distance = 0.0;
        if (!findBorderPosition(p, walker, vertex, edge, distance)) {
            reportUnplaced(p, range.s1 - range.s0, range.t1 - range.t0);
            continue;
        }
        // Exactly zero marks a corner: an edge hit lies strictly between the side's ends and
        // cannot give it.
        if (distance != 0.0)
            onEdges.push_back({edge, distance, i});
        else
            onVertices.push_back({vertex, i});
    }

    std::vector<FaceParameterPoint> kept;
    kept.reserve(interior.size() + onVertices.size() + onEdges.size());
    for (const uint32_t i : interior)
        kept.push_back(mPoints[i]);
    // A corner shared by several faces has one vertex number, which brings its samples together
    // here; the lowest point index wins.
    std::sort(onVertices.begin(), onVertices.end(), [](const OnVertex& a, const OnVertex& b) {
        return std::tie(a.vertex, a.point) < std::tie(b.vertex, b.point);
    });
    for (size_t k = 0; k < onVertices.size(); ++k) {
        if (k == 0 || onVertices[k].vertex != onVertices[k - 1].vertex)
            kept.push_back(mPoints[onVertices[k].point]);
    }
    // Exact distances sort the entries of an edge into runs of neighbours; an entry starts a
    // new location when it is beyond the tolerance of the last one kept.
    std::sort(onEdges.begin(), onEdges.end(), [](const OnEdge& a, const OnEdge& b) {
        return std::tie(a.edge, a.distance, a.point) < std::tie(b.edge, b.distance, b.point);
    });
    const OnEdge* last = nullptr;
    for (const OnEdge& entry : onEdges) {
        // With a tolerance of 1e-10, offsets of 0, 0.6e-10 and 1.2e-10 from one distance keep the
        // first and third: the second is too near the first, the third is not.
        if (last == nullptr || entry.edge != last->edge || !approxEqual(entry.distance, last->distance)) {
            kept.push_back(mPoints[entry.point]);
            last = &entry;
        }
    }
    // The store is now ordered interior, corners, edges, so indices handed out by addPoint no
    // longer match.
    mPoints = std::move(kept);
}

} // namespace cx
