// Shared corner points round stars with zero-length edges, and the pieces of the faces no
// regular pass could take, built by local rules round the extraordinary points.
#include "extraction/FaceExtractor.h"

#include "legacy/AroundVertexIterator.h"

#include <bit>
#include <cstring>

namespace cx {

namespace {

// All bits set is a NaN, which never equals itself, so isUnset compares bits. A NaN that
// arithmetic produced with other bits is not mistaken for an unset cell.
constexpr uint64_t UNSET_BITS = ~uint64_t{0};
const double UNSET = std::bit_cast<double>(UNSET_BITS);

bool isUnset(double x) { return std::bit_cast<uint64_t>(x) == UNSET_BITS; }
double valueOf(double x) { return isUnset(x) ? 0.0 : x; }

// Both tables are indexed by the ring's corner position, and each interior cell is the diagonal
// neighbour of its corner: 12 is row 3, column 0, and 9 is row 2, column 1.
constexpr uint8_t CORNER_AT[4] = {12, 0, 3, 15};
constexpr uint8_t INTERIOR_AT[4] = {9, 5, 6, 10};

} // namespace

// Rebuilds the shared points from nothing. visited is common to all clusters, so vertices joined
// by zero-length edges get one point between them, and the centre is released last because its
// corner must be registered first.
void FaceExtractor::collectStarPoints()
{
    mCorners.clear();
    mSharedPoints.clear();
    std::vector<bool> visited(mLocal->vertexCount(), false);
    for (uint32_t u = 0; u < mLocal->vertexCount(); ++u) {
        if (mLocal->isVertexValid(u) && !visited[u] && mLocal->vertex(u).mValence > 4)
            collectStarCluster(u, visited);
    }
    releaseCentrePoint();
}

// Gathers the vertices reachable from u over zero-length edges and ties all their face corners to
// one shared point. A star without such an edge gets no point, and its corners stay independent.
void FaceExtractor::collectStarCluster(uint32_t u, std::vector<bool>& visited)
{
    const AroundVertexIterator ring(u, *mLocal);
    if (!ring.valid())
        return;
    bool zeroEdge = false;
    for (uint32_t k = 0; !zeroEdge && k < ring.valence(); ++k)
        zeroEdge = ring.edgeAt(static_cast<int32_t>(k)) != NO_EDGE && isZeroKnot(ring.intervalAt(static_cast<int32_t>(k)));
    if (!zeroEdge)
        return;
    // Pushed before the walk, since registerCorner ties corners to the last point in the list.
    mSharedPoints.push_back({});
    const size_t point = mSharedPoints.size() - 1;
    visited[u] = true;
    std::vector<uint32_t> cluster{u};
    // The cluster grows while it is walked, so the loop goes by index and tests the size anew each
    // time; push_back may move the storage.
    for (size_t i = 0; i < cluster.size(); ++i) {
        const uint32_t y = cluster[i];
        const AroundVertexIterator around(y, *mLocal);
        for (uint32_t k = 0; around.valid() && k < around.valence(); ++k) {
            const int32_t at = static_cast<int32_t>(k);
            registerCorner(y, around.faceAt(at));
            const uint32_t e = around.edgeAt(at);
            if (e == NO_EDGE || around.faceAt(at) == NO_FACE) {
                // A gap in the ring round any vertex of the cluster fixes the whole point. Weight
                // 1 keeps the division in shareCornerPoints defined.
                mSharedPoints[point].mFixed = true;
                mSharedPoints[point].mWeight = 1.0;
            } else if (isZeroKnot(mLocal->edgeInterval(e))) {
                const uint32_t z = mLocal->edge(e).otherVertex(y);
                if (z < visited.size() && !visited[z]) {
                    // Marked when queued, not when walked, so a vertex reached over two
                    // zero-length edges enters the cluster once.
                    visited[z] = true;
                    cluster.push_back(z);
                }
            }
        }
    }
}

void FaceExtractor::registerCorner(uint32_t y, uint32_t g)
{
    double u = 0.0, v = 0.0;
    if (g == NO_FACE || g >= mLocalFaces.size() || !cornerPosition(g, y, u, v))
        return;
    const LocalFace& local = mLocalFaces[g];
    const uint32_t point = static_cast<uint32_t>(mSharedPoints.size() - 1);
    // The key is the corner's place in the source face: a face at offset 0.5 with y at 0.5 inside
    // it gives 1.0, the same s0 that a piece starting there looks up. emplace keeps the first slot
    // when the key exists already. NO_VERTEX stands for no piece yet.
    mCorners.emplace(CornerKey{local.mSourceFace, local.mOffsetS + u, local.mOffsetT + v},
                     CornerSlot{local.mResult, point, NO_VERTEX, 0});
}

// Undoes the fixing by a gap for the point that holds mCentre, so that accumulateCornerPoints adds
// to it again. Weight 0 lets the count of contributions start afresh.
void FaceExtractor::releaseCentrePoint()
{
    const uint32_t g = mLocal->vertex(mCentre).mFace;
    double u = 0.0, v = 0.0;
    if (g >= mLocalFaces.size() || !cornerPosition(g, mCentre, u, v))
        return;
    // The same offsets as registerCorner, so a centre in a split face is found too.
    const LocalFace& local = mLocalFaces[g];
    const auto found = mCorners.find({local.mSourceFace, local.mOffsetS + u, local.mOffsetT + v});
    if (found == mCorners.end())
        return;
    SharedPoint& point = mSharedPoints.at(found->second.point);
    point.mFixed = false;
    point.mWeight = 0.0;
}

// The loops must not be merged. Edge and corner points blend interior points of neighbouring
// faces, so these must exist for the whole list first, and cornerPoint writes into the grids of
// other faces, so a face is emitted after all corners are done.
void FaceExtractor::extractRemainingFaces()
{
    listRemainingFaces();
    if (mRemaining.empty())
        return;
    mGrids.clear();
    for (const uint32_t f : mRemaining)
        interiorPoints(f);
    for (const uint32_t f : mRemaining)
        edgePoints(f);
    for (const uint32_t f : mRemaining)
        cornerPoints(f);
    for (const uint32_t f : mRemaining)
        emitRemainingFace(f);
}

// Lists the faces still to be emitted and also the faces round their corners, whose interior
// points the blends need. These may be marked or virtual; later steps skip them for output.
// mRemainingIndex maps a face to its place in mRemaining, or to NO_FACE.
void FaceExtractor::listRemainingFaces()
{
    mRemaining.clear();
    mRemainingIndex.assign(mLocal->faceCount(), NO_FACE);
    const auto list = [&](uint32_t f) {
        if (f < mRemainingIndex.size() && mLocal->isFaceValid(f) && mRemainingIndex[f] == NO_FACE) {
            mRemainingIndex[f] = static_cast<uint32_t>(mRemaining.size());
            mRemaining.push_back(f);
        }
    };
    for (uint32_t f = 0; f < mLocal->faceCount(); ++f) {
        if (!mLocal->isFaceValid(f))
            continue;
        const Face& face = mLocal->face(f);
        if (face.isMarked() || face.isVirtual() || face.edgeCount() != 4)
            continue;
        list(f);
        for (uint32_t p = 0; p < 4; ++p) {
            const uint32_t w = face.vertexAfter(p, *mLocal);
            if (!isRealVertex(w))
                continue;
            const AroundVertexIterator ring(w, *mLocal);
            for (uint32_t k = 0; ring.valid() && k < ring.valence(); ++k)
                list(ring.faceAt(static_cast<int32_t>(k)));
        }
    }
}

// Sets the four inner coefficients from the corner values and the intervals of the face and its
// neighbours. A grid is pushed even for a face with fewer than two edges, because mGrids and
// mRemaining must keep the same order.
void FaceExtractor::interiorPoints(uint32_t f)
{
    Grid grid;
    grid.fill(UNSET);
    const Face& face = mLocal->face(f);
    const uint32_t n = face.edgeCount();
    if (n >= 2) {
        // Edges in the roles of edges 1, 2, 3 and 0 of a quad.
        static constexpr uint32_t ROLES[4][4] = {{1, 0, 1, 0}, {1, 2, 0, 1}, {1, 2, 3, 0}, {1, 2, 3, 4}};
        // Rows serve 2, 3, 4 and 5 or more edges. A triangle uses its edge 0 twice, as e3 does
        // with the role of 3 and e2 with its own edge 2 beside it.
        const uint32_t* roles = ROLES[n < 5 ? n - 2 : 3];
        const uint32_t e1 = face.edgeAt(roles[0]), e2 = face.edgeAt(roles[1]);
        const uint32_t e3 = face.edgeAt(roles[2]), e0 = face.edgeAt(roles[3]);
        const auto extentAcross = [&](uint32_t e) {
            const uint32_t g = mLocal->edge(e).otherFace(f);
            const Face* across = mLocal->findFace(g);
            // Without a neighbour the extent is 0. With dl = 0 and ds = dr = 1 this gives a = 1, b
            // = 0 and c = d = 0.5, so the points next to that side take nothing from across it in
            // s.
            if (across == nullptr || !across->hasEdge(e))
                return 0.0;
            return mLocal->edgeInterval(across->edgeAt(across->nextPosition(across->positionOf(e))));
        };
        const auto valueAt = [&](uint32_t a, uint32_t b) {
            const uint32_t v = mLocal->edge(a).sharedVertex(mLocal->edge(b));
            return isRealVertex(v) && mLocal->isVertexValid(v) ? mLocal->vertex(v).mPoint.x : 0.0;
        };
        const double ds = mLocal->edgeInterval(e1), dt = mLocal->edgeInterval(e2);
        const double dl = extentAcross(e0), dr = extentAcross(e2), db = extentAcross(e1), da = extentAcross(e3);
        const double x00 = valueAt(e0, e1), x10 = valueAt(e1, e2), x11 = valueAt(e2, e3), x01 = valueAt(e3, e0);
        // These defaults hold when the three intervals in a direction add up to zero: each inner
        // point then takes its own corner's value in that direction.
        double a = 1, b = 0, c = 0, d = 1, e = 1, g = 0, h = 0, k = 1;
        if (const double s = dl + ds + dr; !isZeroKnot(s))
            a = (ds + dr) / s, b = dl / s, c = dr / s, d = (dl + ds) / s;
        if (const double t = db + dt + da; !isZeroKnot(t))
            e = (dt + da) / t, g = db / t, h = da / t, k = (db + dt) / t;
        // With all intervals 1, a = e = 2/3 and b = g = 1/3, so the weights are 4/9, 2/9, 1/9 and
        // 2/9, which add up to 1.
        grid[5] = a * e * x00 + b * e * x10 + b * g * x11 + a * g * x01;
        grid[6] = c * e * x00 + d * e * x10 + d * g * x11 + c * g * x01;
        grid[10] = c * h * x00 + d * h * x10 + d * k * x11 + c * k * x01;
        grid[9] = a * h * x00 + b * h * x10 + b * k * x11 + a * k * x01;
    }
    mGrids.push_back(grid);
}

void FaceExtractor::edgePoints(uint32_t f)
{
    const Face& face = mLocal->face(f);
    const uint32_t n = face.edgeCount();
    if (face.isVirtual() || n < 2)
        return;
    // Side i lies on edge 1 + i, counted round the face, and the edge after it gives the face's
    // extent away from that side.
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t at = (1 + i) % n;
        edgePointsOnSide(mRemainingIndex[f], f, face.edgeAt(at), static_cast<int32_t>(i),
                         mLocal->edgeInterval(face.edgeAt(face.nextPosition(at))));
    }
}

