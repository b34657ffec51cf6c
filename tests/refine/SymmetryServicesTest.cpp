/*
 * Checks a table of replaceable symmetry functions through the kernel calls that forward to it.
 * Most tests run on a fixture that empties the table, so a call on a surface with a symmetry
 * extension throws until the test installs a function of its own. The last test uses the plain
 * TEST macro and so sees the table as the program set it up.
 */
#include "refine/SymmetryServices.h"

#include "foundation/Exception.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"
#include "symmetry/ExSymmetry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Empties the table for one test and puts back what the symmetry subsystem installed.
class NothingInstalled : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The copy must come before the install, or TearDown would put back an empty table and
        // later tests would find no services.
        mSaved = cx4::installedSymmetryServices();
        cx4::installSymmetryServices({});
    }
    void TearDown() override { cx4::installSymmetryServices(mSaved); }

    cx4::SymmetryServices mSaved;
};

TEST_F(NothingInstalled, ASurfaceWithoutSymmetryExtensionNeedsNoService)
{
    cx4::CorvexSurface surface;
    EXPECT_FALSE(cx4::isAnySymmetryActive(surface));
    EXPECT_EQ(cx4::symmetryCountOf(surface), 0);
}

TEST_F(NothingInstalled, EveryCallNamesTheMissingService)
{
    cx4::CorvexSurface surface;
    // With the extension attached the calls have to consult the table; without one, the test and
    // the count answer false and 0 by themselves.
    surface.setExtension(std::make_unique<cx4::ExSymmetry>(&surface));
    cx4::TopologyManip manip(surface);
    std::vector<int32_t> faces;
    std::vector<cx4::FlagTriple> flags;
    // Each service text is spliced into the expected message, so "symmetry count" must give "The
    // symmetry count (symmetry) is not available in this build of the kernel".
    const struct {
        const char* service;
        std::function<void()> call;
    } cases[] = {
        {"symmetry test", [&] { cx4::isAnySymmetryActive(surface); }},
        {"symmetry count", [&] { cx4::symmetryCountOf(surface); }},
        {"symmetric images of a face", [&] { cx4::collectSymmetricFaceImages(surface, 0, faces); }},
        {"symmetric images of a flag", [&] { cx4::collectFlagImages(surface, {0, 0, 0}, flags); }},
        {"reflection registration", [&] { cx4::registerFlagReflections(manip, flags, flags); }},
        {"edge reflection clearing", [&] { cx4::clearEdgeReflectionsOf(manip, 0); }},
        {"face reflection clearing", [&] { cx4::clearFaceReflectionsOf(manip, 0); }},
        {"symmetry upkeep", [&] { cx4::updateSymmetriesAfterEdit(manip); }},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // Does not end the test, so the remaining rows still run.
            ADD_FAILURE() << c.service << ": nothing thrown";
        } catch (const cxex& e) {
            EXPECT_EQ(e.getMessage(), std::string("The ") + c.service +
                                          " (symmetry) is not available in this build of the kernel");
            EXPECT_EQ(e.getCode(), cxex::InvalidOperation);
        }
    }
}

TEST_F(NothingInstalled, AnInstalledServiceAnswersAndInstallingReturnsThePrevious)
{
    cx4::CorvexSurface surface;
    surface.setExtension(std::make_unique<cx4::ExSymmetry>(&surface));
    const auto three = [](const cx4::Geometry&) -> int32_t { return 3; };
    EXPECT_EQ(cx4::installSymmetryCount(three), nullptr);
    EXPECT_EQ(cx4::symmetryCountOf(surface), 3);
    // Installing null hands back the function set above; the cast turns the captureless lambda
    // into the pointer type being compared.
    EXPECT_EQ(cx4::installSymmetryCount(nullptr), static_cast<cx4::SymmetryCountFn>(three));
}

TEST(SymmetryServices, TheSymmetrySubsystemInstallsTheTest)
{
    // An extension without symmetries: installed, and nothing is active.
    cx4::CorvexSurface surface;
    surface.setExtension(std::make_unique<cx4::ExSymmetry>(&surface));
    EXPECT_FALSE(cx4::isAnySymmetryActive(surface));
}

} // namespace
