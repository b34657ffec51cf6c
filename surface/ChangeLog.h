// The change log of an edit transaction: typed change records with int and double payloads,
// nested into a tree by scopes. Extensions read it through cx4::ChangeCursor to update
// themselves incrementally; the change tracker replays it.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace cx4 {

class Extension;

// The change types and what their records carry (ints; doubles). Compound heads open a scope
// at once, so the records of their sub-operations become their children.
enum ChangeType : int32_t {
    kEdgeCreated = 1,         // edge
    kFaceCreated = 2,         // face
    kGripCreated = 3,         // grip
    kLinkCreated = 4,         // link
    kVertCreated = 5,         // vertex
    kEdgeDeleted = 9,         // edge
    kFaceDeleted = 10,        // face
    kGripDeleted = 11,        // grip
    kLinkDeleted = 12,        // link
    kVertDeleted = 13,        // vertex
    kExtensionRemoved = 17,   // type id
    kGripCombination = 18,    // grip, term grips; term weights
    kGripMoved = 19,          // grip; x, y, z, w
    kGripBatch = 20,          // head of type-18 records
    kVertsWelded = 21,        // first vertex, second vertex
    kEdgesMerged = 22,        // kept edge, removed edge
    kFacesMerged = 23,        // kept face, removed face
    kEdgeCopied = 26,         // source edge, new edge
    kEdgeSplit = 27,          // split edge
    kFaceSplit = 28,          // face, vertex A, vertex B, two more
    kEdgeRun = 29,            // one int
    kFaceRemoved = 30,        // face, int triples
    kFaceRepaired = 32,       // face, mode
    kLinkLoopRepaired = 33,   // the loop's links
    kEdgeChanged = 34,        // edge
    kFaceChanged = 35,        // face
    kVertChanged = 36,        // vertex, its grips
    kIntervalSet = 37,        // edge; new interval
    kFaceCopied = 38,         // one int; one double
    kFaceSplitOff = 40,       // face, new face
    kFacesMergedAcross = 42,  // edge, kept face, merged face, flag; du, dv
    kEdgeSplitAt = 43,        // one int; two doubles
    kFacePlaced = 44,         // source face, new face, corner count; du, dv, then su, sv when scaled
    kVertDissolved = 45,      // vertex, two more
    kRenumbered = 46,         // per index type: type, (old, new) pairs, -1
    kExtensionEntry = 47,     // entry of the log's extension table
};

struct ChangeRecord {
    int32_t mType;
    int32_t mIntStart;    // where the record's ints begin in the int payload
    int32_t mDoubleStart; // where its doubles begin in the double payload
    int32_t mNext;        // next sibling (same parent), -1 when none
    int32_t mParent;      // -1 for a top-level record
};

// An entry of the log's extension table: an extension (or none) and a data block of it.
// The log only hands the pointers out; it neither creates nor deletes entries.
struct ChangeLogExtensionEntry {
    Extension* extension = nullptr;
    void* data = nullptr;
};

class ChangeLog {
public:
    // Appends a record with an empty payload as the newest child of the current scope.
    void beginRecord(int32_t type);
    // Append to the payload of the newest record.
    void pushInt(int32_t value) { mInts.push_back(value); }
    void pushDouble(double value) { mDoubles.push_back(value); }
    // Empties records, payloads and the extension table; top level becomes current.
    void clear();
    // Drops the records from n on with their payload. A current scope among them moves up to
    // its nearest kept ancestor, so the scope never names a record that is gone.
    void truncate(int32_t n);
    // Frees the room of records and payloads a truncation dropped.
    void shrinkToFit();

    int32_t recordCount() const { return static_cast<int32_t>(mRecords.size()); }
    int32_t lastRecord() const { return recordCount() - 1; }
    const ChangeRecord& record(int32_t i) const { return mRecords[i]; }
    int32_t recordType(int32_t i) const { return mRecords[i].mType; }
    int32_t recordParent(int32_t i) const { return mRecords[i].mParent; }
    int32_t intCount(int32_t i) const;
    int32_t doubleCount(int32_t i) const;
    int32_t intAt(int32_t i, int32_t k) const { return mInts[mRecords[i].mIntStart + k]; }
    double doubleAt(int32_t i, int32_t k) const { return mDoubles[mRecords[i].mDoubleStart + k]; }
    int32_t currentScope() const { return mScope; }
    // Whether a record of type 1 (edge created) or 34 (edge changed) names the edge: then the
    // caches that follow the log learn of the edge's interval changes from that record.
    bool namesEdge(int32_t edge) const;

    // Scope primitives: make the newest record current (returned), or return to the parent
    // of the current one.
    int32_t openScopeAtLast();
    void closeScope();

    int32_t addExtensionEntry(ChangeLogExtensionEntry* entry);
    int32_t extensionEntryCount() const { return static_cast<int32_t>(mExtensions.size()); }
    ChangeLogExtensionEntry* extensionEntry(int32_t i) const { return mExtensions[i]; }

private:
    friend class ChangeScope;
    friend class TopologyManip;

    void setCurrentScope(int32_t record) { mScope = record; }
    // The record itself or its nearest ancestor below limit; -1 when none.
    int32_t ancestorBelow(int32_t record, int32_t limit) const;

    std::vector<ChangeRecord> mRecords;
    std::vector<int32_t> mInts;
    std::vector<double> mDoubles;
    int32_t mScope = -1;
    std::vector<ChangeLogExtensionEntry*> mExtensions;
    // Edges named by the records before mNamedUpTo (namesEdge's memo: each record read once).
    mutable std::unordered_set<int32_t> mNamedEdges;
    mutable int32_t mNamedUpTo = 0;
};

} // namespace cx4
