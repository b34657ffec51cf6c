#include "patches/BFunPatch.h"

#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "bfun/GripKnots.h"
#include "cx4/Point"
#include "cx4/mini_vector"
#include "foundation/GripPos.h"
#include "grips/FnGrip.h"
#include "navigation/FaceFacts.h"
#include "navigation/IFace.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/MeshWalker.h"
#include "navigation/VertCompass.h"
#include "navigation/VertStar.h"
#include "patches/PatchServices.h"
#include "patches/StarReadMemo.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace cx4 {

namespace {

const FaceKnotFrame& invalidFrame()
{
    static const FaceKnotFrame none{};
    return none;
}

// The length of the walker's last step; a step that measured nothing counts 0.
double measuredStep(const MeshWalker& walker)
{
    const double length = walker.getStepLength();
    return std::isfinite(length) && length > 0.0 ? length : 0.0;
}

// The spans along link's line: behind its vertex, the link's own, and beyond its far end;
// ahead walks forward with that hand, behind with the other. Spans that cannot be read stay 0.
// Past a star, along a spoke a non-uniform face scales, a walk that comes out on a spoke which
// is an uneven side of such a face reads that face's side, not the spacing past the star: the
// span there is the one the grips' knots read past the star.
void walkLineSpans(const LinkHandle& link, WalkerHandedness ahead, WalkerHandedness behind, double& before,
                   double& own, double& after)
{
    if (!link.isValid())
        return;
    const CorvexSurface& surface = *link.surface();
    const LinkData& data = linkOrNone(surface, link.index());
    const auto pastStar = [&](int32_t star, const MeshWalker& walker, double& span) {
        if (!(span > 0.0))
            return;
        const double past = intervalPastStar(surface, star, data.Edge);
        if (past >= 0.0 && isUnevenSideEdge(surface, walker.getEdgeAhead().index()))
            span = past;
    };
    MeshWalker forward(link, ahead, 0);
    MeshWalker backward(link, behind, 2);
    if (backward.isValid()) {
        const MeshWalker at = backward;
        backward.step();
        before = measuredStep(backward);
        pastStar(data.Vert, at, before);
    }
    if (forward.isValid()) {
        forward.step();
        own = measuredStep(forward);
        if (forward.isValid()) {
            const MeshWalker at = forward;
            forward.step();
            after = measuredStep(forward);
            pastStar(linkOrNone(surface, data.Next).Vert, at, after);
        }
    }
}

// As walkLineSpans, into spans that start at 0; the frames of the faces round a star, built
// again for each grip round it, read each line once while a memo is open.
void readLineSpans(const LinkHandle& link, WalkerHandedness ahead, WalkerHandedness behind, double& before,
                   double& own, double& after)
{
    if (!link.isValid() || ahead == behind) {
        walkLineSpans(link, ahead, behind, before, own, after);
        return;
    }
    const CorvexSurface* surface = link.surface();
    const bool leftAhead = ahead == LEFT_HANDED;
    StarReadMemo::LineSpans spans;
    if (const StarReadMemo::LineSpans* kept = StarReadMemo::lineSpans(surface, link.index(), leftAhead)) {
        spans = *kept;
    } else {
        walkLineSpans(link, ahead, behind, spans.before, spans.own, spans.after);
        StarReadMemo::keepLineSpans(surface, link.index(), leftAhead, spans);
    }
    before = spans.before;
    own = spans.own;
    after = spans.after;
}

// P / W, or 0 where the weights cancel to nothing the tolerance can tell from 0.
double weightedMean(const CompensatedParam& sums, double tolerance)
{
    const double w = sums.s;
    if (w == 0.0 || !(std::fabs(w) > tolerance))
        return 0.0;
    const double value = sums.t / w;
    return std::isfinite(value) ? value : 0.0;
}

void addWeighted(CompensatedParam& sums, double z, double y)
{
    sums += Point<3, double, 0>{z, z * y, 0.0};
}

int32_t quarter(int32_t k) { return wrapIndex(k, 4); }

// The frame moved one face on along S (towards the span before corner 0 for dir < 0, beyond
// corner 1 otherwise), beyond and beyond2 the new spans at the far end on the lines of sides 0
// and 2: a per-line frame's corners 2 and 3 read side 2's line, which moves with it.
void shiftFrameS(FaceKnotFrame& f, int32_t dir, double beyond, double beyond2)
{
    if (dir < 0) {
        f.mSAfter = f.mSOwn, f.mSOwn = f.mSBefore, f.mSBefore = beyond;
        f.mS2After = f.mS2Own, f.mS2Own = f.mS2Before, f.mS2Before = beyond2;
    } else {
        f.mSBefore = f.mSOwn, f.mSOwn = f.mSAfter, f.mSAfter = beyond;
        f.mS2Before = f.mS2Own, f.mS2Own = f.mS2After, f.mS2After = beyond2;
    }
}

// The same along T (towards the span before corner 0 for dir < 0), on the lines of sides 3
// and 1.
void shiftFrameT(FaceKnotFrame& f, int32_t dir, double beyond, double beyond1)
{
    if (dir < 0) {
        f.mTAfter = f.mTOwn, f.mTOwn = f.mTBefore, f.mTBefore = beyond;
        f.mT1After = f.mT1Own, f.mT1Own = f.mT1Before, f.mT1Before = beyond1;
    } else {
        f.mTBefore = f.mTOwn, f.mTOwn = f.mTAfter, f.mTAfter = beyond;
        f.mT1Before = f.mT1Own, f.mT1Own = f.mT1After, f.mT1After = beyond1;
    }
}

// The share of each face round a vertex of four faces in its corner point, from the knot
// intervals of the vertex's own edges, when one of the faces is non-uniform with uneven
// sides: such a face's frame reads a span from the side across, which is not the interval
// of the edge at this corner, and the faces' own ratios would not read the knot lines
// through the vertex. Ratio i is for the face of compass link i, which lies between that
// link's edge and the next's. False where the ratios are to come from the frames.
bool edgeRatiosAtUnevenFaces(CorvexSurface& surface, int32_t vert, double ratios[4])
{
    if (!hasNonUniformFaces(surface))
        return false;
    VertCompass round(&surface, vert);
    if (round.getLinkCount() != 4 || round.getCompassSize() != 4)
        return false;
    double interval[4];
    bool uneven = false;
    for (int32_t i = 0; i < 4; ++i, ++round) {
        const int32_t face = round.getFaceIndex();
        if (face < 0)
            return false;
        uneven = uneven || hasUnevenSides(surface, face);
        interval[i] = linkKnotInterval(&surface, round.getLinkIndex());
    }
    if (!uneven)
        return false;
    for (int32_t i = 0; i < 4; ++i) {
        const double across = interval[i] + interval[(i + 2) % 4];
        const double next = interval[(i + 1) % 4] + interval[(i + 3) % 4];
        if (!(across > 0.0) || !(next > 0.0))
            return false;
        ratios[i] = interval[(i + 2) % 4] / across * (interval[(i + 3) % 4] / next);
    }
    return true;
}

} // namespace

