/*
 * Rebuilds an old mesh as a new surface made of grips, verts, edges, faces and links. A copy of
 * the mesh is first given extra knots until its zero-width faces line up. The Conversion then
 * turns each group of coincident vertices into one vert, joins the verts by edges, and hangs face
 * and border links on those. Its vertex and edge maps, filled early, carry the result from step to
 * step, so the order of the calls matters. Last, each group's grips are bound to its vert. A mesh
 * that cannot be followed is refused by an exception.
 */
#include "legacy/SurfaceConversion.h"

#include "foundation/Exception.h"
#include "grips/CompoundGrip.h"
#include "grips/FnGrip.h"
#include "legacy/AroundVertexIterator.h"
#include "legacy/Corvex.h"
#include "legacy/MeshWalker.h"
#include "legacy/NunurbsData.h"
#include "legacy/GeometrySetData.h"
#include "legacy/OldTextReport.h"
#include "legacy/SlotIterator.h"
#include "navigation/MeshWalker.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace cx {

namespace {

// Marks an old vertex that has no new vert yet.
constexpr uint32_t UNMAPPED = 0xffffffffu;
constexpr int CONVERSION_ERROR = cxex::GenericError;

bool isZeroKnot(double x) { return std::fabs(x) <= KNOT_TOLERANCE; }

[[noreturn]] void refuse(const std::string& message) { throw cxex(message, CONVERSION_ERROR); }

using EdgeKey = std::pair<uint32_t, uint32_t>;

// The working state of one conversion. Writes go through manip and reads through target, which
// stand for the same surface. The steps run in the order gripsAndVertices, edges, endConditions,
// faces, orientations, borderLinkRings.
struct Conversion {
    cx4::CorvexSurface& target;
    cx4::TopologyManip& manip;
    Corvex& mesh;
    // From old vertex to new vert; coincident vertices share one value.
    std::vector<uint32_t> vertexMap;
    // Indexed by new vert: set when some member of its group is a star vertex.
    std::vector<bool> starMarks;
    std::vector<int32_t> borderOffsets;
    // Keyed by the two new verts, the smaller first, so a pair of verts has one edge whichever way
    // the old edge ran.
    std::map<EdgeKey, uint32_t> edgeMap;
    std::vector<EdgeKey> edgeEnds; // by new edge
    // By new vert: the border link that starts there.
    std::map<uint32_t, uint32_t> borderLinks;

    // The new edge of an old edge with two real ends in distinct groups, or none.
    bool newEdgeOf(uint32_t e, uint32_t& out) const
    {
        const Edge& edge = mesh.edge(e);
        if (!isRealVertex(edge.vertex(0)) || !isRealVertex(edge.vertex(1)))
            return false;
        const uint32_t a = vertexMap[edge.vertex(0)];
        const uint32_t b = vertexMap[edge.vertex(1)];
        // An edge inside one group would ask for the key (a, a), which edges() does not store, so
        // it counts as having no new edge.
        const auto it = edgeMap.find({std::min(a, b), std::max(a, b)});
        if (it == edgeMap.end())
            return false;
        out = it->second;
        return true;
    }

    // What m adds to its new vertex's border offset: the virtual faces in which m is a
    // T-junction and the ring edges that leave the real mesh, less one, when m touches a
    // virtual face.
    int32_t borderCount(uint32_t m) const
    {
        int32_t count = 0;
        bool touches = false;
        for (AroundVertexIterator it(m, mesh); !it.done() && it.valid(); it.advance()) {
            const Face* face = mesh.findFace(it.faceAt());
            if (face != nullptr && it.faceAt() != NO_FACE && face->isVirtual()) {
                touches = true;
                if (it.isTJunctionAt())
                    ++count;
            }
            const uint32_t e = it.edgeAt();
            const Edge& edge = mesh.edge(e);
            if (e == NO_EDGE || !isRealVertex(edge.vertex(0)) || !isRealVertex(edge.vertex(1)))
                ++count;
        }
        // Two ring edges that leave the real mesh and no T-junction in a virtual face give 1.
        // Without a virtual face the sum is dropped and the result is 0.
        return touches ? count - 1 : 0;
    }

