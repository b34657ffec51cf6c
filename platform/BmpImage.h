// Loading and writing of uncompressed 24-bit BMP files, in place of the OpenGL auxiliary
// library's BMP loader. The add-in's artist loads its zebra texture with it; tests write
// pictures with it.
#pragma once

#include "platform/RgbImage.h"

#include <filesystem>
#include <optional>

namespace cxplat {

// The picture of a 24-bit uncompressed BMP file (bottom-up or top-down rows); nothing when
// the file is missing, unreadable, truncated or of another kind.
std::optional<RgbImage> loadBmpImage(const std::filesystem::path& path);

// Writes the picture as a 24-bit bottom-up BMP file, safely (foundation/SafeFileWrite.h);
// false when it cannot be written, the old file staying as it was.
bool saveBmpImage(const RgbImage& image, const std::filesystem::path& path);

} // namespace cxplat
