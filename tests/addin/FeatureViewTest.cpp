// The host's picture of an imported feature, read back pixel by pixel: seen from an isometric
// camera framed on the bodies, shaded by two lights so that relief shows as a spread of
// shades (none on a flat sheet), with the sheets' open borders drawn as edges; faces and
// edges sampled per knot span so that a torus's outline is smooth.
#include "AddinFixture.h"
#include "fixtures/ElemRefresh.h"
#include "fixtures/ExampleModels.h"
#include "fixtures/SaddleGrid.h"
#include "platform/HostDocument.h"
#include "platform/HostFeatures.h"
#include "platform/HostModeler.h"
#include "platform/HostModelerObject.h"
#include "platform/HostViews.h"
#include "platform/OffscreenView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace addintest {
namespace {

using Rgb = std::array<uint8_t, 3>;
constexpr Rgb kBackground{204, 214, 230};
constexpr int32_t kWidth = 800, kHeight = 600;

Rgb pixelOf(const cxplat::RgbImage& image, int32_t x, int32_t y)
{
    const uint8_t* p = image.pixel(x, y);
    return {p[0], p[1], p[2]};
}

int luminance(const Rgb& c) { return (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000; }

class FeatureViewTest : public AddinFixture {
protected:
    void SetUp() override
    {
        cxplat::HostSettings settings;
        settings.viewWidth = kWidth;
        settings.viewHeight = kHeight;
        startHost(settings);
        ASSERT_EQ(connect(), S_OK);
    }

    // Opens the model text as a file: the feature's bodies land in the active part.
    cxplat::HostModelDoc* open(const std::string& name, const std::string& text)
    {
        const std::filesystem::path path = files.file(name);
        std::ofstream(path, std::ios::binary) << text;
        if (host->openFile(path) != S_OK)
            return nullptr;
        return host->activeDocument();
    }

    // A 6 x 6 grid over [0, 6]^2, flat or with a hill and a hollow.
    static std::string gridText(bool bumps)
    {
        cxtest::SaddleGrid grid(6, 6, true);
        auto& grips = static_cast<cx4::ExGrip*>(grid.surface.findExtension(0))->grips();
        for (int32_t j = 0; j <= 6; ++j)
            for (int32_t i = 0; i <= 6; ++i)
                grips[static_cast<uint32_t>(grid.mesh.gridVert(i, j))].z =
                    bumps ? 1.2 * std::sin(i * 1.05) * std::sin(j * 0.52) : 0.0;
        std::string text;
        grid.surface.writeToString(text);
        return text;
    }

    cxplat::RgbImage picture(cxplat::HostModelView& view)
    {
        EXPECT_TRUE(host->repaint(view));
        const std::optional<cxplat::RgbImage> image = view.surface()->readPixels();
        EXPECT_TRUE(image.has_value());
        return image.value_or(cxplat::RgbImage::blank(1, 1));
    }

    cxtest::ElemRefresh refresh;
    cxtest::TempDirectory files;
};

TEST_F(FeatureViewTest, TheTopViewFramesTheBodiesOnTheirExtent)
{
    cxplat::HostModelDoc* part = open("flat.cxm", gridText(false));
    ASSERT_NE(part, nullptr);
    cxplat::HostModelView& view = *host->activeView();
    ASSERT_TRUE(view.fitBodies());
    // The sheet spans [0, 6]^2 in x and y: centred, and its height fills 0.9 of the window.
    EXPECT_NEAR(view.camera().centre[0], 3.0, 1e-9);
    EXPECT_NEAR(view.camera().centre[1], 3.0, 1e-9);
    EXPECT_NEAR(view.camera().scale, 0.9 * kHeight / 6.0, 1e-9);
    EXPECT_TRUE(view.repaintPending());

    // Nothing to frame: the camera stays.
    cxplat::HostModelDoc* empty = host->newPart();
    cxplat::HostModelView& other = *empty->activeView();
    const cxplat::HostCamera before = other.camera();
    EXPECT_FALSE(other.fitBodies());
    EXPECT_EQ(other.camera().scale, before.scale);
}

TEST_F(FeatureViewTest, AnIsometricPictureIsFramedShadedWithReliefAndEdged)
{
    struct Case {
        const char* what;
        bool bumps;
    };
    for (const Case c : {Case{"bumpy grid", true}, Case{"flat grid", false}}) {
        cxplat::HostModelDoc* part = open(std::string(c.bumps ? "bumpy" : "flat") + ".cxm", gridText(c.bumps));
        ASSERT_NE(part, nullptr) << c.what;
        cxplat::HostModelView& view = *host->activeView();
        view.setCamera(cxplat::HostCamera::isometric());
        ASSERT_TRUE(view.fitBodies()) << c.what;
        const cxplat::RgbImage image = picture(view);
        ASSERT_EQ(image.width, kWidth);
        ASSERT_EQ(image.height, kHeight);
        if (const char* keep = std::getenv("CX_KEEP_PICTURES"))
            view.surface()->savePng(std::filesystem::path(keep) / (std::string(c.bumps ? "bumpy" : "flat") + ".png"));

        // Framed: the bodies cover a fair part of the picture and reach across most of it,
        // but never its outermost pixels.
        int64_t covered = 0;
        int32_t left = kWidth, right = -1, bottom = kHeight, top = -1, onFrame = 0;
        std::vector<int> shades;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const Rgb p = pixelOf(image, x, y);
                if (p == kBackground)
                    continue;
                ++covered;
                left = std::min(left, x);
                right = std::max(right, x);
                bottom = std::min(bottom, y);
                top = std::max(top, y);
                onFrame += x < 2 || y < 2 || x >= kWidth - 2 || y >= kHeight - 2;
                if (p != cxplat::kHostEdgeColour)
                    shades.push_back(luminance(p));
            }
        EXPECT_GT(covered, int64_t{kWidth} * kHeight / 4) << c.what;
        EXPECT_EQ(onFrame, 0) << c.what;
        EXPECT_TRUE(right - left > 0.85 * kWidth || top - bottom > 0.85 * kHeight) << c.what;

        // Shaded: relief gives a spread of grey levels, a flat sheet one level.
        ASSERT_FALSE(shades.empty()) << c.what;
        std::sort(shades.begin(), shades.end());
        const int spread = shades[shades.size() * 95 / 100] - shades[shades.size() * 5 / 100];
        if (c.bumps)
            EXPECT_GE(spread, 60) << c.what;
        else
            EXPECT_LE(spread, 2) << c.what;

        // Edged: coming in from the left, a row meets the sheet at its border, drawn as an edge.
        int32_t rows = 0, edged = 0;
        for (int32_t y = bottom + 3; y <= top - 3; ++y) {
            int32_t x = 0;
            while (x < kWidth && pixelOf(image, x, y) == kBackground)
                ++x;
            if (x == kWidth)
                continue;
            ++rows;
            edged += pixelOf(image, x, y) == cxplat::kHostEdgeColour || pixelOf(image, x + 1, y) == cxplat::kHostEdgeColour;
        }
        EXPECT_GT(rows, kHeight / 3) << c.what;
        EXPECT_GE(edged, rows * 95 / 100) << c.what;
        host->closeDocument(*part);
    }
}

TEST_F(FeatureViewTest, FacesAndEdgesAreSampledPerKnotSpan)
{
    cxplat::HostModelDoc* part = open("torus.cxm", cxtest::exampleText("torus8x4.cxm"));
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->features().size(), 1u);
    ASSERT_EQ(part->features().front()->bodies().size(), 1u);
    const cxplat::HostBody& body = *part->features().front()->bodies().front()->body();