    // Makes a grip for each live old vertex and one vert for each coincident group. All later
    // steps find their verts through vertexMap.
    void gripsAndVertices()
    {
        cx4::FnGrip grips(target);
        vertexMap.assign(mesh.vertexCount(), UNMAPPED);
        starMarks.assign(mesh.vertexCount(), false);
        for (VertexIterator it(mesh, 0); !it.done(); it.advance()) {
            const uint32_t k = it.current();
            const Vertex::Point& p = mesh.vertex(k).mPoint;
            cx4::FnGrip::GripPoint point;
            point.x = p.x;
            point.y = p.y;
            point.z = p.z;
            point.w = p.w;
            int32_t grip = static_cast<int32_t>(k);
            grips.createGripForVert(manip, point, -1, grip);
            // Tested after the grip is made: a vertex whose group already has a vert still needs a
            // grip of its own.
            if (vertexMap[k] != UNMAPPED)
                continue;
            std::set<uint32_t> group;
            mesh.collectCoincidentVertices(k, group);
            const auto w = static_cast<uint32_t>(manip.createVert(-1));
            if (borderOffsets.size() < w + 1u)
                borderOffsets.resize(w + 1u, 0);
            for (const uint32_t m : group) {
                // The group may name vertices that are virtual or no longer valid; these get no
                // mapping and add nothing to the offset.
                if (!isRealVertex(m) || !mesh.isVertexValid(m))
                    continue;
                vertexMap[m] = w;
                if (mesh.isStarVertex(m))
                    starMarks[w] = true;
                // The offsets of the whole group add up, since its members merge into one vert.
                borderOffsets[w] += borderCount(m);
            }
        }
    }

    void edges()
    {
        for (EdgeIterator it(mesh, 0); !it.done(); it.advance()) {
            const Edge& edge = mesh.edge(it.current());
            if (!isRealVertex(edge.vertex(0)) || !isRealVertex(edge.vertex(1)))
                continue;
            const uint32_t a = vertexMap[edge.vertex(0)];
            const uint32_t b = vertexMap[edge.vertex(1)];
            // Both ends fell into one group, so the edge has shrunk to a point.
            if (a == b)
                continue;
            const EdgeKey key{std::min(a, b), std::max(a, b)};
            // The opposite long sides of a zero-width face join the same two groups and become one
            // edge, which keeps the interval of the first one met.
            if (edgeMap.count(key) != 0)
                continue;
            const auto e = static_cast<uint32_t>(manip.createEdge(-1));
            manip.setInterval(static_cast<int32_t>(e), mesh.edgeInterval(it.current()));
            edgeMap.emplace(key, e);
            if (edgeEnds.size() < e + 1u)
                edgeEnds.resize(e + 1u);
            edgeEnds[e] = key;
        }
    }

    bool isOutsideFace(uint32_t f) const
    {
        const Face* face = f == NO_FACE ? nullptr : mesh.findFace(f);
        return face != nullptr && (face->isVirtual() || face->hasRealCorner(mesh));
    }

    // Measures, for edges on the rim of the real mesh, how far it is across the face outside, and
    // stores that as the end condition. It needs edges() to have run.
    void endConditions()
    {
        for (EdgeIterator it(mesh, 0); !it.done(); it.advance()) {
            const uint32_t e = it.current();
            const Edge& edge = mesh.edge(e);
            const auto isVirtualFace = [&](uint32_t f) {
                const Face* face = f == NO_FACE ? nullptr : mesh.findFace(f);
                return face == nullptr || face->isVirtual();
            };
            if (!isVirtualFace(edge.face(0)) && !isVirtualFace(edge.face(1)))
                continue;
            uint32_t newEdge = 0;
            if (!newEdgeOf(e, newEdge))
                continue;
            // Side 0 is preferred when both qualify; NO_FACE remains when neither does.
            const uint32_t outside = isOutsideFace(edge.face(0))   ? edge.face(0)
                                     : isOutsideFace(edge.face(1)) ? edge.face(1)
                                                                   : NO_FACE;
            MeshWalker walker = MeshWalker::atEdge(mesh, e, 0.0, edge.vertex(0), 3);
            // The starting direction may point to the inner side; the walker is then set anew so
            // that the distance is taken across the outside face.
            if (walker.headingFace() != outside)
                walker.setEdgeDirectionOnEdge(edge.vertex(0), 1);
            walker.advance();
            manip.setEndCondition(static_cast<int32_t>(newEdge), walker.distance());
        }
    }

