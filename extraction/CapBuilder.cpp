/*
 * Computes the blending weights of one vertex over a patch of faces, its cap, as a constrained
 * least-squares problem and appends them to the cells of the face maps. The unknowns are the
 * numbered control points of the assembler's face grids, with points shared between cells or faces
 * carrying one id. Assembly gathers the columns first, then writes rows for fixed values, star
 * conditions and smooth crossings inside faces, over edges and round vertices, and last the
 * reference terms. Builders whose left-hand sides agree are solved together with one right-hand
 * side apiece, and writing back starts after the solves.
 */
#include "extraction/CapBuilder.h"

#include "extraction/PatchAssembler.h"
#include "foundation/Exception.h"
#include "foundation/Logging.h"
#include "legacy/AroundFaceIterator.h"
#include "legacy/AroundVertexIterator.h"
#include "legacy/Corvex.h"
#include "patches/LeastSquaresService.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace cx {
namespace {

// h- over the two lengths; equal halves when both are 0.
double ratio(double before, double after)
{
    // Lengths 1 and 3 give 0.25. In addCrossing the middle point then equals 0.75 of the point
    // before plus 0.25 of the point after, leaning towards the shorter interval.
    const double sum = before + after;
    return sum == 0.0 ? 0.5 : before / sum;
}

bool hasPositiveSize(const Corvex& mesh, uint32_t f)
{
    const ParamBox range = mesh.face(f).parameterRange(mesh);
    return std::abs(range.s1 - range.s0) > 1e-10 && std::abs(range.t1 - range.t0) > 1e-10;
}

} // namespace

void sideIntervalLengths(bool reverse, const FaceMap& map, int side, uint32_t index, double& along, double& across)
{
    // Sides run round the face: 0 along rising s at the lowest t, 1 along rising t at the highest
    // s, 2 and 3 back along falling s and t. across is the depth of the cell row touching the
    // side. The early returns leave both outputs untouched, so callers set them to 0 first.
    if (side < 0 || side > 3)
        return;
    const KnotSet& s = map.mSKnotLines;
    const KnotSet& t = map.mTKnotLines;
    if (s.size() < 2 || t.size() < 2)
        return;
    if (reverse)
        index = map.sideIntervalCount(side) - 1 - index;
    const size_t ns = s.size(), nt = t.size();
    switch (side) {
    case 0:
        along = s[index + 1] - s[index];
        across = t[1] - t[0];
        break;
    case 1:
        along = t[index + 1] - t[index];
        across = s[ns - 1] - s[ns - 2];
        break;
    case 2:
        along = s[ns - 1 - index] - s[ns - 2 - index];
        across = t[nt - 1] - t[nt - 2];
        break;
    default:
        along = t[nt - 1 - index] - t[nt - 2 - index];
        across = s[1] - s[0];
        break;
    }
}

CapBuilder::CapBuilder(Corvex& mesh, uint32_t vertex, PatchAssembler& assembler)
    : mMesh(&mesh)
    , mVertex(vertex)
    , mAssembler(&assembler)
{
}

void CapBuilder::resetSystem()
{
    mConstraints.clear();
    mConstraintRhs.clear();
    mObjective.clear();
    mObjectiveRhs.clear();
    // The counters hold the number of the next row to write, so they must go back to 0 together
    // with the entries.
    mConstraintRows = 0;
    mObjectiveRows = 0;
    mConstraints.reserve(10000);
    mObjective.reserve(20000);
    mObjectiveRhs.reserve(10000);
}

