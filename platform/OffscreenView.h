// A model view's drawing surface: an offscreen OpenGL context (OSMesa) with a colour, depth
// and stencil buffer of the view's size. The simulated host makes it current for a repaint,
// during which the add-in draws with plain OpenGL 1.1 calls; tests read the pixels back.
#pragma once

#include "platform/RgbImage.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

struct osmesa_context;

namespace cxplat {

class OffscreenView {
public:
    static constexpr int32_t kMaxSize = 16384;

    // A view of width x height pixels (each 1 to kMaxSize, and no more pixels than a picture
    // holds: RgbImage::acceptableSize); with shareWith, its textures and display lists are
    // shared with that view's context. Null when it cannot be made.
    static std::unique_ptr<OffscreenView> create(int32_t width, int32_t height, const OffscreenView* shareWith = nullptr);
    ~OffscreenView();
    OffscreenView(const OffscreenView&) = delete;
    OffscreenView& operator=(const OffscreenView&) = delete;

    int32_t width() const { return mWidth; }
    int32_t height() const { return mHeight; }

    // Binds the view's context and buffers to this thread; OpenGL calls then draw into it.
    bool makeCurrent();
    bool isCurrent() const;
    // Leaves the thread without a current context.
    static void releaseCurrent();

    // Finishes the drawing (the view becomes current) and returns the colour buffer; nothing
    // when the context cannot be made current.
    std::optional<RgbImage> readPixels();
    // readPixels written as a PNG file; false when it cannot be written.
    bool savePng(const std::filesystem::path& path);

private:
    OffscreenView(osmesa_context* context, int32_t width, int32_t height);

    osmesa_context* mContext;
    int32_t mWidth;
    int32_t mHeight;
    std::vector<uint8_t> mColour; // RGBA, bottom row first: the buffer OSMesa draws into
};

} // namespace cxplat