// Places the two coefficients on one side between this face's inner points and those across the
// edge, so that both faces compute the same side.
void FaceExtractor::edgePointsOnSide(uint32_t k, uint32_t f, uint32_t e, int32_t side, double extent)
{
    static constexpr uint8_t EDGE[4][2] = {{1, 2}, {7, 11}, {14, 13}, {8, 4}};
    static constexpr uint8_t PAIRED[4][2] = {{5, 6}, {6, 10}, {10, 9}, {9, 5}};
    Grid& grid = mGrids.at(k);
    const uint8_t first = EDGE[side][0], second = EDGE[side][1];
    // Zero, not UNSET, is what a side without a usable neighbour keeps.
    grid[first] = grid[second] = 0.0;
    const uint32_t n = mLocal->edge(e).otherFace(f);
    const Face* across = mLocal->findFace(n);
    if (across == nullptr || across->edgeCount() == 0 || n == f)
        return;
    uint32_t j = 0;
    const uint32_t m = across->edgeCount();
    // Finds which side of the neighbour the shared edge is, in the same numbering as side; j = 4
    // means it is none of the four.
    while (j < 4 && across->edgeAt((1 + j) % m) != e)
        ++j;
    if (j == 4)
        return;
    double p = 0.0, q = 0.0;
    if (n < mRemainingIndex.size() && mRemainingIndex[n] != NO_FACE) {
        const Grid& other = mGrids.at(mRemainingIndex[n]);
        p = valueOf(other[PAIRED[j][0]]);
        q = valueOf(other[PAIRED[j][1]]);
    }
    const double y = mLocal->edgeInterval(across->edgeAt(across->nextPosition((1 + j) % m)));
    const double total = extent + y;
    // Faces without area are never emitted; their sides only must not turn into NaN.
    const double wN = isZeroKnot(total) ? 0.0 : extent / total;
    const double wF = isZeroKnot(total) ? 1.0 : y / total;
    // Each face's point is weighted by the extent of the other: extent 1 and y 3 give wF = 0.75
    // and wN = 0.25. The neighbour runs along the edge the other way, so the first point pairs
    // with q and the second with p.
    grid[first] = wF * valueOf(grid[PAIRED[side][0]]) + wN * q;
    grid[second] = wF * valueOf(grid[PAIRED[side][1]]) + wN * p;
}

