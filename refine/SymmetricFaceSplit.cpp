// TopologyEditor::connectVertsSymmetric: the face split repeated at every symmetric image of
// the face. Images that fall into one face (a face on a mirror plane) are resolved on a
// planar layout of that face: duplicates go, crossing cuts split each other's edges and run
// through the crossing vertices.
#include "refine/TopologyEditor.h"

#include "navigation/IFace.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertStar.h"
#include "refine/EditorMeshReads.h"
#include "refine/SymmetryServices.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"

#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

namespace cx4 {

namespace {

using Cut = std::pair<int32_t, int32_t>;

// A point, or the difference of two points, in the unit-circle layout of one face; it has nothing
// to do with the positions of the surface's vertices in space.
struct Planar {
    double x = 0.0;
    double y = 0.0;
};

// The flag of a vertex in a face: the vertex, the edge of its link there, the face.
FlagTriple flagInFace(const CorvexSurface& s, int32_t vert, int32_t face)
{
    // A dead face and a vertex that is not on the face both yield all -1, so the caller needs to
    // test only the edge field.
    if (!isLiveFace(s, face))
        return {-1, -1, -1};
    IFace walk(&s, face);
    if (!walk.seekVert(vert))
        return {-1, -1, -1};
    return {vert, walk.getEdgeIndex(), face};
}

// The face's vertices on a regular polygon: corner k at angle 2 pi k / n from the first corner
// at or after the origin, side vertices spread by their knot distance along the side.
std::map<int32_t, Planar> layOut(const CorvexSurface& s, int32_t face)
{
    std::map<int32_t, Planar> layout;
    IFace walk(&s, face);
    std::vector<int32_t> links;
    walk.appendLinks(links);
    const auto count = static_cast<int32_t>(links.size());
    // Rotates the walk so that it begins at a corner, a link whose valence offset is 0. A face
    // without one gives an empty layout, which makes resolveCrossingCuts skip its cuts.
    int32_t first = 0;
    while (first < count && valenceOffset(linkOrNone(s, links[first])) != 0)
        ++first;
    if (first == count)
        return layout;
    std::vector<int32_t> corners;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t link = links[(first + k) % count];
        if (valenceOffset(linkOrNone(s, link)) == 0)
            corners.push_back(k);
    }
    const auto n = static_cast<int32_t>(corners.size());
    // With four corners the points are (1,0), (0,1), (-1,0), (0,-1). The modulo closes the ring:
    // the last side ends at the point of corner 0.
    const auto cornerPoint = [&](int32_t c) {
        const double angle = 2.0 * std::numbers::pi * (c % n) / n;
        return Planar{std::cos(angle), std::sin(angle)};
    };
    for (int32_t c = 0; c < n; ++c) {
        const int32_t start = corners[c];
        const int32_t end = c + 1 < n ? corners[c + 1] : count;
        const Planar p0 = cornerPoint(c);
        const Planar p1 = cornerPoint(c + 1);
        const double length = sideKnotLength(s, links[(first + start) % count]);
        double along = 0.0;
        for (int32_t k = start; k < end; ++k) {
            const int32_t link = links[(first + k) % count];
            // The corner takes 0 without a division, so a side of zero length puts its vertices on
            // its first corner. Otherwise intervals 1 and 3 between (1,0) and (0,1) give the
            // middle vertex f = 1/4 and the point (0.75, 0.25).
            const double f = k == start || length <= 0.0 ? 0.0 : along / length;
            layout[linkOrNone(s, link).Vert] = {(1.0 - f) * p0.x + f * p1.x, (1.0 - f) * p0.y + f * p1.y};
            along += linkKnotInterval(&s, link);
        }
    }
    return layout;
}

} // namespace

