/*
 * Checks the process-wide table that ties an extension type id to its create function, copy
 * function and keywords, then the defaults of the extension base class and a surface's walk over
 * its extensions. Registrations cannot be taken back, so the tests share one growing table: those
 * that add to it either use ids of their own or first ask whether the id is taken. StandIn objects
 * carry a tag that tells which registration built them. Ids such as 424244 are left unregistered
 * on purpose, for the failing paths.
 */
#include "surface/ExtensionRegistry.h"

#include "fixtures/RecordingExtension.h"
#include "foundation/Exception.h"
#include "surface/CorvexSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <vector>

using cxtest::RecordingExtension;

namespace {

// Stands in for an extension type whose class another subsystem builds.
class StandIn : public cx4::Extension {
public:
    // Both values are given per object, so one class can play any type id. The tag has no meaning
    // to the registry; it only lets a test tell two factories of the same id apart.
    StandIn(cx4::Geometry* owner, int32_t typeId, int32_t tag)
        : cx4::Extension(owner), mTypeId(typeId), mTag(tag)
    {
    }
    int32_t typeId() const override { return mTypeId; }
    int64_t memoryUsage() const override { return 0; }
    int64_t objectSize() const override { return sizeof(*this); }
    bool isCache() const override { return false; }
    int32_t tag() const { return mTag; }

private:
    int32_t mTypeId;
    int32_t mTag;
};

// Id and tag are template arguments because the factory's parameters have room only for the owner.
// Each pair of values gives a separate function whose address can be registered.
template <int32_t Id, int32_t Tag>
cx4::Extension* createStandIn(cx4::Geometry* owner)
{
    return new StandIn(owner, Id, Tag);
}

template <int32_t Id, int32_t Tag>
cx4::Extension* copyStandIn(cx4::Geometry* owner, const cx4::Extension&)
{
    return new StandIn(owner, Id, Tag);
}

// Registrations made while a test runs; they stay for the rest of the process, as every
// registration does.
std::list<cx4::RegisterExtension>& lateRegistrations()
{
    // A list never moves its elements as it grows, so each registration object stays at the
    // address where it was constructed.
    static std::list<cx4::RegisterExtension> registrations;
    return registrations;
}

template <int32_t Id, int32_t Tag = 0>
void registerStandIn(const std::string& keywords)
{
    lateRegistrations().emplace_back(Id, &createStandIn<Id, Tag>, &copyStandIn<Id, Tag>, keywords);
}

} // namespace

TEST(ExtensionRegistry, KeywordsOfTheRegistrationStringsNameTheirTypes)
{
    // The real classes register these strings where they are built; stand in for those not
    // linked into this program yet.
    if (!cx4::isExtensionRegistered(0))
        registerStandIn<0>("0g 0m");
    if (!cx4::isExtensionRegistered(105))
        registerStandIn<105>("105sym 105plane 105isolate 105a 105r");
    if (!cx4::isExtensionRegistered(100001))
        registerStandIn<100001>("100001uvr 100001uv");

    EXPECT_EQ(cx4::keywordToTypeId("105plane"), 105);
    EXPECT_EQ(cx4::keywordToTypeId("105r"), 105);
    EXPECT_EQ(cx4::keywordToTypeId("100001uv"), 100001);
    EXPECT_EQ(cx4::keywordToTypeId("100001uvr"), 100001);
    EXPECT_EQ(cx4::keywordToTypeId("0g"), 0);
    EXPECT_EQ(cx4::keywordToTypeId("0m"), 0);
    EXPECT_EQ(cx4::keywordToTypeId("100004"), -1) << "a cache registers no keyword";
    EXPECT_EQ(cx4::keywordToTypeId(""), -1);
    // Only a whole keyword matches. The bare number is not a word of the registered string, and
    // the trailing space in the next check is not trimmed.
    EXPECT_EQ(cx4::keywordToTypeId("105"), -1);
    EXPECT_EQ(cx4::keywordToTypeId("105plane "), -1);
}

TEST(ExtensionRegistry, LaterRegistrationsWin)
{
    // Both strings contain 90101b, so that word moves to 90102, while 90101a still names the first
    // type.
    registerStandIn<90101, 1>("90101a 90101b");
    registerStandIn<90102, 2>("90101b");
    EXPECT_EQ(cx4::keywordToTypeId("90101a"), 90101);
    EXPECT_EQ(cx4::keywordToTypeId("90101b"), 90102) << "the keyword names the newer type";

    // The same id again with tag 3: the factories are replaced, but the words registered for the
    // id earlier stay in force.
    registerStandIn<90101, 3>("");
    cx4::CorvexSurface surface;
    auto* created = dynamic_cast<StandIn*>(cx4::createExtension(&surface, 90101));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->tag(), 3) << "the newer pair of factories";
    EXPECT_EQ(cx4::keywordToTypeId("90101a"), 90101) << "an empty string registers no word";
}

