// Builds the example CXM models shipped under examples/ through the edit transaction and
// writes them as "#CX0200" text: a regular grid, a closed torus, a grid with T-junctions and
// a mesh with valence-3 and valence-5 star vertices, a grid with a complete mirror
// symmetry, and a grid carrying every kind of attached data (smart grips of a compound grip,
// user knots, UVs with a seam, geometry sets). Under old/ the same torus of quads in the
// three old formats ("#CX0101", "#CX0102", headerless), which read to one model, and a
// headerless grid that the reader closes with a virtual ring. Usage: make_examples OUTPUT_FOLDER
#include "cx4/Point"
#include "fixtures/OldModelTexts.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "grips/ExGeometrySet.h"
#include "grips/ExGrip.h"
#include "grips/ExUserKnots.h"
#include "grips/FnGrip.h"
#include "grips/FnSmartGrip.h"
#include "grips/FnUV.h"
#include "grips/GripManips.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"
#include "surface/TopologyManip.h"
#include "symmetry/AxialSymmetry.h"
#include "symmetry/ExSymmetry.h"
#include "symmetry/FnSymmetry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using cx4::GripPoint;

struct PlannedFace {
    std::vector<int32_t> verts; // counter-clockwise; verts[0] is a corner and the face's origin
    std::set<int32_t> tJunctions; // positions whose vertex continues a side instead of turning
};

// Vertex i gets grip i at points[i]; every edge has knot interval 1.
struct MeshPlan {
    std::vector<GripPoint> points;
    std::vector<PlannedFace> faces;
};

GripPoint point(double x, double y, double z) { return {x, y, z, 1.0}; }

struct HalfEdge {
    int32_t link;
    int32_t from; // vertex element indices
    int32_t to;
    int32_t valenceOffset;
};

bool continuesSideAt(const PlannedFace& planned, int32_t k) { return planned.tJunctions.count(k) != 0; }

// Every edge with a face on one side only gets a faceless link on the other, so that each
// edge has a ring of two links; the faceless links go round each hole through Next and Prev,
// each covers the compass slots that bring its vertex to four, and the edge gets the end
// condition 0.0.
template <typename EdgeBetween>
void addBoundaryLinks(cx4::TopologyManip& manip, const std::vector<HalfEdge>& faceHalfEdges,
                      EdgeBetween& edgeBetween)
{
    std::set<std::pair<int32_t, int32_t>> seen;
    std::map<int32_t, int32_t> coveredSlots;
    for (const HalfEdge& h : faceHalfEdges) {
        seen.insert({h.from, h.to});
        coveredSlots[h.from] += 1 + h.valenceOffset;
    }
    std::map<int32_t, int32_t> leaving; // faceless link by its vertex
    std::vector<std::pair<int32_t, int32_t>> arriving; // faceless link, the vertex it reaches
    for (const HalfEdge& h : faceHalfEdges) {
        if (seen.count({h.to, h.from}))
            continue;
        const int32_t link = manip.createLink();
        const int32_t edge = edgeBetween(h.from, h.to);
        manip.setLinkVert(link, h.to);
        manip.attachLinkToEdge(edge, link);
        manip.setValenceOffset(link, std::clamp(3 - coveredSlots[h.to], 0, 2));
        manip.setEndCondition(edge, 0.0);
        leaving[h.to] = link;
        arriving.push_back({link, h.from});
    }
    for (const auto& [link, vert] : arriving) {
        const int32_t next = leaving.at(vert);
        manip.setNextLink(link, next);
        manip.setPrevLink(next, link);
    }
}

