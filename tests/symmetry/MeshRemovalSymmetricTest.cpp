// Face removal with a mirror behind the symmetry services: a face goes with its image.
#include "refine/MeshRemoval.h"

#include "fixtures/EndConditions.h"
#include "fixtures/SymmetricMeshes.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "grips/ExGrip.h"
#include "repair/SurfaceCheck.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "symmetry/AxialSymmetry.h"
#include "textio/ModelTextWriter.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

using namespace cx4;

namespace {

// Removes faces from a mirrored grid and checks that each named face takes its image along, that a
// pair named twice is removed once, and that undo brings back the same model. MirroredGrid builds
// the mesh, adds the mirror and pairs the elements across the middle; the tests then edit its
// surface through a TopologyManip. Undo is judged by comparing the written model text.
std::string modelText(const CorvexSurface& surface)
{
    std::ostringstream os;
    writeModelText(surface, os, "\n");
    return os.str();
}

int32_t liveFaceCount(const CorvexSurface& s)
{
    int32_t n = 0;
    for (auto it = s.faces().begin(); !it.atEnd(); ++it)
        ++n;
    return n;
}

struct MirroredGrid {
    MirroredGrid(int32_t columns, int32_t rows)
    {
        {
            // Scoped so that the building manipulator is gone before the mirror and the grips are
            // put on the surface directly.
            TopologyManip build(surface);
            mesh = cxtest::buildRegularGrid(build, columns, rows);
            cxtest::addBoundaryEndConditions(build);
        }
        mirror = &cxtest::addMirror(surface, cxtest::mirrorPlane(0, columns / 2.0));
        const cxtest::MeshLayout layout = cxtest::gridLayout(columns, rows);
        cxtest::pairAcross(*mirror, layout, mesh, 0, columns / 2.0);
        cxtest::addVertexGrips(surface);
        // The grips must have been added before this lookup. They are then indexed by vertex
        // number, which relies on one grip per vertex under the same number.
        auto* grips = static_cast<ExGrip*>(surface.findExtension(0));
        for (int32_t v = 0; v < layout.vertCount; ++v)
            grips->grips()[mesh.vert(v)] = {layout.positions[v].first, layout.positions[v].second, 0.0, 1.0};
    }

    CorvexSurface surface;
    cxtest::TestMesh mesh;
    AxialSymmetry* mirror = nullptr;
};

TEST(RemoveFacesSymmetric, AFaceGoesWithItsMirrorImageOnce)
{
    MirroredGrid grid(4, 2);
    CorvexSurface& s = grid.surface;
    const std::string before = modelText(s);
    TopologyManip manip(s);
    // Both faces of a mirror pair given: the second is found handled already.
    removeFacesSymmetric(s, manip, {grid.mesh.gridFace(0, 0), grid.mesh.gridFace(3, 0)});
    // 4 x 2 makes 8 faces; columns 0 and 3 of row 0 are one pair, so 6 remain.
    EXPECT_EQ(liveFaceCount(s), 6);
    std::ostringstream report;
    EXPECT_TRUE(checkSurface(s, report)) << report.str();
    manip.replay(false);
    EXPECT_EQ(modelText(s), before);
}

TEST(RemoveFacesSymmetric, OneFaceTakesItsImageAlong)
{
    MirroredGrid grid(4, 2);
    CorvexSurface& s = grid.surface;
    TopologyManip manip(s);
    removeFacesSymmetric(s, manip, {grid.mesh.gridFace(1, 1)});
    EXPECT_FALSE(s.faces().isLive(grid.mesh.gridFace(1, 1)));
    // The image of column 1 is column 4 - 1 - 1 = 2 in the same row.
    EXPECT_FALSE(s.faces().isLive(grid.mesh.gridFace(2, 1)));
    EXPECT_EQ(liveFaceCount(s), 6);
    std::ostringstream report;
    EXPECT_TRUE(checkSurface(s, report)) << report.str();
}

} // namespace
