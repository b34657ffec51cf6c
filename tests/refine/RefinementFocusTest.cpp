// The rings a focus gives vertices: the far grips of a local update are told from them, so a
// vertex must read as near as the nearest face round it, whatever the mesh round it.

#include "fixtures/TestMeshes.h"
#include "fixtures/VertexGrips.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertStar.h"
#include "refine/RefinementFocus.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace cx4;

namespace {

struct FocusCase {
    std::string name;
    std::function<cxtest::TestMesh(TopologyManip&)> build;
    // Fixture vertices whose grips are queued, and fixture faces given as extra faces.
    std::vector<int32_t> queued;
    std::vector<int32_t> extra;
    bool reachesPast = true; // some faces lie beyond the trusted rings
};

} // namespace

TEST(RefinementFocus, AVertexIsAsNearAsTheNearestFaceRoundIt)
{
    // Big enough that rings run past kStarReach; stars, T-junctions, a border, a torus's
    // wrap, a reflex corner and extra faces seeded at kTrusted.
    const std::vector<FocusCase> cases = {
        {"grid with stars", [](TopologyManip& m) { return cxtest::buildGridWithStars(m, 60); }, {0}, {}},
        {"grid with stars, centre and extra", [](TopologyManip& m) { return cxtest::buildGridWithStars(m, 60); },
         {30 * 61 + 30}, {3000, 10}},
        {"T-junction pentagons", [](TopologyManip& m) { return cxtest::buildTJunctionPentagonGrid(m, 40); }, {7}, {}},
        {"T-junctions", [](TopologyManip& m) { return cxtest::buildTJunctionGrid(m); }, {3}, {}, false},
        {"torus", [](TopologyManip& m) { return cxtest::buildTorus(m, 48, 40); }, {5}, {900}},
        {"star patch", [](TopologyManip& m) { return cxtest::buildStarPatch(m, 7, 30); }, {0}, {}},
        {"L-shaped face", [](TopologyManip& m) { return cxtest::buildLShape(m); }, {3}, {}, false},
    };
    for (const FocusCase& c : cases) {
        SCOPED_TRACE(c.name);
        CorvexSurface surface;
        const cxtest::TestMesh mesh = cxtest::buildWithVertexGrips(surface, c.build);
        std::vector<uint32_t> queued;
        for (const int32_t v : c.queued)
            queued.push_back(static_cast<uint32_t>(mesh.vert(v))); // grip index = vertex index
        std::vector<int32_t> extra;
        for (const int32_t f : c.extra)
            extra.push_back(mesh.face(f));
        const RefinementFocus focus(surface, queued, extra);
        int32_t beyond = 0;
        for (auto it = surface.verts().begin(); !it.atEnd(); ++it) {
            const auto vert = static_cast<int32_t>(it.index());
            const VertStar star(&surface, vert);
            int32_t nearest = RefinementFocus::kFar;
            for (int32_t i = 0; i < star.size(); ++i) {
                const int32_t face = linkOrNone(surface, star.linkAt(i)).Face;
                if (face >= 0)
                    nearest = std::min(nearest, focus.ringsOf(face));
            }
            EXPECT_EQ(focus.vertRingsOf(vert), nearest) << "vertex " << vert;
            beyond += nearest > RefinementFocus::kTrusted ? 1 : 0;
        }
        EXPECT_EQ(beyond > 0, c.reachesPast);
    }
}
