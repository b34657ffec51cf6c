/*
 * Builds, inspects, samples and exports B-spline geometry with Open CASCADE, whose types stay
 * behind the Impl structs. Flat knot and pole arrays become a surface, a surface and a parameter
 * range become a sheet body of one face, bodies are sewn into new bodies, and bodies go out as a
 * STEP file. The modeler's creating methods empty their result first and turn library exceptions
 * into HRESULTs. A body keeps the samples of the last density asked for, so its const sampling
 * methods do change it.
 */
#include "platform/HostModeler.h"

#include "foundation/Exception.h"
#include "foundation/SafeFileWrite.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepCheck_Shell.hxx>
#include <BRep_Builder.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <Precision.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Shape.hxx>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <unistd.h>

namespace cxplat {

struct HostSurface::Impl {
    Handle(Geom_BSplineSurface) surface;
};

struct HostBody::Impl {
    TopoDS_Shape shape;
};

namespace {

// Open CASCADE's highest degree.
constexpr int32_t kMaxOrder = 26;

bool allFinite(std::span<const double> values)
{
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// A classic knot vector as distinct knots with multiplicities; false when it is not
// non-decreasing or spans nothing.
bool splitKnots(std::span<const double> flat, std::vector<double>& knots, std::vector<int>& multiplicities)
{
    // Equality is exact: 0 0 0 0 1 2 2 2 2 gives knots 0 1 2 with multiplicities 4 1 4, while
    // knots a rounding error apart stay distinct. Both vectors are appended to, so they must come
    // in empty.
    for (std::size_t i = 0; i < flat.size(); ++i) {
        if (i > 0 && flat[i] < flat[i - 1])
            return false;
        if (i > 0 && flat[i] == flat[i - 1]) {
            ++multiplicities.back();
        } else {
            knots.push_back(flat[i]);
            multiplicities.push_back(1);
        }
    }
    // One distinct value, or no knots, leaves no span to define a surface over.
    return knots.size() >= 2;
}

// Checks one direction: order and count in range, the knot array of count + order knots.
bool directionConsistent(int32_t order, int32_t count, std::span<const double> knots)
{
    // Order is degree plus one, so order 4 with 6 control points needs 10 knots. The range checks
    // come first, so the casts to unsigned never see a negative number, and the 64-bit sum cannot
    // overflow.
    return order >= 2 && order <= kMaxOrder && count >= order
           && knots.size() == static_cast<uint64_t>(count) + static_cast<uint64_t>(order);
}

// Cells along a parameter range of the given number of smooth pieces (knot spans of a
// cubic), segments each, within the sampling's bound.
int32_t segmentCount(int32_t spans, int32_t segments)
{
    // The product is taken in 64 bits so that it cannot overflow before it is clamped. 3 spans at
    // 8 segments give 24 cells, if the bound allows; a span count of 0 is treated as 1.
    const int64_t cells = static_cast<int64_t>(std::max(spans, 1)) * segments;
    return static_cast<int32_t>(std::clamp<int64_t>(cells, 1, HostBody::kMaxSegments));
}

int32_t countOf(const TopoDS_Shape& shape, TopAbs_ShapeEnum type)
{
    // The map keeps a shape once whatever its orientation, so an edge shared by two faces counts
    // as one.
    TopTools_IndexedMapOfShape map;
    TopExp::MapShapes(shape, type, map);
    return map.Extent();
}

// The pieces of a sewing result: compounds are opened, down to their members.
void collectPieces(const TopoDS_Shape& shape, std::vector<TopoDS_Shape>& pieces)
{
    if (shape.IsNull())
        return;
    // A sewing result may be a single face or shell as well as a compound, and a compound may hold
    // others. Shells and solids are kept whole; only compounds are opened.
    if (shape.ShapeType() != TopAbs_COMPOUND) {
        pieces.push_back(shape);
        return;
    }
    for (TopoDS_Iterator it(shape); it.More(); it.Next())
        collectPieces(it.Value(), pieces);
}

} // namespace

HostSurface::HostSurface(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}
HostSurface::~HostSurface() = default;

std::array<double, HostSurface::kParameterizationSize> HostSurface::parameterization() const
{
    const Geom_BSplineSurface& s = *mImpl->surface;
    double u1 = 0, u2 = 0, v1 = 0, v2 = 0;
    s.Bounds(u1, u2, v1, v2);
    // Open CASCADE judges this by the weights themselves, so a surface made from four-dimensional
    // points whose weights are all equal is reported as not rational.
    const bool rational = s.IsURational() || s.IsVRational();
    return {u1, u2, v1, v2, double(s.UDegree() + 1), double(s.VDegree() + 1), double(s.NbUPoles()), double(s.NbVPoles()),
            s.IsUPeriodic() ? 1.0 : 0.0, s.IsVPeriodic() ? 1.0 : 0.0, rational ? 1.0 : 0.0};
}

std::array<double, 3> HostSurface::evaluate(double u, double v) const
{
    const gp_Pnt p = mImpl->surface->Value(u, v);
    return {p.X(), p.Y(), p.Z()};
}

HostBody::HostBody(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}
HostBody::~HostBody() = default;

HostBodyShape HostBody::shape() const
{
    switch (mImpl->shape.ShapeType()) {
    case TopAbs_FACE: return HostBodyShape::Face;
    case TopAbs_SHELL: return HostBodyShape::Shell;
    case TopAbs_SOLID: return HostBodyShape::Solid;
    case TopAbs_COMPOUND: return HostBodyShape::Compound;
    default: return HostBodyShape::Other;
    }
}

int32_t HostBody::faceCount() const { return countOf(mImpl->shape, TopAbs_FACE); }
int32_t HostBody::edgeCount() const { return countOf(mImpl->shape, TopAbs_EDGE); }

int32_t HostBody::borderEdgeCount() const
{
    // Maps each distinct edge to the faces that use it. Two squares sewn along one side have 7
    // edges, of which 6 are border. A seam, which one face uses twice, lists that face twice and
    // is no border; an edge without a face has an empty list and is none either.
    TopTools_IndexedDataMapOfShapeListOfShape facesOfEdge;
    TopExp::MapShapesAndAncestors(mImpl->shape, TopAbs_EDGE, TopAbs_FACE, facesOfEdge);
    int32_t border = 0;
    // Open CASCADE's indexed maps count from 1 up to and including Extent.
    for (int i = 1; i <= facesOfEdge.Extent(); ++i)
        if (facesOfEdge(i).Extent() == 1)
            ++border;
    return border;
}

bool HostBody::isValid() const
{
    // The analyzer can itself throw on badly broken geometry, which counts as not valid.
    try {
        return BRepCheck_Analyzer(mImpl->shape).IsValid();
    } catch (const Standard_Failure&) {
        return false;
    }
}

bool HostBody::isClosed() const
{
    try {
        // BRepCheck_Shell takes only a shell, so the faces are gathered into a temporary one. That
        // way a face, solid or compound can be tested as well, and the body's own shape is not
        // changed.
        BRep_Builder builder;
        TopoDS_Shell shell;
        builder.MakeShell(shell);
        int32_t faces = 0;
        for (TopExp_Explorer it(mImpl->shape, TopAbs_FACE); it.More(); it.Next(), ++faces)
            builder.Add(shell, it.Current());
        // A shell without faces must not pass as closed, hence the count.
        return faces > 0 && BRepCheck_Shell(shell).Closed() == BRepCheck_NoError;
    } catch (const Standard_Failure&) {
        return false;
    }
}

namespace {

// The box of a face's control points over its parameter range: it holds the face and costs no
// search. Faces of other kinds go through the generic box, without its tolerance margin.
void addFaceBox(const TopoDS_Face& face, Bnd_Box& box)
{
    // The surface comes back without the face's placement, which is put in location. Poles of a
    // placed face would lie in the wrong spot, so such a face takes the generic way below.
    TopLoc_Location location;
    const Handle(Geom_BSplineSurface) surface =
        Handle(Geom_BSplineSurface)::DownCast(BRep_Tool::Surface(face, location));
    if (surface.IsNull() || !location.IsIdentity()) {
        Bnd_Box generic;
        BRepBndLib::Add(face, generic, false);
        generic.SetGap(0.0);
        box.Add(generic);
        return;
    }
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    double su0 = 0, su1 = 0, sv0 = 0, sv1 = 0;
    BRepTools::UVBounds(face, u0, u1, v0, v1);
    surface->Bounds(su0, su1, sv0, sv1);
    // The face's bounds come from its boundary and can stray past the surface's own. They are cut
    // back because Segment needs a range that lies within the surface.
    u0 = std::max(u0, su0);
    u1 = std::min(u1, su1);
    v0 = std::max(v0, sv0);
    v1 = std::min(v1, sv1);
    Handle(Geom_BSplineSurface) part = surface;
    // A trimmed face: the poles of its part of the surface.
    if ((u0 > su0 || u1 < su1 || v0 > sv0 || v1 < sv1) && u0 < u1 && v0 < v1) {
        // Segment changes the surface in place, and the face still uses this one, so a copy is
        // cut. For a face over 0 to 0.5 of a surface running from 0 to 1, only the poles of that
        // half enter the box.
        part = Handle(Geom_BSplineSurface)::DownCast(surface->Copy());
        part->Segment(u0, u1, v0, v1);
    }
    // A B-spline surface with positive weights lies within the convex hull of its poles, so a box
    // of the poles holds it. createBsplineSurface refuses other weights, which this relies on.
    const TColgp_Array2OfPnt& poles = part->Poles();
    for (int i = poles.LowerRow(); i <= poles.UpperRow(); ++i)
        for (int j = poles.LowerCol(); j <= poles.UpperCol(); ++j)
            box.Add(poles(i, j));
}

} // namespace

std::array<double, 6> HostBody::boundingBox() const
{
    // The faces' control-point boxes: the view's extent and the tools' reports need a box that
    // holds the body, not the tightest one, whose search took most of an import.
    Bnd_Box box;
    try {
        for (TopExp_Explorer faces(mImpl->shape, TopAbs_FACE); faces.More(); faces.Next())
            addFaceBox(TopoDS::Face(faces.Current()), box);
        // A body without faces, such as a loose edge, has added nothing so far and is measured as
        // a whole.
        if (box.IsVoid()) {
            BRepBndLib::Add(mImpl->shape, box, false);
            box.SetGap(0.0);
        }
    } catch (const Standard_Failure&) {
        // The exception may have come after some faces were added, so the box is started afresh.
        box.SetVoid();
        BRepBndLib::Add(mImpl->shape, box, false);
        box.SetGap(0.0);
    }
    // The order is the three minima, then the three maxima. A body with no extent at all gives six
    // zeros, which look the same as a single point at the origin.
    std::array<double, 6> b{};
    if (!box.IsVoid())
        box.Get(b[0], b[1], b[2], b[3], b[4], b[5]);
    return b;
}

// Only one density is kept: asking for another refills the same vector, so a reference returned
// earlier then shows the new samples. Nothing here locks, so two threads must not sample one body
// at the same time.
const std::vector<HostFaceSamples>& HostBody::faceSamples(int32_t segments) const
{
    // Raised before the comparison, so that 0 and negative values share the samples of 1.
    segments = std::max(segments, 1);
    if (mSampledSegments == segments)
        return mSamples;
    mSamples.clear();
    mSampledSegments = segments;
    for (TopExp_Explorer faces(mImpl->shape, TopAbs_FACE); faces.More(); faces.Next()) {
        const TopoDS_Face& face = TopoDS::Face(faces.Current());
        HostFaceSamples samples;
        try {
            const BRepAdaptor_Surface adaptor(face);
            const double u0 = adaptor.FirstUParameter(), u1 = adaptor.LastUParameter();
            const double v0 = adaptor.FirstVParameter(), v1 = adaptor.LastVParameter();
            // A cubic with simple knots is only C2 at them, so each knot span counts as a piece.
            // The pieces only set the number of cells; the samples are spaced evenly over the
            // whole range and need not fall on the knots.
            const int32_t nu = segmentCount(adaptor.NbUIntervals(GeomAbs_C3), segments);
            const int32_t nv = segmentCount(adaptor.NbVIntervals(GeomAbs_C3), segments);
            const bool reversed = face.Orientation() == TopAbs_REVERSED;
            samples.uSegments = nu;
            samples.vSegments = nv;
            samples.reversed = reversed;
            // n cells need n + 1 samples: 8 by 4 cells make 9 * 5 points, or 135 doubles.
            const std::size_t count = static_cast<std::size_t>(nu + 1) * static_cast<std::size_t>(nv + 1) * 3;
            samples.points.reserve(count);
            samples.normals.reserve(count);
            // u runs fastest, so sample (i, j) starts at index (j * (nu + 1) + i) * 3 in both
            // arrays.
            for (int32_t j = 0; j <= nv; ++j) {
                for (int32_t i = 0; i <= nu; ++i) {
                    const double u = u0 + (u1 - u0) * i / nu;
                    const double v = v0 + (v1 - v0) * j / nv;
                    gp_Pnt p;
                    gp_Vec du, dv;
                    adaptor.D1(u, v, p, du, dv);
                    gp_Vec n = du.Crossed(dv);
                    // Where a side collapses to a point the derivatives give almost no cross
                    // product. Dividing by its length would be meaningless, so the normal stays
                    // close to zero there and readers must allow for that.
                    if (n.Magnitude() > Precision::Confusion())
                        n.Normalize();
                    // A reversed face points against its surface's natural normal. Only the
                    // normals are turned; the points keep their order, and the reversed flag tells
                    // the reader so.
                    if (reversed)
                        n.Reverse();
                    samples.points.insert(samples.points.end(), {p.X(), p.Y(), p.Z()});
                    samples.normals.insert(samples.normals.end(), {n.X(), n.Y(), n.Z()});
                }
            }
        } catch (const Standard_Failure&) {
            // A face that cannot be evaluated is not drawn.
            samples.points.clear();
            // The segment counts may already be set at this stage, so a face that failed is known
            // by its empty points.
            samples.normals.clear();
        }
        // Added even when empty, so that the entries stay in step with the order in which the
        // explorer visits the faces.
        mSamples.push_back(std::move(samples));
    }
    return mSamples;
}

const std::vector<HostEdgeSamples>& HostBody::edgeSamples(int32_t segments) const
{
    segments = std::max(segments, 1);
    // Works like the face samples, with a density of its own, so the two can be held at different
    // densities.
    if (mEdgeSampledSegments == segments)
        return mEdgeSamples;
    mEdgeSamples.clear();
    mEdgeSampledSegments = segments;
    // Walking the map instead of the faces samples a shared edge once, and gives the number of
    // faces needed for the border flag.
    TopTools_IndexedDataMapOfShapeListOfShape facesOfEdge;
    TopExp::MapShapesAndAncestors(mImpl->shape, TopAbs_EDGE, TopAbs_FACE, facesOfEdge);
    for (int k = 1; k <= facesOfEdge.Extent(); ++k) {
        HostEdgeSamples samples;
        samples.border = facesOfEdge(k).Extent() == 1;
        try {
            const BRepAdaptor_Curve curve(TopoDS::Edge(facesOfEdge.FindKey(k)));
            const double t0 = curve.FirstParameter(), t1 = curve.LastParameter();
            const int32_t n = segmentCount(curve.NbIntervals(GeomAbs_C3), segments);
            samples.points.reserve(static_cast<std::size_t>(n + 1) * 3);
            for (int32_t i = 0; i <= n; ++i) {
                const gp_Pnt p = curve.Value(t0 + (t1 - t0) * i / n);
                samples.points.insert(samples.points.end(), {p.X(), p.Y(), p.Z()});
            }
        } catch (const Standard_Failure&) {
            // An edge without a curve (degenerate) is not drawn.
            samples.points.clear();
        }
        // An edge that failed keeps its entry and border flag, so entry k - 1 belongs to edge k of
        // the map.
        mEdgeSamples.push_back(std::move(samples));
    }
    return mEdgeSamples;
}

HRESULT HostModeler::createBsplineSurface(std::span<const int32_t> properties, std::span<const double> uKnots,
                                          std::span<const double> vKnots, std::span<const double> controlPoints,
                                          std::shared_ptr<const HostSurface>* surface) const
{
    if (!surface)
        return E_POINTER;
    surface->reset();
    if (properties.size() != kBsplinePropertyCount)
        return E_INVALIDARG;
    // Looked at before the other values, so a periodic surface gives E_NOTIMPL even when its
    // arrays are wrong as well.
    if (properties[kBsplineUPeriodic] != 0 || properties[kBsplineVPeriodic] != 0)
        return E_NOTIMPL;
    const int32_t uOrder = properties[kBsplineUOrder];
    const int32_t vOrder = properties[kBsplineVOrder];
    const int32_t uCount = properties[kBsplineUCount];
    const int32_t vCount = properties[kBsplineVCount];
    const int32_t dimension = properties[kBsplineDimension];
    // The counts are known to be positive before they are cast, and two 32-bit counts times 4
    // still fit in 64 bits. A rational patch of 4 by 4 poles needs exactly 64 doubles. Infinite or
    // NaN values are refused here because later comparisons would not catch them reliably.
    if ((dimension != 3 && dimension != 4) || !directionConsistent(uOrder, uCount, uKnots)
        || !directionConsistent(vOrder, vCount, vKnots)
        || controlPoints.size() != static_cast<uint64_t>(uCount) * static_cast<uint64_t>(vCount) * static_cast<uint64_t>(dimension)
        || !allFinite(uKnots) || !allFinite(vKnots) || !allFinite(controlPoints))
        return E_INVALIDARG;

    try {
        std::vector<double> uDistinct, vDistinct;
        std::vector<int> uMults, vMults;
        if (!splitKnots(uKnots, uDistinct, uMults) || !splitKnots(vKnots, vDistinct, vMults))
            return E_INVALIDARG;
        TColgp_Array2OfPnt poles(1, uCount, 1, vCount);
        TColStd_Array2OfReal weights(1, uCount, 1, vCount);
        for (int32_t j = 0; j < vCount; ++j) {
            for (int32_t i = 0; i < uCount; ++i) {
                // The u index runs fastest: with 4 poles along u and dimension 3, the pole i = 1,
                // j = 2 starts at (2 * 4 + 1) * 3 = 27.
                const double* p = controlPoints.data() + (static_cast<std::size_t>(j) * uCount + i) * dimension;
                const double w = dimension == 4 ? p[3] : 1.0;
                // Zero and negative weights are refused, as they could make the denominator vanish
                // and push the surface outside its poles.
                if (!(w > Precision::Confusion()))
                    return E_INVALIDARG;
                // The coordinates are taken as they stand, not divided by the weight: the caller
                // passes x, y, z, w and not wx, wy, wz, w.
                poles(i + 1, j + 1) = gp_Pnt(p[0], p[1], p[2]);
                weights(i + 1, j + 1) = w;
            }
        }
        // Open CASCADE's arrays are made to start at 1, hence the + 1 on each index below.
        TColStd_Array1OfReal uk(1, static_cast<int>(uDistinct.size())), vk(1, static_cast<int>(vDistinct.size()));
        TColStd_Array1OfInteger um(1, static_cast<int>(uMults.size())), vm(1, static_cast<int>(vMults.size()));
        for (std::size_t i = 0; i < uDistinct.size(); ++i) {
            uk(static_cast<int>(i) + 1) = uDistinct[i];
            um(static_cast<int>(i) + 1) = uMults[i];
        }
        for (std::size_t i = 0; i < vDistinct.size(); ++i) {
            vk(static_cast<int>(i) + 1) = vDistinct[i];
            vm(static_cast<int>(i) + 1) = vMults[i];
        }
        auto impl = std::make_unique<HostSurface::Impl>();
        // The constructor rejects what the counts cannot tell: multiplicities above the
        // degree inside, knots too close together.
        impl->surface = new Geom_BSplineSurface(poles, weights, uk, vk, um, vm, uOrder - 1, vOrder - 1);
        // Set only once the geometry exists, so the caller's pointer stays null on every failure.
        surface->reset(new HostSurface(std::move(impl)));
        return S_OK;
    } catch (const Standard_Failure&) {
        return E_INVALIDARG;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT HostModeler::createSheetBody(const HostSurface& surface, std::span<const double> range,
                                     std::shared_ptr<const HostBody>* body) const
{
    if (!body)
        return E_POINTER;
    body->reset();
    // The range is u from, u to, v from, v to. An empty or backward range is refused.
    if (range.size() != 4 || !allFinite(range) || !(range[0] < range[1]) || !(range[2] < range[3]))
        return E_INVALIDARG;
    const Handle(Geom_BSplineSurface)& geometry = surface.mImpl->surface;
    double bounds[4] = {};
    geometry->Bounds(bounds[0], bounds[1], bounds[2], bounds[3]);
    double trim[4] = {range[0], range[1], range[2], range[3]};
    for (int k = 0; k < 4; ++k) {
        // Ranges computed by the caller may stray from the bounds by rounding.
        const double slack = Precision::PConfusion() * std::max(1.0, std::abs(bounds[k]));
        // Even entries are lower ends and odd ones upper ends. The slack grows with the bound: at
        // 1000 it is 1000 times PConfusion, and for bounds within 1 it is PConfusion itself.
        const bool inside = k % 2 == 0 ? trim[k] >= bounds[k] - slack : trim[k] <= bounds[k] + slack;
        if (!inside)
            return E_INVALIDARG;
        // What strayed within the slack is put back on the bound, so the face is never asked to
        // reach beyond its surface.
        trim[k] = k % 2 == 0 ? std::max(trim[k], bounds[k]) : std::min(trim[k], bounds[k]);
    }
    try {
        // The last argument is the tolerance by which a side that collapses to a point is
        // recognised as degenerate.
        BRepBuilderAPI_MakeFace maker(geometry, trim[0], trim[1], trim[2], trim[3], Precision::Confusion());
        if (!maker.IsDone())
            return E_FAIL;
        auto impl = std::make_unique<HostBody::Impl>();
        impl->shape = maker.Face();
        body->reset(new HostBody(std::move(impl)));
        return S_OK;
    } catch (const Standard_Failure&) {
        return E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT HostModeler::sewBodies(std::span<const std::shared_ptr<const HostBody>> bodies, int32_t options,
                               double tolerance, std::vector<std::shared_ptr<const HostBody>>* result) const
{
    if (!result)
        return E_POINTER;
    result->clear();
    // No options are supported, so anything but 0 is refused rather than ignored.
    if (bodies.empty() || options != 0 || !std::isfinite(tolerance) || !(tolerance > 0))
        return E_INVALIDARG;
    for (const auto& b : bodies)
        if (!b)
            return E_INVALIDARG;
    try {
        // The tolerance is how far apart two borders may lie and still be joined.
        BRepBuilderAPI_Sewing sewing(tolerance);
        for (const auto& b : bodies)
            sewing.Add(b->mImpl->shape);
        sewing.Perform();
        std::vector<TopoDS_Shape> pieces;
        // The number of results need not match the number of inputs: two sheets that meet within
        // the tolerance come back as one shell, two that lie apart as two pieces.
        collectPieces(sewing.SewedShape(), pieces);
        if (pieces.empty())
            return E_FAIL;
        for (const TopoDS_Shape& piece : pieces) {
            auto impl = std::make_unique<HostBody::Impl>();
            impl->shape = piece;
            result->emplace_back(new HostBody(std::move(impl)));
        }
        return S_OK;
    } catch (const Standard_Failure&) {
        // Some pieces may already have been added, and a failure must not leave part of a result.
        result->clear();
        return E_FAIL;
    } catch (const std::bad_alloc&) {
        result->clear();
        return E_OUTOFMEMORY;
    }
}

HRESULT HostModeler::writeStep(std::span<const std::shared_ptr<const HostBody>> bodies, const std::string& path,
                               std::string* why) const
{
    std::string reason;
    // Notes the reason and passes the code through, so that a failure can be returned or assigned
    // in one expression.
    const auto failed = [&](HRESULT hr, const std::string& text) {
        reason = text;
        return hr;
    };
    // The work runs in a lambda so that its early returns all meet at the end, where the reason is
    // handed over.
    HRESULT hr = [&]() -> HRESULT {
        if (bodies.empty())
            return failed(E_INVALIDARG, "no bodies");
        for (const auto& b : bodies)
            if (!b)
                return failed(E_INVALIDARG, "a null body");
        // The writer writes only to a named file: it writes a private temporary one, whose
        // bytes then replace the target as every other file does.
        std::string temporary = (std::filesystem::temp_directory_path() / "cxstepXXXXXX").string();
        // mkstemp replaces the X's in the string itself and creates the file, so the name is not
        // shared with another export running at the same time. The descriptor is not needed, as
        // the writer opens the file by name.
        const int handle = ::mkstemp(temporary.data());
        if (handle < 0)
            return failed(E_FAIL, "no temporary file can be made for the STEP writer: " + std::string(std::strerror(errno)));
        ::close(handle);
        // The writer reports its statistics on standard output: only its failures may show.
        std::vector<std::pair<Handle(Message_Printer), Message_Gravity>> quietened;
        // The default messenger serves the whole process, so each printer's level is noted here
        // and must be put back after the export.
        for (Message_SequenceOfPrinters::Iterator it(Message::DefaultMessenger()->Printers()); it.More(); it.Next()) {
            quietened.emplace_back(it.Value(), it.Value()->GetTraceLevel());
            it.Value()->SetTraceLevel(Message_Fail);
        }
        HRESULT result = failed(E_FAIL, "the STEP writer failed");
        try {
            STEPControl_Writer writer;
            bool transferred = true;
            // All bodies go into one writer and so into one file; after the first refusal the
            // remaining ones are not tried.
            for (const auto& b : bodies)
                transferred = transferred && writer.Transfer(b->mImpl->shape, STEPControl_AsIs) == IFSelect_RetDone;
            if (!transferred)
                result = failed(E_FAIL, "the STEP writer does not take the bodies");
            else if (writer.Write(temporary.c_str()) != IFSelect_RetDone)
                result = failed(E_FAIL, "the STEP writer cannot write its temporary file " + temporary);
            else {
                std::ifstream in(temporary, std::ios::binary);
                const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                if (in.bad())
                    result = failed(E_FAIL, "the STEP writer's temporary file cannot be read back");
                else {
                    // Reached only after the writer has finished and its file was read, so a
                    // failure of the writer does not touch the target.
                    cx4::writeFileSafely(path, bytes);
                    result = S_OK;
                }
            }
        } catch (const cxex& e) {
            result = failed(E_FAIL, e.getMessage());
        } catch (const Standard_Failure& e) {
            result = failed(E_FAIL, std::string("the STEP writer failed: ") + e.GetMessageString());
        } catch (const std::bad_alloc&) {
            result = failed(E_OUTOFMEMORY, "there is not enough memory");
        } catch (...) {
            // Nothing may escape from here, or the printers would stay quiet and the temporary
            // file would be left behind.
            result = failed(E_FAIL, "the STEP writer failed");
        }
        for (const auto& [printer, level] : quietened)
            printer->SetTraceLevel(level);
        std::remove(temporary.c_str());
        return result;
    }();
    // The reason is optional, and on success the caller's string is left as it was.
    if (FAILED(hr) && why)
        *why = reason;
    return hr;
}

} // namespace cxplat
