// The edit transaction through which every change of a surface is made: it builds, applies
// and keeps one undoable edit record per change, moves the version and the change counter,
// logs structural changes and tells the extensions, and commits, rolls back and replays.
#pragma once

#include "foundation/StackArena.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/Extension.h"
#include "surface/GeometryManip.h"
#include "surface/TopoI.h"

#include <cstdint>
#include <memory>
#include <new>
#include <set>
#include <utility>
#include <vector>

namespace cx4 {

class ChangeScope;
class CorvexSurface;
class Geometry;

// Ownership: the transaction does not own its geometry. Destroy the transactions kept for
// undo before their geometry; a geometry destroyed first cuts them loose, and every later
// use of such a transaction except its destruction throws cxex.
class TopologyManip {
public:
    // {number of edit records, number of change records}, as mark() takes it.
    struct Mark {
        int32_t manips = 0;
        int32_t changes = 0;
    };

    explicit TopologyManip(Geometry& geometry);
    // Clones every record; the copy has no open scopes and is not the geometry's open
    // transaction.
    TopologyManip(const TopologyManip& other);
    TopologyManip& operator=(const TopologyManip&) = delete;
    // Ends the open scopes (extensions told) and deletes the records without undoing them:
    // their changes stay in the geometry.
    virtual ~TopologyManip();

    // Null once the geometry has been destroyed.
    Geometry* geometry() const { return mGeometry; }
    ChangeLog& changeLog() { return mLog; }
    const ChangeLog& changeLog() const { return mLog; }
    int32_t manipCount() const { return static_cast<int32_t>(mManips.size()); }
    int32_t changeCount() const { return mLog.recordCount(); }
    Mark mark() const { return {manipCount(), changeCount()}; }
    bool isCommitted() const;
    ChangeCursor cursorAtEnd();
    // The geometry's version when the transaction first changed it; 0 = not started.
    int32_t startVersion() const { return mStartVersion; }
    const GeometryManip& manipAt(int32_t i) const { return *mManips[i]; }
    const std::vector<int32_t>& stepManipCounts() const { return mStepManipCounts; }
    const std::vector<int32_t>& stepLogSizes() const { return mStepLogSizes; }
    int32_t openScopeCount() const { return static_cast<int32_t>(mOpenScopes.size()); }

    // Takes a record built by the caller, applies it forward and steps the version.
    void addManip(std::unique_ptr<GeometryManip> manip);

    // Change records: begin one, append its payload, then announce it to the extensions.
    void beginChange(int32_t type);
    void logInt(int32_t value) { mLog.pushInt(value); }
    void logDouble(double value) { mLog.pushDouble(value); }
    void notifyChange();

    // Creation: -1 or a live index asks for the next free slot after it; a deleted slot or
    // one at or past the end is used as given. Returns the index used.
    int32_t createVert(int32_t index = -1);
    int32_t createEdge(int32_t index = -1);
    int32_t createLink(int32_t index = -1);
    int32_t createFace(int32_t index = -1);
    void deleteVert(int32_t vert);
    void deleteEdge(int32_t edge);
    void deleteLink(int32_t link);
    void deleteFace(int32_t face);
    // Edges, faces, links and vertices; other types do nothing.
    void deleteElement(TopoI element);

    // Setters record nothing when the value is already there.
    void setVertOrient(int32_t vert, int32_t link, int32_t direction);
    void setPokePoint(int32_t vert, const std::set<int32_t>& links);
    void clearPokePoint(int32_t vert);
    void setInterval(int32_t edge, double knotInterval);
    void setEdgeChild(int32_t edge, int32_t link);
    // -1.0 removes the end condition.
    void setEndCondition(int32_t edge, double knot);
    void clearEndCondition(int32_t edge);
    void setLinkEdge(int32_t link, int32_t edge);
    void setLinkFace(int32_t link, int32_t face);
    void setNextLink(int32_t link, int32_t next);
    void setPrevLink(int32_t link, int32_t prev);
    void setNeighborLink(int32_t link, int32_t opp);
    void setLinkVert(int32_t link, int32_t vert);
    void setLinkFlags(int32_t link, uint32_t flags);
    void setValenceOffset(int32_t link, int32_t valenceOffset);
    void setFaceOrigin(int32_t face, int32_t link);
    void setFaceFlags(int32_t face, uint32_t flags);
    void setFaceHidden(int32_t face, bool hidden);
    // The surface's cap type (G0CAPS, G1CAPS, G2CAPS).
    void setCapType(int32_t capType);