// Works in three stages: gather the images, the reference flags and their orbits while the
// topology is untouched; cut face by face; then link the partners and run the upkeep. The order
// matters because the gathering reads elements and partners that the later stages change. The
// result is the first edge made inside the given face, and stays a default handle when none was
// made there.
EdgeHandle TopologyEditor::connectVertsSymmetric(TopologyManip& manip, int32_t first, int32_t second,
                                                 int32_t face, double interval)
{
    CorvexSurface& s = *mSurface;
    if (!isAnySymmetryActive(s))
        return connectVerts(manip, first, second, face, interval);

    std::vector<FlagTriple> firstImages, secondImages;
    const FlagTriple firstFlag = flagInFace(s, first, face);
    const FlagTriple secondFlag = flagInFace(s, second, face);
    if (firstFlag[1] != -1 && secondFlag[1] != -1) {
        collectFlagImages(s, firstFlag, firstImages);
        collectFlagImages(s, secondFlag, secondImages);
    }
    std::map<int32_t, std::vector<Cut>> cuts;
    std::set<int32_t> failed;
    // Both lists are paired by index, so entry k of each must come from the same symmetric copy.
    // When an end had no flag the lists stay empty and no cut is made.
    for (size_t k = 0; k < firstImages.size() && k < secondImages.size(); ++k) {
        const int32_t a = firstImages[k][0];
        const int32_t b = secondImages[k][0];
        const int32_t g = firstImages[k][2];
        if (isLiveFace(s, g) && IFace(&s, g).containsVert(a) && IFace(&s, g).containsVert(b))
            cuts[g].push_back({a, b});
        else
            failed.insert(g);
    }

    // The reference edit: the images of the face's lowest edge, and the link each keeps in its
    // image face, whose face after the cuts is the piece still holding that edge.
    std::vector<FlagTriple> references;
    std::vector<int32_t> kept;
    if (isLiveFace(s, face)) {
        std::set<int32_t> edges;
        IFace(&s, face).collectEdges(edges);
        if (!edges.empty()) {
            const int32_t e0 = *edges.begin();
            collectFlagImages(s, {linkOrNone(s, edgeOrNone(s, e0).Link).Vert, e0, face}, references);
        }
    }
    // Grouped before the cuts change the partners the grouping reads.
    std::vector<FlagOrbit> orbits;
    // The orbits have to be collected before the loop below, which already clears reflections of
    // the image faces.
    if (!references.empty())
        collectFlagOrbits(s, references, orbits);
    for (const FlagTriple& image : references) {
        kept.push_back(EdgeHandle(image[1], &s).linkOnFace(image[2]).index());
        clearFaceReflectionsOf(manip, image[2]);
    }

    EdgeHandle result;
    double running = interval;
    // The interval stored on each edge made here is the one requested for the next, so the single
    // cuts follow what the first one received rather than the raw argument.
    const auto single = [&](int32_t a, int32_t b, int32_t g) {
        const EdgeHandle made = connectVerts(manip, a, b, g, running);
        if (made.index() == -1)
            return;
        running = edgeOrNone(s, made.index()).KnotInterval;
        if (result.index() == -1 && g == face)
            result = made;
    };
    // Faces come in ascending index, so the caller's face need not be first. The images of one
    // face reduce to a single cut or go to the planar layout together.
    for (auto& [g, list] : cuts) {
        if (list.size() == 1) {
            single(list[0].first, list[0].second, g);
            continue;
        }
        std::vector<Cut> distinct;
        for (const Cut& cut : list) {
            bool seen = false;
            // A cut and its reverse are the same edge: (3,7) and (7,3) leave one entry, whereas
            // (3,7) and (5,9) leave two.
            for (const Cut& earlier : distinct)
                seen = seen || earlier == cut || earlier == Cut{cut.second, cut.first};
            if (!seen)
                distinct.push_back(cut);
        }
        if (distinct.size() == 1) {
            single(distinct[0].first, distinct[0].second, g);
            continue;
        }
        // One or two corners give a layout without area, where crossings cannot be computed; such
        // a face is left uncut. Liveness is asked again because earlier rounds have edited the
        // topology.
        if (!isLiveFace(s, g) || IFace(&s, g).getSideCount() < 3)
            continue;
        resolveCrossingCuts(manip, g, distinct, face, result);
    }

    // Keeps the length and order of the references, since the orbits address partners by slot.
    // Slots whose face could not be cut stay -1 and so remain unlinked.
    std::vector<FlagTriple> partners(references.size(), FlagTriple{-1, -1, -1});
    bool partnered = false;
    for (size_t i = 0; i < references.size(); ++i) {
        if (failed.count(references[i][2]) != 0)
            continue;
        // Vertex and edge are those from before the cuts, but the face is read afresh through the
        // kept link, because a cut may have put that link on a new face.
        partners[i] = {references[i][0], references[i][1], kept[i] == -1 ? -1 : linkOrNone(s, kept[i]).Face};
        partnered = true;
    }
    if (partnered)
        registerOrbitReflections(manip, orbits, partners);
    updateSymmetriesAfterEdit(manip);
    return result;
}

