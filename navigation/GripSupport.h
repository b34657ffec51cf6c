// Which faces of the control mesh a grip's blending function covers, and where each lies in
// the grip's own parameter plane: a nearest-first walk over the faces from the grip's vertex.
// Grip element construction lays one Elem per placement found; knot inference answers the
// support query with it.
#pragma once

#include "cx4/Point"
#include "geometry/ParamBox.h"
#include "navigation/IndexFrame.h"
#include "surface/ElementHandles.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace cx4 {

class CorvexSurface;

// An edge that the face of a cell reads at another length than the face a route crossed it
// from: how the cell would run along it at the length carried across.
struct EdgeStretch {
    double factor = 1.0;  // the edge's length in the cell's face over its carried length
    bool alongS = true;   // the edge runs along the face's S axis, else along T
    double anchorS = 0.0; // the end both faces read alike, in the face's index space
    double anchorT = 0.0;
    double carried = 0.0; // from the anchor to the other end as carried, signed
};

// One placement of a face in the grip plane.
struct SupportCell {
    IndexFrame mFrame;      // grip plane -> the face's index space
    double mDistance = 0.0; // how far the face lies from the grip; nearer cells expand first
    bool mLeadsOn = true;   // false: placed across an edge its two faces scale apart
    // Set when a route that crossed such an edge reached the cell after another route placed
    // it; which reading holds is for the grip's knots to tell.
    EdgeStretch mStretch;
    // Every route that placed the cell stepped out of a face of uneven sides on the way: its
    // offset reads that face's rows in box units, not along its sides.
    bool mPastUneven = false;
};

// A support's cells by face, faces in ascending order and each face's cells in the order placed,
// read as a map of face to cells. Two flat arrays sorted by face instead of a node and a buffer
// per face: a walk places a few dozen cells and is run once per grip, so the allocations were
// most of its cost. Placing a cell moves the later ones; a face's earlier cells keep their
// index within the face.
class SupportCellMap {
public:
    using value_type = std::pair<uint32_t, std::span<const SupportCell>>;
    // Holds the entry it stands at, so that what * and -> give lives as long as the iterator.
    class const_iterator {
    public:
        const_iterator() = default;
        const_iterator(const SupportCellMap* map, std::size_t at) : mMap(map) { standAt(at); }
        const value_type& operator*() const { return mValue; }
        const value_type* operator->() const { return &mValue; }
        const_iterator& operator++()
        {
            standAt(mEnd);
            return *this;
        }
        bool operator==(const const_iterator& other) const { return mAt == other.mAt; }

    private:
        void standAt(std::size_t at)
        {
            mAt = at;
            mEnd = mMap->groupEnd(at);
            mValue = at < mEnd ? value_type{mMap->mFaceOf[at], mMap->cellsAt(at, mEnd)} : value_type{};
        }

        const SupportCellMap* mMap = nullptr;
        std::size_t mAt = 0;
        std::size_t mEnd = 0;
        value_type mValue;
    };

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, mFaceOf.size()); }
    const_iterator find(uint32_t face) const;
    bool contains(uint32_t face) const { return find(face) != end(); }
    // The face's cells; none when it has none.
    std::span<const SupportCell> operator[](uint32_t face) const;
    std::span<SupportCell> cellsOf(uint32_t face);
    std::size_t size() const; // faces
    bool empty() const { return mFaceOf.empty(); }
    std::size_t cellCount() const { return mCells.size(); }
    void clear();
    void reserve(std::size_t cells);
    // Places a cell after the face's others; returns its index among them.
    uint32_t add(uint32_t face, const SupportCell& cell);
    // Drops the cells pred(face, cell) picks.
    template <class Pred>
    void eraseIf(Pred pred)
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < mCells.size(); ++i) {
            if (pred(mFaceOf[i], mCells[i]))
                continue;
            mFaceOf[kept] = mFaceOf[i];
            mCells[kept] = mCells[i];
            ++kept;
        }
        mFaceOf.resize(kept);
        mCells.resize(kept);
    }

