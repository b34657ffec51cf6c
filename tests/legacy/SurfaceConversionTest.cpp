// The conversion of the older mesh into a surface: index prediction on a closed quad mesh,
// deleted slots, zero-distance groups becoming compound grips, the virtual border becoming
// end conditions and border links, degenerate and border faces.
#include "fixtures/ConsoleCapture.h"
#include "fixtures/LegacyMeshes.h"
#include "fixtures/OldModelTexts.h"
#include "foundation/Exception.h"
#include "grips/CompoundGrip.h"
#include "grips/FnGrip.h"
#include "legacy/Corvex.h"
#include "legacy/OldTextReport.h"
#include "legacy/SurfaceConversion.h"
#include "repair/SurfaceCheck.h"
#include "surface/CorvexSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// An n x m torus of quads: vertex (i, j) is j n + i, face (i, j) is j n + i; every vertex has
// valence 4, nothing is open. With a shift, that many unused points come first and every
// vertex index grows by it.
cx::Corvex buildTorus(uint32_t n, uint32_t m, uint32_t shift = 0)
{
    std::vector<cxtest::LegacyPoint> points(shift, cxtest::LegacyPoint{9.0, 9.0, 9.0});
    for (uint32_t j = 0; j < m; ++j) {
        for (uint32_t i = 0; i < n; ++i) {
            const double a = 2.0 * kPi * i / n;
            const double b = 2.0 * kPi * j / m;
            points.push_back({(3.0 + std::cos(b)) * std::cos(a), (3.0 + std::cos(b)) * std::sin(a), std::sin(b)});
        }
    }
    std::vector<std::vector<uint32_t>> faces;
    for (uint32_t j = 0; j < m; ++j)
        for (uint32_t i = 0; i < n; ++i)
            faces.push_back({shift + j * n + i, shift + j * n + (i + 1) % n, shift + ((j + 1) % m) * n + (i + 1) % n,
                             shift + ((j + 1) % m) * n + i});
    return cxtest::buildLegacyMesh(points, faces);
}

// A headerless text of an n x n grid of unit quads; the reader closes it with a virtual ring
// and marks the faces next to it as border faces.
cx::Corvex readHeaderlessGrid(uint32_t n)
{
    std::ostringstream text;
    for (uint32_t j = 0; j <= n; ++j)
        for (uint32_t i = 0; i <= n; ++i)
            text << "v " << i << ' ' << j << " 0\n";
    for (uint32_t j = 0; j < n; ++j) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t v = j * (n + 1) + i + 1;
            text << "f " << v << ' ' << v + 1 << ' ' << v + n + 2 << ' ' << v + n + 1 << '\n';
        }
    }
    cx::Corvex mesh;
    cx::OldTextReport report;
    std::istringstream is(text.str());
    cxtest::ConsoleCapture console;
    EXPECT_TRUE(mesh.readText(is, report)) << console.text();
    return mesh;
}

int32_t liveCount(const auto& list)
{
    int32_t n = 0;
    for (uint32_t i = 0; i < list.size(); ++i)
        n += list.isLive(i) ? 1 : 0;
    return n;
}

// The face-less link that leaves vertex w, or -1.
int32_t borderLinkOf(const cx4::CorvexSurface& s, int32_t w)
{
    for (uint32_t l = 0; l < s.links().size(); ++l)
        if (s.links().isLive(l) && s.links()[l].Face == -1 && s.links()[l].Vert == w)
            return static_cast<int32_t>(l);
    return -1;
}

void expectValid(const cx4::CorvexSurface& s)
{
    std::ostringstream out;
    EXPECT_TRUE(cx4::checkSurface(s, out)) << out.str();
}

