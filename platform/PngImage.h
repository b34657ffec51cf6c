// PNG files of RGB pictures (libpng): the offscreen view saves its pixels with it and tests
// read the saved files back to check what was drawn.
#pragma once

#include "platform/RgbImage.h"

#include <filesystem>
#include <optional>

namespace cxplat {

// Writes the picture as an 8-bit RGB PNG (top row first, as PNG stores it); false when the
// picture is inconsistent or the file cannot be written.
bool savePngImage(const RgbImage& image, const std::filesystem::path& path);

// The picture of a PNG file of any colour type, reduced to 8-bit RGB (alpha dropped, grey
// expanded); nothing when the file is missing, not a PNG, damaged or too large.
std::optional<RgbImage> loadPngImage(const std::filesystem::path& path);

} // namespace cxplat
