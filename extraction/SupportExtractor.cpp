#include "extraction/SupportExtractor.h"

#include "extraction/PatchAssembler.h"
#include "foundation/Exception.h"
#include "foundation/Logging.h"
#include "foundation/Progress.h"
#include "legacy/AroundVertexIterator.h"
#include "legacy/Corvex.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <utility>

namespace cx {

namespace {

// A ring face that fills a concave corner of the border has its two out-edges across from the
// real border edges at the corner, yet the reader gives every out-edge the ring's width. Type 1
// reads the ring as knot rectangles: each such out-edge takes the interval of the real side
// across from it, and passes it on through the ring faces along the border (their far
// out-edges, a corner face's outer edge), so the ring's knot lines meet again. Only ring
// edges change, none twice; the stored intervals come back when the extraction ends, since
// they are the file's and the conversion's end conditions.
// Two corners' runs can meet along one border with different intervals, and no width then
// keeps every ring quad a rectangle. The ring stands for the border's reflection, so a run
// whose interval is the reflected one (that of the real edge its out-edge continues) goes
// first and takes the whole stretch, the other corner's out-edge too: that corner face is then
// the quad that is no rectangle. Only where the stretch is one ring quad does that quad keep
// both corners' intervals (taking the corner's out-edge there missed the sums instead).
class RingRectangles {
public:
    explicit RingRectangles(Corvex& mesh)
        : mMesh(mesh)
    {
        std::vector<bool> fixed(mesh.edgeCount(), false);
        std::vector<uint32_t> work;
        const auto realEnds = [&](uint32_t e) {
            const Edge& edge = mesh.edge(e);
            return (isRealVertex(edge.vertex(0)) ? 1 : 0) + (isRealVertex(edge.vertex(1)) ? 1 : 0);
        };
        const auto take = [&](uint32_t e, uint32_t from) {
            fixed[e] = true;
            work.push_back(e);
            const uint32_t k = mesh.edge(from).knotIndex();
            if (mesh.edgeInterval(e) != mesh.edgeInterval(from)) {
                mStored.emplace_back(e, mesh.edge(e).knotIndex());
                mesh.edge(e).setKnotIndex(k);
            }
        };
        const auto isRingQuad = [&](uint32_t f) {
            if (!mesh.isFaceValid(f) || !mesh.face(f).isVirtual() || mesh.face(f).edgeCount() != 4 ||
                mesh.face(f).hasTJunction())
                return false;
            for (const uint32_t e : mesh.face(f).edges())
                if (!mesh.isEdgeValid(e))
                    return false;
            return true;
        };
        const auto run = [&]() {
            while (!work.empty()) {
                const uint32_t x = work.back();
                work.pop_back();
                for (const uint32_t f : {mesh.edge(x).face(0), mesh.edge(x).face(1)}) {
                    if (!isRingQuad(f))
                        continue;
                    const Face& face = mesh.face(f);
                    const uint32_t p = face.positionOf(x);
                    const uint32_t y = p == NO_POSITION ? NO_EDGE : face.edgeAt((p + 2) & 3);
                    if (y != NO_EDGE && !fixed[y] && realEnds(y) < 2)
                        take(y, x);
                }
            }
        };
        // The interval of the real edge leaving out's real end inward beside ring quad r (in
        // the real face across r's real side), or -1 when r is no such quad.
        const auto inwardInterval = [&](uint32_t out, uint32_t r) {
            if (!isRingQuad(r))
                return -1.0;
            const Face& ring = mesh.face(r);
            const uint32_t p = ring.positionOf(out);
            if (p == NO_POSITION)
                return -1.0;
            for (const uint32_t side : {ring.edgeAt(ring.nextPosition(p)), ring.edgeAt(ring.previousPosition(p))}) {
                const uint32_t v = mesh.edge(out).sharedVertex(mesh.edge(side));
                const uint32_t g = mesh.edge(side).otherFace(r);
                if (realEnds(side) != 2 || v == NO_VERTEX || !mesh.isFaceValid(g) || mesh.face(g).isVirtual())
                    continue;
                const Face& real = mesh.face(g);
                const uint32_t q = real.positionOf(side);
                if (q == NO_POSITION)
                    continue;
                for (const uint32_t e : {real.edgeAt(real.nextPosition(q)), real.edgeAt(real.previousPosition(q))})
                    if (e != side && mesh.edge(e).hasVertex(v))
                        return mesh.edgeInterval(e);
            }
            return -1.0;
        };
        // Whether the interval out takes from real is the one the border's reflection gives
        // the ring beyond it.
        const auto reflects = [&](uint32_t out, uint32_t real) {
            for (const uint32_t r : {mesh.edge(out).face(0), mesh.edge(out).face(1)}) {
                const double inward = inwardInterval(out, r);
                if (inward >= 0.0 && std::abs(inward - mesh.edgeInterval(real)) <= 1e-10)
                    return true;
            }
            return false;
        };
        // A ring quad with one real side: the ring along a stretch of border.
        const auto isAlongBorder = [&](uint32_t f) {
            if (!isRingQuad(f))
                return false;
            uint32_t real = 0;
            for (const uint32_t e : mesh.face(f).edges())
                real += realEnds(e) == 2 ? 1 : 0;
            return real == 1;
        };
        std::vector<std::pair<uint32_t, uint32_t>> corners; // out-edge, the real side across
        for (uint32_t f = 0; f < mesh.faceCount(); ++f) {
            if (!isRingQuad(f))
                continue;
            const Face& face = mesh.face(f);
            for (uint32_t p = 0; p < 4; ++p) {
                const uint32_t real = face.edgeAt(p), out = face.edgeAt((p + 2) & 3);
                if (realEnds(real) == 2 && realEnds(out) == 1)
                    corners.emplace_back(out, real);
            }
        }
        std::vector<bool> reflecting(corners.size());
        for (size_t k = 0; k < corners.size(); ++k)
            reflecting[k] = reflects(corners[k].first, corners[k].second);
        // A corner's out-edge that shares a ring quad along the border with a reflecting one
        // keeps its own interval.
        for (size_t k = 0; k < corners.size(); ++k) {
            const auto& [out, real] = corners[k];
            for (size_t j = 0; j < corners.size() && !reflecting[k] && !fixed[out]; ++j) {
                const uint32_t between = mesh.edge(out).sharedFace(mesh.edge(corners[j].first));
                if (reflecting[j] && corners[j].first != out && between != NO_FACE && isAlongBorder(between))
                    take(out, real);
            }
        }
        work.clear(); // those intervals are not run on
        for (size_t k = 0; k < corners.size(); ++k) {
            const auto& [out, real] = corners[k];
            if (!fixed[out] && reflecting[k]) {
                take(out, real);
                run();
            }
        }
        for (const auto& [out, real] : corners) {
            if (!fixed[out])
                take(out, real);
        }
        run();
    }
    ~RingRectangles()
    {
        for (auto it = mStored.rbegin(); it != mStored.rend(); ++it)
            mMesh.edge(it->first).setKnotIndex(it->second);
    }
    RingRectangles(const RingRectangles&) = delete;
    RingRectangles& operator=(const RingRectangles&) = delete;

private:
    Corvex& mMesh;
    std::vector<std::pair<uint32_t, uint32_t>> mStored; // edge, its stored interval index
};

// The older mesh has no non-uniform faces: a four-cornered face's box is read from two of its
// sides, and the knot lines from the other two must meet them. A face whose opposite sides
// differ in length breaks the knot rectangles type 1 lays its functions in, so the sums go
// wrong with nothing said; it is refused, naming the face. So is a face with a star corner: a
// spoke may carry any interval when the faces beside it are rectangles (the strip along it
// carries it too), but a lone spoke edge of another length left the caps' knot lines unable to
// meet their neighbours (sums off by 0.17, caps apart by up to 49, or cap faces cut
// differently along a common edge).
void refuseUnevenFaces(const Corvex& mesh, const std::vector<uint32_t>& faces)
{
    for (const uint32_t f : faces) {
        const Face& face = mesh.face(f);
        if (face.cornerCount() != 4)
            continue;
        double sides[4] = {0, 0, 0, 0};
        for (uint32_t i = 0; i < face.edgeCount(); ++i)
            if (face.isCornerBefore(i))
                sides[face.positionSide(i)] = face.lengthToCorner(i, mesh);
        for (uint32_t k = 0; k < 2; ++k) {
            const double a = sides[k], b = sides[k + 2];
            if (std::abs(a - b) <= 1e-10 * std::max({1.0, std::abs(a), std::abs(b)}))
                continue;
            std::ostringstream text;
            text << "Face " << f << " has opposite sides of different knot lengths (" << a << " and " << b
                 << "), which type 1 cannot lay out without a non-uniform face";
            throw cxex(text.str(), cxex::InvalidInput);
        }
    }
}

} // namespace

SupportExtractor::SupportExtractor(Corvex& mesh)
    : mMesh(&mesh)
    , mVertexSupport(mesh, mSupport)
{
}

void SupportExtractor::runAll()
{
    mFaces.clear();
    mVertices.clear();
    mFaces.reserve(mMesh->liveFaceCount());
    mVertices.reserve(mMesh->liveVertexCount());
    for (uint32_t f = 0; f < mMesh->faceCount(); ++f) {
        if (mMesh->isFaceValid(f) && !mMesh->face(f).isVirtual())
            mFaces.push_back(f);
    }
    for (uint32_t v = 0; v < mMesh->vertexCount(); ++v) {
        if (mMesh->isVertexValid(v))
            mVertices.push_back(v);
    }
    extract();
}

void SupportExtractor::runFaces(const std::set<uint32_t>& vertices, const std::vector<uint32_t>& faces)
{
    mFaces.clear();
    mVertices.clear();
    for (const uint32_t v : vertices) {
        if (mMesh->isVertexValid(v))
            mVertices.push_back(v);
    }
    for (const uint32_t f : faces) {
        if (mMesh->isFaceValid(f) && !mMesh->face(f).isVirtual())
            mFaces.push_back(f);
    }
    // Positions are found by bisection: the list must be ascending without repeats.
    std::sort(mFaces.begin(), mFaces.end());
    mFaces.erase(std::unique(mFaces.begin(), mFaces.end()), mFaces.end());
    extract();
}

void SupportExtractor::extract()
{
    struct Stage {
        const wchar_t* label;
        void (SupportExtractor::*run)();
    };
    static constexpr Stage kStages[] = {
        {L"Allocate knot vectors: ", &SupportExtractor::allocateKnotVectors},
        {L"Identify Bezier faces: ", &SupportExtractor::identifyBezierFaces},
        {L"Extract regular support: ", &SupportExtractor::extractRegularSupport},
        {L"Initialize Bezier maps: ", &SupportExtractor::initializeBezierMaps},
        {L"Distribute support: ", &SupportExtractor::distributeSupport},
        {L"Transfer contributions: ", &SupportExtractor::transferContributions},
        {L"Extract caps: ", &SupportExtractor::extractCaps},
    };
    // The star-face marks come down however the stages end: a later run must not find them.
    struct Unmark {
        SupportExtractor* self;
        ~Unmark() { self->markStarFaces(false); }
    } unmark{this};
    refuseUnevenFaces(*mMesh, mFaces);
    const RingRectangles rectangles(*mMesh);
    for (const Stage& stage : kStages) {
        const std::clock_t start = progressClockNow();
        if (stage.run == &SupportExtractor::allocateKnotVectors)
            markStarFaces(true);
        (this->*stage.run)();
        debugStream << stage.label << progressMillisecondsSince(start) << std::endl;
    }
    debugStream << L"Extracted " << mFaces.size() << L" out of " << mMesh->liveFaceCount() << L" faces" << L" using "
                << mVertices.size() << L" out of " << mMesh->liveVertexCount() << L" vertices" << std::endl;
}

void SupportExtractor::markStarFaces(bool mark)
{
    for (const uint32_t f : mFaces)
        mMesh->face(f).setMarked(false);
    for (const uint32_t v : mVertices) {
        if (!mMesh->isStarVertex(v))
            continue;
        // Each face round the vertex once: a ring walk bounded by the face count.
        for (AroundVertexIterator ring(v, *mMesh); ring.valid() && !ring.done(); ring.advance()) {
            if (mMesh->isFaceValid(ring.faceAt()))
                mMesh->face(ring.faceAt()).setMarked(mark);
        }
    }
}

void SupportExtractor::allocateKnotVectors()
{
    mVertexKnots.assign(mVertices.size(), VertexKnots{});
    size_t valences = 0;
    for (const uint32_t v : mVertices) {
        if (mMesh->isStarVertex(v))
            valences += mMesh->vertex(v).mValence;
    }
    mStarKnots.reserve(valences);
}

void SupportExtractor::identifyBezierFaces()
{
    mFaceMaps.clear();
    mFaceMaps.reserve(mFaces.size());
    for (const uint32_t f : mFaces)
        mFaceMaps.emplace_back(f, *mMesh);
}

void SupportExtractor::extractRegularSupport()
{
    Progress progress("Evaluating Corvex surface", static_cast<int32_t>(mVertices.size()));
    mSupport.clear();
    mSupport.reserve(16 * mVertices.size());
    for (size_t i = 0; i < mVertices.size(); ++i) {
        const uint32_t v = mVertices[i];
        if (mMesh->isStarVertex(v))
            mVertexSupport.collectAtStar(v, mStarKnots);
        else
            mVertexSupport.collectRegular(v, mVertexKnots[i], mStarKnots);
        if ((i + 1) % 10 == 0)
            progress.setDone(static_cast<int32_t>(i + 1));
    }
    progress.setDone(static_cast<int32_t>(mVertices.size()));
}

size_t SupportExtractor::facePosition(uint32_t face) const
{
    const auto at = std::lower_bound(mFaces.begin(), mFaces.end(), face);
    return at != mFaces.end() && *at == face ? size_t(at - mFaces.begin()) : mFaces.size();
}

void SupportExtractor::entryKnots(const SupportEntry& entry, double (&u)[5], double (&v)[5]) const
{
    const VertexKnots* knots = nullptr;
    if (entry.starKnots >= 0) {
        knots = &mStarKnots.at(size_t(entry.starKnots));
    } else {
        const auto at = std::lower_bound(mVertices.begin(), mVertices.end(), entry.vertex);
        knots = &mVertexKnots.at(size_t(at - mVertices.begin()));
    }
    entry.frame.toLocalKnots(knots->s, knots->t, u, v);
}

void SupportExtractor::initializeBezierMaps()
{
    mEntryCounts.assign(mFaces.size(), 0);
    for (const SupportEntry& entry : mSupport) {
        const size_t k = facePosition(entry.frame.mFace);
        if (k == mFaces.size())
            continue;
        double u[5], v[5];
        entryKnots(entry, u, v);
        mFaceMaps[k].insertKnotValues({u, u + 5}, {v, v + 5});
        ++mEntryCounts[k];
    }
    // Every face's cells sized for all its entries; a face with more than a cell holds is
    // refused here, before any grid is published.
    for (size_t k = 0; k < mFaceMaps.size(); ++k)
        mFaceMaps[k].allocateCells(mEntryCounts[k]);
}

void SupportExtractor::distributeSupport()
{
    for (const SupportEntry& entry : mSupport) {
        const size_t k = facePosition(entry.frame.mFace);
        if (k == mFaces.size())
            continue;
        double u[5], v[5];
        entryKnots(entry, u, v);
        if (u[0] > u[4])
            std::reverse(u, u + 5);
        if (v[0] > v[4])
            std::reverse(v, v + 5);
        mFaceMaps[k].addBlendingFunction(entry.vertex, u, v, entry.weight);
    }
}

void SupportExtractor::transferContributions()
{
    for (size_t i = 0; i < mFaceMaps.size(); ++i) {
        FaceMap& map = mFaceMaps[i];
        const uint32_t f = mFaces[i];
        map.compactCells();
        std::set<uint32_t> vertices;
        map.collectVertices(vertices);
        mMesh->recordRelation(vertices, f, true);
        mMesh->face(f).setKnotGrid(safe_ptr<KnotGrid>(
            std::make_shared<KnotGrid>(map.isDegenerate() ? KnotGrid() : makeKnotGrid(map))));
    }
}

// The caps round the star vertices; with the cap switch off the stage keeps its place and
// label and builds nothing.
void SupportExtractor::extractCaps()
{
    if (!mMesh->mBuildCaps)
        return;
    PatchAssembler assembler(*mMesh, mVertices);
    assembler.buildCaps();
    for (const uint32_t f : assembler.mCollectedCapFaces) {
        std::set<uint32_t> vertices;
        mMesh->face(f).knotGrid().collectVertices(vertices);
        mMesh->recordRelation(vertices, f, false);
    }
}

} // namespace cx