private:
    std::size_t groupEnd(std::size_t at) const;
    std::span<const SupportCell> cellsAt(std::size_t from, std::size_t to) const
    {
        return {mCells.data() + from, to - from};
    }

    std::vector<uint32_t> mFaceOf; // per cell, ascending
    std::vector<SupportCell> mCells;
};

// The grip plane has the grip at the origin, +s EAST and +t NORTH. Quadrants: 0 (s >= 0,
// t >= 0), 1 (s >= 0, t <= 0), 2 (s <= 0, t <= 0), 3 (s <= 0, t >= 0). A quadrant is closed by
// the first extraordinary vertex found in it (or a corner of a face that is not four-sided);
// faces lying only in closed quadrants are dropped when the walk ends. A four-sided face whose
// opposite sides differ in knot length is placed but not walked from, unless it is the start;
// so is a face placed across an edge that a non-uniform face beside it scales to another
// length (the placement is off at one end of the edge), unless a sound route places it there too;
// such a crossing into a cell placed already records the edge's two readings on it.
class GripSupport {
public:
    GripSupport() { clear(); }
    // Walks at once (collectGripSupport); keepFirstPastUneven sets mKeepFirstPastUneven first.
    GripSupport(const CorvexSurface* surface, const LinkHandle& start, double s, double t,
                int32_t direction, const ParamBox& box, bool keepFirstPastUneven = false);

    void clear();

    // Records a placement of face (faceBox: the face's box in the grip plane) unless it meets
    // no open quadrant, overlaps box by no more than the tolerance, or repeats an offset; a
    // repeat that leads on where the held one does not makes the held one lead on, and one
    // reached past no uneven face clears the held one's mark.
    void addCell(const ParamBox& box, const ParamBox& faceBox, uint32_t face, const IndexFrame& frame,
                 bool leadsOn = true, bool pastUneven = false);
    // An extraordinary vertex at grip-plane position (s, t): clips the support box towards it
    // and closes the quadrants it lies in when it lies inside box.
    void addBlocker(double s, double t, int32_t vert, const ParamBox& box);
    bool touchesOpenQuadrant(const ParamBox& box) const;
    // Whether the face has a cell whose offset lies within the tolerance of the frame's.
    bool hasCellAt(uint32_t face, const IndexFrame& frame) const;
    // That cell, or null.
    SupportCell* cellAt(uint32_t face, const IndexFrame& frame);

    SupportCellMap mFaceCells;
    ParamBox mSupportBox;
    int32_t mBlockers[4] = {-1, -1, -1, -1};
    const CorvexSurface* mSurface = nullptr;
    // The walk placed a four-cornered face flagged non-uniform, whether or not a quadrant a
    // star closed later dropped it.
    bool mMetScaledFace = false;
    // A step from one face of uneven sides into another placed that face again at a new
    // offset. Each box reads the sides at its own first corner, so the step across their shared
    // side lands off by the difference of the rows the two boxes read.
    bool mPlacedAgainPastUneven = false;
    // Read by the walk, never cleared: such a step adds no placement, the first one stands.
    bool mKeepFirstPastUneven = false;

private:
    friend void collectGripSupport(GripSupport&, const LinkHandle&, double, double, int32_t,
                                   const ParamBox&);
    struct Queued {
        double distance;
        uint32_t face;
        uint32_t cell;
        bool operator>(const Queued& other) const { return distance > other.distance; }
    };
    double tolerance() const;

    std::vector<Queued> mQueue; // a min-heap on distance
    int64_t mCellCount = 0;
    bool mCrossedUneven = false; // a cell was placed across an uneven side
};

// While alive, the support walks of its thread on one surface read each face's side count, box
// and rectangle test, each vertex's regularity and each link's frames into its neighbours once
// instead of in every walk that meets them: for a caller that lays many grips on an unchanged
// mesh. A change of the mesh's change count drops what was read.
class GripSupportMemo {
public:
    // stepRoom: how many walk steps are kept at most (the default unless testing the drop).
    explicit GripSupportMemo(const CorvexSurface* surface, std::size_t stepRoom = kStepRoom);
    ~GripSupportMemo();
    GripSupportMemo(const GripSupportMemo&) = delete;
    GripSupportMemo& operator=(const GripSupportMemo&) = delete;

