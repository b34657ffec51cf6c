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

// Floods outwards from the element's vertices: each ring gathers the faces round the vertices
// found so far, then those faces' vertices. With rings 1, an edge inside a regular quad grid grows
// from 2 vertices over 6 faces to 12 vertices. An element that is no longer valid seeds nothing
// and yields no grips.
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
    // Vertex indices serve as grip indices here, and those the grip extension does not refer to
    // are left out.
    const auto* gripExtension = geometry.findExtension(kGripTypeId);
    for (const int32_t v : verts)
        if (v != -1 && gripExtension != nullptr && gripExtension->refersTo({v, cx4::GRIP_INDEX_TYPE}))
            grips.push_back(static_cast<uint32_t>(v));
}

void starStandInGripKnots(cx4::Geometry&, uint32_t, cx4::KnotVector& knots)
{
    knots = cx4::KnotVector();
    const int32_t count = 2 * StarServicesStandIn::halfSpan;
    // halfSpan 2 gives count 4, so 8 intervals of 1.0 with mSCount at the half.
    for (int32_t i = 0; i < 2 * count; ++i)
        knots.mIntervals.push_back(1.0);
    knots.mSCount = count;
}

void starStandInRefresh(cx4::Geometry&) {}

} // namespace

// The initialisers save the statics before the body overwrites them. dependencyCalls restarts at 0
// and is not put back by the destructor.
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
            // As a uint32_t, -1 would become grip 0xFFFFFFFF.
            if (element != -1)
                grips.push_back(static_cast<uint32_t>(element));
            break;
        case cx4::kVertChanged:
            // The record's first int is stepped over; the ints after it are queued as grips.
            for (cursor.nextInt(); cursor.hasMoreInts(); cursor.nextInt())
                grips.push_back(static_cast<uint32_t>(cursor.currentInt()));
            break;
        case cx4::kRenumbered:
            // The direction is passed on so that an undo maps new indices back to the old ones.
            cache.renumber(cursor.getChangeMap(cursor.isBackwards()));
            break;
        default: break;
        }
        for (const uint32_t grip : grips)
            cache.invalidateGrip(grip);
    }
}

} // namespace cxtest
