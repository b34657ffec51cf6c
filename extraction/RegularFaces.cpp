// Bezier pieces of the scratch faces whose 3x3 block of faces is regular, by the knot-interval
// B-spline to Bezier rule, and the refinement between passes.
#include "extraction/FaceExtractor.h"

#include "legacy/BezierWeights.h"
#include "legacy/SubdivisionStep.h"

namespace cx {

namespace {

bool bothSidesHaveFaces(const Edge& edge) { return edge.face(0) != NO_FACE && edge.face(1) != NO_FACE; }

// A corner vertex that is not regular and whose two edges in the face are interior blocks
// the face's block.
bool blocksAt(const Corvex& mesh, const Face& face, uint32_t p)
{
    // Position p names the corner between edges p and p + 1, the vertex where edge p ends.
    const uint32_t c = face.vertexAfter(p, mesh);
    // Valence 4 passes at once, and so does a border vertex once markBorderVertices has written 4
    // into it.
    if (!isRealVertex(c) || mesh.vertex(c).mValence == 4)
        return false;
    return bothSidesHaveFaces(mesh.edge(face.edgeAt(p))) && bothSidesHaveFaces(mesh.edge(face.edgeAt((p + 1) % 4)));
}

// The values at the ends of the face's four edges; false when a corner blocks.
bool cornerValues(const Corvex& mesh, const Face& face, double (&x)[4])
{
    for (uint32_t p = 0; p < 4; ++p) {
        if (blocksAt(mesh, face, p))
            return false;
        const uint32_t c = face.vertexAfter(p, mesh);
        // A corner that is not a real vertex keeps its place with the value 0, so x[p] still
        // belongs to the corner after edge p.
        x[p] = isRealVertex(c) ? mesh.vertex(c).mPoint.x : 0.0;
    }
    return true;
}

// One cubic B-spline segment's four values into its Bezier points, in place.
void toBezier(const double (&d)[5], double& p0, double& p1, double& p2, double& p3)
{
    double w[10];
    bsplineToBezierWeights(d, w);
    // p0 to p3 are both input and output, so they are copied before the first is overwritten. With
    // five equal intervals the cubic rule gives p0 = (a + 4b + c) / 6 and p1 = (2b + c) / 3.
    const double a = p0, b = p1, c = p2, e = p3;
    p0 = w[0] * a + w[1] * b + w[2] * c;
    p1 = w[3] * b + w[4] * c;
    p2 = w[5] * b + w[6] * c;
    p3 = w[7] * b + w[8] * c + w[9] * e;
}

} // namespace

// Overwrites the stored valence at both ends of an edge that lacks a face on either side. blocksAt
// then sees a regular corner, and collectStarPoints, which wants more than 4, passes it over;
// passes run before this call do not benefit.
void FaceExtractor::markBorderVertices()
{
    for (uint32_t e = 0; e < mLocal->edgeCount(); ++e) {
        if (!mLocal->isEdgeValid(e) || bothSidesHaveFaces(mLocal->edge(e)))
            continue;
        for (uint32_t side = 0; side < 2; ++side) {
            const uint32_t v = mLocal->edge(e).vertex(side);
            if (isRealVertex(v) && mLocal->isVertexValid(v))
                mLocal->vertex(v).mValence = 4;
        }
    }
}

// Visits the four sides of each unmarked real quad; each side fills its part of a 4 by 4 grid of
// control values and of two interval rows, and the first refusal ends the face. Column i of row j
// is b[4 * j + i], with s along a row and t from row to row.
void FaceExtractor::extractRegularFaces()
{
    const uint32_t count = mLocal->faceCount();
    for (uint32_t f = 0; f < count; ++f) {
        if (!mLocal->isFaceValid(f))
            continue;
        const Face& face = mLocal->face(f);
        if (face.isMarked() || face.isVirtual() || face.edgeCount() != 4)
            continue;
        // Zeroed per face: a side without a neighbour supplies no interval, and none may
        // come from the face before.
        double tv[5] = {}, sv[5] = {};
        Grid b{};
        bool regular = true;
        for (uint32_t k = 0; regular && k < 4; ++k) {
            // Side k lies on edge (k + 1) % 4: side 0 is at t0, 1 at s1, 2 at t1 and 3 at s0.
            const uint32_t e = face.edgeAt((k + 1) % 4);
            regular = !blocksAt(*mLocal, face, k) &&
                      gatherNeighbourhood(mLocal->edge(e).otherFace(f), e, static_cast<int32_t>(k), tv, sv, b);
        }
        const double ds = mLocal->edgeInterval(face.edgeAt(1));
        const double dt = mLocal->edgeInterval(face.edgeAt(2));
        if (!regular || isZeroKnot(ds) || isZeroKnot(dt))
            continue;
        // tv runs against t, with the intervals beyond t1 first, so columns are passed from row 3
        // down to row 0. sv runs with s.
        for (uint32_t i = 0; i < 4; ++i)
            toBezier(tv, b[i + 12], b[i + 8], b[i + 4], b[i]);
        for (uint32_t j = 0; j < 4; ++j)
            toBezier(sv, b[4 * j], b[4 * j + 1], b[4 * j + 2], b[4 * j + 3]);
        const LocalFace& local = mLocalFaces.at(f);
        BezierPiece piece{local.mOffsetS, local.mOffsetS + ds, local.mOffsetT, local.mOffsetT + dt, {}};
        mLocal->face(f).setMarked(true);
        // May replace corners of b and takes the current piece count as this piece's index, so it
        // goes before both the copy into piece and appendPiece.
        shareCornerPoints(f, piece.s0, piece.s1, piece.t0, piece.t1, b);
        piece.coefficients = b;
        appendPiece(f, piece);
    }
}

// Reads the neighbour n across edge e and one diagonal face beside it. The four calls together
// cover all 16 cells, the inner four more than once. False means the block is not regular; a
// missing face gives true and leaves its cells as they were.
bool FaceExtractor::gatherNeighbourhood(uint32_t n, uint32_t e, int32_t k, double (&tv)[5], double (&sv)[5],
                                        Grid& b) const
{
    if (n == NO_FACE)
        return true;
    const Face* nf = mLocal->findFace(n);
    if (nf == nullptr || nf->edgeCount() != 4)
        return false;
    double x[4] = {};
    if (!cornerValues(*mLocal, *nf, x))
        return false;
    // Two entries serve four edges by parity. With d = 1, I(0) is in[1], from edge 3 opposite the
    // shared edge, and I(1) is in[0], from edge 2 leading away from it.
    const double in[2] = {mLocal->edgeInterval(nf->edgeAt(2)), mLocal->edgeInterval(nf->edgeAt(3))};
    const uint32_t d = nf->positionOf(e);
    if (d >= 4)
        return false;
    // X(0) is the vertex where the shared edge ends in the neighbour, and the others follow in the
    // neighbour's order, whichever edge it numbers first.
    const auto X = [&](uint32_t q) { return x[(d + q) % 4]; };
    const auto I = [&](uint32_t q) { return in[(d + q) % 2]; };
    const uint32_t opposite = nf->edgeAt((d + 2) % 4);
    double far = 0.0;
    const uint32_t n2 = mLocal->edge(opposite).otherFace(n);
    if (const Face* f2 = mLocal->findFace(n2); f2 != nullptr && f2->hasEdge(opposite))
        far = mLocal->edgeInterval(f2->edgeAt(f2->nextPosition(f2->positionOf(opposite))));
    switch (k) {
    case 0:
        b[5] = X(0), b[1] = X(1), b[2] = X(2), b[6] = X(3);
        sv[2] = I(0), tv[3] = I(1), tv[4] = far;
        break;
    case 1:
        b[6] = X(0), b[7] = X(1), b[11] = X(2), b[10] = X(3);
        tv[2] = I(0), sv[3] = I(1), sv[4] = far;
        break;
    case 2:
        b[10] = X(0), b[14] = X(1), b[13] = X(2), b[9] = X(3);
        sv[2] = I(0), tv[1] = I(1), tv[0] = far;
        break;
    default:
        b[9] = X(0), b[8] = X(1), b[4] = X(2), b[5] = X(3);
        tv[2] = I(0), sv[1] = I(1), sv[0] = far;
        break;
    }
    // The diagonal face at the corner where the shared edge ends in N.
    const uint32_t m = nf->edgeAt((d + 1) % 4);
    const uint32_t n3 = mLocal->edge(m).otherFace(n);
    if (n3 == NO_FACE)
        return true;
    const Face* f3 = mLocal->findFace(n3);
    if (f3 == nullptr || f3->edgeCount() != 4)
        return false;
    double y[4] = {};
    if (!cornerValues(*mLocal, *f3, y))
        return false;
    const uint32_t d3 = f3->positionOf(m);
    if (d3 >= 4)
        return false;
    const auto Y = [&](uint32_t q) { return y[(d3 + q) % 4]; };
    // This goes into the slot that the side before k fills with its I(1), so the interval is known
    // even where that side has no neighbour but the diagonal face exists.
    const double g = mLocal->edgeInterval(f3->edgeAt((d3 + 1) % 4));
    switch (k) {
    case 0:
        b[5] = Y(0), b[4] = Y(1), b[0] = Y(2), b[1] = Y(3);
        sv[1] = g;
        break;
    case 1:
        b[6] = Y(0), b[2] = Y(1), b[3] = Y(2), b[7] = Y(3);
        tv[3] = g;
        break;
    case 2:
        b[10] = Y(0), b[11] = Y(1), b[15] = Y(2), b[14] = Y(3);
        sv[3] = g;
        break;
    default:
        b[9] = Y(0), b[13] = Y(1), b[12] = Y(2), b[8] = Y(3);
        tv[1] = g;
        break;
    }
    return true;
}

// Makes pieces that meet at a shared point agree there: the first to reach an open point fixes it
// with its own coefficient, and later ones take that value into b.
void FaceExtractor::shareCornerPoints(uint32_t f, double s0, double s1, double t0, double t1, Grid& b)
{
    const LocalFace& local = mLocalFaces.at(f);
    const struct {
        double s, t;
        uint8_t c;
    } corners[4] = {{s0, t0, 0}, {s1, t0, 3}, {s1, t1, 15}, {s0, t1, 12}};
    for (const auto& corner : corners) {
        const auto found = mCorners.find({local.mSourceFace, corner.s, corner.t});
        if (found == mCorners.end())
            continue;
        SharedPoint& point = mSharedPoints.at(found->second.point);
        if (point.mFixed) {
            b[corner.c] = point.mValue / point.mWeight;
            continue;
        }
        // Replaces any sum gathered so far; weight 1 makes the division above return the value as
        // it is.
        point = {true, b[corner.c], 1.0};
        found->second.piece = static_cast<uint32_t>(mResults->at(local.mResult).mPieces.size());
        found->second.coefficient = corner.c;
    }
}

void FaceExtractor::refineLocalMesh()
{
    std::vector<std::vector<uint32_t>> groups;
    SubdivisionStep(*mLocal).run(groups);
    // A separate table, since a new face may take the index of a parent still to be read. It is
    // swapped in after the loop, when no parent reference is in use.
    std::vector<LocalFace> refined(mLocal->faceCount(), LocalFace{});
    const auto side = [&](uint32_t f, uint32_t q) { return mLocal->face(f).lengthToCorner(q, *mLocal); };
    for (uint32_t i = 0; i < groups.size() && i < mLocalFaces.size(); ++i) {
        const LocalFace& parent = mLocalFaces[i];
        const std::vector<uint32_t>& pieces = groups[i];
        // A face outside the refined region stays as it was.
        if (pieces.empty() && i < refined.size() && mLocal->isFaceValid(i))
            refined[i] = parent;
        for (const uint32_t p : pieces) {
            if (p < refined.size())
                refined[p] = parent;
        }
        if (pieces.size() == 4) {
            // With parent offset (0, 0) and new sides of length 1, pieces 0 to 3 start at (0, 0),
            // (1, 0), (1, 1) and (0, 1). The turn comes before side(), whose corner numbers follow
            // the turned face.
            static constexpr uint32_t turns[4] = {0, 3, 2, 1};
            for (uint32_t j = 1; j < 4; ++j) {
                const uint32_t p = pieces[j];
                if (p >= refined.size())
                    continue;
                mLocal->face(p).rotate(turns[j]);
                if (j == 1 || j == 2)
                    refined[p].mOffsetS += side(p, 1);
                if (j == 2 || j == 3)
                    refined[p].mOffsetT += side(p, 0);
            }
        } else if (pieces.size() == 2 && pieces[1] < refined.size()) {
            refined[pieces[1]].mOffsetS += side(pieces[1], 0);
            refined[pieces[1]].mOffsetT += side(pieces[1], 1);
        }
    }
    mLocalFaces.swap(refined);
}

} // namespace cx
