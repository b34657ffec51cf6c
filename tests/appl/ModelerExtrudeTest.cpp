// The Extrude Faces entry: the null surface, faces extruded in one undoable step, and a
// failure part-way leaving the surface as it found it.
#include "appl/Modeler.h"

#include "fixtures/FailingCache.h"
#include "fixtures/SurfaceSummary.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/Exception.h"
#include "surface/CorvexSurface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace cx4;

namespace {

// A 2 x 2 grid of faces with its grips. The mesh keeps the ids that gridFace() looks up, and
// text() is the snapshot compared before and after an edit.
struct Grid {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    Grid()
    {
        mesh = cxtest::buildWithVertexGrips(
            surface, [](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, 2, 2); });
    }
    std::string text() const { return cxtest::surfaceText(surface); }
};

} // namespace

TEST(ModelerExtrude, ANullSurfaceThrowsTheBadParameterText)
{
    cxModeler modeler;
    try {
        modeler.ExtrudeFaces(nullptr, {0});
        FAIL() << "no exception";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Bad parameter: cxsurf is NULL.");
    }
}

TEST(ModelerExtrude, FacesAreExtrudedInOneStepThatUndoes)
{
    Grid g;
    const std::string before = g.text();
    cxModeler modeler;
    {
        // An empty set still yields a step, one without records. The inner scope ends it before
        // the real edit begins.
        TopologyManip none = modeler.ExtrudeFaces(&g.surface, {});
        EXPECT_EQ(none.manipCount(), 0);
        EXPECT_EQ(none.stepManipCounts().size(), 1u);
    }
    TopologyManip step = modeler.ExtrudeFaces(&g.surface, {g.mesh.gridFace(0, 0), g.mesh.gridFace(1, 0)});
    EXPECT_TRUE(step.isCommitted());
    // Each extruded face adds four sides less the one shared with its neighbour: 2 * 3 = 6 on top
    // of the grid's 4.
    EXPECT_EQ(cxtest::liveFaceCount(g.surface), 4 + 6);
    step.rollbackTo({});
    EXPECT_EQ(g.text(), before);
}

TEST(ModelerExtrude, AFailurePartWayLeavesTheSurfaceAsItWas)
{
    // The failure is set at several depths, so the unwinding is tried with little and with much
    // already changed.
    for (const int32_t failAt : {3, 40, 200}) {
        SCOPED_TRACE(failAt);
        Grid g;
        const std::string before = g.text();
        const int32_t version = g.surface.version();
        g.surface.setExtension(std::make_unique<cxtest::FailingCache>(&g.surface, failAt));
        cxModeler modeler;
        EXPECT_THROW(modeler.ExtrudeFaces(&g.surface, {g.mesh.gridFace(0, 0), g.mesh.gridFace(1, 0)}), cxex);
        g.surface.removeExtension(cxtest::FailingCache::kTypeId);
        EXPECT_EQ(g.text(), before);
        EXPECT_EQ(g.surface.version(), version);
        // An abandoned step must not stay open on the surface either.
        EXPECT_EQ(g.surface.openManip(), nullptr);
    }
}
