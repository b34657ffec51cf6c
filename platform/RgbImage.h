// A 24-bit RGB picture in the row layout OpenGL reads and writes by default: rows from the
// bottom up, each padded to 4 bytes. BMP loading, PNG files and the offscreen view's
// read-back all use it, so an image goes to glTexImage2D as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cxplat {

struct RgbImage {
    int32_t width = 0;
    int32_t height = 0;
    // height rows of rowBytes() each, the bottom row first, 3 bytes (R, G, B) a pixel.
    std::vector<uint8_t> bytes;

    // Bytes of one row: 3 per pixel, rounded up to a multiple of 4 (GL's default alignment).
    static std::size_t rowBytesFor(int32_t width) { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t(3); }
    std::size_t rowBytes() const { return rowBytesFor(width); }

    // The largest picture the loaders accept: keeps a hostile header from sizing a huge buffer.
    static constexpr int64_t kMaxPixels = int64_t(1) << 26;
    static bool acceptableSize(int64_t width, int64_t height)
    {
        return width > 0 && height > 0 && width <= kMaxPixels && height <= kMaxPixels && width * height <= kMaxPixels;
    }

    // A black picture; the size must be acceptable.
    static RgbImage blank(int32_t width, int32_t height)
    {
        RgbImage image;
        image.width = width;
        image.height = height;
        image.bytes.assign(image.rowBytes() * static_cast<std::size_t>(height), 0);
        return image;
    }

    // Pixel (x, y) inside the picture, y counted from the bottom row as in GL window coordinates.
    uint8_t* pixel(int32_t x, int32_t y) { return bytes.data() + rowBytes() * static_cast<std::size_t>(y) + 3 * static_cast<std::size_t>(x); }
    const uint8_t* pixel(int32_t x, int32_t y) const { return const_cast<RgbImage*>(this)->pixel(x, y); }
};

} // namespace cxplat
