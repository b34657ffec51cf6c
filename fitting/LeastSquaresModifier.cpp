#include "fitting/LeastSquaresModifier.h"

#include "legacy/AroundFaceIterator.h"
#include "legacy/Compass.h"
#include "legacy/Corvex.h"
#include "legacy/KnotGrid.h"
#include "legacy/KnotIterator.h"

#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace cx {
namespace {

// The knot lines of one face's grid that ask for dense samples beside them.
struct LineMarks {
    std::set<uint32_t> s;
    std::set<uint32_t> t;
};
using FaceMarks = std::map<uint32_t, LineMarks>;

bool hasCells(const Face& face) { return !face.knotGridHandle().isNull() && face.knotGridHandle()->mCellCount > 0; }

// The index of the last s and t line of the face's grid (0 for a grid without knots).
uint32_t lastLine(const KnotSet& knots) { return knots.empty() ? 0 : static_cast<uint32_t>(knots.size() - 1); }

// The grid intervals beside the marked lines: line k lies between intervals k - 1 and k.
std::set<uint32_t> intervalsBeside(const std::set<uint32_t>& lines, const KnotSet& knots)
{
    std::set<uint32_t> intervals;
    for (const uint32_t k : lines) {
        if (k > 0)
            intervals.insert(k - 1);
        if (k + 1 < knots.size())
            intervals.insert(k);
    }
    return intervals;
}

// The line of face g's grid through the point (u, v) that the knot walk runs along: a t line
// when the walk runs along g's s, else an s line; nothing when no knot of the grid is there.
void markLineThrough(Corvex& mesh, uint32_t g, double u, double v, bool alongS, FaceMarks& marks)
{
    const Face* face = mesh.findFace(g);
    if (face == nullptr || face->knotGridHandle().isNull())
        return;
    const KnotGrid& grid = *face->knotGridHandle();
    const KnotSet& knots = alongS ? grid.mTKnots : grid.mSKnots;
    const size_t line = knots.find(alongS ? v : u);
    if (line >= knots.size())
        return;
    LineMarks& lines = marks[g];
    (alongS ? lines.t : lines.s).insert(static_cast<uint32_t>(line));
}

} // namespace

LeastSquaresModifier::LeastSquaresModifier(Corvex& mesh, std::unique_ptr<Corvex> oldMesh)
    : Fitter(mesh)
    , mOldMesh(std::move(oldMesh))
{
}

LeastSquaresModifier::~LeastSquaresModifier() = default;

void LeastSquaresModifier::sampleRegion()
{
    Corvex& mesh = *mMesh;
    for (const uint32_t v : mFitVertices) {
        const auto related = mesh.mVertexFaces.find(v);
        if (related != mesh.mVertexFaces.end())
            mAffectedFaces.insert(related->second.begin(), related->second.end());
    }
    cx4::sorted_vector<uint32_t> kept;
    kept.reserve(mAffectedFaces.size());
    for (const uint32_t f : mAffectedFaces) {
        if (mesh.isFaceValid(f) && hasCells(mesh.face(f)))
            kept.insert(f);
    }
    mAffectedFaces = std::move(kept);

    cx4::sorted_vector<uint32_t> oldFaces = mAffectedFaces;
    mesh.mParamPoints.mapFacesBack(oldFaces);
    if (mOldMesh)
        collectRegionSamples(oldFaces, *mOldMesh, 0);
    collectRegionSamples(mAffectedFaces, mesh, 1);
    mesh.mParamPoints.mergeDuplicates(mesh);
}