    // Builds the closed ring of links for face f, one link for each edge that has a counterpart on
    // the surface. Collapsed edges are passed over, so the links on either side of one become
    // neighbours in the ring.
    void faceLinks(uint32_t f, const Face& face)
    {
        const uint32_t n = face.edgeCount();
        int32_t prev = -1;
        int32_t first = -1;
        uint8_t lastSide = 4;
        for (uint32_t step = 0; step < n; ++step) {
            // Starts at position 1 and ends at 0: for n = 4 the order is 1, 2, 3, 0.
            const uint32_t p = (step + 1) % n;
            const uint32_t e = face.edgeAt(p);
            uint32_t newEdge = 0;
            if (!newEdgeOf(e, newEdge))
                continue;
            const Edge& edge = mesh.edge(e);
            const Edge& before = mesh.edge(face.edgeAt(face.previousPosition(p)));
            // A link starts at the end that its edge shares with the preceding edge of the face,
            // whichever way the old edge was stored.
            const uint32_t start = before.hasVertex(edge.vertex(0))   ? edge.vertex(0)
                                   : before.hasVertex(edge.vertex(1)) ? edge.vertex(1)
                                                                      : NO_VERTEX;
            if (start == NO_VERTEX)
                refuse("Face " + std::to_string(f) + " of the old mesh is broken: its edges " +
                       std::to_string(face.edgeAt(face.previousPosition(p))) + " and " + std::to_string(e) +
                       " share no vertex.");
            const int32_t l = manip.createLink(-1);
            manip.attachLinkToEdge(static_cast<int32_t>(newEdge), l);
            manip.setLinkFace(l, static_cast<int32_t>(f));
            // The first link becomes the face's origin; later ones are chained to their
            // predecessor.
            if (prev == -1) {
                manip.setFaceOrigin(static_cast<int32_t>(f), l);
                first = l;
            } else {
                manip.setPrevLink(l, prev);
                manip.setNextLink(prev, l);
            }
            const uint8_t side = face.edgeSide(e);
            const uint32_t flags = target.links()[static_cast<uint32_t>(l)].Flags & ~cx4::kValenceOffsetMask;
            // The masked bits become 1 when this link continues the side of the link before it,
            // else 0. Links on sides 1, 1, 2 get 0, 1, 0.
            manip.setLinkFlags(l, flags | (side == lastSide ? 1u : 0u));
            lastSide = side;
            manip.setLinkVert(l, static_cast<int32_t>(vertexMap[start]));
            prev = l;
        }
        if (first == -1)
            refuse("Face " + std::to_string(f) + " of the old mesh has no edge between two real vertices.");
        // Closes the ring between the last link and the first; a single link is joined to itself.
        manip.setPrevLink(first, prev);
        manip.setNextLink(prev, first);
    }

    void faces()
    {
        for (FaceIterator it(mesh, 0); !it.done(); it.advance()) {
            const uint32_t f = it.current();
            const Face& face = mesh.face(f);
            if (face.isVirtual())
                continue;
            const ParamBox range = face.parameterRange(mesh);
            // A face of zero width or height has no area to carry over. Its opposite sides already
            // share new edges, so its neighbours meet there directly.
            if (isZeroKnot(range.s1 - range.s0) || isZeroKnot(range.t1 - range.t0))
                continue;
            // The new face takes the old index, which lets regularCompoundGrip compare faces of
            // both structures by number.
            manip.createFace(static_cast<int32_t>(f));
            if (face.isBorder())
                manip.setFaceHidden(static_cast<int32_t>(f), true);
            faceLinks(f, face);
        }
    }

    // The link of new edge e that leaves w, or -1.
    int32_t linkLeaving(uint32_t e, uint32_t w) const
    {
        const int32_t start = target.edges()[e].Link;
        int32_t l = start;
        // Follows the ring of links on the edge; the guard ends the search if that ring does not
        // come back to its start.
        for (uint64_t guard = 0; l >= 0 && guard < target.links().size(); ++guard) {
            if (target.links()[static_cast<uint32_t>(l)].Vert == static_cast<int32_t>(w))
                return l;
            l = target.links()[static_cast<uint32_t>(l)].Opp;
            if (l == start)
                break;
        }
        return -1;
    }

