/*
 * Checks how the host repaints its model views, converts points between model, view and window,
 * and stacks its windows. The repaint tests load the test add-in, let the host run a repaint, and
 * then read the outcome from two places: the view's pixels and the log lines the add-in wrote. The
 * camera tests compare matrices and projected points with values worked out by hand. Each
 * fixture-based test starts with a new host and an empty log, but within one test the log keeps
 * growing, so later counts include earlier repaints.
 */
#include "HostTestAddin.h"

#include "platform/HostMath.h"
#include "platform/HostViews.h"
#include "platform/HostWindows.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using cxplat::ComPtr;
using cxplat::HostModelView;
using hosttest::callsStartingWith;
using Rgb = std::array<uint8_t, 3>;
using Lines = std::vector<std::wstring>;

// Reads the colour at a window position after flipping the row: in a view 240 high, window row 2
// is picture row 237. The position has to lie inside the view, as nothing here clips it.
Rgb pixelAt(const cxplat::RgbImage& image, const HostModelView& view, std::array<LONG, 2> window)
{
    // Window rows count downwards, picture rows upwards.
    const uint8_t* p = image.pixel(window[0], view.height() - 1 - window[1]);
    return {p[0], p[1], p[2]};
}

using HostRepaintTest = hosttest::HostFixture;

TEST_F(HostRepaintTest, TheAddinDrawsIntoTheViewWithItsContextCurrentAndTheHostsMatrices)
{
    loadAddin();
    host->newPart();
    HostModelView& view = *host->activeView();
    ASSERT_TRUE(host->repaint(view));
    EXPECT_EQ(callsStartingWith(L"view.repaint"), Lines{L"view.repaint 320x240"});
    EXPECT_FALSE(view.surface()->isCurrent()) << "nothing draws into the view outside its repaint";

    const std::optional<cxplat::RgbImage> picture = view.surface()->readPixels();
    ASSERT_TRUE(picture);
    // The add-in's triangle about the model origin, (-1, -1) to (1, 1) at 100 pixels a unit.
    EXPECT_EQ(host->windowPointOf(view, {0, 0, 0}), (std::array<LONG, 2>{160, 120}));
    const Rgb red{255, 0, 0}, background{204, 214, 230};
    // Window point (160, 170), where the triangle reaches 0.75 units to either side of the centre
    // line.
    EXPECT_EQ(pixelAt(*picture, view, host->windowPointOf(view, {0, -0.5, 0})), red);
    EXPECT_EQ(pixelAt(*picture, view, host->windowPointOf(view, {0, 0.9, 0})), red) << "the apex points up";
    // This point catches a picture drawn upside down. At y = 0.9 the upright triangle is only 0.05
    // units wide on each side, but a flipped one would reach 0.95 and cover x = -0.9.
    EXPECT_EQ(pixelAt(*picture, view, host->windowPointOf(view, {-0.9, 0.9, 0})), background);
    EXPECT_EQ(pixelAt(*picture, view, {2, 2}), background);
}

TEST_F(HostRepaintTest, RedrawRequestsWaitForTheHostsMessageHandling)
{
    loadAddin();
    cxplat::HostModelDoc* part = host->newPart();
    HostModelView* second = part->openView();
    host->processRedraws();
    ComPtr<IHostModelView> first;
    ASSERT_EQ(part->GetFirstModelView(first.put()), S_OK);
    const int before = second->repaintCount();

    EXPECT_EQ(first->GraphicsRedraw(0), S_OK);
    EXPECT_TRUE(part->views().front()->repaintPending());
    // The log has not been cleared since the test began, so this also expects that opening the two
    // views and the first processRedraws() logged no repaint.
    EXPECT_TRUE(callsStartingWith(L"view.repaint").empty()) << "no repaint inside the request";
    host->processRedraws();
    EXPECT_EQ(callsStartingWith(L"view.repaint").size(), 1u);
    EXPECT_EQ(second->repaintCount(), before) << "only the view that asked";

    EXPECT_EQ(part->GraphicsRedraw(), S_OK);
    host->processRedraws();
    // One line from the single view's request above, plus one for each of the part's two views.
    EXPECT_EQ(callsStartingWith(L"view.repaint").size(), 3u) << "a document's redraw repaints every view";
    EXPECT_EQ(part->graphicsRedrawCount(), 1);
}