// Whether the edge is a side of a non-uniform face whose opposite side there has another
// length: the interval it carries is that face's long (or short) side.
bool isUnevenSideEdge(const CorvexSurface& surface, int32_t edge)
{
    const EdgeData& data = edgeOrNone(surface, edge);
    const int32_t links[2] = {data.Link, linkOrNone(surface, data.Link).Opp};
    for (const int32_t link : links) {
        const int32_t face = linkOrNone(surface, link).Face;
        if (link < 0 || !isScaledFace(surface, face))
            continue;
        IFace walk(&surface, face);
        if (walk.getLinkCount() != 4)
            continue;
        for (int32_t k = 0; k < 4; ++k)
            if (walk.getLinkIndex(k) == link &&
                std::fabs(linkKnotInterval(&surface, link) - linkKnotInterval(&surface, walk.getLinkIndex(k + 2))) >
                    surface.tolerance())
                return true;
    }
    return false;
}

double cornerWeight(const FaceKnotFrame& frame, int32_t inner, int32_t control)
{
    if (!frame.mValid || control < 0 || control > 3 || inner < 0 || inner > 3)
        return 0.0;
    const double e = frame.mSBefore, c = frame.mSOwn, f = frame.mSAfter;
    const double a = frame.mTBefore, d = frame.mTOwn, b = frame.mTAfter;
    const double denominator = (e + c + f) * (a + d + b);
    if (denominator == 0.0)
        return 0.0;
    // Rows: inner corner; columns: control corner. Each entry is the S share times the T
    // share of the control point's B-spline in the inner Bezier point.
    const double s[4][4] = {{c + f, e, e, c + f}, {f, e + c, e + c, f}, {f, e + c, e + c, f}, {c + f, e, e, c + f}};
    const double t[4][4] = {{d + b, d + b, a, a}, {d + b, d + b, a, a}, {b, b, a + d, a + d}, {b, b, a + d, a + d}};
    if (!frame.mPerLine) {
        const double value = s[inner][control] * t[inner][control] / denominator;
        return std::isfinite(value) ? value : 0.0;
    }
    // Each corner's control point reads its own row and column: corners 0 and 1 side 0's line,
    // 2 and 3 side 2's; corners 0 and 3 side 3's line, 1 and 2 side 1's. The shares of the
    // four corners then sum to one again only after dividing by their sum, as the lines meet.
    const double e2 = frame.mS2Before, c2 = frame.mS2Own, f2 = frame.mS2After;
    const double a1 = frame.mT1Before, d1 = frame.mT1Own, b1 = frame.mT1After;
    const double s2[4][4] = {{c2 + f2, e2, e2, c2 + f2}, {f2, e2 + c2, e2 + c2, f2}, {f2, e2 + c2, e2 + c2, f2}, {c2 + f2, e2, e2, c2 + f2}};
    const double t1[4][4] = {{d1 + b1, d1 + b1, a1, a1}, {d1 + b1, d1 + b1, a1, a1}, {b1, b1, a1 + d1, a1 + d1}, {b1, b1, a1 + d1, a1 + d1}};
    const double rowSum[2] = {e + c + f, e2 + c2 + f2};
    const double columnSum[2] = {a + d + b, a1 + d1 + b1};
    double share[4];
    double sum = 0.0;
    for (int32_t m = 0; m < 4; ++m) {
        const bool row2 = m >= 2;
        const bool column1 = m == 1 || m == 2;
        const double sShare = (row2 ? s2[inner][m] : s[inner][m]) / rowSum[row2 ? 1 : 0];
        const double tShare = (column1 ? t1[inner][m] : t[inner][m]) / columnSum[column1 ? 1 : 0];
        share[m] = std::isfinite(sShare * tShare) ? sShare * tShare : 0.0;
        sum += share[m];
    }
    const double value = share[control] / sum;
    return std::isfinite(value) ? value : 0.0;
}

