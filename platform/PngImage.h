// PNG files of RGB pictures (libpng): the offscreen view saves its pixels with it and tests
// read the saved files back to check what was drawn.
#pragma once

#include "platform/RgbImage.h"

#include <filesystem>
#include <optional>
#include <string>

namespace cxplat {

// Writes the picture as an 8-bit RGB PNG (top row first, as PNG stores it), replacing the
// file only when complete (foundation/SafeFileWrite.h); false when the picture is
// inconsistent or the file cannot be written. Why goes to why when given, else to the
// debugger output.
bool savePngImage(const RgbImage& image, const std::filesystem::path& path, std::string* why = nullptr);

// The picture of a PNG file of any colour type, reduced to 8-bit RGB (alpha dropped, grey
// expanded); nothing when the file is missing, not a PNG, damaged or too large.
std::optional<RgbImage> loadPngImage(const std::filesystem::path& path);

} // namespace cxplat