void CapBuilder::collectColumns()
{
    mColumns.clear();
    mColumns.reserve(169 * mFaces.size());
    for (const uint32_t f : mFaces) {
        for (const int32_t id : mAssembler->gridOf(f).mIds)
            mColumns.push_back(uint32_t(id));
    }
    std::sort(mColumns.begin(), mColumns.end());
    mColumns.erase(std::unique(mColumns.begin(), mColumns.end()), mColumns.end());
    // The pass numbers ids densely from 0: a table answers every lower bound up to the largest
    // (ids spread far apart are searched instead).
    const bool dense = !mColumns.empty() && mColumns.back() < 16 * mColumns.size() + 4096;
    // The table holds, for every id up to the largest, how many columns have a smaller id. Columns
    // 2 and 5 give 0 0 0 1 1 1 for ids 0 to 5. The index at passes the last column only after the
    // final id, so the lookup in the loop stays in range.
    mColumnOf.assign(dense ? size_t(mColumns.back()) + 1 : 0, 0);
    int32_t at = 0;
    for (uint32_t id = 0; id < mColumnOf.size(); ++id) {
        mColumnOf[id] = at;
        at += mColumns[size_t(at)] == id ? 1 : 0;
    }
}

int32_t CapBuilder::column(uint32_t id) const
{
    // This is a lower bound and not a membership test: with columns 2 and 5, id 3 gives 1 just as
    // id 5 does, and id 9 gives 2, one past the end. Pass ids that collectColumns has gathered.
    if (!mColumnOf.empty())
        return id < mColumnOf.size() ? mColumnOf[id] : int32_t(mColumns.size());
    return int32_t(std::lower_bound(mColumns.begin(), mColumns.end(), id) - mColumns.begin());
}

void CapBuilder::addConstraintTerm(uint32_t id, double value)
{
    // Adds to the row being built; the caller advances mConstraintRows once the row is complete.
    mConstraints.push_back({mConstraintRows, column(id), value});
}

void CapBuilder::addCrossing(const uint32_t (&q)[3][3], double rhoI, double rhoJ, bool acrossRows)
{
    // Each row asks that q[1][j] = (1 - rhoI) * q[0][j] + rhoI * q[2][j], which makes the slopes
    // on both sides of the knot agree. For rhoI 0.25 the coefficients are -0.75, 1 and -0.25. They
    // add up to 0, so equal weights at the three points satisfy the row.
    for (int j = 0; j < 3; ++j) {
        addConstraintTerm(q[0][j], rhoI - 1);
        addConstraintTerm(q[1][j], 1.0);
        addConstraintTerm(q[2][j], -rhoI);
        ++mConstraintRows;
    }
    if (!acrossRows)
        return;
    for (const int i : {0, 2}) {
        addConstraintTerm(q[i][0], rhoJ - 1);
        addConstraintTerm(q[i][1], 1.0);
        addConstraintTerm(q[i][2], -rhoJ);
        ++mConstraintRows;
    }
}

void CapBuilder::facesBeside(uint32_t edge, uint32_t& near, uint32_t& far) const
{
    const Edge& record = mMesh->edge(edge);
    near = record.mFace[0];
    // The near side prefers a cap face, falling back to the edge's second face without testing it.
    if (near == NO_FACE || !mAssembler->isCapFace(near))
        near = record.mFace[1];
    const uint32_t partner = mAssembler->partner(edge);
    if (partner == NO_EDGE) {
        far = NO_FACE;
        return;
    }
    const Edge& other = mMesh->edge(partner);
    far = other.mFace[0];
    // Takes the partner's second face when the first is the near face itself or has no extent in s
    // or t. Validity is tested before the size because the size reads the face. The result may
    // still be no usable face, so callers look it up in mFaces.
    if (far == near || (mMesh->isFaceValid(far) && !hasPositiveSize(*mMesh, far)))
        far = other.mFace[1];
}

