/*
 * Draws with OpenGL into views that have no window and compares the pixels read back, directly or
 * through PNG and BMP files, with the colours expected at chosen places. A view has to be made
 * current before any drawing call, since OpenGL acts on the current context; beginRepaint then
 * sets up pixel coordinates and the background. The tests also cover which views share textures,
 * which sizes are refused, and how PNG files are written and read.
 */
#include "platform/OffscreenView.h"

#include "platform/BmpImage.h"
#include "platform/PngImage.h"

#include "fixtures/TempDirectory.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace {

using cxplat::OffscreenView;
using cxplat::RgbImage;
using Rgb = std::array<uint8_t, 3>;

// Row 0 is the bottom of the picture, as in OpenGL window coordinates, so the same x and y serve
// for drawing and for checking.
Rgb at(const RgbImage& image, int32_t x, int32_t y)
{
    const uint8_t* p = image.pixel(x, y);
    return {p[0], p[1], p[2]};
}

// What the host does before the add-in draws: pixel coordinates, no lighting, a clear
// background.
void beginRepaint(const OffscreenView& view, float r, float g, float b)
{
    glViewport(0, 0, view.width(), view.height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit becomes one pixel with the origin at the bottom left, so vertex positions can be
    // compared with pixel positions.
    glOrtho(0, view.width(), 0, view.height(), -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

TEST(OffscreenView, RepaintDrawsIntoTheViewAndThePngFileHoldsThePicture)
{
    cxtest::TempDirectory dir;
    auto view = OffscreenView::create(96, 48);
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->makeCurrent());
    EXPECT_TRUE(view->isCurrent());
    beginRepaint(*view, 0, 0, 1);

    // Immediate mode on the left, as the artist draws edges and points.
    glColor3f(1, 0, 0);
    glBegin(GL_TRIANGLES);
    glVertex2d(4, 4);
    glVertex2d(44, 4);
    glVertex2d(24, 44);
    glEnd();
    // Client arrays of doubles with 32-bit indices on the right, as the artist draws faces.
    const double points[] = {52, 4, 0, 92, 4, 0, 72, 44, 0};
    const uint32_t indices[] = {0, 1, 2};
    glColor3f(0, 1, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    // The stride of 24 bytes is three doubles. OpenGL keeps only the pointer and reads the array
    // when glDrawElements runs, so points has to live until then.
    glVertexPointer(3, GL_DOUBLE, 24, points);
    glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, indices);
    glDisableClientState(GL_VERTEX_ARRAY);

    ASSERT_TRUE(view->savePng(dir.file("view.png")));
    const std::optional<RgbImage> saved = cxplat::loadPngImage(dir.file("view.png"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->width, 96);
    EXPECT_EQ(saved->height, 48);
    const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
    // The left triangle narrows to its apex at (24, 44). At y = 40 it reaches 20 * 4 / 40 = 2
    // pixels to either side of x = 24, so (24, 40) is inside and (8, 40) is background. An
    // upside-down picture would fail both checks.
    EXPECT_EQ(at(*saved, 24, 16), red);
    EXPECT_EQ(at(*saved, 24, 40), red) << "near the apex, which points up";
    EXPECT_EQ(at(*saved, 8, 40), blue) << "beside the apex";
    EXPECT_EQ(at(*saved, 72, 16), green);
    EXPECT_EQ(at(*saved, 0, 0), blue);
    EXPECT_EQ(at(*saved, 48, 47), blue);
    EXPECT_EQ(saved->bytes, view->readPixels()->bytes);
}

TEST(OffscreenView, BmpPictureGoesToATextureAsLoadedTexelForTexel)
{
    cxtest::TempDirectory dir;
    // Three texels a row: the rows are padded, which OpenGL's default unpacking expects.
    RgbImage picture = RgbImage::blank(3, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            uint8_t* p = picture.pixel(x, y);
            // Red steps 20, 80, 140 along a row and green is 10 or 210 by row, so a mirrored
            // picture or exchanged channels would not match.
            p[0] = uint8_t(60 * x + 20);
            p[1] = uint8_t(200 * y + 10);
            p[2] = uint8_t(90 + 40 * x + 30 * y);
        }
    ASSERT_TRUE(cxplat::saveBmpImage(picture, dir.file("zebra.bmp")));
    const std::optional<RgbImage> texture = cxplat::loadBmpImage(dir.file("zebra.bmp"));
    ASSERT_TRUE(texture);

    auto view = OffscreenView::create(30, 20);
    ASSERT_TRUE(view && view->makeCurrent());
    beginRepaint(*view, 0, 0, 0);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Nearest filtering keeps texel colours unmixed. The minifying filter has to be set as well:
    // its default needs mipmaps, and without them the texture would be incomplete and not applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, texture->width, texture->height, 0, GL_RGB, GL_UNSIGNED_BYTE, texture->bytes.data());
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), name);

    // GL_REPLACE takes the texel as it is; the default mode would multiply it by the current
    // colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glTexCoord2d(0, 0);
    glVertex2d(0, 0);
    glTexCoord2d(1, 0);
    glVertex2d(30, 0);
    glTexCoord2d(1, 1);
    glVertex2d(30, 20);
    glTexCoord2d(0, 1);
    glVertex2d(0, 20);
    glEnd();
    // The zebra stripes' texture coordinates come from sphere-map generation.
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    // An error stays recorded until it is asked for, so this one check covers the calls before it
    // as well as the sphere-map settings.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    const std::optional<RgbImage> drawn = view->readPixels();
    ASSERT_TRUE(drawn);
    // The 30 x 20 view shows 3 x 2 texels, 10 pixels each way. Sampling the middle, such as (25,
    // 15) for texel (2, 1), stays clear of the borders between texels.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(at(*drawn, 10 * x + 5, 10 * y + 5), at(picture, x, y)) << "texel " << x << ", " << y;
    glDeleteTextures(1, &name);
}

TEST(OffscreenView, ViewsKeepTheirOwnPicturesAndShareTexturesWhenAsked)
{
    auto first = OffscreenView::create(8, 8);
    ASSERT_TRUE(first && first->makeCurrent());
    beginRepaint(*first, 1, 0, 0);
    GLuint name = 0;
    glGenTextures(1, &name);
    // A generated name becomes a texture only when it is first bound; without this, glIsTexture
    // would be false in the sharing view too.
    glBindTexture(GL_TEXTURE_2D, name);

    auto sharing = OffscreenView::create(4, 4, first.get());
    auto separate = OffscreenView::create(4, 4);
    ASSERT_TRUE(sharing && separate);
    ASSERT_TRUE(sharing->makeCurrent());
    EXPECT_FALSE(first->isCurrent());
    EXPECT_TRUE(glIsTexture(name));
    beginRepaint(*sharing, 0, 1, 0);
    ASSERT_TRUE(separate->makeCurrent());
    EXPECT_FALSE(glIsTexture(name));

    // The separate view is current here, so each readPixels has to switch to its own view. The
    // sharing view is read last and therefore stays current, and destroying the separate one does
    // not change that.
    EXPECT_EQ(at(*first->readPixels(), 7, 7), (Rgb{255, 0, 0}));
    EXPECT_EQ(at(*sharing->readPixels(), 0, 0), (Rgb{0, 255, 0}));
    separate.reset();
    EXPECT_TRUE(sharing->isCurrent()) << "readPixels left the view it read current";
}

TEST(OffscreenView, RefusesSizesOutsideItsRange)
{
    // In the last pair neither side is above kMaxSize, yet the two together are refused. Spelling
    // out std::pair in the first entry gives the list its element type.
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-1, 5}, {OffscreenView::kMaxSize + 1, 1}, {OffscreenView::kMaxSize, OffscreenView::kMaxSize}})
        EXPECT_FALSE(OffscreenView::create(w, h)) << w << " x " << h;
}

