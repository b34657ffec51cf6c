#include "refine/CombCache.h"

#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "grips/FnGrip.h"
#include "navigation/GripWalker.h"
#include "navigation/IFace.h"
#include "navigation/SpokeWalker.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementData.h"

namespace cx4 {

namespace {

// Sector and compass arithmetic: non-negative, 0 round a vertex without any.
int32_t wrap(int32_t value, int32_t count)
{
    if (count <= 0)
        return 0;
    const int32_t r = value % count;
    return r < 0 ? r + count : r;
}

// A failed step reports a negative length; it measures nothing.
double measured(const GripWalker& walker)
{
    const double step = walker.getLastStep();
    return step > 0.0 ? step : 0.0;
}

double stepOnce(GripWalker walker)
{
    walker.step();
    return measured(walker);
}

// walker has taken one step; the next step with the given turn sense.
double stepTurned(const GripWalker& walker, int32_t bias)
{
    GripWalker copy = walker;
    copy.setBias(bias);
    copy.step();
    return measured(copy);
}

int32_t compassOfEdge(const CorvexSurface* surface, int32_t vert, int32_t edge)
{
    VertCompass compass(surface, vert);
    if (!compass.isValid())
        return 0;
    compass.seekEdge(edge);
    return compass.getCompass();
}

} // namespace

CombCache::CombCache(Geometry* surface) : mSurface(surface), mEmpty(surface) {}

const CorvexSurface* CombCache::mesh() const
{
    return dynamic_cast<const CorvexSurface*>(mSurface);
}

void CombCache::clear()
{
    mFaceCombs.clear();
    mEdgeGapCombs.clear();
    mGripPosCombs.clear();
    mEdgeMidCombs.clear();
    mSpokeCombs.clear();
    mEdgeCombs.clear();
    mCompositeCombs.clear();
    mFrozen = false;
}

void CombCache::refresh()
{
    if (mFrozen)
        return;
    const int32_t version = mSurface->version();
    if (version != mStamp) {
        clear();
        mStamp = version;
    }
}

void CombCache::startRecording()
{
    if (!mRecording)
        clear();
    mRecording = true;
}

Comb CombCache::combFor(int32_t index) const
{
    if (mCombSource.mCallback) {
        Comb scratch;
        const int32_t copy = index;
        const Comb* given = mCombSource.mCallback(scratch, mCombSource.mUserData, &copy);
        return given ? *given : Comb(mSurface);
    }
    if (index == -1)
        return Comb(mSurface);
    return Comb(mSurface, index, 1.0);
}

int32_t CombCache::edgeCombCount(uint32_t edge) const
{
    const auto found = mEdgeCombs.find(edge);
    return found == mEdgeCombs.end() ? 0 : static_cast<int32_t>(found->second.size());
}

int32_t CombCache::edgePositionCount(uint32_t edge) const
{
    if (hasEdgeCombs(edge))
        return edgeCombCount(edge);
    return FnGrip(*mSurface).getEdgeSpokeMin(static_cast<int32_t>(edge), false);
}

std::size_t CombCache::storedCombCount() const
{
    std::size_t count = mFaceCombs.size() + mEdgeGapCombs.size() + mGripPosCombs.size() +
                        mSpokeCombs.size() + mCompositeCombs.size();
    for (const auto& [edge, list] : mEdgeMidCombs)
        count += list.size();
    for (const auto& [edge, list] : mEdgeCombs)
        count += list.size();
    return count;
}

GripPos CombCache::neighbourPos(const VertHandle& vert, const GripPos& pos, int32_t direction) const
{
    vert.updateValence();
    const int32_t n = vert.valence();
    const int32_t s = pos.Sector;
    GripPos out = pos;
    switch (direction) {
    case 1:
        out = pos.J > 0 ? GripPos{s, pos.I, pos.J - 1} : GripPos{s - 1, 0, pos.I};
        break;
    case 2:
        if (pos.I > 0 && pos.J > 0)
            out = {s, pos.I - 1, pos.J - 1};
        else if (pos.I > 0)
            out = {s - 1, 0, pos.I - 1};
        else
            out = {s + 1, pos.J - 1, 0};
        break;
    case 3:
        out = pos.I > 0 ? GripPos{s, pos.I - 1, pos.J} : GripPos{s + 1, pos.J, 0};
        break;
    default:
        break;
    }
    out.Sector = wrap(out.Sector, n);
    return out;
}

const Comb* CombCache::emptyComb()
{
    mEmpty = Comb(mSurface);
    return &mEmpty;
}

// Face points

const Comb* CombCache::getComb(uint32_t face, std::vector<FaceSideRecord>* records)
{
    refresh();
    auto found = mFaceCombs.find(face);
    if (found == mFaceCombs.end()) {
        found = mFaceCombs.emplace(face, Comb(mSurface)).first;
        buildFaceComb(face, found->second);
    }
    if (records && mRecording) {
        const auto list = mFaceSideRecords.find(face);
        if (list == mFaceSideRecords.end())
            records->clear();
        else
            *records = list->second;
    }
    return &found->second;
}

void CombCache::buildFaceComb(uint32_t face, Comb& out)
{
    const CorvexSurface* surface = mesh();
    out = Comb(mSurface);
    if (!surface)
        return;
    IFace walk(surface, static_cast<int32_t>(face));
    const int32_t n = walk.getLinkCount();
    const int32_t m = walk.getSideCount();
    Comb unweighted(mSurface);
    double weightSum = 0.0;
    std::vector<FaceSideRecord>* records = nullptr;
    if (mRecording) {
        records = &mFaceSideRecords[face];
        records->resize(static_cast<std::size_t>(m > 0 ? m : 0));
    }
    const FnGrip grips(*mSurface);
    for (int32_t k = 0; k < n; ++k) {
        const int32_t vert = walk.getVertIndex(k);
        const VertHandle vh(vert, surface);
        if (vh.direction() == static_cast<int32_t>(INVALID_DIRECTION))
            continue;
        VertCompass compass(surface, vert);
        if (!compass.isValid())
            continue;
        compass.seekEdge(walk.getEdgeIndex(k - 1));
        const int32_t cPrev = compass.getCompass();
        const int32_t p = grips.getCompoundValence(vert);
        const int32_t grip = p > 0 ? grips.getSectorCornerGrip(vert, wrap(cPrev - 1, p))
                                   : grips.getVertGrip(vert);
        const Comb cg = combFor(grip);

        GripWalker a(surface, grip, cPrev, 0);
        a.step();
        const double a0 = measured(a);
        const double a1 = stepTurned(a, 1);
        const double a2 = stepTurned(a, 2);

        compass.seekEdge(walk.getEdgeIndex(k));
        const int32_t cNext = compass.getCompass();
        GripWalker b(surface, grip, cNext, 0);
        b.step();
        const double b0 = measured(b);
        const double b1 = stepTurned(b, 1);
        const double b2 = stepTurned(b, 2);

        const double w = (a0 + a1 + a2) * (b0 + b1 + b2);
        out += cg * w;
        weightSum += w;
        if (w == 0.0)
            unweighted += cg;
        if (records && m > 0) {
            const auto side = [&](int32_t x) { return wrap(walk.getSide(wrap(x, n)), m); };
            (*records)[side(k - 1)].slots[3] = a1;
            (*records)[side(k - 2)].slots[1] = a2;
            (*records)[side(k)].slots[0] = b0;
            (*records)[side(k)].slots[2] = b2;
        }
    }
    if (weightSum != 0.0)
        out /= weightSum;
    else
        out = unweighted / static_cast<double>(m);
}

// Edge midpoints and spoke points

const Comb* CombCache::getEdgeMidComb(uint32_t edge, int32_t position)
{
    refresh();
    auto found = mEdgeMidCombs.find(edge);
    if (found == mEdgeMidCombs.end()) {
        const int32_t count = edgePositionCount(edge);
        found = mEdgeMidCombs.emplace(edge, std::vector<Comb>(static_cast<std::size_t>(count > 0 ? count : 0),
                                                              Comb(mSurface)))
                    .first;
        for (int32_t i = 0; i < count; ++i)
            buildEdgeMidComb(edge, i, found->second[static_cast<std::size_t>(i)]);
    }
    if (position < 0 || position >= static_cast<int32_t>(found->second.size())) {
        assertFailed("edge position out of range", __FILE__, __LINE__, __func__,
                     "position < edge position count");
        return emptyComb();
    }
    return &found->second[static_cast<std::size_t>(position)];
}

void CombCache::buildEdgeMidComb(uint32_t edge, int32_t position, Comb& out)
{
    const CorvexSurface* surface = mesh();
    out = Comb(mSurface);
    if (!surface)
        return;
    const EdgeHandle eh(static_cast<int32_t>(edge), surface);
    const double interval = eh.knotInterval();
    const LinkHandle link = eh.firstLink();
    const int32_t vertA = link.vert().index();
    const int32_t vertB = link.next().vert().index();
    const int32_t c0 = compassOfEdge(surface, vertA, static_cast<int32_t>(edge));
    const int32_t c1 = compassOfEdge(surface, vertB, static_cast<int32_t>(edge));

    SpokeWalker fromA(surface, vertA, c0, false);
    for (int32_t k = 0; k < position; ++k)
        fromA.next();
    const int32_t gripR = fromA.getGrip();
    SpokeWalker fromB(surface, vertB, c1, true);
    for (int32_t k = 0; k < position; ++k)
        fromB.next();
    const int32_t gripU = fromB.getGrip();

    const double h = stepOnce(GripWalker(surface, gripR, c0, GripWalker::kOpposite, 1));
    const double e = stepOnce(GripWalker(surface, gripR, c0, GripWalker::kOpposite, 2));
    const double g = stepOnce(GripWalker(surface, gripU, c1, GripWalker::kOpposite, 1));
    const double f = stepOnce(GripWalker(surface, gripU, c1, GripWalker::kOpposite, 2));

    const Comb cr = combFor(gripR);
    const Comb cu = combFor(gripU);
    if (mRecording) {
        std::vector<EdgePointRecord>& list = mEdgeRecords[edge];
        if (static_cast<int32_t>(list.size()) <= position)
            list.resize(static_cast<std::size_t>(position) + 1);
        auto& slots = list[static_cast<std::size_t>(position)].slots;
        slots[4] = e;
        slots[3] = h;
        slots[6] = f;
        slots[5] = g;
        slots[0] = interval;
    }
    const double sr = f + interval + g;
    const double su = e + interval + h;
    if (sr != 0.0 || su != 0.0)
        out = (cr * sr + cu * su) / (sr + su);
    else
        out = (cr + cu) / 2.0;
}

const Comb* CombCache::getSpokeComb(uint32_t grip, int32_t compass)
{
    refresh();
    const auto key = std::make_pair(grip, compass);
    auto found = mSpokeCombs.find(key);
    if (found == mSpokeCombs.end()) {
        found = mSpokeCombs.emplace(key, Comb(mSurface)).first;
        buildSpokeComb(grip, compass, found->second);
    }
    return &found->second;
}

void CombCache::buildSpokeComb(uint32_t grip, int32_t compass, Comb& out)
{
    const CorvexSurface* surface = mesh();
    out = Comb(mSurface);
    if (!surface)
        return;
    const auto p = static_cast<int32_t>(grip);
    GripWalker w1(surface, p, compass, 1);
    GripWalker w2(surface, p, compass, 2);
    GripWalker w3(surface, p, compass, GripWalker::kOpposite, 1);
    GripWalker w4(surface, p, compass, GripWalker::kOpposite, 2);
    w1.step();
    w2.step();
    const double f1 = measured(w1);
    int32_t z = -1;
    if (w1.isValid())
        z = w1.currentGrip().index();
    else if (w2.isValid())
        z = w2.currentGrip().index();
    const Comb cp = combFor(p);
    const Comb cz = combFor(z);
    if (z == -1)
        return;
    w1.step();
    w2.step();
    w3.step();
    w4.step();
    const double sp = measured(w1) + f1 + measured(w2);
    const double sz = measured(w3) + f1 + measured(w4);
    if (sp != 0.0 || sz != 0.0)
        out = (cp * sp + cz * sz) / (sp + sz);
    else
        out = (cp + cz) / 2.0;
}

} // namespace cx4
