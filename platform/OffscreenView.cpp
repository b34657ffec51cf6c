/*
 * Renders OpenGL in software into plain memory. create makes an OSMesa context with its own zeroed
 * RGBA buffer, and makeCurrent binds the two to the calling thread for the drawing calls that
 * follow. readPixels makes the view current itself, waits for the drawing to finish and copies the
 * colours out; savePng builds on it.
 */
#include "platform/OffscreenView.h"

#include "platform/PngImage.h"

#include <GL/osmesa.h>

namespace cxplat {

namespace {
constexpr GLint kDepthBits = 24;
constexpr GLint kStencilBits = 8;
} // namespace

std::unique_ptr<OffscreenView> OffscreenView::create(int32_t width, int32_t height, const OffscreenView* shareWith)
{
    // Also bounds both sizes before the constructor multiplies them.
    if (width > kMaxSize || height > kMaxSize || !RgbImage::acceptableSize(width, height))
        return nullptr;
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, kDepthBits, kStencilBits, 0, shareWith ? shareWith->mContext : nullptr);
    if (!context)
        return nullptr;
    return std::unique_ptr<OffscreenView>(new OffscreenView(context, width, height));
}

OffscreenView::OffscreenView(osmesa_context* context, int32_t width, int32_t height)
    : mContext(context)
    , mWidth(width)
    , mHeight(height)
    , mColour(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0)
{
}

OffscreenView::~OffscreenView()
{
    // A context must not be destroyed while it is still bound to the thread.
    if (isCurrent())
        releaseCurrent();
    OSMesaDestroyContext(mContext);
}

bool OffscreenView::makeCurrent()
{
    // mColour is never resized, so the address given to OSMesa holds for the view's life.
    return OSMesaMakeCurrent(mContext, mColour.data(), GL_UNSIGNED_BYTE, mWidth, mHeight) == GL_TRUE;
}

bool OffscreenView::isCurrent() const
{
    return OSMesaGetCurrentContext() == mContext;
}

void OffscreenView::releaseCurrent()
{
    OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
}

std::optional<RgbImage> OffscreenView::readPixels()
{
    // The renderer may still be drawing into the buffer until the context finishes.
    if (!makeCurrent())
        return std::nullopt;
    glFinish();
    RgbImage image = RgbImage::blank(mWidth, mHeight);
    const uint8_t* source = mColour.data();
    // Drops the alpha byte of each pixel. source runs on from row to row, as the buffer has no
    // padding.
    for (int32_t y = 0; y < mHeight; ++y) {
        uint8_t* target = image.pixel(0, y);
        for (int32_t x = 0; x < mWidth; ++x, source += 4, target += 3) {
            target[0] = source[0];
            target[1] = source[1];
            target[2] = source[2];
        }
    }
    return image;
}

bool OffscreenView::savePng(const std::filesystem::path& path)
{
    const std::optional<RgbImage> image = readPixels();
    return image && savePngImage(*image, path);
}

} // namespace cxplat