void BFunPatch::setGrip(int32_t grip)
{
    if (grip == mGrip)
        return;
    mLinkValues.clear();
    mVertexValues.clear();
    if (gripVert(grip) != gripVert(mGrip))
        mFaceFrames.clear();
    mGrip = grip;
}

int32_t BFunPatch::gripVert(int32_t grip) const
{
    return grip < 0 ? -1 : FnGrip(*mSurface).getGripVert(grip);
}

bool BFunPatch::isListed(int32_t face) const
{
    if (mBuildingStarFace)
        return starVert(face) != -1;
    return mFaces != nullptr && std::binary_search(mFaces->begin(), mFaces->end(), face);
}

bool BFunPatch::starFace(int32_t face) const { return mStarFrames && starVert(face) != -1; }

bool BFunPatch::touchesBorder(int32_t face) const
{
    if (!isLiveFace(*mSurface, face))
        return false;
    const auto found = mBorderFaces.find(face);
    if (found != mBorderFaces.end())
        return found->second;
    bool border = false;
    IFace walk(mSurface, face, 0);
    for (int32_t k = 0; k < walk.getLinkCount() && !border; ++k, ++walk) {
        const VertStar star(mSurface, walk.getVertIndex());
        for (int32_t i = 0; i < star.size() && !border; ++i)
            border = linkOrNone(*mSurface, star.linkAt(i)).Face == -1;
    }
    mBorderFaces.emplace(face, border);
    return border;
}

int32_t BFunPatch::starVert(int32_t face) const
{
    if (!isLiveFace(*mSurface, face))
        return -1;
    const FnGrip grips(*mSurface);
    for (const int32_t v : keptIrregularVerts(*mSurface, face))
        if (!grips.hasCompoundGrip(v))
            return v;
    return -1;
}

int32_t BFunPatch::spokeValue(int32_t edge) const
{
    if (!isLiveEdge(*mSurface, edge))
        return 1;
    return FnGrip(*mSurface).getEdgeSpokeMin(edge, false);
}

const FaceKnotFrame& BFunPatch::getFaceFrame(int32_t face)
{
    if (!isLiveFace(*mSurface, face))
        return invalidFrame();
    const auto found = mFaceFrames.find(face);
    if (found != mFaceFrames.end())
        return found->second;
    return mFaceFrames.emplace(face, computeFaceFrame(face)).first->second;
}

bool BFunPatch::readsPerLine(int32_t face)
{
    const auto found = mPerLineFaces.find(face);
    if (found != mPerLineFaces.end())
        return found->second;
    bool uneven = false;
    if (mWholeFaces && hasNonUniformFaces(*mSurface)) {
        // A whole face's bicubic reads each corner's own knot lines, and so do the faces read
        // round it for its corner and edge values: a line carried to a T-junction one row out
        // reaches the line through one corner of a face and not the other's (a neighbour's
        // corner point read the grip's knots as 1 where they were 0.5).
        uneven = true;
    } else if (hasNonUniformFaces(*mSurface)) {
        IFace walk(mSurface, face, 0);
        for (int32_t k = 0; k < walk.getLinkCount() && !uneven; ++k, ++walk) {
            VertCompass round(mSurface, walk.getVertIndex());
            for (int32_t i = 0; round.isValid() && i < round.getLinkCount() && !uneven; ++i, ++round)
                uneven = round.getFaceIndex() != -1 && hasUnevenSides(*mSurface, round.getFaceIndex());
        }
    }
    mPerLineFaces.emplace(face, uneven);
    return uneven;
}