void CapBuilder::addFaceKnotConditions()
{
    for (const uint32_t f : mFaces) {
        const FaceMap& map = mAssembler->faceMapOf(f);
        const CapFaceGrid& grid = mAssembler->gridOf(f);
        const KnotSet& s = map.mSKnotLines;
        const KnotSet& t = map.mTKnotLines;
        if (s.size() < 3 || t.size() < 3)
            continue; // one cell row or column: no inner crossing
        const int32_t m = grid.pointsPerRow();
        for (uint32_t y = 0; y + 2 < t.size(); ++y) {
            for (uint32_t x = 0; x + 2 < s.size(); ++x) {
                uint32_t q[3][3];
                for (int i = 0; i < 3; ++i) {
                    // Neighbouring cells share their border points, so knot corners sit at
                    // multiples of 3. For x = 0 the window covers columns 2, 3 and 4 round the
                    // corner at 3, for x = 1 columns 5, 6 and 7. Windows therefore never overlap,
                    // and no row is written twice.
                    for (int j = 0; j < 3; ++j)
                        q[i][j] = uint32_t(grid.mIds[size_t((3 * int32_t(y) + 2 + j) * m + 3 * int32_t(x) + 2 + i)]);
                }
                addCrossing(q, ratio(s[x + 1] - s[x], s[x + 2] - s[x + 1]), ratio(t[y + 1] - t[y], t[y + 2] - t[y + 1]));
            }
        }
    }
}

void CapBuilder::addEdgeKnotConditions(const std::vector<uint32_t>& interiorEdges)
{
    for (const uint32_t o : interiorEdges) {
        uint32_t v = NO_FACE, w = NO_FACE;
        facesBeside(o, v, w);
        // Both faces need grids whose ids were collected as columns, so an edge leading out of the
        // builder's faces gets no rows here.
        if (mFaces.count(v) == 0 || mFaces.count(w) == 0)
            continue;
        const uint32_t u = mAssembler->partner(o);
        const int sv = mMesh->face(v).edgeSide(o);
        const int sw = mMesh->face(w).edgeSide(u);
        if (sv > 3 || sw > 3)
            continue;
        const FaceMap& mapV = mAssembler->faceMapOf(v);
        const FaceMap& mapW = mAssembler->faceMapOf(w);
        const uint32_t d = mapV.sideIntervalCount(sv);
        // The knot a quarter from a star end is the star rows' own. The ends are read from
        // w's record: a walk round w from u would stop at w's first edge, not at u's start.
        const Face& record = mMesh->face(w);
        const uint32_t at = record.positionOf(u);
        if (at == NO_POSITION)
            continue;
        const uint32_t last = mAssembler->valenceOf(record.vertexAfter(at, *mMesh)) != 4 ? d - 1 : d;
        const uint32_t first = mAssembler->valenceOf(record.vertexBefore(at, *mMesh)) != 4 ? 1 : 0;
        const CapFaceGrid& gridV = mAssembler->gridOf(v);
        const CapFaceGrid& gridW = mAssembler->gridOf(w);
        const bool acrossRows = mAssembler->zeroRuns(o) < 2;
        // b is the interval before the inner knot b + 1, counted along w. With d = 4 and two
        // regular ends b runs over 0, 1, 2; with a star at both ends first is 1 and last is 3,
        // leaving b = 1. A single interval has no inner knot and gives no rows.
        for (uint32_t b = first; b + 1 < last; ++b) {
            uint32_t q[3][3];
            for (int i = -1; i <= 1; ++i) {
                const int32_t a = 3 * int32_t(b) + 3 + i;
                q[i + 1][1] = uint32_t(gridW.idAtFromSide(0, 0, a, 0, sw));
                q[i + 1][2] = uint32_t(gridW.idAtFromSide(0, 0, a, 1, sw));
                q[i + 1][0] = uint32_t(gridV.idAtFromSide(0, 0, 3 * int32_t(d) - 3 * int32_t(b) - 3 - i, 1, sv));
            }
            double alongV = 0, acrossV = 0, alongW = 0, acrossW = 0;
            // The reversed lookup gives v's interval before the knot in w's direction, and w
            // supplies the one after it, so the ratio relies on both faces having matching
            // intervals along the edge.
            sideIntervalLengths(true, mapV, sv, b, alongV, acrossV);
            sideIntervalLengths(false, mapW, sw, b + 1, alongW, acrossW);
            addCrossing(q, ratio(alongV, alongW), ratio(acrossV, acrossW), acrossRows);
        }
    }
}

