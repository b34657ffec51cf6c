// NURBS surfaces to host sheets and sewn bodies, against the simulated host's modeler.
#include "appl/Modeler.h"

#include "fixtures/TempDirectory.h"
#include "platform/ComObject.h"
#include "platform/HostModeler.h"
#include "platform/HostModelerObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using cxplat::ComPtr;
using Pt = cx4::Point<3, double, 1>;
using Nurbs = cxModeler::NurbsSurface;

// A Bezier patch in the kernel's form: order - 1 knots at each end.
Nurbs bezier(int32_t order0, int32_t order1, std::vector<Pt> points)
{
    // The vector gets 2 * (order - 1) knots: the constructor makes the first half 0, and resize
    // gives its fill value 1 to the added half alone. Order 4 gives 0 0 0 1 1 1, order 2 gives 0
    // 1.
    const auto knots = [](int32_t order) {
        std::vector<double> k(static_cast<std::size_t>(order - 1), 0.0);
        k.resize(static_cast<std::size_t>(2 * (order - 1)), 1.0);
        return k;
    };
    Nurbs surface;
    surface.setData(knots(order0), knots(order1), order0, order1, false, false);
    surface.mControlPoints = std::move(points);
    return surface;
}

// A bicubic patch over [x0, x0 + 1] x [0, 1], gently curved in z.
Nurbs cubicPatch(double x0)
{
    std::vector<Pt> points;
    // u runs in the inner loop, the order evalBezier reads. z is 0.1 at the four inner points and
    // 0 on the border, so patches at x0 = 0 and x0 = 1 have the same straight edge at x = 1 and
    // can be sewn there.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            points.push_back({x0 + i / 3.0, j / 3.0, 0.1 * (i == 1 || i == 2) * (j == 1 || j == 2), 1.0});
    return bezier(4, 4, points);
}

// Rational Bezier evaluation by de Casteljau on homogeneous points, u fastest.
Pt evalBezier(const Nurbs& surface, double u, double v)
{
    const int32_t n0 = surface.getOrder(0), n1 = surface.getOrder(1);
    std::vector<Pt> rows;
    for (int32_t j = 0; j < n1; ++j) {
        std::vector<Pt> row(surface.mControlPoints.begin() + j * n0, surface.mControlPoints.begin() + (j + 1) * n0);
        // A pass blends neighbours and leaves one point fewer: 3, 2, then 1 blends for order 4.
        // Working in place is sound because row[i + 1] is read before the loop gets to overwrite
        // it.
        for (int32_t k = n0 - 1; k > 0; --k)
            for (int32_t i = 0; i < k; ++i)
                row[i] = {row[i].x * (1 - u) + row[i + 1].x * u, row[i].y * (1 - u) + row[i + 1].y * u,
                          row[i].z * (1 - u) + row[i + 1].z * u, row[i].w * (1 - u) + row[i + 1].w * u};
        rows.push_back(row[0]);
    }
    for (int32_t k = n1 - 1; k > 0; --k)
        for (int32_t i = 0; i < k; ++i)
            rows[i] = {rows[i].x * (1 - v) + rows[i + 1].x * v, rows[i].y * (1 - v) + rows[i + 1].y * v,
                       rows[i].z * (1 - v) + rows[i + 1].z * v, rows[i].w * (1 - v) + rows[i + 1].w * v};
    // The weight is divided out after both directions are done; dividing after the rows would
    // evaluate a different surface when weights differ.
    return {rows[0].x / rows[0].w, rows[0].y / rows[0].w, rows[0].z / rows[0].w, 1.0};
}

// Members are initialised in the order they are declared, so mObjects must stay above modeler and
// builder. Moved below them, it would count them too and the destructor's comparison would fail.
class FeatureBodiesTest : public ::testing::Test {
protected:
    // Counted before the host objects below are made.
    long mObjects = cxplat::liveComObjectCount();

    ~FeatureBodiesTest() override
    {
        // Members are destroyed after this body has run, so the two pointers are reset by hand;
        // otherwise the count below would still include their objects.
        modeler.reset();
        builder.reset();
        cxModeler::DestroyInstance();
        EXPECT_EQ(cxplat::liveComObjectCount(), mObjects) << "host objects were not released";
    }

    ComPtr<cxplat::HostModelerObject> modeler = cxplat::makeComObject<cxplat::HostModelerObject>();
    ComPtr<cxplat::HostSurfaceBuilderObject> builder = cxplat::makeComObject<cxplat::HostSurfaceBuilderObject>();
    cxModeler& bodies() { return *cxModeler::GetInstance(); }
};

