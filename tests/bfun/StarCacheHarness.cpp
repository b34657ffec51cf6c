#include "StarCacheHarness.h"

#include "cx4/KnotVector"
#include "foundation/Enums.h"
#include "grips/ExGrip.h"
#include "navigation/IFace.h"
#include "navigation/VertStar.h"
#include "navigation/Boundary.h"
#include "surface/ChangeCursor.h"
#include "surface/ChangeLog.h"
#include "surface/CorvexSurface.h"

#include <algorithm>
#include <iomanip>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace cxtest {

double StarServicesStandIn::longest = 4.0;
int32_t StarServicesStandIn::rings = 6;
int32_t StarServicesStandIn::halfSpan = 2;
int32_t StarServicesStandIn::dependencyCalls = 0;

namespace {

constexpr int32_t kGripTypeId = 0; // the grip extension

double starStandInLongest(cx4::Geometry&) { return StarServicesStandIn::longest; }

void starStandInDependentGrips(cx4::Geometry& geometry, cx4::TopoI element,
                           cx4::mini_vector<uint32_t, 8>& grips)
{
    ++StarServicesStandIn::dependencyCalls;
    const auto& surface = cx4::asSurface(geometry);
    std::set<int32_t> verts;
    if (element.type == cx4::EDGE_INDEX_TYPE && surface.isValid(element)) {
        const cx4::EdgeHandle edge(element.index, &surface);
        verts.insert(edge.vert(true).index());
        verts.insert(edge.vert(false).index());
    } else if (element.type == cx4::FACE_INDEX_TYPE && surface.isValid(element)) {
        cx4::IFace face(&surface, element.index);
        face.collectVerts(verts);
    }
    for (int32_t ring = 0; ring < StarServicesStandIn::rings; ++ring) {
        std::set<int32_t> faces;
        for (const int32_t v : verts)
            if (surface.isValid({v, cx4::VERT_INDEX_TYPE}))
                cx4::VertStar(&surface, v).collectFaces(faces);
        for (const int32_t f : faces)
            if (f != -1 && surface.isValid({f, cx4::FACE_INDEX_TYPE})) {
                cx4::IFace face(&surface, f);
                face.collectVerts(verts);
            }
    }
    const auto* gripExtension = geometry.findExtension(kGripTypeId);
    for (const int32_t v : verts)
        if (v != -1 && gripExtension != nullptr && gripExtension->refersTo({v, cx4::GRIP_INDEX_TYPE}))
            grips.push_back(static_cast<uint32_t>(v));
}

void starStandInGripKnots(cx4::Geometry&, uint32_t, cx4::KnotVector& knots)
{
    knots = cx4::KnotVector();
    const int32_t count = 2 * StarServicesStandIn::halfSpan;
    for (int32_t i = 0; i < 2 * count; ++i)
        knots.mIntervals.push_back(1.0);
    knots.mSCount = count;
}

void starStandInRefresh(cx4::Geometry&) {}

} // namespace

StarServicesStandIn::StarServicesStandIn(double longestLength, int32_t ringCount,
                                         int32_t halfSpanCount)
    : mLongest(longest), mRings(rings), mHalfSpan(halfSpan)
{
    longest = longestLength;
    rings = ringCount;
    halfSpan = halfSpanCount;
    dependencyCalls = 0;
    mPrevious = cx4::installStarCacheServices(
        {&starStandInLongest, &starStandInDependentGrips, &starStandInGripKnots, &starStandInRefresh});
}

StarServicesStandIn::~StarServicesStandIn()
{
    cx4::installStarCacheServices(mPrevious);
    longest = mLongest;
    rings = mRings;
    halfSpan = mHalfSpan;
}

void StarCacheHost::onReplay(cx4::ChangeCursor& cursor) { follow(cursor); }

void StarCacheHost::onChange(cx4::TopologyManip&, cx4::ChangeCursor& cursor) { follow(cursor); }

