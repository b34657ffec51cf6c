// Boundary spokes: where a T-junction meets the boundary no line of edges can be extended,
// so the vertex's compound grip gets a longer spoke and the pieces move to the grips that
// fit them.
#include "refine/ExactInsertion.h"

#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "grips/GripIterator.h"
#include "navigation/MeshWalker.h"
#include "navigation/SpokeWalker.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"

#include <utility>

namespace cx4 {

namespace {

} // namespace

void ExactInsertion::noteSplitEdge(TopologyManip& manip, int32_t edge)
{
    const auto& edges = mSurface->edges();
    const auto& links = mSurface->links();
    if (edge < 0 || edge >= static_cast<int32_t>(edges.size()))
        return;
    const int32_t own = edges[edge].Link;
    if (own < 0)
        return;
    const auto bound = static_cast<int32_t>(links.size()) + 1;
    bool interior = true;
    int32_t steps = 0;
    for (int32_t l = own; l >= 0 && steps < bound; ++steps) {
        if (links[l].Face < 0)
            interior = false;
        l = links[l].Opp;
        if (l == own)
            break;
    }
    if (interior)
        return;
    const int32_t ends[2] = {links[links[own].Next].Vert, links[own].Vert};
    FnGrip grips(*mSurface);
    for (const int32_t v : ends) {
        // Only a vertex with a regular orientation has a compass to read the gap on.
        if (v < 0 || v >= static_cast<int32_t>(mSurface->verts().size()) ||
            mSurface->verts()[v].OrientDirection < NORTH || mSurface->verts()[v].OrientDirection > WEST)
            continue;
        VertCompass compass(mSurface, v);
        if (!compass.findBoundary())
            continue;
        compass.seekFace(-1);
        if (compass.getValenceOffset() != 1)
            continue; // the gap does not span two compass slots
        const VertHandle vert(v, mSurface);
        vert.updateValence();
        const int32_t valence = vert.valence();
        if (valence <= 0)
            continue;
        const int32_t b = ((compass.getCompass() - 1) % valence + valence) % valence;
        const CompoundGrip& compound = grips.getCompoundGrip(v);
        if (b < compound.Valence && compound.spokeLength(b) >= 1)
            continue;
        refineVert(manip, v, b < 4 ? kCompassOfDirection[b] : INVALID_DIRECTION);
    }
}

void ExactInsertion::refineVert(TopologyManip& manip, int32_t vert, int32_t direction)
{
    // A direction outside the compass has no spoke to lengthen.
    if (direction < NORTH || direction > WEST || vert < 0)
        return;
    const int32_t c = kCompassOfDirection[direction];
    disableSymmetry(manip);
    const VertHandle v(vert, mSurface);
    for (const int32_t code : {0, 2}) {
        MeshWalker walker(v, c, code, 0);
        if (!walker.isValid())
            continue;
        walker.step();
        if (walker.isValid() && walker.isOnVert())
            for (const int32_t g : collectVertGrips(mSurface, walker.getVert().index())) {
                // A grip the running face refinement made (the vertex of a border edge it
                // split) has no old function to split: pending its whole present function
                // would count it beside the parts the nested pass hands it.
                if (madeInStep(g))
                    acceptIfNew(g);
                else
                    ensurePending(g);
            }
    }
    // The spoke changes the knots of the vertex's own grips, which the caller pends after it.
    for (const int32_t g : collectVertGrips(mSurface, vert))
        keepOwnPiece(g);
    for (SpokeWalker row(mSurface, vert, c, true); !row.isDone(); row.next())
        if (row.getGrip() >= 0)
            keepOwnPiece(row.getGrip());
    FnGrip(*mSurface).reshapeSpoke(manip, v, c, 1);
    for (SpokeWalker row(mSurface, vert, c, true); !row.isDone(); row.next())
        if (row.getGrip() >= 0)
            acceptIfNew(row.getGrip());
}

void ExactInsertion::runVertRefinements(TopologyManip& manip, const std::vector<VertRefinement>& records)
{
    for (const VertRefinement& record : records) {
        refineVert(manip, record.vert, record.direction);
        for (const int32_t g : collectVertGrips(mSurface, record.vert)) {
            // An accepted grip is pended with its pieces: the spoke may have changed the knots
            // they were accepted against, and an empty pending list beside them would replace
            // them when accepted.
            if (mAccepted.count(g) || markOf(g) != kUnmarked)
                ensurePending(g);
            else
                mPending[g];
            // Each move shortens the list, so the search ends.
            for (bool moved = true; moved;) {
                moved = false;
                std::vector<BFun>& pieces = mPending[g];
                for (std::size_t k = 0; k < pieces.size(); ++k) {
                    const int32_t owner = pickGripAtVert(g, pieces[k].mKnots);
                    if (owner == g || owner < 0)
                        continue;
                    movePiece(g, static_cast<int32_t>(k), owner);
                    moved = true;
                    break;
                }
            }
        }
    }
}

void ExactInsertion::movePiece(int32_t grip, int32_t piece, int32_t targetGrip)
{
    auto found = mPending.find(grip);
    if (found == mPending.end() || piece < 0 || piece >= static_cast<int32_t>(found->second.size()))
        return;
    BFun moving = found->second[static_cast<std::size_t>(piece)];
    addPiece(targetGrip, std::move(moving));
    // std::map keeps the list where it was while addPiece inserts other grips.
    std::vector<BFun>& pieces = found->second;
    if (piece + 1 != static_cast<int32_t>(pieces.size()))
        pieces[static_cast<std::size_t>(piece)] = std::move(pieces.back());
    pieces.pop_back();
}

} // namespace cx4