void buildMesh(cx4::CorvexSurface& surface, const MeshPlan& plan)
{
    cx4::TopologyManip manip(surface);
    std::vector<int32_t> verts;
    for (std::size_t i = 0; i < plan.points.size(); ++i)
        verts.push_back(manip.createVert());

    std::map<std::pair<int32_t, int32_t>, int32_t> edges;
    const auto edgeBetween = [&](int32_t a, int32_t b) {
        const std::pair<int32_t, int32_t> key{std::min(a, b), std::max(a, b)};
        auto found = edges.find(key);
        if (found == edges.end()) {
            found = edges.emplace(key, manip.createEdge()).first;
            manip.setInterval(found->second, 1.0);
        }
        return found->second;
    };

    // The first link found leaving each vertex, with the compass direction of its side: the
    // sides of a face run EAST, NORTH, WEST, SOUTH from its origin.
    std::map<int32_t, std::pair<int32_t, int32_t>> orientLinks;
    static constexpr int32_t kSideDirections[4] = {cx4::EAST, cx4::NORTH, cx4::WEST, cx4::SOUTH};

    std::vector<HalfEdge> faceHalfEdges;
    for (const PlannedFace& planned : plan.faces) {
        const int32_t face = manip.createFace();
        const int32_t n = static_cast<int32_t>(planned.verts.size());
        std::vector<int32_t> links;
        for (int32_t k = 0; k < n; ++k)
            links.push_back(manip.createLink());
        int32_t side = -1;
        for (int32_t k = 0; k < n; ++k) {
            const int32_t vert = verts[planned.verts[k]];
            const int32_t link = links[k];
            manip.setLinkVert(link, vert);
            manip.setLinkFace(link, face);
            manip.setNextLink(link, links[(k + 1) % n]);
            manip.setPrevLink(link, links[(k + n - 1) % n]);
            const int32_t to = verts[planned.verts[(k + 1) % n]];
            manip.attachLinkToEdge(edgeBetween(vert, to), link);
            faceHalfEdges.push_back({link, vert, to, continuesSideAt(planned, k) ? 1 : 0});
            const bool continuesSide = continuesSideAt(planned, k);
            if (continuesSide)
                manip.setValenceOffset(link, 1);
            else
                ++side;
            orientLinks.emplace(vert, std::make_pair(link, kSideDirections[side % 4]));
        }
        manip.setFaceOrigin(face, links[0]);
    }
    addBoundaryLinks(manip, faceHalfEdges, edgeBetween);

    for (const auto& [vert, orient] : orientLinks) {
        // Star vertices too: their compass simply has 3 or 5 slots. INVALID_DIRECTION would
        // call them non-manifold.
        manip.setVertOrient(vert, orient.first, orient.second);
    }

    manip.createExtension(0);
    for (std::size_t i = 0; i < plan.points.size(); ++i)
        manip.addManip(std::make_unique<cx4::CreateGrip3dManip>(static_cast<int32_t>(i),
                                                                plan.points[i]));
    manip.commitStep();
}

// columns x rows quads; vertex (i, j) is i + j * (columns + 1), on a saddle.
MeshPlan gridPlan(int32_t columns, int32_t rows)
{
    MeshPlan plan;
    const auto vert = [&](int32_t i, int32_t j) { return i + j * (columns + 1); };
    for (int32_t j = 0; j <= rows; ++j)
        for (int32_t i = 0; i <= columns; ++i)
            plan.points.push_back(
                point(i, j, (i - columns / 2.0) * (j - rows / 2.0) / 8.0));
    for (int32_t j = 0; j < rows; ++j)
        for (int32_t i = 0; i < columns; ++i)
            plan.faces.push_back(
                {{vert(i, j), vert(i + 1, j), vert(i + 1, j + 1), vert(i, j + 1)}, {}});
    return plan;
}

