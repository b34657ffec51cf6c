// Closed surfaces stay closed: a torus whose grips carry round-off of 1e-15 still converts
// into a sheet whose seams meet exactly, so the sewn body is closed (no border edge) and
// passes the modeler's check; a pipe closes along its one seam. The region's two borders
// along each seam hold one set of numbers.
#include "AddinFixture.h"
#include "appl/Modeler.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/EndConditions.h"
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

#include <cmath>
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

// A pipe: columns quads round, rows high, its grips on a circle of radius 2 per ring.
std::string generatedPipe(int32_t columns, int32_t rows)
{
    cx4::CorvexSurface surface;
    const cxtest::TestMesh mesh = cxtest::buildWithVertexGrips(surface, [&](cx4::TopologyManip& m) {
        cxtest::MeshLayout layout;
        layout.vertCount = columns * (rows + 1);
        for (int32_t j = 0; j <= rows; ++j)
            for (int32_t i = 0; i < columns; ++i)
                layout.positions.push_back({double(i), double(j)});
        for (int32_t j = 0; j < rows; ++j)
            for (int32_t i = 0; i < columns; ++i)
                layout.faces.push_back(cxtest::MeshFace({j * columns + i, j * columns + (i + 1) % columns,
                                                         (j + 1) * columns + (i + 1) % columns, (j + 1) * columns + i}));
        cxtest::TestMesh built = cxtest::buildMesh(m, layout);
        cxtest::addBoundaryEndConditions(m);
        return built;
    });
    auto& grips = static_cast<cx4::ExGrip*>(surface.findExtension(0))->grips();
    for (int32_t j = 0; j <= rows; ++j)
        for (int32_t i = 0; i < columns; ++i) {
            const double a = 6.283185307179586 * i / columns;
            grips[static_cast<uint32_t>(mesh.vert(j * columns + i))] = {2 * std::cos(a), 2 * std::sin(a), 1.0 * j, 1.0};
        }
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
        int32_t seams;   // the directions in which the one region closes
        int32_t edges;   // of the sewn body: its seams and open rims
        int32_t borders; // the open rims
    };
    const Case cases[] = {
        {"example torus8x4", cxtest::exampleText("torus8x4.cxm"), {0, 1, 2}, 2, 2, 0},
        {"torus 5 x 3", generatedTorus(5, 3), {4, 5}, 2, 2, 0},
        {"torus 12 x 6", generatedTorus(12, 6), {6, 7}, 2, 2, 0},
        {"pipe 8 x 3", generatedPipe(8, 3), {8}, 1, 3, 2},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.text.empty()) << c.what;
        for (const uint32_t seed : c.seeds) {
            const std::string what = std::string(c.what) + ", seed " + std::to_string(seed);
            cx4::CorvexSurface surface;
            ASSERT_TRUE(surface.readFromString(withRoundOff(c.text, seed))) << what;

            // One region closing on itself; along each seam its two borders bit for bit equal.
            const std::vector<cxModeler::NurbsSurface> regions = cxModeler::GetInstance()->ConvertToNurbs(surface);
            ASSERT_EQ(regions.size(), 1u) << what;
            const cxModeler::NurbsSurface& region = regions.front();
            const int32_t ns = region.getPointCount(0), nt = region.getPointCount(1);
            ASSERT_GT(ns, 3) << what;
            ASSERT_GT(nt, 3) << what;
            const auto same = [&](int32_t a, int32_t b) {
                const HPoint& p = region.mControlPoints[static_cast<std::size_t>(a)];
                const HPoint& q = region.mControlPoints[static_cast<std::size_t>(b)];
                return p.x == q.x && p.y == q.y && p.z == q.z && p.w == q.w;
            };
            bool sJoined = true, tJoined = true;
            for (int32_t j = 0; j < nt; ++j)
                sJoined = sJoined && same(j * ns, j * ns + ns - 1);
            for (int32_t i = 0; i < ns; ++i)
                tJoined = tJoined && same(i, (nt - 1) * ns + i);
            EXPECT_EQ(sJoined + tJoined, c.seams) << what;

            cxModeler::BodyList bodies;
            cxModeler::GetInstance()->BuildBodiesSafe(&surface, part, bodies);
            ASSERT_EQ(bodies.size(), 1u) << what;
            const cxplat::HostBodyObject* body = cxplat::hostBodyObjectOf(bodies.front().get());
            ASSERT_NE(body, nullptr) << what;
            // The one face meets itself along each seam, which bounds it on both sides.
            EXPECT_EQ(body->body()->faceCount(), 1) << what;
            EXPECT_EQ(body->body()->edgeCount(), c.edges) << what;
            EXPECT_EQ(body->body()->borderEdgeCount(), c.borders) << what;
            EXPECT_EQ(body->body()->isClosed(), c.borders == 0) << what;
            EXPECT_TRUE(body->body()->isValid()) << what;
        }
    }
}

} // namespace
} // namespace addintest