void StarCacheHost::follow(const cx4::ChangeCursor& start)
{
    cache.followChanges(start);
    cx4::ChangeCursor cursor = start;
    for (; !cursor.atEnd(); cursor.next()) {
        const int32_t type = cursor.type();
        const int32_t element = cursor.currentInt();
        cx4::mini_vector<uint32_t, 8> grips;
        switch (type) {
        case cx4::kEdgeCreated:
        case cx4::kEdgeDeleted:
        case cx4::kEdgeChanged:
        case cx4::kIntervalSet:
            starStandInDependentGrips(*mSurface, {element, cx4::EDGE_INDEX_TYPE}, grips);
            break;
        case cx4::kFaceCreated:
        case cx4::kFaceDeleted:
        case cx4::kFaceChanged:
            starStandInDependentGrips(*mSurface, {element, cx4::FACE_INDEX_TYPE}, grips);
            break;
        case cx4::kGripCreated:
        case cx4::kGripDeleted:
            if (element != -1)
                grips.push_back(static_cast<uint32_t>(element));
            break;
        case cx4::kVertChanged:
            for (cursor.nextInt(); cursor.hasMoreInts(); cursor.nextInt())
                grips.push_back(static_cast<uint32_t>(cursor.currentInt()));
            break;
        case cx4::kRenumbered:
            cache.renumber(cursor.getChangeMap(cursor.isBackwards()));
            break;
        default: break;
        }
        for (const uint32_t grip : grips)
            cache.invalidateGrip(grip);
    }
}

namespace {

void describeSegments(std::ostream& os, const char* name, const cx4::StarCache::ElementLists& keys,
                      const cx4::Boundary& boundary,
                      const cx4::ElementList<cx4::StarIsoRecord>& isoData)
{
    for (const auto& [source, segs] : keys) {
        std::vector<std::string> lines;
        for (const uint32_t seg : segs) {
            std::ostringstream line;
            line << std::setprecision(17);
            if (!boundary.segExists(seg)) {
                line << "missing segment";
            } else {
                const cx4::IsoSegment iso = boundary.getIsoSeg(seg);
                line << "kind " << iso.mKind << " on " << iso.mElement << " [" << iso.mLo << ", "
                     << iso.mHi << "] at " << iso.mValue;
                const uint32_t data = static_cast<uint32_t>(boundary.getSegFrame(seg));
                if (isoData.isLive(data)) {
                    const cx4::StarIsoRecord& r = isoData[data];
                    line << " source " << r.source.type << ":" << r.source.index << " spoke "
                         << r.spoke << " turn " << r.turn << " distance " << r.distance;
                } else {
                    line << " no record";
                }
            }
            lines.push_back(line.str());
        }
        std::sort(lines.begin(), lines.end());
        os << name << " " << source << ":\n";
        for (const std::string& line : lines)
            os << "  " << line << "\n";
    }
}

void describeLists(std::ostream& os, const char* name, const cx4::StarCache::ElementLists& lists,
                   bool sortLists)
{
    for (const auto& [key, list] : lists) {
        std::vector<uint32_t> items = list;
        if (sortLists)
            std::sort(items.begin(), items.end());
        os << name << " " << key << ":";
        for (const uint32_t item : items)
            os << " " << item;
        os << "\n";
    }
}

void describeCuts(std::ostream& os, const char* name, const cx4::StarCache::GripHitMap& cuts)
{
    os << std::setprecision(17);
    for (const auto& [grip, hits] : cuts) {
        os << name << " " << grip << ":";
        for (const cx4::GripSegHit& hit : hits)
            os << " (" << hit.direction << ", " << hit.distance << ")";
        os << "\n";
    }
}

void describeSet(std::ostream& os, const char* name, const cx4::IdSet& set)
{
    os << name << ":";
    for (const uint32_t member : set)
        os << " " << member;
    os << "\n";
}

} // namespace

std::string describeStarCache(const cx4::StarCache& cache)
{
    std::ostringstream os;
    describeLists(os, "star", cache.starFaces(), false);
    // Stars are added to a face's list in the order their entries were computed.
    describeLists(os, "face", cache.faceStars(), true);
    os << "irregular:";
    for (const uint32_t vert : cache.irregularStars())
        os << " " << vert;
    os << "\npending verts:";
    for (const uint32_t vert : cache.pendingVerts())
        os << " " << vert;
    os << "\n";
    describeSet(os, "dirty verts", cache.dirtyVerts());
    describeSet(os, "dirty faces", cache.dirtyFaces());
    describeSet(os, "pending grips", cache.pendingGrips());
    describeSet(os, "flagged grips", cache.flaggedGrips());
    describeSegments(os, "vert spokes", cache.vertSpokesKey(), cache.starSpokes(), cache.starIsoData());
    describeSegments(os, "face spokes", cache.faceSpokesKey(), cache.starSpokes(), cache.starIsoData());
    describeSegments(os, "vert caps", cache.vertCapsKey(), cache.capSpokes(), cache.capIsoData());
    describeSegments(os, "face caps", cache.faceCapsKey(), cache.capSpokes(), cache.capIsoData());
    describeCuts(os, "star cuts", cache.gripStarSpokes());
    describeCuts(os, "cap cuts", cache.gripCapSpokes());
    return os.str();
}

} // namespace cxtest