TEST(SurfaceConversion, ClosedQuadMeshKeepsEveryIndex)
{
    const cx::Corvex torus = buildTorus(4, 3);
    cx4::CorvexSurface s;
    cx::convertToSurface(s, torus);
    expectValid(s);
    const cx4::FnGrip grips(s);
    EXPECT_EQ(liveCount(s.verts()), 12);
    EXPECT_EQ(liveCount(s.edges()), 24);
    EXPECT_EQ(liveCount(s.faces()), 12);
    EXPECT_EQ(liveCount(s.links()), 48) << "four links per face and no border links";
    EXPECT_TRUE(s.endConditions().empty());
    for (uint32_t v = 0; v < 12; ++v) {
        EXPECT_EQ(grips.getVertGrip(static_cast<int32_t>(v)), static_cast<int32_t>(v));
        const cx::Vertex::Point& p = torus.vertex(v).mPoint;
        const auto g = grips.getGripPoint(static_cast<int32_t>(v));
        EXPECT_EQ(g.x, p.x);
        EXPECT_EQ(g.z, p.z);
        EXPECT_EQ(grips.getCompoundGrip(static_cast<int32_t>(v)).Valence, 0);
        EXPECT_NE(s.verts()[v].OrientLink, -1) << "vertex " << v;
    }
    for (uint32_t e = 0; e < 24; ++e) {
        const cx::Edge& old = torus.edge(e);
        const int32_t l = s.edges()[e].Link;
        const int32_t a = s.links()[static_cast<uint32_t>(l)].Vert;
        const int32_t b = s.links()[static_cast<uint32_t>(s.links()[static_cast<uint32_t>(l)].Next)].Vert;
        EXPECT_EQ(std::minmax(a, b), std::minmax(static_cast<int32_t>(old.vertex(0)), static_cast<int32_t>(old.vertex(1))))
            << "edge " << e;
    }
    // Face f's links are 4 f .. 4 f + 3, the first on the edge at position 1 and leaving
    // the vertex that edge starts from.
    for (uint32_t f = 0; f < 12; ++f) {
        EXPECT_EQ(s.faces()[f].OriginLink, static_cast<int32_t>(4 * f));
        for (uint32_t k = 0; k < 4; ++k) {
            const cx4::LinkData& link = s.links()[4 * f + k];
            EXPECT_EQ(link.Face, static_cast<int32_t>(f));
            EXPECT_EQ(link.Next, static_cast<int32_t>(4 * f + (k + 1) % 4));
            EXPECT_EQ(link.Flags & cx4::kValenceOffsetMask, 0u);
            EXPECT_EQ(link.Edge, static_cast<int32_t>(torus.face(f).edgeAt((k + 1) % 4)));
        }
    }
}

TEST(SurfaceConversion, DeletedSlotsKeepGripIndicesWhileVerticesAreDense)
{
    cx::Corvex torus = buildTorus(4, 3, 2); // vertices 2 .. 13
    torus.deleteVertex(0);
    torus.deleteVertex(1);
    cx4::CorvexSurface s;
    cx::convertToSurface(s, torus);
    expectValid(s);
    const cx4::FnGrip grips(s);
    EXPECT_FALSE(grips.isGripAlive(0));
    EXPECT_FALSE(grips.isGripAlive(1));
    EXPECT_EQ(liveCount(s.verts()), 12);
    for (int32_t g = 2; g < 14; ++g) {
        ASSERT_TRUE(grips.isGripAlive(g));
        EXPECT_EQ(grips.getGripVert(g), g - 2) << "new vertices are numbered densely";
        EXPECT_EQ(grips.getGripPoint(g).x, torus.vertex(static_cast<uint32_t>(g)).mPoint.x);
    }
}

TEST(SurfaceConversion, LooseVertexKeepsItsGrip)
{
    cx::Corvex torus = buildTorus(4, 3);
    const uint32_t loose = torus.createVertex(); // in no face
    torus.vertex(loose).mPoint = {7.0, 8.0, 9.0, 1.0};
    cx4::CorvexSurface s;
    cx::convertToSurface(s, torus);
    const cx4::FnGrip grips(s);
    EXPECT_EQ(grips.getGripVert(12), 12);
    EXPECT_EQ(grips.getVertGrip(12), 12);
    EXPECT_EQ(grips.getGripPoint(12).y, 8.0);
}

