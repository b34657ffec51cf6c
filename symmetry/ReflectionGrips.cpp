// Image grip propagation of the reflection maps: every image vertex's grips are brought into
// line with the grips of the seed vertex it stands for.
#include "symmetry/ReflectionMaps.h"

#include "grips/CompoundGrip.h"
#include "grips/FnGrip.h"
#include "grips/GripIterator.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <algorithm>
#include <map>

namespace cx4 {

namespace {

using Pt = Point<3, double, 1>;

// Takes the indices up front, so the passes walk a fixed list while they create and delete grips.
std::vector<int32_t> liveVerts(const CorvexSurface& s)
{
    std::vector<int32_t> out;
    for (auto it = s.verts().begin(); !it.atEnd(); ++it)
        out.push_back(static_cast<int32_t>(it.index()));
    return out;
}

// The compound grip's grip entries, after its spoke lengths and end offsets.
int32_t* gripsBegin(CompoundGrip& cg) { return cg.Data.data() + 2 * cg.Valence; }
int32_t* gripsEnd(CompoundGrip& cg) { return cg.Data.data() + cg.Data.size(); }

// Deletes the grips of V's slots (the primary slot aside) that cg no longer holds, then stores cg.
void storeCompound(TopologyManip& manip, FnGrip& grips, int32_t vert, CompoundGrip& cg)
{
    // The grips to delete are gathered first, because deleting while reading the slots could
    // change what the iterator sees. The caller must have put the image grips into cg already: an
    // old grip found there survives, the others go.
    VertGripIterator it(grips.surface(), vert, true);
    const int32_t slots = it.slotCount();
    std::vector<int32_t> drop;
    for (int32_t slot = 0; slot + 1 < slots; ++slot) {
        const int32_t grip = it.gripAt(slot);
        if (grip != -1 && std::find(gripsBegin(cg), gripsEnd(cg), grip) == gripsEnd(cg))
            drop.push_back(grip);
    }
    for (const int32_t grip : drop)
        grips.deleteGrip(manip, grip);
    grips.setCompoundGrip(manip, vert, cg);
}

} // namespace

// The order of the passes matters. The first settles the seed points that the later ones read, and
// the rotational images come before the mirror images because a mirrored vertex may stand for a
// rotational copy, whose grips must be in place by then.
void FnReflectionMap::propagateGrips(TopologyManip& manip) const
{
    CorvexSurface& s = *mSurface;
    FnGrip grips(s);

    // Pass 1: on-plane vertices onto their planes; no compound grips on the seam.
    for (const int32_t y : liveVerts(s)) {
        const uint32_t bits = getVertPlaneBits(y);
        if (getUnmirroredVert(y) == y && bits != 0) {
            if (grips.hasCompoundGrip(y))
                grips.removeCompoundGrip(manip, y);
            // Each bit zeroes one coordinate, so bits of 5 clear x and z and leave the point on
            // the y axis.
            Pt p = grips.getVertPoint(y);
            if (bits & 1u)
                p.x = 0.0;
            if (bits & 2u)
                p.y = 0.0;
            if (bits & 4u)
                p.z = 0.0;
            grips.moveGripLogged(manip, grips.getVertGrip(y), p);
        }
        if (isVertOnSeamImage(y) || isSeamVert(y))
            grips.removeCompoundGrip(manip, y);
    }

    // Pass 2: rotational images.
    for (const int32_t v : liveVerts(s)) {
        const int32_t c = getVertCopy(v);
        if (c == -1 || c == 0)
            continue;
        const int32_t r = getRootVert(v);
        if (r == -1)
            continue;
        // The seam bit of the root is added to the vertex's own word. A word of 0 means no
        // transform, and moved then returns the point as it is.
        const uint32_t w = getVertEntry(v).mWord | (getVertEntry(r).mWord & kReflectionSeam);
        const auto moved = [&](const Pt& p) { return w != 0 ? transformPoint(p, w, false) : p; };
        const auto primary = [&] {
            const int32_t rg = grips.getVertGrip(r);
            int32_t vg = grips.getVertGrip(v);
            // A live grip that already stands for the root's grip is moved and keeps its index;
            // otherwise a new one is made and bound to the vertex.
            if (grips.isGripAlive(vg) && getRootGrip(vg) == rg) {
                grips.moveGripLogged(manip, vg, moved(grips.getGripPoint(rg)));
            } else {
                vg = -1;
                grips.createGripForVert(manip, moved(grips.getGripPoint(rg)), v, vg);
                // The copy number is merged with the root grip's word first and the seam bit is
                // cleared last, so it is dropped whichever side it came from.
                setGripEntry(manip, vg, static_cast<uint32_t>(rg),
                             (static_cast<uint32_t>(c) << kReflectionCopyShift | getGripEntry(rg).mWord) & ~kReflectionSeam);
            }
            grips.bindGripToVert(manip, v, vg);
        };
        if (grips.hasCompoundGrip(r)) {
            // A copy of the root's compound grip, whose entries are swapped for image grips below;
            // the root keeps its own.
            CompoundGrip cg = grips.getCompoundGrip(r);
            std::map<int32_t, int32_t> images;
            for (VertGripIterator it(&s, v); !it.atEnd(); ++it)
                if (grips.isGripAlive(it.grip()))
                    images[getRootGrip(it.grip())] = it.grip();
            // With root entries 12, -1, 15 and a grip 40 on this vertex that stands for 12, grip
            // 40 is moved, the -1 stays and a new grip is made for 15. The entries become 40, -1
            // and the new index.
            for (int32_t* a = gripsBegin(cg); a != gripsEnd(cg); ++a) {
                if (*a == -1)
                    continue;
                const auto found = images.find(*a);
                int32_t img = -1;
                if (found != images.end()) {
                    img = found->second;
                    grips.moveGripLogged(manip, img, moved(grips.getGripPoint(*a)));
                } else {
                    grips.createGripForVert(manip, moved(grips.getGripPoint(*a)), -1, img);
                }
                setGripEntry(manip, img, static_cast<uint32_t>(*a), w);
                *a = img;
            }
            primary();
            // Stored only after the entries name image grips, since storeCompound deletes the
            // vertex's old grips that are not among them.
            storeCompound(manip, grips, v, cg);
        } else {
            primary();
            grips.removeCompoundGrip(manip, v);
        }
    }

    // Pass 3: mirror images.
    for (const int32_t v : liveVerts(s)) {
        const int32_t u = getUnmirroredVert(v);
        if (u == v || u == -1)
            continue;
        const uint32_t m = getVertMirror(v);
        // Each bit of m flips one axis. An odd number of flips (1, 2, 4 or 7) reverses the order
        // of links round the vertex, while two flips (3, 5 or 6) amount to a half turn and keep
        // it.
        const bool reverses = m == 1 || m == 2 || m == 4 || m == 7;
        const auto primary = [&](uint32_t newWord) {
            const int32_t rg = grips.getVertGrip(u);
            int32_t vg = grips.getVertGrip(v);
            if (grips.isGripAlive(vg) && getUnmirroredGrip(vg) == rg) {
                grips.moveGripLogged(manip, vg, mirrorPoint(grips.getGripPoint(rg), m));
            } else {
                vg = -1;
                grips.createGripForVert(manip, mirrorPoint(grips.getGripPoint(rg), m), v, vg);
                setGripEntry(manip, vg, static_cast<uint32_t>(rg), newWord);
            }
            grips.bindGripToVert(manip, v, vg);
        };
        if (!grips.hasCompoundGrip(u)) {
            // Without a compound grip on the source, only the primary grip is carried over. A
            // newly made one takes the mirror bits and the copy number of the source's grip.
            primary(m | static_cast<uint32_t>(getGripCopy(grips.getVertGrip(u))) << kReflectionCopyShift);
            grips.removeCompoundGrip(manip, v);
            continue;
        }
        CompoundGrip cg = grips.getCompoundGrip(u);
        // Align U's compass with V's: turn it to the link whose edge V's orient edge mirrors.
        // One full turn at most: maps that name no such edge leave the vertex alone.
        VertCompass atV(&s, v);
        VertCompass atU(&s, u);
        if (!atV.isValid() || !atU.isValid())
            continue;
        // The edge on the source side that corresponds to V's orient edge, which gives both
        // compasses a common starting edge.
        const int32_t e = getUnmirroredEdge(linkOrNone(s, s.verts()[static_cast<uint32_t>(v)].OrientLink).Edge);
        bool found = false;
        for (int32_t n = 0; n < atU.getLinkCount() && !found; ++n, ++atU)
            found = atU.getEdgeIndex() == e;
        if (!found)
            continue;
        // The loop advances atU once more after the edge is found, so one step back returns it to
        // the matching link.
        --atU;
        const int32_t sU = atU.getCompass();
        const int32_t sV = atV.getCompass();
        CompoundGrip turned;
        // Mirroring reverses the order of the spokes, so the source's offset changes sign. With sU
        // 3 and sV 1 the turn is 2 when the order is kept and -4 when it is reversed. The
        // mirroring must come before this turn.
        if (reverses) {
            CompoundGrip mirrored;
            FnGrip::mirrorCompoundGrip(cg, mirrored);
            FnGrip::rotateCompoundGrip(mirrored, turned, -sU - sV);
        } else {
            FnGrip::rotateCompoundGrip(cg, turned, sU - sV);
        }
        cg = std::move(turned);
        // Keyed by the source grip, so grips already on the vertex are reused. If two stand for
        // the same source, the later one is kept here and storeCompound can drop the other.
        std::map<int32_t, int32_t> images;
        for (VertGripIterator it(&s, v); !it.atEnd(); ++it)
            if (grips.isGripAlive(it.grip()))
                images[getUnmirroredGrip(it.grip())] = it.grip();
        for (int32_t* a = gripsBegin(cg); a != gripsEnd(cg); ++a) {
            if (*a == -1)
                continue;
            const auto image = images.find(*a);
            int32_t img = -1;
            if (image != images.end()) {
                img = image->second;
                grips.moveGripLogged(manip, img, mirrorPoint(grips.getGripPoint(*a), m));
            } else {
                grips.createGripForVert(manip, mirrorPoint(grips.getGripPoint(*a), m), -1, img);
            }
            // Written for reused and new grips alike, with the copy number taken from each source
            // grip, so an image of a rotational copy still records which copy it came from.
            setGripEntry(manip, img, static_cast<uint32_t>(*a),
                         m | static_cast<uint32_t>(getGripCopy(*a)) << kReflectionCopyShift);
            *a = img;
        }
        primary(m);
        storeCompound(manip, grips, v, cg);
    }
}

} // namespace cx4