void FaceExtractor::cornerPoints(uint32_t f)
{
    const Face& face = mLocal->face(f);
    const uint32_t n = face.edgeCount();
    if (face.isMarked() || face.isVirtual() || n < 2)
        return;
    for (uint32_t i = 0; i < 4; ++i)
        cornerPoint(mRemainingIndex[f], face.vertexAfter((1 + i) % n, *mLocal), static_cast<int32_t>(i));
}

// Computes the value at w once and writes it to all listed faces round w. A later call from
// another of these faces finds its cell set and returns.
void FaceExtractor::cornerPoint(uint32_t k, uint32_t w, int32_t corner)
{
    static constexpr uint8_t OWN[4] = {3, 15, 12, 0};
    if (!isRealVertex(w) || !mLocal->isVertexValid(w) || !isUnset(mGrids.at(k)[OWN[corner]]))
        return;
    AroundVertexIterator ring(w, *mLocal);
    if (!ring.valid())
        return;
    const uint32_t n = ring.valence();
    double total = 0.0, sum = 0.0;
    bool open = false;
    for (uint32_t j = 0; j < n; ++j, ring.advance()) {
        const uint32_t face = ring.faceAt();
        if (face == NO_FACE) {
            open = true;
            continue;
        }
        const double fi = ring.intervalAt(-1), e = ring.intervalAt(0), d = ring.intervalAt(1), c = ring.intervalAt(2);
        const double h = (c + e) * (d + fi);
        total += h;
        const uint32_t p = ring.cornerPosition();
        if (isZeroKnot(h) || p >= 4 || face >= mRemainingIndex.size() || mRemainingIndex[face] == NO_FACE)
            continue;
        sum += c * fi / h * valueOf(mGrids.at(mRemainingIndex[face])[INTERIOR_AT[p]]);
    }
    // A gap in the ring gives 0. If the h values add up to zero, there is nothing to blend and the
    // vertex's own value is taken.
    const double value = open ? 0.0 : !isZeroKnot(total) ? sum : mLocal->vertex(w).mPoint.x;
    // The second walk needs the ring back at its start; it stores one value in each face, so the
    // pieces meet exactly at w.
    ring.rewind();
    for (uint32_t j = 0; j < n; ++j, ring.advance()) {
        const uint32_t face = ring.faceAt();
        const uint32_t p = ring.cornerPosition();
        if (face != NO_FACE && p < 4 && face < mRemainingIndex.size() && mRemainingIndex[face] != NO_FACE)
            mGrids.at(mRemainingIndex[face])[CORNER_AT[p]] = value;
    }
}