// A closed torus: around the axis `around` quads, across the tube `across` quads.
MeshPlan torusPlan(int32_t around, int32_t across)
{
    constexpr double kMajor = 3.0;
    constexpr double kMinor = 1.0;
    MeshPlan plan;
    const auto vert = [&](int32_t i, int32_t j) { return (i % around) + (j % across) * around; };
    for (int32_t j = 0; j < across; ++j) {
        const double v = 2 * std::numbers::pi * j / across;
        for (int32_t i = 0; i < around; ++i) {
            const double u = 2 * std::numbers::pi * i / around;
            const double r = kMajor + kMinor * std::cos(v);
            plan.points.push_back(point(r * std::cos(u), r * std::sin(u), kMinor * std::sin(v)));
        }
    }
    for (int32_t j = 0; j < across; ++j)
        for (int32_t i = 0; i < around; ++i)
            plan.faces.push_back(
                {{vert(i, j), vert(i + 1, j), vert(i + 1, j + 1), vert(i, j + 1)}, {}});
    return plan;
}

// A 5 x 5 grid in which three pairs of faces are joined into 2 x 1 and 1 x 2 faces, leaving
// six T-junctions inside the grid.
MeshPlan tJunctionPlan()
{
    constexpr int32_t kSize = 5;
    MeshPlan plan;
    const auto vert = [&](int32_t i, int32_t j) { return i + j * (kSize + 1); };
    for (int32_t j = 0; j <= kSize; ++j)
        for (int32_t i = 0; i <= kSize; ++i)
            plan.points.push_back(point(i, j, 0.0));
    // Lower-left faces of the joined pairs: two wide ones and a tall one.
    const std::set<std::pair<int32_t, int32_t>> wide = {{1, 1}, {2, 3}};
    const std::set<std::pair<int32_t, int32_t>> tall = {{3, 1}};
    for (int32_t j = 0; j < kSize; ++j) {
        for (int32_t i = 0; i < kSize; ++i) {
            if (wide.count({i - 1, j}) || tall.count({i, j - 1}))
                continue; // the second half of a joined pair
            if (wide.count({i, j})) {
                plan.faces.push_back({{vert(i, j), vert(i + 1, j), vert(i + 2, j),
                                       vert(i + 2, j + 1), vert(i + 1, j + 1), vert(i, j + 1)},
                                      {1, 4}});
            } else if (tall.count({i, j})) {
                plan.faces.push_back({{vert(i, j), vert(i + 1, j), vert(i + 1, j + 1),
                                       vert(i + 1, j + 2), vert(i, j + 2), vert(i, j + 1)},
                                      {2, 5}});
            } else {
                plan.faces.push_back(
                    {{vert(i, j), vert(i + 1, j), vert(i + 1, j + 1), vert(i, j + 1)}, {}});
            }
        }
    }
    return plan;
}

// A triangle and a regular pentagon sharing a side, each split into quads round its centre:
// the triangle's centre is a valence-3 star vertex, the pentagon's a valence-5 one.
MeshPlan starPlan()
{
    MeshPlan plan;
    const auto add = [&](double x, double y, double z) {
        plan.points.push_back(point(x, y, z));
        return static_cast<int32_t>(plan.points.size() - 1);
    };
    const double pi = std::numbers::pi;
    const double radius = 0.5 / std::sin(pi / 5); // pentagon of side 1
    const double centreX = radius * std::cos(pi / 5);
    const auto corner = [&](int32_t k) { // k = 0 is A = (0, -0.5); counter-clockwise
        const double angle = pi + pi / 5 + k * 2 * pi / 5;
        return std::make_pair(centreX + radius * std::cos(angle), radius * std::sin(angle));
    };
    std::vector<int32_t> pentagon;
    for (int32_t k = 0; k < 5; ++k) {
        const auto [x, y] = corner(k);
        pentagon.push_back(add(x, y, 0.0));
    }
    const int32_t a = pentagon[0];
    const int32_t b = pentagon[4];
    const std::vector<int32_t> triangle = {a, b, add(-std::sqrt(3.0) / 2, 0.0, 0.0)};

    std::map<std::pair<int32_t, int32_t>, int32_t> midpoints;
    const auto midpoint = [&](int32_t p, int32_t q) {
        const std::pair<int32_t, int32_t> key{std::min(p, q), std::max(p, q)};
        auto found = midpoints.find(key);
        if (found == midpoints.end()) {
            const GripPoint& u = plan.points[p];
            const GripPoint& v = plan.points[q];
            found = midpoints.emplace(key, add((u.x + v.x) / 2, (u.y + v.y) / 2, 0.0)).first;
        }
        return found->second;
    };
    const auto split = [&](const std::vector<int32_t>& polygon, double centreHeight) {
        const int32_t n = static_cast<int32_t>(polygon.size());
        double x = 0;
        double y = 0;
        for (const int32_t p : polygon) {
            x += plan.points[p].x / n;
            y += plan.points[p].y / n;
        }
        const int32_t centre = add(x, y, centreHeight);
        for (int32_t k = 0; k < n; ++k) {
            const int32_t before = midpoint(polygon[(k + n - 1) % n], polygon[k]);
            const int32_t after = midpoint(polygon[k], polygon[(k + 1) % n]);
            plan.faces.push_back({{centre, before, polygon[k], after}, {}});
        }
    };
    split(triangle, 0.25);
    split(pentagon, -0.25);
    return plan;
}

