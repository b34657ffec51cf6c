/*
 * Checks that BMP pictures survive a save and a load, and that the loader turns down input it
 * cannot use by returning an empty optional. Files are built byte by byte in memory, written to a
 * temporary directory and loaded from there, so the expected layout does not depend on the saver.
 * In memory a picture holds RGB with row 0 at the bottom, while the file holds BGR. One test also
 * measures the process's peak memory through /proc and skips itself where that is not possible.
 */
#include "platform/BmpImage.h"

#include "fixtures/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using cxplat::RgbImage;

std::vector<uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // loader opens it. Opening also truncates, so a shorter case keeps no tail of the one before.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    // Low byte first whatever the host's byte order; b must already hold at + 4 bytes.
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// A BMP file as another program would write it: the two headers, then the pixel block.
std::vector<uint8_t> bmpFile(int32_t width, int32_t height, uint16_t bits, uint32_t compression, std::vector<uint8_t> pixels)
{
    std::vector<uint8_t> b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, uint32_t(54 + pixels.size()));
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, uint32_t(width));
    // A negative height wraps to its two's complement pattern, which marks the rows as stored
    // top-down.
    put32(b, 22, uint32_t(height));
    b[26] = 1;
    b[28] = uint8_t(bits);
    put32(b, 30, compression);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

RgbImage sample3x2()
{
    RgbImage image = RgbImage::blank(3, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            uint8_t* p = image.pixel(x, y);
            // The values tell channels, columns and rows apart, so a swap or flip shows: pixel (2,
            // 1) is 21, 101, 203.
            p[0] = uint8_t(10 * x + 1);
            p[1] = uint8_t(100 + y);
            p[2] = uint8_t(200 + x + y);
        }
    return image;
}

