// The insert operations of exact refinement: one new vertex on an edge, inside a face, or at
// a knot distance along a mesh line. An insertion whose splits would cut into a star region
// has that region refined first and is tried again on the refined mesh; a retry that could
// not change the mesh ends with the null handle instead of meeting the same region again.
#include "refine/ExactInsertion.h"

#include "bfun/StarQueries.h"
#include "foundation/Logging.h"
#include "grips/FnGrip.h"
#include "navigation/MeshWalker.h"
#include "refine/TopologyEditor.h"
#include "surface/ChangeCursor.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace cx4 {

namespace {

// A star region refined before an insertion leaves smaller star faces; a handful of rounds
// reaches past them, so more means the refinement is not getting anywhere.
constexpr int32_t kMaxStarRetries = 16;

bool isLiveEdge(const CorvexSurface& surface, int32_t edge)
{
    return EdgeHandle(edge, &surface).isValid();
}

bool touchesStar(CorvexSurface& surface, int32_t edge)
{
    return edge >= 0 && edgeTouchesStarFace(surface, static_cast<uint32_t>(edge));
}

} // namespace

bool ExactInsertion::refineStarRegionFirst(TopologyManip& manip, std::set<int32_t>& starFaces, int32_t& retries)
{
    if (starFaces.empty() || mInDriver)
        return false; // nothing to refine, or a nested step that refineFaces would ignore
    if (++retries > kMaxStarRetries) {
        debugStream << "Exact insertion: the star regions round an insertion did not go away; nothing inserted."
                    << std::endl;
        return false;
    }
    const TopologyManip::Mark before = manip.mark();
    refineFaces(manip, starFaces);
    const TopologyManip::Mark after = manip.mark();
    return after.manips != before.manips || after.changes != before.changes;
}

void ExactInsertion::acceptGripsMadeSince(TopologyManip& manip, int32_t record)
{
    for (ChangeCursor cursor(&manip, record, -1, false); !cursor.atEnd(); cursor.next()) {
        if (cursor.type() != kGripCreated)
            continue;
        const int32_t grip = cursor.currentInt();
        if (grip != -1)
            acceptIfNew(grip);
    }
}

VertHandle ExactInsertion::insertOnEdge(TopologyManip& manip, int32_t edge, double param, bool finish)
{
    const double tol = tolerance();
    auto done = [&](VertHandle result) {
        if (finish)
            flushPlans(manip, true);
        return result;
    };
    int32_t retries = 0;
    // Each step either ends or moves one edge on along the line, or retries after a star
    // refinement (bounded on its own); past every edge the line cannot be going anywhere.
    const auto bound = static_cast<int32_t>(mSurface->edges().size()) + kMaxStarRetries + 2;
    for (int32_t step = 0; step < bound; ++step) {
        if (!isLiveEdge(*mSurface, edge))
            return done(NullVertHandle);
        const EdgeHandle handle(edge, mSurface);
        const double knot = handle.knotInterval();
        const LinkHandle own = handle.firstLink();
        if (param == 0.0 || (-tol <= param && param <= tol))
            return done(VertHandle(own.vert().index(), mSurface));
        if (param == knot || (knot - tol <= param && param <= knot + tol))
            return done(VertHandle(own.next().vert().index(), mSurface));
        if (0.0 <= param && param <= knot + tol) {
            if (!touchesStar(*mSurface, edge)) {
                disableSymmetry(manip);
                pendEdge(edge);
                TopologyEditor editor(*mSurface);
                const VertHandle made = editor.splitEdge(manip, edge, param, -1.0);
                if (made.index() < 0)
                    return done(NullVertHandle);
                const int32_t grip = FnGrip(*mSurface).getVertGrip(made.index());
                if (grip >= 0)
                    acceptIfNew(grip);
                noteSplitEdge(manip, edge);
                return done(VertHandle(made.index(), mSurface));
            }
            std::set<int32_t> starFaces;
            collectStarFaces(edge, starFaces);
            if (!refineStarRegionFirst(manip, starFaces, retries))
                return NullVertHandle;
            continue;
        }
        if (param > knot + tol) {
            MeshWalker walker(own, 0, 0);
            if (walker.isValid())
                walker.step();
            if (!walker.isValid() || walker.getLinkDirection() != 0)
                return NullVertHandle;
            edge = walker.getCurrentLink().edge().index();
            param -= knot;
            continue;
        }
        return done(NullVertHandle);
    }
    debugStream << "Exact insertion: the walk along the edges ran past the edge count; nothing inserted." << std::endl;
    return NullVertHandle;
}