TEST(ExtensionRegistry, CreateInstallsWithoutTouchingAndReplaces)
{
    cx4::CorvexSurface surface;
    const int32_t counter = surface.changeCounter();
    cx4::Extension* first = cx4::createExtension(&surface, RecordingExtension::kTypeId);
    EXPECT_EQ(surface.findExtension(RecordingExtension::kTypeId), first);
    EXPECT_EQ(first->surface(), &surface);
    EXPECT_EQ(surface.changeCounter(), counter);
    // From here on first may only be compared as an address, because the surface has replaced that
    // object with the second one.
    cx4::Extension* second = cx4::createExtension(&surface, RecordingExtension::kTypeId);
    EXPECT_NE(first, second);
    EXPECT_EQ(surface.extensions().size(), 1u);

    // An unknown id throws from both calls. Copying an extension of an unknown id gives null
    // instead, as the next test shows.
    EXPECT_THROW(cx4::createExtension(&surface, 424244), cxex);
    EXPECT_THROW(cx4::makeExtension(&surface, 424244), cxex);
    EXPECT_FALSE(cx4::isExtensionRegistered(424244));
}

TEST(ExtensionRegistry, CopyGivesAFreeCopyForTheNewOwnerOrNull)
{
    cx4::CorvexSurface from;
    cx4::CorvexSurface to;
    auto& source = dynamic_cast<RecordingExtension&>(*from.addExtension(RecordingExtension::kTypeId));
    source.notes = {3, 4};
    // The caller owns the result. Its owner pointer already names the new surface, yet that
    // surface does not list it until somebody installs it.
    const std::unique_ptr<cx4::Extension> copy = cx4::copyExtension(&to, source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->surface(), &to);
    EXPECT_EQ(dynamic_cast<RecordingExtension&>(*copy).notes, source.notes);
    EXPECT_EQ(to.findExtension(RecordingExtension::kTypeId), nullptr) << "not installed";

    const StandIn unregistered(&from, 424245, 0);
    EXPECT_EQ(cx4::copyExtension(&to, unregistered), nullptr);
}

TEST(ExtensionRegistry, MakeKeyWritesTheTypeIdUnsignedBeforeTheTag)
{
    cx4::CorvexSurface surface;
    const StandIn grips(&surface, 0, 0);
    const StandIn sets(&surface, 100002, 0);
    EXPECT_EQ(grips.makeKey("ogm"), "0ogm");
    EXPECT_EQ(sets.makeKey("uname"), "100002uname");
    // Read as an unsigned 32-bit number, -1 is 4294967295, so a key never starts with a minus
    // sign.
    EXPECT_EQ(cx4::extensionKey(-1, "x"), "4294967295x");
}

TEST(ExtensionRegistry, BaseOperationsOwnNothing)
{
    cx4::CorvexSurface surface;
    const StandIn plain(&surface, 424246, 0);
    EXPECT_FALSE(plain.refersTo({0, 4}));
    // The second member of the pair is the index type. An end of 0 means an empty range, and -1
    // below means that no free index can be offered.
    EXPECT_EQ(plain.indexEnd(4), (cx4::TopoI{0, 4}));
    EXPECT_EQ(plain.nextFreeIndex({3, 4}), (cx4::TopoI{-1, 4}));
    EXPECT_EQ(plain.ownIndexTypeCount(), 0);
    EXPECT_EQ(plain.ownIndexType(0), -1);
    std::ostringstream report;
    EXPECT_TRUE(plain.checkValid(report));
    plain.writeText(report, "\n");
    EXPECT_EQ(report.str(), "");
}

// The walk over a surface's extensions goes in ascending type id over the extensions held when
// it started: one an earlier call removed is skipped (never called through a stale pointer),
// one an earlier call installed waits for the next walk. Both the few extensions of a real
// surface and more than a walk keeps on the stack.
TEST(ExtensionRegistry, WalkSkipsRemovedAndLeavesInstalledForTheNextWalk)
{
    for (const int32_t count : {3, 40}) {
        SCOPED_TRACE(count);
        cx4::CorvexSurface surface;
        std::vector<int32_t> held;
        for (int32_t k = 0; k < count; ++k) {
            // For a count of 3 this installs 90206, 90204 and 90202. The step of two leaves the
            // odd ids unused, so 90207 is free for the extension added during the walk.
            const int32_t id = 90200 + 2 * (count - k); // installed out of order
            surface.setExtension(std::make_unique<StandIn>(&surface, id, 0));
            held.push_back(id);
        }
        std::sort(held.begin(), held.end());
        // The last but one in id order: with three held it is 90204, which the walk has not
        // reached when the first call removes it.
        const int32_t removed = held[held.size() - 2];
        const int32_t installed = held.back() + 1;

        std::vector<int32_t> visited;
        surface.forEachExtension([&](cx4::Extension& extension) {
            // Both edits happen during the first visit, while the removed extension and the place
            // of the new one still lie ahead of the walk.
            if (visited.empty()) {
                surface.removeExtension(removed);
                surface.setExtension(std::make_unique<StandIn>(&surface, installed, 0));
            }
            visited.push_back(extension.typeId());
        });
        std::vector<int32_t> expected = held;
        std::erase(expected, removed);
        EXPECT_EQ(visited, expected);

        visited.clear();
        surface.forEachExtension([&](const cx4::Extension& extension) { visited.push_back(extension.typeId()); });
        // Appending keeps the expected list sorted, because the installed id is one above the
        // highest id held.
        expected.push_back(installed);
        EXPECT_EQ(visited, expected);
    }
}
