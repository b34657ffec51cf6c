#include "refine/InsertedPieceMemo.h"

#include "bfun/ElementStore.h"
#include "foundation/Assert.h"
#include "foundation/SortedVector.h"
#include "grips/FnGrip.h"
#include "navigation/IFace.h"
#include "navigation/IFacePos.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertStar.h"
#include "patches/FnPatch.h"
#include "refine/RefinementFocus.h"
#include "refine/RefinementPrints.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <unordered_set>

namespace cx4 {

namespace {

std::atomic<bool> gEnabled{true};
std::atomic<bool> gKeepAfterRead{true};
std::atomic<int> gCheckReads{-1}; // -1: the environment not read yet
std::atomic<int64_t> gReadMismatches{0};

// The fingerprints of the faces, mixed in order; false for a face past them.
bool mixPrints(const std::vector<uint64_t>& prints, const std::vector<int32_t>& faces, uint64_t& out)
{
    uint64_t h = faces.size();
    for (const int32_t f : faces) {
        if (f < 0 || static_cast<std::size_t>(f) >= prints.size())
            return false;
        uint64_t z = h ^ (prints[static_cast<std::size_t>(f)] + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        h = z ^ (z >> 31);
    }
    out = h;
    return true;
}

// Positions are compared on a lattice far finer than the shortest interval refinement allows.
int64_t lattice(double x) { return std::llround(x * 1e7); }

uint64_t settingsOf(const CorvexSurface& surface)
{
    uint64_t h = std::bit_cast<uint64_t>(surface.tolerance());
    h = h * 1000003u + static_cast<uint32_t>(surface.capType());
    return h * 1000003u + static_cast<uint32_t>(surface.starSmoothness());
}

std::size_t valueCount(const PatchEntry& entry)
{
    const int64_t n = int64_t{sOrderOf(entry.mOrders)} * tOrderOf(entry.mOrders) * entry.mValueCount;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// False, nothing copied, for a grid whose patches carry combination patches: those are the
// conversion's and no rebuild makes them.
bool copyGrid(ExPatch& store, int32_t grid, InsertedPieceMemo::GridCopy& copy)
{
    using GridCopy = InsertedPieceMemo::GridCopy;
    if (!store.isGridLive(grid))
        return false;
    const GridEntry& entry = store.grid(grid);
    // Each patch's place among the copies (1-based) in the order of its first cell, and the
    // room they take, counted first: every copy is then allocated once, at its size. The map
    // is kept per thread: every grip round every star copies its grids.
    static thread_local sorted_vector<uint32_t, int32_t> place;
    place.clear();
    int32_t patchCount = 0;
    std::size_t valueTotal = 0;
    for (int64_t c = 0; c < entry.cellCount(); ++c) {
        const int32_t patch = entry.cell(c);
        if (patch < 0)
            continue;
        if (!store.isPatchLive(patch) || store.hasCombPatch(patch))
            return false;
        int32_t& at = place[static_cast<uint32_t>(patch)];
        if (at == 0) {
            at = ++patchCount;
            valueTotal += valueCount(store.patch(patch));
        }
    }
    copy.grid = entry;
    copy.grid.mParent = -1;
    const auto cells = static_cast<std::size_t>(entry.cellCount());
    copy.layout.assign(cells + static_cast<std::size_t>(patchCount) * GridCopy::kPatchInts, 0);
    copy.values.resize(valueTotal);
    int32_t copied = 0;
    std::size_t valuesAt = 0;
    for (std::size_t c = 0; c < cells; ++c) {
        const int32_t patch = entry.cell(static_cast<int64_t>(c));
        if (patch < 0) {
            copy.layout[c] = -1;
            continue;
        }
        const int32_t k = place.find(static_cast<uint32_t>(patch))->value - 1;
        copy.layout[c] = k;
        if (k < copied)
            continue;
        ++copied;
        const PatchEntry& p = store.patch(patch);
        int32_t* to = copy.layout.data() + cells + static_cast<std::size_t>(k) * GridCopy::kPatchInts;
        to[0] = p.mOrders;
        to[1] = p.mValueCount;
        to[2] = p.mCell;
        const std::size_t n = valueCount(p);
        store.patchData(patch).read(copy.values.data() + valuesAt, n);
        valuesAt += n;
    }
    return true;
}

int32_t restoreGrid(ExPatch& store, const InsertedPieceMemo::GridCopy& copy)
{
    const int32_t grid = store.newGrid();
    store.grid(grid) = copy.grid;
    const std::size_t patchCount = copy.patchCount();
    // Where each patch's values begin; kept per thread, as every kept grid is restored.
    static thread_local std::vector<std::size_t> first;
    static thread_local std::vector<int32_t> made;
    first.assign(patchCount + 1, 0);
    for (std::size_t k = 0; k < patchCount; ++k) {
        const int32_t* p = copy.patch(k);
        PatchEntry sized;
        sized.mOrders = p[0];
        sized.mValueCount = p[1];
        first[k + 1] = first[k] + valueCount(sized);
    }
    made.assign(patchCount, -1);
    for (std::size_t c = 0; c < copy.cellCount(); ++c) {
        const int32_t k = copy.layout[c];
        if (k < 0)
            continue;
        const auto ku = static_cast<std::size_t>(k);
        if (made[ku] < 0) {
            const int32_t* from = copy.patch(ku);
            made[ku] = store.newPatch(from[0], from[1], -1);
            PatchEntry& to = store.patch(made[ku]);
            to.mGrid = grid;
            to.mCell = from[2];
            store.patchData(made[ku]).write(copy.values.data() + first[ku], first[ku + 1] - first[ku]);
        }
        store.grid(grid).setCell(static_cast<int64_t>(c), made[ku]);
    }
    return grid;
}

// A kept record's fields past its face, each written only when it differs from a fresh
// record's (bit for bit: a double is compared by its bits), behind a mask of those written.
enum PackedField : uint16_t {
    kOriginU = 1,
    kOriginV = 2,
    kTurn = 4,
    kOriginCode = 8,
    kShape = 16,
    kGrid = 32,
    kBox = 64,
    kScale = 128,
    kInherited = 256,
};

template <class T>
void putBytes(std::vector<unsigned char>& out, const T& x)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&x);
    out.insert(out.end(), bytes, bytes + sizeof x);
}

template <class T>
T takeBytes(const unsigned char*& at)
{
    T x;
    std::memcpy(&x, at, sizeof x);
    at += sizeof x;
    return x;
}

bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// grid: the record's grid as its number among the kept copies, or kNoElem.
void packRecord(const FullElem& r, uint32_t grid, std::vector<unsigned char>& out)
{
    const FullElem fresh;
    uint16_t mask = 0;
    mask |= sameBits(r.origin.u, fresh.origin.u) ? 0 : kOriginU;
    mask |= sameBits(r.origin.v, fresh.origin.v) ? 0 : kOriginV;
    mask |= r.origin.turn == fresh.origin.turn ? 0 : kTurn;
    mask |= r.originCode == fresh.originCode ? 0 : kOriginCode;
    mask |= r.shape == fresh.shape ? 0 : kShape;
    mask |= grid == kNoElem ? 0 : kGrid;
    const bool sameBox = sameBits(r.box.minS, fresh.box.minS) && sameBits(r.box.maxS, fresh.box.maxS) &&
                         sameBits(r.box.minT, fresh.box.minT) && sameBits(r.box.maxT, fresh.box.maxT);
    mask |= sameBox ? 0 : kBox;
    mask |= sameBits(r.scale, fresh.scale) ? 0 : kScale;
    mask |= r.inherited == fresh.inherited ? 0 : kInherited;
    putBytes(out, r.face);
    putBytes(out, mask);
    if (mask & kOriginU)
        putBytes(out, r.origin.u);
    if (mask & kOriginV)
        putBytes(out, r.origin.v);
    if (mask & kTurn)
        putBytes(out, r.origin.turn);
    if (mask & kOriginCode)
        putBytes(out, r.originCode);
    if (mask & kShape)
        putBytes(out, r.shape);
    if (mask & kGrid)
        putBytes(out, grid);
    if (mask & kBox)
        putBytes(out, r.box);
    if (mask & kScale)
        putBytes(out, r.scale);
    if (mask & kInherited)
        putBytes(out, r.inherited);
}

// The record packRecord wrote at `at`, links fresh; grid as packRecord took it. Moves `at` past it.
FullElem unpackRecord(const unsigned char*& at, uint32_t& grid)
{
    FullElem r;
    r.face = takeBytes<uint32_t>(at);
    const auto mask = takeBytes<uint16_t>(at);
    if (mask & kOriginU)
        r.origin.u = takeBytes<double>(at);
    if (mask & kOriginV)
        r.origin.v = takeBytes<double>(at);
    if (mask & kTurn)
        r.origin.turn = takeBytes<uint32_t>(at);
    if (mask & kOriginCode)
        r.originCode = takeBytes<uint32_t>(at);
    if (mask & kShape)
        r.shape = takeBytes<uint32_t>(at);
    grid = mask & kGrid ? takeBytes<uint32_t>(at) : kNoElem;
    if (mask & kBox)
        r.box = takeBytes<ElemBox>(at);
    if (mask & kScale)
        r.scale = takeBytes<double>(at);
    if (mask & kInherited)
        r.inherited = takeBytes<ElementIndex>(at);
    return r;
}

bool sameDoubles(const double* a, const double* b, std::size_t n)
{
    return n == 0 || std::memcmp(a, b, n * sizeof(double)) == 0;
}

// Everything restoreGrid reads from two copies is the same, doubles by their bits.
bool sameGridCopy(const InsertedPieceMemo::GridCopy& a, const InsertedPieceMemo::GridCopy& b)
{
    const GridEntry& g = a.grid;
    const GridEntry& h = b.grid;
    if (g.mSCount != h.mSCount || g.mTCount != h.mTCount || g.mRaised != h.mRaised || g.mPrint != h.mPrint ||
        g.hasCells() != h.hasCells() || a.layout != b.layout || a.values.size() != b.values.size() ||
        !sameDoubles(a.values.data(), b.values.data(), a.values.size()))
        return false;
    for (int64_t k = 0; k < int64_t{g.sKnotCount()} + g.tKnotCount(); ++k)
        if (!sameBits(g.knot(k), h.knot(k)))
            return false;
    return true;
}

// Pieces that restore gives alike and that go to the same grips with the same weights.
bool samePieces(const InsertedPieceMemo::Pieces& a, const InsertedPieceMemo::Pieces& b)
{
    if (a.home != b.home || a.recordCount != b.recordCount || a.packed != b.packed ||
        a.grids.size() != b.grids.size() || a.comb.size() != b.comb.size())
        return false;
    for (std::size_t k = 0; k < a.comb.size(); ++k)
        if (a.comb[k].first != b.comb[k].first || !sameBits(a.comb[k].second, b.comb[k].second))
            return false;
    for (std::size_t k = 0; k < a.grids.size(); ++k)
        if (!sameGridCopy(a.grids[k], b.grids[k]))
            return false;
    return true;
}

// 0 for a vertex's only grip, else 1 + the grip's sector and steps there, packed.
int64_t gripAtVert(const FnGrip& grips, int32_t grip, bool only)
{
    if (only)
        return 0;
    const GripPos p = grips.getGripPos(grip);
    const auto part = [](int32_t x) { return static_cast<int64_t>(static_cast<uint32_t>(x) & 0xfffffu); };
    return 1 + (part(p.Sector) << 40 | part(p.I) << 20 | part(p.J));
}

} // namespace

std::size_t InsertedPieceMemo::KeyHash::operator()(const Key& k) const
{
    uint64_t h = static_cast<uint32_t>(k.face);
    h = h * 0x9e3779b97f4a7c15ull + static_cast<uint64_t>(k.x);
    h = h * 0x9e3779b97f4a7c15ull + static_cast<uint64_t>(k.y);
    h = h * 0x9e3779b97f4a7c15ull + static_cast<uint64_t>(k.at);
    return static_cast<std::size_t>(h ^ (h >> 29));
}

void InsertedPieceMemo::setEnabled(bool on) { gEnabled = on; }

bool InsertedPieceMemo::enabled() { return gEnabled; }

void InsertedPieceMemo::setKeepAfterRead(bool on) { gKeepAfterRead = on; }

bool InsertedPieceMemo::keepsAfterRead() { return gKeepAfterRead; }

void InsertedPieceMemo::setCheckReads(bool on) { gCheckReads = on ? 1 : 0; }

bool InsertedPieceMemo::checksReads()
{
    if (gCheckReads < 0) {
        const char* text = std::getenv("CX_CHECK_KEPT_READS");
        gCheckReads = text && text[0] == '1' ? 1 : 0;
    }
    return gCheckReads == 1;
}

int64_t InsertedPieceMemo::readMismatches() { return gReadMismatches; }

void InsertedPieceMemo::noteReads(uint32_t grip, std::vector<int32_t> reads)
{
    const auto found = mToKeep.find(grip);
    if (found != mToKeep.end())
        found->second.reads = std::move(reads);
}

void InsertedPieceMemo::setQueuedByEdit(const std::vector<uint32_t>& grips, std::vector<uint8_t> liveGrips)
{
    mQueuedByEdit = std::set<uint32_t>(grips.begin(), grips.end());
    const auto live = std::count(liveGrips.begin(), liveGrips.end(), uint8_t{1});
    const bool every = static_cast<int64_t>(mQueuedByEdit.size()) >= live;
    mKeepNothing = every && !keepsAfterRead();
    // With nothing kept yet, every grip queued is a model just read, not an edit: what the
    // update lays is kept for all of them. (An edit of a small model may queue every grip
    // too; the pieces kept before it then stay apart from the grips it asked for.)
    if (every && !mKeepNothing && mPieces.empty())
        mQueuedByEdit.clear();
    mUnrefinedGrips = std::move(liveGrips);
}

bool InsertedPieceMemo::placeOf(const CorvexSurface& refined, const RefinementPrints& prints, uint32_t grip,
                                bool shared, Place& place)
{
    const FnGrip grips(refined);
    const auto g = static_cast<int32_t>(grip);
    const int32_t vert = grips.getGripVert(g);
    if (!isLiveVert(refined, vert))
        return false;
    const bool only = grips.getVertGrip(vert) == g && grips.getVertGripCount(vert) == 1;
    if (!only && !shared)
        return false;
    const VertStar star(&refined, vert);
    bool placed = false;
    std::tuple<int32_t, double, double> best;
    for (int32_t j = 0; j < star.size(); ++j) {
        const int32_t link = star.linkAt(j);
        const int32_t face = linkOrNone(refined, link).Face;
        if (face < 0)
            continue;
        const int32_t origin = prints.originOf(face);
        if (origin < 0)
            return false;
        place.home.push_back(origin);
        IFacePos walk(&refined, face, 0);
        if (walk.isUnmapped())
            continue;
        const int32_t count = walk.getLinkCount();
        for (int32_t k = 0; k < count; ++k, ++walk) {
            if (walk.getLinkIndex() != link)
                continue;
            const Point<2, double, 1> at = walk.getPosAt();
            const std::tuple<int32_t, double, double> here{origin, prints.scaleU(face) * at.x + prints.offsetU(face),
                                                            prints.scaleV(face) * at.y + prints.offsetV(face)};
            if (!placed || here < best)
                best = here;
            placed = true;
            break;
        }
    }
    std::sort(place.home.begin(), place.home.end());
    place.home.erase(std::unique(place.home.begin(), place.home.end()), place.home.end());
    place.key = Key{std::get<0>(best), lattice(std::get<1>(best)), lattice(std::get<2>(best)), gripAtVert(grips, g, only)};
    return placed;
}

bool InsertedPieceMemo::homeOf(const CorvexSurface& refined, const RefinementPrints& prints, uint32_t grip,
                               std::vector<int32_t>& home)
{
    const int32_t vert = FnGrip(refined).getGripVert(static_cast<int32_t>(grip));
    if (!isLiveVert(refined, vert))
        return false;
    const VertStar star(&refined, vert);
    for (int32_t j = 0; j < star.size(); ++j) {
        const int32_t face = linkOrNone(refined, star.linkAt(j)).Face;
        if (face < 0)
            continue;
        const int32_t origin = prints.originOf(face);
        if (origin < 0)
            return false;
        home.push_back(origin);
    }
    std::sort(home.begin(), home.end());
    home.erase(std::unique(home.begin(), home.end()), home.end());
    return !home.empty();
}

void InsertedPieceMemo::nearbyOrigins(const CorvexSurface& refined, const RefinementPrints& prints, uint32_t grip,
                                      std::vector<int32_t>& out)
{
    const int32_t vert = FnGrip(refined).getGripVert(static_cast<int32_t>(grip));
    if (!isLiveVert(refined, vert))
        return;
    std::set<int32_t> faces;
    VertStar(&refined, vert).collectFaces(faces);
    std::set<int32_t> verts;
    for (const int32_t f : faces)
        if (isLiveFace(refined, f))
            IFace(&refined, f).collectVerts(verts);
    for (const int32_t v : verts)
        VertStar(&refined, v).collectFaces(faces);
    for (const int32_t f : faces) {
        const int32_t origin = f < 0 ? -1 : prints.originOf(f);
        if (origin >= 0)
            out.push_back(origin);
    }
}

namespace {

// The unrefined grips a refined grip combines, as laying it distributes its pieces; empty
// when it stands for itself (no combination, or itself alone at weight 1).
std::vector<std::pair<int32_t, double>> combOf(const std::map<int32_t, Comb>& combs, uint32_t grip)
{
    std::vector<std::pair<int32_t, double>> terms;
    const auto found = combs.find(static_cast<int32_t>(grip));
    if (found != combs.end())
        for (const auto& term : found->second)
            terms.emplace_back(term.key, term.value);
    if (terms.size() == 1 && terms.front() == std::pair<int32_t, double>(static_cast<int32_t>(grip), 1.0))
        terms.clear();
    return terms;
}

} // namespace

bool InsertedPieceMemo::plan(const CorvexSurface& refined, const RefinementPrints& prints, const std::set<int>& pending,
                             const RefinementFocus* focus, const std::map<int32_t, Comb>* combs)
{
    mTouched.clear();
    mChanged.clear();
    mWidened = false;
    const uint64_t settings = settingsOf(refined);
    // A local pass stands on the fingerprints of the last update.
    if (focus && (settings != mSettings || mPrints.empty()))
        return false;
    if (settings != mSettings) {
        mPieces.clear();
        mKeysByFace.clear();
        mKeysOffFaces.clear();
        mIndexed = mIndexedFresh = 0;
        mPrints.clear();
        mFocusFaces.clear();
        mSettings = settings;
    }

    // The fingerprints as the whole pass would give them: a local pass refined only round its
    // focus, so beyond the faces it can be trusted on they are the last update's, and between
    // those and the changed faces they must have come out as before.
    // Beyond the trusted faces a print is taken only where it is compared.
    const std::size_t n = std::max(prints.size(), mPrints.size());
    std::vector<uint64_t> now(n, 0);
    for (std::size_t f = 0; f < n; ++f) {
        const uint64_t was = f < mPrints.size() ? mPrints[f] : 0;
        if (!focus) {
            now[f] = prints.print(f);
            continue;
        }
        const int32_t rings = focus->ringsOf(static_cast<int32_t>(f));
        if (rings > RefinementFocus::kTrusted) {
            if (was == 0 && prints.print(f) != 0)
                return false; // a face the focus did not reach that the last update did not refine
            now[f] = was;
            continue;
        }
        const uint64_t is = prints.print(f);
        now[f] = is;
        if (rings > RefinementFocus::kChanged && was != is)
            return false;
    }

    // Faces whose fingerprint changed, grown by the reach of a grip's pieces.
    std::vector<uint8_t> near(n, 0);
    std::vector<int32_t> changed;
    for (std::size_t f = 0; f < n; ++f) {
        near[f] = (f < mPrints.size() ? mPrints[f] : 0) != now[f] ? 1 : 0;
        if (near[f] && !mPrints.empty())
            changed.push_back(static_cast<int32_t>(f));
    }
    std::vector<uint8_t> printChanged = near;
    prints.grow(near, kReach);
    auto touches = [&](const std::vector<int32_t>& home) {
        return std::any_of(home.begin(), home.end(), [&](int32_t f) {
            return f < 0 || static_cast<std::size_t>(f) >= n || near[static_cast<std::size_t>(f)];
        });
    };

    std::vector<std::pair<uint32_t, Place>> places;
    std::unordered_map<Key, int32_t, KeyHash> uses;
    std::vector<uint32_t> unplaced;
    for (const int grip : pending) {
        Place place;
        if (!placeOf(refined, prints, static_cast<uint32_t>(grip), false, place)) {
            // A grip of the unrefined mesh keeps its number through the refinement: one of
            // several grips on a vertex is told apart by it. Another grip there is placed
            // with its vertex, by its place at the vertex.
            place = Place{};
            const auto g = static_cast<std::size_t>(grip);
            const bool unrefined = g < mUnrefinedGrips.size() && mUnrefinedGrips[g];
            if (unrefined && homeOf(refined, prints, static_cast<uint32_t>(grip), place.home)) {
                place.key = Key{-2 - grip, 0, 0, 0};
            } else {
                place = Place{};
                if (unrefined || !placeOf(refined, prints, static_cast<uint32_t>(grip), true, place)) {
                    unplaced.push_back(static_cast<uint32_t>(grip));
                    continue;
                }
            }
        }
        ++uses[place.key];
        places.emplace_back(static_cast<uint32_t>(grip), std::move(place));
    }
    // A grip refinement made where no face tracks back (as on the border rows) is placed by
    // the unrefined faces near it, its place at its vertex, and its rank among the grips
    // placed so with both alike, in creation order.
    std::map<std::pair<std::vector<int32_t>, int64_t>, int64_t> ranks;
    std::vector<uint32_t> homeless;
    for (const uint32_t grip : unplaced) {
        Place place;
        nearbyOrigins(refined, prints, grip, place.home);
        std::sort(place.home.begin(), place.home.end());
        place.home.erase(std::unique(place.home.begin(), place.home.end()), place.home.end());
        if (place.home.empty()) {
            homeless.push_back(grip);
            continue;
        }
        uint64_t h = place.home.size();
        for (const int32_t f : place.home)
            h = h * 0x9e3779b97f4a7c15ull + static_cast<uint32_t>(f);
        const FnGrip grips(refined);
        const auto g = static_cast<int32_t>(grip);
        const int32_t vert = grips.getGripVert(g);
        const int64_t at = gripAtVert(grips, g, grips.getVertGrip(vert) == g && grips.getVertGripCount(vert) == 1);
        place.key = Key{-3 - place.home.front(), static_cast<int64_t>(h >> 1) | 1, ranks[{place.home, at}]++, at};
        ++uses[place.key];
        places.emplace_back(grip, std::move(place));
    }
    unplaced.swap(homeless);
    std::map<uint32_t, const Pieces*> reused;
    std::vector<const Place*> laid;
    std::vector<int32_t> widen;
    // Near a change, a grip whose laying read only faces that print as when its pieces were
    // kept would be laid alike: it takes them, given to the same grips.
    const bool checking = checksReads();
    std::unordered_set<Key, KeyHash> byReads;
    mCheckedReads.clear();
    const auto readsStand = [&](uint32_t grip, const Place& place, const Pieces& kept) {
        if (kept.reads.empty() || !combs || kept.home != place.home)
            return false;
        for (const int32_t f : kept.reads)
            if (f < 0 || static_cast<std::size_t>(f) >= n || printChanged[static_cast<std::size_t>(f)] ||
                (focus && focus->ringsOf(f) > RefinementFocus::kTrusted))
                return false;
        uint64_t print = 0;
        return mixPrints(now, kept.reads, print) && print == kept.readPrint && combOf(*combs, grip) == kept.comb;
    };
    for (const auto& [grip, place] : places) {
        const auto found = mPieces.find(place.key);
        // A place two grips share, or a grip the edit asked for, takes nothing.
        if (uses[place.key] == 1 && !mQueuedByEdit.contains(grip) && !touches(place.home) && found != mPieces.end() &&
            found->second.home == place.home) {
            // Beyond the trusted faces the local pass may have left a star unrefined that the
            // grip's combination stands on: the pieces then belong to other grips than this
            // pass would give them to.
            if (focus && combs &&
                std::any_of(place.home.begin(), place.home.end(),
                            [&](int32_t f) { return focus->ringsOf(f) > RefinementFocus::kTrusted; }) &&
                combOf(*combs, grip) != found->second.comb) {
                widen.insert(widen.end(), place.home.begin(), place.home.end());
                continue;
            }
            reused.emplace(grip, &found->second);
        } else if (uses[place.key] == 1 && !mQueuedByEdit.contains(grip) && found != mPieces.end() &&
                   readsStand(grip, place, found->second)) {
            if (checking) {
                mCheckedReads.insert(grip);
                laid.push_back(&place);
            } else {
                reused.emplace(grip, &found->second);
                byReads.insert(place.key);
            }
        } else {
            laid.push_back(&place);
        }
    }
    mReadReused = static_cast<int32_t>(checking ? mCheckedReads.size() : byReads.size());

    if (!widen.empty()) {
        // Every mismatching grip at once, so that one wider pass covers them all.
        const std::size_t before = mFocusFaces.size();
        mFocusFaces.insert(mFocusFaces.end(), widen.begin(), widen.end());
        std::sort(mFocusFaces.begin(), mFocusFaces.end());
        mFocusFaces.erase(std::unique(mFocusFaces.begin(), mFocusFaces.end()), mFocusFaces.end());
        mWidened = mFocusFaces.size() != before;
        return false;
    }

    if (focus) {
        // A grip laid on the locally refined mesh reads kReach rings round it: all of them
        // must lie where the local pass can be trusted.
        std::vector<uint8_t> reach(n, 0);
        for (const uint32_t grip : unplaced) {
            std::vector<int32_t> home;
            nearbyOrigins(refined, prints, grip, home);
            if (home.empty())
                return false;
            for (const int32_t f : home)
                reach[static_cast<std::size_t>(f)] = 1;
        }
        for (const Place* place : laid)
            for (const int32_t f : place->home)
                reach[static_cast<std::size_t>(f)] = 1;
        prints.grow(reach, kReach);
        for (std::size_t f = 0; f < n; ++f)
            if (reach[f] && focus->ringsOf(static_cast<int32_t>(f)) > RefinementFocus::kTrusted &&
                (f >= prints.size() || f >= mPrints.size() || prints.print(f) != mPrints[f]))
                return false;
    }

    // The faces whose Elems may change: those refined otherwise, those the dropped pieces lay
    // on, and (see touch and keep) those a grip laid again gives other pieces to than before.
    // A grip laid again that keeps its pieces holds what it had until keep compares; one
    // whose earlier pieces are not known may have had them anywhere within reach of its
    // vertex (unless the edit dropped them, see noteLayoutsAsideBefore), and a grip without a
    // home anywhere near a changed face.
    mTouched = std::move(printChanged);
    mPrevious.clear();
    mToKeep.clear();
    std::vector<uint8_t> unknown(n, 0);
    bool anyUnknown = false;
    for (const auto& [grip, place] : places) {
        if (reused.contains(grip) || mBareQueued.contains(grip) ||
            (uses[place.key] == 1 && mPieces.contains(place.key)))
            continue;
        for (const int32_t f : place.home)
            if (f >= 0 && static_cast<std::size_t>(f) < n)
                unknown[static_cast<std::size_t>(f)] = anyUnknown = true;
    }
    const auto keeps = [&](uint32_t grip, const Key& key) {
        return uses[key] == 1 && !mQueuedByEdit.contains(grip) && !mKeepNothing;
    };
    std::unordered_set<Key, KeyHash> kept;
    for (const auto& [grip, place] : places)
        if (!reused.contains(grip) && keeps(grip, place.key))
            kept.insert(place.key);
    // Only the pieces filed under faces near the changes can touch them.
    std::unordered_set<Key, KeyHash> seen;
    for (const Key& key : keysNear(near)) {
        if (byReads.contains(key) || !seen.insert(key).second)
            continue;
        const auto item = mPieces.find(key);
        if (item == mPieces.end() || !touches(item->second.home))
            continue;
        if (kept.contains(key))
            mPrevious.emplace(key, std::move(item->second));
        else
            touchPieces(item->second);
        mPieces.erase(item);
    }
    mPrints = std::move(now);
    mChanged = std::move(changed);
    mReused = std::move(reused);
    for (auto& [grip, place] : places) {
        if (mReused.contains(grip))
            continue;
        // Laid again: what it had before goes, wherever that lay.
        const auto found = mPieces.find(place.key);
        if (keeps(grip, place.key)) {
            if (found != mPieces.end()) {
                mPrevious.emplace(place.key, std::move(found->second));
                mPieces.erase(found);
            }
            mToKeep.emplace(grip, std::move(place));
            continue;
        }
        if (found != mPieces.end())
            touchPieces(found->second);
        if (found != mPieces.end() && (uses[place.key] > 1 || mQueuedByEdit.contains(grip)))
            mPieces.erase(found);
    }
    if (anyUnknown) {
        prints.grow(unknown, kReach);
        for (std::size_t f = 0; f < n; ++f)
            mTouched[f] |= unknown[f];
    }
    if (!unplaced.empty())
        for (std::size_t f = 0; f < n; ++f)
            mTouched[f] |= near[f];
    mLaid = static_cast<int32_t>(pending.size() - mReused.size());
    mLocal = focus != nullptr;
    mHeld = 0;
    return true;
}

void InsertedPieceMemo::noteLayoutsAsideBefore(const Geometry& surface)
{
    // A grip the edit asked for whose Elems it dropped left its faces' layouts among these.
    mBareQueued.clear();
    if (const auto* bfun = dynamic_cast<const ExBFun*>(surface.findExtension(ExBFun::kTypeId)))
        for (const uint32_t grip : mQueuedByEdit)
            if (ElementStore::headLookup(bfun->elemCache().gripHeads(), grip) == kNoElem)
                mBareQueued.insert(grip);
    mAsideBefore.clear();
    const auto* patches = dynamic_cast<const ExPatch*>(surface.findExtension(ExPatch::kTypeId));
    const auto* mesh = dynamic_cast<const CorvexSurface*>(&surface);
    if (!patches || !mesh)
        return;
    const auto faces = static_cast<int32_t>(mesh->faces().size());
    mAsideBefore.assign(static_cast<std::size_t>(faces), 0);
    for (int32_t f = 0; f < faces; ++f)
        mAsideBefore[static_cast<std::size_t>(f)] = patches->asideGrid(f) != -1 ? 1 : 0;
}

void InsertedPieceMemo::touch(uint32_t face)
{
    if (face < mTouched.size())
        mTouched[face] = 1;
}

void InsertedPieceMemo::touchPieces(const Pieces& pieces)
{
    const unsigned char* at = pieces.packed.data();
    for (int32_t i = 0; i < pieces.recordCount; ++i) {
        uint32_t grid = kNoElem;
        touch(unpackRecord(at, grid).face);
    }
}

void InsertedPieceMemo::indexPieces(const Key& key, const std::vector<int32_t>& home)
{
    const auto file = [this](const Key& k, const std::vector<int32_t>& faces) {
        for (const int32_t f : faces) {
            if (f < 0) {
                mKeysOffFaces.push_back(k);
            } else {
                const auto at = static_cast<std::size_t>(f);
                if (at >= mKeysByFace.size())
                    mKeysByFace.resize(at + 1);
                mKeysByFace[at].push_back(k);
            }
            ++mIndexed;
        }
    };
    // Stale entries build up with every grip kept again: past twice the live ones the index
    // is filed afresh, which costs about what filing them did.
    if (mIndexed > 2 * mIndexedFresh + 1024) {
        for (std::vector<Key>& keys : mKeysByFace)
            keys.clear();
        mKeysOffFaces.clear();
        mIndexed = 0;
        for (const auto& [k, pieces] : mPieces)
            file(k, pieces.home);
        mIndexedFresh = mIndexed;
    }
    file(key, home);
}

std::vector<InsertedPieceMemo::Key> InsertedPieceMemo::keysNear(const std::vector<uint8_t>& near) const
{
    std::vector<Key> keys = mKeysOffFaces;
    for (std::size_t f = 0; f < mKeysByFace.size(); ++f)
        if (f >= near.size() || near[f])
            keys.insert(keys.end(), mKeysByFace[f].begin(), mKeysByFace[f].end());
    return keys;
}

int64_t InsertedPieceMemo::restoreUntouchedLayouts(Geometry& surface)
{
    // Pieces held for a grip that was not laid after all went with its Elems.
    for (const auto& [key, pieces] : mPrevious)
        touchPieces(pieces);
    mPrevious.clear();
    auto* patches = dynamic_cast<ExPatch*>(surface.findExtension(ExPatch::kTypeId));
    const auto* mesh = dynamic_cast<const CorvexSurface*>(&surface);
    if (!patches || !mesh)
        return 0;
    // Faces past the tables (made by the edit) stay set aside.
    const std::size_t end = std::min({mTouched.size(), mAsideBefore.size(), mesh->faces().size()});
    int64_t restored = 0;
    for (std::size_t f = 0; f < end; ++f) {
        if (mTouched[f] || mAsideBefore[f])
            continue;
        const auto face = static_cast<int32_t>(f);
        const int32_t grid = patches->asideGrid(face);
        if (grid == -1 || !isLiveFace(*mesh, face) || patches->grid(grid).mRaised)
            continue;
        patches->restoreFaceGrid(face, true);
        ++restored;
    }
    return restored;
}

const InsertedPieceMemo::Pieces* InsertedPieceMemo::reused(uint32_t grip) const
{
    const auto found = mReused.find(grip);
    return found == mReused.end() ? nullptr : found->second;
}

bool InsertedPieceMemo::keep(Geometry& surface, uint32_t grip, const ElementStore& scratch,
                             const std::map<int32_t, Comb>& combs)
{
    const auto found = mToKeep.find(grip);
    if (found == mToKeep.end())
        return false;
    // What the grip had before this update: its faces are touched unless it comes again.
    const auto before = mPrevious.find(found->second.key);
    const auto dropBefore = [&] {
        if (before == mPrevious.end())
            return;
        touchPieces(before->second);
        mPrevious.erase(before);
    };
    Pieces pieces;
    pieces.home = found->second.home;
    pieces.comb = combOf(combs, grip);
    pieces.comb.shrink_to_fit();
    // The plan left the prints this update's refinement gave.
    if (mixPrints(mPrints, found->second.reads, pieces.readPrint))
        pieces.reads = std::move(found->second.reads);
    pieces.reads.shrink_to_fit();
    ExPatch& store = *FnPatch(&surface).get();
    const uint64_t bound = scratch.maxListSize() * kElemListCount + 1;
    const ElementIndex head = ElementStore::headLookup(scratch.gripHeads(), grip);
    // Packed into a buffer the next grips reuse, then copied out at its size: growing each
    // grip's own bytes would allocate several times per grip, and every grip is kept.
    static thread_local std::vector<unsigned char> packing;
    packing.clear();
    // The grids likewise, moved out at their count.
    static thread_local std::vector<GridCopy> copies;
    copies.clear();
    for (ElementIndex e = head; e != kNoElem && scratch.exists(e) && static_cast<uint64_t>(pieces.recordCount) < bound;
         e = scratch.getNextOnGrip(e)) {
        const FullElem r = scratch.expandElem(e);
        uint32_t grid = kNoElem;
        if (r.grid != kNoElem) {
            GridCopy copy;
            if (!copyGrid(store, static_cast<int32_t>(r.grid), copy)) {
                copies.clear();
                mPieces.erase(found->second.key);
                dropBefore();
                return false;
            }
            grid = static_cast<uint32_t>(copies.size());
            copies.push_back(std::move(copy));
        }
        packRecord(r, grid, packing);
        ++pieces.recordCount;
    }
    pieces.packed.assign(packing.begin(), packing.end());
    // Kept at their size, without the slack of growing.
    pieces.grids.reserve(copies.size());
    for (GridCopy& copy : copies)
        pieces.grids.push_back(std::move(copy));
    copies.clear();
    const bool same = before != mPrevious.end() && samePieces(before->second, pieces);
    if (mCheckedReads.contains(grip) && !same) {
        ++gReadMismatches;
        assertFailed("A grip whose read faces print as before was laid otherwise than its kept pieces", __FILE__,
                     __LINE__, __func__, "same");
    }
    if (same)
        mPrevious.erase(before);
    else
        dropBefore();
    indexPieces(found->second.key, pieces.home);
    mPieces[found->second.key] = std::move(pieces);
    return same;
}

std::vector<FullElem> InsertedPieceMemo::restore(Geometry& surface, const Pieces& pieces)
{
    std::vector<FullElem> records;
    records.reserve(static_cast<std::size_t>(pieces.recordCount));
    ExPatch* store = nullptr;
    const unsigned char* at = pieces.packed.data();
    for (int32_t i = 0; i < pieces.recordCount; ++i) {
        uint32_t grid = kNoElem;
        records.push_back(unpackRecord(at, grid));
        if (grid == kNoElem)
            continue;
        if (!store)
            store = FnPatch(&surface).get();
        records.back().grid = static_cast<uint32_t>(restoreGrid(*store, pieces.grids[grid]));
    }
    return records;
}

bool InsertedPieceMemo::copyGridOut(ExPatch& store, int32_t grid, GridCopy& copy)
{
    return copyGrid(store, grid, copy);
}

int32_t InsertedPieceMemo::restoreGridCopy(ExPatch& store, const GridCopy& copy) { return restoreGrid(store, copy); }

std::size_t InsertedPieceMemo::keptBytes() const
{
    std::size_t bytes = mFocusFaces.capacity() * sizeof(int32_t);
    bytes += mKeysByFace.capacity() * sizeof(mKeysByFace[0]) + mKeysOffFaces.capacity() * sizeof(Key);
    for (const std::vector<Key>& keys : mKeysByFace)
        bytes += keys.capacity() * sizeof(Key);
    for (const auto& [key, pieces] : mPieces) {
        // The map's node and its bucket, roughly.
        bytes += sizeof(key) + sizeof(pieces) + 3 * sizeof(void*);
        bytes += (pieces.home.capacity() + pieces.reads.capacity()) * sizeof(int32_t) + pieces.packed.capacity();
        bytes += pieces.grids.capacity() * sizeof(GridCopy) + pieces.comb.capacity() * sizeof(pieces.comb[0]);
        for (const GridCopy& copy : pieces.grids)
            bytes += copy.grid.capacity() + copy.layout.capacity() * sizeof(int32_t) +
                     copy.values.capacity() * sizeof(double);
    }
    return bytes;
}

} // namespace cx4
