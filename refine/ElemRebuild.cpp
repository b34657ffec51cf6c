#include "refine/ElemRebuild.h"

#include "bfun/BFunServices.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "bfun/StarQueries.h"
#include "foundation/Exception.h"
#include "foundation/SortedVector.h"
#include "grips/CompoundGrip.h"
#include "grips/FnGrip.h"
#include "navigation/GripWalker.h"
#include "navigation/IFacePos.h"
#include "navigation/IndexFrame.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertCompass.h"
#include "patches/BFunPatch.h"
#include "patches/ElemGridAlign.h"
#include "patches/ElemGridFill.h"
#include "patches/GripElems.h"
#include "patches/StarCorner.h"
#include "patches/StarSolver.h"
#include "refine/StarElemCorrector.h"
#include "surface/CorvexSurface.h"

#include "cx4/KnotVector"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace cx4 {

namespace {

// Aligns the grip's grids on the faces not aligned yet in this rebuild: a second turn of a
// grid would turn it away from its face again.
void alignOnce(CorvexSurface& surface, uint32_t grip, const std::vector<uint32_t>& faces,
               std::set<uint32_t>& aligned)
{
    std::vector<uint32_t> todo;
    for (const uint32_t f : faces)
        if (aligned.insert(f).second)
            todo.push_back(f);
    if (!todo.empty())
        alignGripGridsToFaces(surface, grip, todo);
}

// Whether the face meets the grip's vertex and, from there to its last link, only regular
// vertices or vertices with compound grips, at least one of them.
bool isCompoundFace(const CorvexSurface& surface, const FnGrip& grips, int32_t gripVert, uint32_t face)
{
    IFace walk(&surface, static_cast<int32_t>(face));
    const int32_t count = walk.getLinkCount();
    int32_t at = 0;
    while (at < count && walk.getVertIndex() != gripVert) {
        ++walk;
        ++at;
    }
    if (at == count)
        return false;
    bool compound = false;
    for (; at < count; ++at, ++walk) {
        const int32_t v = walk.getVertIndex();
        if (VertHandle(v, &surface).compassCount() == 4)
            continue;
        if (!grips.hasCompoundGrip(v))
            return false;
        compound = true;
    }
    return compound;
}

// The grip's knots in the sector's frame, walked out from the grip facing compass index c.
KnotVector sectorKnots(const CorvexSurface& surface, int32_t grip, int32_t c)
{
    KnotVector k({0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0});
    // Start type -> the positions of the first and second step.
    static constexpr int32_t kStarts[4] = {0, 2, 3, 1};
    static constexpr int32_t kFirst[4] = {1, 2, 5, 6};
    static constexpr int32_t kSecond[4] = {0, 3, 4, 7};
    for (int32_t i = 0; i < 4; ++i) {
        GripWalker walker(&surface, grip, c, kStarts[i], 0);
        if (!walker.isValid())
            continue;
        walker.step();
        k.mIntervals[static_cast<std::size_t>(kFirst[i])] = walker.getLastStep();
        if (!walker.isValid())
            continue;
        walker.step();
        k.mIntervals[static_cast<std::size_t>(kSecond[i])] = walker.isValid() ? walker.getLastStep() : 0.0;
    }
    return k;
}

} // namespace

void rebuildCompoundFaceElems(CorvexSurface& surface, uint32_t grip, uint32_t face)
{
    const FnGrip grips(surface);
    FnBFun fn(&surface);
    const int32_t vert = grips.getGripVert(static_cast<int32_t>(grip));
    if (!isLiveVert(surface, vert) || !isLiveFace(surface, static_cast<int32_t>(face)))
        return;
    VertCompass compass(&surface, vert);
    int32_t c = -1;
    for (int32_t i = 0; compass.isValid() && i < compass.getLinkCount(); ++i, ++compass)
        if (compass.getFaceIndex() == static_cast<int32_t>(face)) {
            c = compass.getCompass();
            break;
        }
    if (c < 0)
        return;

    std::vector<int32_t> corners{grips.getVertGrip(vert)};
    const CompoundGrip& compound = grips.getCompoundGrip(vert);
    if (compound.Valence != 0 && c < compound.Valence) {
        corners.push_back(grips.getGripAt(vert, c, 1, 0));
        corners.push_back(grips.getGripAt(vert, (c + 1) % compound.Valence, 1, 0));
        corners.push_back(grips.getGripAt(vert, c, 1, 1));
    }
    const bool isCorner = std::find(corners.begin(), corners.end(), static_cast<int32_t>(grip)) != corners.end();

    // The Elems of the grip on the face, read before any is removed.
    std::vector<ElementIndex> elems;
    for (ElemRef e = fn.getGripHeadElem(grip); e.exists(); e = fn.getNextElemOnGrip(e.index()))
        if (fn.get()->elemCache().getFace(e.index()) == face)
            elems.push_back(e.index());
    if (!isCorner) {
        for (const ElementIndex e : elems)
            fn.removeElem(e);
        return;
    }

    const KnotVector knots = sectorKnots(surface, static_cast<int32_t>(grip), c);
    // The origin: the plain corner at the vertex, walking backwards; the plain corners passed
    // give its direction. Without one (a T-junction or reflex corner) the Elems stay as laid.
    IFacePos walk(&surface, static_cast<int32_t>(face), 0);
    const int32_t count = walk.getLinkCount();
    int32_t passed = 0;
    bool found = false;
    Point<2, double, 1> at;
    for (int32_t i = 0; i < count; ++i, --walk) {
        if (!walk.isCorner())
            continue;
        if (walk.getVertIndex() == vert) {
            at = walk.getPosAt();
            found = true;
            break;
        }
        ++passed;
    }
    if (!found || at.w == 0.0)
        return;
    const IndexFrame frame(at.x / at.w, at.y / at.w, passed & 3);
    for (const ElementIndex e : elems) {
        fn.createElemGrid(e);
        fillElemGrid(surface, e, frame, knots, 1.0);
    }
}