    // Walks ahead from an old vertex to the first vertex of another group and takes the edge to it
    // as the vert's direction d. False lets the caller try the next quarter.
    bool tryOrientation(MeshWalker walker, uint32_t w, int32_t d)
    {
        while (walker.valid()) {
            const uint32_t u = walker.neighbourVertex(0);
            if (!isRealVertex(u) || u >= vertexMap.size())
                return false;
            // Still inside the zero-distance group: the new surface has no edge here, so the walk
            // goes on.
            if (vertexMap[u] == w) {
                walker.advance();
                continue;
            }
            const auto found = edgeMap.find({std::min(w, vertexMap[u]), std::max(w, vertexMap[u])});
            if (found == edgeMap.end())
                return false;
            const int32_t link = linkLeaving(found->second, w);
            if (link == -1)
                return false;
            manip.setVertOrient(static_cast<int32_t>(w), link, d);
            return true;
        }
        return false;
    }

    void orientations()
    {
        // Each turn by 3 quarters lowers the direction number by one, modulo 4, so the orientation
        // describes the same compass whichever quarter succeeds.
        static constexpr int32_t kTries[4] = {0, 3, 2, 1};
        for (VertexIterator it(mesh, 0); !it.done(); it.advance()) {
            const uint32_t v = it.current();
            const uint32_t w = vertexMap[v];
            if (w == UNMAPPED)
                continue;
            // In a group with a star member just the star vertex may set the orientation.
            if (starMarks[w] && !mesh.isStarVertex(v))
                continue;
            // An earlier member of the group has already oriented the vert.
            if (target.verts()[w].OrientLink != -1)
                continue;
            MeshWalker walker(mesh, v, 0);
            for (int32_t t = 0; t < 4; ++t) {
                if (t > 0)
                    walker = walker.turned(3);
                if (tryOrientation(walker, w, kTries[t]))
                    break;
            }
        }
    }

    int32_t ringLinkCount(uint32_t e) const
    {
        const int32_t start = target.edges()[e].Link;
        int32_t count = 0;
        int32_t l = start;
        for (uint64_t guard = 0; l >= 0 && guard < target.links().size(); ++guard) {
            ++count;
            l = target.links()[static_cast<uint32_t>(l)].Opp;
            if (l == start)
                break;
        }
        return count;
    }

