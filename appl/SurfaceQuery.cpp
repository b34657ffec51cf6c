/*
 * Answers geometric questions about one surface by walking its links and reading its grips. Boxes
 * and positions come straight from the control points; normals build up from link corners to
 * faces, then to vertices and edges; directions come from heading off a vertex by compass index
 * and measuring to whatever edge or face lies there. Element indices are checked for life before
 * they are used, and a dead one gives an empty result. Only the pair of directions per vertex is
 * cached, so the methods that go through that cache are not const.
 */
#include "appl/SurfaceQuery.h"

#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
#include "grips/GripIterator.h"
#include "navigation/IFace.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshWalker.h"
#include "navigation/SpokeWalker.h"
#include "navigation/VertCompass.h"
#include "navigation/VertStar.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"

#include <cmath>
#include <limits>

namespace cx4 {

namespace {

using Vector = SurfaceQuery::Vector;

// Squared lengths at or below this are no direction.
constexpr double kEps = 1e-10;

// w counts as a fourth component, so this is the plain squared length only when w = 0: (3, 4, 0,
// 0) gives 25, but (3, 4, 0, 1) gives 26.
double lengthSquared(const Vector& v) { return v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w; }

// A vector (w = 0) stays as it is.
Vector madeAffine(const Vector& p)
{
    if (p.w == 0)
        return p;
    // For example (2, 4, 6, 2) becomes (1, 2, 3, 1).
    return {p.x / p.w, p.y / p.w, p.z / p.w, 1.0};
}

ParamBox emptyBox() { return ParamBox(7); }

void widen(ParamBox& box, const Vector& point)
{
    // Control points may carry a weight in w, so it is divided out before x, y and z reach the
    // box.
    const Vector p = madeAffine(point);
    box.expand(p.x, p.y, p.z);
}

// Callers are meant to pass live elements; anything else is reported and answered empty.
bool isLive(bool live, const char* function, const char* condition)
{
    // The caller's name and condition are passed on because __FILE__ and __LINE__ name this
    // helper, not the place that asked.
    if (!live)
        assertFailed("The surface query needs a live element", __FILE__, __LINE__, function, condition);
    return live;
}

Vector position(const CorvexSurface& surface, int32_t vert)
{
    return madeAffine(FnGrip(surface).getVertPosition(vert));
}

// The vertex of the edge's link, and the vertex of that link's next link.
void edgeVerts(const CorvexSurface& surface, int32_t edge, int32_t& start, int32_t& end)
{
    // On a face with corners A, B, C, an edge whose link sits at A starts at A and ends at B.
    const LinkData& link = linkOrNone(surface, edgeOrNone(surface, edge).Link);
    start = link.Vert;
    end = linkOrNone(surface, link.Next).Vert;
}

// Adds to what the set already holds, so callers can run it over several vertices; a grip met
// twice is kept once.
void collectGripsOf(const CorvexSurface& surface, int32_t vert, std::set<int32_t>& grips)
{
    for (VertGripIterator it(&surface, vert); !it.atEnd(); ++it)
        grips.insert(it.grip());
}

bool hasOrientation(const CorvexSurface& surface, int32_t vert)
{
    // Relies on NORTH to WEST being one unbroken range of values.
    const int32_t direction = vertOrNone(surface, vert).OrientDirection;
    return direction >= NORTH && direction <= WEST;
}

// Compares the homogeneous coordinates undivided, weight included: (1, 0, 0, 1) and (2, 0, 0, 2)
// are the same place but not the same grip point.
bool sameGripPoint(const Vector& a, const Vector& b, double tol)
{
    return isNearlyEqual(a.x, b.x, tol) && isNearlyEqual(a.y, b.y, tol) &&
           isNearlyEqual(a.z, b.z, tol) && isNearlyEqual(a.w, b.w, tol);
}

} // namespace

void widenByControlPoints(ParamBox& box, const CorvexSurface* surface)
{
    if (!surface || surface->isEmpty())
        return;
    const ParamBox part = SurfaceQuery(*surface).boundingBox();
    // A surface without control points has an empty box, which must not widen this one.
    if (part.sMin > part.sMax)
        return;
    // The box is aligned with the axes, so its two extreme corners are enough to take in the whole
    // part.
    box.expand(part.sMin, part.tMin, part.uMin);
    box.expand(part.sMax, part.tMax, part.uMax);
}

// Keeps a pointer, not a copy: the surface must outlive the query.
SurfaceQuery::SurfaceQuery(const CorvexSurface& surface) : mSurface(&surface) {}

ParamBox SurfaceQuery::boundingBox() const
{
    ParamBox box = emptyBox();
    const ExGrip* grips = findGripExtension(*mSurface);
    if (!grips)
        return box;
    for (const Vector& point : grips->grips())
        widen(box, point);
    return box;
}

int32_t SurfaceQuery::collectVertGrips(int32_t vert, std::set<int32_t>& grips) const
{
    if (!isLive(isLiveVert(*mSurface, vert), "cx4::SurfaceQuery::collectVertGrips", "isLiveVert(vert)"))
        return 0;
    // Made only for its slot count, which is not the number of grips inserted: with four slots,
    // one of them empty, at most three grips go in and 4 is returned.
    const VertGripIterator slots(mSurface, vert);
    collectGripsOf(*mSurface, vert, grips);
    return slots.slotCount();
}

void SurfaceQuery::collectEdgeGrips(int32_t edge, std::set<int32_t>& grips) const
{
    if (!isLive(isLiveEdge(*mSurface, edge), "cx4::SurfaceQuery::collectEdgeGrips", "isLiveEdge(edge)"))
        return;
    int32_t start = -1;
    int32_t end = -1;
    edgeVerts(*mSurface, edge, start, end);
    collectGripsOf(*mSurface, end, grips);
    collectGripsOf(*mSurface, start, grips);
}

void SurfaceQuery::collectFaceGrips(int32_t face, std::set<int32_t>& grips) const
{
    if (!isLive(isLiveFace(*mSurface, face), "cx4::SurfaceQuery::collectFaceGrips", "isLiveFace(face)"))
        return;
    IFace walk(mSurface, face);
    // Goes over every link, not just the corners, so vertices partway along a side contribute
    // their grips too.
    for (int32_t k = 0; k < walk.getLinkCount(); ++k)
        collectGripsOf(*mSurface, walk.getVertIndex(k), grips);
}

SurfaceQuery::PointPair SurfaceQuery::getEdgeEnds(int32_t edge) const
{
    PointPair ends{};
    getEdgeEnds(edge, ends[0], ends[1]);
    return ends;
}

void SurfaceQuery::getEdgeEnds(int32_t edge, Point<3, double, 1>& start, Point<3, double, 1>& end) const
{
    // Cleared before the check, so a dead edge cannot leave the caller's old values standing.
    start = end = {};
    if (!isLive(isLiveEdge(*mSurface, edge), "cx4::SurfaceQuery::getEdgeEnds", "isLiveEdge(edge)"))
        return;
    int32_t first = -1;
    int32_t second = -1;
    edgeVerts(*mSurface, edge, first, second);
    const FnGrip grips(*mSurface);
    start = grips.getVertPosition(first);
    end = grips.getVertPosition(second);
}

ParamBox SurfaceQuery::getFaceBox(int32_t face) const
{
    ParamBox box = emptyBox();
    if (!isLive(isLiveFace(*mSurface, face), "cx4::SurfaceQuery::getFaceBox", "isLiveFace(face)"))
        return box;
    const FnGrip grips(*mSurface);
    IFace walk(mSurface, face);
    for (int32_t k = 0; k < walk.getLinkCount(); ++k) {
        const int32_t vert = walk.getVertIndex(k);
        // Without a compound grip the vertex has one position to offer. With one, it holds
        // separate points for the faces round it, and taking them all would stretch the box over
        // the neighbours.
        if (!grips.hasCompoundGrip(vert)) {
            widen(box, grips.getVertPosition(vert));
            continue;
        }
        SpokeWalker sector(mSurface, vert, face);
        // The grip the walk starts on may be missing (-1), so it is tested apart before the walk
        // goes on through the rest of the sector.
        if (sector.getGrip() != -1)
            widen(box, grips.getGripPoint(sector.getGrip()));
        for (sector.next(); !sector.isDone(); sector.next())
            widen(box, grips.getGripPoint(sector.getGrip()));
    }
    return box;
}

Vector SurfaceQuery::getVertDirection(int32_t vert, int32_t compass) const
{
    if (!isLive(isLiveVert(*mSurface, vert), "cx4::SurfaceQuery::getVertDirection", "isLiveVert(vert)"))
        return {};
    const VertHandle at(vert, mSurface);
    const auto otherEnd = [&](int32_t edge) {
        return position(*mSurface, EdgeHandle(edge, mSurface).otherVert(vert).index());
    };

    const MeshWalker walker(at, compass, 0, NO_HANDED);
    if (!walker.isValid())
        return {};
    // An edge ahead gives the vector to its far vertex. A face ahead means no edge leaves the
    // vertex that way, so the vector crosses the face to its opposite side.
    const TopoI ahead = walker.getElementAhead();
    if (ahead.type == EDGE_INDEX_TYPE)
        return otherEnd(ahead.index) - position(*mSurface, vert);
    if (ahead.type == FACE_INDEX_TYPE)
        return towardsOppositeSide(vert, ahead.index);

    // Off the surface: the reverse of what lies behind.
    const MeshWalker behind(at, compass - 2, 0, NO_HANDED);
    if (!behind.isValid())
        return {};
    const TopoI back = behind.getElementAhead();
    if (back.type == EDGE_INDEX_TYPE)
        return position(*mSurface, vert) - otherEnd(back.index);
    if (back.type == FACE_INDEX_TYPE) {
        const Vector d = towardsOppositeSide(vert, back.index);
        return {-d.x, -d.y, -d.z, d.w};
    }
    return {};
}

Vector SurfaceQuery::towardsOppositeSide(int32_t vert, int32_t face) const
{
    // Sides 0-3 of a quad face each other, as do the two extra sides of a pentagon or hexagon.
    static constexpr int32_t kOppositeSide[6] = {2, 3, 0, 1, 5, 4};
    IFace walk(mSurface, face);
    // The walk must stand at the vertex before getSide() is asked, since the answer is for the
    // link it stands on.
    if (walk.getLinkCount() == 0 || !walk.seekVert(vert))
        return {};
    const int32_t corner = walk.getSide();
    if (corner < 0 || corner >= 6)
        return {}; // a seventh side or later has no opposite
    // A vertex whose link lies on side 1 looks across to side 3.
    const int32_t opposite = kOppositeSide[corner];
    const Vector p = position(*mSurface, vert);
    const double tol = mSurface->tolerance();

    // The opposite side may be split into several links, so the nearest point over all of them
    // wins, the first on a tie. If no link lies on that side, the zero vector is returned.
    Vector best{};
    double bestLength2 = std::numeric_limits<double>::infinity();
    for (int32_t k = 0; k < walk.getLinkCount(); ++k) {
        if (walk.getSide(k) != opposite)
            continue;
        const Vector a = position(*mSurface, walk.getVertIndex(k + 1));
        const Vector b = position(*mSurface, walk.getVertIndex(k));
        const Vector u = (b - a).normalized();
        // t is the distance from a to the foot of the perpendicular from p. With a = (0, 0, 0), b
        // = (4, 0, 0) and p = (1, 3, 0), t is 1, the nearest point is (1, 0, 0) and the candidate
        // is (0, -3, 0).
        const double t = dot(p - a, u);
        Vector nearest = a + t * u;
        // A foot beyond an end, or within tolerance of it, is moved to that end so the point stays
        // on the segment. In the example above p = (6, 3, 0) has t = 6, past the length 4, so b is
        // taken.
        if (t <= tol)
            nearest = a;
        else if (t >= std::sqrt(lengthSquared(b - a)) - tol)
            nearest = b;
        const Vector candidate = nearest - p;
        const double length2 = lengthSquared(candidate);
        if (length2 < bestLength2) {
            best = candidate;
            bestLength2 = length2;
        }
    }
    return best;
}

SurfaceQuery::PointPair SurfaceQuery::getVertDirections(int32_t vert)
{
    // The change counter, not the version: after an undo a new edit reaches an old version.
    if (mSurface->changeCounter() != mStamp) {
        mDirections.clear();
        mStamp = mSurface->changeCounter();
    }
    const auto cached = mDirections.find(vert);
    if (cached != mDirections.end())
        return cached->second;
    // Checked after the lookup because only live vertices are ever stored, and entries from before
    // a change are already gone. A dead vertex is not cached, so each request for it is reported.
    if (!isLive(isLiveVert(*mSurface, vert), "cx4::SurfaceQuery::getVertDirections", "isLiveVert(vert)"))
        return {};
    const PointPair directions{getVertDirection(vert, 0), getVertDirection(vert, 1)};
    mDirections.emplace(vert, directions);
    return directions;
}

Vector SurfaceQuery::getFirstVertDirection(int32_t vert) { return getVertDirections(vert)[0]; }

Vector SurfaceQuery::getEdgeDirection(int32_t edge)
{
    if (!isLive(isLiveEdge(*mSurface, edge), "cx4::SurfaceQuery::getEdgeDirection", "isLiveEdge(edge)"))
        return {};
    int32_t start = -1;
    int32_t end = -1;
    edgeVerts(*mSurface, edge, start, end);
    const EdgeHandle handle(edge, mSurface);
    const int32_t links = handle.getLinkCount();
    // Two links but fewer faces means that one side of the edge has no face.
    if (links == 2 && handle.getFaceCount() < links) {
        const Vector along = position(*mSurface, start) - position(*mSurface, end);
        // A collapsed border edge, of length 1e-5 or less, has no usable direction of its own and
        // falls through to the start vertex.
        if (lengthSquared(along) > kEps)
            return along.normalized();
    }
    return madeAffine(getFirstVertDirection(start)).normalized();
}

// Looks for a corner that can tell which way is north for the face. A regular corner with the face
// on its north side settles it at once; failing that, the first regular corner that gives a
// southward direction is used reversed, then the first irregular corner, and last the origin
// vertex.
Vector SurfaceQuery::getFaceDirection(int32_t face)
{
    if (!isLive(isLiveFace(*mSurface, face), "cx4::SurfaceQuery::getFaceDirection", "isLiveFace(face)"))
        return {};
    // Where the face lies round the vertex; -1 at a vertex without a compass.
    const auto compassOfFace = [&](int32_t vert) {
        if (!hasOrientation(*mSurface, vert))
            return -1;
        VertCompass around(mSurface, vert);
        around.seekFace(face);
        // isDone here means the face was not found round the vertex.
        return around.isDone() ? -1 : around.getCompass();
    };

    Vector fromBelow{}; // a regular corner with the face south of it: its southward direction reversed
    Vector fromOdd{};   // an irregular corner: toward the face
    bool haveFromBelow = false;
    bool haveFromOdd = false;
    IFace walk(mSurface, face);
    for (int32_t k = 0; k < walk.getLinkCount(); ++k) {
        // Vertices partway along a side are passed over; only true corners are asked.
        if (!walk.isCorner(k))
            continue;
        const int32_t vert = walk.getVertIndex(k);
        const int32_t at = compassOfFace(vert);
        if (at == -1)
            continue;
        if (VertHandle(vert, mSurface).compassCount() == 4) {
            const Vector first = getFirstVertDirection(vert);
            // Sector 0 lies between compass 0 and 1, sector 3 between 3 and 0, so in both the
            // first direction runs along the face itself.
            if ((at == 0 || at == 3) && lengthSquared(first) > kEps)
                return first;
            // Only the first fallback is kept, but the loop goes on, because a later corner may
            // still give the preferred answer.
            if (!haveFromBelow) {
                const Vector south = getVertDirection(vert, 2);
                if (lengthSquared(south) > kEps) {
                    fromBelow = {-south.x, -south.y, -south.z, south.w};
                    haveFromBelow = true;
                }
            }
        } else if (!haveFromOdd) {
            // The two headings that bound the face's sector. at + 1 may pass the end of the
            // compass and wraps: on a compass of five, sector 4 tries 4 and then 0.
            for (const int32_t c : {at, at + 1}) {
                const Vector d = getVertDirection(vert, c);
                if (lengthSquared(d) > kEps) {
                    fromOdd = d;
                    haveFromOdd = true;
                    break;
                }
            }
        }
    }
    if (haveFromBelow)
        return fromBelow;
    if (haveFromOdd)
        return fromOdd;
    // No corner gave a direction, so the origin vertex's is returned as it is, which may be zero.
    return getFirstVertDirection(linkOrNone(*mSurface, faceOrNone(*mSurface, face).OriginLink).Vert);
}

Vector SurfaceQuery::getCornerNormal(int32_t link) const
{
    if (!isLive(isLiveLink(*mSurface, link), "cx4::SurfaceQuery::getCornerNormal", "isLiveLink(link)"))
        return {};
    const LinkData& corner = mSurface->links()[static_cast<uint32_t>(link)];
    const Vector p = position(*mSurface, corner.Vert);
    const Vector q = position(*mSurface, linkOrNone(*mSurface, corner.Next).Vert);
    const Vector r = position(*mSurface, linkOrNone(*mSurface, corner.Prev).Vert);
    // The length is twice the area of the triangle p, q, r, so a corner beside a collapsed side
    // adds nothing. With p = (0, 0, 0), q = (1, 0, 0) and r = (0, 1, 0) the result is (0, 0, 1).
    return cross(q - p, r - p);
}

Vector SurfaceQuery::getFaceNormal(int32_t face) const
{
    if (!isLive(isLiveFace(*mSurface, face), "cx4::SurfaceQuery::getFaceNormal", "isLiveFace(face)"))
        return {};
    // Corners are summed without normalizing, so wide ones weigh more; a unit square gives four
    // times (0, 0, 1), that is (0, 0, 4).
    Vector sum{};
    IFace walk(mSurface, face);
    for (int32_t k = 0; k < walk.getLinkCount(); ++k)
        sum += getCornerNormal(walk.getLinkIndex(k));
    return sum;
}

Vector SurfaceQuery::getUnitFaceNormal(int32_t face) const
{
    return madeAffine(getFaceNormal(face)).normalized();
}

Vector SurfaceQuery::getVertNormal(int32_t vert) const
{
    if (!isLive(isLiveVert(*mSurface, vert), "cx4::SurfaceQuery::getVertNormal", "isLiveVert(vert)"))
        return {};
    Vector sum{};
    const VertStar star(mSurface, vert);
    // A link without a face yields -1, which addUnitFaceNormal skips, so a border vertex averages
    // just the faces it has.
    for (int32_t k = 0; k < star.size(); ++k)
        addUnitFaceNormal(linkOrNone(*mSurface, star.linkAt(k)).Face, sum);
    return madeAffine(sum).normalized();
}

void SurfaceQuery::addUnitFaceNormal(int32_t face, Vector& sum) const
{
    if (face == -1)
        return;
    // A face without area has no direction to give: normalising its zero normal would tilt
    // the sum.
    const Vector normal = madeAffine(getFaceNormal(face));
    // Once past this test a face counts with unit weight, a small one as much as a large one.
    if (lengthSquared(normal) != 0)
        sum += normal.normalized();
}

int32_t SurfaceQuery::normalFaceOfSide(int32_t link) const
{
    const CorvexSurface& s = *mSurface;
    const LinkData& own = linkOrNone(s, link);
    const int32_t face = own.Face;
    if (face == -1)
        return -1;
    // Both sides beside the edge collapsed: the face carries no normal of its own, so the
    // face beyond its opposite side speaks for it.
    const FnGrip grips(s);
    const double tol = s.tolerance();
    const int32_t next = own.Next;
    // For a face A B C D and the edge from A to B, this compares D with A, and the next test
    // compares C with B. If only one pair coincides, the face is still a triangle with a normal.
    const bool collapsedBefore = sameGripPoint(grips.getVertPoint(linkOrNone(s, own.Prev).Vert),
                                               grips.getVertPoint(own.Vert), tol);
    const bool collapsedAfter = sameGripPoint(grips.getVertPoint(linkOrNone(s, linkOrNone(s, next).Next).Vert),
                                              grips.getVertPoint(linkOrNone(s, next).Vert), tol);
    if (!collapsedBefore || !collapsedAfter)
        return face;
    IFace walk(mSurface, face);
    if (!walk.seekLink(link))
        return face;
    int32_t corners = 0;
    // Counting starts after the link's own vertex A: B is the first corner and C the second, and
    // the edge leaving C is the opposite side. Vertices partway along a side do not count.
    for (int32_t k = 1; k < walk.getLinkCount(); ++k) {
        if (walk.isCorner(k) && ++corners == 2)
            return EdgeHandle(walk.getEdgeIndex(k), mSurface).otherFace(face).index();
    }
    // Fewer than two further corners were met, so the face has to answer for itself.
    return face;
}

Vector SurfaceQuery::getEdgeNormal(int32_t edge) const
{
    if (!isLive(isLiveEdge(*mSurface, edge), "cx4::SurfaceQuery::getEdgeNormal", "isLiveEdge(edge)"))
        return {};
    const int32_t link = mSurface->edges()[static_cast<uint32_t>(edge)].Link;
    const int32_t opp = linkOrNone(*mSurface, link).Opp;
    // A link alone on its edge is its own Opp: one side.
    const int32_t sides[2] = {link, opp == link ? -1 : opp};
    // Each side adds one unit normal, whatever the size of its face: (0, 0, 1) and (1, 0, 0) give
    // about (0.707, 0, 0.707) once normalized.
    Vector sum{};
    for (const int32_t side : sides)
        addUnitFaceNormal(normalFaceOfSide(side), sum);
    return madeAffine(sum).normalized();
}

} // namespace cx4
