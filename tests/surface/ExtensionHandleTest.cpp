#include "surface/ExtensionHandle.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/TestMeshes.h"
#include "grips/CompoundGrip.h"
#include "grips/GripHandle.h"
#include "grips/OddGripMap.h"
#include "surface/CorvexSurface.h"
#include "surface/TopologyManip.h"

#include <gtest/gtest.h>

#include <memory>

using namespace cx4;

namespace {

// Two extension classes under one type id that no registration uses.
class NoteExtension : public Extension {
public:
    static constexpr int32_t kTypeId = 990001;
    using Extension::Extension;
    int32_t typeId() const override { return kTypeId; }
    int64_t memoryUsage() const override { return 0; }
    int64_t objectSize() const override { return sizeof(*this); }
    bool isCache() const override { return true; }
};

class OtherNoteExtension final : public NoteExtension {
public:
    using NoteExtension::NoteExtension;
};

class ImpostorExtension final : public Extension {
public:
    using Extension::Extension;
    int32_t typeId() const override { return NoteExtension::kTypeId; }
    int64_t memoryUsage() const override { return 0; }
    int64_t objectSize() const override { return sizeof(*this); }
    bool isCache() const override { return true; }
};

Point<3, double, 1> pointOf(int32_t grip) { return {double(grip), 0.0, 0.0, 1.0}; }

ExGrip& addGrips(CorvexSurface& surface, int32_t count)
{
    auto& grips = dynamic_cast<ExGrip&>(*surface.addExtension(0));
    for (int32_t g = 0; g < count; ++g)
        grips.grips().createAt(g, pointOf(g));
    return grips;
}

} // namespace

// The extension is looked up once per change of the counter: installing one without a touch
// is not seen, a touch makes the next use look again, and the wrong class reads as none.
TEST(ExtensionHandle, LooksTheExtensionUpAgainOnlyWhenTheCounterMoves)
{
    CorvexSurface surface;
    const ExtensionHandle<NoteExtension> handle(3, &surface);
    EXPECT_EQ(handle.stamp(), 0);
    EXPECT_EQ(handle.extension(), nullptr);
    EXPECT_EQ(handle.stamp(), surface.changeCounter());

    NoteExtension* note = dynamic_cast<NoteExtension*>(
        surface.setExtension(std::make_unique<NoteExtension>(&surface)));
    EXPECT_EQ(handle.extension(), nullptr);
    surface.touch();
    EXPECT_EQ(handle.cachedExtension(), nullptr);
    EXPECT_EQ(handle.extension(), note);
    EXPECT_FALSE(handle.refresh());

    // Replaced by an object of a derived class, then by one of an unrelated class.
    surface.setExtension(std::make_unique<OtherNoteExtension>(&surface));
    surface.touch();
    EXPECT_TRUE(handle.refresh());
    EXPECT_NE(dynamic_cast<OtherNoteExtension*>(handle.cachedExtension()), nullptr);
    surface.setExtension(std::make_unique<ImpostorExtension>(&surface));
    surface.touch();
    EXPECT_EQ(handle.extension(), nullptr);

    surface.removeExtension(NoteExtension::kTypeId);
    EXPECT_EQ(handle.extension(), nullptr);
    EXPECT_EQ(ExtensionHandle<NoteExtension>().extension(), nullptr); // no geometry
    EXPECT_EQ(handle.index(), 3);
    EXPECT_EQ(handle.geometry(), &surface);
}

TEST(GripHandle, WithoutAGripExtension)
{
    CorvexSurface surface;
    const GripHandle grip(7, &surface);
    EXPECT_FALSE(grip.isValid());
    EXPECT_FALSE(grip.isPrimary());
    EXPECT_TRUE(GripHandle(-1, &surface).isPrimary());
    EXPECT_EQ(grip.vert().index(), -1);
    EXPECT_EQ(grip.vert().surface(), &surface);
    EXPECT_EQ(grip.gripPos(), GripPos{});
    cxtest::DebugCapture reports;
    EXPECT_EQ(grip.point(), (Point<3, double, 1>{}));
    EXPECT_EQ(reports.count(), 1u);
}

TEST(GripHandle, WithoutAMapGripsFollowVertices)
{
    CorvexSurface surface;
    ExGrip& grips = addGrips(surface, 9);
    grips.grips().erase(4);
    const GripHandle grip(7, &surface);
    EXPECT_TRUE(grip.isValid());
    EXPECT_TRUE(grip.isPrimary());
    EXPECT_EQ(grip.vert().index(), 7);
    EXPECT_EQ(grip.point(), pointOf(7));
    EXPECT_EQ(grip.gripPos(), GripPos{});
    EXPECT_FALSE(GripHandle(4, &surface).isValid());
    EXPECT_FALSE(GripHandle(9, &surface).isValid());
    EXPECT_TRUE(GripHandle(20, &surface).isPrimary()); // its vertex is 20 too
}

// Vertex 2 has primary grip 6 and a compound grip of valence 3, spokes {1, 1, 1}: entries
// e0 .. e5 are grips 10 .. 15, two per sector.
TEST(GripHandle, WithAMapGripsKnowTheirVertexAndPlace)
{
    CorvexSurface surface;
    ExGrip& grips = addGrips(surface, 16);
    auto map = std::make_unique<OddGripMap>();
    map->setVertPrimaryGrip(2, 6);
    map->setGripVert(6, 2);
    CompoundGrip compound;
    compound.assign({1, 1, 1});
    for (int32_t e = 0; e < 6; ++e) {
        compound.setGrip(e, 10 + e);
        map->setGripVert(10 + e, 2);
    }
    map->setCompoundGrip(2, compound);
    grips.replaceOddGripMap(std::move(map));
    surface.touch();

    EXPECT_TRUE(GripHandle(6, &surface).isPrimary());
    EXPECT_EQ(GripHandle(6, &surface).gripPos(), GripPos{});
    const GripHandle e3(13, &surface);
    EXPECT_FALSE(e3.isPrimary());
    EXPECT_EQ(e3.vert().index(), 2);
    EXPECT_EQ(e3.gripPos(), (GripPos{1, 1, 1}));
    EXPECT_EQ(GripHandle(14, &surface).gripPos(), (GripPos{2, 1, 0}));
    // Grip 2 has no vertex in the map; grip 40 lies past its end.
    EXPECT_FALSE(GripHandle(2, &surface).isPrimary());
    EXPECT_EQ(GripHandle(40, &surface).vert().index(), -1);
}