TEST(SurfaceConversion, ZeroWidthColumnBecomesCompoundGrips)
{
    // The edges (1, j)-(2, j) get interval 0: the faces of column 1 have zero width, and each
    // pair (1, j), (2, j) becomes one vertex.
    cx::Corvex torus = buildTorus(4, 3);
    for (uint32_t j = 0; j < 3; ++j)
        cxtest::setLegacyInterval(torus, cxtest::legacyEdgeBetween(torus, j * 4 + 1, j * 4 + 2), 0.0);
    cx4::CorvexSurface s;
    cx::convertToSurface(s, torus);
    expectValid(s);
    const cx4::FnGrip grips(s);
    EXPECT_EQ(liveCount(s.verts()), 9);
    EXPECT_EQ(liveCount(s.edges()), 18) << "the zero edges make no edge";
    for (uint32_t j = 0; j < 3; ++j) {
        EXPECT_FALSE(s.faces().isLive(j * 4 + 1)) << "zero-width face " << j * 4 + 1 << " makes no face";
        EXPECT_TRUE(s.faces().isLive(j * 4 + 2));
    }
    for (uint32_t j = 0; j < 3; ++j) {
        const int32_t a = static_cast<int32_t>(j * 4 + 1);
        const int32_t b = a + 1;
        const int32_t w = grips.getGripVert(a);
        EXPECT_EQ(grips.getGripVert(b), w);
        const cx4::CompoundGrip& compound = grips.getCompoundGrip(w);
        ASSERT_EQ(compound.Valence, 4);
        std::vector<int32_t> spokes{compound.spokeLength(0), compound.spokeLength(1), compound.spokeLength(2),
                                    compound.spokeLength(3)};
        std::sort(spokes.begin(), spokes.end());
        EXPECT_EQ(spokes, (std::vector<int32_t>{0, 0, 0, 1}));
        ASSERT_EQ(compound.gripCount(), 1);
        const int32_t primary = grips.getVertGrip(w);
        EXPECT_TRUE(primary == a || primary == b);
        EXPECT_EQ(compound.getGrip(0), primary == a ? b : a) << "the other grip is the sector grip";
    }
}

TEST(SurfaceConversion, VirtualBorderGivesEndConditionsAndBorderLinks)
{
    cx::Corvex grid = readHeaderlessGrid(3);
    // The virtual layer is made two knots wide: every edge from a real to a virtual vertex.
    const uint32_t two = grid.internKnotInterval(2.0);
    for (uint32_t e = 0; e < grid.edgeCount(); ++e) {
        if (!grid.isEdgeValid(e))
            continue;
        const cx::Edge& edge = grid.edge(e);
        if (cx::isRealVertex(edge.vertex(0)) != cx::isRealVertex(edge.vertex(1)))
            grid.edge(e).setKnotIndex(two);
    }
    cx4::CorvexSurface s;
    cx::convertToSurface(s, grid);
    expectValid(s);
    EXPECT_EQ(liveCount(s.verts()), 16);
    EXPECT_EQ(liveCount(s.faces()), 9);
    EXPECT_EQ(s.endConditions().size(), 12u) << "one per border edge";
    for (const auto& [edge, knot] : s.endConditions())
        EXPECT_EQ(knot, 2.0) << "edge " << edge;
    // Vertex (i, j) is 4 j + i. Convex corners, straight border, interior.
    for (const int32_t corner : {0, 3, 12, 15}) {
        const int32_t b = borderLinkOf(s, corner);
        ASSERT_NE(b, -1) << corner;
        EXPECT_EQ(s.links()[static_cast<uint32_t>(b)].Flags & cx4::kValenceOffsetMask, 2u) << corner;
    }
    for (const int32_t straight : {1, 2, 4, 8, 7, 11, 13, 14}) {
        const int32_t b = borderLinkOf(s, straight);
        ASSERT_NE(b, -1) << straight;
        EXPECT_EQ(s.links()[static_cast<uint32_t>(b)].Flags & cx4::kValenceOffsetMask, 1u) << straight;
    }
    for (const int32_t inner : {5, 6, 9, 10})
        EXPECT_EQ(borderLinkOf(s, inner), -1);
    EXPECT_EQ(liveCount(s.links()), 36 + 12);
    // The border links close one loop.
    int32_t l = borderLinkOf(s, 0);
    int32_t steps = 0;
    do {
        l = s.links()[static_cast<uint32_t>(l)].Next;
        ++steps;
    } while (l != borderLinkOf(s, 0) && l >= 0 && steps <= 12);
    EXPECT_EQ(steps, 12);
    // Faces next to the virtual ring are hidden, the middle one is not.
    for (uint32_t f = 0; f < 9; ++f)
        EXPECT_EQ((s.faces()[f].Flags & cx4::kFaceHidden) != 0, f != 4) << "face " << f;
}

TEST(SurfaceConversion, SourceIsLeftAndTargetReplaced)
{
    cx::Corvex torus = buildTorus(4, 3);
    cxtest::setLegacyInterval(torus, cxtest::legacyEdgeBetween(torus, 1, 2), 0.0);
    cxtest::setLegacyInterval(torus, cxtest::legacyEdgeBetween(torus, 5, 6), 0.0);
    cxtest::setLegacyInterval(torus, cxtest::legacyEdgeBetween(torus, 9, 10), 0.0);
    const uint32_t vertices = torus.vertexCount();
    const uint32_t edges = torus.edgeCount();
    cx4::CorvexSurface s;
    cx::convertToSurface(s, buildTorus(3, 3));
    cx::convertToSurface(s, torus);
    EXPECT_EQ(torus.vertexCount(), vertices);
    EXPECT_EQ(torus.edgeCount(), edges);
    EXPECT_EQ(liveCount(s.faces()), 9);
}

} // namespace