TEST(BmpImage, WritesBottomUpBgrRowsPaddedToFourBytesAndReadsThemBack)
{
    cxtest::TempDirectory dir;
    const RgbImage image = sample3x2();
    // Three pixels take 9 bytes, rounded up to 12.
    ASSERT_EQ(image.rowBytes(), 12u);
    ASSERT_TRUE(cxplat::saveBmpImage(image, dir.file("a.bmp")));

    const std::vector<uint8_t> file = readBytes(dir.file("a.bmp"));
    ASSERT_EQ(file.size(), 54u + 2 * 12);
    // Bottom row first, blue byte first.
    EXPECT_EQ(file[54], 200);
    EXPECT_EQ(file[55], 100);
    EXPECT_EQ(file[56], 1);
    EXPECT_EQ(file[54 + 12 + 3 * 2 + 2], 21); // pixel (2, 1), red

    const std::optional<RgbImage> loaded = cxplat::loadBmpImage(dir.file("a.bmp"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->width, 3);
    EXPECT_EQ(loaded->height, 2);
    // Compares whole buffers, row padding included.
    EXPECT_EQ(loaded->bytes, image.bytes);
}

TEST(BmpImage, TopDownFilesComeOutBottomRowFirst)
{
    cxtest::TempDirectory dir;
    // One pixel a row, padded to 4 bytes: the top row is red, the bottom row blue.
    writeBytes(dir.file("t.bmp"), bmpFile(1, -2, 24, 0, {0, 0, 255, 0, 255, 0, 0, 0}));
    const std::optional<RgbImage> loaded = cxplat::loadBmpImage(dir.file("t.bmp"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->height, 2);
    EXPECT_EQ(std::vector<uint8_t>(loaded->pixel(0, 0), loaded->pixel(0, 0) + 3), (std::vector<uint8_t>{0, 0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(loaded->pixel(0, 1), loaded->pixel(0, 1) + 3), (std::vector<uint8_t>{255, 0, 0}));
}

TEST(BmpImage, RejectsFilesItCannotReadWithoutFailingHard)
{
    cxtest::TempDirectory dir;
    // Two pixels take 6 bytes, padded to 8, so two rows need exactly 16.
    const std::vector<uint8_t> good = bmpFile(2, 2, 24, 0, std::vector<uint8_t>(16, 7));
    writeBytes(dir.file("good.bmp"), good);
    ASSERT_TRUE(cxplat::loadBmpImage(dir.file("good.bmp"))) << "the cases below differ from this file";

    auto truncated = good;
    truncated.resize(good.size() - 1);
    auto wrongMagic = good;
    wrongMagic[0] = 'X';
    auto offsetPastEnd = good;
    // Adding the 16 pixel bytes to this offset wraps to 0 in 32 bits, so a bounds check done in
    // that width would let it through.
    put32(offsetPastEnd, 10, 0xFFFFFFF0u);
    auto headerOnly = good;
    // Ends just before the compression field at byte 30.
    headerOnly.resize(30);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"truncated pixels", truncated},
        {"not a bitmap", wrongMagic},
        {"pixel offset past the end", offsetPastEnd},
        {"header cut short", headerOnly},
        {"empty file", {}},
        {"8 bits a pixel", bmpFile(2, 2, 8, 0, std::vector<uint8_t>(16, 7))},
        {"run-length compressed", bmpFile(2, 2, 24, 1, std::vector<uint8_t>(16, 7))},
        {"zero width", bmpFile(0, 2, 24, 0, {})},
        {"huge size announced", bmpFile(1 << 30, 1 << 30, 24, 0, std::vector<uint8_t>(16, 7))},
        {"most negative height", bmpFile(1, INT32_MIN, 24, 0, std::vector<uint8_t>(16, 7))},
    };
    for (const auto& c : cases) {
        writeBytes(dir.file("bad.bmp"), c.bytes);
        EXPECT_FALSE(cxplat::loadBmpImage(dir.file("bad.bmp"))) << c.what;
    }
    EXPECT_FALSE(cxplat::loadBmpImage(dir.file("missing.bmp")));
    EXPECT_FALSE(cxplat::loadBmpImage(dir.path()));
}

// The peak resident memory of this process, in KiB, since the last reset; -1 when unknown.
long peakResidentKb()
{
    // Without /proc the stream fails to open, the loop never runs and the result is -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

bool resetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    // On Linux, writing 5 here resets the peak to the current resident size.
    clear << "5";
    // Pushes the write out now, so that a refusal by the kernel shows in the returned stream
    // state.
    clear.flush();
    return static_cast<bool>(clear);
}

TEST(BmpImage, ASmallFileClaimingAHugePictureIsRefusedBeforeTheAllocation)
{
    cxtest::TempDirectory dir;
    // 8192 x 8192 is the most the loader takes: 192 MiB of pixels, claimed by 54 bytes.
    ASSERT_TRUE(RgbImage::acceptableSize(8192, 8192));
    writeBytes(dir.file("claim.bmp"), bmpFile(8192, 8192, 24, 0, {}));
    ASSERT_EQ(readBytes(dir.file("claim.bmp")).size(), 54u);
    if (!resetPeakResident() || peakResidentKb() < 0)
        GTEST_SKIP() << "the peak memory of the process cannot be read here";
    // Read after the reset, so earlier tests' peaks cannot hide a new allocation.
    const long before = peakResidentKb();
    EXPECT_FALSE(cxplat::loadBmpImage(dir.file("claim.bmp")));
    // Filling 192 MiB of pixels would far exceed this 32 MiB allowance.
    EXPECT_LT(peakResidentKb() - before, 32 * 1024) << "KiB more at the peak";
}

TEST(BmpImage, SaveFailsOnAnInconsistentPictureOrAnUnwritablePath)
{
    cxtest::TempDirectory dir;
    RgbImage broken = sample3x2();
    // Leaves 23 bytes where two rows of 12 need 24.
    broken.bytes.pop_back();
    EXPECT_FALSE(cxplat::saveBmpImage(broken, dir.file("b.bmp")));
    EXPECT_FALSE(cxplat::saveBmpImage(sample3x2(), dir.file("no/such/folder/b.bmp")));
}

} // namespace