    // Gives each edge with a single link, one at the border, a second link without a face, then
    // chains these links into rings. The faces must be finished, since the link counts decide
    // which edges are borders.
    void borderLinkRings()
    {
        const auto& links = target.links();
        for (uint32_t e = 0; e < target.edges().size(); ++e) {
            if (!target.edges().isLive(e))
                continue;
            const int32_t count = ringLinkCount(e);
            // An edge whose faces were all passed over has no side to follow: no border link.
            if (count == 2 || count == 0)
                continue;
            const cx4::LinkData& firstLink = links[static_cast<uint32_t>(target.edges()[e].Link)];
            // The border link starts where the face link ends, so the two run in opposite
            // directions. The vert is read before createLink adds to the table that firstLink
            // points into.
            const auto x = static_cast<uint32_t>(links[static_cast<uint32_t>(firstLink.Next)].Vert);
            const int32_t b = manip.createLink(-1);
            manip.setLinkVert(b, static_cast<int32_t>(x));
            manip.setLinkFace(b, -1);
            const uint32_t flags = links[static_cast<uint32_t>(b)].Flags & ~cx4::kValenceOffsetMask;
            // The border offset is stored raised by one and cut to the mask, with the other flag
            // bits kept.
            manip.setLinkFlags(b, flags | (static_cast<uint32_t>(borderOffsets[x] + 1) & cx4::kValenceOffsetMask));
            manip.attachLinkToEdge(static_cast<int32_t>(e), b);
            borderLinks[x] = static_cast<uint32_t>(b);
        }
        for (const auto& [x, b] : borderLinks) {
            const EdgeKey& ends = edgeEnds[static_cast<uint32_t>(links[b].Edge)];
            // The border edge runs from x to y, so the link that leaves y is the successor of the
            // one that leaves x.
            const uint32_t y = ends.first == x ? ends.second : ends.first;
            const auto partner = borderLinks.find(y);
            if (partner == borderLinks.end())
                refuse("The border of the old mesh breaks off at vertex " + std::to_string(y) +
                       ": no border edge leaves it.");
            manip.setNextLink(static_cast<int32_t>(b), static_cast<int32_t>(partner->second));
            manip.setPrevLink(static_cast<int32_t>(partner->second), static_cast<int32_t>(b));
        }
    }
};

// The virtual faces round old vertex v (ring positions without a face do not count).
int32_t virtualFacesAround(const Corvex& mesh, uint32_t v)
{
    int32_t n = 0;
    for (AroundVertexIterator it(v, mesh); !it.done() && it.valid(); it.advance()) {
        const Face* face = it.faceAt() == NO_FACE ? nullptr : mesh.findFace(it.faceAt());
        if (face != nullptr && face->isVirtual())
            ++n;
    }
    return n;
}

bool standsOnRealVertex(const MeshWalker& walker)
{
    return walker.valid() && walker.onVertex() && isRealVertex(walker.currentVertex());
}

// A regular vertex's group laid out as the grid of its zero-distance cells, turned to the
// surface's compass, centred on its primary grip.
void regularCompoundGrip(const cx4::CorvexSurface& target, const Corvex& mesh, uint32_t g, uint32_t w,
                         cx4::CompoundGrip& compound, int32_t& primary)
{
    // The faces in the four compass slots of the new vert, later matched against the corners of
    // the grid. Without a usable orientation they stay -1.
    int32_t expected[4] = {-1, -1, -1, -1};
    const cx4::VertData& vert = target.verts()[w];
    if (vert.OrientLink != -1 && vert.OrientDirection >= 0 && vert.OrientDirection < 4) {
        cx4::MeshWalker walker(cx4::LinkHandle(vert.OrientLink, &target), cx4::LEFT_HANDED, 0);
        int32_t link = vert.OrientLink;
        walker.faceLink(link, vert.OrientDirection);
        walker.updateCompass();
        for (int32_t i = 0; i < 4; ++i)
            expected[i] = walker.getCompassFace(i).index();
    }

    using Key = std::pair<int32_t, int32_t>; // (i, j)
    // Each cell keeps a walker on its vertex, turned to the same bearing as the first, so compass
    // slot k means the same grid direction in every cell.
    std::map<Key, MeshWalker> cells;
    cells.emplace(Key{0, 0}, MeshWalker(mesh, g, 0));
    int32_t imin = 0, imax = 0, jmin = 0, jmax = 0;
    static constexpr int32_t kStep[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
    for (bool grew = true; grew;) {
        grew = false;
        // Inserting into a std::map leaves its iterators and references valid, so cells can be
        // added during this loop. One placed before the current key is missed in this pass, hence
        // the repeat while the grid grew.
        for (auto& [key, walker] : cells) {
            for (int32_t k = 0; k < 4; ++k) {
                const Key next{key.first + kStep[k][0], key.second + kStep[k][1]};
                const uint32_t edge = walker.compassEdge(static_cast<uint32_t>(k));
                if (cells.count(next) != 0 || edge == NO_EDGE || !isZeroKnot(mesh.edgeInterval(edge)))
                    continue;
                MeshWalker stepped = walker.turned(static_cast<uint32_t>(k));
                stepped.advance();
                if (!standsOnRealVertex(stepped))
                    continue;
                // A group cannot fill more cells than the mesh has vertices; beyond that the walk
                // is going round in circles.
                if (cells.size() >= mesh.vertexCount())
                    refuse("The zero-distance group of old vertex " + std::to_string(g) + " does not close.");
                // Undoes the turn made for the step: after k = 1 the walker turns by 3 more and
                // faces as before.
                cells.emplace(next, stepped.turned(static_cast<uint32_t>((4 - k) % 4)));
                imin = std::min(imin, next.first);
                imax = std::max(imax, next.first);
                jmin = std::min(jmin, next.second);
                jmax = std::max(jmax, next.second);
                grew = true;
            }
        }
    }

    int32_t width = imax - imin + 1;
    int32_t height = jmax - jmin + 1;
    // Stored row by row, with j as row and i as column, both counted from their minimum; -1 marks
    // a cell that no vertex fills.
    std::vector<int32_t> grid(static_cast<size_t>(width) * static_cast<size_t>(height), -1);
    for (const auto& [key, walker] : cells)
        grid[static_cast<size_t>((key.second - jmin) * width + (key.first - imin))] =
            static_cast<int32_t>(walker.currentVertex());
    const auto cornerFace = [&](int32_t i, int32_t j, uint32_t slot) {
        const auto it = cells.find({i, j});
        if (it == cells.end())
            return -1;
        const uint32_t f = it->second.compassFace(slot);
        const Face* face = f == NO_FACE ? nullptr : mesh.findFace(f);
        return face == nullptr || face->isVirtual() ? -1 : static_cast<int32_t>(f);
    };
    int32_t corners[4] = {cornerFace(imax, jmax, 0), cornerFace(imax, jmin, 1), cornerFace(imin, jmin, 2),
                          cornerFace(imin, jmax, 3)};
    // Turns the grid by quarters until its outer corner faces agree with the surface's compass.
    // Entry (r, c) moves to row c, column height - 1 - r, so one row of three becomes three rows
    // of one. Without a match, four turns bring back the first layout.
    for (int32_t turns = 0; turns < 4 && !std::equal(corners, corners + 4, expected); ++turns) {
        std::vector<int32_t> rotated(grid.size(), -1);
        for (int32_t r = 0; r < height; ++r)
            for (int32_t c = 0; c < width; ++c)
                rotated[static_cast<size_t>(c * height + (height - 1 - r))] = grid[static_cast<size_t>(r * width + c)];
        grid.swap(rotated);
        std::swap(width, height);
        std::rotate(corners, corners + 1, corners + 4);
    }

    // The middle cell is the default; with an even size it is the one past the centre.
    int32_t col = width / 2;
    int32_t row = height / 2;
    int32_t best = 0;
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            const int32_t v = grid[static_cast<size_t>(r * width + c)];
            if (v < 0)
                continue; // an absent cell cannot hold the primary grip
            const int32_t n = virtualFacesAround(mesh, static_cast<uint32_t>(v));
            // An odd number of virtual faces outweighs two, and two outweighs the rest; distance
            // from the middle breaks ties. One virtual face one cell off the middle scores 4095. A
            // cell without a bonus cannot exceed 0, so it does not displace the default.
            const int32_t score = ((n % 2 == 1) ? 4096 : n == 2 ? 2048 : 0) - (std::abs(width / 2 - c) + std::abs(height / 2 - r));
            if (score > best) {
                best = score;
                col = c;
                row = r;
            }
        }
    }
    // The number of cells from the primary to each border of the grid. With width 3, height 2 and
    // the primary at column 1, row 1, this is 0, 1, 1, 1.
    const std::vector<int32_t> spokes{height - row - 1, col, row, width - col - 1};
    compound.assign(spokes);
    primary = grid[static_cast<size_t>(row * width + col)];
    if (compound.Valence == 0)
        return;
    const auto cell = [&](int32_t c, int32_t r) { return grid[static_cast<size_t>(r * width + c)]; };
    for (int32_t s = 0; s < 4; ++s) {
        // Sector s covers i steps along its own spoke and j steps towards the next one. i starts
        // at 1 because the primary grip itself is bound separately.
        for (int32_t i = 1; i <= spokes[static_cast<size_t>(s)]; ++i) {
            for (int32_t j = 0; j <= spokes[static_cast<size_t>((s + 1) % 4)]; ++j) {
                const int32_t grip = s == 0   ? cell(col - j, row + i)
                                     : s == 1 ? cell(col - i, row - j)
                                     : s == 2 ? cell(col + j, row - i)
                                              : cell(col + i, row + j);
                compound.setGrip(compound.entryIndex(s, i - 1, j), grip);
            }
        }
    }
}