TEST_F(FeatureBodiesTest, ThreeRegionsOneFailingGiveTwoSheetsSewnIntoOneValidBody)
{
    Nurbs broken = cubicPatch(2.0);
    broken.mControlPoints[5].w = 0; // the host refuses a weight of 0
    const std::vector<Nurbs> regions = {cubicPatch(0.0), cubicPatch(1.0), broken};
    cxModeler::BodyList made;
    bodies().BuildBodiesFromNurbs(regions, modeler.get(), builder.get(), made);
    // The patches at 0 and 1 meet at x = 1 and become one body; the third is left out without
    // spoiling them. The box confirms it: x ends at 2, where the third patch would have taken it
    // to 3.
    ASSERT_EQ(made.size(), 1u);
    const cxplat::HostBodyObject* body = cxplat::hostBodyObjectOf(made[0].get());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->body()->faceCount(), 2);
    EXPECT_TRUE(body->body()->isValid());
    const std::array<double, 6> box = body->body()->boundingBox();
    EXPECT_NEAR(box[0], 0.0, 1e-6);
    EXPECT_NEAR(box[3], 2.0, 1e-6);

    // What the host shades: each face sampled with unit normals.
    const std::vector<cxplat::HostFaceSamples>& faces = body->body()->faceSamples(4);
    ASSERT_EQ(faces.size(), 2u);
    for (const cxplat::HostFaceSamples& face : faces) {
        ASSERT_EQ(face.points.size(), 25u * 3u);
        ASSERT_EQ(face.normals.size(), 25u * 3u);
        for (std::size_t k = 0; k < face.normals.size(); k += 3) {
            const double length = std::hypot(face.normals[k], face.normals[k + 1], face.normals[k + 2]);
            EXPECT_NEAR(length, 1.0, 1e-12);
            EXPECT_GT(std::abs(face.normals[k + 2]), 0.5) << "nearly flat in z";
        }
    }

    // The body as STEP: a whole file in the exchange format, nothing for no bodies.
    const cxtest::TempDirectory folder;
    const std::string step = folder.file("body.step").string();
    const cxplat::HostModeler hostModeler;
    ASSERT_EQ(hostModeler.writeStep(std::vector<std::shared_ptr<const cxplat::HostBody>>{body->body()}, step), S_OK);
    std::ifstream in(step);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.rfind("ISO-10303-21;", 0), 0u);
    EXPECT_NE(written.find("B_SPLINE_SURFACE"), std::string::npos);
    EXPECT_EQ(hostModeler.writeStep({}, folder.file("none.step").string()), E_INVALIDARG);
    EXPECT_FALSE(std::filesystem::exists(folder.file("none.step")));

    // Nothing that becomes a sheet: no sewing, no bodies.
    bodies().BuildBodiesFromNurbs({broken}, modeler.get(), builder.get(), made);
    // made still held the body of the first call, so this also shows that a build clears the list
    // it is given.
    EXPECT_TRUE(made.empty());
    bodies().BuildBodiesFromNurbs(regions, modeler.get(), nullptr, made);
    EXPECT_TRUE(made.empty());
}

TEST_F(FeatureBodiesTest, ARationalSurfaceArrivesWithItsWeightsAndEvaluatesAsTheKernelsOne)
{
    // A quarter cylinder of radius 2: a rational quadratic arc in u, a line in v.
    const double h = std::sqrt(0.5);
    // Points are stored multiplied by their weight: the middle one is (2, 2) with weight h. At u =
    // 0.5 x is (2 + 4h) / 4 = 1.2071 and w is (2 + 2h) / 4 = 0.8536, so x / w = 1.4142, which is
    // on radius 2.
    const std::vector<Pt> arc = {{2, 0, 0, 1}, {2 * h, 2 * h, 0, h}, {0, 2, 0, 1}};
    std::vector<Pt> points;
    for (double z : {0.0, 3.0})
        for (const Pt& p : arc)
            points.push_back({p.x, p.y, z * p.w, p.w});
    const Nurbs cylinder = bezier(3, 2, points);

    cxHostBspline data;
    ASSERT_TRUE(cxModeler::MakeHostBspline(cylinder, data));
    ComPtr<IHostSurface> surface;
    ASSERT_EQ(builder->CreateBsplineSurface(data.properties.data(), LONG(data.uKnots.size()), data.uKnots.data(),
                                            LONG(data.vKnots.size()), data.vKnots.data(), LONG(data.points.size()),
                                            data.points.data(), surface.put()),
              S_OK);
    const auto* host = static_cast<cxplat::HostSurfaceObject*>(surface.get());
    for (double u : {0.0, 0.25, 0.5, 0.8, 1.0}) {
        for (double v : {0.0, 0.4, 1.0}) {
            const std::array<double, 3> p = host->surface()->evaluate(u, v);
            const Pt q = evalBezier(cylinder, u, v);
            EXPECT_NEAR(p[0], q.x, 1e-12) << u << " " << v;
            EXPECT_NEAR(p[1], q.y, 1e-12) << u << " " << v;
            EXPECT_NEAR(p[2], q.z, 1e-12) << u << " " << v;
            // An independent check: an error shared by both evaluators could pass the three
            // comparisons above but not this one.
            EXPECT_NEAR(std::hypot(p[0], p[1]), 2.0, 1e-12) << "on the cylinder";
        }
    }

    ComPtr<IHostBody> sheet;
    EXPECT_EQ(bodies().CreateSheetBody(cylinder, modeler.get(), builder.get(), sheet.put()), S_OK);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(cxplat::hostBodyObjectOf(sheet.get())->body()->isValid());
    // A body already there, or a surface without an order, is not touched.
    IHostBody* held = sheet.get();
    // 1 is S_FALSE, a success code, so the value itself is compared. held is a plain copy without
    // a reference of its own; an overwrite would show in the next line.
    EXPECT_EQ(bodies().CreateSheetBody(cylinder, modeler.get(), builder.get(), &held), 1);
    EXPECT_EQ(held, sheet.get());
    ComPtr<IHostBody> none;
    EXPECT_EQ(bodies().CreateSheetBody(Nurbs(), modeler.get(), builder.get(), none.put()), 1);
    EXPECT_FALSE(none);
}

} // namespace
