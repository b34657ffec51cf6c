// Draws the bitmaps of the add-in's command group into a folder: the icon lists (five
// images side by side: 0 options, 1 and 2 unused, 3 box mode, 4 zebra stripes) and the main
// icons, each at 16 and 24 pixels. Usage: make_addin_icons OUTPUT_FOLDER
#include "platform/BmpImage.h"
#include "platform/RgbImage.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>

namespace {

using cxplat::RgbImage;

struct Colour {
    uint8_t r, g, b;
};
constexpr Colour kBackground{192, 192, 192}; // the host shows this grey as transparent
constexpr Colour kInk{32, 64, 128};
constexpr Colour kPaper{240, 240, 240};

// A picture of size x size in the cell at column cell; draw answers the colour of a pixel
// from its position in 0..1 (y upwards), or nothing for the background.
using Painter = std::function<const Colour*(double x, double y)>;

void paintCell(RgbImage& image, int cell, int size, const Painter& draw)
{
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const Colour* colour = draw((x + 0.5) / size, (y + 0.5) / size);
            const Colour& c = colour ? *colour : kBackground;
            uint8_t* p = image.pixel(cell * size + x, y);
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
}

const Colour* nothing(double, double)
{
    return nullptr;
}

// A gear: a ring with teeth.
const Colour* options(double x, double y)
{
    const double dx = x - 0.5, dy = y - 0.5;
    const double r = std::hypot(dx, dy);
    const double teeth = 0.36 + 0.06 * (std::cos(8 * std::atan2(dy, dx)) > 0 ? 1 : 0);
    return r > 0.14 && r < teeth ? &kInk : nullptr;
}

// The edges of a box in oblique view.
const Colour* boxMode(double x, double y)
{
    const double t = 0.07;
    auto frame = [&](double x0, double y0, double s) {
        const bool inside = x >= x0 && x <= x0 + s && y >= y0 && y <= y0 + s;
        return inside && (x < x0 + t || x > x0 + s - t || y < y0 + t || y > y0 + s - t);
    };
    return frame(0.12, 0.12, 0.55) || frame(0.33, 0.33, 0.55) ? &kInk : nullptr;
}

// Diagonal stripes on a disc.
const Colour* zebra(double x, double y)
{
    if (std::hypot(x - 0.5, y - 0.5) > 0.45)
        return nullptr;
    return std::fmod((x + y) * 4.0, 1.0) < 0.5 ? &kInk : &kPaper;
}

// The main icon: a curved patch outline with its corner points.
const Colour* mainIcon(double x, double y)
{
    const double curve = 0.25 + 0.5 * x + 0.15 * std::sin(x * 3.14159);
    if (std::abs(y - curve) < 0.07 && x > 0.1 && x < 0.9)
        return &kInk;
    if ((std::hypot(x - 0.12, y - 0.3) < 0.1) || (std::hypot(x - 0.88, y - 0.76) < 0.1))
        return &kInk;
    return nullptr;
}

bool write(const std::filesystem::path& folder, const char* name, int size, std::initializer_list<Painter> cells)
{
    RgbImage image = RgbImage::blank(size * static_cast<int>(cells.size()), size);
    int cell = 0;
    for (const Painter& draw : cells)
        paintCell(image, cell++, size, draw);
    if (cxplat::saveBmpImage(image, folder / name))
        return true;
    std::cerr << "make_addin_icons: cannot write " << (folder / name).string() << "\n";
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_addin_icons OUTPUT_FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const bool ok = write(folder, "large_icon_list.bmp", 24, {options, nothing, nothing, boxMode, zebra})
                    && write(folder, "small_icon_list.bmp", 16, {options, nothing, nothing, boxMode, zebra})
                    && write(folder, "large_main.bmp", 24, {mainIcon}) && write(folder, "small_main.bmp", 16, {mainIcon});
    return ok ? 0 : 1;
}
