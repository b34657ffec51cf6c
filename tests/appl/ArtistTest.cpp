// The artist's repaint pass in a real OpenGL context (OSMesa), read back pixel by pixel and
// through glGet: what it draws in each edit mode, the colours of highlights, the projection
// it widens, the zebra texture it loads once, and the host state it gives back.
#include "appl/Artist.h"
#include "appl/Modeler.h"
#include "appl/SessionDisplay.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/TempDirectory.h"
#include "fixtures/SquareGrid.h"
#include "grips/ExGrip.h"
#include "platform/BmpImage.h"
#include "platform/OffscreenView.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using HPoint = cx4::Point<3, double, 1>;
using Rgb = std::array<int, 3>;

constexpr int kSize = 64;

// A session over one grid of unit quads spread over [-1, 1]^2 at z = 0.
struct DrawSession : cxSessionDisplay {
    // The session owns its surfaces here and featureSurfaces() hands out bare pointers to them, so
    // those pointers hold only as long as the session and its entries do.
    std::vector<std::unique_ptr<cx4::CorvexSurface>> surfaces;
    DrawOptions options;
    // drawOptions() fills its output even when this is false, so a repaint that then draws nothing
    // has obeyed the return value and not the contents of the options.
    bool haveOptions = true;
    std::wstring zebra;
    // One counter per callback overridden below. The callbacks only count, so a test sees which
    // ones a repaint made without any real picking or triad work.
    int selectAtCursor = 0, selectInBox = 0, hover = 0, hide = 0, place = 0, aim = 0;

    std::vector<cx4::CorvexSurface*> featureSurfaces() const override
    {
        std::vector<cx4::CorvexSurface*> out;
        for (const auto& s : surfaces)
            out.push_back(s.get());
        return out;
    }
    bool hasFeatureObject() const override { return true; }
    int32_t tessDensityOption() const override { return 0; }
    bool drawOptions(DrawOptions& out) const override
    {
        out = options;
        return haveOptions;
    }
    std::wstring zebraFilePath() const override { return zebra; }
    void SelectAtCursor() override { ++selectAtCursor; }
    void SelectInBox() override { ++selectInBox; }
    void UpdateHover() override { ++hover; }
    void HideTriad() override { ++hide; }
    void UpdateTriadPosition() override { ++place; }
    void UpdateTriadAxes() override { ++aim; }
};

class ArtistTest : public ::testing::Test {
protected:
    // The context has to be current before any GL call. UpdateTessAll also has to come before the
    // test bodies, since the highlight test reads the session's grip points and tessellated faces
    // to choose its indices before it draws for the first time.
    void SetUp() override
    {
        view = cxplat::OffscreenView::create(kSize, kSize);
        ASSERT_TRUE(view && view->makeCurrent());
        session.surfaces.push_back(cxtest::squareGrid(2, 1.0));
        cxModeler::GetInstance()->UpdateTessAll(session);
        artist().mEnabled = 1;
    }
    // The artist and the modeler are singletons, so they are destroyed after each test; otherwise
    // a loaded zebra image or a pending flag would carry over into the next one. The context is
    // released last, so it is still current while the artist, which holds a texture name, goes
    // away.
    void TearDown() override
    {
        cxArtist::destroyInstance();
        cxModeler::DestroyInstance();
        cxplat::OffscreenView::releaseCurrent();
    }

    static cxArtist& artist() { return *cxArtist::getInstance(); }