namespace {

// The message of the conversion's refusal; "" when it converted.
std::string conversionRefusal(const cx::Corvex& mesh)
{
    cx4::CorvexSurface s;
    try {
        cx::convertToSurface(s, mesh);
    } catch (const cxex& e) {
        EXPECT_EQ(e.getCode(), cxex::GenericError) << e.getMessage();
        return e.getMessage();
    }
    return "";
}

TEST(SurfaceConversion, MeshesItCannotFollowAreRefused)
{
    // A face whose edges at positions 1 and 2 share no vertex.
    cx::Corvex broken = buildTorus(4, 3);
    broken.face(0).setEdgeAt(2, broken.face(10).edgeAt(2));
    EXPECT_NE(conversionRefusal(broken).find("share no vertex"), std::string::npos);

    // Virtual ring faces of a single quad taken as real: a side face gives the quad's edge a
    // second face, so the border has no edge leaving its end; a corner face has no edge
    // between two real vertices and makes no link.
    const cx::Corvex grid = readHeaderlessGrid(1);
    const auto realEnds = [&](uint32_t f) {
        std::set<uint32_t> real;
        for (const uint32_t e : grid.face(f).edges())
            for (uint32_t side = 0; side < 2; ++side)
                if (cx::isRealVertex(grid.edge(e).vertex(side)))
                    real.insert(grid.edge(e).vertex(side));
        return real.size();
    };
    for (const auto& [ends, expected] : std::vector<std::pair<size_t, std::string>>{
             {2, "no border edge leaves it"}, {1, "no edge between two real vertices"}}) {
        cx::Corvex mesh(grid);
        for (uint32_t f = 0; f < mesh.faceCount(); ++f) {
            if (mesh.isFaceValid(f) && mesh.face(f).isVirtual() && realEnds(f) == ends) {
                mesh.face(f).setVirtual(false);
                break;
            }
        }
        EXPECT_NE(conversionRefusal(mesh).find(expected), std::string::npos) << conversionRefusal(mesh);
    }
}

TEST(SurfaceConversion, WhatIsNotCarriedIsReportedOncePerKind)
{
    std::istringstream is("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                          "f 1/1 2/2 3/3 4/4\n");
    cx::Corvex mesh;
    cx::OldTextReport report;
    cxtest::ConsoleCapture console;
    ASSERT_TRUE(mesh.readText(is, report));
    mesh.mSubdivisionCount = 2;
    cx::reportNotCarried(mesh, report);
    EXPECT_EQ(report.notCarried(),
              (std::vector<std::string>{"texture coordinates of 1 faces not carried", "subdivision count 2 not carried"}));
}

} // namespace

namespace {

TEST(SurfaceConversion, ConvertedModelsReadBackToTheSameText)
{
    std::vector<cx::Corvex> meshes;
    meshes.push_back(readHeaderlessGrid(3));
    meshes.push_back(buildTorus(4, 3));
    cxtest::setLegacyInterval(meshes.back(), cxtest::legacyEdgeBetween(meshes.back(), 1, 2), 0.0);
    cxtest::setLegacyInterval(meshes.back(), cxtest::legacyEdgeBetween(meshes.back(), 5, 6), 0.0);
    cxtest::setLegacyInterval(meshes.back(), cxtest::legacyEdgeBetween(meshes.back(), 9, 10), 0.0);
    for (const cx::Corvex& mesh : meshes) {
        cx4::CorvexSurface s;
        cx::convertToSurface(s, mesh);
        std::string text;
        s.writeToString(text);
        cx4::CorvexSurface back;
        ASSERT_TRUE(back.readFromString(text));
        expectValid(back);
        std::string again;
        back.writeToString(again);
        EXPECT_EQ(again, text);
    }
}

} // namespace

namespace {

TEST(SurfaceConversion, StarWithZeroLengthSpokeKeepsItsGripPrimary)
{
    // A star whose first step along spoke 1 has zero length: the faces of sector 0 next to
    // spoke 0 and those of sector 1 next to spoke 2 have zero width across spoke 1, so the
    // star and its neighbour on spoke 1 become one vertex. The two swap labels, so that the
    // star is not the group's lowest vertex: an irregular vertex without a star member keeps
    // its lowest grip and no compound grip, and would here give grip 0 and nothing else.
    for (const uint32_t valence : {3u, 5u}) {
        SCOPED_TRACE("valence " + std::to_string(valence));
        const cxtest::LegacyStarShape shape{valence, 2, 0, {}};
        const cx::Corvex plain = cxtest::buildLegacyStar(shape);
        const uint32_t star = cxtest::legacyStarVertex(shape, 0, 0, 1); // the star's new label
        const auto label = [&](uint32_t sector, uint32_t u, uint32_t v) {
            const uint32_t old = cxtest::legacyStarVertex(shape, sector, u, v);
            return old == 0 ? star : old == star ? 0 : old;
        };
        cxtest::OldQuadMesh quads;
        quads.points.resize(plain.vertexCount());
        for (uint32_t k = 0; k < valence; ++k) {
            for (uint32_t v = 0; v <= shape.size; ++v) {
                for (uint32_t u = 0; u <= shape.size; ++u) {
                    const cx::Vertex::Point& p = plain.vertex(cxtest::legacyStarVertex(shape, k, u, v)).mPoint;
                    quads.points[label(k, u, v)] = {p.x, p.y, p.z};
                }
            }
            for (uint32_t v = 0; v < shape.size; ++v)
                for (uint32_t u = 0; u < shape.size; ++u)
                    quads.faces.push_back(
                        {label(k, u, v), label(k, u + 1, v), label(k, u + 1, v + 1), label(k, u, v + 1)});
        }
        // Headerless, so that the reader closes the border with a virtual ring.
        cx::Corvex mesh;
        cx::OldTextReport report;
        std::istringstream text(cxtest::oldFaceListText(quads, ""));
        cxtest::ConsoleCapture console;
        ASSERT_TRUE(mesh.readText(text, report)) << console.text();
        ASSERT_TRUE(mesh.isStarVertex(star));
        const uint32_t zero = mesh.internKnotInterval(0.0);
        for (uint32_t t = 0; t <= shape.size; ++t) {
            mesh.edge(cxtest::legacyEdgeBetween(mesh, label(0, t, 0), label(0, t, 1))).setKnotIndex(zero);
            mesh.edge(cxtest::legacyEdgeBetween(mesh, label(1, 0, t), label(1, 1, t))).setKnotIndex(zero);
        }
        // The virtual faces beyond the zero rungs on the border get zero width too.
        for (uint32_t f = 0; f < mesh.faceCount(); ++f) {
            if (!mesh.isFaceValid(f) || !mesh.face(f).isVirtual() || mesh.face(f).edgeCount() != 4)
                continue;
            for (uint32_t p = 0; p < 2; ++p) {
                cx::Edge& a = mesh.edge(mesh.face(f).edgeAt(p));
                cx::Edge& b = mesh.edge(mesh.face(f).edgeAt(p + 2));
                if (a.knotIndex() == zero || b.knotIndex() == zero) {
                    a.setKnotIndex(zero);
                    b.setKnotIndex(zero);
                }
            }
        }

        cx4::CorvexSurface s;
        cx::convertToSurface(s, mesh);
        expectValid(s);
        const cx4::FnGrip grips(s);
        const int32_t w = grips.getGripVert(static_cast<int32_t>(star));
        ASSERT_NE(w, -1);
        EXPECT_EQ(grips.getGripVert(0), w) << "the neighbour on spoke 1 joins the star";
        EXPECT_EQ(grips.getVertGrip(w), static_cast<int32_t>(star)) << "the star member's grip is primary";

        // One spoke of length 1 holding the neighbour as the single grip of its sector; every
        // other spoke has length 0.
        const cx4::CompoundGrip& compound = grips.getCompoundGrip(w);
        ASSERT_EQ(compound.Valence, static_cast<int32_t>(valence));
        ASSERT_EQ(compound.gripCount(), 1);
        int32_t longSpoke = -1;
        for (int32_t k = 0; k < compound.Valence; ++k) {
            if (compound.spokeLength(k) != 0) {
                EXPECT_EQ(longSpoke, -1) << "a second long spoke " << k;
                longSpoke = k;
            }
        }
        ASSERT_NE(longSpoke, -1);
        EXPECT_EQ(compound.spokeLength(longSpoke), 1);
        EXPECT_EQ(compound.getGrip(compound.entryIndex(longSpoke, 0, 0)), 0);
        EXPECT_EQ(compound.farCorner(longSpoke), 0);
    }
}

} // namespace
