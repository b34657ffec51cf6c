// The symmetry extension as the surface sees it: the example model with a complete mirror,
// copies, sizes, the validity hook and the removal a merge asks for.
#include "fixtures/ExampleModels.h"
#include "fixtures/TestMeshes.h"
#include "grips/ExGrip.h"
#include "surface/CorvexSurface.h"
#include "surface/ElementHandles.h"
#include "surface/TopologyManip.h"
#include "symmetry/AxialSymmetry.h"
#include "symmetry/ExSymmetry.h"
#include "symmetry/FnSymmetry.h"
#include "symmetry/RadialSymmetry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

using namespace cx4;

namespace {

using cxtest::exampleText;

// Checks the symmetry extension through a surface's life: reading and writing, validity checks,
// copying, and removal at a commit step with its undo. Serialized text serves as the measure of
// equality, so a round trip or an undo passes only if the whole written surface matches.
// Symmetries are handed over to the extension, which is added under number 105 and afterwards
// reached through the surface or FnSymmetry. A small stub symmetry stands in where only the
// failure path of the check matters.
std::string textOf(const Geometry& geometry)
{
    std::string text;
    geometry.writeToString(text);
    return text;
}

} // namespace

TEST(ExSymmetry, TheMirrorExampleIsCompleteAndItsGripsAreMirrored)
{
    const std::string text = exampleText("mirror4x2.cxm");
    CorvexSurface surface;
    ASSERT_TRUE(surface.readFromString(text));
    EXPECT_EQ(textOf(surface), text);
    const FnSymmetry fn(surface);
    ASSERT_EQ(fn.getSymmetryCount(), 1);
    const SymmetryBase& mirror = *fn.getSymmetry(0);
    Matrix4 toImage;
    // A reflection is its own inverse, so this one matrix is applied to vertices on both sides of
    // the plane.
    mirror.getTransform(toImage, 0, 1, false);
    const ExGrip& grips = *findGripExtension(surface);

    int32_t onPlane = 0;
    for (auto it = surface.verts().begin(); it != surface.verts().end(); ++it) {
        const int32_t v = static_cast<int32_t>(it.index());
        SCOPED_TRACE(v);
        // A root stores its image as forward partner and the image stores its root as backward
        // partner, so the second lookup covers the vertices on the copy side.
        const int32_t image = fn.getVertReflection(v, true, 0) != -1 ? fn.getVertReflection(v, true, 0)
                                                                      : fn.getVertReflection(v, false, 0);
        ASSERT_NE(image, -1);
        // A vertex on the plane is its own image; three of them are expected in this model.
        onPlane += image == v;
        // Grips are indexed by vertex number, and the comparison is exact, so the model's
        // coordinates have to mirror without rounding.
        const Point<3, double, 1> mapped = toImage.transform(grips.grips()[v]);
        EXPECT_EQ(mapped, grips.grips()[static_cast<uint32_t>(image)]);
    }
    EXPECT_EQ(onPlane, 3);
    for (auto it = surface.edges().begin(); it != surface.edges().end(); ++it) {
        const int32_t e = static_cast<int32_t>(it.index());
        // A root edge reaches its whole orbit going forward; an edge on the copy side does not,
        // and has to report copy index 1 instead.
        EXPECT_TRUE(fn.hasFullEdgeOrbit(e, 0) || fn.getEdgeCopyIndex(e, 0) == 1) << e;
    }
    for (auto it = surface.faces().begin(); it != surface.faces().end(); ++it) {
        const int32_t f = static_cast<int32_t>(it.index());
        const bool root = fn.getFaceCopyIndex(f, 0) == 0;
        // Goes to the partner and back: a root steps forward then backward, a copy backward then
        // forward, and both must end at f.
        EXPECT_EQ(fn.getFaceReflection(fn.getFaceReflection(f, root, 0), !root, 0), f) << f;
        EXPECT_FALSE(fn.hasUnreflectedCorner(f, 0)) << f;
    }
}