TEST(PngImage, RoundTripKeepsEveryPixelAndRejectsWhatIsNotAPng)
{
    cxtest::TempDirectory dir;
    RgbImage image = RgbImage::blank(5, 3);
    // The values wrap at 256, which still varies the bytes. A row has 5 * 3 = 15 picture bytes and
    // is padded beyond them; the padding is zeroed next so that whole buffers can be compared
    // after loading.
    for (std::size_t i = 0; i < image.bytes.size(); ++i)
        image.bytes[i] = uint8_t(i * 7);
    for (int32_t y = 0; y < 3; ++y) // padding is not part of the picture
        std::fill(image.pixel(0, y) + 15, image.pixel(0, y) + image.rowBytes(), 0);
    ASSERT_TRUE(cxplat::savePngImage(image, dir.file("p.png")));
    const std::optional<RgbImage> loaded = cxplat::loadPngImage(dir.file("p.png"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->bytes, image.bytes);

    std::ifstream in(dir.file("p.png"), std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The temporary stream closes at the end of the statement, so the half file is complete on
    // disk before it is loaded.
    std::ofstream(dir.file("cut.png"), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));
    std::ofstream(dir.file("text.png")) << "not a picture";
    EXPECT_FALSE(cxplat::loadPngImage(dir.file("cut.png")));
    EXPECT_FALSE(cxplat::loadPngImage(dir.file("text.png")));
    EXPECT_FALSE(cxplat::loadPngImage(dir.file("missing.png")));
    EXPECT_FALSE(cxplat::savePngImage(image, dir.file("no/folder/p.png")));
}

} // namespace