    // One face of 8 x 4 knot spans round the torus, 8 cells each.
    const std::vector<cxplat::HostFaceSamples>& faces = body.faceSamples(8);
    ASSERT_EQ(faces.size(), 1u);
    const std::array<int32_t, 2> cells = {std::max(faces[0].uSegments, faces[0].vSegments),
                                          std::min(faces[0].uSegments, faces[0].vSegments)};
    EXPECT_EQ(cells, (std::array<int32_t, 2>{64, 32}));
    EXPECT_EQ(faces[0].points.size(), std::size_t(65 * 33 * 3));
    // Its two seams, neither on an open border, each a closed curve of 8 or 4 spans.
    const std::vector<cxplat::HostEdgeSamples>& edges = body.edgeSamples(8);
    ASSERT_EQ(edges.size(), 2u);
    std::vector<std::size_t> points;
    for (const cxplat::HostEdgeSamples& edge : edges) {
        EXPECT_FALSE(edge.border);
        ASSERT_GE(edge.points.size(), 6u);
        const std::size_t last = edge.points.size() - 3;
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(edge.points[k], edge.points[last + k], 1e-9);
        points.push_back(edge.points.size() / 3);
    }
    std::sort(points.begin(), points.end());
    EXPECT_EQ(points, (std::vector<std::size_t>{33, 65}));

    // At most kMaxSegments cells a direction, whatever is asked.
    const std::vector<cxplat::HostFaceSamples>& bounded = body.faceSamples(1000);
    EXPECT_EQ(bounded[0].uSegments, cxplat::HostBody::kMaxSegments);
    EXPECT_EQ(bounded[0].vSegments, cxplat::HostBody::kMaxSegments);
}

} // namespace
} // namespace addintest
