/*
 * Edits a geometry through records that can be applied and undone, and keeps beside them a log of
 * changes for the geometry's extensions. A setter compares the current value with the wanted one
 * and, if they differ, hands a record holding both to recordStep(), which applies it, keeps it and
 * steps the version. Creations, deletions and interval changes are logged and announced through
 * notifyChange() before their record applies. commitStep() notes the length of both lists as the
 * end of a step; rollbackTo() takes back the newest entries, while replay() runs the whole
 * transaction either way and keeps it.
 */
#include "surface/TopologyManip.h"

#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "foundation/Exception.h"
#include "surface/AppendRecord.h"
#include "surface/ChangeScope.h"
#include "surface/CorvexSurface.h"
#include "surface/ExtensionRegistry.h"
#include "surface/Geometry.h"
#include "surface/TopologyRecords.h"

#include <algorithm>
#include <string>

namespace cx4 {

namespace {

// Setters and deletions take indices of slots that exist; anything else would read or write
// outside the lists.
template <typename List>
void requireSlot(const List& list, int32_t index, const char* what)
{
    // The sign is tested before the cast, which would turn -1 into a huge number. Deleted slots
    // pass, since size() counts them too.
    if (index < 0 || static_cast<uint64_t>(index) >= list.size())
        throw cxex(std::string("There is no ") + what + " " + std::to_string(index),
                   cxex::InvalidIndex);
}

// Deleting a slot that is already deleted would revive it on undo.
template <typename List>
void requireLive(const List& list, int32_t index, const char* what)
{
    if (index < 0 || !list.isLive(static_cast<uint32_t>(index)))
        throw cxex(std::string("There is no live ") + what + " " + std::to_string(index),
                   cxex::InvalidIndex);
}

void requireRequest(int32_t index)
{
    // -1 is a valid request: it leaves the choice of the index to chooseIndex().
    if (index < -1)
        throw cxex("Cannot create an element at index " + std::to_string(index),
                   cxex::InvalidIndex);
}

} // namespace

// The surface pointer stays null when the geometry is of another kind. Such a transaction can
// still edit extensions, but surface() throws for it.
TopologyManip::TopologyManip(Geometry& geometry)
    : mGeometry(&geometry)
    , mSurface(dynamic_cast<CorvexSurface*>(&geometry))
{
    geometry.mTransactions.push_back(this);
}

TopologyManip::TopologyManip(const TopologyManip& other)
    : mGeometry(other.mGeometry)
    , mSurface(other.mSurface)
    , mStartVersion(other.mStartVersion)
    , mStepManipCounts(other.mStepManipCounts)
    , mLog(other.mLog)
    , mStepLogSizes(other.mStepLogSizes)
{
    mManips.reserve(other.mManips.size());
    // The clones live on the heap, not in this transaction's mOwnRecords, hence false: popManip()
    // must not give back arena room for them. Open scopes are not taken over either.
    for (const auto& manip : other.mManips)
        mManips.emplace_back(manip->clone().release(), false);
    if (mGeometry)
        mGeometry->mTransactions.push_back(this);
}

TopologyManip::~TopologyManip()
{
    // Closing scopes can run extension code, and an exception must not leave a destructor. On
    // failure the remaining scopes are only deactivated, so that none goes on pointing at this
    // transaction.
    try {
        closeScopes(false);
    } catch (...) {
        assertFailed("An extension failed while a transaction ended its scopes", __FILE__,
                     __LINE__, "cx4::TopologyManip::~TopologyManip", "closeScopes does not throw");
        for (ChangeScope* scope : mOpenScopes)
            scope->deactivate();
        mOpenScopes.clear();
    }
    if (mGeometry) {
        // A destroyed transaction must never stay registered, committed or not.
        if (mGeometry->mOpenManip == this)
            mGeometry->mOpenManip = nullptr;
        auto& list = mGeometry->mTransactions;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

// After this target() throws, so later edits are refused instead of reaching a geometry that is
// gone.
void TopologyManip::loseGeometry()
{
    closeScopes(true);
    mGeometry = nullptr;
    mSurface = nullptr;
}

// Compares the end of the last step with the number of records. With 5 records committed, a sixth
// makes this false, and rolling back to 5 makes it true again.
bool TopologyManip::isCommitted() const
{
    return mManips.empty() || (!mStepManipCounts.empty() && mStepManipCounts.back() == manipCount());
}

ChangeCursor TopologyManip::cursorAtEnd() { return ChangeCursor(this, changeCount(), -1, false); }

Geometry& TopologyManip::target()
{
    if (!mGeometry)
        throw cxex("The geometry of this edit transaction no longer exists",
                   cxex::InvalidOperation);
    return *mGeometry;
}

CorvexSurface& TopologyManip::surface()
{
    target();
    if (!mSurface)
        throw cxex("This edit transaction does not work on a surface", cxex::InvalidOperation);
    return *mSurface;
}

// Runs before the first change, so mStartVersion holds the version from before the transaction.
// Zero means not started; rollbackTo() sets it back when no record is left.
void TopologyManip::start()
{
    if (mStartVersion != 0)
        return;
    mStartVersion = mGeometry->version();
    mGeometry->mOpenManip = this;
}

// The order matters: room is made first, then the record applies, is kept, and the version steps.
// If apply() throws, the record is not kept and the version does not move.
void TopologyManip::recordStep(HeldManip manip)
{
    Geometry& geometry = target();
    // Keeping the record after it applied cannot fail; growing by doubling keeps a long
    // transaction linear (reserving one more each time moved every record on every edit).
    if (mManips.size() == mManips.capacity())
        mManips.reserve(std::max<std::size_t>(16, 2 * mManips.size()));
    start();
    manip->apply(geometry, true);
    // Asked before the move, which hands the record over to the list.
    const bool elements = manip->changesElements();
    mManips.push_back(std::move(manip));
    geometry.stepVersion(1, elements);
}

template <typename Manip, typename... Args>
void TopologyManip::recordOwn(Args&&... args)
{
    static_assert(alignof(Manip) <= StackArena::kMaxAlign);
    void* room = mOwnRecords.push(sizeof(Manip), alignof(Manip));
    GeometryManip* manip = nullptr;
    try {
        manip = new (room) Manip(std::forward<Args>(args)...);
    } catch (...) {
        // No record was built in the room, so there is nothing to destroy, only room to give back.
        mOwnRecords.popTo(room);
        throw;
    }
    try {
        recordStep(HeldManip(manip, true));
    } catch (...) {
        // Unless kept, the held record is gone and its room is the last given.
        if (mManips.empty() || mManips.back().get() != manip)
            mOwnRecords.popTo(room);
        throw;
    }
}

// Records in mOwnRecords are given back in reverse order of creation. The address is read first
// because pop_back() ends the holder that last refers to, and the room is freed last because the
// record is destroyed inside it.
void TopologyManip::popManip()
{
    const HeldManip& last = mManips.back();
    const void* room = last.own() ? last.get() : nullptr;
    mManips.pop_back();
    if (room)
        mOwnRecords.popTo(room);
}

void TopologyManip::addManip(std::unique_ptr<GeometryManip> manip)
{
    if (!manip)
        throw cxex("No edit record to add", cxex::InvalidInput);
    recordStep(HeldManip(manip.release(), false));
}

void TopologyManip::beginChange(int32_t type) { mLog.beginRecord(type); }

// Tells each extension of the newest log record, so beginChange() and its values must come first.
// The cursor is built anew for each extension, so one that moves it does not affect the next.
void TopologyManip::notifyChange()
{
    Geometry& geometry = target();
    start();
    const int32_t newest = mLog.lastRecord();
    geometry.forEachExtension([&](Extension& extension) {
        ChangeCursor cursor(this, newest, -1, false);
        extension.onChange(*this, cursor);
    });
}

template <typename List>
int32_t TopologyManip::chooseIndex(const List& list, int32_t requested) const
{
    requireRequest(requested);
    // A requested slot that is live is not overwritten: the list is asked for a free index
    // instead. A slot that is deleted or past the end is taken as requested. The result can thus
    // differ from the request, and callers must go on with the returned index.
    if (requested == -1 || list.isLive(static_cast<uint32_t>(requested)))
        return static_cast<int32_t>(list.nextFreeIndex(static_cast<uint32_t>(requested)));
    return requested;
}

// The index is chosen first because the log record needs it, and the extensions hear of the vertex
// before it exists. The other create methods keep the same order.
int32_t TopologyManip::createVert(int32_t index)
{
    const int32_t vert = chooseIndex(surface().verts(), index);
    beginChange(kVertCreated);
    logInt(vert);
    notifyChange();
    recordOwn<CreateVertManip>(vert);
    return vert;
}

int32_t TopologyManip::createEdge(int32_t index)
{
    const int32_t edge = chooseIndex(surface().edges(), index);
    beginChange(kEdgeCreated);
    logInt(edge);
    notifyChange();
    recordOwn<CreateEdgeManip>(edge);
    return edge;
}

int32_t TopologyManip::createLink(int32_t index)
{
    const int32_t link = chooseIndex(surface().links(), index);
    beginChange(kLinkCreated);
    logInt(link);
    notifyChange();
    recordOwn<CreateLinkManip>(link);
    return link;
}

int32_t TopologyManip::createFace(int32_t index)
{
    const int32_t face = chooseIndex(surface().faces(), index);
    beginChange(kFaceCreated);
    logInt(face);
    notifyChange();
    recordOwn<CreateFaceManip>(face);
    return face;
}

void TopologyManip::deleteVert(int32_t vert)
{
    CorvexSurface& s = surface();
    requireLive(s.verts(), vert, "vertex");
    // Clearing comes first, as a record of its own. Undo runs in reverse, so the vertex is back
    // before its poke point is. deleteEdge() does the same with the end condition.
    if (s.hasPokePoint(vert))
        clearPokePoint(vert);
    beginChange(kVertDeleted);
    logInt(vert);
    notifyChange(); // the vertex still exists while the extensions hear of it
    recordOwn<DeleteVertManip>(vert, s.verts()[vert]);
}

void TopologyManip::deleteEdge(int32_t edge)
{
    CorvexSurface& s = surface();
    requireLive(s.edges(), edge, "edge");
    if (s.hasEndCondition(edge))
        clearEndCondition(edge);
    beginChange(kEdgeDeleted);
    logInt(edge);
    notifyChange();
    recordOwn<DeleteEdgeManip>(edge, s.edges()[edge]);
}

// Makes no call that takes the link out of its edge's ring; detachLinkFromEdge() does that, and
// has to run while the link is still there.
void TopologyManip::deleteLink(int32_t link)
{
    CorvexSurface& s = surface();
    requireLive(s.links(), link, "link");
    beginChange(kLinkDeleted);
    logInt(link);
    notifyChange();
    recordOwn<DeleteLinkManip>(link, s.links()[link]);
}

void TopologyManip::deleteFace(int32_t face)
{
    CorvexSurface& s = surface();
    requireLive(s.faces(), face, "face");
    beginChange(kFaceDeleted);
    logInt(face);
    notifyChange();
    recordOwn<DeleteFaceManip>(face, s.faces()[face]);
}

// Other types, such as a grip or -1, are passed over without an error.
void TopologyManip::deleteElement(TopoI element)
{
    switch (element.type) {
    case EDGE_INDEX_TYPE: deleteEdge(element.index); break;
    case FACE_INDEX_TYPE: deleteFace(element.index); break;
    case LINK_INDEX_TYPE: deleteLink(element.index); break;
    case VERT_INDEX_TYPE: deleteVert(element.index); break;
    default: break;
    }
}

// Records the old and the new value so that the step can run both ways. Nothing is logged here, so
// extensions are not told; a setter whose change they must hear of logs it itself, as
// setInterval() does.
template <typename Manip, typename Value>
void TopologyManip::changeValue(int32_t index, Value current, Value wanted)
{
    if (current == wanted) // a NaN never equals: setting one always records
        return;
    recordOwn<Manip>(index, current, wanted);
}

void TopologyManip::setVertOrient(int32_t vert, int32_t link, int32_t direction)
{
    CorvexSurface& s = surface();
    requireSlot(s.verts(), vert, "vertex");
    // An orientation link and a poke point exclude each other. The clearing comes before the
    // comparison below, so the poke point goes even if the orientation already matches; link -1
    // leaves it alone.
    if (link != -1 && s.hasPokePoint(vert))
        clearPokePoint(vert);
    const VertData current = s.verts()[vert];
    if (current.OrientLink == link && current.OrientDirection == direction)
        return;
    recordOwn<SetVertOrientManip>(vert, current.OrientLink, link, current.OrientDirection, direction);
}

void TopologyManip::setPokePoint(int32_t vert, const std::set<int32_t>& links)
{
    CorvexSurface& s = surface();
    const auto found = s.pokePoints().find(static_cast<uint32_t>(vert));
    // A vertex without an entry counts as having the empty set, so clearing it again records
    // nothing.
    std::set<int32_t> current;
    if (found != s.pokePoints().end())
        current = found->second;
    if (current == links)
        return;
    recordOwn<SetPokePointManip>(vert, std::move(current), links);
}

void TopologyManip::clearPokePoint(int32_t vert) { setPokePoint(vert, {}); }

void TopologyManip::setInterval(int32_t edge, double knotInterval)
{
    CorvexSurface& s = surface();
    requireSlot(s.edges(), edge, "edge");
    const double current = s.edges()[edge].KnotInterval;
    if (current == knotInterval)
        return;
    // Logged with the new interval while the edge still holds the old one, so an extension can see
    // both during onChange().
    beginChange(kIntervalSet);
    logInt(edge);
    logDouble(knotInterval);
    notifyChange();
    recordOwn<SetIntervalManip>(edge, current, knotInterval);
}

void TopologyManip::setEdgeChild(int32_t edge, int32_t link)
{
    CorvexSurface& s = surface();
    requireSlot(s.edges(), edge, "edge");
    changeValue<SetEdgeChildManip>(edge, s.edges()[edge].Link, link);
}

void TopologyManip::setEndCondition(int32_t edge, double knot)
{
    CorvexSurface& s = surface();
    // -1.0 stands for no end condition, both as the current value and as the wanted one; clearing
    // an edge that has none records nothing.
    const double current = s.hasEndCondition(edge) ? s.endCondition(edge) : -1.0;
    changeValue<SetEndConditionManip>(edge, current, knot);
}

void TopologyManip::clearEndCondition(int32_t edge) { setEndCondition(edge, -1.0); }

void TopologyManip::setLinkEdge(int32_t link, int32_t edge)
{
    CorvexSurface& s = surface();
    requireSlot(s.links(), link, "link");
    changeValue<SetLinkEdgeManip>(link, s.links()[link].Edge, edge);
}

void TopologyManip::setLinkFace(int32_t link, int32_t face)
{
    CorvexSurface& s = surface();
    requireSlot(s.links(), link, "link");
    changeValue<SetLinkFaceManip>(link, s.links()[link].Face, face);
}

void TopologyManip::setNextLink(int32_t link, int32_t next)
{
    CorvexSurface& s = surface();
    requireSlot(s.links(), link, "link");
    changeValue<SetNextLinkManip>(link, s.links()[link].Next, next);
}

void TopologyManip::setPrevLink(int32_t link, int32_t prev)
{
    CorvexSurface& s = surface();
    requireSlot(s.links(), link, "link");
    changeValue<SetPrevLinkManip>(link, s.links()[link].Prev, prev);
}

// Changes this one Opp only. To keep a ring closed the caller must change the other link concerned
// as well, as attachLinkToEdge() does.
void TopologyManip::setNeighborLink(int32_t link, int32_t opp)
{
    CorvexSurface& s = surface();
    requireSlot(s.links(), link, "link");
    changeValue<SetNeighborLinkManip>(link, s.links()[link].Opp, opp);
}

void TopologyManip::setLinkVert(int32_t link, int32_t vert)
{
    CorvexSurface& s = surface();
    requireSlot(s.links(), link, "link");
    changeValue<SetLinkVertManip>(link, s.links()[link].Vert, vert);
}

void TopologyManip::setLinkFlags(int32_t link, uint32_t flags)
{
    CorvexSurface& s = surface();
    requireSlot(s.links(), link, "link");
    changeValue<SetLinkFlagsManip>(link, s.links()[link].Flags, flags);
}

void TopologyManip::setValenceOffset(int32_t link, int32_t valenceOffset)
{
    CorvexSurface& s = surface();
    requireSlot(s.links(), link, "link");
    const uint32_t flags = s.links()[link].Flags;
    // Only the masked bits change and the other flags survive. A negative offset keeps its low
    // bits: -1 sets every bit of the mask.
    setLinkFlags(link, (flags & ~kValenceOffsetMask) |
                           (static_cast<uint32_t>(valenceOffset) & kValenceOffsetMask));
}

void TopologyManip::setFaceOrigin(int32_t face, int32_t link)
{
    CorvexSurface& s = surface();
    requireSlot(s.faces(), face, "face");
    changeValue<SetFaceOriginManip>(face, s.faces()[face].OriginLink, link);
}

void TopologyManip::setFaceFlags(int32_t face, uint32_t flags)
{
    CorvexSurface& s = surface();
    requireSlot(s.faces(), face, "face");
    changeValue<SetFaceFlagsManip>(face, s.faces()[face].Flags, flags);
}

void TopologyManip::setFaceHidden(int32_t face, bool hidden)
{
    CorvexSurface& s = surface();
    requireSlot(s.faces(), face, "face");
    const uint32_t flags = s.faces()[face].Flags;
    setFaceFlags(face, hidden ? (flags | kFaceHidden) : (flags & ~kFaceHidden));
}

void TopologyManip::setCapType(int32_t capType)
{
    CorvexSurface& s = surface();
    if (s.capType() == capType)
        return;
    // The caps shape the pieces of every face round a star and the functions reaching them:
    // the caches see it as a change of every face, forward and back.
    for (auto it = s.faces().begin(); !it.atEnd(); ++it) {
        // The extensions are told while the surface still has the old cap type. Without faces
        // nothing is logged, yet the setting is still recorded below.
        beginChange(kFaceChanged);
        logInt(static_cast<int32_t>(it.index()));
        notifyChange();
    }
    addManip(std::make_unique<SetCapTypeManip>(s.capType(), capType));
}

namespace {

bool isLinkIndex(const CorvexSurface& s, int32_t link)
{
    return link >= 0 && static_cast<uint64_t>(link) < s.links().size();
}

// Whether link lies in the ring of the edge, followed through Opp from the edge's Link.
bool ringHoldsLink(const CorvexSurface& s, int32_t edge, int32_t link)
{
    const int32_t first = s.edges()[edge].Link;
    int32_t current = first;
    // The step limit ends the walk in a damaged ring that never returns to first, and the index
    // test ends it at -1. With Opp running 4, 7, 9, 4 and first 4, link 9 is found in the third
    // round; a link not in the ring ends the walk when 4 comes up again.
    for (uint64_t steps = 0; steps < s.links().size() && isLinkIndex(s, current); ++steps) {
        if (current == link)
            return true;
        current = s.links()[current].Opp;
        if (current == first)
            return false;
    }
    return false;
}

} // namespace

// Closes the ring without the link and, if needed, moves the edge's Link on. The link's own Edge
// and Opp keep their old values, so Edge alone does not prove that a link is in a ring.
void TopologyManip::detachLinkFromEdge(int32_t link)
{
    CorvexSurface& s = surface();
    requireSlot(s.links(), link, "link");
    const int32_t after = s.links()[link].Opp;
    const int32_t edge = s.links()[link].Edge;
    if (edge < 0 || static_cast<uint64_t>(edge) >= s.edges().size())
        return; // on no edge: nothing to detach from
    // A link that is its own Opp is alone on the edge, which is left with no link.
    if (after == link) {
        setEdgeChild(edge, -1);
        return;
    }
    if (s.edges()[edge].Link == link)
        setEdgeChild(edge, after);
    // Opp leads one way only, so the link before is found by going round. In the ring 4, 7, 9,
    // detaching 7 passes 9 and reaches 4, whose Opp becomes 9.
    int32_t before = link;
    for (uint64_t steps = 0; steps < s.links().size(); ++steps) {
        const int32_t next = s.links()[before].Opp;
        if (next == link) {
            setNeighborLink(before, after);
            return;
        }
        if (!isLinkIndex(s, next))
            break;
        before = next;
    }
    assertFailed("The ring of links along the edge is not closed", __FILE__, __LINE__,
                 "cx4::TopologyManip::detachLinkFromEdge", "a link of the ring has link as Opp");
}

void TopologyManip::attachLinkToEdge(int32_t edge, int32_t link)
{
    CorvexSurface& s = surface();
    requireSlot(s.edges(), edge, "edge");
    requireSlot(s.links(), link, "link");
    const int32_t current = s.links()[link].Edge;
    // Edge may be left over from an earlier detach, so the ring itself is searched. Only a link
    // really found in one is detached, or left as it is when the edge is the same.
    if (current >= 0 && s.edges().isLive(static_cast<uint32_t>(current)) &&
        ringHoldsLink(s, current, link)) {
        if (current == edge)
            return;
        detachLinkFromEdge(link);
    }
    setLinkEdge(link, edge);
    const int32_t first = s.edges()[edge].Link;
    if (first == -1) {
        // A ring of one is closed by the link naming itself, the form that detachLinkFromEdge()
        // tests for.
        setNeighborLink(link, link);
        setEdgeChild(edge, link);
        return;
    }
    // A corrupt edge may name a link slot that does not exist: refuse rather than read it.
    if (!isLinkIndex(s, first))
        throw cxex("The edge " + std::to_string(edge) + " names the link " + std::to_string(first) +
                       ", which is not in the link list",
                   cxex::InvalidIndex);
    // Read before first gets its new Opp, or the rest of the ring would be lost. With first 4 in
    // the ring 4, 9, attaching 7 gives 4, 7, 9; the edge's Link stays 4.
    const int32_t second = s.links()[first].Opp;
    setNeighborLink(first, link);
    setNeighborLink(link, second);
}

void TopologyManip::createExtension(int32_t typeId)
{
    target();
    if (!isExtensionRegistered(typeId))
        throw cxex("No extension type is registered under the id " + std::to_string(typeId),
                   cxex::InvalidInput);
    addManip(std::make_unique<CreateExtensionManip>(typeId));
}

void TopologyManip::deleteExtension(int32_t typeId)
{
    addManip(std::make_unique<DeleteExtensionManip>(typeId));
    // Here the extensions hear of the change after it.
    beginChange(kExtensionRemoved);
    logInt(typeId);
    notifyChange();
}

OffsetMap TopologyManip::appendSurface(const Geometry& source)
{
    target();
    auto append = std::make_shared<AppendedGeometry>();
    // The record works from its own clone, so later edits of the source cannot change a redo. The
    // log gets a bare address inside the shared object, which the record keeps alive after this
    // method returns.
    append->source = source.clone();
    append->entry.data = append.get();
    // Applied before the change is logged: the caches need the offsets that the append finds.
    addManip(std::make_unique<AppendGeometryManip>(append));
    beginChange(kExtensionEntry);
    logInt(mLog.addExtensionEntry(&append->entry));
    notifyChange();
    return append->offsets;
}

void TopologyManip::commitStep()
{
    Geometry& geometry = target();
    // A step begins where the last one ended, or at 0 for the first. Its end is noted only after
    // the extensions ran, so anything they log or record meanwhile belongs to this step.
    const int32_t stepStart = mStepLogSizes.empty() ? 0 : mStepLogSizes.back();
    geometry.forEachExtension([&](Extension& extension) {
        ChangeCursor cursor(this, stepStart, -1, false);
        extension.onCommitStep(*this, cursor);
    });
    mStepLogSizes.push_back(changeCount());
    mStepManipCounts.push_back(manipCount());
    closeScopes(false);
    // Only our own registration: another transaction open on the geometry stays open.
    releaseOpenRegistration();
}

void TopologyManip::releaseOpenRegistration()
{
    if (mGeometry && mGeometry->mOpenManip == this)
        mGeometry->mOpenManip = nullptr;
}

// A count of 1 limits the cursor to this one record; the callers decide the order of the records.
void TopologyManip::tellReplay(int32_t record, bool backwards)
{
    mGeometry->forEachExtension([&](Extension& extension) {
        ChangeCursor cursor(this, record, 1, backwards);
        extension.onReplay(cursor);
    });
}

void TopologyManip::rollbackTo(Mark mark)
{
    Geometry& geometry = target();
    // A negative mark counts as 0, which takes everything back.
    const int32_t keptManips = std::max(mark.manips, 0);
    const int32_t keptChanges = std::max(mark.changes, 0);

    // Scopes whose head is rolled away would leave their head and the log's current scope
    // naming records that are gone.
    while (!mOpenScopes.empty() && mOpenScopes.back()->headRecord() >= keptChanges) {
        assertFailed("Rolled back below the head of an open change scope", __FILE__, __LINE__,
                     "cx4::TopologyManip::rollbackTo", "mark.changes > open scope head");
        mOpenScopes.back()->deactivate();
        mOpenScopes.pop_back();
    }

    // Extensions hear of the changes, newest first, before any record is undone and while the log
    // can still be read. Going from 4 changes to 2 tells records 3 and 2.
    for (int32_t b = changeCount(); b > keptChanges; --b)
        tellReplay(b - 1, true);
    while (manipCount() > keptManips) {
        mManips.back()->apply(geometry, false);
        // Asked before popManip() destroys the record.
        const bool elements = mManips.back()->changesElements();
        popManip();
        geometry.stepVersion(-1, elements);
    }
    // With no record left, the next edit starts afresh: it notes the version anew and registers
    // again.
    if (mManips.empty())
        mStartVersion = 0;
    mLog.truncate(keptChanges);
    // Step ends beyond the kept part go, but one exactly at it stays, so rolling back to a commit
    // leaves the transaction committed.
    while (!mStepLogSizes.empty() && mStepLogSizes.back() > changeCount())
        mStepLogSizes.pop_back();
    while (!mStepManipCounts.empty() && mStepManipCounts.back() > manipCount())
        mStepManipCounts.pop_back();
    if (isCommitted())
        releaseOpenRegistration();
}

// Drops spare capacity only; records and log entries stay, so undo still works, and a later edit
// has to grow the lists again.
void TopologyManip::releaseUnusedRoom()
{
    mManips.shrink_to_fit();
    mOwnRecords.releaseUnused();
    mLog.shrinkToFit();
}

// Redoes or undoes the whole transaction while keeping records and log. Nothing here remembers
// which state the geometry is in, so the caller must alternate the directions. As in rollbackTo(),
// the extensions hear of every change before the first record runs.
void TopologyManip::replay(bool forward)
{
    Geometry& geometry = target();
    const int32_t records = manipCount();
    const int32_t changes = changeCount();
    const bool elements = std::any_of(mManips.begin(), mManips.end(),
                                      [](const auto& manip) { return manip->changesElements(); });
    if (forward) {
        for (int32_t i = 0; i < changes; ++i)
            tellReplay(i, false);
        for (auto& manip : mManips)
            manip->apply(geometry, true);
        // One step by the record count equals the single steps that recordStep() made, so undo
        // brings the version back by the same amount.
        geometry.stepVersion(records, elements);
    } else {
        for (int32_t i = 0; i < changes; ++i)
            tellReplay(changes - 1 - i, true);
        for (auto manip = mManips.rbegin(); manip != mManips.rend(); ++manip)
            (*manip)->apply(geometry, false);
        geometry.stepVersion(-records, elements);
    }
    if (isCommitted())
        releaseOpenRegistration();
}

void TopologyManip::closeScopes(bool silent)
{
    while (!mOpenScopes.empty()) {
        ChangeScope* scope = mOpenScopes.back();
        scope->end(silent);
        // end() may already have taken the scope off the list. Only if it is still on top is it
        // removed here, which also makes sure that the loop ends and no outer scope is dropped
        // unended.
        if (!mOpenScopes.empty() && mOpenScopes.back() == scope) {
            mOpenScopes.pop_back();
            scope->deactivate();
        }
    }
}

} // namespace cx4