int32_t BFunPatch::sideLinkInto(int32_t first, int32_t next) const
{
    if (first == next || linkOrNone(*mSurface, first).Next == next)
        return first;
    const int32_t last = linkOrNone(*mSurface, next).Prev;
    return last >= 0 ? last : first;
}

FaceKnotFrame BFunPatch::computeFaceFrame(int32_t face)
{
    FaceKnotFrame frame;
    ExBFun* bfun = FnBFun(mSurface).get();
    ElementIndex elem = kNoElem;
    if (bfun != nullptr && mGrip >= 0) {
        mini_vector<uint32_t, 16> elems;
        bfun->elemCache().gatherElems(static_cast<uint32_t>(mGrip), static_cast<uint32_t>(face), elems);
        if (!elems.empty())
            elem = elems[0];
    }

    // Corner 0 follows the piece's origin so that the frame reads like the piece's own axes;
    // with star frames it is the face's star corner, the same for every grip.
    int32_t startSide = 0;
    const bool star = starFace(face);
    if (!star && elem != kNoElem && mFaces != nullptr && std::binary_search(mFaces->begin(), mFaces->end(), face)) {
        const uint32_t turn = bfun->elemCache().getOrigin(elem).turn;
        if (turn != kNoElem)
            startSide = quarter(4 - static_cast<int32_t>(turn & 3u));
    }
    IFace walk(mSurface, face, startSide);
    const int32_t linkCount = walk.getLinkCount();
    int32_t corners = 0;
    // Twice round: a face with three corners repeats its first.
    for (int32_t i = 0; i < 2 * linkCount && corners < 4; ++i) {
        if (walk.getLinkKind(i) != 0)
            continue;
        frame.mCornerVerts[corners] = walk.getVertIndex(i);
        frame.mCornerLinks[corners] = walk.getLinkIndex(i);
        ++corners;
    }
    if (star) {
        const int32_t corner = starVert(face);
        const auto* at = std::find(frame.mCornerVerts, frame.mCornerVerts + 4, corner);
        const bool distinct = std::set<int32_t>(frame.mCornerVerts, frame.mCornerVerts + 4).size() == 4;
        if (distinct && at != frame.mCornerVerts + 4) {
            const auto turn = at - frame.mCornerVerts;
            std::rotate(frame.mCornerVerts, frame.mCornerVerts + turn, frame.mCornerVerts + 4);
            std::rotate(frame.mCornerLinks, frame.mCornerLinks + turn, frame.mCornerLinks + 4);
        }
    }

    // Spans along side 0 from corner 0: behind it, the face's own, beyond corner 1.
    const LinkHandle side0(frame.mCornerLinks[0], mSurface);
    readLineSpans(side0, LEFT_HANDED, RIGHT_HANDED, frame.mSBefore, frame.mSOwn, frame.mSAfter);
    // Spans along side 3's line, from corner 0 towards corner 3.
    const LinkHandle side3(sideLinkInto(frame.mCornerLinks[3], frame.mCornerLinks[0]), mSurface);
    readLineSpans(side3.isValid() ? side3.opp() : LinkHandle(), RIGHT_HANDED, LEFT_HANDED, frame.mTBefore,
                  frame.mTOwn, frame.mTAfter);
    if (readsPerLine(face)) {
        frame.mPerLine = true;
        // Side 1's line from corner 1 towards corner 2, as side 0's from corner 0.
        const LinkHandle side1(frame.mCornerLinks[1], mSurface);
        readLineSpans(side1, LEFT_HANDED, RIGHT_HANDED, frame.mT1Before, frame.mT1Own, frame.mT1After);
        // Side 2's line from corner 3 towards corner 2, as side 3's from corner 0.
        const LinkHandle side2(sideLinkInto(frame.mCornerLinks[2], frame.mCornerLinks[3]), mSurface);
        readLineSpans(side2.isValid() ? side2.opp() : LinkHandle(), RIGHT_HANDED, LEFT_HANDED, frame.mS2Before,
                      frame.mS2Own, frame.mS2After);
    }
    frame.mValid = elem != kNoElem;
    return frame;
}

FaceKnotFrame BFunPatch::sharpenFrame(const FaceKnotFrame& frame) const
{
    FaceKnotFrame out = frame;
    if (!frame.mValid)
        return out;
    // The span across side k on the two lines that meet it.
    double* across[4][2] = {{&out.mTBefore, &out.mT1Before},
                            {&out.mSAfter, &out.mS2After},
                            {&out.mTAfter, &out.mT1After},
                            {&out.mSBefore, &out.mS2Before}};
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t edge = linkOrNone(*mSurface, frame.mCornerLinks[k]).Edge;
        if (spokeValue(edge) > 1)
            *across[k][0] = *across[k][1] = 0.0;
    }
    return out;
}