void CapBuilder::addVertexConditions(const std::set<uint32_t>& innerVertices)
{
    for (const uint32_t v : innerVertices) {
        const AroundVertexIterator ring(v, *mMesh);
        if (!ring.valid() || ring.valence() == 0)
            continue;
        uint32_t faces[4];
        int sides[4];
        bool usable = true;
        for (int32_t k = 0; k < 4; ++k) {
            faces[k] = ring.faceAt(k);
            // 255 stands for no side, like the values above 3 that edgeSide results are checked
            // against, so an invalid face makes the vertex unusable without being read.
            sides[k] = mMesh->isFaceValid(faces[k]) ? mMesh->face(faces[k]).edgeSide(ring.edgeAt(k)) : 255;
            usable = usable && mFaces.count(faces[k]) != 0 && sides[k] <= 3;
        }
        if (!usable)
            continue;
        const auto point = [&](int k, int32_t a, int32_t b) {
            return uint32_t(mAssembler->gridOf(faces[k]).idAtFromSide(0, 0, a, b, sides[k]));
        };
        uint32_t q[3][3];
        // The vertex is the centre of q, and faces 0, 1, 2 and 3 of the ring fill the corners
        // (0,0), (2,0), (2,2) and (0,2). The four middle points lie on the edges between them,
        // each read from one of the faces beside it.
        q[0][0] = point(0, 1, 1), q[1][0] = point(0, 0, 1), q[2][0] = point(1, 1, 1);
        q[0][1] = point(0, 1, 0), q[1][1] = point(0, 0, 0), q[2][1] = point(1, 0, 1);
        q[0][2] = point(3, 1, 1), q[1][2] = point(3, 1, 0), q[2][2] = point(2, 1, 1);
        double along0 = 0, across0 = 0, along2 = 0, across2 = 0;
        // Faces 0 and 2 lie diagonally opposite, so between them they supply the interval before
        // and after the vertex in both directions.
        sideIntervalLengths(false, mAssembler->faceMapOf(faces[0]), sides[0], 0, along0, across0);
        sideIntervalLengths(false, mAssembler->faceMapOf(faces[2]), sides[2], 0, along2, across2);
        addCrossing(q, ratio(along0, along2), ratio(across0, across2));
    }
}

void CapBuilder::assembleSystem()
{
    const Corvex& mesh = *mMesh;
    resetSystem();
    // Must precede every row, since column() answers from the list built here.
    collectColumns();

    // Every edge between two of the faces once, from its lower face; the regular vertices
    // all of whose faces are the builder's.
    std::vector<uint32_t> interiorEdges;
    interiorEdges.reserve(4 * mFaces.size());
    std::set<uint32_t> innerVertices;
    for (const uint32_t c : mFaces) {
        for (AroundFaceIterator it(c, mesh); !it.done(); it.advance()) {
            const uint32_t across = mAssembler->faceAcrossPartner(c, it.edge());
            // The test c < across enters an edge once: between faces 7 and 9 it is taken from 7
            // and passed over from 9.
            if (across != NO_FACE && c < across && mFaces.count(across) != 0)
                interiorEdges.push_back(it.edge());
            const uint32_t v = it.vertex();
            if (!isRealVertex(v) || !mesh.isVertexValid(v) || mesh.isStarVertex(v))
                continue;
            const AroundVertexIterator ring(v, mesh);
            bool inner = ring.valid() && ring.valence() > 0;
            for (uint32_t k = 0; inner && k < ring.valence(); ++k)
                inner = mFaces.count(ring.faceAt(int32_t(k))) != 0;
            if (inner)
                innerVertices.insert(v);
        }
    }

    FixedValues fixed;
    collectFixedValues(fixed);
    for (const auto& [id, value] : fixed) {
        if (!std::isfinite(value))
            continue;
        mConstraints.push_back({mConstraintRows, column(id), 1.0});
        // The entries are sparse, so a value of 0 needs no right-hand side; its row still counts
        // and holds the point at 0.
        if (value != 0.0)
            mConstraintRhs.push_back({mConstraintRows, 0, value});
        ++mConstraintRows;
    }
    // Has to be asked before the other conditions add rows. Crossing rows accept any constant, so
    // without a fixed value they leave the overall level open, and one row on the sum of the
    // weights settles it.
    if (mConstraintRows == 0)
        addLevelRow();
    addStarConditions(interiorEdges);
    addFaceKnotConditions();
    addEdgeKnotConditions(interiorEdges);
    addVertexConditions(innerVertices);
    addReferenceTerms(1.0);
}