TEST_F(HostRepaintTest, TheViewTransformAgreesWithWhereTheViewShowsAPoint)
{
    cxplat::HostModelDoc* part = host->newPart();
    HostModelView& view = *part->activeView();
    cxplat::HostCamera camera;
    // Looking down the x axis: view x is model y, view y is model z.
    camera.rotation = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    camera.scale = 40;
    camera.centre = {1, 2, 3};
    view.setCamera(camera);

    ComPtr<IHostMathTransform> transform;
    ASSERT_EQ(view.GetTransform(transform.put()), S_OK);
    ComPtr<IHostMathUtility> math;
    ASSERT_EQ(host->app().GetMathUtility(math.put()), S_OK);
    const double model[3] = {5, 3, 5};
    ComPtr<IHostMathPoint> point, projected;
    ASSERT_EQ(math->CreatePoint(model, point.put()), S_OK);
    ASSERT_EQ(point->MultiplyTransform(transform.get(), projected.put()), S_OK);
    double inView[3];
    projected->GetArrayData(inView);
    // Relative to the centre the point is (5-1, 3-2, 5-3) = (4, 1, 2). The rotation reorders that
    // to (1, 2, 4), and the scale of 40 gives (40, 80, 160).
    EXPECT_NEAR(inView[0], 40, 1e-9);
    EXPECT_NEAR(inView[1], 80, 1e-9);
    EXPECT_NEAR(inView[2], 160, 1e-9);
    const std::array<double, 2> window = view.windowPointOf({5, 3, 5});
    EXPECT_NEAR(window[0], 160 + 40, 1e-9);
    EXPECT_NEAR(window[1], 120 - 80, 1e-9);
    // The depth argument is in model units, not pixels: 4 is the unscaled form of the 160 found
    // above. Without it a window position would stand for a whole line of model points.
    const cxplat::HostVector3 back = view.modelPointAt(window[0], window[1], 4);
    EXPECT_NEAR(back[0], 5, 1e-9);
    EXPECT_NEAR(back[1], 3, 1e-9);
    EXPECT_NEAR(back[2], 5, 1e-9);

    // Zoom to fit takes in the bounding points the add-ins keep.
    const double low[3] = {-1, -1, 0}, high[3] = {3, 2, 0};
    ComPtr<IHostMathPoint> first, second;
    math->CreatePoint(low, first.put());
    math->CreatePoint(high, second.put());
    ComPtr<IHostDocExtension> extension;
    part->GetExtension(extension.put());
    ASSERT_EQ(extension->SetBoundingPoints(first.get(), second.get(), nullptr), S_OK);
    view.setCamera({});
    EXPECT_EQ(part->ViewZoomToFit(), S_OK);
    EXPECT_NEAR(view.camera().centre[0], 1, 1e-9);
    EXPECT_NEAR(view.camera().centre[1], 0.5, 1e-9);
    // The box from (-1, -1) to (3, 2) is 4 by 3, so its diagonal is 5. Fitting that into 0.9 of
    // the view's height of 240 gives 43.2 pixels a unit.
    EXPECT_NEAR(view.camera().scale, 0.9 * 240 / 5, 1e-9);
}

TEST(HostCamera, TheIsometricCameraLooksDownTheCubeDiagonalWithZUp)
{
    const std::array<double, 9> r = cxplat::HostCamera::isometric().rotation;
    // A rotation: orthonormal rows, right-handed.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            const double dot = r[a * 3] * r[b * 3] + r[a * 3 + 1] * r[b * 3 + 1] + r[a * 3 + 2] * r[b * 3 + 2];
            EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-15) << a << " " << b;
        }
    // A mirrored matrix also has orthonormal rows; only the sign of the determinant tells it from
    // a rotation.
    const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                       r[2] * (r[3] * r[7] - r[4] * r[6]);
    EXPECT_NEAR(det, 1.0, 1e-15);
    // The viewer sits on (1, -1, 1); every model axis shows shortened alike, to sqrt(2/3).
    const double third = 1 / std::sqrt(3.0);
    EXPECT_NEAR(r[6], third, 1e-15);
    EXPECT_NEAR(r[7], -third, 1e-15);
    EXPECT_NEAR(r[8], third, 1e-15);
    // The first two entries of a column are what the screen shows of that model axis. The columns
    // have unit length and the third entry squared is 1/3, which leaves sqrt(2/3).
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(std::hypot(r[axis], r[3 + axis]), std::sqrt(2.0 / 3.0), 1e-15) << axis;
    // The z axis points straight up the screen.
    EXPECT_EQ(r[2], 0.0);
    EXPECT_GT(r[5], 0.0);
}

TEST_F(HostRepaintTest, MousePositionsFindTheTopmostWindowOnTheScreen)
{
    cxplat::HostModelDoc* part = host->newPart();
    HostModelView& view = *part->activeView();
    LONG value = 0;
    ASSERT_EQ(view.GetViewHWnd(&value), S_OK);
    const HWND window = cxplat::windowFromHandleValue(value);
    EXPECT_EQ(window, view.window());
    POINT at{10, 20};
    ASSERT_TRUE(cxplat::clientToScreen(window, &at));
    EXPECT_EQ(cxplat::windowFromPoint(at), window);
    // A floating window over the view takes the point; the frame lies under every view.
    const HWND floating = cxplat::createHostWindow(at.x - 1, at.y - 1, 4, 4);
    EXPECT_EQ(cxplat::windowFromPoint(at), floating);
    cxplat::bringHostWindowToTop(window);
    EXPECT_EQ(cxplat::windowFromPoint(at), window);
    cxplat::destroyHostWindow(floating);
    EXPECT_EQ(cxplat::windowFromPoint({1500, 900}), host->app().frameWindow());
    EXPECT_EQ(cxplat::windowFromPoint({-5, -5}), nullptr);
    EXPECT_EQ(cxplat::getActiveWindow(), host->app().frameWindow());
    EXPECT_FALSE(cxplat::clientToScreen(cxplat::windowFromHandleValue(12345), &at));
}

} // namespace