void rebuildElems(CorvexSurface& surface, uint32_t grip, bool encode)
{
    sorted_vector<uint32_t> ringFaces, regionFaces, supportFaces;
    buildGripElems(surface, grip, ringFaces, regionFaces, supportFaces);

    if (!regionFaces.empty())
        StarElemCorrector(surface).correctGrip(grip, regionFaces, ringFaces);

    const FnGrip grips(surface);
    const int32_t gripVert = grips.getGripVert(static_cast<int32_t>(grip));
    sorted_vector<uint32_t> ring;
    for (const uint32_t f : ringFaces) {
        if (isCompoundFace(surface, grips, gripVert, f))
            rebuildCompoundFaceElems(surface, grip, f);
        else
            ring.insert(f);
    }

    const int32_t capType = surface.capType();
    std::set<uint32_t> aligned;
    if (!ring.empty()) {
        if (capType == G0CAPS) {
            BFunPatch builder(surface);
            std::vector<int32_t> faces;
            // Ring faces only: a region face keeps the pieces placed on it, which vanish where
            // the neighbourhood ends; its own patches would not meet the faces beyond.
            for (const uint32_t f : ring)
                faces.push_back(static_cast<int32_t>(f));
            buildElemPatches(builder, static_cast<int32_t>(grip), faces);
        } else if (capType == G1CAPS) {
            int32_t star = -1;
            IFacePos walk(&surface, static_cast<int32_t>(*ring.begin()), 0);
            for (int32_t i = 0; i < walk.getLinkCount(); ++i, ++walk)
                if (VertHandle(walk.getVertIndex(), &surface).compassCount() != 4) {
                    star = walk.getVertIndex();
                    break;
                }
            // A failed solve keeps the pieces as laid; nothing is cached then.
            StarSolver(surface, grip, star).solve(ring, regionFaces);
        }
        alignOnce(surface, grip, std::vector<uint32_t>(ring.begin(), ring.end()), aligned);
    }

    if (capType > G0CAPS && !supportFaces.empty() && gripTouchesStarFace(surface, grip) &&
        isLiveVert(surface, gripVert)) {
        std::set<uint32_t> stars;
        VertCompass compass(&surface, gripVert);
        for (int32_t i = 0; compass.isValid() && i < compass.getLinkCount(); ++i, ++compass) {
            const int32_t f = compass.getFaceIndex();
            if (f != -1)
                gatherStarEntriesOfFace(surface, static_cast<uint32_t>(f), stars);
        }
        for (const uint32_t v : stars) {
            if (!isLiveVert(surface, static_cast<int32_t>(v)) || grips.hasCompoundGrip(static_cast<int32_t>(v)))
                continue;
            sorted_vector<uint32_t> around;
            VertCompass ring2(&surface, static_cast<int32_t>(v));
            for (int32_t i = 0; ring2.isValid() && i < ring2.getLinkCount(); ++i, ++ring2) {
                const int32_t f = ring2.getFaceIndex();
                if (f != -1 && supportFaces.contains(static_cast<uint32_t>(f)))
                    around.insert(static_cast<uint32_t>(f));
            }
            if (around.size() != 2)
                continue;
            if (capType == G1CAPS)
                buildStarCoefficients(surface, grip, v, around.begin()[0], around.begin()[1]);
            alignOnce(surface, grip, std::vector<uint32_t>(around.begin(), around.end()), aligned);
        }
    }

    ExBFun& ext = *FnBFun(&surface).get();
    if (encode)
        ext.elemCache().encodeOrigins();
    ext.elemCache().compact();
}

namespace {

void rebuildService(Geometry& surface, uint32_t grip, bool encode)
{
    auto* mesh = dynamic_cast<CorvexSurface*>(&surface);
    if (!mesh)
        throw cxex("Elems are rebuilt only on a Corvex surface", cxex::InvalidOperation);
    rebuildElems(*mesh, grip, encode);
}

struct InstallElemRebuild {
    InstallElemRebuild()
    {
        BFunServices services = installBFunServices({});
        services.rebuildElems = &rebuildService;
        installBFunServices(services);
    }
} const installElemRebuild;

} // namespace

} // namespace cx4