int32_t BFunPatch::sectorCornerGrip(int32_t vert, int32_t face) const
{
    VertCompass compass(mSurface, vert);
    if (!compass.isValid() || face < 0 || !compass.containsFace(face))
        return -1;
    compass.seekFace(face);
    compass.moveToOffset(0);
    return FnGrip(*mSurface).getSectorCornerGrip(vert, compass.getCompass());
}

int32_t BFunPatch::sectorSpokeGrip(int32_t vert, int32_t face, int32_t edge) const
{
    VertCompass compass(mSurface, vert);
    if (!compass.isValid() || face < 0 || !compass.containsFace(face))
        return -1;
    compass.seekFace(face);
    compass.moveToOffset(0);
    const int32_t sector = compass.getCompass();
    GripPos pos{sector, 1, 0};
    if (compass.getEdgeIndex() != edge) {
        ++compass;
        if (compass.getEdgeIndex() != edge)
            return -1;
        pos = {sector, 0, 1};
    }
    // A spoke without grips of its own carries the vertex's primary grip.
    const FnGrip grips(*mSurface);
    return grips.isValidGripPos(vert, pos) ? grips.getGripAt(vert, pos) : grips.getVertGrip(vert);
}

bool BFunPatch::sectorOfOtherGrip(int32_t face) const
{
    const int32_t g = gripVert(mGrip);
    return g >= 0 && FnGrip(*mSurface).hasCompoundGrip(g) && sectorCornerGrip(g, face) != mGrip;
}

const BFunPatch::LinkValues& BFunPatch::getLinkValues(int32_t link)
{
    const auto found = mLinkValues.find(link);
    if (found != mLinkValues.end())
        return found->second;
    const LinkValues values = computeLinkValues(link);
    return mLinkValues.emplace(link, values).first->second;
}

bool BFunPatch::readsSharpened(const FaceKnotFrame& frame) const
{
    const FnGrip grips(*mSurface);
    const int32_t g = gripVert(mGrip);
    bool compound = g >= 0 && grips.hasCompoundGrip(g);
    for (int32_t k = 0; k < 4 && !compound; ++k)
        compound = frame.mCornerVerts[k] >= 0 && grips.hasCompoundGrip(frame.mCornerVerts[k]);
    return compound;
}

double BFunPatch::computeFaceWeight(int32_t link)
{
    const LinkData& data = linkOrNone(*mSurface, link);
    const FaceKnotFrame& frame = getFaceFrame(data.Face);
    const int32_t m = frame.cornerOf(gripVert(mGrip));
    if (!frame.mValid || m == -1)
        return 0.0;
    const int32_t o = frame.cornerOf(data.Vert);
    if (!readsSharpened(frame))
        return cornerWeight(frame, o, m);
    // Another grip's sector: the corner's control point is not this grip.
    if (sectorOfOtherGrip(data.Face))
        return 0.0;
    return cornerWeight(sharpenFrame(frame), o, m);
}

BFunPatch::LinkValues BFunPatch::computeLinkValues(int32_t link)
{
    const LinkData& data = linkOrNone(*mSurface, link);
    const FaceKnotFrame frame = getFaceFrame(data.Face); // the frame cache may grow below
    if (!frame.mValid)
        return {0.0, 0.0};
    const int32_t o = frame.cornerOf(data.Vert);
    const double w = computeFaceWeight(link);
    if (!readsSharpened(frame))
        return {w, blendSpanValue(frame, o, w, getAcrossFaceWeight(link))};

    const FaceKnotFrame sharpened = sharpenFrame(frame);
    FaceKnotFrame neighbour;
    int32_t gc = -1;
    int32_t vc = -1;
    edgeNeighbourFrame(link, frame, gc, vc, neighbour);
    const double x = cornerWeight(neighbour, vc, gc);
    return {w, blendSpanValue(sharpened, o, w, x)};
}

double BFunPatch::getAcrossFaceWeight(int32_t link)
{
    const LinkData& data = linkOrNone(*mSurface, link);
    const LinkData& opp = linkOrNone(*mSurface, data.Opp);
    const auto cached = mLinkValues.find(opp.Next);
    if (opp.Next >= 0 && cached != mLinkValues.end())
        return cached->second.first;
    // Not computed yet: the weight that face's link at the vertex will have, read as it reads
    // it (a face at a compound grip's sharp side reads its sharpened frame). Read off the plain
    // frame there instead, a star's spoke beside such a face took the star grip's weight on
    // one side only where the face across was built second (4/9 for 7/18), and the functions
    // missed one by 0.029 round a pentagon at a border.
    if (opp.Next >= 0 && linkOrNone(*mSurface, opp.Next).Vert == data.Vert)
        return computeFaceWeight(opp.Next);
    const FaceKnotFrame& across = getFaceFrame(opp.Face);
    if (!across.mValid)
        return 0.0;
    const int32_t k = across.cornerOf(gripVert(mGrip));
    if (k == -1)
        return 0.0;
    return cornerWeight(across, across.cornerOf(data.Vert), k);
}

