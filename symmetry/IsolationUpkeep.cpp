// Isolated faces follow the topology edits of a transaction: when a change scope closes, the
// symmetry extension reads the merges, splits and deletions the scope logged and records the
// isolation marks they move, copy or drop, in the same transaction.
#include "symmetry/ExSymmetry.h"

#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeSummaries.h"
#include "surface/TopologyManip.h"
#include "symmetry/SymmetryBase.h"
#include "symmetry/SymmetryManips.h"

namespace cx4 {

namespace {

class IsolationRules {
public:
    IsolationRules(ExSymmetry& symmetries, TopologyManip& manip)
        : mSymmetries(symmetries), mManip(manip)
    {
    }

    // The removed face's mark goes to the kept face.
    void move(int32_t kept, int32_t removed)
    {
        forEach([&](int32_t j, const SymmetryBase& symmetry) {
            if (!symmetry.isFaceIsolated(removed))
                return;
            if (!symmetry.isFaceIsolated(kept))
                record(kept, false, true, j);
            record(removed, true, false, j);
        });
    }

    // The new part of a split face is isolated where the face is.
    void copy(int32_t split, int32_t created)
    {
        forEach([&](int32_t j, const SymmetryBase& symmetry) {
            if (symmetry.isFaceIsolated(split))
                record(created, false, true, j);
        });
    }

    void drop(int32_t face)
    {
        forEach([&](int32_t j, const SymmetryBase& symmetry) {
            if (symmetry.isFaceIsolated(face))
                record(face, true, false, j);
        });
    }

private:
    // Every entry of the list, marked for removal or not; records change the sets at once, so
    // the tests below see them.
    template <typename Rule>
    void forEach(Rule rule)
    {
        for (int32_t j = 0; j < mSymmetries.symmetryCount(); ++j) {
            if (const SymmetryBase* symmetry = mSymmetries.symmetryAt(j))
                rule(j, *symmetry);
        }
    }

    void record(int32_t face, bool was, bool isolate, int32_t j)
    {
        mManip.addManip(std::make_unique<SetFaceIsolatedManip>(face, was, isolate, j));
    }

    ExSymmetry& mSymmetries;
    TopologyManip& mManip;
};

// The face deletions of a weld that are not part of one of its merges or splits.
std::vector<int32_t> plainDeletionsOfWeld(ChangeCursor cursor)
{
    std::vector<int32_t> faces;
    const int32_t head = cursor.record();
    cursor.next();
    while (cursor.onRecord() && cursor.hasAncestor(head)) {
        if (cursor.type() == kFaceDeleted && !cursor.isInside(kEdgesMerged) &&
            !cursor.isInside(kFacesMerged) && !cursor.isInside(kFaceSplitOff))
            faces.push_back(cursor.currentInt());
        cursor.next();
    }
    return faces;
}

void applyWeld(IsolationRules& rules, ChangeCursor& cursor)
{
    const std::vector<int32_t> deleted = plainDeletionsOfWeld(cursor);
    const WeldSummary weld = cursor.readType21();
    for (const EdgeMergeSummary& edges : weld.edgeMerges) {
        for (const auto& [kept, removed] : edges.mergedFaces)
            rules.move(kept, removed);
    }
    // Once more over every merge, nested or direct, on the marks as they stand now.
    for (const auto& [kept, removed] : weld.faceMerges)
        rules.move(kept, removed);
    for (const auto& [split, created] : weld.faceSplits)
        rules.copy(split, created);
    for (const int32_t face : deleted)
        rules.drop(face);
}

} // namespace

void ExSymmetry::onScopeEnd(TopologyManip& manip, ChangeCursor& cursor)
{
    IsolationRules rules(*this, manip);
    // Every reader below leaves the cursor past what it read; the log does not grow here, as
    // isolation records log no changes.
    while (cursor.onRecord() && !cursor.atEnd()) {
        switch (cursor.type()) {
        case kVertsWelded: applyWeld(rules, cursor); break;
        case kFaceSplit: {
            const FaceSplitSummary split = cursor.readType28();
            rules.copy(split.face, split.newFace);
            break;
        }
        case kFaceRemoved: rules.drop(cursor.readType30().face); break;
        case kFacesMergedAcross: {
            cursor.nextInt();
            const int32_t kept = cursor.currentInt();
            cursor.nextInt();
            const int32_t removed = cursor.currentInt();
            rules.move(kept, removed);
            cursor.next();
            break;
        }
        default: cursor.next(); break;
        }
    }
}

} // namespace cx4
