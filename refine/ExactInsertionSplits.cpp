// Carrying out the planner's records: edge splits at measured points and the lines of new
// edges run from them across the neighbouring faces, with the grips they touch made pending
// and the grips of new vertices accepted.
#include "refine/ExactInsertion.h"

#include "grips/FnGrip.h"
#include "navigation/IFace.h"
#include "navigation/MeshWalker.h"
#include "navigation/SpokeWalker.h"
#include "navigation/VertCompass.h"
#include "refine/MeshRepairServices.h"
#include "refine/TopologyEditor.h"
#include "surface/CorvexSurface.h"

namespace cx4 {

namespace {

// New edges stay beside their source so that the records planned before keep their indices.
TopologyEditor lineEditor(CorvexSurface& surface)
{
    TopologyEditor editor(surface);
    editor.mPlaceAfterSource = true;
    editor.mApplyEdits = true;
    return editor;
}

// The sign is tested before the cast, since -1 as an unsigned index would become a huge one.
bool isLiveEdge(const CorvexSurface& surface, int32_t edge)
{
    return edge >= 0 && surface.edges().isLive(static_cast<uint32_t>(edge));
}

} // namespace

// The three run methods read this once, before their loops, so all records of a run are treated
// alike whatever their edits do to the mesh.
bool ExactInsertion::bezierEndsClean()
{
    return bezierEndVertsCleanService(*mSurface);
}

// A vertex without a grip of its own gives a negative index and is passed over.
void ExactInsertion::acceptVertGrip(int32_t vert)
{
    const int32_t grip = FnGrip(*mSurface).getVertGrip(vert);
    if (grip >= 0)
        acceptIfNew(grip);
}

// Each record splits its edge at param, then runs a line of edges from the new vertex for the
// record's length. A record whose edge is gone, too short or cannot be split is skipped without
// stopping the rest.
void ExactInsertion::runCornerSplits(TopologyManip& manip, const std::set<int32_t>& faces,
                                     const std::vector<EdgeExtension>& records, std::set<int32_t>& endFaces,
                                     std::set<int32_t>& newVerts)
{
    const bool clean = bezierEndsClean();
    TopologyEditor editor = lineEditor(*mSurface);
    const double tol = tolerance();
    for (const EdgeExtension& record : records) {
        // An earlier record's edits may have removed the edge.
        if (!isLiveEdge(*mSurface, record.edge))
            continue;
        const EdgeHandle edge(record.edge, mSurface);
        // Read before the split, while the first link still belongs to the unsplit edge. Its face
        // alone decides the side, so it wins when both faces are in the set.
        const int32_t code = faces.count(edge.firstLink().face().index()) ? 1 : 3;
        // The split must leave more than the tolerance beyond it: an interval of 1 with param 1 is
        // skipped here, where a bridge record would use the end vertex.
        if (!(edge.knotInterval() > tol + record.param))
            continue;
        // Pending comes before the split, because the split changes the knots that the grips'
        // present functions are read on.
        pendEdge(record.edge);
        const VertHandle v = editor.splitEdge(manip, record.edge, record.param, -1.0);
        if (v.index() < 0)
            continue;
        // This acts only on an edge with a side that has no face, where an end vertex may need a
        // longer spoke.
        if (clean)
            noteSplitEdge(manip, record.edge);
        acceptVertGrip(v.index());
        newVerts.insert(v.index());
        MeshWalker walker(v, EdgeHandle(record.edge, mSurface), code);
        extendLine(manip, record.length, endFaces, walker, newVerts, clean);
    }
}

// Param is measured from the first link's vertex. With an interval of 1, param 0.4 splits the
// edge, param 1 starts from the existing far vertex, and param 1.5 drops the record. The far
// vertex is not new, so it is neither accepted nor added to newVerts.
void ExactInsertion::runBridgeSplits(TopologyManip& manip, const std::vector<BridgeExtension>& records,
                                     std::set<int32_t>& endFaces, std::set<int32_t>& newVerts)
{
    const bool clean = bezierEndsClean();
    TopologyEditor editor = lineEditor(*mSurface);
    const double tol = tolerance();
    for (const BridgeExtension& record : records) {
        if (!isLiveEdge(*mSurface, record.edge))
            continue;
        const EdgeHandle edge(record.edge, mSurface);
        const double b = edge.knotInterval();
        int32_t v = -1;
        if (b > tol + record.param) {
            v = editor.splitEdge(manip, record.edge, record.param, -1.0).index();
            if (v < 0)
                continue;
            if (clean)
                noteSplitEdge(manip, record.edge);
            acceptVertGrip(v);
            newVerts.insert(v);
        } else if (b == record.param || (record.param - tol <= b && b <= record.param + tol)) {
            // The split point is the edge's far end.
            v = edge.firstLink().next().vert().index();
        } else {
            continue;
        }
        if (v < 0)
            continue;
        MeshWalker walker(VertHandle(v, mSurface), EdgeHandle(record.edge, mSurface), record.turn == 0 ? 3 : 1);
        // Skipping the line here leaves a split made above in place, with its vertex already
        // accepted.
        if (walker.getLinkDirection() == 0 && walker.getCurrentLink().index() >= 0 &&
            walker.getCurrentLink().data().Edge >= 0)
            continue;
        extendLine(manip, record.length, endFaces, walker, newVerts, clean);
    }
}

void ExactInsertion::runGapExtensions(TopologyManip& manip, const std::vector<GapExtension>& records,
                                      std::set<int32_t>& endFaces, std::set<int32_t>& newVerts)
{
    const bool clean = bezierEndsClean();
    for (const GapExtension& record : records) {
        const VertHandle v(record.vertex, mSurface);
        if (record.vertex < 0 || !v.isValid())
            continue;
        VertCompass compass(v);
        // Once round: the link count bounds the turn.
        for (int32_t k = 0; k < compass.getLinkCount(); ++k, ++compass) {
            // An offset of 1 means the gap spans two compass slots, so a line fits into it.
            if (compass.getValenceOffset() != 1)
                continue;
            MeshWalker walker(v, compass.getEdge(), 1);
            extendLine(manip, record.length, endFaces, walker, newVerts, clean);
            // One line per record: extendLine has edited the mesh that the compass was reading.
            break;
        }
    }
}

// Cuts face after face, adding up the knot intervals of the new edges until the sum is within
// tolerance of length. Only whole faces are crossed, so the line may overshoot: length 1.5 over
// intervals of 1 takes two cuts and ends at 2. A length of zero cuts nothing.
void ExactInsertion::extendLine(TopologyManip& manip, double length, std::set<int32_t>& endFaces,
                                MeshWalker& walker, std::set<int32_t>& newVerts, bool clean)
{
    TopologyEditor editor = lineEditor(*mSurface);
    const double tol = tolerance();
    double sum = 0.0;
    // Each cut adds an edge; a line longer than the mesh's link count has gone round in circles.
    const int64_t bound = 2 * static_cast<int64_t>(mSurface->links().size()) + 4;
    for (int64_t cuts = 0; length - tol > sum; ++cuts) {
        if (cuts > bound) {
            // The cuts made so far are not undone here.
            noteRegionOverflow("a line extension");
            return;
        }
        if (!walker.isValid())
            return;
        const int32_t d = walker.getFaceAhead().index();
        // The face is taken out before the cut, as its index may afterwards name just one of the
        // parts.
        const bool hit = d >= 0 && endFaces.erase(d) != 0;
        if (d >= 0) {
            // The cut can change knots on any side of the face, so all its edges are pended while
            // their grips still have their old functions.
            pendFace(d);
            IFace face(mSurface, d);
            std::vector<int32_t> links;
            face.appendLinks(links);
            for (const int32_t link : links)
                pendEdge(linkEdge(*mSurface, link).index());
        }
        const VertHandle v = editor.cutAcrossFace(manip, walker);
        // Neither a face nor an edge ahead: the line cannot go on.
        if (v.index() < 0 || !isLiveEdge(*mSurface, editor.mLastEdge))
            return;
        acceptVertGrip(v.index());
        newVerts.insert(v.index());
        const EdgeHandle last(editor.mLastEdge, mSurface);
        const double interval = last.knotInterval();
        // The old walker stood on the uncut mesh. Code 2 carries the line on from the edge just
        // made, where the callers' 1 and 3 turned off their edge.
        walker = MeshWalker(v, last, 2);
        if (hit) {
            for (const int32_t f : {last.firstLink().face().index(), last.firstLink().opp().face().index()})
                if (f >= 0 && FaceHandle(f, mSurface).getLinkCount() > 4)
                    endFaces.insert(f);
        }
        sum += interval;
        // The line reached the boundary: the end vertex's spoke takes the knot instead.
        if (clean && walker.isValid() && walker.getElementAhead().index < 0) {
            const int32_t spoke = walker.getCompassIndex(2);
            if (spoke < 0)
                continue;
            FnGrip(*mSurface).reshapeSpoke(manip, v, spoke, 1);
            // The row is walked after the reshaping, so that it includes the grips the longer
            // spoke brought.
            for (SpokeWalker row(mSurface, v.index(), spoke, true); !row.isDone(); row.next())
                if (row.getGrip() >= 0)
                    acceptIfNew(row.getGrip());
        }
    }
}

} // namespace cx4