// columns x rows quads centred on the plane x = 0 (columns even), with z symmetric in x.
MeshPlan mirroredGridPlan(int32_t columns, int32_t rows)
{
    MeshPlan plan = gridPlan(columns, rows);
    for (GripPoint& p : plan.points) {
        p.x -= columns / 2.0;
        p.z = p.x * p.x * (p.y - rows / 2.0) / 8.0;
    }
    return plan;
}

// The mirror in x = 0 of a mesh built from a plan whose points are symmetric in x: each
// element is paired with the one at the mirrored vertices, the side x < 0 is the root side,
// elements on the plane are their own partners.
void addMirrorInX0(cx4::CorvexSurface& surface, const MeshPlan& plan)
{
    cx4::TopologyManip manip(surface);
    manip.createExtension(105);
    cx4::ExSymmetry& symmetries = *cx4::findSymmetryExtension(surface);
    symmetries.addSymmetry(std::make_unique<cx4::AxialSymmetry>(
                               &symmetries, cx4::SymmetryFrame({0, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0})),
                           true);
    cx4::FnSymmetry fn(surface);

    // Vertex i sits at plan.points[i]; elements are found again by their sorted vertex sets.
    const auto mirroredVert = [&](int32_t v) {
        for (std::size_t w = 0; w < plan.points.size(); ++w)
            if (plan.points[w].x == -plan.points[v].x && plan.points[w].y == plan.points[v].y)
                return static_cast<int32_t>(w);
        throw cxex("the plan is not symmetric in x", cxex::InvalidInput);
    };
    const auto sideOf = [&](const std::vector<int32_t>& verts) {
        double x = 0;
        for (const int32_t v : verts)
            x += plan.points[v].x;
        return x;
    };
    const auto mirrored = [&](std::vector<int32_t> verts) {
        for (int32_t& v : verts)
            v = mirroredVert(v);
        std::sort(verts.begin(), verts.end());
        return verts;
    };
    const auto pairUp = [&](const std::map<std::vector<int32_t>, int32_t>& elements, auto setCycle) {
        for (const auto& [verts, element] : elements) {
            const double side = sideOf(verts);
            if (side > 0)
                continue;
            const int32_t partner = elements.at(mirrored(verts));
            (fn.*setCycle)(manip, {element, side == 0 ? element : partner}, 0);
        }
    };

    std::map<std::vector<int32_t>, int32_t> verts;
    std::map<std::vector<int32_t>, int32_t> edges;
    std::map<std::vector<int32_t>, int32_t> faces;
    for (auto it = surface.verts().begin(); it != surface.verts().end(); ++it)
        verts[{static_cast<int32_t>(it.index())}] = static_cast<int32_t>(it.index());
    for (auto it = surface.links().begin(); it != surface.links().end(); ++it) {
        const cx4::LinkData& link = surface.links()[it.index()];
        std::vector<int32_t> ends{link.Vert, surface.links()[static_cast<uint32_t>(link.Next)].Vert};
        std::sort(ends.begin(), ends.end());
        edges[ends] = link.Edge;
        if (link.Face == -1)
            continue;
        std::vector<int32_t> corners;
        int32_t l = surface.faces()[static_cast<uint32_t>(link.Face)].OriginLink;
        do {
            corners.push_back(surface.links()[static_cast<uint32_t>(l)].Vert);
            l = surface.links()[static_cast<uint32_t>(l)].Next;
        } while (l != surface.faces()[static_cast<uint32_t>(link.Face)].OriginLink &&
                 corners.size() < surface.links().size());
        std::sort(corners.begin(), corners.end());
        faces[corners] = link.Face;
    }
    pairUp(verts, &cx4::FnSymmetry::setVertReflectionCycle);
    pairUp(edges, &cx4::FnSymmetry::setEdgeReflectionCycle);
    pairUp(faces, &cx4::FnSymmetry::setFaceReflectionCycle);
    manip.commitStep();
}

