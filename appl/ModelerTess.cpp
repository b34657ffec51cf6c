// The display data of an edit session: per face a tessellation of its Bezier patches and its
// control polygon, per edge its ends and a sampled curve, per grip and vertex a point. Built in
// full when a session starts or the mesh changed; refreshed in place after a drag.
#include "appl/Modeler.h"

#include "appl/SessionDisplay.h"
#include "appl/SurfaceQuery.h"
#include "bfun/ExBFun.h"
#include "bfun/FnBFun.h"
#include "foundation/Assert.h"
#include "grips/ExGrip.h"
#include "grips/FnGrip.h"
#include "grips/GripIterator.h"
#include "grips/StarSettings.h"
#include "navigation/MeshAccess.h"
#include "nurbs/EdgeCurves.h"
#include "nurbs/PolygonTriangulator.h"
#include "nurbs/TessPoints.h"
#include "patches/PatchHandle.h"
#include "patches/PatchServices.h"
#include "surface/CorvexSurface.h"
#include "symmetry/FnSymmetry.h"
#include "symmetry/SymmetricImages.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using HPoint = cx4::Point<3, double, 1>;
using Affine = cx4::Point<3, double, 0>;

// Divides by w and sets it to 1, so (2, 4, 6, 2) becomes (1, 2, 3, 1). A point with w 0 has no
// finite position and is returned as it is.
HPoint madeAffine(const HPoint& p) { return p.w == 0 ? p : HPoint{p.x / p.w, p.y / p.w, p.z / p.w, 1.0}; }

Affine xyz(const HPoint& p) { return {p.x, p.y, p.z}; }

bool usable(const cx4::CorvexSurface* surface) { return surface && !surface->isEmpty(); }

uint64_t liveFaceCount(const cx4::CorvexSurface& surface)
{
    return surface.faces().size() - surface.faces().deleted().size();
}

// The face's corners from its origin link on, one per link; bounded by the link count.
std::vector<HPoint> faceCorners(const cx4::CorvexSurface& surface, int32_t face)
{
    std::vector<HPoint> corners;
    const cx4::FnGrip grips(surface);
    const int32_t origin = cx4::faceOrNone(surface, face).OriginLink;
    int32_t link = origin;
    // Follows Next until it is back at the origin link. A negative link ends the walk early, and
    // the step limit ends it on a chain that does not return to its origin.
    for (uint64_t steps = 0; link >= 0 && steps < surface.links().size(); ++steps) {
        const cx4::LinkData& data = cx4::linkOrNone(surface, link);
        corners.push_back(madeAffine(grips.getVertPosition(data.Vert)));
        link = data.Next;
        if (link == origin)
            break;
    }
    return corners;
}

// The first fan triangle from corner 0 that spans a plane gives the normal: a T-junction
// corner on a straight side after the origin makes the first three collinear.
HPoint polygonNormal(const std::vector<HPoint>& c)
{
    for (std::size_t i = 1; i + 1 < c.size(); ++i) {
        const HPoint a = c[i] - c[0];
        const HPoint b = c[i + 1] - c[0];
        const HPoint n = cx4::cross(a, b);
        const double scale = cx4::dot(a, a) * cx4::dot(b, b);
        // The squared cross product equals the product of the squared lengths times the squared
        // sine of the angle, so this asks for a sine above 1e-12 whatever the polygon's size. An
        // absolute limit would turn down small faces of good shape.
        if (cx4::dot(n, n) > 1e-24 * scale)
            return n.normalized();
    }
    return c.size() >= 3 ? cx4::cross(c[1] - c[0], c[2] - c[0]).normalized() : HPoint{0, 0, 1, 0};
}

void fillBoxPatch(const std::vector<HPoint>& corners, cxTessPatch& box)
{
    box.mPoints.clear();
    box.mNormals.clear();
    box.mIndices.clear();
    box.mTexCoords.clear();
    const Affine normal = xyz(polygonNormal(corners));
    for (const HPoint& c : corners) {
        box.mPoints.push_back(xyz(c));
        box.mNormals.push_back(normal);
    }
    cx4::PolygonTriangulator triangulator;
    triangulator.project(corners);
    triangulator.triangulate();
    box.mIndices = triangulator.mTriangles;
    // One texture pair per corner of each whole group of three: the group's own frame.
    for (std::size_t g = 0; g + 3 <= corners.size(); g += 3) {
        // e1 runs along the group's first side and e2 is the direction of the part of v at right
        // angles to it, so the third pair measures the third corner from the first. Corners
        // (0,0,0), (2,0,0), (1,3,0) give e1 = (1,0,0), e2 = (0,1,0) and the pairs (0,0), (1,0),
        // (1,3).
        const HPoint e1 = (corners[g + 1] - corners[g]).normalized();
        const HPoint v = corners[g + 2] - corners[g];
        const HPoint e2 = cx4::cross(e1, cx4::cross(v, e1)).normalized();
        box.mTexCoords.push_back({0.0, 0.0});
        box.mTexCoords.push_back({1.0, 0.0});
        box.mTexCoords.push_back({cx4::dot(e1, v), cx4::dot(e2, v)});
    }
}