    // The memo holds an entry per face and link of a refined mesh and a step per link walked
    // of the faces walked last: boxes are kept as their S-T rectangles and frames as their
    // parts, which the face iterator's boxes and the walk's frames fit without loss (what does
    // not fit is not kept).
    struct FaceFacts {
        uint32_t generation = 0;
        int8_t fourSides = -1; // -1: not read yet
        int8_t placeable = -1;
        bool hasBox = false;
        bool boxMapped = false; // else the box is the empty one of an unmapped face
        ParamRect box;
        int32_t firstStep = -1; // its walk's steps in the memo's step list; -1: none kept
        int32_t stepCount = 0;
        bool stepsRead = false; // every frame a walk over the steps asks for is held
    };
    // What a walk reads at one link of a face iterated from side 0, as the face iterator gave
    // it: its cursor sums knot intervals as it moves back and forth, so positions are kept
    // only from a walk that moved it as every later walk of the face will.
    struct WalkStep {
        int32_t link = -1;
        int32_t next = -1; // the next link's vertex
        bool corner = false;
        bool cornerStands = true;
        bool sideMapped = false;
        Point<2, double, 1> posA;
        Point<2, double, 1> posB;
        ParamRect side;
    };
    struct LinkFacts {
        uint32_t generation = 0;
        int32_t diagonalFace = -1; // -1: no face diagonally across the link's vertex
        bool hasNeighbor = false;
        bool hasDiagonal = false;
        int8_t neighborTurns = 0;
        int8_t diagonalTurns = 0;
        double neighborAt[2] = {0.0, 0.0};
        double diagonalAt[2] = {0.0, 0.0}; // the diagonal face's frame before the cell's

        IndexFrame neighbor() const { return {neighborAt[0], neighborAt[1], neighborTurns}; }
        IndexFrame diagonal() const { return {diagonalAt[0], diagonalAt[1], diagonalTurns}; }
        // False, keeping nothing, for a frame whose turns do not fit.
        bool keepNeighbor(const IndexFrame& frame);
        bool keepDiagonal(const IndexFrame& frame);
    };
    // The facts of the memo's surface at its present change count, or null when the memo is
    // of another surface or the index is out of range.
    static GripSupportMemo* active(const CorvexSurface* surface);
    FaceFacts* face(int32_t face);
    LinkFacts* link(int32_t link);
    int8_t* vertRegular(int32_t vert);
    // The face's kept steps (count set), or null.
    const WalkStep* steps(int32_t face, int32_t& count);
    void keepSteps(int32_t face, const std::vector<WalkStep>& steps);

    // The steps of the faces walked last: a lay over a refined mesh moves on across it, and
    // keeping every face's steps raised the peak of an import of 40,000 faces with stars by
    // about 20 MB.
    static constexpr std::size_t kStepRoom = std::size_t{1} << 16;

private:
    void refresh();
    // Forgets every face's kept steps; their next walks keep them again.
    void dropSteps();

    const CorvexSurface* mSurface;
    int32_t mStamp;
    uint32_t mGeneration = 1;
    GripSupportMemo* mOuter;
    std::size_t mStepRoom;
    std::vector<FaceFacts> mFaces;
    std::vector<LinkFacts> mLinks;
    std::vector<std::pair<uint32_t, int8_t>> mVerts;
    std::vector<WalkStep> mSteps;
};

// The walk. (s, t) is the start link's vertex in the grip plane and direction (0 NORTH .. 3
// WEST) the way the start link's edge leaves it there. A start link without a face starts from
// the link across its edge instead, one knot interval further. A start face that is not
// four-sided gives no faces and the support box {0, 0} x {0, 0}.
void collectGripSupport(GripSupport& support, const LinkHandle& start, double s, double t,
                        int32_t direction, const ParamBox& box);

} // namespace cx4