void CapBuilder::addLevelRow()
{
    // Each point once, with the vertex's previous weight there (its default patch's).
    std::map<uint32_t, double> previous;
    for (const uint32_t f : mFaces) {
        const CapFaceGrid& points = mAssembler->gridOf(f);
        const KnotGrid& grid = mMesh->face(f).knotGrid();
        for (int32_t t = 0; t < grid.mCellCount && points.mCellsS > 0; ++t) {
            BezierGrid4::Grid reference{};
            if (const BezierFace* cell = grid.patch(uint32_t(t))) {
                if (const CellTerm* term = cell->findTerm(mVertex))
                    reference = term->grid;
            }
            const int32_t first = points.firstPoint(uint32_t(t)) + points.mCellCorner[0];
            for (int32_t r = 0; r < 4; ++r) {
                for (int32_t c = 0; c < 4; ++c) {
                    const auto id = uint32_t(points.mIds[size_t(first + r * points.mSideStep[1] + c * points.mSideStep[0])]);
                    // try_emplace keeps the first value seen, so a point on the border of several
                    // cells enters the sum once. A cell without a term for this vertex contributes
                    // zeros.
                    previous.try_emplace(id, reference[size_t(4 * r + c)]);
                }
            }
        }
    }
    if (previous.empty())
        return;
    double sum = 0.0;
    for (const auto& [id, value] : previous) {
        // One row asks that the new weights add up to the old total: previous weights 0.5, 0.25
        // and 0.25 give x0 + x1 + x2 = 1.
        mConstraints.push_back({mConstraintRows, column(id), 1.0});
        sum += value;
    }
    if (sum != 0.0)
        mConstraintRhs.push_back({mConstraintRows, 0, sum});
    ++mConstraintRows;
}

bool CapBuilder::sharesSystemWith(const CapBuilder& other) const
{
    const auto same = [](const std::vector<SparseEntry>& a, const std::vector<SparseEntry>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SparseEntry& x, const SparseEntry& y) {
            return x.row == y.row && x.column == y.column && x.value == y.value;
        });
    };
    // Right-hand sides are left out on purpose, as they are what may differ in a shared solve.
    // Values are compared exactly, so the slightest difference leads to a separate solve. Both
    // builders must still hold their entries.
    return mConstraintRows == other.mConstraintRows && mObjectiveRows == other.mObjectiveRows &&
           mColumns == other.mColumns && same(mConstraints, other.mConstraints) && same(mObjective, other.mObjective);
}

void CapBuilder::releaseSystem()
{
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    // The columns stay, because write still needs them.
    std::vector<SparseEntry>().swap(mConstraints);
    std::vector<SparseEntry>().swap(mConstraintRhs);
    std::vector<SparseEntry>().swap(mObjective);
    std::vector<SparseEntry>().swap(mObjectiveRhs);
}

void CapBuilder::build() { buildTogether({this}); }

