// How the patch cache follows edits (grip moves, renumbering) and merges of surfaces.
#include "patches/ExPatch.h"

#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "foundation/Enums.h"
#include "surface/AppendRecord.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/Geometry.h"

#include <algorithm>

namespace cx4 {

namespace {

// A key that is absent reads as 0, so a merge record without "face_offset" is treated as one whose
// faces start at 0.
int32_t readOption(const OffsetMap& options, const char* key)
{
    const auto found = options.find(key);
    return found == options.end() ? 0 : found->second;
}

} // namespace

// Cuts the link from the parent first, then deletes the patches, then the entry itself. mParent
// holds a face index or an Elem index with nothing to tell them apart, so the tables decide: the
// face table is asked first, then the layouts set aside, and only what neither claims is looked up
// as an Elem.
void ExPatch::deleteGridWithPatches(int32_t index)
{
    const int32_t parent = grid(index).mParent;
    if (parent >= 0 && faceGrid(parent) == index) {
        setFaceGrid(-1, index);
    } else if (parent >= 0 && asideGrid(parent) == index) {
        mAsideGrids[static_cast<std::size_t>(parent)] = -1;
    } else if (parent != -1 && mSurface) {
        // Only when the Elem really names this grid: a stale parent must not cut another's.
        auto* bfun = dynamic_cast<ExBFun*>(mSurface->findExtension(ExBFun::kTypeId));
        // An Elem index can come out negative once stored as int32_t. That is why this branch
        // tests only against -1, while the two face branches ask for parent >= 0.
        const auto elem = static_cast<ElementIndex>(parent);
        if (bfun && bfun->elemCache().exists(elem) &&
            bfun->elemCache().getGrid(elem) == static_cast<uint32_t>(index))
            FnBFun::detachElemGrid(*bfun, elem);
    }
    const GridEntry& live = grid(index);
    const int64_t cells = live.cellCount();
    for (int64_t n = 0; n < cells; ++n) {
        const int32_t p = live.cell(n);
        // A patch that spans several cells turns up once for each of them. With patch 7 in cells 2
        // and 3, it is deleted at cell 2 and is no longer live at cell 3. The mGrid test leaves
        // alone a patch that belongs to another grid.
        if (isPatchLive(p) && patch(p).mGrid == index)
            deletePatch(p);
    }
    // Comes last because live refers to this entry and the loop reads its cells.
    deleteGridEntry(index);
}

// Walks the log from the cursor, forwards for edits and redo or backwards for undo, and drops only
// the layouts that an entry can have made stale. Nothing is laid again here.
void ExPatch::followChanges(ChangeCursor cursor)
{
    const int32_t lastRecord = cursor.log().lastRecord();
    std::vector<uint32_t> faces;
    for (; !cursor.atEnd(); cursor.next()) {
        // A forward walk ends after the record that was last when the walk began; a backward walk
        // is bounded by atEnd alone.
        if (!cursor.isBackwards() && cursor.record() > lastRecord)
            break;
        switch (cursor.type()) {
        case kGripCombination:
        case kGripMoved: {
            const auto grip = static_cast<uint32_t>(cursor.currentInt());
            // A grip is handled once and then remembered, so a long drag does not search its faces
            // again for each entry. 0xFFFFFFFF is -1 read as unsigned and names no grip.
            // Renumbering, merging and undoing a merge empty the set.
            if (grip == 0xFFFFFFFFu || mHandledGrips.contains(grip))
                break;
            mHandledGrips.insert(grip);
            auto* bfun = mSurface ? dynamic_cast<ExBFun*>(mSurface->findExtension(ExBFun::kTypeId)) : nullptr;
            if (!bfun)
                break;
            faces.clear();
            bfun->elemCache().collectFaces(grip, faces);
            // A moved point changes every layout it reaches; a new combination (refinement
            // gives one to the grips it makes, and takes it back) may leave them as they were.
            const bool moved = cursor.type() == kGripMoved;
            for (const uint32_t face : faces) {
                // A face without a layout gives -1, and a layout may already have gone through
                // another grip that reaches the same face; the liveness test passes over both.
                const int32_t g = faceGrid(static_cast<int32_t>(face));
                if (!isGridLive(g))
                    continue;
                if (moved)
                    deleteGridWithPatches(g);
                else
                    setAsideFaceGrid(g);
            }
            break;
        }
        case kFaceCreated:
        case kFaceDeleted:
            // A face that goes away (an undone creation too) takes its layouts with it: the
            // index may come back as another face.
            if ((cursor.type() == kFaceDeleted) != cursor.isBackwards())
                dropFaceGrids(static_cast<int32_t>(cursor.currentInt()));
            break;
        case kRenumbered:
            // The direction is passed on so that undo gets the map that leads from the new numbers
            // back to the old ones.
            renumberFaces(cursor.getChangeMap(cursor.isBackwards()));
            break;
        case kExtensionEntry: {
            AppendedGeometry* append = appendedGeometryAt(cursor, "cx4::ExPatch::followChanges");
            if (!append)
                break;
            // Undo takes the merged part out again. On the way forward the source may have no
            // patch cache; the cast then gives null, which mergeFrom accepts.
            if (cursor.isBackwards())
                removeMerged(append->offsets);
            else
                mergeFrom(dynamic_cast<const ExPatch*>(append->source->findExtension(kTypeId)),
                          append->offsets);
            break;
        }
        default: break;
        }
    }
}

void ExPatch::dropFaceGrids(int32_t face)
{
    const int32_t g = faceGrid(face);
    // The grid must name the face in return, so that a table entry pointing at a grid with some
    // other parent does not delete it.
    if (isGridLive(g) && grid(g).mParent == face)
        deleteGridWithPatches(g);
    dropAsideGrid(face);
}

// Moves the face table's entries to their new faces in two passes: the first clears the slot of
// each renumbered face, the second fills the targets from the copy. For a swap of 3 and 5, both
// slots become -1, then slot 5 gets old[3] and slot 3 gets old[5]. Read from the live table, the
// second move would find the grid the first had just written.
void ExPatch::renumberFaces(const std::map<TopoI, TopoI>& map)
{
    // Layouts set aside do not follow the faces: they are laid again.
    dropAsideGrids();
    // Built from a copy: targets may be faces still to move (swaps, chains).
    const std::vector<int32_t> old = mFaceGrids;
    std::vector<int32_t> dropped;
    bool any = false;
    for (const auto& [key, value] : map) {
        if (key.type != FACE_INDEX_TYPE || key.index < 0)
            continue;
        any = true;
        const auto f = static_cast<std::size_t>(key.index);
        if (f < mFaceGrids.size())
            mFaceGrids[f] = -1;
    }
    if (any) {
        for (const auto& [key, value] : map) {
            if (key.type != FACE_INDEX_TYPE || key.index < 0)
                continue;
            const auto f = static_cast<std::size_t>(key.index);
            const int32_t g = f < old.size() ? old[f] : -1;
            if (g == -1)
                continue;
            // A face mapped to something other than a valid face has gone away. Its grid is only
            // noted here and deleted after the loop, when the table is settled.
            const bool toFace = value.type == FACE_INDEX_TYPE && value.index >= 0;
            if (!toFace) {
                if (isGridLive(g) && grid(g).mParent == key.index)
                    dropped.push_back(g);
                continue;
            }
            const auto to = static_cast<std::size_t>(value.index);
            if (mFaceGrids.size() <= to)
                mFaceGrids.resize(to + 1, -1);
            mFaceGrids[to] = g;
            // The grid's own parent has to move together with the table entry, since
            // deleteGridWithPatches compares the two to find what to unlink.
            if (isGridLive(g) && grid(g).mParent == key.index)
                grid(g).mParent = value.index;
        }
    }
    // A face that went away takes its grid with it.
    for (const int32_t g : dropped) {
        if (isGridLive(g)) {
            // The old face number may by now belong to another face. With parent -1,
            // deleteGridWithPatches skips the unlinking and removes just the patches and the
            // entry.
            grid(g).mParent = -1;
            deleteGridWithPatches(g);
        }
    }
    mHandledGrips.clear();
}

// Appends the other cache's tables behind this one's and shifts each index inside the copies:
// patches by p0, grids by g0, faces by faceOffset, Elems through their own offsets.
void ExPatch::mergeFrom(const ExPatch* other, const OffsetMap& options)
{
    mHandledGrips.clear();
    const int32_t faceOffset = readOption(options, "face_offset");
    const auto faceTableSize = static_cast<std::size_t>(std::max(faceOffset, 0));
    // Elem grids need the element table's offsets; without them (or without the other's cache)
    // nothing is carried over, so no grid names a missing Elem.
    bool usable = other != nullptr;
    // Looks for a live grid of the other cache that hangs on something other than a face. One is
    // enough to give up the whole transfer.
    if (usable && options.find("elem_offset0") == options.end()) {
        for (uint32_t n = 0; n < other->mGrids.size(); ++n)
            if (other->isGridLive(static_cast<int32_t>(n)) && other->grid(static_cast<int32_t>(n)).mParent != -1 &&
                !other->isFaceGrid(static_cast<int32_t>(n)))
                usable = false;
    }
    // Nothing is copied, but the face table still gets its length, so that it covers the faces
    // below the offset. A cache is not appended to itself.
    if (!usable || other == this) {
        mFaceGrids.resize(faceTableSize, -1);
        return;
    }
    ElementStore::ElemOffsets elemOffsets{};
    ElementStore::readElemOffsets(options, elemOffsets);

    // Sizes count slots, free ones included, and are taken before the append, because each of the
    // other's indexes moves up by exactly this much.
    const auto p0 = static_cast<int32_t>(mPatches.size());
    const auto g0 = static_cast<int32_t>(mGrids.size());
    // Pool k holds blocks of k words. The lengths before the merge are kept for both caches'
    // pools, with 0 where this cache has none. If pool 9 held 18 words here, the other's block at
    // offset 9 ends up at 27.
    std::vector<std::size_t> poolSizes(std::max(mPatchData.size(), other->mPatchData.size()), 0);
    for (std::size_t k = 0; k < mPatchData.size(); ++k)
        poolSizes[k] = mPatchData[k].size();

    mPatches.append(other->mPatches);
    for (uint32_t n = static_cast<uint32_t>(p0); n < mPatches.size(); ++n) {
        if (!mPatches.isLive(n))
            continue;
        PatchEntry& e = mPatches[n];
        if (e.mGrid != -1)
            e.mGrid += g0;
        e.mDataOffset += static_cast<uint32_t>(poolSizes[blockWords(e)]);
    }
    for (std::size_t k = 1; k < other->mPatchData.size(); ++k) {
        const auto& theirs = other->mPatchData[k];
        if (theirs.empty())
            continue;
        auto& ours = pool(static_cast<uint32_t>(k));
        const std::size_t start = ours.size();
        ours.append(theirs);
        // The last word of each block is the index of the patch that owns it, so it shifts as
        // well. With k = 5 and start = 10 the words changed are 14, 19, 24 and so on.
        for (std::size_t back = start + k - 1; back < ours.size(); back += k)
            ours[back] += static_cast<uint32_t>(p0);
    }
    mGrids.append(other->mGrids);
    for (uint32_t n = static_cast<uint32_t>(g0); n < mGrids.size(); ++n) {
        if (!mGrids.isLive(n))
            continue;
        GridEntry& g = mGrids[n];
        if (g.mParent != -1) {
            // The other cache is asked, under its own number, because this face table does not
            // list the new grids yet. With g0 = 4, grid 6 here is grid 2 there.
            if (other->isFaceGrid(static_cast<int32_t>(n) - g0))
                g.mParent += faceOffset;
            else
                g.mParent = static_cast<int32_t>(offsetElemIndex(static_cast<ElementIndex>(g.mParent), elemOffsets));
        }
        for (int64_t c = 0; c < g.cellCount(); ++c)
            if (g.cell(c) != -1)
                g.setCell(c, g.cell(c) + p0);
    }
    // Cut or filled to the offset first, so that the other's face 0 lands exactly there. With
    // offset 10 and g0 = 4, grid 3 of the other's face 2 is entered as grid 7 at face 12.
    mFaceGrids.resize(faceTableSize, -1);
    for (const int32_t g : other->mFaceGrids)
        mFaceGrids.push_back(g == -1 ? -1 : g + g0);
    // The other's layouts set aside come over as copies that no face names: they go.
    for (const int32_t g : other->mAsideGrids)
        if (g != -1 && isGridLive(g + g0)) {
            grid(g + g0).mParent = -1;
            deleteGridWithPatches(g + g0);
        }
}

// Undoes a merge without keeping track of which entries came with it. All face grids go, those of
// the older faces too, and the table is cut back to the faces below the offset.
void ExPatch::removeMerged(const OffsetMap& options)
{
    for (uint32_t n = 0; n < mGrids.size(); ++n)
        if (isFaceGrid(static_cast<int32_t>(n)))
            deleteGridWithPatches(static_cast<int32_t>(n));
    // Grids of Elems that the element table dropped with the merge go too.
    auto* bfun = mSurface ? dynamic_cast<ExBFun*>(mSurface->findExtension(ExBFun::kTypeId)) : nullptr;
    for (uint32_t n = 0; n < mGrids.size(); ++n) {
        if (!mGrids.isLive(n) || mGrids[n].mParent == -1)
            continue;
        // Without the blending-function extension no Elem can exist, so each grid that still names
        // a parent goes. Grids with parent -1 were passed over above and stay.
        if (!bfun || !bfun->elemCache().exists(static_cast<ElementIndex>(mGrids[n].mParent)))
            deleteGridWithPatches(static_cast<int32_t>(n));
    }
    mFaceGrids.resize(static_cast<std::size_t>(std::max(readOption(options, "face_offset"), 0)), -1);
    mHandledGrips.clear();
}

} // namespace cx4