// Inserts the cuts one after another, each against the edges made by those before it. The layout
// is computed once from the uncut face and only gains the crossing vertices; made holds the inner
// edges and pieces the faces that g has been divided into. Both must stay complete, as the
// crossing search, the chain and the interval passes rely on them. Expects a live face g.
void TopologyEditor::resolveCrossingCuts(TopologyManip& manip, int32_t g, const std::vector<std::pair<int32_t, int32_t>>& cuts,
                                         int32_t callerFace, EdgeHandle& result)
{
    CorvexSurface& s = *mSurface;
    const double tol = s.tolerance();
    std::map<int32_t, Planar> layout = layOut(s, g);
    std::set<int32_t> prior;
    IFace(&s, g).collectEdges(prior);
    std::set<int32_t> made;
    std::set<int32_t> pieces{g};

    for (const auto& [a, b] : cuts) {
        if (layout.count(a) == 0 || layout.count(b) == 0)
            continue;
        const Planar A = layout.at(a);
        const Planar D{layout.at(b).x - A.x, layout.at(b).y - A.y};

        struct Crossing {
            int32_t edge;
            double t;
        };
        std::vector<Crossing> crossings;
        // Only inner edges are tested, so the first cut finds no crossings and runs straight from
        // a to b.
        for (const int32_t e : made) {
            const LinkData& own = linkOrNone(s, edgeOrNone(s, e).Link);
            const int32_t v0 = own.Vert;
            const int32_t v1 = linkOrNone(s, own.Next).Vert;
            if (layout.count(v0) == 0 || layout.count(v1) == 0)
                continue;
            const Planar P0 = layout.at(v0);
            const Planar P1 = layout.at(v1);
            const Planar d{P1.x - P0.x, P1.y - P0.y};
            // Solves A + along * D = P0 + t * d by cross products. For an edge from (1,0) to
            // (-1,0) and a cut from (0,1) to (0,-1), det is -4 and both along and t are 0.5, the
            // centre. A det near zero means parallel lines, which are passed over.
            const double det = d.y * D.x - D.y * d.x;
            if (det == 0.0 || std::abs(det) <= tol)
                continue;
            const double along = ((A.y - P0.y) * d.x - d.y * (A.x - P0.x)) / det;
            if (along < -tol || along > 1.0 + tol)
                continue;
            const double t = ((A.y - P0.y) * D.x - D.y * (A.x - P0.x)) / det;
            if (t < -tol || t > 1.0 + tol)
                continue;
            // Splitting waits until the search is over, because it adds edges to the set being
            // walked here.
            crossings.push_back({e, t});
        }

        std::set<int32_t> through;
        for (const Crossing& c : crossings) {
            const LinkData& own = linkOrNone(s, edgeOrNone(s, c.edge).Link);
            const int32_t v0 = own.Vert;
            const int32_t v1 = linkOrNone(s, own.Next).Vert;
            // A crossing at an end of the edge reuses that vertex instead of splitting off a tiny
            // edge. When a third cut meets the point where two others cross, several edges report
            // the same vertex and the set keeps it once.
            if (c.t == 0.0 || std::abs(c.t) <= tol) {
                through.insert(v0);
                continue;
            }
            if (c.t == 1.0 || std::abs(c.t - 1.0) <= tol) {
                through.insert(v1);
                continue;
            }
            const Planar P0 = layout.at(v0);
            const Planar P1 = layout.at(v1);
            const double k = edgeOrNone(s, c.edge).KnotInterval;
            // The split position is a knot distance, not a fraction: t = 0.5 on an edge of
            // interval 2 is passed as 1.0.
            const int32_t v = splitEdge(manip, c.edge, c.t * k, -1.0).index();
            if (v == -1)
                continue;
            // Edges with an end outside the layout are ignored by the crossing search, so the new
            // vertex needs its point before the next cut.
            layout[v] = {P0.x + c.t * (P1.x - P0.x), P0.y + c.t * (P1.y - P0.y)};
            through.insert(v);
            // The split leaves c.edge as one half; the other is found as the first different edge
            // at the new vertex. If it were not added to made, later cuts would miss crossings on
            // it and its interval would not be settled below.
            VertStar star(&s, v);
            for (int32_t i = 0; i < star.size(); ++i) {
                const int32_t beyond = s.links()[star.linkAt(i)].Edge;
                if (beyond != c.edge) {
                    made.insert(beyond);
                    break;
                }
            }
        }

        // The chain from a through the crossing vertices to b; it stops where no piece
        // offers a next vertex.
        std::vector<std::pair<int32_t, int32_t>> chain;
        int32_t current = a;
        int32_t previousFace = -1;
        // The whole route is planned before any piece is cut. One crossing vertex needs two steps,
        // so the bound of through.size() + 1 steps is just enough and also ends a walk that does
        // not reach b.
        for (size_t steps = 0; current != b && steps <= through.size(); ++steps) {
            int32_t nextFace = -1, nextVert = -1;
            VertStar star(&s, current);
            for (int32_t i = 0; i < star.size() && nextVert == -1; ++i) {
                // The piece just crossed is excluded. Otherwise, with two crossing vertices on one
                // piece, the walk could step from the second back to the first.
                const int32_t h = s.links()[star.linkAt(i)].Face;
                if (pieces.count(h) == 0 || h == previousFace)
                    continue;
                std::vector<int32_t> verts;
                IFace(&s, h).appendVerts(verts);
                for (const int32_t v : verts) {
                    if (v != current && (v == b || through.count(v) != 0)) {
                        nextFace = h;
                        nextVert = v;
                        break;
                    }
                }
            }
            if (nextVert == -1)
                break;
            chain.push_back({nextFace, nextVert});
            previousFace = nextFace;
            current = nextVert;
        }

        current = a;
        for (const auto& [h, next] : chain) {
            int32_t from = current, to = next;
            // The interval passed here is provisional; the passes at the end of the method replace
            // it.
            const EdgeHandle edge = connectVerts(manip, from, to, h, -1.0);
            if (edge.index() != -1) {
                made.insert(edge.index());
                const LinkData& own = linkOrNone(s, edgeOrNone(s, edge.index()).Link);
                // Of the two faces at the new edge, the one that is not h joins the set, which
                // already contains h.
                pieces.insert(own.Face != h ? own.Face : linkOrNone(s, own.Opp).Face);
                // A crossed cut consists of several edges; the caller gets the first one made.
                if (result.index() == -1 && g == callerFace)
                    result = edge;
            }
            current = next;
        }
    }

    // Intervals of the new edges from the opposite sides of the four-sided pieces; the
    // average where that cannot settle them.
    if (made.empty())
        return;
    // Taken before any interval is changed, so the fallback does not depend on how far the passes
    // got.
    double sum = 0.0;
    for (const int32_t e : made)
        sum += edgeOrNone(s, e).KnotInterval;
    const double average = sum / static_cast<double>(made.size());
    // Edges whose interval counts as given. It starts with the border of the uncut face and grows
    // as inner edges receive theirs.
    std::set<int32_t> known = prior;
    std::set<int32_t> finished;
    // With all set, every inner edge is overwritten, including those already derived; otherwise
    // only those still unknown are.
    const auto giveAverage = [&](bool all) {
        for (const int32_t e : made)
            if (all || known.count(e) == 0)
                manip.setInterval(e, average);
    };
    // A backstop for passes that keep reporting progress without finishing. Two cuts crossing once
    // give 4 pieces and 4 inner edges, hence a bound of 9.
    const size_t passBound = pieces.size() + made.size() + 1;
    for (size_t pass = 0; finished.size() < pieces.size(); ++pass) {
        bool progress = false;
        for (const int32_t f : pieces) {
            if (finished.count(f) != 0)
                continue;
            IFacePos walk(&s, f);
            // Opposite sides exist only on four-sided pieces, so a single piece of another kind
            // drops the derivation for the whole face.
            if (walk.getSideCount() != 4) {
                giveAverage(true);
                return;
            }
            double length[4] = {0.0, 0.0, 0.0, 0.0};
            bool whole[4] = {true, true, true, true};
            int32_t firstEdge[4] = {-1, -1, -1, -1};
            for (int32_t k = 0; k < walk.getLinkCount(); ++k) {
                const int32_t side = walk.getSide(k);
                if (side < 0 || side > 3)
                    continue;
                const int32_t e = walk.getEdgeIndex(k);
                if (firstEdge[side] == -1)
                    firstEdge[side] = e;
                whole[side] = whole[side] && known.count(e) != 0;
                length[side] += linkKnotInterval(&s, walk.getLinkIndex(k));
            }
            // A side with an unknown edge counts as 0, so that it differs from a known opposite
            // side and gets filled in. With 2.0 facing a new edge, the comparison is 2.0 against 0
            // and the new edge receives 2.0.
            for (int32_t side = 0; side < 4; ++side)
                if (!whole[side])
                    length[side] = 0.0;
            bool settled[2] = {false, false};
            for (int32_t pair = 0; pair < 2; ++pair) {
                const int32_t near = pair, far = pair + 2;
                if (firstEdge[near] == -1 || firstEdge[far] == -1)
                    continue;
                if (std::abs(length[near] - length[far]) > tol) {
                    if (known.count(firstEdge[near]) == 0) {
                        manip.setInterval(firstEdge[near], length[far]);
                        known.insert(firstEdge[near]);
                    } else {
                        manip.setInterval(firstEdge[far], length[near]);
                        known.insert(firstEdge[far]);
                    }
                    settled[pair] = true;
                    progress = true;
                } else {
                    // Two equal sides are settled only if they have length. Two unknown sides
                    // compare as 0 and 0 and must wait until a neighbouring piece fills an edge
                    // they share, which is why several passes may be needed.
                    settled[pair] = length[near] > tol;
                }
            }
            if (settled[0] && settled[1]) {
                finished.insert(f);
                progress = true;
            }
        }
        if (!progress || pass > passBound) {
            // Further passes would change nothing.
            giveAverage(false);
            return;
        }
    }
}

} // namespace cx4
