// The summary readers of cx4::ChangeCursor. A summary is read after the head's scope has
// closed; its subtree is the run of records after the head whose parent chain reaches it.
#include "surface/ChangeSummaries.h"

#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"

namespace cx4 {

namespace {

template <typename List>
void dropLast(List& list)
{
    if (list.size() > 0)
        list.resize(list.size() - 1);
}

} // namespace

// Needs a cursor that walks forward, as the subtree lies after the head, and leaves it on the
// first record beyond the subtree. The same goes for the other readers that loop over inSubtreeOf.
WeldSummary ChangeCursor::readType21()
{
    WeldSummary summary;
    if (type() != 21)
        return summary;
    summary.firstVert = headInt(0);
    summary.secondVert = headInt(1);
    const int32_t head = mRecord;
    next();
    // Record by record, so that face merges nested under an edge merge are listed too.
    while (inSubtreeOf(head)) {
        switch (type()) {
        case 22: {
            // A copy reads the edge merge, so this cursor stays on its head and then enters its
            // children. With records 5 (type 21), 6 (type 22 under 5) and 7 (type 23 under 6), the
            // face pair of 7 lands both in the edge merge's mergedFaces and in faceMerges.
            ChangeCursor inner = *this;
            summary.edgeMerges.push_back(inner.readType22());
            break;
        }
        case 23: summary.faceMerges.push_back({headInt(0), headInt(1)}); break;
        case 40: summary.faceSplits.push_back({headInt(0), headInt(1)}); break;
        case 10: summary.deletedFaces.push_back(headInt(0)); break;
        default: break;
        }
        next();
    }
    return summary;
}

EdgeMergeSummary ChangeCursor::readType22()
{
    EdgeMergeSummary summary;
    if (type() != 22)
        return summary;
    summary.keptEdge = headInt(0);
    summary.removedEdge = headInt(1);
    const int32_t head = mRecord;
    next();
    while (inSubtreeOf(head)) {
        if (type() == 23)
            summary.mergedFaces.push_back({headInt(0), headInt(1)});
        next();
    }
    return summary;
}

// The pair of the head's first two ints; steps past the subtree, or one record.
ChangeIndexPair ChangeCursor::readPair(int32_t wanted, bool skipSubtree)
{
    ChangeIndexPair pair;
    if (type() != wanted)
        return pair;
    pair.first = headInt(0);
    pair.second = headInt(1);
    const int32_t head = mRecord;
    next();
    if (skipSubtree)
        while (inSubtreeOf(head))
            next();
    return pair;
}

ChangeIndexPair ChangeCursor::readType23() { return readPair(23, true); }

// The subtree is not skipped here: the cursor stops on the record after the head, which is its
// first child if it has one, so the caller still meets the children.
ChangeIndexPair ChangeCursor::readType26() { return readPair(26, false); }

ChangeIndexPair ChangeCursor::readType40() { return readPair(40, true); }

EdgeSplitSummary ChangeCursor::readType27()
{
    EdgeSplitSummary summary;
    if (type() != 27)
        return summary;
    summary.splitEdge = headInt(0);
    const int32_t head = mRecord;
    next();
    while (inSubtreeOf(head)) {
        // The single fields keep the last matching record of the subtree, while newLinks gathers
        // all of them in log order.
        switch (type()) {
        case 1: summary.newEdge = headInt(0); break;
        case 5: summary.newVert = headInt(0); break;
        case 3: summary.newGrip = headInt(0); break;
        case 4: summary.newLinks.push_back(headInt(0)); break;
        default: break;
        }
        next();
    }
    return summary;
}

FaceSplitSummary ChangeCursor::readType28()
{
    FaceSplitSummary summary;
    if (type() != 28)
        return summary;
    summary.face = headInt(0);
    summary.vertA = headInt(1);
    summary.vertB = headInt(2);
    summary.extra0 = headInt(3);
    summary.extra1 = headInt(4);
    const int32_t head = mRecord;
    next();
    while (inSubtreeOf(head)) {
        if (type() == 2)
            summary.newFace = headInt(0);
        else if (type() == 1)
            summary.newEdge = headInt(0);
        next();
    }
    return summary;
}

EdgeRunSummary ChangeCursor::readType29()
{
    EdgeRunSummary summary;
    if (type() != 29)
        return summary;
    summary.head = headInt(0);
    const int32_t head = mRecord;
    next();
    while (inSubtreeOf(head)) {
        // readType27 and readType28 move the cursor past their own subtrees, so only the last
        // branch steps by itself; another next() after them would lose a record. Splits nested
        // inside one already read are not listed apart.
        if (type() == 27) {
            const EdgeSplitSummary split = readType27();
            summary.newVerts.push_back(split.newVert);
            summary.splitEdges.push_back(split.splitEdge);
        } else if (type() == 28) {
            summary.newFaces.push_back(readType28().newFace);
        } else {
            next();
        }
    }
    // The run ends on its last new vertex: it is reported apart, with its split edge dropped.
    if (summary.newVerts.size() > 0) {
        // Splits of edges 4 and 6 that give vertices 10 and 11 leave lastVert 11, newVerts {10}
        // and splitEdges {4}, so both lists stay equally long.
        summary.lastVert = summary.newVerts[summary.newVerts.size() - 1];
        dropLast(summary.newVerts);
        dropLast(summary.splitEdges);
    }
    return summary;
}

FaceRemovalSummary ChangeCursor::readType30()
{
    FaceRemovalSummary summary;
    if (type() != 30)
        return summary;
    summary.face = headInt(0);
    const int32_t count = log().intCount(mRecord);
    // The ints 7, 1, 2, 3, 4, 5, 6 give face 7, firsts {1, 4}, seconds {2, 5} and thirds {3, 6}.
    for (int32_t k = 1; k < count; ++k) {
        const int32_t value = headInt(k);
        switch ((k - 1) % 3) {
        case 0: summary.firsts.push_back(value); break;
        case 1: summary.seconds.push_back(value); break;
        default: summary.thirds.push_back(value); break;
        }
    }
    // The children add nothing to the summary but are stepped over, so the caller does not resume
    // inside the removal.
    const int32_t head = mRecord;
    next();
    while (inSubtreeOf(head))
        next();
    return summary;
}

FaceMergeSummary ChangeCursor::readType42()
{
    FaceMergeSummary summary;
    if (type() != 42)
        return summary;
    summary.edge = headInt(0);
    summary.keptFace = headInt(1);
    summary.mergedFace = headInt(2);
    summary.flag = headInt(3) != 0;
    summary.du = headDouble(0);
    summary.dv = headDouble(1);
    // Only the head is passed; its children, if any, are left for the caller to walk.
    next();
    return summary;
}

FacePlacementSummary ChangeCursor::readType44()
{
    FacePlacementSummary summary;
    if (type() != 44)
        return summary;
    summary.sourceFace = headInt(0);
    summary.newFace = headInt(1);
    summary.cornerCount = headInt(2);
    summary.du = headDouble(0);
    summary.dv = headDouble(1);
    // A record with only du and dv leaves su and sv at their defaults. The count is read before
    // next(), while the cursor still stands on the head.
    if (log().doubleCount(mRecord) >= 4) {
        summary.su = headDouble(2);
        summary.sv = headDouble(3);
    }
    next();
    return summary;
}

// Leaves the cursor on the record, so the map can be built again, for instance once in each
// direction.
void ChangeCursor::readType46(std::map<TopoI, TopoI>& out, bool reverse)
{
    out.clear();
    if (type() != 46)
        return;
    const int32_t count = log().intCount(mRecord);
    int32_t k = 0;
    // Each pass reads one index type and its pairs. The ints 2, 4, 9, 6, 7, -1 map {4, 2} to {9,
    // 2} and {6, 2} to {7, 2}; reversed, {9, 2} leads to {4, 2} and {7, 2} to {6, 2}.
    while (k < count) {
        const int32_t indexType = headInt(k++);
        while (k < count) {
            const int32_t from = headInt(k++);
            // Only the old index is tested for the closing -1; a new index of -1 is stored like
            // any other.
            if (from == -1)
                break;
            const int32_t to = headInt(k++); // -1 when the slice ends here
            if (reverse)
                out[{to, indexType}] = {from, indexType};
            else
                out[{from, indexType}] = {to, indexType};
        }
    }
}

std::map<TopoI, TopoI> ChangeCursor::getChangeMap(bool reverse)
{
    std::map<TopoI, TopoI> changes;
    readType46(changes, reverse);
    return changes;
}

} // namespace cx4