void FaceExtractor::emitRemainingFace(uint32_t f)
{
    const Face& face = mLocal->face(f);
    // A face of other than four edges has no box and coefficients no rule sets: no piece.
    if (face.isMarked() || face.isVirtual() || face.edgeCount() != 4)
        return;
    const double ds = mLocal->edgeInterval(face.edgeAt(1));
    const double dt = mLocal->edgeInterval(face.edgeAt(0));
    if (isZeroKnot(ds) || isZeroKnot(dt))
        return;
    Grid& grid = mGrids.at(mRemainingIndex[f]);
    // Cells that no step has set become 0, so no UNSET pattern reaches a piece. This comes after
    // all corners, as cornerPoint relies on the pattern.
    for (double& x : grid)
        x = valueOf(x);
    const LocalFace& local = mLocalFaces.at(f);
    BezierPiece piece{local.mOffsetS, local.mOffsetS + ds, local.mOffsetT, local.mOffsetT + dt, grid};
    // Takes the piece count as this piece's index, so it must come before appendPiece.
    accumulateCornerPoints(f, piece.s0, piece.s1, piece.t0, piece.t1, grid);
    appendPiece(f, piece);
}

// Adds this piece's corners to their shared points: contributions 2 and 4 leave mValue 6 and
// mWeight 2, a mean of 3. The grid itself is not changed.
void FaceExtractor::accumulateCornerPoints(uint32_t f, double s0, double s1, double t0, double t1, const Grid& grid)
{
    const LocalFace& local = mLocalFaces.at(f);
    const struct {
        double s, t;
        uint8_t c;
    } corners[4] = {{s0, t0, 0}, {s1, t0, 3}, {s1, t1, 15}, {s0, t1, 12}};
    const uint32_t piece = static_cast<uint32_t>(mResults->at(local.mResult).mPieces.size());
    for (const auto& corner : corners) {
        const auto found = mCorners.find({local.mSourceFace, corner.s, corner.t});
        if (found == mCorners.end())
            continue;
        SharedPoint& point = mSharedPoints.at(found->second.point);
        if (!point.mFixed) {
            point.mValue += grid[corner.c];
            point.mWeight += 1.0;
        }
        // Recorded for a fixed point too, so the slot tells which piece and coefficient hold this
        // corner.
        found->second.piece = piece;
        found->second.coefficient = corner.c;
    }
}

} // namespace cx