// A star vertex's compound grip: one sector per pair of spokes, read by walking the old mesh.
void starCompoundGrip(const Corvex& mesh, uint32_t g, cx4::CompoundGrip& compound)
{
    const uint32_t f = mesh.vertex(g).mFace;
    const Face* face = f == NO_FACE ? nullptr : mesh.findFace(f);
    if (face == nullptr)
        return;
    const uint32_t p = face->positionBeforeVertex(g, mesh);
    if (p == NO_POSITION)
        return;
    MeshWalker walker(mesh, g, 0);
    walker.setEdgeDirectionAtVertex(face->edgeAt(p), face->isTJunctionAt(p) ? 3 : 0);

    std::vector<MeshWalker> spokeWalkers;
    std::vector<int32_t> lengths;
    // Seeing this edge again after turning tells that all spokes have been visited.
    const uint32_t firstEdge = walker.compassEdge(0);
    while (walker.valid()) {
        if (spokeWalkers.size() > 255)
            refuse("Star vertex " + std::to_string(g) + " of the old mesh has no end to its spokes.");
        // Starts at -1 because the loop also counts the star vertex: with two more vertices at
        // zero distance the length is 2.
        int32_t length = -1;
        for (MeshWalker copy = walker; standsOnRealVertex(copy) && isZeroKnot(copy.distance()); copy.advance())
            ++length;
        lengths.push_back(length);
        spokeWalkers.push_back(walker);
        walker = walker.turned(3);
        if (!walker.valid() || walker.compassEdge(0) == firstEdge)
            break;
    }
    compound.assign(lengths);
    if (compound.Valence == 0)
        return;
    const auto valence = static_cast<int32_t>(lengths.size());
    for (int32_t s = 0; s < valence; ++s) {
        // Starts one step out on spoke s; each round of j then shifts this walker sideways towards
        // the next spoke, while a copy reads along the row.
        MeshWalker rowWalker = spokeWalkers[static_cast<size_t>(s)];
        rowWalker.advance();
        for (int32_t j = 0; j <= lengths[static_cast<size_t>((s + 1) % valence)]; ++j) {
            MeshWalker copy = rowWalker;
            for (int32_t i = 1; i <= lengths[static_cast<size_t>(s)]; ++i) {
                // A place where the walk is not on a real vertex is stored as -1.
                const int32_t grip = standsOnRealVertex(copy) ? static_cast<int32_t>(copy.currentVertex()) : -1;
                compound.setGrip(compound.entryIndex(s, i - 1, j), grip);
                copy.advance();
            }
            rowWalker = rowWalker.turned(3);
            rowWalker.advance();
            if (isZeroKnot(rowWalker.distance()))
                rowWalker = rowWalker.turned(1);
        }
    }
}

} // namespace

