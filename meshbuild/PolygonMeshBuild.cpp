#include "meshbuild/PolygonMeshBuild.h"

#include "foundation/Exception.h"
#include "grips/ExGrip.h"
#include "grips/OddGripMap.h"
#include "repair/TopologyRepair.h"
#include "surface/CorvexSurface.h"
#include "surface/SurfaceServices.h"
#include "surface/TopologyManip.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <string>

namespace cx4 {

namespace {

constexpr int64_t kMaxElements = std::numeric_limits<int32_t>::max() - 1;

[[noreturn]] void refuse(const std::string& what)
{
    throw cxex("The polygon mesh cannot become a control mesh: " + what, cxex::InvalidInput);
}

// Everything the build would otherwise index out of range, checked before the surface is
// cleared. Returns the number of corners.
int64_t checkPolygons(const std::vector<Point<3, double, 1>>& points,
                      const std::vector<std::vector<PolygonCorner>>& corners, int32_t edgeCount)
{
    if (static_cast<int64_t>(points.size()) > kMaxElements ||
        static_cast<int64_t>(corners.size()) > kMaxElements || edgeCount < 0)
        refuse("it has more elements than a surface holds");
    int64_t total = 0;
    for (size_t f = 0; f < corners.size(); ++f) {
        if (corners[f].size() < 3)
            refuse("face " + std::to_string(f) + " has fewer than three corners");
        for (const PolygonCorner& corner : corners[f]) {
            if (corner.point < 0 || static_cast<size_t>(corner.point) >= points.size())
                refuse("face " + std::to_string(f) + " names the point " +
                       std::to_string(corner.point) + " of " + std::to_string(points.size()));
            if (corner.edge < 0 || corner.edge >= edgeCount)
                refuse("face " + std::to_string(f) + " names the side " +
                       std::to_string(corner.edge) + " of " + std::to_string(edgeCount));
        }
        total += static_cast<int64_t>(corners[f].size());
        if (total > kMaxElements)
            refuse("it has more corners than a surface holds");
    }
    return total;
}

// The grip extension with an odd-grip map binding grip i to vertex i: what creating the map
// on the empty extension and then a grip per vertex would leave.
void placeGrips(CorvexSurface& surface, const std::vector<Point<3, double, 1>>& points)
{
    auto* grips = static_cast<ExGrip*>(surface.addExtension(0));
    auto map = std::make_unique<OddGripMap>();
    const auto count = static_cast<int32_t>(points.size());
    grips->grips().resize(points.size());
    for (int32_t i = 0; i < count; ++i) {
        grips->grips()[static_cast<uint32_t>(i)] = points[static_cast<size_t>(i)];
        map->setVertPrimaryGrip(i, i);
        map->setGripVert(i, i);
    }
    grips->replaceOddGripMap(std::move(map));
}

// Writes the vertices, edges, faces and links in place. A link enters its edge's ring right
// after the edge's first link, so links attached as L1, L2, L3 ring as L1, L3, L2. Collects the
// links at each vertex (offsets into one array) and the ring size of each edge.
void wireElements(CorvexSurface& surface, const std::vector<std::vector<PolygonCorner>>& corners,
                  std::vector<int32_t>& ringSizes)
{
    auto& links = surface.links();
    auto& edges = surface.edges();
    auto& verts = surface.verts();
    auto& faces = surface.faces();
    int32_t next = 0;
    for (size_t f = 0; f < corners.size(); ++f) {
        const auto& face = corners[f];
        const auto n = static_cast<int32_t>(face.size());
        const int32_t first = next;
        faces[static_cast<uint32_t>(f)] = FaceData{first, 0};
        for (int32_t i = 0; i < n; ++i) {
            const int32_t link = first + i;
            const int32_t edge = face[static_cast<size_t>(i)].edge;
            const int32_t vert = face[static_cast<size_t>(i)].point;
            LinkData& data = links[static_cast<uint32_t>(link)];
            data.Prev = first + (i + n - 1) % n;
            data.Next = first + (i + 1) % n;
            data.Vert = vert;
            data.Face = static_cast<int32_t>(f);
            data.Edge = edge;
            data.Flags = 0;
            EdgeData& edgeData = edges[static_cast<uint32_t>(edge)];
            if (edgeData.Link == -1) {
                data.Opp = link;
                edgeData.Link = link;
            } else {
                LinkData& head = links[static_cast<uint32_t>(edgeData.Link)];
                data.Opp = head.Opp;
                head.Opp = link;
            }
            ++ringSizes[static_cast<size_t>(edge)];
            VertData& vertData = verts[static_cast<uint32_t>(vert)];
            if (vertData.OrientLink == -1)
                vertData = VertData{link, 6};
        }
        next += n;
    }
}

// The links at each vertex in link order, as offsets into one array (counting sort).
void linksByVert(const CorvexSurface& surface, int32_t vertCount, std::vector<int32_t>& offsets,
                 std::vector<int32_t>& vertLinks)
{
    const auto& links = surface.links();
    const auto linkCount = static_cast<int32_t>(links.size());
    offsets.assign(static_cast<size_t>(vertCount) + 1, 0);
    for (int32_t l = 0; l < linkCount; ++l)
        ++offsets[static_cast<size_t>(links[static_cast<uint32_t>(l)].Vert) + 1];
    for (size_t v = 0; v < static_cast<size_t>(vertCount); ++v)
        offsets[v + 1] += offsets[v];
    vertLinks.resize(static_cast<size_t>(linkCount));
    std::vector<int32_t> fill(offsets.begin(), offsets.end() - 1);
    for (int32_t l = 0; l < linkCount; ++l)
        vertLinks[static_cast<size_t>(fill[static_cast<size_t>(links[static_cast<uint32_t>(l)].Vert)]++)] = l;
}

void repairBuiltMesh(CorvexSurface& surface, int32_t vertCount, const std::vector<int32_t>& ringSizes)
{
    // Only the corners' links seed the vertex repair, not the boundary links the edge repair
    // makes: take them before it.
    std::vector<int32_t> offsets;
    std::vector<int32_t> vertLinks;
    linksByVert(surface, vertCount, offsets, vertLinks);

    TopologyManip manip(surface);
    TopologyRepair repair(surface);

    // Boundary edges (one link) and edges of three or five faces get their boundary links.
    std::set<int32_t> oddRings;
    for (size_t e = 0; e < ringSizes.size(); ++e) {
        if (ringSizes[e] % 2 == 1)
            oddRings.insert(oddRings.end(), static_cast<int32_t>(e));
    }
    repair.repairEdges(manip, oddRings);

    std::set<int32_t> seeds;
    for (int32_t v = 0; v < vertCount; ++v) {
        const int32_t begin = offsets[static_cast<size_t>(v)];
        const int32_t end = offsets[static_cast<size_t>(v) + 1];
        if (begin == end || !surface.verts().isLive(static_cast<uint32_t>(v)))
            continue;
        seeds.clear();
        for (int32_t k = begin; k < end; ++k)
            seeds.insert(seeds.end(), vertLinks[static_cast<size_t>(k)]);
        repair.repairVertOrientation(manip, v, seeds);
    }
    repair.repairAllFaces(manip);
    manip.commitStep();
}

// The edit records a build made record by record would apply before the repairs (each moves
// the version by one): the grip extension and its map; per point a vertex, its grip and the
// two bindings; per edge its creation and interval; per face its creation, origin and per
// corner a link, its edge, two ring settings, face, Next, Prev and vertex; a provisional
// orientation per vertex in use. The surface's version then reads as after such a build.
int32_t recordCount(size_t pointCount, const std::vector<std::vector<PolygonCorner>>& corners,
                    int32_t edgeCount)
{
    int64_t count = 2 + 4 * static_cast<int64_t>(pointCount) + 2 * int64_t{edgeCount};
    std::vector<bool> used(pointCount, false);
    for (const auto& face : corners) {
        count += 2 + 8 * static_cast<int64_t>(face.size());
        for (const PolygonCorner& corner : face) {
            if (!used[static_cast<size_t>(corner.point)]) {
                used[static_cast<size_t>(corner.point)] = true;
                ++count;
            }
        }
    }
    return static_cast<int32_t>(count % std::numeric_limits<int32_t>::max());
}

struct InstallPolygonMeshBuild {
    InstallPolygonMeshBuild() { installPolygonMeshBuild(&buildFromSimpleMesh); }
} installPolygonMeshBuildOnce;

} // namespace

int32_t numberPolygonEdges(const std::vector<std::vector<int>>& faces,
                           std::vector<std::vector<PolygonCorner>>& corners)
{
    // Sorting the sides by their point pair groups the sides of one edge; numbers then go to
    // the groups in the order of their first side, as a map filled side by side would give them.
    struct Side {
        uint64_t key;
        int64_t index;
    };
    std::vector<Side> sides;
    corners.assign(faces.size(), {});
    int64_t index = 0;
    for (size_t f = 0; f < faces.size(); ++f) {
        const auto& face = faces[f];
        const size_t n = face.size();
        corners[f].resize(n);
        for (size_t j = 0; j < n; ++j) {
            const auto a = static_cast<uint32_t>(face[j]);
            const auto b = static_cast<uint32_t>(face[(j + 1) % n]);
            corners[f][j].point = face[j];
            sides.push_back({(uint64_t{std::min(a, b)} << 32) | std::max(a, b), index++});
        }
    }
    if (index > kMaxElements)
        refuse("it has more corners than a surface holds");
    std::sort(sides.begin(), sides.end(), [](const Side& l, const Side& r) {
        return l.key != r.key ? l.key < r.key : l.index < r.index;
    });
    // groupOf[side] = the first side of its group.
    std::vector<int64_t> firstOf(static_cast<size_t>(index));
    for (size_t k = 0; k < sides.size(); ++k) {
        const bool starts = k == 0 || sides[k].key != sides[k - 1].key;
        firstOf[static_cast<size_t>(sides[k].index)] =
            starts ? sides[k].index : firstOf[static_cast<size_t>(sides[k - 1].index)];
    }
    std::vector<int32_t> numberOf(static_cast<size_t>(index), -1);
    int32_t edgeCount = 0;
    index = 0;
    for (auto& face : corners) {
        for (PolygonCorner& corner : face) {
            int32_t& number = numberOf[static_cast<size_t>(firstOf[static_cast<size_t>(index++)])];
            if (number == -1)
                number = edgeCount++;
            corner.edge = number;
        }
    }
    return edgeCount;
}

void buildFromPolygons(CorvexSurface& surface, const std::vector<Point<3, double, 1>>& points,
                       const std::vector<std::vector<PolygonCorner>>& corners, int32_t edgeCount)
{
    const int64_t cornerCount = checkPolygons(points, corners, edgeCount);
    surface.clear();
    placeGrips(surface, points);
    const auto vertCount = static_cast<int32_t>(points.size());
    surface.verts().resize(points.size());
    surface.edges().resize(static_cast<uint64_t>(edgeCount));
    for (int32_t e = 0; e < edgeCount; ++e)
        surface.edges()[static_cast<uint32_t>(e)].KnotInterval = 1.0;
    surface.faces().resize(corners.size());
    surface.links().resize(static_cast<uint64_t>(cornerCount));
    std::vector<int32_t> ringSizes(static_cast<size_t>(edgeCount), 0);
    wireElements(surface, corners, ringSizes);
    surface.stepVersion(recordCount(points.size(), corners, edgeCount));
    repairBuiltMesh(surface, vertCount, ringSizes);
}

void buildFromSimpleMesh(CorvexSurface& surface, const std::vector<Point<3, double, 1>>& points,
                         const std::vector<std::vector<int>>& faces)
{
    // Out-of-range points are refused by buildFromPolygons; the numbering only reads them.
    std::vector<std::vector<PolygonCorner>> corners;
    const int32_t edgeCount = numberPolygonEdges(faces, corners);
    buildFromPolygons(surface, points, corners, edgeCount);
}

} // namespace cx4
