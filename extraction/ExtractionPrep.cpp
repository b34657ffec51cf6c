/*
 * Reshapes a mesh in place round its extraordinary vertices, in rounds, until a round neither
 * subdivides a face nor extends a T-junction. run drives each round: split faces, gather the
 * region round the extraordinary vertices, search it for T-junctions, then either subdivide the
 * faces in the way and start over, or extend what was found. mExtraordinary is the shared state,
 * built by the constructor and rebuilt after a subdivision, which can change which vertices belong
 * to it. A step budget handed by reference through the passes bounds the whole run.
 */
#include "extraction/ExtractionPrep.h"

#include "foundation/Exception.h"
#include "foundation/Progress.h"
#include "legacy/AroundFaceIterator.h"
#include "legacy/AroundVertexIterator.h"
#include "legacy/Corvex.h"
#include "legacy/FaceSubdivision.h"
#include "legacy/VertexFaceIterator.h"

#include <cmath>
#include <deque>
#include <string>

namespace cx {
namespace {

constexpr double kZeroKnot = 1e-10;

bool isFourCornered(const Face& face) { return face.edgeCount() > 0 && face.cornerCount() == 4; }

// Every vertex round the face, from the one between edges 0 and 1.
template <typename Fn>
void forEachBoundaryVertex(const Corvex& mesh, uint32_t face, Fn&& fn)
{
    for (AroundFaceIterator it(face, mesh); !it.done(); it.advance())
        fn(it.vertex(), it.isTJunction());
}

} // namespace

ExtractionPrep::ExtractionPrep(Corvex& mesh)
    : mMesh(&mesh)
{
    collectExtraordinary();
}

void ExtractionPrep::collectExtraordinary()
{
    mExtraordinary.clear();
    for (uint32_t v = 0; v < mMesh->vertexCount(); ++v) {
        if (mMesh->isVertexValid(v) && mMesh->isStarVertex(v))
            mExtraordinary.insert(v);
    }
    // The walk ignores the T-junction flag, so vertices inside a side of such a face go in along
    // with its corners.
    for (uint32_t f = 0; f < mMesh->faceCount(); ++f) {
        if (mMesh->isFaceValid(f) && !isFourCornered(mMesh->face(f)))
            forEachBoundaryVertex(*mMesh, f, [&](uint32_t v, bool) { mExtraordinary.insert(v); });
    }
}

void ExtractionPrep::growRegion(std::set<uint32_t>& faces, const Corvex& mesh)
{
    // The set doubles as the visited mark: a face is queued only when its insertion is new, so it
    // is expanded once and the loop ends even where faces close into a ring.
    std::deque<uint32_t> queue(faces.begin(), faces.end());
    while (!queue.empty()) {
        const uint32_t f = queue.front();
        queue.pop_front();
        const Face* face = mesh.findFace(f);
        if (face == nullptr || face->edgeCount() != 4)
            continue;
        const auto isZero = [&](uint32_t p) { return std::abs(mesh.edgeInterval(face->edgeAt(p))) <= kZeroKnot; };
        const bool a = isZero(1);
        const bool b = isZero(2);
        const auto add = [&](uint32_t p) {
            const uint32_t across = mesh.edge(face->edgeAt(p)).otherFace(f);
            if (across != NO_FACE && mesh.isFaceValid(across) && faces.insert(across).second)
                queue.push_back(across);
        };
        // Edge 1 spans the distance between edges 0 and 2, so when it is zero, crossing either of
        // them covers no parameter distance. Lengths 0 on edge 1 and 3 on edge 2 bring in the
        // faces across 0 and 2 only.
        if (a) {
            add(0);
            add(2);
        }
        if (b) {
            add(1);
            add(3);
        }
    }
}

// The edge between inserted and reference must exist already: the two neighbours are found by
// their place beside that edge in the ring.
void ExtractionPrep::placeInsertedVertex(uint32_t reference, uint32_t inserted)
{
    if (!mMesh->isVertexValid(inserted))
        return;
    AroundVertexIterator ring(inserted, *mMesh);
    if (!ring.valid())
        return;
    for (; !ring.done(); ring.advance()) {
        if (ring.edgeRecordAt(0).otherVertex(inserted) == reference)
            break;
    }
    // Not beside the reference: nothing says which neighbours to take.
    if (ring.done())
        return;
    const uint32_t a = ring.edgeRecordAt(1).otherVertex(inserted);
    const uint32_t b = ring.edgeRecordAt(-1).otherVertex(inserted);
    if (!isRealVertex(a) || !isRealVertex(b) || !mMesh->isVertexValid(a) || !mMesh->isVertexValid(b))
        return;
    const double d1 = ring.intervalAt(1);
    const double d2 = ring.intervalAt(-1);
    // With intervals 1 and 3, k is 0.25 and s is 5/12, so the point is 7/12 of a plus 5/12 of b.
    // Two zero intervals would divide by zero; k = 0.5 then gives the midpoint.
    const double k = d1 + d2 == 0.0 ? 0.5 : d1 / (d1 + d2);
    const double s = k / 3.0 + 1.0 / 3.0;
    const Vertex::Point& pa = mMesh->vertex(a).mPoint;
    const Vertex::Point& pb = mMesh->vertex(b).mPoint;
    mMesh->vertex(inserted).mPoint = {(1 - s) * pa.x + s * pb.x, (1 - s) * pa.y + s * pb.y,
                                      (1 - s) * pa.z + s * pb.z, (1 - s) * pa.w + s * pb.w};
}

int ExtractionPrep::collectCandidates(const std::set<uint32_t>& region, std::vector<uint32_t>& candidates) const
{
    const Corvex& mesh = *mMesh;
    candidates.clear();
    for (const uint32_t f : region) {
        forEachBoundaryVertex(mesh, f, [&](uint32_t v, bool) {
            if (!mesh.isVertexValid(v))
                return;
            AroundVertexIterator ring(v, mesh);
            for (uint32_t k = 0; ring.valid() && k < ring.valence(); ++k) {
                // One T-junction in the ring is enough. The return leaves the lambda only, so the
                // scan goes on, and a vertex on several region faces is listed once for each.
                if (ring.isTJunctionAt(int32_t(k))) {
                    candidates.push_back(v);
                    return;
                }
            }
        });
    }
    if (!candidates.empty())
        return 1;

    for (const uint32_t f : region) {
        forEachBoundaryVertex(mesh, f, [&](uint32_t v, bool) {
            if (!isRealVertex(v) || !mesh.isVertexValid(v) || mExtraordinary.count(v) != 0)
                return;
            AroundVertexIterator ring(v, mesh);
            for (uint32_t k = 0; ring.valid() && k < ring.valence(); ++k) {
                const uint32_t u = ring.edgeRecordAt(int32_t(k)).otherVertex(v);
                if (!isRealVertex(u) || !mesh.isVertexValid(u))
                    continue;
                // The ring of u starts at the face beside the shared edge, so positions 0 and 1
                // are the ones to test, not the whole ring.
                AroundVertexIterator beside(u, mesh, ring.faceAt(int32_t(k)));
                if (beside.valid() && beside.valence() > 0 && (beside.isTJunctionAt(0) || beside.isTJunctionAt(1)))
                    candidates.push_back(u);
            }
        });
    }
    if (!candidates.empty())
        return 2;

    for (const uint32_t f : region) {
        forEachBoundaryVertex(mesh, f, [&](uint32_t v, bool) {
            if (!isRealVertex(v) || !mesh.isVertexValid(v))
                return;
            AroundVertexIterator ring(v, mesh);
            for (uint32_t k = 0; ring.valid() && k < ring.valence(); ++k) {
                const uint32_t g = ring.faceAt(int32_t(k));
                if (g == NO_FACE || region.count(g) != 0)
                    continue;
                forEachBoundaryVertex(mesh, g, [&](uint32_t w, bool tjunction) {
                    if (tjunction)
                        candidates.push_back(w);
                });
            }
        });
    }
    return candidates.empty() ? 0 : 3;
}

// Throws on the step after the last one paid for: a budget of 1 allows one step and the second
// call throws.
void ExtractionPrep::spendStep(uint64_t& budget) const
{
    if (budget == 0)
        throw cxex("The type-1 preparation does not settle: its splits, extensions and subdivisions round the "
                   "extraordinary vertices go on past what a mesh of this size can need",
                   cxex::InvalidInput);
    --budget;
}

// Returns only after a full scan from face 0 that splits nothing. Each split costs a step, so
// splitting without end finishes in spendStep's exception.
bool ExtractionPrep::splitPass(uint64_t& budget)
{
    bool split = false;
    for (uint32_t f = 0; f < mMesh->faceCount(); ++f) {
        if (!mMesh->isFaceValid(f) || !isFourCornered(mMesh->face(f)))
            continue;
        if (mMesh->splitFaceAtKnots(f, nullptr)) {
            spendStep(budget);
            split = true;
            // The loop's ++f wraps this round to 0.
            f = uint32_t(-1); // from the first face again
        }
    }
    return split;
}

bool ExtractionPrep::subdivideAround(const std::vector<uint32_t>& candidates)
{
    // Gathered before any subdivision, because subdividing alters the rings walked here. The set
    // also keeps a face beside several candidates from being done twice.
    std::set<uint32_t> faces;
    for (const uint32_t q : candidates) {
        if (!mMesh->isVertexValid(q))
            continue;
        AroundVertexIterator ring(q, *mMesh);
        for (uint32_t k = 0; ring.valid() && k < ring.valence(); ++k) {
            const uint32_t g = ring.faceAt(int32_t(k));
            if (g != NO_FACE && mMesh->isFaceValid(g) && mMesh->face(g).cornerCount() != 4)
                faces.insert(g);
        }
    }
    for (const uint32_t f : faces) {
        if (!mMesh->isFaceValid(f))
            continue;
        // Tells new middles from old ones: a middle vertex that was already on the face keeps its
        // point.
        std::set<uint32_t> before;
        forEachBoundaryVertex(*mMesh, f, [&](uint32_t v, bool) { before.insert(v); });
        std::vector<uint32_t> positions;
        std::vector<double> halves;
        mMesh->splitSidesAtMiddle(f, positions, halves);
        std::set<uint32_t> inserted;
        for (const uint32_t p : positions) {
            const uint32_t m = mMesh->face(f).vertexBefore(p, *mMesh);
            if (before.count(m) == 0)
                inserted.insert(m);
        }
        uint32_t centre = NO_VERTEX;
        // centre is none until this call sets it, so the placement has to follow: it looks for the
        // edge from m to centre.
        topologySubdivideFace(*mMesh, centre, f, positions, halves, nullptr, true);
        for (const uint32_t m : inserted)
            placeInsertedVertex(centre, m);
    }
    return !faces.empty();
}

// With mStepBudget at 0, a mesh of 100 faces and 121 vertices gets 64 + 16 * 221 = 3600 steps,
// fixed at the start although the mesh grows.
void ExtractionPrep::run()
{
    const Progress progress("", 1);
    // Every productive iteration adds elements; a sound mesh settles long before this.
    uint64_t budget = mStepBudget != 0 ? mStepBudget : 64 + 16 * (uint64_t(mMesh->faceCount()) + mMesh->vertexCount());
    std::set<uint32_t> working(mExtraordinary);
    std::vector<uint32_t> candidates;
    for (;;) {
        spendStep(budget);
        bool changed = false;
        // Must precede the gathering of the region, since splits change which faces lie round a
        // vertex.
        splitPass(budget);

        std::set<uint32_t> region;
        for (const uint32_t v : working) {
            if (!isRealVertex(v) || !mMesh->isVertexValid(v))
                continue;
            for (VertexFaceIterator it(v, *mMesh); !it.done(); it.advance())
                region.insert(it.face());
        }
        region.erase(NO_FACE);
        growRegion(region, *mMesh);

        collectCandidates(region, candidates);
        // Subdivision takes precedence over extension. It makes the candidates stale, so the round
        // starts over with a fresh extraordinary set, and extension waits until no candidate
        // touches a face of other than four corners.
        if (!candidates.empty() && subdivideAround(candidates)) {
            collectExtraordinary();
            working = mExtraordinary;
            continue;
        }
        for (const uint32_t q : candidates) {
            uint32_t first = NO_FACE;
            uint32_t second = NO_FACE;
            // Extending one candidate changes the mesh under the rest, and the list may hold a
            // vertex twice, so each is checked again at its turn.
            if (!mMesh->isVertexValid(q) || !mMesh->tJunctionFaces(q, first, second))
                continue;
            uint32_t far[2] = {NO_VERTEX, NO_VERTEX};
            if (mMesh->extendTJunctionAt(q, NO_FACE, far) == NO_EDGE)
                continue;
            spendStep(budget);
            changed = true;
            for (const uint32_t m : far) {
                if (isRealVertex(m))
                    placeInsertedVertex(q, m);
            }
        }
        // Splits alone do not call for another round: splitPass has run until nothing splits, so
        // without an extension the next round would meet the same mesh.
        if (!changed)
            break;
    }
}

} // namespace cx