// Inserts vertices opposite those that face the inside of an edge at zero distance, pass after
// pass, since a new vertex can face another edge in turn. It returns when a pass finds no such
// place, which is what lets zero-width faces collapse cleanly onto shared edges.
void splitAcrossZeroWidthFaces(Corvex& mesh)
{
    // Every pass inserts at least one vertex; a mesh needs no more passes than it has edges.
    const uint64_t passBound = static_cast<uint64_t>(mesh.edgeCount()) + mesh.vertexCount() + 1;
    for (uint64_t pass = 0;; ++pass) {
        if (pass > passBound)
            refuse("The zero-width faces of the old mesh cannot be lined up: the knot insertions do not end.");
        std::vector<uint32_t> vertices;
        for (VertexIterator it(mesh, 0); !it.done(); it.advance())
            vertices.push_back(it.current());
        std::vector<std::pair<uint32_t, double>> hits;
        for (const uint32_t v : vertices) {
            for (int32_t c = 0; c < 4; ++c) {
                MeshWalker walker(mesh, v, c);
                walker.advance();
                if (walker.valid() && walker.distance() == 0.0 && !walker.onVertex() && walker.onEdge())
                    hits.emplace_back(walker.currentEdge(), walker.parameter());
            }
        }
        if (hits.empty())
            return;
        // Sorted by edge and then from the highest parameter down. Inserting 0.8 before 0.3 leaves
        // the lower knot on the old edge, with its parameter unchanged.
        std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : a.second > b.second;
        });
        std::vector<uint32_t> edges;
        std::vector<double> parameters;
        for (size_t k = 0; k < hits.size(); ++k) {
            // Two vertices may face the same point of an edge; one knot serves both.
            if (k > 0 && hits[k].first == hits[k - 1].first &&
                std::fabs(hits[k].second - hits[k - 1].second) <= KNOT_TOLERANCE)
                continue;
            edges.push_back(hits[k].first);
            parameters.push_back(hits[k].second);
        }
        if (!mesh.insertEdgeKnots(edges, parameters, NO_VERTEX))
            refuse("The zero-width faces of the old mesh cannot be lined up: a knot insertion failed.");
    }
}

