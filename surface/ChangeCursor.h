// A cursor on the change log of an edit transaction: the position that the transaction hands
// to every extension when it logs, ends a scope, commits, replays or rolls back, with the
// readers of the current record's payload and of the summaries of compound records.
#pragma once

#include "surface/TopoI.h"

#include <cstdint>
#include <map>

namespace cx4 {

class ChangeLog;
class Extension;
class TopologyManip;
struct WeldSummary;
struct EdgeMergeSummary;
struct ChangeIndexPair;
struct EdgeSplitSummary;
struct FaceSplitSummary;
struct EdgeRunSummary;
struct FaceRemovalSummary;
struct FaceMergeSummary;
struct FacePlacementSummary;

class ChangeCursor {
public:
    // Positioned on record, both payload positions 0. count -1: unbounded; otherwise the walk
    // covers count records (forward it ends before record + count, backward on record - count).
    ChangeCursor(TopologyManip* manip, int32_t record, int32_t count, bool backwards);

    TopologyManip* manip() const { return mManip; }
    const ChangeLog& log() const;
    int32_t record() const { return mRecord; }
    int32_t endRecord() const { return mEnd; }
    bool isBackwards() const { return mBackwards; }

    // One record in the walk direction; both payload positions return to 0.
    void next();
    // Past the last record (also before the first, -1) or on the end record.
    bool atEnd() const;
    // Whether the cursor stands on a record; the readers below answer their "none" value
    // when it does not.
    bool onRecord() const;

    int32_t type() const;
    bool hasMoreInts() const;
    bool hasMoreDoubles() const;
    // -1 past the end of the record's ints.
    int32_t currentInt() const;
    void nextInt();
    // -DBL_MAX past the end of the record's doubles.
    double currentDouble() const;
    void nextDouble();
    // currentInt typed by the record type; {-1, -1} for types that carry no element.
    TopoI currentIndex() const;
    // The first int of an edge, face or vertex record; -1 for other types.
    int32_t currentEdge() const;
    int32_t currentFace() const;
    int32_t currentVert() const;
    bool isCreation() const;
    bool isDeletion() const;
    // The parent of the current record; past the end the current scope; -1 above that.
    int32_t parentRecord() const;
    // Whether a strict ancestor of the current record has the type / is the record.
    bool isInside(int32_t type) const;
    bool hasAncestor(int32_t record) const;
    // A top-level interval record (type 37) on an edge that no record of the transaction
    // announces (type 1 or 34): its caller set the interval without cx4::logEdgeChange, and
    // the caches take the record as that notice.
    bool isUnannouncedInterval() const;
    // The extension-table entry named by currentInt; both null when there is none.
    void currentExtension(Extension*& extension, void*& data) const;

    // Summaries of compound records (ChangeSummaries.h). Each reads the head under the
    // cursor; on a record of another type it returns its default and does not move.
    WeldSummary readType21();
    EdgeMergeSummary readType22();
    ChangeIndexPair readType23();
    ChangeIndexPair readType26();
    EdgeSplitSummary readType27();
    FaceSplitSummary readType28();
    EdgeRunSummary readType29();
    FaceRemovalSummary readType30();
    ChangeIndexPair readType40();
    FaceMergeSummary readType42();
    FacePlacementSummary readType44();
    // Fills a renumbering map from a type-46 record: per index type, (old, new) pairs closed
    // by -1; reverse swaps keys and values.
    void readType46(std::map<TopoI, TopoI>& out, bool reverse);
    std::map<TopoI, TopoI> getChangeMap(bool reverse);

private:
    int32_t recordCountOfLog() const;
    int32_t headInt(int32_t k) const;
    double headDouble(int32_t k) const;
    bool inSubtreeOf(int32_t head) const;
    ChangeIndexPair readPair(int32_t wanted, bool skipSubtree);
    template <typename Test>
    bool ancestorMatches(Test test) const;

    TopologyManip* mManip;
    int32_t mRecord;
    int32_t mEnd;
    bool mBackwards;
    int32_t mIntPos = 0;
    int32_t mDoublePos = 0;
};

} // namespace cx4
