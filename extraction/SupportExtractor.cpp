#include "extraction/SupportExtractor.h"

#include "extraction/PatchAssembler.h"
#include "foundation/Exception.h"
#include "foundation/Logging.h"
#include "foundation/Progress.h"
#include "legacy/AroundVertexIterator.h"
#include "legacy/Corvex.h"

#include <algorithm>
#include <memory>

namespace cx {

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

// The caps round the star vertices are not built yet; the stage keeps its place and label.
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