double BFunPatch::getVertexValue(int32_t vert)
{
    const auto found = mVertexValues.find(vert);
    if (found != mVertexValues.end())
        return found->second;

    const FnGrip grips(*mSurface);
    VertCompass compass(mSurface, vert);
    int32_t compoundFace = -1;
    for (int32_t i = 0; i < compass.getLinkCount() && compoundFace == -1; ++i, ++compass) {
        const int32_t face = compass.getFaceIndex();
        const FaceKnotFrame& frame = getFaceFrame(face);
        if (!frame.mValid)
            continue;
        for (int32_t k = 0; k < 4; ++k) {
            if (frame.mCornerVerts[k] >= 0 && grips.hasCompoundGrip(frame.mCornerVerts[k])) {
                compoundFace = face;
                break;
            }
        }
    }

    double value = 0.0;
    const VertHandle handle(vert, mSurface);
    handle.updateValence();
    if (compoundFace != -1 && handle.compassCount() == 4) {
        VertCompass turned(mSurface, vert);
        turned.seekFace(compoundFace);
        turned.moveToOffset(0);
        const FaceKnotFrame frame = getFaceFrame(compoundFace);
        value = getCompoundVertexValue(vert, turned.getLinkIndex(), frame, sharpenFrame(frame));
    } else if (double ratios[4]; edgeRatiosAtUnevenFaces(*mSurface, vert, ratios)) {
        CompensatedParam sums;
        VertCompass round(mSurface, vert);
        for (int32_t i = 0; i < 4; ++i, ++round)
            addWeighted(sums, ratios[i], getLinkValues(round.getLinkIndex()).first);
        value = weightedMean(sums, mSurface->tolerance());
    } else {
        CompensatedParam sums;
        VertCompass round(mSurface, vert);
        for (int32_t i = 0; i < round.getLinkCount(); ++i, ++round) {
            const int32_t link = round.getLinkIndex();
            const FaceKnotFrame frame = getFaceFrame(round.getFaceIndex());
            const int32_t u = frame.cornerOf(vert);
            if (!frame.mValid || u == -1)
                continue;
            addWeighted(sums, frame.cornerRatio(u), getLinkValues(link).first);
        }
        value = weightedMean(sums, mSurface->tolerance());
    }
    mVertexValues[vert] = value;
    return value;
}

double BFunPatch::getCompoundVertexValue(int32_t vert, int32_t link, const FaceKnotFrame& frame,
                                         const FaceKnotFrame& sharpened)
{
    const LinkHandle l(link, mSurface);
    const int32_t s1 = spokeValue(l.edge().index());
    const int32_t s2 = spokeValue(l.prev().edge().index());
    const double w0 = getLinkValues(link).first;
    if (s1 == 3 && s2 == 3) {
        // Both edges fully sharp: the corner interpolates the vertex's primary grip.
        return vert == gripVert(mGrip) && FnGrip(*mSurface).isPrimaryGrip(mGrip) ? 1.0 : 0.0;
    }
    const int32_t c = frame.cornerOf(vert);
    FaceKnotFrame n[3];
    int32_t gc[3] = {-1, -1, -1};
    int32_t vc[3] = {-1, -1, -1};
    edgeNeighbourFrame(link, frame, gc[0], vc[0], n[0]);
    edgeNeighbourFrame(l.prev().opp().index(), frame, gc[1], vc[1], n[1]);
    diagonalFrame(link, frame, gc[2], vc[2], n[2]);

    CompensatedParam sums;
    if (sharpened.mValid)
        addWeighted(sums, sharpened.cornerRatio(c), w0);
    for (int32_t i = 0; i < 3; ++i) {
        if (n[i].mValid)
            addWeighted(sums, n[i].cornerRatio(vc[i]), cornerWeight(n[i], vc[i], gc[i]));
    }
    return weightedMean(sums, mSurface->tolerance());
}