// The 4 x 4 grid with every kind of attached data: the centre vertex gets a compound grip
// whose grips are smart and sit at the points their neighbours imply; the bottom row's edges
// user knots; every face corner the UV of its vertex's place, except that the left column's
// faces have their own UVs at the second column of vertices (a seam); the root set the
// middle row's edges, and a face set named "left column".
void addAttachedData(cx4::CorvexSurface& surface, int32_t columns, int32_t rows)
{
    const auto vert = [&](int32_t i, int32_t j) { return i + j * (columns + 1); };
    cx4::TopologyManip manip(surface);
    cx4::FnGrip grips(surface);
    const int32_t centre = vert(columns / 2, rows / 2);
    cx4::CompoundGrip compound;
    compound.assign({1, 1, 1, 1});
    for (int32_t e = 0; e < compound.gripCount(); ++e) {
        int32_t grip = -1;
        grips.createGrip(manip, point(0, 0, 0), -1, grip);
        compound.setGrip(e, grip);
    }
    grips.setCompoundGrip(manip, centre, compound);
    cx4::FnSmartGrip smart(surface);
    for (int32_t e = 0; e < compound.gripCount(); ++e)
        smart.setSmartGrip(manip, compound.getGrip(e), true);
    manip.commitStep(); // places the smart grips

    manip.createExtension(cx4::ExUserKnots::kTypeId);
    cx4::ExUserKnots& knots = *cx4::findUserKnots(surface);
    for (uint32_t edge = 0; edge < surface.edges().size(); ++edge) {
        const cx4::LinkData& link = surface.links()[static_cast<uint32_t>(surface.edges()[edge].Link)];
        const cx4::LinkData& next = surface.links()[static_cast<uint32_t>(link.Next)];
        if (link.Vert < columns + 1 && next.Vert < columns + 1) // both ends on row 0
            knots.setUserKnot(manip, static_cast<int32_t>(edge), 1.0);
    }

    cx4::FnUV uv(surface);
    std::map<std::pair<int32_t, bool>, int32_t> uvs;
    for (uint32_t l = 0; l < surface.links().size(); ++l) {
        const cx4::LinkData& link = surface.links()[l];
        if (!surface.links().isLive(l) || link.Face == -1)
            continue;
        const int32_t i = link.Vert % (columns + 1);
        const int32_t j = link.Vert / (columns + 1);
        const bool seamSide = i == 1 && link.Face % columns == 0;
        auto [it, fresh] = uvs.emplace(std::make_pair(link.Vert, seamSide), -1);
        if (fresh)
            it->second = uv.createUV(manip, {double(i) / columns + (seamSide ? 0.5 : 0.0), double(j) / rows});
        uv.setLinkUV(manip, static_cast<int32_t>(l), it->second);
    }

    manip.createExtension(cx4::ExGeometrySet::kTypeId);
    cx4::ExGeometrySet& sets = *cx4::findGeometrySets(surface);
    sets.addSetByName("left column", cx4::FACE_INDEX_TYPE);
    for (uint32_t edge = 0; edge < surface.edges().size(); ++edge) {
        const cx4::LinkData& link = surface.links()[static_cast<uint32_t>(surface.edges()[edge].Link)];
        const int32_t other = surface.links()[static_cast<uint32_t>(link.Next)].Vert;
        if (link.Vert / (columns + 1) == rows / 2 && other / (columns + 1) == rows / 2)
            sets.addMember(0, {static_cast<int32_t>(edge), cx4::EDGE_INDEX_TYPE});
    }
    for (int32_t j = 0; j < rows; ++j)
        sets.addMember(1, {j * columns, cx4::FACE_INDEX_TYPE});
    manip.commitStep();
}

