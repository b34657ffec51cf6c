// The Subdivide Faces entry: the null surface, an empty set, faces subdivided in one undoable
// step, and an editor that throws part-way leaving the surface as it found it.
#include "appl/Modeler.h"

#include "fixtures/FailingCache.h"
#include "fixtures/SurfaceSummary.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/Exception.h"
#include "navigation/MeshAccess.h"
#include "surface/Extension.h"
#include "surface/CorvexSurface.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

using namespace cx4;

namespace {

// A 2 x 2 grid of four faces with vertex grips. The surface's text form serves as a snapshot for
// comparing states before and after.
struct Grid {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    Grid()
    {
        mesh = cxtest::buildWithVertexGrips(
            surface, [](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, 2, 2); });
    }
    std::string text() const { return cxtest::surfaceText(surface); }
    int32_t faces() const { return cxtest::liveFaceCount(surface); }
};

} // namespace

TEST(ModelerSubdivide, ANullSurfaceThrowsTheBadParameterText)
{
    cxModeler modeler;
    try {
        modeler.SubdivideFaces(nullptr, {0});
        FAIL() << "no exception";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Bad parameter: cxsurf is NULL.");
    }
}

TEST(ModelerSubdivide, FacesAreSubdividedInOneStepThatUndoes)
{
    Grid g;
    const std::string before = g.text();
    const int32_t version = g.surface.version();
    cxModeler modeler;
    {
        // An empty set still returns a manip holding one step, but that step has no changes, and
        // neither text nor version moves.
        TopologyManip none = modeler.SubdivideFaces(&g.surface, {});
        EXPECT_EQ(none.manipCount(), 0);
        EXPECT_EQ(none.stepManipCounts().size(), 1u);
        EXPECT_EQ(g.text(), before);
        EXPECT_EQ(g.surface.version(), version);
    }
    TopologyManip step = modeler.SubdivideFaces(&g.surface, {g.mesh.gridFace(0, 0), g.mesh.gridFace(1, 1)});
    EXPECT_GT(step.manipCount(), 0);
    EXPECT_TRUE(step.isCommitted());
    // Each of the two quads gives way to four, a net gain of three, so 4 + 6 = 10 faces.
    EXPECT_EQ(g.faces(), 4 + 2 * 3);
    // Rolling back must restore the version number as well as the content.
    step.rollbackTo({});
    EXPECT_EQ(g.text(), before);
    EXPECT_EQ(g.surface.version(), version);
}

TEST(ModelerSubdivide, AnEditorThatThrowsLeavesTheSurfaceAsItWas)
{
    Grid g;
    const std::string before = g.text();
    const int32_t version = g.surface.version();
    // Fails well inside the second face's subdivision.
    g.surface.setExtension(std::make_unique<cxtest::FailingCache>(&g.surface, 12));
    cxModeler modeler;
    EXPECT_THROW(modeler.SubdivideFaces(&g.surface, {g.mesh.gridFace(0, 0), g.mesh.gridFace(1, 0)}), cxex);
    // The snapshot was taken before the cache was attached, so the cache has to come off before
    // the texts are compared.
    g.surface.removeExtension(cxtest::FailingCache::kTypeId);
    EXPECT_EQ(g.text(), before);
    EXPECT_EQ(g.surface.version(), version);
    // No step may stay open on the surface after the throw.
    EXPECT_EQ(g.surface.openManip(), nullptr);
}
