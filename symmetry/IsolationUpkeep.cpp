// Isolated faces follow the topology edits of a transaction: when a change scope closes, the
// symmetry extension reads the merges, splits and deletions the scope logged and records the
// isolation marks they move, copy or drop, in the same transaction. Given a map of replaced
// elements, the symmetries move their marks and partner links to the replacements.
#include "symmetry/ExSymmetry.h"

#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/ChangeSummaries.h"
#include "surface/TopologyManip.h"
#include "symmetry/AxialSymmetry.h"
#include "symmetry/RadialSymmetry.h"
#include "symmetry/SymmetryBase.h"
#include "symmetry/SymmetryManips.h"

#include <deque>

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

namespace cx4 {

void ExSymmetry::remapElements(TopologyManip& manip, const std::map<TopoI, TopoI>& replaced)
{
    for (int32_t i = 0; i < symmetryCount(); ++i) {
        if (SymmetryBase* symmetry = symmetryAt(i))
            symmetry->onTopologyChange(manip, replaced);
    }
}

namespace {

// The index of the replacement when it is of the same kind; -1 otherwise.
int32_t replacementOf(const TopoI& key, const TopoI& value)
{
    return value.type == key.type ? value.index : -1;
}

void recordReflection(TopologyManip& manip, int32_t type, int32_t element, int32_t oldPartner,
                      int32_t newPartner, bool forward, int32_t symmetry)
{
    switch (type) {
    case 0:
        manip.addManip(std::make_unique<SetEdgeReflectionManip>(element, oldPartner, newPartner, forward, symmetry));
        break;
    case 1:
        manip.addManip(std::make_unique<SetFaceReflectionManip>(element, oldPartner, newPartner, forward, symmetry));
        break;
    default:
        manip.addManip(std::make_unique<SetVertReflectionManip>(element, oldPartner, newPartner, forward, symmetry));
        break;
    }
}

bool isElementType(int32_t type) { return type == 0 || type == 1 || type == 3; }

} // namespace

void SymmetryBase::onTopologyChange(TopologyManip& manip, const std::map<TopoI, TopoI>& replaced)
{
    const int32_t h = mOwner ? mOwner->indexOf(this) : -1;
    for (const auto& [key, value] : replaced) {
        if (key.type != 1 || key.index == -1 || !isFaceIsolated(key.index))
            continue;
        manip.addManip(std::make_unique<SetFaceIsolatedManip>(replacementOf(key, value), false, true, h));
        manip.addManip(std::make_unique<SetFaceIsolatedManip>(key.index, true, false, h));
    }
}

void AxialSymmetry::onTopologyChange(TopologyManip& manip, const std::map<TopoI, TopoI>& replaced)
{
    SymmetryBase::onTopologyChange(manip, replaced);
    const int32_t h = mOwner ? mOwner->indexOf(this) : -1;
    for (const auto& [key, value] : replaced) {
        if (!isElementType(key.type))
            continue;
        const std::vector<int32_t>& list =
            key.type == 0 ? edgeReflections() : key.type == 1 ? faceReflections() : vertReflections();
        const IdSet& roots = key.type == 0 ? rootEdges() : key.type == 1 ? rootFaces() : rootVerts();
        const int32_t a = key.index;
        if (a < 0 || static_cast<size_t>(a) >= list.size() || list[static_cast<size_t>(a)] == -1)
            continue;
        const int32_t p = list[static_cast<size_t>(a)];
        const int32_t t = replacementOf(key, value);
        const auto partnerEntry = replaced.find(TopoI{p, key.type});
        const int32_t q = partnerEntry == replaced.end() ? p : replacementOf(key, partnerEntry->second);
        // The pair (a, p) becomes (t, q), the root side staying with the same member.
        if (roots.contains(static_cast<uint32_t>(a))) {
            recordReflection(manip, key.type, a, p, -1, true, h);
            recordReflection(manip, key.type, p, a, -1, false, h);
            recordReflection(manip, key.type, t, -1, q, true, h);
            recordReflection(manip, key.type, q, -1, t, false, h);
        } else {
            recordReflection(manip, key.type, p, a, -1, true, h);
            recordReflection(manip, key.type, a, p, -1, false, h);
            recordReflection(manip, key.type, q, -1, t, true, h);
            recordReflection(manip, key.type, t, -1, q, false, h);
        }
    }
}

void RadialSymmetry::onTopologyChange(TopologyManip& manip, const std::map<TopoI, TopoI>& replaced)
{
    SymmetryBase::onTopologyChange(manip, replaced);
    const int32_t h = mOwner ? mOwner->indexOf(this) : -1;
    for (const auto& [key, value] : replaced) {
        if (!isElementType(key.type) || key.index == -1)
            continue;
        const std::vector<int32_t>& forwardList =
            key.type == 0 ? edgeForward() : key.type == 1 ? faceForward() : vertForward();
        const std::vector<int32_t>& reverseList =
            key.type == 0 ? edgeReverse() : key.type == 1 ? faceReverse() : vertReverse();
        const auto partner = [](const std::vector<int32_t>& list, int32_t element) {
            return element >= 0 && static_cast<size_t>(element) < list.size()
                       ? list[static_cast<size_t>(element)]
                       : -1;
        };
        // The chain through the element, each way at most once round the lists.
        std::deque<int32_t> chain{key.index};
        for (size_t steps = 0; steps <= reverseList.size(); ++steps) {
            const int32_t before = partner(reverseList, chain.front());
            if (before == -1)
                break;
            chain.push_front(before);
            if (chain.front() == chain.back())
                break;
        }
        for (size_t steps = 0; steps <= forwardList.size(); ++steps) {
            const int32_t after = partner(forwardList, chain.back());
            if (after == -1)
                break;
            chain.push_back(after);
            if (chain.back() == chain.front())
                break;
        }
        if (chain.size() == 1)
            continue;
        for (size_t k = 1; k < chain.size(); ++k) {
            recordReflection(manip, key.type, chain[k - 1], chain[k], -1, true, h);
            recordReflection(manip, key.type, chain[k], chain[k - 1], -1, false, h);
        }
        for (int32_t& member : chain) {
            const auto found = replaced.find(TopoI{member, key.type});
            if (found != replaced.end())
                member = replacementOf(key, found->second);
        }
        for (size_t k = 1; k < chain.size(); ++k) {
            recordReflection(manip, key.type, chain[k - 1], -1, chain[k], true, h);
            recordReflection(manip, key.type, chain[k], -1, chain[k - 1], false, h);
        }
    }
}

} // namespace cx4