void BFunPatch::edgeNeighbourFrame(int32_t link, const FaceKnotFrame& frame, int32_t& gripCorner,
                                   int32_t& vertCorner, FaceKnotFrame& out)
{
    const LinkData& q = linkOrNone(*mSurface, link);
    const int32_t r = q.Opp;
    const LinkData& opp = linkOrNone(*mSurface, r);
    const bool onFrame = frame.cornerLinkOf(link) != -1;
    const int32_t faceA = onFrame ? opp.Face : q.Face;
    const int32_t faceB = onFrame ? q.Face : opp.Face;
    const int32_t u = q.Vert;
    const int32_t g = gripVert(mGrip);
    const int32_t y = spokeValue(q.Edge);

    if (y < 2) {
        const FaceKnotFrame across = getFaceFrame(faceA);
        out = sharpenFrame(across);
        vertCorner = out.cornerOf(u);
        gripCorner = out.cornerOf(g);
        if (gripCorner != -1 && sectorOfOtherGrip(faceA))
            gripCorner = -1;
        return;
    }

    // A sharp edge: the neighbour is this face shifted across the side, with the span beyond
    // kept for a half-sharp edge and dropped for a fully sharp one.
    out = sharpenFrame(frame);
    const int32_t side = onFrame ? frame.cornerLinkOf(link) : frame.cornerLinkOf(r);
    if (side == -1) {
        out.mValid = false;
        vertCorner = -1;
        gripCorner = -1;
        return;
    }
    const auto keep = [y](double value) { return y < 3 ? value : 0.0; };
    switch (side) {
    case 0: shiftFrameT(out, -1, keep(frame.mTBefore), keep(frame.mT1Before)); break;
    case 1: shiftFrameS(out, 1, keep(frame.mSAfter), keep(frame.mS2After)); break;
    case 2: shiftFrameT(out, 1, keep(frame.mTAfter), keep(frame.mT1After)); break;
    default: shiftFrameS(out, -1, keep(frame.mSBefore), keep(frame.mS2Before)); break;
    }
    const int32_t next = quarter(side + 1);
    const int32_t v = frame.cornerOf(u);
    vertCorner = v == side ? quarter(side + 3) : v == next ? quarter(side + 2) : v;
    const int32_t rg = frame.cornerOf(g);
    const bool otherSector = sectorOfOtherGrip(faceB);
    // Along a spoke the sector's control point next to the vertex is its grip on that spoke
    // (or the primary grip): no other grip of the compound block reaches the edge there, nor
    // one across a border spoke, where no sector lies.
    if (otherSector && (rg == side || rg == next) && sectorSpokeGrip(g, faceB, q.Edge) != mGrip) {
        gripCorner = -1;
        return;
    }
    if (rg == side)
        gripCorner = otherSector ? side : quarter(side + 3);
    else if (rg == next)
        gripCorner = otherSector ? next : quarter(side + 2);
    else
        gripCorner = -1;
}