    // The host's part of a repaint: a cleared view, an orthographic camera on [-2, 2]^2, lit.
    void hostFrame(bool lit = true)
    {
        ASSERT_TRUE(view->makeCurrent());
        glViewport(0, 0, kSize, kSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // This camera gives the numbers checked later: element 0 is 2 / 4 = 0.5 and element 10 is
        // -2 / 10 = -0.2. Loading the identity first matters because a repaint leaves its own
        // depth row in the projection.
        glOrtho(-2, 2, -2, 2, -5, 5);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        if (lit) {
            glEnable(GL_LIGHTING);
            glEnable(GL_LIGHT0);
        } else {
            glDisable(GL_LIGHTING);
        }
        glClearColor(0.2f, 0.2f, 0.2f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    Rgb pixel(int x, int y)
    {
        const std::optional<cxplat::RgbImage> image = view->readPixels();
        const uint8_t* p = const_cast<cxplat::RgbImage&>(*image).pixel(x, y);
        return {p[0], p[1], p[2]};
    }
    // Where model (x, y, 0) shows.
    static int at(double model) { return static_cast<int>(std::lround((model + 2) / 4 * kSize)); }

    std::unique_ptr<cxplat::OffscreenView> view;
    DrawSession session;
};

TEST_F(ArtistTest, NothingIsDrawnWhileDisabledOrWithoutSessionOrOptions)
{
    const Rgb background{51, 51, 51};
    // Each round breaks one condition alone: 0 disables the artist, 1 passes no session, 2 has the
    // session refuse its options. The pixel read is the middle of the grid, and 51 is the clear
    // colour, 0.2 * 255.
    for (int variant = 0; variant < 3; ++variant) {
        hostFrame();
        artist().mEnabled = variant == 0 ? 0 : 1;
        session.haveOptions = variant != 2;
        artist().draw(variant == 1 ? nullptr : &session);
        EXPECT_EQ(pixel(at(0), at(0)), background) << variant;
        // The artist must not hold on to the session once draw() has returned, not even when it
        // gave up early.
        EXPECT_EQ(artist().mSession, nullptr);
    }
}

TEST_F(ArtistTest, TheDepthRowOfTheProjectionFollowsTheScene)
{
    hostFrame();
    artist().draw(&session);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_PROJECTION);
    double m[16];
    glGetDoublev(GL_PROJECTION_MATRIX, m);
    const double s = std::sqrt(8.0); // the grid's diagonal
    // An orthographic depth element is -2 / (far - near), so the range expected is 256 diagonals,
    // about 724 units for this grid. Element 14 being zero means that range lies evenly about the
    // eye.
    EXPECT_NEAR(m[10], -2.0 / (256 * s), 1e-9); // GL keeps single precision
    EXPECT_EQ(m[14], 0.0);
    EXPECT_NEAR(m[0], 0.5, 1e-7); // the host's own elements stay

    // A scene without extent leaves the host's projection as it was.
    DrawSession empty;
    // A surface with nothing in it has a zero diagonal. Dividing by it would put infinities or NaN
    // into the depth row, so the host's -0.2 has to survive.
    empty.surfaces.push_back(std::make_unique<cx4::CorvexSurface>());
    hostFrame();
    artist().draw(&empty);
    glGetDoublev(GL_PROJECTION_MATRIX, m);
    EXPECT_NEAR(m[10], -0.2, 1e-7);
    EXPECT_TRUE(std::isfinite(m[14]));
}

TEST_F(ArtistTest, HighlightsFollowTheEditModeOnly)
{
    // Unlit, so that the current colour each material sets is what shows.
    const Rgb yellow{255, 255, 0}, white{255, 255, 255};
    // Grip of the corner (1, 1): grips are numbered as the grid's vertices.
    const int32_t corner = static_cast<int32_t>(session.mGripPoints.rbegin()->first);
    // The checks below rely on the last grip lying at (1, 1), so a change in the fixture's
    // numbering stops the test here instead of failing later on a colour.
    ASSERT_EQ(session.mGripPoints.at(corner), (HPoint{1, 1, 0, 1}));
    session.mSelection.insert(static_cast<uint32_t>(corner));
    // The selection holds bare indices whose meaning comes from the edit mode: 3 reads them as
    // grips, 2 as faces. The test changes the mode under an unchanged selection to show that.
    session.options.editMode = 3;
    hostFrame(false);
    artist().draw(&session);
    EXPECT_EQ(pixel(at(1), at(1)), yellow);
    EXPECT_EQ(pixel(at(-0.5), at(-0.5)), white);

    // In face mode the same index would be a face; no control point is drawn.
    session.options.editMode = 2;
    hostFrame(false);
    artist().draw(&session);
    EXPECT_NE(pixel(at(1), at(1)), yellow);

    // A selected face in face mode is yellow, also when it is under the cursor; a hovered
    // one is purple; in grip mode neither is highlighted.
    const int32_t first = session.mTessFaces.begin()->first;
    const int32_t last = session.mTessFaces.rbegin()->first;
    session.mSelection.clear();
    session.mSelection.insert(static_cast<uint32_t>(first));
    // The same face is both selected and hovered, which settles the precedence: the selection
    // colour wins.
    session.mHovered = {first, 1};
    hostFrame(false);
    artist().draw(&session);
    EXPECT_EQ(pixel(at(-0.5), at(-0.5)), yellow);
    EXPECT_EQ(pixel(at(0.5), at(0.5)), white);
    session.mHovered = {last, 1};
    hostFrame(false);
    artist().draw(&session);
    EXPECT_EQ(pixel(at(0.5), at(0.5)), (Rgb{204, 76, 178}));
    // Selection and hover are deliberately left set, so white on both faces shows that face
    // highlights depend on the mode and not on leftover indices.
    session.options.editMode = 3;
    hostFrame(false);
    artist().draw(&session);
    EXPECT_EQ(pixel(at(0.5), at(0.5)), white);
    EXPECT_EQ(pixel(at(-0.5), at(-0.5)), white);
}

TEST_F(ArtistTest, TheHostStateComesBackAfterARepaint)
{
    session.options.editMode = 1;
    session.options.zebra = true;
    session.mSelection.insert(0);
    session.mHovered = {1, 0};
    hostFrame();
    // Colour and ambient differ from the GL defaults (white, and 0.2 grey) in the components
    // checked, so a reset to defaults would not pass for a restore.
    glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
    const float ambient[4] = {0.3f, 0.2f, 0.1f, 1};
    glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    cxtest::DebugCapture quiet;
    artist().draw(&session);
    // These are all off by default and hostFrame() enables none of them, so one found on was left
    // by the repaint. Lighting is the opposite case: the host turned it on, and it must still be
    // on.
    for (const GLenum cap : {GL_CULL_FACE, GL_TEXTURE_2D, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_LINE_STIPPLE,
                             GL_POINT_SMOOTH, GL_DEPTH_TEST, GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY})
        EXPECT_FALSE(glIsEnabled(cap)) << cap;
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    float color[4], material[4];
    glGetFloatv(GL_CURRENT_COLOR, color);
    EXPECT_FLOAT_EQ(color[1], 0.2f);
    EXPECT_FLOAT_EQ(color[3], 0.4f);
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, material);
    EXPECT_FLOAT_EQ(material[0], 0.3f);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ArtistTest, TheZebraImageIsReadOnceAndItsAbsenceSaidEachTime)
{
    session.options.zebra = true;
    session.zebra = L"/nonexistent/zebra.bmp";
    {
        cxtest::DebugCapture capture;
        for (int k = 0; k < 2; ++k) {
            hostFrame();
            artist().draw(&session);
        }
        // Two repaints give two messages: a failed load is not remembered, so the next repaint
        // tries again and a file that turns up later is picked up.
        ASSERT_EQ(capture.count(), 2u);
        EXPECT_EQ(capture.texts()[0], "Cannot load zebra texture file!");
    }
    EXPECT_EQ(artist().mZebraImage, nullptr);

    cxtest::TempDirectory folder;
    cxplat::RgbImage stripes = cxplat::RgbImage::blank(8, 8);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            stripes.pixel(x, y)[0] = x % 2 ? 255 : 0;
    ASSERT_TRUE(cxplat::saveBmpImage(stripes, folder.file("zebra.bmp")));
    session.zebra = folder.file("zebra.bmp").wstring();
    hostFrame();
    artist().draw(&session);
    ASSERT_NE(artist().mZebraImage, nullptr);
    const uint32_t texture = artist().mZebraTexture;
    EXPECT_NE(texture, 0u);
    const cxplat::RgbImage* image = artist().mZebraImage.get();
    hostFrame();
    artist().draw(&session);
    // The same image object and texture name after a second repaint show that neither was made
    // again.
    EXPECT_EQ(artist().mZebraImage.get(), image);
    EXPECT_EQ(artist().mZebraTexture, texture);
}

TEST_F(ArtistTest, PendingPicksRunInTheRepaintAndTheTriadFollowsTheSelection)
{
    struct Case {
        int32_t request;
        bool selected;
        int cursor, box, hide, place;
    };
    // Request 1 picks at the cursor, 2 picks in the box, and 7 picks nothing yet is still cleared.
    // The last case has no selection, so the triad is hidden instead of placed.
    const Case cases[] = {{1, true, 1, 0, 0, 1}, {2, true, 0, 1, 0, 1}, {7, true, 0, 0, 0, 1}, {1, false, 1, 0, 1, 0}};
    for (const Case& c : cases) {
        // A new session per case starts the counters at zero. The artist is shared by all cases,
        // so its two pending flags are raised again each time.
        DrawSession s;
        s.surfaces.push_back(cxtest::squareGrid(1, 1.0));
        if (c.selected)
            s.mSelection.insert(0);
        s.mMouseRequest = c.request;
        artist().mPickPending = 1;
        artist().mHoverPending = 1;
        hostFrame();
        artist().draw(&s);
        EXPECT_EQ(s.selectAtCursor, c.cursor) << c.request;
        EXPECT_EQ(s.selectInBox, c.box) << c.request;
        EXPECT_EQ(s.hover, 1);
        EXPECT_EQ(s.hide, c.hide);
        EXPECT_EQ(s.place, c.place);
        // Position and axes are updated together, so one expected count serves for both.
        EXPECT_EQ(s.aim, c.place);
        EXPECT_EQ(s.mMouseRequest, 0);
        EXPECT_FALSE(s.mSelectionChanged);
        EXPECT_EQ(artist().mPickPending, 0);
        EXPECT_EQ(artist().mHoverPending, 0);
    }
}

} // namespace