void checkPatchSizes(const cxTessPatch& curr)
{
    if (!(curr.mPoints.size() == curr.mNormals.size() && curr.mPoints.size() == curr.mMeshData.pointCount()))
        cx4::assertFailed("Points and normals must have matching size.", __FILE__, __LINE__,
                          "cxModeler::UpdateTessFaceData",
                          "curr.mPoints.size() == curr.mNormals.size() && curr.mPoints.size() == "
                          "curr.mMeshData.pointCount()");
}

// Positions, normals and texture pairs of the patch on its parameter mesh.
void evaluatePatch(const cx4::PatchHandle& patch, cxTessPatch& curr)
{
    // mMeshData is left as it is: it holds the parameters to evaluate at, and the lists emptied
    // here are the results. That split lets a drag refresh a patch without building its mesh
    // again.
    curr.mPoints.clear();
    curr.mNormals.clear();
    curr.mTexCoords.clear();
    cx4::evalPatchTessPoints(curr.mMeshData, patch, curr.mPoints, curr.mNormals);
    cx4::mapTessParams(curr.mMeshData, {0.0, 0.0}, {1.0, 1.0}, curr.mTexCoords);
    checkPatchSizes(curr);
}

// Whether every link round the edge has a face; bounded by the link count.
bool allLinksHaveFaces(const cx4::CorvexSurface& surface, int32_t edge)
{
    // Steps from link to link through Opp. One link with Face -1 makes the edge open and gives
    // false; an edge whose first link is negative skips the loop and gives true.
    const int32_t first = cx4::edgeOrNone(surface, edge).Link;
    int32_t link = first;
    for (uint64_t steps = 0; link >= 0 && steps < surface.links().size(); ++steps) {
        const cx4::LinkData& data = cx4::linkOrNone(surface, link);
        if (data.Face == -1)
            return false;
        link = data.Opp;
        if (link == first)
            break;
    }
    return true;
}

void markIfOnSymmetryPlane(cx4::CorvexSurface& surface, int32_t edge, cx4::IdSet& marked)
{
    int32_t root = edge;
    if (cx4::FnSymmetry(surface).isEdgeOnSymmetryPlane(root, true))
        marked.insert(static_cast<uint32_t>(edge));
}

} // namespace

// Gives fewer segments the more faces there are. With 400 live faces base is sqrt(100) = 10:
// option 0 gives 5, option 2 gives 30 cut to 16, and other options give 10.
uint32_t cxModeler::TessSegments(uint64_t liveFaces, int32_t densityOption)
{
    constexpr uint32_t kMaxSegments = 16;
    if (liveFaces == 0)
        return kMaxSegments;
    const uint32_t base = static_cast<uint32_t>(std::sqrt(40000.0 / static_cast<double>(liveFaces)));
    double factor = 1.0;
    if (densityOption == 0)
        factor = 0.5;
    else if (densityOption == 2)
        factor = 3.0;
    const auto n = static_cast<uint32_t>(std::min(base * factor, double{kMaxSegments}));
    // The lower bound matters on large meshes: above 40000 faces base truncates to 0, and a mesh
    // needs at least one segment.
    return std::clamp(n, 1u, kMaxSegments);
}

void cxModeler::UpdateTessAll(cxSessionDisplay& session)
{
    // Faces go first, because that step sets the cap type and can so change the surface that the
    // edge and grip steps read.
    UpdateTessFaces(session);
    UpdateTessEdges(session);
    UpdateTessGrips(session);
}

void cxModeler::UpdateTessFaces(cxSessionDisplay& session)
{
    session.mTessFaces.clear();
    if (!session.hasFeatureObject())
        throw "Unable to get Corvex surfaces.";
    const std::vector<cx4::CorvexSurface*> surfaces = session.featureSurfaces();
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        cx4::CorvexSurface* surface = surfaces[i];
        if (!usable(surface))
            continue;
        {
            // The session shows and edits G1 caps; the change is no step of the user's, and a
            // surface that has them already logs nothing.
            cx4::TopologyManip manip(*surface);
            cx4::setCapType(*surface, manip, cx4::G1CAPS);
            manip.commitStep();
        }
        // Caps are set on each usable surface, but records are built for the first alone:
        // UpdateTessFaceData reads firstSurface(), and its map is keyed by face id with nothing to
        // tell surfaces apart.
        if (i == 0)
            for (auto it = surface->faces().begin(); !it.atEnd(); ++it)
                UpdateTessFaceData(session, it.index(), true);
    }
}