namespace {

// A mirror whose checks fail with one line naming its index.
class FailingCheck final : public SymmetryBase {
public:
    explicit FailingCheck(ExSymmetry* owner) : SymmetryBase(owner, SymmetryFrame{}) {}
    std::unique_ptr<SymmetryBase> clone(ExSymmetry* owner) const override
    {
        // The clone gets the new owner, not the one this object was built with.
        return std::make_unique<FailingCheck>(owner);
    }
    void setVertReflection(ReflectionPair, bool) override {}
    void setEdgeReflection(ReflectionPair, bool) override {}
    void setFaceReflection(ReflectionPair, bool) override {}
    int32_t getVertReflection(int32_t, bool) const override { return -1; }
    int32_t getEdgeReflection(int32_t, bool) const override { return -1; }
    int32_t getFaceReflection(int32_t, bool) const override { return -1; }
    bool isVertSelfSymmetric(const VertHandle&) const override { return false; }
    bool isEdgeSelfSymmetric(const EdgeHandle&) const override { return false; }
    bool isFaceSelfSymmetric(const FaceHandle&) const override { return false; }
    // Two copies, as for a mirror, though the stub keeps no partners and answers -1 to every
    // lookup.
    uint32_t copyCount() const override { return 2; }
    int64_t dynamicSize() const override { return 0; }
    int64_t objectSize() const override { return sizeof(*this); }
    int32_t type() const override { return 0; }
    Matrix4& getTransform(Matrix4& out, int32_t, int32_t, bool) const override
    {
        out.setIdentity();
        return out;
    }
    bool isValid(std::ostream& report, int32_t index) const override
    {
        report << "failed " << index << "\n";
        return false;
    }
};

} // namespace

TEST(ExSymmetry, TheCheckAsksEverySymmetryAlsoAfterAFailure)
{
    CorvexSurface surface;
    auto& symmetries = dynamic_cast<ExSymmetry&>(*surface.addExtension(105));
    std::ostringstream report;
    // With no symmetries there is nothing to fail, so the empty extension counts as valid.
    EXPECT_TRUE(symmetries.checkValid(report));
    symmetries.addSymmetry(std::make_unique<FailingCheck>(&symmetries), true);
    symmetries.addSymmetry(std::make_unique<FailingCheck>(&symmetries), true);
    EXPECT_FALSE(symmetries.checkValid(report));
    // The second line proves that the loop goes on after the first failure; the number is the
    // symmetry's position in the list.
    EXPECT_EQ(report.str(), "failed 0\nfailed 1\n");
}

TEST(ExSymmetry, ACopyClonesEverySymmetryAndClearsTheRemoveMark)
{
    CorvexSurface surface;
    auto& symmetries = dynamic_cast<ExSymmetry&>(*surface.addExtension(105));
    auto mirror = std::make_unique<AxialSymmetry>(&symmetries);
    mirror->setFaceReflection({0, 1}, true);
    symmetries.addSymmetry(std::move(mirror), true);
    // Passing false inserts at the front, so the rotation becomes index 0 and the mirror moves to
    // index 1, which the checks on the copy rely on.
    symmetries.addSymmetry(std::make_unique<RadialSymmetry>(&symmetries, SymmetryFrame{}, 5u, 1.0), false);
    symmetries.setRemoveMark(true);
    EXPECT_GT(symmetries.memoryUsage(),
              static_cast<int64_t>(sizeof(AxialSymmetry) + sizeof(RadialSymmetry)));

    CorvexSurface copy(surface);
    const ExSymmetry* copied = findSymmetryExtension(copy);
    ASSERT_NE(copied, nullptr);
    EXPECT_FALSE(copied->removeMark());
    ASSERT_EQ(copied->symmetryCount(), 2);
    EXPECT_EQ(copied->symmetryAt(0)->type(), 1);
    // A cloned symmetry must point at the copied extension, not at the source's.
    EXPECT_EQ(copied->symmetryAt(1)->owner(), copied);
    EXPECT_NE(copied->symmetryAt(1), symmetries.symmetryAt(1));
    // The mirror's face link 0 to 1 was set before the copy and must have come along.
    EXPECT_EQ(copied->symmetryAt(1)->getFaceReflection(0, true), 1);
    // An index past the end gives null.
    EXPECT_EQ(copied->symmetryAt(2), nullptr);
}

TEST(ExSymmetry, AMarkedExtensionLeavesAtTheNextCommitStep)
{
    CorvexSurface surface;
    TopologyManip build(surface);
    cxtest::buildRegularGrid(build, 1, 1);
    auto& symmetries = dynamic_cast<ExSymmetry&>(*surface.addExtension(105));
    symmetries.addSymmetry(std::make_unique<AxialSymmetry>(&symmetries), true);
    const std::string before = textOf(surface);

    // A second manip is used so that the replay below undoes only the commit step and not the
    // building of the grid.
    TopologyManip manip(surface);
    manip.commitStep();
    ASSERT_NE(surface.findExtension(105), nullptr); // unmarked: stays

    symmetries.setRemoveMark(true);
    // The mark switches the symmetry off at once, before any commit has removed the extension.
    EXPECT_FALSE(FnSymmetry(surface).isSymmetryActive(0));
    manip.commitStep();
    EXPECT_EQ(surface.findExtension(105), nullptr);
    manip.replay(false);
    ASSERT_NE(surface.findExtension(105), nullptr);
    // The mark was set by hand, outside the manip, so it is cleared by hand too. The reference
    // dates from before the removal, so undo has to bring back the very same extension object.
    symmetries.setRemoveMark(false);
    EXPECT_EQ(textOf(surface), before);
}
