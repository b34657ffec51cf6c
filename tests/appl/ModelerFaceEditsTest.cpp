// The face-set entries (Extrude Faces, Subdivide Faces): the null surface, an empty set, faces
// edited in one undoable step, and a failure part-way leaving the surface as it found it.
#include "appl/Modeler.h"

#include "fixtures/FailingCache.h"
#include "fixtures/SurfaceSummary.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "foundation/Exception.h"
#include "surface/CorvexSurface.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>

using namespace cx4;

namespace {

struct Grid {
    CorvexSurface surface;
    cxtest::TestMesh mesh;
    Grid()
    {
        mesh = cxtest::buildWithVertexGrips(
            surface, [](TopologyManip& manip) { return cxtest::buildRegularGrid(manip, 2, 2); });
    }
    std::string text() const { return cxtest::surfaceText(surface); }
    std::set<int> faces(std::initializer_list<std::array<int32_t, 2>> cells) const
    {
        std::set<int> out;
        for (const auto [i, j] : cells)
            out.insert(mesh.gridFace(i, j));
        return out;
    }
};

struct FaceEdit {
    const char* name;
    TopologyManip (cxModeler::*edit)(Geometry*, const std::set<int>&);
    std::array<int32_t, 2> second; // the grid face edited with face (0, 0) in one step
    int32_t facesAfter;            // live faces of the 2 x 2 grid after that step
    std::initializer_list<int32_t> failAts;
};

// An extruded face adds its 4 sides, less the one it shares with the other extruded face; a
// subdivided face becomes 4. The failures come at several depths of the edit of faces (0, 0)
// and (1, 0), the subdivision's well inside the second face.
const FaceEdit kEdits[] = {
    {"ExtrudeFaces", &cxModeler::ExtrudeFaces, {1, 0}, 4 + 6, {3, 40, 200}},
    {"SubdivideFaces", &cxModeler::SubdivideFaces, {1, 1}, 4 + 2 * 3, {12}},
};

} // namespace

TEST(ModelerFaceEdits, ANullSurfaceThrowsTheBadParameterText)
{
    for (const FaceEdit& edit : kEdits) {
        SCOPED_TRACE(edit.name);
        cxModeler modeler;
        try {
            (modeler.*edit.edit)(nullptr, {0});
            FAIL() << "no exception";
        } catch (const char* text) {
            EXPECT_STREQ(text, "Bad parameter: cxsurf is NULL.");
        }
    }
}

TEST(ModelerFaceEdits, FacesAreEditedInOneStepThatUndoes)
{
    for (const FaceEdit& edit : kEdits) {
        SCOPED_TRACE(edit.name);
        Grid g;
        const std::string before = g.text();
        const int32_t version = g.surface.version();
        cxModeler modeler;
        {
            TopologyManip none = (modeler.*edit.edit)(&g.surface, {});
            EXPECT_EQ(none.manipCount(), 0);
            EXPECT_EQ(none.stepManipCounts().size(), 1u);
            EXPECT_EQ(g.text(), before);
            EXPECT_EQ(g.surface.version(), version);
        }
        TopologyManip step = (modeler.*edit.edit)(&g.surface, g.faces({{0, 0}, edit.second}));
        EXPECT_GT(step.manipCount(), 0);
        EXPECT_TRUE(step.isCommitted());
        EXPECT_EQ(cxtest::liveFaceCount(g.surface), edit.facesAfter);
        step.rollbackTo({});
        EXPECT_EQ(g.text(), before);
        EXPECT_EQ(g.surface.version(), version);
    }
}

TEST(ModelerFaceEdits, AFailurePartWayLeavesTheSurfaceAsItWas)
{
    for (const FaceEdit& edit : kEdits) {
        for (const int32_t failAt : edit.failAts) {
            SCOPED_TRACE(std::string(edit.name) + " failing at " + std::to_string(failAt));
            Grid g;
            const std::string before = g.text();
            const int32_t version = g.surface.version();
            g.surface.setExtension(std::make_unique<cxtest::FailingCache>(&g.surface, failAt));
            cxModeler modeler;
            EXPECT_THROW((modeler.*edit.edit)(&g.surface, g.faces({{0, 0}, {1, 0}})), cxex);
            g.surface.removeExtension(cxtest::FailingCache::kTypeId);
            EXPECT_EQ(g.text(), before);
            EXPECT_EQ(g.surface.version(), version);
            EXPECT_EQ(g.surface.openManip(), nullptr);
        }
    }
}