void writeText(const std::filesystem::path& folder, const std::string& name, const std::string& text)
{
    const std::filesystem::path path = folder / name;
    std::ofstream file(path, std::ios_base::binary | std::ios_base::trunc);
    file << text;
    file.close();
    if (!file)
        throw cxex("cannot write " + path.string(), cxex::InvalidInput);
    std::cout << "wrote " << path.string() << "\n";
}

void writeSurface(const std::filesystem::path& folder, const std::string& name,
                  const cx4::CorvexSurface& surface)
{
    std::string text;
    surface.writeToString(text);
    writeText(folder, name, text);
}

void writeModel(const std::filesystem::path& folder, const std::string& name, const MeshPlan& plan)
{
    cx4::CorvexSurface surface;
    buildMesh(surface, plan);
    writeSurface(folder, name, surface);
}

void writeMirroredModel(const std::filesystem::path& folder, const std::string& name,
                        const MeshPlan& plan)
{
    cx4::CorvexSurface surface;
    buildMesh(surface, plan);
    addMirrorInX0(surface, plan);
    writeSurface(folder, name, surface);
}

void writeAttachedModel(const std::filesystem::path& folder, const std::string& name)
{
    cx4::CorvexSurface surface;
    buildMesh(surface, gridPlan(4, 4));
    addAttachedData(surface, 4, 4);
    writeSurface(folder, name, surface);
}

void writeOldModels(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    const cxtest::OldQuadMesh torus = cxtest::oldQuadMesh(8, 4, true);
    writeText(folder, "torus8x4-cx0101.cxm", cxtest::oldFaceListText(torus, "#CX0101\n"));
    writeText(folder, "torus8x4-cx0102.cxm", cxtest::oldRecordText(torus));
    writeText(folder, "torus8x4-headerless.cxm", cxtest::oldFaceListText(torus, ""));
    writeText(folder, "grid4x3-headerless.cxm", cxtest::oldFaceListText(cxtest::oldQuadMesh(4, 3, false), ""));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        std::cerr << "usage: make_examples OUTPUT_FOLDER\n"
                     "Writes the example models grid4x4.cxm, torus8x4.cxm, tjunctions.cxm, "
                     "stars3and5.cxm, mirror4x2.cxm and attached4x4.cxm into the folder, and under\n"
                     "old/ torus8x4-cx0101.cxm, torus8x4-cx0102.cxm, torus8x4-headerless.cxm and\n"
                     "grid4x3-headerless.cxm.\n";
        return argc == 2 ? 0 : 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        writeModel(folder, "grid4x4.cxm", gridPlan(4, 4));
        writeModel(folder, "torus8x4.cxm", torusPlan(8, 4));
        writeModel(folder, "tjunctions.cxm", tJunctionPlan());
        writeModel(folder, "stars3and5.cxm", starPlan());
        writeMirroredModel(folder, "mirror4x2.cxm", mirroredGridPlan(4, 2));
        writeAttachedModel(folder, "attached4x4.cxm");
        writeOldModels(folder / "old");
    } catch (const cxex& e) {
        std::cerr << "make_examples: " << e.getFullMessage() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "make_examples: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