VertHandle ExactInsertion::insertInFace(TopologyManip& manip, int32_t face, double s, double t, int32_t side,
                                        bool finish)
{
    int32_t retries = 0;
    for (;;) {
        TopologyEditor editor(*mSurface);
        disableSymmetry(manip);
        pendFace(face);
        std::vector<TopologyEditor::SplitRequest> requests;
        editor.planFacePoint(face, s, t, side, requests);
        std::set<int32_t> starFaces;
        for (const TopologyEditor::SplitRequest& r : requests) {
            pendEdge(r.edge);
            if (touchesStar(*mSurface, r.edge))
                collectStarFaces(r.edge, starFaces);
        }
        if (starFaces.empty()) {
            const int32_t first = manip.changeCount();
            const VertHandle made = editor.insertFacePoint(manip, face, s, t, side);
            acceptGripsMadeSince(manip, first);
            for (const TopologyEditor::SplitRequest& r : requests)
                noteSplitEdge(manip, r.edge);
            if (finish)
                flushPlans(manip, true);
            return made.index() < 0 ? NullVertHandle : VertHandle(made.index(), mSurface);
        }
        const bool wasStarFace = starFaces.count(face) != 0;
        const bool changed = refineStarRegionFirst(manip, starFaces, retries);
        if (wasStarFace || !changed)
            return NullVertHandle; // refined away, or the region could not be refined
    }
}

VertHandle ExactInsertion::insertRecursive(TopologyManip& manip, int32_t vert, int32_t compass, double distance)
{
    int32_t retries = 0;
    for (;;) {
        TopologyEditor editor(*mSurface);
        disableSymmetry(manip);
        std::vector<TopologyEditor::SplitRequest> requests;
        editor.planVertAtDistance(vert, compass, distance, requests);
        std::set<int32_t> starFaces;
        for (const TopologyEditor::SplitRequest& r : requests) {
            pendEdge(r.edge);
            if (touchesStar(*mSurface, r.edge))
                collectStarFaces(r.edge, starFaces);
        }
        if (starFaces.empty()) {
            const int32_t first = manip.changeCount();
            const VertHandle made = editor.vertAtDistance(manip, vert, compass, distance);
            acceptGripsMadeSince(manip, first);
            for (const TopologyEditor::SplitRequest& r : requests)
                noteSplitEdge(manip, r.edge);
            flushPlans(manip, true);
            return made.index() < 0 ? NullVertHandle : VertHandle(made.index(), mSurface);
        }
        // The retry keeps the requested distance: the star refinement moves no knots.
        if (!refineStarRegionFirst(manip, starFaces, retries))
            return NullVertHandle;
    }
}

void ExactInsertion::sortEdgeSplits(std::vector<EdgeSplit>& splits)
{
    // Far parameters first, so that the nearer splits still measure from the same vertex.
    std::stable_sort(splits.begin(), splits.end(), [](const EdgeSplit& a, const EdgeSplit& b) {
        if (a.edge != b.edge)
            return static_cast<uint32_t>(a.edge) < static_cast<uint32_t>(b.edge);
        return a.param > b.param;
    });
}

void ExactInsertion::runEdgeSplit(TopologyManip& manip, EdgeSplit split)
{
    if (!isLiveEdge(*mSurface, split.edge))
        return; // split or merged away by an earlier record
    if (split.param < EdgeHandle(split.edge, mSurface).knotInterval() - tolerance())
        insertOnEdge(manip, split.edge, split.param, false);
}

void ExactInsertion::runEdgeSplits(TopologyManip& manip, const std::vector<EdgeSplit>& splits)
{
    std::vector<EdgeSplit> sorted = splits;
    sortEdgeSplits(sorted);
    for (std::size_t i = 0; i < sorted.size(); ++i)
        runEdgeSplit(manip, sorted[i]);
}

void ExactInsertion::runFaceInserts(TopologyManip& manip, const std::vector<FaceInsert>& inserts)
{
    const std::vector<FaceInsert> records = inserts;
    for (const FaceInsert& r : records)
        insertInFace(manip, r.face, r.s, r.t, r.side, false);
}

} // namespace cx4