void BFunPatch::diagonalFrame(int32_t link, const FaceKnotFrame& frame, int32_t& gripCorner,
                              int32_t& vertCorner, FaceKnotFrame& out)
{
    const LinkHandle l(link, mSurface);
    const int32_t faceA = l.face().index();
    const int32_t g = gripVert(mGrip);
    const int32_t d = l.vert().index();
    const int32_t s1 = spokeValue(l.edge().index());
    const int32_t s2 = spokeValue(l.prev().edge().index());

    if (s1 == 1 && s2 == 1) {
        int32_t faceD = -1;
        if (l.opp().face().index() != -1)
            faceD = l.opp().next().opp().face().index();
        else if (l.prev().opp().face().index() != -1)
            faceD = l.prev().opp().prev().opp().face().index();
        else {
            out = FaceKnotFrame{};
            return;
        }
        const FaceKnotFrame diagonal = getFaceFrame(faceD);
        out = sharpenFrame(diagonal);
        if (!out.mValid)
            return;
        vertCorner = out.cornerOf(d);
        gripCorner = out.cornerOf(g);
        if (gripCorner == vertCorner && gripCorner != -1 && sectorOfOtherGrip(faceD))
            gripCorner = -1;
        return;
    }

    // One side sharp, the other ordinary: the face across the ordinary side shifted across
    // the sharp line's other half, so that the grips at that face's corners are read too.
    if ((s1 == 1) != (s2 == 1)) {
        const LinkHandle across = s2 == 1 ? l.prev().opp() : l.opp();
        const LinkHandle spoke = s2 == 1 ? across.prev().opp() : across.next();
        const FaceKnotFrame beside = getFaceFrame(across.face().index());
        if (beside.mValid && spoke.isValid()) {
            edgeNeighbourFrame(spoke.index(), beside, gripCorner, vertCorner, out);
            return;
        }
    }
    // Both sides sharp: this face shifted across both sides at the corner.
    const int32_t o = frame.cornerOf(d);
    out = sharpenFrame(frame);
    if (o == -1) {
        out.mValid = false;
        vertCorner = -1;
        gripCorner = -1;
        return;
    }
    // Two steps out from the corner: the span beyond the neighbour of an ordinary edge.
    const auto twoSteps = [this](int32_t start, int32_t handedness) {
        MeshWalker walker(LinkHandle(start, mSurface), handedness, 2);
        for (int32_t i = 0; i < 2; ++i) {
            if (!walker.isValid())
                return 0.0;
            walker.step();
        }
        return measuredStep(walker);
    };
    const auto beyond = [&](int32_t spoke, int32_t start, int32_t handedness, double named) {
        if (spoke == 1)
            return twoSteps(start, handedness);
        return spoke == 2 ? named : 0.0;
    };
    const int32_t startS2 = link;
    const int32_t startS1 = l.prev().opp().index();
    const auto x1 = [&](double named) { return beyond(s1, startS1, LEFT_HANDED, named); };
    const auto x2 = [&](double named) { return beyond(s2, startS2, RIGHT_HANDED, named); };
    switch (o) {
    case 0:
        shiftFrameS(out, -1, x2(frame.mSBefore), x2(frame.mS2Before));
        shiftFrameT(out, -1, x1(frame.mTBefore), x1(frame.mT1Before));
        break;
    case 1:
        shiftFrameS(out, 1, x1(frame.mSAfter), x1(frame.mS2After));
        shiftFrameT(out, -1, x2(frame.mTBefore), x2(frame.mT1Before));
        break;
    case 2:
        shiftFrameS(out, 1, x2(frame.mSAfter), x2(frame.mS2After));
        shiftFrameT(out, 1, x1(frame.mTAfter), x1(frame.mT1After));
        break;
    default:
        shiftFrameS(out, -1, x1(frame.mSBefore), x1(frame.mS2Before));
        shiftFrameT(out, 1, x2(frame.mTAfter), x2(frame.mT1After));
        break;
    }
    vertCorner = quarter(o + 2);

    const int32_t r = frame.cornerOf(g);
    if (r != o) {
        gripCorner = -1;
        return;
    }
    const FnGrip grips(*mSurface);
    const int32_t corner = g >= 0 && grips.hasCompoundGrip(g) ? sectorCornerGrip(g, faceA) : mGrip;
    if (corner == mGrip) {
        gripCorner = quarter(o + 2);
        return;
    }
    // Which grip of the compound block next to the sector's corner grip this one is.
    const GripPos start = grips.getGripPos(corner);
    static constexpr int32_t kSectorTurn[4] = {0, 3, 2, 1};
    const int32_t t = kSectorTurn[quarter(start.Sector)];
    const auto gripAt = [&](const GripPos& p) { return grips.isValidGripPos(g, p) ? grips.getGripAt(g, p) : -1; };
    GripPos p1 = start;
    GripPos::step(p1, quarter(t + 1));
    if (!grips.isValidGripPos(g, p1))
        p1 = start;
    const int32_t g1 = p1 == start ? corner : gripAt(p1);
    GripPos p2 = p1;
    GripPos::step(p2, quarter(t + 2));
    GripPos p3 = start;
    GripPos::step(p3, quarter(t + 2));
    if (g1 == mGrip)
        gripCorner = quarter(o + 1);
    else if (gripAt(p2) == mGrip)
        gripCorner = o;
    else if (gripAt(p3) == mGrip)
        gripCorner = quarter(o + 3);
    else
        // The rest of the block lies in other sectors; only the primary grip sits at the corner.
        gripCorner = grips.isPrimaryGrip(mGrip) ? o : -1;
}

double BFunPatch::getFaceWeight(const FaceKnotFrame& frame, int32_t k)
{
    return k < 0 || k > 3 ? 0.0 : getLinkValues(frame.mCornerLinks[k]).first;
}

double BFunPatch::getEdgeValue(const FaceKnotFrame& frame, int32_t k, bool opposite)
{
    if (k < 0 || k > 3)
        return 0.0;
    const int32_t link = frame.mCornerLinks[k];
    return getLinkValues(opposite ? linkOrNone(*mSurface, link).Opp : link).second;
}

double BFunPatch::getCornerValue(const FaceKnotFrame& frame, int32_t k)
{
    return k < 0 || k > 3 ? 0.0 : getVertexValue(frame.mCornerVerts[k]);
}

void BFunPatch::wholeFacePatch(const FaceKnotFrame& frame, double* values)
{
    // Per corner k: the corner point, the inner point next to it, and the two edge points of
    // side k, next to corner k (its own link) and next to corner k + 1 (the link's Opp).
    static constexpr int32_t kCorner[4] = {0, 3, 15, 12};
    static constexpr int32_t kInner[4] = {5, 6, 10, 9};
    static constexpr int32_t kEdge[4] = {1, 7, 14, 8};
    static constexpr int32_t kEdgeBack[4] = {2, 11, 13, 4};
    for (int32_t k = 0; k < 4; ++k) {
        values[kCorner[k]] = getCornerValue(frame, k);
        values[kInner[k]] = getFaceWeight(frame, k);
        values[kEdge[k]] = getEdgeValue(frame, k, false);
        values[kEdgeBack[k]] = getEdgeValue(frame, k, true);
    }
}

} // namespace cx4
