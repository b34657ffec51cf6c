// The older mesh's surface calculation entry: which pipeline runs over which faces, and how
// the guarded form reports failures and keeps its guard.
#include "fixtures/ConsoleCapture.h"
#include "fixtures/LegacyMeshes.h"
#include "foundation/Exception.h"
#include "legacy/Corvex.h"
#include "legacy/LegacyServices.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace {

// What the last installed pipeline was asked to do; the real pipelines are put back after.
struct Recorded {
    // Counts runs of both pipelines together, since the same recorder is installed for each.
    int runs = 0;
    bool whole = false;
    std::set<uint32_t> vertices;
    std::vector<uint32_t> faces;
    std::optional<cxex> toThrow;
    // Makes the recorder call the guarded calculation again from inside a run.
    bool nest = false;
};
Recorded gRecorded;

// Stands in for either pipeline. A null face list means the whole mesh; otherwise the lists are
// copied, so the tests can read them after the run has ended.
void record(cx::Corvex& mesh, const std::set<uint32_t>* vertices, const std::vector<uint32_t>* faces)
{
    ++gRecorded.runs;
    gRecorded.whole = faces == nullptr;
    gRecorded.vertices = vertices ? *vertices : std::set<uint32_t>{};
    gRecorded.faces = faces ? *faces : std::vector<uint32_t>{};
    // The inner call comes while the outer run holds the guard, so it must return without a run
    // and leave the failure flag alone. If it did run, the recorder would call itself without end,
    // as nest stays set.
    if (gRecorded.nest) {
        const bool failedBefore = mesh.mCalculationFailed;
        mesh.calculateSurfaceSafely();
        EXPECT_EQ(mesh.mCalculationFailed, failedBefore);
    }
    // Thrown last, so a failing run is still counted and its arguments are kept.
    if (gRecorded.toThrow)
        throw *gRecorded.toThrow;
}

class LegacyCalculation : public ::testing::Test {
protected:
    void SetUp() override
    {
        gRecorded = {};
        // Installing hands back the pipeline that was there before, which TearDown needs to
        // restore it for other tests.
        mSupport = cx::installSupportExtraction(&record);
        mBezier = cx::installBezierExtraction(&record);
    }
    void TearDown() override
    {
        cx::installSupportExtraction(mSupport);
        cx::installBezierExtraction(mBezier);
    }
    cx::ExtractionRunFn mSupport = nullptr;
    cx::ExtractionRunFn mBezier = nullptr;
};

TEST_F(LegacyCalculation, AFullRunThenOnlyWhatChanged)
{
    cx::Corvex mesh = cxtest::buildLegacyGrid(3, 1);
    // An old relation that the full run must clear; the recorder adds none, so mVertexFaces ends
    // up empty.
    mesh.recordRelation({9}, 2, true);
    mesh.calculateSurface();
    EXPECT_EQ(gRecorded.runs, 1);
    EXPECT_TRUE(gRecorded.whole);
    EXPECT_TRUE(mesh.mVertexFaces.empty());
    EXPECT_FALSE(mesh.needsCalculation());
    EXPECT_TRUE(mesh.mAllFaceDataReleased);

    // Faces 0 and 1 share vertex 1; face 2 shares nothing with face 0; face 3 is deleted.
    mesh.recordRelation({0, 1}, 0, true);
    mesh.recordRelation({1, 2}, 1, true);
    mesh.recordRelation({2, 3}, 2, true);
    mesh.recordRelation({7}, 3, true);
    // Dirtiness spreads one step only: face 0 brings in face 1 through vertex 1, but face 2 stays
    // out although it shares vertex 2 with face 1. The vertices passed on are those of faces 0 and
    // 1, {0, 1, 2}.
    mesh.markFaceDirty(0);
    mesh.markFaceDirty(3);
    mesh.deleteFace(3);
    mesh.mExtractionType = 0;
    mesh.calculateSurface();
    EXPECT_FALSE(gRecorded.whole);
    EXPECT_EQ(gRecorded.faces, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(gRecorded.vertices, (std::set<uint32_t>{0, 1, 2}));
    EXPECT_EQ(mesh.mFaceVertices.count(0) + mesh.mFaceVertices.count(1), 0u);
    EXPECT_EQ(mesh.mFaceVertices.count(2), 1u);
    EXPECT_TRUE(mesh.mDirtyFaces.empty());
}

TEST_F(LegacyCalculation, TheGuardedFormReportsAndStaysUsable)
{
    cx::Corvex mesh = cxtest::buildLegacyGrid(1, 1);
    cxtest::ConsoleCapture console;
    // Type 2 selects no pipeline, so the failure comes before any run, and the faces stay dirty
    // for the next attempt.
    mesh.mExtractionType = 2;
    mesh.calculateSurfaceSafely();
    EXPECT_EQ(console.text(), "During surface calculation: Unsupported extraction type! (Invalid Input)\n");
    EXPECT_TRUE(mesh.mCalculationFailed);
    EXPECT_TRUE(mesh.mAllFacesDirty);

    // Code 11 passes through; the guard still comes down.
    mesh.mExtractionType = 1;
    gRecorded.toThrow = cxex("stop", 11);
    EXPECT_THROW(mesh.calculateSurfaceSafely(), cxex);
    // A guard left up would make the next call look nested and return without calculating.
    EXPECT_FALSE(mesh.mCalculating);

    gRecorded.toThrow.reset();
    gRecorded.nest = true;
    console.clear();
    mesh.calculateSurfaceSafely();
    // One run that threw plus one that nested make 2; the type 2 attempt and the inner call add
    // nothing.
    EXPECT_EQ(gRecorded.runs, 2);
    EXPECT_FALSE(mesh.mCalculationFailed);
    EXPECT_EQ(console.text(), "");

    // Nothing dirty: no run, no failure.
    gRecorded.nest = false;
    mesh.calculateSurfaceSafely();
    EXPECT_EQ(gRecorded.runs, 2);
    EXPECT_FALSE(mesh.mCalculationFailed);
}

TEST(LegacyCalculationServices, AMissingPipelineIsNamed)
{
    // This test has no fixture to restore the pipeline, so the previous one is kept here and put
    // back at the end.
    const cx::ExtractionRunFn previous = cx::installSupportExtraction(nullptr);
    cx::Corvex mesh;
    try {
        mesh.calculateSurface();
        ADD_FAILURE();
    } catch (const cxex& e) {
        EXPECT_EQ(e.getCode(), cxex::InvalidOperation);
        EXPECT_NE(e.getMessage().find("(extraction) is not available"), std::string::npos);
    }
    EXPECT_TRUE(mesh.mAllFacesDirty);
    cx::installSupportExtraction(previous);
}

} // namespace