    // The ring of links along an edge.
    void attachLinkToEdge(int32_t edge, int32_t link);
    void detachLinkFromEdge(int32_t link);

    void createExtension(int32_t typeId);
    void deleteExtension(int32_t typeId);

    // Appends a copy of source (its elements and extensions) as one undoable record, then logs
    // a type-47 record naming the copy and the merge offsets, so that caches follow the
    // append, its undo and its redo. Returns the offsets.
    OffsetMap appendSurface(const Geometry& source);

    // Marks a step: the extensions walk the step's change records, open scopes end.
    void commitStep();
    // Takes back the records and change records made since the mark.
    void rollbackTo(Mark mark);
    // Frees the room of records and steps a rollback dropped: a scratch transaction that
    // refined the whole mesh holds about 90 MB of it at 40,000 faces with stars.
    void releaseUnusedRoom();
    // Undo (false) or redo (true) of every record of the transaction.
    void replay(bool forward);
    void closeScopes(bool silent);

private:
    friend class ChangeScope;
    friend class Geometry;

    // An edit record held by the transaction: one of its own, made in mOwnRecords (the low bit
    // set), or one handed in on the heap.
    class HeldManip {
    public:
        HeldManip(GeometryManip* manip, bool own) : mBits(reinterpret_cast<std::uintptr_t>(manip) | (own ? 1u : 0u)) {}
        HeldManip(HeldManip&& other) noexcept : mBits(std::exchange(other.mBits, 0)) {}
        HeldManip& operator=(HeldManip&& other) noexcept
        {
            std::swap(mBits, other.mBits);
            return *this;
        }
        ~HeldManip()
        {
            if (own())
                get()->~GeometryManip();
            else
                delete get();
        }
        GeometryManip* get() const { return reinterpret_cast<GeometryManip*>(mBits & ~std::uintptr_t{1}); }
        GeometryManip* operator->() const { return get(); }
        GeometryManip& operator*() const { return *get(); }
        bool own() const { return (mBits & 1u) != 0; }

    private:
        std::uintptr_t mBits;
    };

    Geometry& target();
    CorvexSurface& surface();
    void start();
    void recordStep(HeldManip manip);
    // Makes a record of the transaction's own kinds in its own room and records it.
    template <typename Manip, typename... Args>
    void recordOwn(Args&&... args);
    // Drops the last record, giving back its room when it is one of its own.
    void popManip();
    void releaseOpenRegistration();
    void tellReplay(int32_t record, bool backwards);
    // Called by the geometry's destructor.
    void loseGeometry();
    template <typename List>
    int32_t chooseIndex(const List& list, int32_t requested) const;
    template <typename Manip, typename Value>
    void changeValue(int32_t index, Value current, Value wanted);

    // Before the records: they are destroyed first.
    StackArena mOwnRecords;
    std::vector<HeldManip> mManips;
    Geometry* mGeometry;
    CorvexSurface* mSurface; // mGeometry as a surface, null for other kinds
    int32_t mStartVersion = 0;
    std::vector<int32_t> mStepManipCounts;
    std::vector<ChangeScope*> mOpenScopes; // innermost last; they live on their callers' stacks
    ChangeLog mLog;
    std::vector<int32_t> mStepLogSizes;
};

} // namespace cx4