// With force the patches are rebuilt; without it a face that has a record keeps its parameter
// meshes and just gets new points on them, as long as the patch count is unchanged. The control
// polygon is refilled either way.
void cxModeler::UpdateTessFaceData(cxSessionDisplay& session, uint32_t face, bool force)
{
    cx4::CorvexSurface* surface = session.firstSurface();
    if (!usable(surface))
        return;
    cx4::TessSettings settings;
    settings.mSurface = surface;
    settings.mDensity = static_cast<int32_t>(TessSegments(liveFaceCount(*surface), session.tessDensityOption()));
    settings.mTolerance = 0.0;

    const auto key = static_cast<int32_t>(face);
    // Has to be settled before the next line: operator[] creates a missing record, after which
    // count() would no longer tell a new face from a known one.
    const bool inPlace = !force && session.mTessFaces.count(key) != 0;
    cxTessFace& record = session.mTessFaces[key];

    fillBoxPatch(faceCorners(*surface, key), record.mBoxPatch);

    const int32_t grid = cx4::getFacePatches(*surface, key);
    if (grid == -1) {
        // A face without a patch grid is left with its control polygon alone if it is new or
        // forced; in place it keeps the patches it had.
        if (!inPlace)
            record.mTessPatches.clear();
        return;
    }
    const cx4::PatchGridHandle gridHandle(surface, grid);
    // A negative count would turn into a huge size in the cast and in reserve(), so it is raised
    // to 0 first.
    const auto patchCount = static_cast<std::size_t>(std::max(gridHandle.patchCount(), 0));
    if (inPlace && patchCount == record.mTessPatches.size()) {
        // The settings are not used on this path, so a changed density option takes effect at the
        // next rebuild and not here.
        std::size_t i = 0;
        for (cx4::PatchGridIterator it(gridHandle); !it.atEnd() && i < patchCount; ++it, ++i)
            evaluatePatch(it.patch(), record.mTessPatches[i]);
        return;
    }
    if (inPlace && patchCount > record.mTessPatches.size())
        cx4::assertFailed("Out of bounds; patch layout did not correspond to old values?", __FILE__, __LINE__,
                          "cxModeler::UpdateTessFaceData", "itesspatch < tess_face.mTessPatches.size()");
    // A new face, a forced one, or a layout that no longer matches the kept meshes.
    record.mTessPatches.clear();
    record.mTessPatches.reserve(patchCount);
    for (cx4::PatchGridIterator it(gridHandle); !it.atEnd(); ++it) {
        cxTessPatch& curr = record.mTessPatches.emplace_back();
        cx4::buildPatchTessMesh(settings, it.patchIndex(), curr.mMeshData);
        evaluatePatch(it.patch(), curr);
    }
}

void cxModeler::UpdateTessEdges(cxSessionDisplay& session)
{
    // Cleared ahead of the surface check, so edges of an earlier mesh do not linger when the
    // surface is gone or empty.
    session.ClearTessEdges();
    cx4::CorvexSurface* surface = session.firstSurface();
    if (!usable(surface))
        return;
    for (auto it = surface->edges().begin(); !it.atEnd(); ++it) {
        UpdateTessEdgeData(session, it.index());
        markIfOnSymmetryPlane(*surface, static_cast<int32_t>(it.index()), session.mMarkedEdges);
    }
}

void cxModeler::UpdateTessEdgeData(cxSessionDisplay& session, uint32_t edge)
{
    cx4::CorvexSurface* surface = session.firstSurface();
    if (!usable(surface))
        return;
    const auto key = static_cast<int32_t>(edge);
    const auto ends = cx4::SurfaceQuery(*surface).getEdgeEnds(key);
    session.mEdgeEnds[key] = {madeAffine(ends[0]), madeAffine(ends[1])};

    SampleEdgeCurve(cx4::getEdgeNurbsCurve(*surface, key), session.mEdgeCurves[key]);
}

void cxModeler::SampleEdgeCurve(const cx4::NurbsCurve<HPoint>& curve, std::vector<HPoint>& polyline)
{
    polyline.clear();
    if (curve.mKnots[0].empty())
        return;
    const double t0 = curve.tMin();
    const double t1 = curve.tMax();
    // By index, not by repeated addition: a step below half an ulp of t would never arrive.
    constexpr int kSteps = 100;
    // Room for 100 steps and the end value. For a curve from 0 to 2, h is 0.02 and k = 50 gives t
    // = 1; an interval without length skips the steps and yields a single point.
    std::array<double, kSteps + 1> ts;
    std::size_t count = 0;
    if (t0 < t1) {
        const double h = (t1 - t0) / kSteps;
        for (int k = 0; k < kSteps; ++k)
            ts[count++] = std::min(t0 + k * h, t1);
    }
    ts[count++] = t1;
    // In one call: the points follow each other along the curve.
    std::array<HPoint, kSteps + 1> points;
    curve.eval(ts.data(), count, points.data());
    polyline.reserve(count);
    for (std::size_t k = 0; k < count; ++k)
        polyline.push_back(madeAffine(points[k]));
}

