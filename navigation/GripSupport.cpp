#include "navigation/GripSupport.h"

#include "cx4/KnotVector"
#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "foundation/MemoEntries.h"
#include "navigation/FaceLinkIndex.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace cx4 {

namespace {

// The turns that bring side 0 of a face's index space onto a side.
constexpr int32_t kSideTurns[4] = {1, 0, 3, 2};

bool within(double x, double y, double tol) { return x == y || (y - tol <= x && x <= y + tol); }

ParamBox pointBoxAtOrigin() { return ParamBox(ST_PARAMETER, 0.0, 0.0, 0.0, 0.0); }

// A box the memo kept as its rectangle: an S-T box, or the empty box of an unmapped face.
ParamBox boxOfRect(const ParamRect& rect, bool mapped)
{
    // As ParamBox(ST_PARAMETER, ...) makes it, without its walk over the axes: read per step.
    ParamBox box;
    if (mapped)
        box.assignRect(rect);
    return box;
}

// The rectangle that gives box back through boxOfRect; false when none does.
bool rectOfBox(const ParamBox& box, ParamRect& rect, bool& mapped)
{
    mapped = box.mAxes == ST_PARAMETER;
    rect = {box.sMin, box.sMax, box.tMin, box.tMax};
    const ParamBox back = boxOfRect(rect, mapped);
    return back.mAxes == box.mAxes && back.sMin == box.sMin && back.sMax == box.sMax && back.tMin == box.tMin &&
           back.tMax == box.tMax && back.uMin == box.uMin && back.uMax == box.uMax;
}

GripSupportMemo*& activeMemo()
{
    static thread_local GripSupportMemo* memo = nullptr;
    return memo;
}

bool readRegularVert(const CorvexSurface* surface, int32_t vert)
{
    return VertHandle(vert, surface).compassCount() == 4;
}

// The answer kept in flag (-1: not read yet), read once; read every time without a flag.
template <class Read>
bool keptFlag(int8_t* flag, Read read)
{
    if (!flag)
        return read();
    if (*flag == -1)
        *flag = read() ? 1 : 0;
    return *flag == 1;
}

bool isRegularVert(const CorvexSurface* surface, int32_t vert)
{
    GripSupportMemo* memo = GripSupportMemo::active(surface);
    return keptFlag(memo ? memo->vertRegular(vert) : nullptr, [&] { return readRegularVert(surface, vert); });
}

bool readFourSides(const CorvexSurface* surface, int32_t face)
{
    return isLiveFace(*surface, face) && IFace(surface, face, 0).getSideCount() == 4;
}

bool hasFourSides(const CorvexSurface* surface, int32_t face)
{
    GripSupportMemo* memo = GripSupportMemo::active(surface);
    GripSupportMemo::FaceFacts* facts = memo ? memo->face(face) : nullptr;
    return keptFlag(facts ? &facts->fourSides : nullptr, [&] { return readFourSides(surface, face); });
}

// The face's box in its own index space.
ParamBox faceParamBox(const CorvexSurface* surface, int32_t face)
{
    GripSupportMemo* memo = GripSupportMemo::active(surface);
    GripSupportMemo::FaceFacts* facts = memo ? memo->face(face) : nullptr;
    if (facts && facts->hasBox)
        return boxOfRect(facts->box, facts->boxMapped);
    IFacePos whole(surface, face, 0);
    const ParamBox box = whole.getParamBox();
    if (facts)
        facts->hasBox = rectOfBox(box, facts->box, facts->boxMapped);
    return box;
}

// Whether the walk can step on from the face: four sides that make a rectangle of its index
// space. Opposite sides of different knot lengths (the quads round the centre of a subdivided
// n-gon) put the face's corners off its box, so a placement of it is off by their difference
// at some corner. Scaled faces are rectangles by scaling.
bool readPlaceableFourSides(const CorvexSurface* surface, int32_t face)
{
    if (!hasFourSides(surface, face))
        return false;
    IFacePos it(surface, face, 0);
    if (it.isScaled() || it.hasReflexCorner())
        return true;
    double lengths[4] = {0.0, 0.0, 0.0, 0.0};
    const int32_t linkCount = it.getLinkCount();
    for (int32_t k = 0; k < linkCount; ++k, ++it)
        lengths[wrapIndex(it.getSide(0), 4)] += linkKnotInterval(surface, it.getLinkIndex(0));
    const double tol = surface->tolerance();
    return std::fabs(lengths[0] - lengths[2]) <= tol && std::fabs(lengths[1] - lengths[3]) <= tol;
}

bool hasPlaceableFourSides(const CorvexSurface* surface, int32_t face)
{
    GripSupportMemo* memo = GripSupportMemo::active(surface);
    GripSupportMemo::FaceFacts* facts = memo ? memo->face(face) : nullptr;
    return keptFlag(facts ? &facts->placeable : nullptr, [&] { return readPlaceableFourSides(surface, face); });
}

Point<2, double, 1> affine(Point<2, double, 1> p);

// Whether the link's step in its face's index space is as long as (a, b), the step of the
// link across its edge in the face being walked from.
bool sameScaledLength(const CorvexSurface* surface, Point<2, double, 1> a, Point<2, double, 1> b,
                      int32_t link, double tol)
{
    const int32_t face = linkOrNone(*surface, link).Face;
    IFacePos it(surface, face, 0);
    if (!it.seekLink(link))
        return true;
    a = affine(a);
    b = affine(b);
    const Point<2, double, 1> c = affine(it.getPosAt(0));
    const Point<2, double, 1> d = affine(it.getPosAt(1));
    const double here = std::fabs(b.x - a.x) + std::fabs(b.y - a.y);
    const double there = std::fabs(d.x - c.x) + std::fabs(d.y - c.y);
    return std::fabs(here - there) <= tol;
}

// The edge (a, b) of the face walked from (cellFrame its frame) as the cell placed in frame,
// whose face has link across it, reads it: where the carried frame and the face agree at one
// end, the edge runs from there at the ratio of the face's length to the carried one. Nothing is
// read where neither end agrees or the edge runs along no axis.
void readStretchAcross(const CorvexSurface* surface, const IndexFrame& cellFrame, const IndexFrame& frame,
                       Point<2, double, 1> a, Point<2, double, 1> b, int32_t link, double tol,
                       EdgeStretch& stretch)
{
    IFacePos it(surface, linkOrNone(*surface, link).Face, 0);
    if (!it.seekLink(link))
        return;
    // The link across runs from b to a.
    const Point<2, double, 1> gb = affine(it.getPosAt(0));
    const Point<2, double, 1> ga = affine(it.getPosAt(1));
    Point<2, double, 1> ca;
    Point<2, double, 1> cb;
    frame.transformPoint(cellFrame.relativePoint(affine(a)), ca);
    frame.transformPoint(cellFrame.relativePoint(affine(b)), cb);
    const auto near = [tol](Point<2, double, 1> p, Point<2, double, 1> q) {
        return std::fabs(p.x - q.x) <= tol && std::fabs(p.y - q.y) <= tol;
    };
    const bool alongS = std::fabs(ga.y - gb.y) <= tol;
    if (!alongS && std::fabs(ga.x - gb.x) > tol)
        return;
    const double there = alongS ? ga.x - gb.x : ga.y - gb.y;
    const double carried = alongS ? ca.x - cb.x : ca.y - cb.y;
    if (!(std::fabs(carried) > tol) || there * carried <= 0.0)
        return;
    const bool fromA = near(ca, ga);
    if (!fromA && !near(cb, gb))
        return;
    stretch.factor = there / carried;
    stretch.alongS = alongS;
    stretch.anchorS = fromA ? ga.x : gb.x;
    stretch.anchorT = fromA ? ga.y : gb.y;
    stretch.carried = fromA ? -carried : carried;
}

// Whether the face's box puts the corner at the iterator where the two sides meeting there put
// it: a non-uniform face's box reads the sides at its first corner, and at a corner between
// sides of other lengths a face placed diagonally across it would land off by the difference.
bool cornerStandsInBox(const CorvexSurface* surface, IFacePos& it, double tol)
{
    // Only the corner across from the box's first corner reads sides the box does not.
    if (it.getLinkCount() != 4 || !it.hasCachedSideLengths() || it.getIterPos() != 2)
        return true;
    const auto boxLength = [](Point<2, double, 1> a, Point<2, double, 1> b) {
        a = affine(a);
        b = affine(b);
        return std::fabs(b.x - a.x) + std::fabs(b.y - a.y);
    };
    const double leaving = boxLength(it.getPosAt(0), it.getPosAt(1));
    const double arriving = boxLength(it.getPosAt(-1), it.getPosAt(0));
    return std::fabs(leaving - linkKnotInterval(surface, it.getLinkIndex(0))) <= tol &&
           std::fabs(arriving - linkKnotInterval(surface, it.getLinkIndex(-1))) <= tol;
}

Point<2, double, 1> affine(Point<2, double, 1> p)
{
    if (p.w != 0.0 && p.w != 1.0) {
        p.x /= p.w;
        p.y /= p.w;
    }
    return p;
}

// A face-space box seen in the grip plane through a cell's frame.
ParamBox intoGripPlane(const IndexFrame& frame, const ParamBox& box)
{
    ParamBox out;
    frame.inverseTransformBox(box, out, true);
    return out;
}

Point<2, double, 1> pointIntoGripPlane(const IndexFrame& frame, const Point<2, double, 1>& p)
{
    return frame.relativePoint(affine(p));
}

// Both axes overlap, bounds included, within tol.
bool overlapsInclusive(const ParamBox& a, const ParamBox& b, double tol)
{
    return a.sMax + tol >= b.sMin && b.sMax + tol >= a.sMin && a.tMax + tol >= b.tMin &&
           b.tMax + tol >= a.tMin;
}

// The iteration positions of a face walk (started at side 0) that the support walk acts on:
// every link, or on a face of many links only its corners and the links that can reach the
// box (grip plane) through the cell's frame. Those are found per side by bisection in the
// face's space with a margin well beyond the tolerance and the rounding of the frame; the
// walk then tests each as before, so the same links act in the same order.
void collectActivePositions(const CorvexSurface* surface, int32_t face, int32_t linkCount,
                            const IndexFrame& cellFrame, const ParamBox& box, double tol,
                            std::vector<int32_t>& out)
{
    out.clear();
    const auto index = findFaceLinkIndex(*surface, face);
    ParamBox reach;
    if (index && index->linkCount() == linkCount && cellFrame.isValid())
        cellFrame.transformSegment(box.sMin, box.sMax, box.tMin, box.tMax, reach);
    if (!index || index->linkCount() != linkCount || !cellFrame.isValid() ||
        !std::isfinite(reach.sMin) || !std::isfinite(reach.sMax) || !std::isfinite(reach.tMin) ||
        !std::isfinite(reach.tMax)) {
        for (int32_t k = 0; k < linkCount; ++k)
            out.push_back(k);
        return;
    }
    for (int32_t side = 0; side < 4; ++side) {
        const int32_t first = index->sideStart[side];
        out.push_back(first);
        // Along the side the coordinate a grows: s, t, -s, -t.
        const auto along = [&](int32_t k) {
            const Point<2, double, 1> p = index->start(first + k);
            return side == 0 ? p.x : side == 1 ? p.y : side == 2 ? -p.x : -p.y;
        };
        double lo = side == 0 ? reach.sMin : side == 1 ? reach.tMin : side == 2 ? -reach.sMax : -reach.tMax;
        double hi = side == 0 ? reach.sMax : side == 1 ? reach.tMax : side == 2 ? -reach.sMin : -reach.tMin;
        const double margin = 4.0 * tol + 1e-9 * (1.0 + std::max(std::fabs(lo), std::fabs(hi)));
        lo -= margin;
        hi += margin;
        // The first link whose end reaches lo, and the first whose start lies beyond hi.
        const int32_t count = index->sideLinkCount(side);
        int32_t a = 0;
        for (int32_t b = count; a < b;) {
            const int32_t mid = a + (b - a) / 2;
            if (along(mid + 1) >= lo)
                b = mid;
            else
                a = mid + 1;
        }
        int32_t end = a;
        for (int32_t b = count; end < b;) {
            const int32_t mid = end + (b - end) / 2;
            if (along(mid) > hi)
                b = mid;
            else
                end = mid + 1;
        }
        for (int32_t k = a; k < end; ++k)
            out.push_back(wrapIndex(first + k, linkCount));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

// From the walked face's index space into its neighbour's across the iteration's link.
IndexFrame readNeighborFrame(IFacePos& it) { return getNeighborFrameAtIteration(it).invert(); }

// The face diagonally across the iteration link's vertex, past the link across its edge, and
// in frame the map from the walked face's index space into the diagonal face's; -1 when there
// is no four-sided face with a corner there.
int32_t readDiagonalFace(const CorvexSurface* surface, IFacePos& it, const LinkData& across,
                         IndexFrame& frame)
{
    const int32_t l2 = across.Next;
    const LinkData& l2d = linkOrNone(*surface, l2);
    const int32_t d = linkOrNone(*surface, l2d.Opp).Face;
    if ((l2d.Flags & kValenceOffsetMask) != 0 || d == -1)
        return -1;
    IFacePos dit(surface, d, 0);
    if (!dit.seekLink(linkOrNone(*surface, l2d.Opp).Next) || dit.getSideCount() != 4 || !dit.isCorner(0))
        return -1;
    const Point<2, double, 1> posD = affine(dit.getPosAt(0));
    const int32_t sideD = wrapIndex(dit.getSide(0), 4);
    const Point<2, double, 1> posF = affine(it.getPosAt(0));
    const int32_t sideF = wrapIndex(it.getSide(0), 4);
    frame = IndexFrame(0, kSideTurns[sideD], posD).invert();
    frame.compose(IndexFrame(2, kSideTurns[sideF], posF));
    return d;
}

// Both read once per link while a memo is alive: a walk always iterates a face from side 0,
// so the link fixes the iteration.
// it is null only where the memo holds the answer; a read through it sets read.
IndexFrame neighborFrame(const CorvexSurface* surface, IFacePos* it, int32_t link, bool& read)
{
    GripSupportMemo* memo = GripSupportMemo::active(surface);
    GripSupportMemo::LinkFacts* facts = memo ? memo->link(link) : nullptr;
    if (!facts) {
        read = true;
        return readNeighborFrame(*it);
    }
    if (!facts->hasNeighbor) {
        read = true;
        const IndexFrame frame = readNeighborFrame(*it);
        facts->hasNeighbor = facts->keepNeighbor(frame);
        return frame;
    }
    return facts->neighbor();
}

int32_t diagonalFace(const CorvexSurface* surface, IFacePos* it, int32_t link, const LinkData& across,
                     IndexFrame& frame, bool& read)
{
    GripSupportMemo* memo = GripSupportMemo::active(surface);
    GripSupportMemo::LinkFacts* facts = memo ? memo->link(link) : nullptr;
    if (!facts) {
        read = true;
        return readDiagonalFace(surface, *it, across, frame);
    }
    if (!facts->hasDiagonal) {
        read = true;
        IndexFrame diagonal;
        facts->diagonalFace = readDiagonalFace(surface, *it, across, diagonal);
        facts->hasDiagonal = facts->keepDiagonal(diagonal);
        frame = diagonal;
        return facts->diagonalFace;
    }
    frame = facts->diagonal();
    return facts->diagonalFace;
}

// Whether a walk of the face over the kept steps would read nothing through the face iterator:
// every frame it may ask for is in the memo already.
bool stepsNeedNoReads(const CorvexSurface* surface, GripSupportMemo& memo,
                      const GripSupportMemo::WalkStep* steps, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        const GripSupportMemo::WalkStep& step = steps[k];
        const LinkData& ld = linkOrNone(*surface, step.link);
        const int32_t g = linkOrNone(*surface, ld.Opp).Face;
        const GripSupportMemo::LinkFacts* facts = memo.link(step.link);
        if (step.corner && isRegularVert(surface, ld.Vert) && !facts->hasDiagonal)
            return false;
        if (g != -1 && hasFourSides(surface, g) && !facts->hasNeighbor)
            return false;
    }
    return true;
}

// A frame kept as its parts; false, keeping nothing, when its turns do not fit the byte.
bool keepFrame(const IndexFrame& frame, double (&at)[2], int8_t& turns)
{
    if (frame.turns() < INT8_MIN || frame.turns() > INT8_MAX)
        return false;
    at[0] = frame.x();
    at[1] = frame.y();
    turns = static_cast<int8_t>(frame.turns());
    return true;
}

} // namespace

bool GripSupportMemo::LinkFacts::keepNeighbor(const IndexFrame& frame)
{
    return keepFrame(frame, neighborAt, neighborTurns);
}

bool GripSupportMemo::LinkFacts::keepDiagonal(const IndexFrame& frame)
{
    return keepFrame(frame, diagonalAt, diagonalTurns);
}

GripSupportMemo::GripSupportMemo(const CorvexSurface* surface, std::size_t stepRoom)
    : mSurface(surface), mStamp(surface ? surface->changeCounter() : 0), mOuter(activeMemo()), mStepRoom(stepRoom)
{
    activeMemo() = this;
}

GripSupportMemo::~GripSupportMemo() { activeMemo() = mOuter; }

GripSupportMemo* GripSupportMemo::active(const CorvexSurface* surface)
{
    GripSupportMemo* memo = activeMemo();
    if (!memo || memo->mSurface != surface || surface == nullptr)
        return nullptr;
    memo->refresh();
    return memo;
}

void GripSupportMemo::refresh()
{
    if (mSurface->changeCounter() == mStamp)
        return;
    mStamp = mSurface->changeCounter();
    // Entries of older generations read as unknown: nothing to clear but the steps.
    ++mGeneration;
    mSteps.clear();
}

namespace {

// The entry at index, grown to and reset to unknown when of an older generation.
template <typename Entry, typename Reset>
auto entryAt(std::vector<Entry>& entries, int32_t index, uint64_t slots, Reset reset) -> decltype(reset(entries.front()))
{
    if (index < 0)
        return nullptr;
    const auto k = static_cast<std::size_t>(index);
    growMemoEntries(entries, k, slots);
    return reset(entries[k]);
}

} // namespace

GripSupportMemo::FaceFacts* GripSupportMemo::face(int32_t face)
{
    return entryAt(mFaces, face, mSurface ? mSurface->faces().size() : 0, [&](FaceFacts& f) {
        if (f.generation != mGeneration) {
            f = FaceFacts{};
            f.generation = mGeneration;
        }
        return &f;
    });
}

GripSupportMemo::LinkFacts* GripSupportMemo::link(int32_t link)
{
    return entryAt(mLinks, link, mSurface ? mSurface->links().size() : 0, [&](LinkFacts& l) {
        if (l.generation != mGeneration) {
            l = LinkFacts{};
            l.generation = mGeneration;
        }
        return &l;
    });
}

const GripSupportMemo::WalkStep* GripSupportMemo::steps(int32_t face, int32_t& count)
{
    const FaceFacts* facts = this->face(face);
    if (!facts || facts->firstStep < 0)
        return nullptr;
    count = facts->stepCount;
    return mSteps.data() + facts->firstStep;
}

void GripSupportMemo::keepSteps(int32_t face, const std::vector<WalkStep>& steps)
{
    FaceFacts* facts = this->face(face);
    if (!facts || facts->firstStep >= 0)
        return;
    if (mSteps.size() + steps.size() > mStepRoom)
        dropSteps();
    facts->firstStep = static_cast<int32_t>(mSteps.size());
    facts->stepCount = static_cast<int32_t>(steps.size());
    mSteps.insert(mSteps.end(), steps.begin(), steps.end());
}

void GripSupportMemo::dropSteps()
{
    for (FaceFacts& f : mFaces) {
        if (f.generation != mGeneration || f.firstStep < 0)
            continue;
        f.firstStep = -1;
        f.stepCount = 0;
        f.stepsRead = false;
    }
    mSteps.clear();
}

int8_t* GripSupportMemo::vertRegular(int32_t vert)
{
    return entryAt(mVerts, vert, mSurface ? mSurface->verts().size() : 0, [&](std::pair<uint32_t, int8_t>& v) {
        if (v.first != mGeneration)
            v = {mGeneration, int8_t{-1}};
        return &v.second;
    });
}

std::size_t SupportCellMap::groupEnd(std::size_t at) const
{
    std::size_t end = at;
    while (end < mFaceOf.size() && mFaceOf[end] == mFaceOf[at])
        ++end;
    return end;
}

SupportCellMap::const_iterator SupportCellMap::find(uint32_t face) const
{
    const auto at = std::lower_bound(mFaceOf.begin(), mFaceOf.end(), face);
    if (at == mFaceOf.end() || *at != face)
        return end();
    return const_iterator(this, static_cast<std::size_t>(at - mFaceOf.begin()));
}

std::span<const SupportCell> SupportCellMap::operator[](uint32_t face) const
{
    const auto [from, to] = std::equal_range(mFaceOf.begin(), mFaceOf.end(), face);
    return cellsAt(static_cast<std::size_t>(from - mFaceOf.begin()), static_cast<std::size_t>(to - mFaceOf.begin()));
}

std::span<SupportCell> SupportCellMap::cellsOf(uint32_t face)
{
    const auto [from, to] = std::equal_range(mFaceOf.begin(), mFaceOf.end(), face);
    return {mCells.data() + (from - mFaceOf.begin()), static_cast<std::size_t>(to - from)};
}

std::size_t SupportCellMap::size() const
{
    std::size_t faces = 0;
    for (std::size_t i = 0; i < mFaceOf.size(); ++i)
        faces += i == 0 || mFaceOf[i] != mFaceOf[i - 1];
    return faces;
}

void SupportCellMap::clear()
{
    mFaceOf.clear();
    mCells.clear();
}

void SupportCellMap::reserve(std::size_t cells)
{
    mFaceOf.reserve(cells);
    mCells.reserve(cells);
}

uint32_t SupportCellMap::add(uint32_t face, const SupportCell& cell)
{
    const auto [from, to] = std::equal_range(mFaceOf.begin(), mFaceOf.end(), face);
    const auto at = to - mFaceOf.begin();
    mFaceOf.insert(to, face);
    mCells.insert(mCells.begin() + at, cell);
    return static_cast<uint32_t>(to - from);
}

GripSupport::GripSupport(const CorvexSurface* surface, const LinkHandle& start, double s, double t,
                         int32_t direction, const ParamBox& box, bool keepFirstPastUneven)
    : mSurface(surface), mKeepFirstPastUneven(keepFirstPastUneven)
{
    collectGripSupport(*this, start, s, t, direction, box);
}

void GripSupport::clear()
{
    mFaceCells.clear();
    mSupportBox = ParamBox();
    std::fill(std::begin(mBlockers), std::end(mBlockers), -1);
    mSurface = nullptr;
    mQueue.clear();
    mCellCount = 0;
    mCrossedUneven = false;
    mMetScaledFace = false;
    mPlacedAgainPastUneven = false;
}

double GripSupport::tolerance() const { return mSurface ? mSurface->tolerance() : 0.0; }

bool GripSupport::touchesOpenQuadrant(const ParamBox& box) const
{
    const double tol = tolerance();
    return (box.sMax > tol && box.tMax > tol && mBlockers[0] == -1) ||
           (box.sMax > tol && box.tMin < -tol && mBlockers[1] == -1) ||
           (box.sMin < -tol && box.tMin < -tol && mBlockers[2] == -1) ||
           (box.sMin < -tol && box.tMax > tol && mBlockers[3] == -1);
}

void GripSupport::addCell(const ParamBox& box, const ParamBox& faceBox, uint32_t face,
                          const IndexFrame& frame, bool leadsOn, bool pastUneven)
{
    const double tol = tolerance();
    if (!touchesOpenQuadrant(faceBox))
        return;
    const double s0 = std::max(box.sMin, faceBox.sMin), s1 = std::min(box.sMax, faceBox.sMax);
    const double t0 = std::max(box.tMin, faceBox.tMin), t1 = std::min(box.tMax, faceBox.tMax);
    if (!(s1 - s0 > tol) || !(t1 - t0 > tol))
        return;
    // Past an uneven side, routes round either end of it reach a face at offsets that differ
    // by the difference: the first placement, the nearest, stands.
    if (mCrossedUneven && mFaceCells.contains(face))
        return;
    if (SupportCell* held = cellAt(face, frame)) {
        held->mPastUneven = held->mPastUneven && pastUneven;
        if (leadsOn && !held->mLeadsOn) {
            held->mLeadsOn = true;
            mQueue.push_back({held->mDistance, face, static_cast<uint32_t>(held - mFaceCells.cellsOf(face).data())});
            std::push_heap(mQueue.begin(), mQueue.end(), std::greater<>());
        }
        return;
    }
    double distance = 0.0;
    if (!(faceBox.sMin <= 0.0 && 0.0 <= faceBox.sMax && faceBox.tMin <= 0.0 && 0.0 <= faceBox.tMax)) {
        distance = std::max(std::min(std::fabs(faceBox.sMin), std::fabs(faceBox.sMax)),
                            std::min(std::fabs(faceBox.tMin), std::fabs(faceBox.tMax)));
    }
    const uint32_t index = mFaceCells.add(face, {frame, distance, leadsOn, {}, pastUneven});
    mMetScaledFace = mMetScaledFace || isScaledFace(*mSurface, static_cast<int32_t>(face));
    mCrossedUneven = mCrossedUneven || !leadsOn;
    ++mCellCount;
    mQueue.push_back({distance, face, index});
    std::push_heap(mQueue.begin(), mQueue.end(), std::greater<>());
}

SupportCell* GripSupport::cellAt(uint32_t face, const IndexFrame& frame)
{
    const double tol = tolerance();
    for (SupportCell& cell : mFaceCells.cellsOf(face)) {
        if (within(cell.mFrame.x(), frame.x(), tol) && within(cell.mFrame.y(), frame.y(), tol))
            return &cell;
    }
    return nullptr;
}

bool GripSupport::hasCellAt(uint32_t face, const IndexFrame& frame) const
{
    return const_cast<GripSupport*>(this)->cellAt(face, frame) != nullptr;
}

void GripSupport::addBlocker(double s, double t, int32_t vert, const ParamBox& box)
{
    const double tol = tolerance();
    ParamRect rect{mSupportBox.sMin, mSupportBox.sMax, mSupportBox.tMin, mSupportBox.tMax};
    ParamBox::clipTowards(rect, s, t, tol);
    mSupportBox.sMin = rect.sMin;
    mSupportBox.sMax = rect.sMax;
    mSupportBox.tMin = rect.tMin;
    mSupportBox.tMax = rect.tMax;

    if (box.mAxes != 0) {
        ParamBox tested = box;
        if ((tested.mAxes & 7) == 7) {
            tested.uMin = ParamBox::kEmptyMin;
            tested.uMax = ParamBox::kEmptyMax;
            tested.mAxes = ST_PARAMETER;
        }
        const ParamBox compacted = tested.compact();
        const bool oneAxis = compacted.getDimension() == 1;
        const auto strictlyIn = [tol](double v, double lo, double hi) {
            return v > lo + tol && v < hi - tol;
        };
        const bool inside = oneAxis ? strictlyIn(s, compacted.sMin, compacted.sMax)
                                    : strictlyIn(s, tested.sMin, tested.sMax) &&
                                          strictlyIn(t, tested.tMin, tested.tMax);
        if (!inside)
            return;
    }
    const auto close = [&](int32_t q) {
        if (mBlockers[q] == -1)
            mBlockers[q] = vert;
    };
    if (t >= -tol) {
        if (s >= -tol)
            close(0);
        if (s <= tol)
            close(3);
    }
    if (t <= tol) {
        if (s >= -tol)
            close(1);
        if (s <= tol)
            close(2);
    }
}

void collectGripSupport(GripSupport& support, const LinkHandle& startLink, double s, double t,
                        int32_t direction, const ParamBox& box)
{
    const CorvexSurface* surface = startLink.surface();
    int32_t link = startLink.index();
    if (surface == nullptr || !isLiveLink(*surface, link)) {
        support.clear();
        support.mSupportBox = pointBoxAtOrigin();
        return;
    }

    // A boundary link: start across its edge, one interval further, facing back. Once only:
    // a link with no face on either side (a corrupt mesh) gives an empty support.
    if (linkOrNone(*surface, link).Face == -1) {
        const double c = edgeOrNone(*surface, linkOrNone(*surface, link).Edge).KnotInterval;
        const Point<2, double, 1> step = directionVector(wrapIndex(direction, 4), c);
        s += step.x;
        t += step.y;
        direction = kOppositeDirection[wrapIndex(direction, 4)];
        link = linkOrNone(*surface, link).Opp;
        if (linkOrNone(*surface, link).Face == -1) {
            assertFailed("Neither side of the start edge has a face", __FILE__, __LINE__,
                         "cx4::collectGripSupport", "Face(Opp(start)) != -1");
            support.clear();
            support.mSupportBox = pointBoxAtOrigin();
            return;
        }
    }

    const int32_t startFace = linkOrNone(*surface, link).Face;
    if (!hasFourSides(surface, startFace)) {
        support.mSupportBox = pointBoxAtOrigin();
        return;
    }

    support.mSurface = surface;
    support.mFaceCells.clear();
    // Room for a cubic grip's cells and queue at once, not grown step by step.
    support.mFaceCells.reserve(32);
    support.mQueue.reserve(16);
    support.mSupportBox = box;
    std::fill(std::begin(support.mBlockers), std::end(support.mBlockers), -1);
    support.mQueue.clear();
    support.mCellCount = 0;
    support.mCrossedUneven = false;
    support.mPlacedAgainPastUneven = false;
    support.mMetScaledFace = isScaledFace(*surface, startFace);
    const double tol = surface->tolerance();

    // The start cell: the grip plane turned so that the start link's direction runs along the
    // link's side of the face, and moved so that (s, t) lands on the link's vertex.
    {
        IFacePos it(surface, startFace, 0);
        it.seekLink(link);
        const int32_t side = wrapIndex(it.getSide(0), 4);
        const Point<2, double, 1> corner = affine(it.getPosAt(0));
        const IndexFrame toGripCorner(kSideTurns[side], wrapIndex(direction, 4), s, t);
        IndexFrame frame(corner.x, corner.y, 0);
        frame.compose(toGripCorner);
        const double distance = std::max(std::fabs(corner.x), std::fabs(corner.y));
        support.mFaceCells.add(static_cast<uint32_t>(startFace), {frame, distance, true, {}});
        support.mCellCount = 1;
        support.mQueue.push_back({distance, static_cast<uint32_t>(startFace), 0});
    }

    // A placement per face and offset: on a closed mesh a large box meets a face again at
    // new offsets, so the cells are bounded by the face count.
    const int64_t cellBound = 16 * static_cast<int64_t>(surface->faces().size()) + 64;
    // Nothing the loop calls walks again: the thread's lists serve every walk.
    static thread_local std::vector<int32_t> positions;
    static thread_local std::vector<GripSupportMemo::WalkStep> record;
    while (!support.mQueue.empty()) {
        std::pop_heap(support.mQueue.begin(), support.mQueue.end(), std::greater<>());
        const GripSupport::Queued next = support.mQueue.back();
        support.mQueue.pop_back();
        if (support.mCellCount > cellBound) {
            assertFailed("The support walk met more placements than the mesh can hold", __FILE__,
                         __LINE__, "cx4::collectGripSupport", "cells <= 16 * faces + 64");
            support.mQueue.clear();
            break;
        }
        const uint32_t face = next.face;
        const SupportCell& popped = support.mFaceCells[face][next.cell];
        const IndexFrame cellFrame = popped.mFrame;
        // A face whose sides make no rectangle keeps its placement but leads nowhere: stepping
        // on from it would carry its offset into every face beyond.
        const bool isStartCell = static_cast<int32_t>(face) == startFace && next.cell == 0;
        if (!isStartCell && (!popped.mLeadsOn || !hasPlaceableFourSides(surface, static_cast<int32_t>(face))))
            continue;
        const bool faceScaled = isScaledFace(*surface, static_cast<int32_t>(face));
        const bool faceUneven = faceScaled && hasUnevenSides(*surface, static_cast<int32_t>(face));
        const bool pastUneven = popped.mPastUneven || faceUneven;

        // The kept steps stand for the iterator where it would read nothing but them.
        GripSupportMemo* memo = GripSupportMemo::active(surface);
        int32_t keptCount = 0;
        const GripSupportMemo::WalkStep* kept = memo ? memo->steps(static_cast<int32_t>(face), keptCount) : nullptr;
        if (kept && !memo->face(static_cast<int32_t>(face))->stepsRead) {
            // Frames once held stay held for the memo's generation: checked until they are.
            if (stepsNeedNoReads(surface, *memo, kept, keptCount))
                memo->face(static_cast<int32_t>(face))->stepsRead = true;
            else
                kept = nullptr;
        }
        std::optional<IFacePos> walked;
        if (!kept)
            walked.emplace(surface, static_cast<int32_t>(face), 0);
        IFacePos* it = walked ? &*walked : nullptr;
        const int32_t linkCount = it ? it->getLinkCount() : keptCount;
        collectActivePositions(surface, static_cast<int32_t>(face), linkCount, cellFrame, box, tol, positions);
        bool read = false;
        bool keptWhole = true; // every side fits the memo's rectangles
        record.clear();
        for (const int32_t k : positions) {
            GripSupportMemo::WalkStep fresh;
            const GripSupportMemo::WalkStep& step = it ? fresh : kept[k];
            if (it) {
                *it += k - it->getIterPos();
                fresh.link = it->getLinkIndex(0);
                fresh.next = it->getVertIndex(1);
            }
            const int32_t l = step.link;
            const LinkData& ld = linkOrNone(*surface, l);
            const int32_t a = ld.Vert;
            const int32_t b = step.next;
            const LinkData& across = linkOrNone(*surface, ld.Opp);
            const int32_t g = across.Face;
            const bool aRegular = isRegularVert(surface, a);
            if (it)
                fresh.corner = it->isCorner(0);

            // The face diagonally across a.
            // Not across a corner the box misplaces: the face beyond is reached across edges.
            if (step.corner && aRegular) {
                IndexFrame frame;
                const int32_t d = diagonalFace(surface, it, l, across, frame, read);
                if (d != -1 && faceScaled && it)
                    fresh.cornerStands = cornerStandsInBox(surface, *it, tol);
                if (d != -1 && (!faceScaled || step.cornerStands)) {
                    frame.compose(cellFrame);
                    if (SupportCell* held = support.cellAt(static_cast<uint32_t>(d), frame))
                        held->mPastUneven = held->mPastUneven && pastUneven;
                    else
                        support.addCell(box, intoGripPlane(frame, faceParamBox(surface, d)),
                                        static_cast<uint32_t>(d), frame, true, pastUneven);
                }
            }

            // The face across l's edge.
            if (g == -1) {
                if (it)
                    record.push_back(fresh);
                continue;
            }
            ParamBox sideBox;
            if (it) {
                fresh.posA = it->getPosAt(0);
                fresh.posB = it->getPosAt(1);
                sideBox = it->getSegmentBox(true);
                keptWhole = rectOfBox(sideBox, fresh.side, fresh.sideMapped) && keptWhole;
                record.push_back(fresh);
            } else {
                sideBox = boxOfRect(step.side, step.sideMapped);
            }
            const Point<2, double, 1> posA = step.posA;
            const Point<2, double, 1> posB = step.posB;
            const ParamBox side = intoGripPlane(cellFrame, sideBox);
            if (!overlapsInclusive(side, box, tol))
                continue;
            const bool bRegular = isRegularVert(surface, b);
            if (!aRegular) {
                const Point<2, double, 1> p = pointIntoGripPlane(cellFrame, posA);
                support.addBlocker(p.x, p.y, a, box);
            }
            if (!bRegular) {
                const Point<2, double, 1> p = pointIntoGripPlane(cellFrame, posB);
                support.addBlocker(p.x, p.y, b, box);
            }
            if (hasFourSides(surface, g)) {
                IndexFrame frame = neighborFrame(surface, it, l, read);
                frame.compose(cellFrame);
                const bool leadsOn = !(faceScaled || isScaledFace(*surface, g)) ||
                                     sameScaledLength(surface, posA, posB, ld.Opp, tol);
                SupportCell* held = support.cellAt(static_cast<uint32_t>(g), frame);
                if (held == nullptr && faceUneven && support.mFaceCells.contains(static_cast<uint32_t>(g)) &&
                    hasUnevenSides(*surface, g)) {
                    support.mPlacedAgainPastUneven = true;
                    if (support.mKeepFirstPastUneven)
                        continue;
                }
                if (held == nullptr || (leadsOn && !held->mLeadsOn)) {
                    support.addCell(box, intoGripPlane(frame, faceParamBox(surface, g)),
                                    static_cast<uint32_t>(g), frame, leadsOn, pastUneven);
                } else {
                    held->mPastUneven = held->mPastUneven && pastUneven;
                    if (!leadsOn && held->mStretch.factor == 1.0 && held->mFrame.turns() == frame.turns())
                        readStretchAcross(surface, cellFrame, frame, posA, posB, ld.Opp, tol, held->mStretch);
                }
            } else {
                if (aRegular) {
                    const Point<2, double, 1> p = pointIntoGripPlane(cellFrame, posA);
                    support.addBlocker(p.x, p.y, a, box);
                }
                if (bRegular) {
                    const Point<2, double, 1> p = pointIntoGripPlane(cellFrame, posB);
                    support.addBlocker(p.x, p.y, b, box);
                }
            }
        }
        // A walk over every link that read no frame moved the iterator as later walks will.
        if (it && memo && !read && keptWhole && static_cast<int32_t>(record.size()) == linkCount)
            memo->keepSteps(static_cast<int32_t>(face), record);
    }

    if (support.mBlockers[0] == -1 && support.mBlockers[1] == -1 && support.mBlockers[2] == -1 &&
        support.mBlockers[3] == -1)
        return;
    int64_t boxFace = -1;
    ParamBox faceBox;
    support.mFaceCells.eraseIf([&](uint32_t face, const SupportCell& cell) {
        if (boxFace != face) {
            boxFace = face;
            faceBox = faceParamBox(surface, static_cast<int32_t>(face));
        }
        return !support.touchesOpenQuadrant(intoGripPlane(cell.mFrame, faceBox));
    });
}

} // namespace cx4