// Binds a primary grip to each vert and lays out the remaining grips of its group. Each vert is
// handled once, by the first member that is able to describe it.
void buildCompoundGrips(cx4::CorvexSurface& target, cx4::TopologyManip& manip, const Corvex& mesh,
                        const std::vector<uint32_t>& vertexMap)
{
    cx4::FnGrip grips(target);
    std::vector<bool> processed(target.verts().size(), false);
    std::vector<int32_t> firstMember(target.verts().size(), -1);
    std::vector<uint32_t> live;
    for (VertexIterator it(mesh, 0); !it.done(); it.advance())
        live.push_back(it.current());
    for (const uint32_t g : live) {
        const uint32_t w = vertexMap[g];
        if (w == UNMAPPED || processed[w])
            continue;
        if (firstMember[w] == -1)
            firstMember[w] = static_cast<int32_t>(g);
        const cx4::VertHandle vert(static_cast<int32_t>(w), &target);
        // The valence is brought up to date before compassCount decides between the grid and the
        // star layout.
        vert.updateValence();
        cx4::CompoundGrip compound;
        if (vert.compassCount() == 4) {
            int32_t primary = static_cast<int32_t>(g);
            regularCompoundGrip(target, mesh, g, w, compound, primary);
            grips.bindGripToVert(manip, static_cast<int32_t>(w), primary);
        } else {
            // Another member of the group may be the star vertex, so the vert stays unprocessed
            // until that one comes up.
            if (!mesh.isStarVertex(g))
                continue;
            grips.bindGripToVert(manip, static_cast<int32_t>(w), static_cast<int32_t>(g));
            starCompoundGrip(mesh, g, compound);
        }
        grips.setCompoundGrip(manip, static_cast<int32_t>(w), compound);
        processed[w] = true;
    }
    // An irregular vertex without a star member (a loose vertex, an open border without a
    // virtual ring) would keep no grip at all: its first member's grip stays its grip.
    for (uint32_t w = 0; w < processed.size(); ++w)
        if (!processed[w] && firstMember[w] != -1)
            grips.bindGripToVert(manip, static_cast<int32_t>(w), firstMember[w]);
}

// Lists what the conversion drops. It reads the mesh without changing it, and the two counters are
// reported when they differ from 1.
void reportNotCarried(const Corvex& mesh, OldTextReport& report)
{
    uint64_t textured = 0;
    for (FaceIterator it(mesh, 0); !it.done(); it.advance())
        textured += mesh.face(it.current()).hasTextureCoords() ? 1 : 0;
    if (textured != 0)
        report.addNotCarried("texture coordinates of " + std::to_string(textured) + " faces not carried");
    if (mesh.extensionAt(GeometrySetData::TYPE_ID) != nullptr)
        report.addNotCarried("geometry sets not carried");
    if (mesh.extensionAt(NunurbsData::TYPE_ID) != nullptr)
        report.addNotCarried("non-uniform knot data not carried");
    if (mesh.mExtractionType != 1)
        report.addNotCarried("extraction type " + std::to_string(mesh.mExtractionType) + " not carried");
    if (mesh.mSubdivisionCount != 1)
        report.addNotCarried("subdivision count " + std::to_string(mesh.mSubdivisionCount) + " not carried");
}

void convertToSurface(cx4::CorvexSurface& target, const Corvex& source)
{
    target.clear();
    cx4::TopologyManip manip(target);
    cx4::FnGrip(target).createOddGripMap(manip, 0);
    // Lining up the zero-width faces inserts vertices, so it works on a copy and the source stays
    // as it was. It must come before the Conversion, whose tables are sized by the vertex count.
    Corvex mesh(source);
    splitAcrossZeroWidthFaces(mesh);

    Conversion conversion{target, manip, mesh, {}, {}, {}, {}, {}, {}};
    conversion.gripsAndVertices();
    conversion.edges();
    conversion.endConditions();
    conversion.faces();
    conversion.orientations();
    conversion.borderLinkRings();
    buildCompoundGrips(target, manip, mesh, conversion.vertexMap);
    // Reached when no step has refused the mesh, after the grips are bound.
    manip.commitStep();
}

} // namespace cx