void cxModeler::UpdateTessGrips(cxSessionDisplay& session)
{
    cx4::CorvexSurface* surface = session.firstSurface();
    if (!usable(surface))
        return;
    session.mVertPoints.clear();
    session.mGripPoints.clear();
    // Each grip also writes its vertex's point, so grips that share a vertex store the same
    // position again.
    for (cx4::GripIterator it(surface, 0); !it.atEnd(); ++it)
        UpdateTessGripData(session, it.grip());
}

void cxModeler::UpdateTessGripData(cxSessionDisplay& session, int32_t grip)
{
    cx4::CorvexSurface* surface = session.firstSurface();
    if (!usable(surface) || grip == -1)
        return;
    const cx4::ExGrip* extension = cx4::findGripExtension(*surface);
    if (!extension || !extension->grips().isLive(static_cast<uint32_t>(grip)))
        return;
    session.mGripPoints[grip] = madeAffine(extension->grips()[static_cast<uint32_t>(grip)]);
    const cx4::FnGrip grips(*surface);
    const int32_t vert = grips.getGripVert(grip);
    session.mVertPoints[vert] = madeAffine(grips.getVertPosition(vert));
}

// Goes from the moved grips to the faces they reach, adds the symmetric images of those faces, and
// then refreshes the faces, the edges round them and the grips at the ends of these edges.
void cxModeler::UpdateTessAfterMove(cxSessionDisplay& session, const std::set<int32_t>& grips)
{
    cx4::CorvexSurface* surface = session.firstSurface();
    if (!usable(surface))
        return;
    std::set<int32_t> faces;
    {
        const cx4::ElementStore& elems = cx4::FnBFun(surface).get()->elemCache();
        std::vector<uint32_t> reached;
        for (const int32_t grip : grips) {
            reached.clear();
            elems.collectFaces(static_cast<uint32_t>(grip), reached);
            faces.insert(reached.begin(), reached.end());
        }
    }
    // Repeats until a pass adds nothing, because an image can have images of its own. It ends
    // since the set just grows and the faces are finite; with no faces it does not start.
    for (std::size_t before = 0; before != faces.size();) {
        before = faces.size();
        std::set<int32_t> images;
        for (const int32_t face : faces)
            cx4::collectSymmetricFaceSet(*surface, face, images);
        faces.insert(images.begin(), images.end());
    }

    std::set<int32_t> edges;
    for (const int32_t face : faces) {
        UpdateTessFaceData(session, static_cast<uint32_t>(face), false);
        const int32_t origin = cx4::faceOrNone(*surface, face).OriginLink;
        int32_t link = origin;
        for (uint64_t steps = 0; link >= 0 && steps < surface->links().size(); ++steps) {
            const cx4::LinkData& data = cx4::linkOrNone(*surface, link);
            const int32_t first = cx4::edgeOrNone(*surface, data.Edge).Link;
            const cx4::LinkData& firstData = cx4::linkOrNone(*surface, first);
            // The first link may lie on either side: if it belongs to this face, the neighbour is
            // found through Opp, otherwise it is the first link's own face. With face 3 refreshed
            // and face 7 not, their common edge is left out; an edge with an open side is taken
            // regardless.
            const int32_t across = firstData.Face == face ? cx4::linkOrNone(*surface, firstData.Opp).Face : firstData.Face;
            // An edge between a refreshed face and one left as it was keeps its polyline.
            if (!(allLinksHaveFaces(*surface, data.Edge) && faces.count(across) == 0))
                edges.insert(data.Edge);
            link = data.Next;
            if (link == origin)
                break;
        }
    }

    const cx4::SurfaceQuery query(*surface);
    for (const int32_t edge : edges) {
        if (edge < 0)
            continue;
        UpdateTessEdgeData(session, static_cast<uint32_t>(edge));
        markIfOnSymmetryPlane(*surface, edge, session.mMarkedEdges);
        // The edge's first link starts at one end and the link after it starts at the other, so
        // their Verts are the two ends.
        const cx4::LinkData& start = cx4::linkOrNone(*surface, cx4::edgeOrNone(*surface, edge).Link);
        std::set<int32_t> edgeGrips;
        query.collectVertGrips(cx4::linkOrNone(*surface, start.Next).Vert, edgeGrips);
        query.collectVertGrips(start.Vert, edgeGrips);
        for (const int32_t grip : edgeGrips)
            UpdateTessGripData(session, grip);
    }
}
