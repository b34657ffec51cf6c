// Closed surfaces stay closed: a torus whose grips carry round-off of 1e-15 still converts
// into a sheet whose seams meet exactly, so the sewn body is closed (no border edge) and
// passes the modeler's check. Its region's two borders along each seam hold one set of
// numbers.
#include "AddinFixture.h"
#include "appl/Modeler.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/TestMeshes.h"
#include "fixtures/UniformBicubicTorus.h"
#include "fixtures/VertexGrips.h"
#include "grips/ExGrip.h"
#include "nurbs/FnNurbs.h"
#include "platform/HostDocument.h"
#include "platform/HostModeler.h"
#include "platform/HostModelerObject.h"
#include "surface/CorvexSurface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace addintest {
namespace {

using HPoint = cx4::Point<3, double, 1>;

// A uniform torus of columns x rows faces, its grips on the fixture's control torus.
std::string generatedTorus(int32_t columns, int32_t rows)
{
    cx4::CorvexSurface surface;
    const cxtest::TestMesh mesh =
        cxtest::buildWithVertexGrips(surface, [&](cx4::TopologyManip& m) { return cxtest::buildTorus(m, columns, rows); });
    const cxtest::UniformBicubicTorus torus(columns, rows);
    auto& grips = static_cast<cx4::ExGrip*>(surface.findExtension(0))->grips();
    for (int32_t j = 0; j < rows; ++j)
        for (int32_t i = 0; i < columns; ++i)
            grips[static_cast<uint32_t>(mesh.gridVert(i, j))] = torus.control(i, j);
    std::string text;
    surface.writeToString(text);
    return text;
}

// The model text with every grip coordinate off by up to 1e-15 of its size (at least 1e-15):
// the round-off a model made elsewhere carries. Seed 0 leaves the text as it is.
std::string withRoundOff(const std::string& text, uint32_t seed)
{
    if (seed == 0)
        return text;
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> off(-1e-15, 1e-15);
    std::istringstream in(text);
    std::ostringstream out;
    out.precision(18);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("0g ", 0) == 0) {
            std::istringstream fields(line.substr(3));
            double p[4] = {};
            fields >> p[0] >> p[1] >> p[2] >> p[3];
            out << "0g";
            for (int k = 0; k < 3; ++k)
                out << ' ' << p[k] + off(random) * std::max(1.0, std::abs(p[k]));
            out << ' ' << p[3] << '\n';
        } else {
            out << line << '\n';
        }
    }
    return out.str();
}

using ClosedTorusTest = AddinFixture;

TEST_F(ClosedTorusTest, ToriWithRoundOffOnTheirGripsSewIntoClosedValidShells)
{
    ASSERT_EQ(connect(), S_OK);
    cxtest::ElemRefresh refresh;
    cxplat::HostModelDoc* part = host->newPart();
    struct Case {
        const char* what;
        std::string text;
        std::vector<uint32_t> seeds;
    };
    const Case cases[] = {
        {"example torus8x4", cxtest::exampleText("torus8x4.cxm"), {0, 1, 2, 3}},
        {"torus 5 x 3", generatedTorus(5, 3), {0, 4, 5}},
        {"torus 12 x 6", generatedTorus(12, 6), {6, 7}},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.text.empty()) << c.what;
        for (const uint32_t seed : c.seeds) {
            const std::string what = std::string(c.what) + ", seed " + std::to_string(seed);
            cx4::CorvexSurface surface;
            ASSERT_TRUE(surface.readFromString(withRoundOff(c.text, seed))) << what;

            // One region closing on itself both ways; each seam's two borders bit for bit equal.
            const std::vector<cxModeler::NurbsSurface> regions = cxModeler::GetInstance()->ConvertToNurbs(surface);
            ASSERT_EQ(regions.size(), 1u) << what;
            const cxModeler::NurbsSurface& region = regions.front();
            const int32_t ns = region.getPointCount(0), nt = region.getPointCount(1);
            ASSERT_GT(ns, 3) << what;
            ASSERT_GT(nt, 3) << what;
            int32_t apart = 0;
            const auto same = [](const HPoint& a, const HPoint& b) {
                return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
            };
            for (int32_t j = 0; j < nt; ++j)
                apart += !same(region.mControlPoints[j * ns], region.mControlPoints[j * ns + ns - 1]);
            for (int32_t i = 0; i < ns; ++i)
                apart += !same(region.mControlPoints[i], region.mControlPoints[(nt - 1) * ns + i]);
            EXPECT_EQ(apart, 0) << what;

            cxModeler::BodyList bodies;
            cxModeler::GetInstance()->BuildBodiesSafe(&surface, part, bodies);
            ASSERT_EQ(bodies.size(), 1u) << what;
            const cxplat::HostBodyObject* body = cxplat::hostBodyObjectOf(bodies.front().get());
            ASSERT_NE(body, nullptr) << what;
            // The one face meets itself along two seams, each bounding it on both sides.
            EXPECT_EQ(body->body()->faceCount(), 1) << what;
            EXPECT_EQ(body->body()->edgeCount(), 2) << what;
            EXPECT_EQ(body->body()->borderEdgeCount(), 0) << what;
            EXPECT_TRUE(body->body()->isValid()) << what;
        }
    }
}

} // namespace
} // namespace addintest