void CapBuilder::buildTogether(const std::vector<CapBuilder*>& builders)
{
    if (builders.empty())
        return;
    CapBuilder& lead = *builders.front();
    // Right-hand side k of the shared solve is the k-th builder with the lead's system; a
    // builder with a system of its own is solved alone.
    std::vector<SparseEntry> d, b;
    // -1 marks a builder solved alone. If the second of three differs from the lead, the slots are
    // 0, -1, 1 and the shared solve has 2 right-hand sides.
    std::vector<int32_t> slot(builders.size(), -1);
    std::vector<std::vector<double>> own(builders.size());
    std::vector<bool> ownSolved(builders.size(), false);
    int32_t count = 0;
    for (size_t k = 0; k < builders.size(); ++k) {
        CapBuilder& builder = *builders[k];
        builder.assembleSystem();
        if (k == 0 || builder.sharesSystemWith(lead)) {
            for (const SparseEntry& e : builder.mConstraintRhs)
                d.push_back({e.row, count, e.value});
            for (const SparseEntry& e : builder.mObjectiveRhs)
                b.push_back({e.row, count, e.value});
            slot[k] = count++;
        } else {
            std::vector<std::vector<double>> one;
            ownSolved[k] = cx4::solveLeastSquaresManyService(builder.mConstraints, builder.mConstraintRhs,
                                                             builder.mObjective, builder.mObjectiveRhs, 1, one, true) &&
                           one.size() == 1;
            if (ownSolved[k])
                own[k] = std::move(one.front());
        }
        // The lead keeps its entries, since later builders are compared with them and the shared
        // solve uses them.
        if (k != 0)
            builder.releaseSystem();
    }
    std::vector<std::vector<double>> xs;
    // Tiny entries kept: the caps' rows hold the constant exactly, so the caps sum to one.
    const bool solved = cx4::solveLeastSquaresManyService(lead.mConstraints, d, lead.mObjective, b, count, xs, true) &&
                        xs.size() == size_t(count);
    lead.releaseSystem();
    for (size_t k = 0; k < builders.size(); ++k) {
        // A failed solve reaches write as a null pointer, so that builder logs it and frees its
        // lists while the others carry on.
        const std::vector<double>* x = slot[k] >= 0 ? (solved ? &xs[size_t(slot[k])] : nullptr)
                                                    : (ownSolved[k] ? &own[k] : nullptr);
        builders[k]->write(x);
    }
}

void CapBuilder::write(const std::vector<double>* solution)
{
    releaseSystem();
    // A missing or short solution leaves the cells without a term for this vertex and does not
    // throw.
    if (!solution || solution->size() < mColumns.size()) {
        debugStream << L"Cap of vertex " << mVertex << L" not built: its least-squares solve failed" << std::endl;
        std::vector<uint32_t>().swap(mColumns);
        std::vector<int32_t>().swap(mColumnOf);
        return;
    }
    const std::vector<double>& x = *solution;
    // Every cell must have room for the term before any is written.
    for (const uint32_t f : mFaces) {
        const FaceMap& map = mAssembler->faceMapOf(f);
        for (uint32_t w = 0; map.hasCells() && w < map.cellCount(); ++w) {
            const BezierFace& cell = map.cellAt(w);
            // Checking all cells ahead of the writing loop means that a full one throws before
            // this vertex's term has gone into any of them.
            if (cell.count >= cell.capacity)
                throw cxex("Face " + std::to_string(f) + " has no room left in its cells for the cap of vertex " +
                               std::to_string(mVertex),
                           cxex::InvalidOperation);
        }
    }
    for (const uint32_t f : mFaces) {
        const FaceMap& map = mAssembler->faceMapOf(f);
        const CapFaceGrid& points = mAssembler->gridOf(f);
        for (uint32_t w = 0; map.hasCells() && w < map.cellCount(); ++w) {
            const int32_t first = points.firstPoint(w) + points.mCellCorner[0];
            BezierGrid4::Grid weights{};
            for (int32_t r = 0; r < 4; ++r) {
                for (int32_t c = 0; c < 4; ++c) {
                    const uint32_t id = uint32_t(points.mIds[size_t(first + r * points.mSideStep[1] + c * points.mSideStep[0])]);
                    // Cells sharing a border point read the same id and so get the same weight
                    // there. The row and column layout must match the one addLevelRow reads.
                    weights[size_t(4 * r + c)] = x[size_t(column(id))];
                }
            }
            map.cellAt(w).appendTerm(mVertex, weights);
        }
    }
    // Freed last, because column() is needed up to the final cell.
    std::vector<uint32_t>().swap(mColumns);
    std::vector<int32_t>().swap(mColumnOf);
}

} // namespace cx