void LeastSquaresModifier::collectRegionSamples(const cx4::sorted_vector<uint32_t>& faces, Corvex& mesh, int triple)
{
    // Only live faces of this mesh can be walked (a list mapped back through the edits may
    // name a face the old mesh never had).
    std::vector<uint32_t> listed;
    listed.reserve(faces.size());
    std::vector<bool> inList(mesh.faceCount(), false);
    for (const uint32_t f : faces) {
        if (mesh.isFaceValid(f)) {
            listed.push_back(f);
            inList[f] = true;
        }
    }
    FaceMarks marks;

    // The region's border and its star corners: the lines of each face along its sides
    // without a listed neighbour and through its extraordinary corners.
    for (const uint32_t f : listed) {
        const KnotGrid& grid = mesh.face(f).knotGrid();
        const uint32_t ls = lastLine(grid.mSKnots);
        const uint32_t lt = lastLine(grid.mTKnots);
        for (AroundFaceIterator it(f, mesh); !it.done(); it.advance()) {
            const uint32_t other = mesh.edge(it.edge()).otherFace(f);
            if (other >= inList.size() || !inList[other]) {
                LineMarks& lines = marks[f];
                switch (it.sideDirection()) {
                case 0: lines.t.insert(0); break;
                case 1: lines.s.insert(ls); break;
                case 2: lines.t.insert(lt); break;
                default: lines.s.insert(0); break;
                }
            }
            if (mesh.isStarVertex(it.vertex())) {
                LineMarks& lines = marks[f];
                lines.s.insert(approxEqual(it.uParameter(), 0.0) ? 0 : ls);
                lines.t.insert(approxEqual(it.vParameter(), 0.0) ? 0 : lt);
            }
        }
    }

    // Zero-length edges: the knot lines across them through each end, in the faces two knot
    // walks from that end reach.
    std::vector<bool> visited(mesh.edgeCount(), false);
    for (const uint32_t f : listed) {
        for (AroundFaceIterator it(f, mesh); !it.done(); it.advance()) {
            const uint32_t e = it.edge();
            if (!mesh.isEdgeValid(e) || visited[e])
                continue;
            visited[e] = true;
            if (!approxEqual(mesh.edgeInterval(e), 0.0))
                continue;
            for (const uint32_t end : {0u, 1u}) {
                const uint32_t v = mesh.edge(e).vertex(end);
                if (!isRealVertex(v) || mesh.isStarVertex(v))
                    continue;
                Compass compass(v, mesh);
                if (!compass.rotateTo(e, end == 0 ? 3 : 1))
                    continue;
                for (const int32_t direction : {0, 2}) {
                    KnotIterator walk(mesh, compass, direction);
                    walk.advance();
                    uint32_t around[4] = {NO_FACE, NO_FACE, NO_FACE, NO_FACE};
                    walk.faces(around);
                    for (const uint32_t g : around) {
                        double u = 0.0;
                        double w = 0.0;
                        bool alongS = false;
                        if (g != NO_FACE && walk.locateInFace(g, u, w, alongS))
                            markLineThrough(mesh, g, u, w, alongS, marks);
                    }
                }
            }
        }
    }

    ParamPointSet& store = mMesh->mParamPoints;
    const LineMarks none;
    for (const uint32_t f : listed) {
        const Face& face = mesh.face(f);
        if (face.isVirtual() || (face.isBorder() && mesh.mExtractionType == 1) || face.knotGridHandle().isNull())
            continue;
        const KnotGrid& grid = *face.knotGridHandle();
        const auto found = marks.find(f);
        const LineMarks& lines = found == marks.end() ? none : found->second;
        grid.collectSamples(f, intervalsBeside(lines.s, grid.mSKnots), intervalsBeside(lines.t, grid.mTKnots), store,
                            triple);
    }
}

void LeastSquaresModifier::evaluateTargets()
{
    ParamPointSet& store = mMesh->mParamPoints;
    mTargets.clear();
    mTargets.reserve(store.size());
    Corvex* old = mOldMesh.get();
    const bool oldReady = old != nullptr && !old->mAllFacesDirty && old->mDirtyFaces.empty();
    for (size_t i = 0; i < store.size(); ++i) {
        FaceParameter before = store.point(i, 0, old, mMesh);
        FaceParameter after = store.point(i, 1, old, mMesh);
        const bool placed = old != nullptr && before.moveToRegularFace(*old) && after.moveToRegularFace(*mMesh);
        Point p{0.0, 0.0, 0.0, 0.0};
        uint32_t cell = 0;
        double u = 0.0;
        double v = 0.0;
        if (placed && oldReady && before.locateInGrid(*old, cell, u, v)) {
            if (const BezierFace* patch = old->face(before.face).knotGrid().patch(cell))
                p = patch->evaluate(*old, u, v);
        }
        // A target that is not finite would turn every solved coordinate into NaN.
        const double length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z + p.w * p.w);
        if (!placed || !std::isfinite(length) || approxEqual(length, 0.0)) {
            store.mPoints[i].first.invalidate();
            store.mPoints[i].second.invalidate();
            continue;
        }
        mTargets.push_back(p);
    }
}

} // namespace cx
