/*
 * Encodes RGB pictures as PNG data and reads PNG files back through libpng. Saving checks the
 * picture, encodes it into a string and hands the finished bytes to the file writer; loading
 * checks the signature, has readHeader set up the conversion to 8-bit RGB and then fills a new
 * picture. Both directions share topDownRows, which puts the picture's bottom-up rows into PNG's
 * order, and jumpOnError, which returns a libpng error to the setjmp of the helper then running.
 * The public functions hold the C++ objects and free the libpng structures after success and
 * failure alike.
 */
#include "platform/PngImage.h"

#include "foundation/Exception.h"
#include "foundation/SafeFileWrite.h"
#include "platform/DebugOutput.h"

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace cxplat {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports errors by longjmp. The calls that can fail run in the small functions
// below, whose frames hold no C++ objects, so the jump skips no destructor.
[[noreturn]] void jumpOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignoreWarning(png_structp, png_const_charp) {}

// Appends what libpng writes to the std::string behind the write pointer.
void appendBytes(png_structp png, png_bytep data, png_size_t size)
{
    // The flag carries the failure out of the catch block: an exception must not unwind through
    // libpng's C frames, and a longjmp out of the handler would leave the caught exception
    // unfinished.
    bool appended = true;
    try {
        static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
    } catch (...) {
        appended = false;
    }
    if (!appended)
        png_error(png, "out of memory");
}

// appendBytes leaves nothing pending. Given a null flush function, libpng would install its own,
// which takes the write pointer for a FILE.
void flushNothing(png_structp) {}

bool writeRows(png_structp png, png_infop info, std::string* bytes, uint32_t width, uint32_t height, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, bytes, appendBytes, flushNothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

bool readHeader(png_structp png, png_infop info, std::FILE* file, uint32_t* width, uint32_t* height)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    // Must come before png_read_info, which checks the header's width and height against these
    // limits.
    png_set_user_limits(png, static_cast<uint32_t>(RgbImage::kMaxPixels), static_cast<uint32_t>(RgbImage::kMaxPixels));
    png_read_info(png, info);
    // Expanding turns palettes and low-bit grey into 8-bit samples and transparency into alpha,
    // which the later steps drop or widen. A 16-bit grey picture with alpha thus goes from two
    // channels to three of 8 bits.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    // Until this call the info still describes the file's own format, and the check below would
    // refuse a grey picture.
    png_read_update_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    return png_get_bit_depth(png, info) == 8 && png_get_channels(png, info) == 3;
}

bool readRows(png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    // Reading on to the end chunk makes a file that is cut off after its last row fail too.
    png_read_end(png, info);
    return true;
}

// Row pointers from the top row down, as PNG orders them.
std::vector<png_bytep> topDownRows(RgbImage& image)
{
    // For a height of 3, the entries point to picture rows 2, 1 and 0.
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (int32_t i = 0; i < image.height; ++i)
        rows[static_cast<std::size_t>(i)] = image.pixel(0, image.height - 1 - i);
    return rows;
}

} // namespace

bool savePngImage(const RgbImage& image, const std::filesystem::path& path, std::string* why)
{
    const auto failed = [&](const std::string& reason) {
        if (why)
            *why = reason;
        else
            outputDebugString(("The picture " + path.string() + " is not saved: " + reason + "\n").c_str());
        return false;
    };
    if (!RgbImage::acceptableSize(image.width, image.height) || image.bytes.size() != image.rowBytes() * static_cast<std::size_t>(image.height))
        return failed("the picture is inconsistent");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng only reads the rows; the row list merely lacks const.
    std::vector<png_bytep> rows = topDownRows(const_cast<RgbImage&>(image));
    // The picture is made in memory and then written safely: a failure leaves no half file.
    std::string bytes;
    const bool encoded = info && writeRows(png, info, &bytes, static_cast<uint32_t>(image.width),
                                           static_cast<uint32_t>(image.height), rows.data());
    png_destroy_write_struct(&png, &info);
    if (!encoded)
        return failed("libpng cannot encode it");
    try {
        cx4::writeFileSafely(path.string(), bytes);
    } catch (const cxex& e) {
        return failed(e.getMessage());
    }
    return true;
}

std::optional<RgbImage> loadPngImage(const std::filesystem::path& path)
{
    FileHandle file(std::fopen(path.c_str(), "rb"));
    std::array<png_byte, 8> signature{};
    if (!file || std::fread(signature.data(), 1, signature.size(), file.get()) != signature.size()
        || png_sig_cmp(signature.data(), 0, signature.size()) != 0)
        return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::optional<RgbImage> image;
    uint32_t width = 0;
    uint32_t height = 0;
    if (info) {
        // The signature check has already consumed these bytes, so libpng must not expect them
        // again.
        png_set_sig_bytes(png, static_cast<int>(signature.size()));
        if (readHeader(png, info, file.get(), &width, &height) && RgbImage::acceptableSize(width, height)) {
            image = RgbImage::blank(static_cast<int32_t>(width), static_cast<int32_t>(height));
            std::vector<png_bytep> rows = topDownRows(*image);
            if (!readRows(png, info, rows.data()))
                image.reset();
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

} // namespace cxplat
