/*
 * Converts between 24-bit BMP files and RgbImage. Loading checks the 54 header bytes and the file
 * size before it allocates the picture, then reads the pixel block in one go and fixes it in
 * place: row order first, then channel order. Saving builds header and pixels in one string, swaps
 * channels in that copy and hands it to the safe file writer. Pictures keep their rows bottom-up
 * with 4-byte padding, so the pixel block needs no repacking either way.
 */
#include "platform/BmpImage.h"

#include "foundation/Exception.h"
#include "foundation/SafeFileWrite.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <system_error>

namespace cxplat {

namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;
constexpr uint32_t kUncompressed = 0;

// BMP fields are little-endian; assembling them byte by byte works on any host byte order and at
// unaligned offsets.
uint32_t readU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void putU32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i)); }
void putU16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }

} // namespace

std::optional<RgbImage> loadBmpImage(const std::filesystem::path& path)
{
    std::error_code error;
    const auto fileSize = std::filesystem::file_size(path, error);
    if (error)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::array<uint8_t, kFileHeaderBytes + kInfoHeaderBytes> header{};
    if (!in || !in.read(reinterpret_cast<char*>(header.data()), header.size()))
        return std::nullopt;

    const uint8_t* info = header.data() + kFileHeaderBytes;
    const uint64_t dataOffset = readU32(header.data() + 10);
    const int64_t width = static_cast<int32_t>(readU32(info + 4));
    // Held in 64 bits so that negating the lowest 32-bit height, -2147483648, does not overflow
    // before the size check sees it.
    const int64_t signedHeight = static_cast<int32_t>(readU32(info + 8));
    const bool topDown = signedHeight < 0;
    const int64_t height = topDown ? -signedHeight : signedHeight;
    // A longer info header is accepted because its first 40 bytes have the same layout, and
    // dataOffset tells where the pixels start.
    if (header[0] != 'B' || header[1] != 'M' || readU32(info) < kInfoHeaderBytes || readU16(info + 12) != 1
        || readU16(info + 14) != 24 || readU32(info + 16) != kUncompressed || !RgbImage::acceptableSize(width, height))
        return std::nullopt;

    // BMP rows are padded to 4 bytes like ours, so the stored pixel block has our size. The
    // file must hold it before the picture is allocated: a small file may claim a huge one.
    const uint64_t dataBytes = RgbImage::rowBytesFor(static_cast<int32_t>(width)) * static_cast<uint64_t>(height);
    // The offset is compared with fileSize before the subtraction, which is unsigned and would
    // wrap to a huge value for an offset past the end.
    if (dataOffset < header.size() || dataOffset > fileSize || fileSize - dataOffset < dataBytes)
        return std::nullopt;
    RgbImage image = RgbImage::blank(static_cast<int32_t>(width), static_cast<int32_t>(height));
    in.seekg(static_cast<std::streamoff>(dataOffset));
    if (!in.read(reinterpret_cast<char*>(image.bytes.data()), static_cast<std::streamsize>(dataBytes)))
        return std::nullopt;

    // Mirrors the rows through one spare row. With height 5, rows 0 and 4 and rows 1 and 3 trade
    // places and row 2 stays.
    if (topDown) {
        std::vector<uint8_t> row(image.rowBytes());
        for (int32_t y = 0; y < image.height / 2; ++y) {
            uint8_t* lower = image.pixel(0, y);
            uint8_t* upper = image.pixel(0, image.height - 1 - y);
            std::copy(lower, lower + row.size(), row.begin());
            std::copy(upper, upper + row.size(), lower);
            std::copy(row.begin(), row.end(), upper);
        }
    }
    // BMP stores blue first, so bytes 0 and 2 of a pixel trade places. The padding is zeroed so
    // that stray file bytes do not stay in the picture; a width of 3 has 9 pixel bytes and 3 of
    // padding.
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t* rowStart = image.pixel(0, y);
        for (int32_t x = 0; x < image.width; ++x)
            std::swap(rowStart[3 * x], rowStart[3 * x + 2]);
        std::fill(rowStart + 3 * static_cast<std::size_t>(image.width), rowStart + image.rowBytes(), 0);
    }
    return image;
}

bool saveBmpImage(const RgbImage& image, const std::filesystem::path& path)
{
    // The byte count must match the dimensions, because the swap loop below indexes by them.
    if (!RgbImage::acceptableSize(image.width, image.height) || image.bytes.size() != image.rowBytes() * static_cast<std::size_t>(image.height))
        return false;
    // Zero-filled, so fields not set below, the compression among them, are written as 0.
    std::array<uint8_t, kFileHeaderBytes + kInfoHeaderBytes> header{};
    uint8_t* info = header.data() + kFileHeaderBytes;
    header[0] = 'B';
    header[1] = 'M';
    putU32(header.data() + 2, static_cast<uint32_t>(header.size() + image.bytes.size()));
    putU32(header.data() + 10, static_cast<uint32_t>(header.size()));
    putU32(info, static_cast<uint32_t>(kInfoHeaderBytes));
    putU32(info + 4, static_cast<uint32_t>(image.width));
    putU32(info + 8, static_cast<uint32_t>(image.height));
    putU16(info + 12, 1);
    putU16(info + 14, 24);
    putU32(info + 20, static_cast<uint32_t>(image.bytes.size()));

    std::string file(reinterpret_cast<const char*>(header.data()), header.size());
    file.append(reinterpret_cast<const char*>(image.bytes.data()), image.bytes.size());
    for (int32_t y = 0; y < image.height; ++y) {
        char* rowStart = file.data() + header.size() + image.rowBytes() * static_cast<std::size_t>(y);
        for (int32_t x = 0; x < image.width; ++x)
            std::swap(rowStart[3 * x], rowStart[3 * x + 2]);
    }
    try {
        cx4::writeFileSafely(path.string(), file);
    } catch (const cxex&) {
        return false;
    }
    return true;
}

} // namespace cxplat
