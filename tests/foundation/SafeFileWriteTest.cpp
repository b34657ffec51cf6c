/*
 * Checks on a real file system that writing a file either puts the whole new content in place or
 * reports an error and leaves the old content. Most tests build a small scene in a temporary
 * folder, write through cx4::writeFileSafely, then compare content, mode, links and the list of
 * names in the folder, where a forgotten temporary file would show up. Failures are read as
 * message text through failureOf. The source of temporary names is global to the process, so a
 * test that scripts it does so through a scoped object that puts the default back.
 */
#include "foundation/SafeFileWrite.h"

#include "foundation/Exception.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/TempDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A file that cannot be opened reads as an empty string, so an expected empty content does not
// prove that the file exists. The callers' checks of the folder's names cover that.
std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void putText(const fs::path& path, const std::string& text)
{
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // the caller goes on. An existing file is truncated in place and keeps its mode and its hard
    // links.
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    // Names that start with a dot are listed too, which is how a leftover temporary file is
    // noticed. The order of a directory listing is unspecified, hence the sort.
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Drops the file type bits and keeps the permissions with the set-id and sticky bits, so the
    // result compares directly with values such as 0640.
    return st.st_mode & 07777;
}

// The message of the cxex that writing throws; empty when it does not throw.
std::string failureOf(const std::string& path, std::string_view bytes)
{
    // Only cxex is turned into text. An exception of another type passes through and fails the
    // test.
    try {
        cx4::writeFileSafely(path, bytes);
    } catch (const cxex& e) {
        return e.getMessage();
    }
    return {};
}

// Restores the default temporary names after a test that scripted them.
struct ScriptedTemporaryNames {
    explicit ScriptedTemporaryNames(std::vector<std::string> names)
    {
        // Hands out the names in turn and then repeats the last one: {"a", "b"} gives a, b, b, and
        // so on. The list must hold at least one name, since size() - 1 wraps around on an empty
        // one.
        cx4::setTemporaryNameSource([names, next = std::size_t(0)]() mutable {
            return names[std::min(next++, names.size() - 1)];
        });
    }
    ~ScriptedTemporaryNames() { cx4::setTemporaryNameSource({}); }
};

TEST(SafeFileWrite, ReplacesTheContentAndLeavesOnlyTheFile)
{
    const cxtest::TempDirectory dir;
    const fs::path file = dir.file("model.cxm");
    const std::string big(300000, 'q');
    // The contents go from short to 300,000 bytes and back down to nothing, so a tail left over
    // from a longer version would be seen.
    for (const std::string& content : {std::string("first\n"), big, std::string("short"), std::string()}) {
        cx4::writeFileSafely(file.string(), content);
        EXPECT_EQ(fileText(file), content);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"model.cxm"});
    }
}

TEST(SafeFileWrite, ANewFileGetsTheUsualModeAndAnOldOneKeepsItsOwn)
{
    const cxtest::TempDirectory dir;
    // The mask belongs to the whole process and comes from the environment. Fixing it at 022 makes
    // the expected mode certain, 0666 without 022 being 0644, and it is put back right after the
    // write.
    const mode_t previousMask = ::umask(022);
    cx4::writeFileSafely(dir.file("new.txt").string(), "x");
    ::umask(previousMask);
    EXPECT_EQ(modeOf(dir.file("new.txt")), 0644u);

    for (const mode_t mode : {0600u, 0640u, 0755u, 0604u}) {
        // The number is printed in decimal, so mode 0600 gives the name old384.
        const fs::path file = dir.file("old" + std::to_string(mode));
        putText(file, "old");
        // chmod is not subject to the umask, so the file has exactly the listed mode before the
        // write.
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        cx4::writeFileSafely(file.string(), "new content");
        EXPECT_EQ(fileText(file), "new content");
        EXPECT_EQ(modeOf(file), mode) << std::oct << mode;
    }
}

TEST(SafeFileWrite, ALinkIsWrittenThroughToItsTargetAndStaysALink)
{
    const cxtest::TempDirectory dir;
    fs::create_directory(dir.file("links"));
    fs::create_directory(dir.file("data"));
    const fs::path target = dir.file("data/model.cxm");
    putText(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    // A relative link, a link to that link, and an absolute one.
    fs::create_symlink("../data/model.cxm", dir.file("links/relative"));
    fs::create_symlink("relative", dir.file("links/chained"));
    fs::create_symlink(target, dir.file("links/absolute"));

    for (const char* name : {"relative", "chained", "absolute"}) {
        const fs::path link = dir.file("links") / name;
        // Comparing the stored link text as well shows that a relative link is not rewritten as a
        // resolved path.
        const fs::path linkText = fs::read_symlink(link);
        const std::string content = std::string("through ") + name;
        cx4::writeFileSafely(link.string(), content);
        EXPECT_TRUE(fs::is_symlink(link)) << name;
        EXPECT_EQ(fs::read_symlink(link), linkText) << name;
        EXPECT_EQ(fileText(target), content) << name;
        EXPECT_EQ(modeOf(target), 0600u) << name;
        // The folder of the target is the one to look at for leftovers here, not the folder of the
        // link.
        EXPECT_EQ(namesIn(dir.file("data")), std::vector<std::string>{"model.cxm"}) << name;
    }

    // A link to a file that is not there yet makes the file, not a file in place of the link.
    fs::create_symlink("../data/later.cxm", dir.file("links/dangling"));
    // The relative text is resolved from the folder that holds the link, not from the working
    // directory.
    cx4::writeFileSafely(dir.file("links/dangling").string(), "later");
    EXPECT_TRUE(fs::is_symlink(dir.file("links/dangling")));
    EXPECT_EQ(fileText(dir.file("data/later.cxm")), "later");
}

TEST(SafeFileWrite, HardLinksStayOneFile)
{
    const cxtest::TempDirectory dir;
    const fs::path first = dir.file("first");
    const fs::path second = dir.file("second");
    // The first new content has 3 characters against 43 here, so the write must also cut the file
    // down to its new length.
    putText(first, "old content that is longer than the new one");
    fs::create_hard_link(first, second);
    ASSERT_EQ(::chmod(first.c_str(), 0640), 0);

    for (const std::string& content : {std::string("new"), std::string(100000, 'g')}) {
        cx4::writeFileSafely(second.string(), content);
        EXPECT_EQ(fileText(first), content);
        // Renaming a new file over "second" would leave "first" with the old text and split the
        // pair. Equivalence compares the device and inode, so it notices that.
        EXPECT_TRUE(fs::equivalent(first, second));
        EXPECT_EQ(fs::hard_link_count(first), 2u);
        EXPECT_EQ(modeOf(first), 0640u);
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"first", "second"}));
    }
}

TEST(SafeFileWrite, PlantedLinksAtTemporaryNamesAreNeverFollowed)
{
    const cxtest::TempDirectory dir;
    const fs::path file = dir.file("model.cxm");
    putText(file, "old");
    putText(dir.file("victim"), "victim");
    // Whatever name the writer tries, a link may be waiting there: to an existing file, to a
    // file an attacker wants created, and to a folder.
    fs::create_symlink(dir.file("victim"), dir.file(".model.cxm.a.tmp"));
    // The target does not exist. Opening this name for creation without O_EXCL would follow the
    // link and make the file.
    fs::create_symlink(dir.file("created"), dir.file(".model.cxm.b.tmp"));
    fs::create_symlink(dir.path(), dir.file(".model.cxm.c.tmp"));
    {
        // The first three names are occupied by links, so the write can succeed only with the
        // fourth, "d".
        const ScriptedTemporaryNames names({"a", "b", "c", "d"});
        cx4::writeFileSafely(file.string(), "new");
    }
    EXPECT_EQ(fileText(file), "new");
    EXPECT_EQ(fileText(dir.file("victim")), "victim");
    // symlink_status does not follow links, so even a dangling link at this path would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("created"))));
    for (const char* planted : {".model.cxm.a.tmp", ".model.cxm.b.tmp", ".model.cxm.c.tmp"})
        EXPECT_TRUE(fs::is_symlink(dir.file(planted))) << planted;

    // Every name taken: a clear failure, and still nothing followed or replaced.
    std::string message;
    {
        // The single name is repeated without end, so the writer has to give up after a limited
        // number of tries.
        const ScriptedTemporaryNames names({"a"});
        message = failureOf(file.string(), "never");
    }
    EXPECT_THAT(message, HasSubstr("\"" + file.string() + "\""));
    EXPECT_THAT(message, HasSubstr("was taken"));
    EXPECT_EQ(fileText(file), "new");
    EXPECT_EQ(fileText(dir.file("victim")), "victim");
}

TEST(SafeFileWrite, TemporaryNamesAreRandomAndNotReused)
{
    const cxtest::TempDirectory dir;
    // The temporary files are gone when the writes return, so their names are collected from
    // queued creation events. Without IN_NONBLOCK the read loop below would wait forever once the
    // queue is empty.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0)
        GTEST_SKIP() << "no inotify here";
    // A rename into place is reported as a move rather than a creation, so IN_CREATE picks out the
    // files that were newly made.
    ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
    for (int i = 0; i < 20; ++i)
        cx4::writeFileSafely(dir.file("model.cxm").string(), "text " + std::to_string(i));

    std::set<std::string> randomParts;
    // Events are read in place through a pointer to inotify_event, so the buffer needs the
    // alignment of that type.
    alignas(inotify_event) char buffer[64 * 1024];
    ssize_t n;
    while ((n = ::read(watch, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            const std::string name = event->len ? event->name : "";
            if (name != "model.cxm") {
                ASSERT_THAT(name, ::testing::MatchesRegex("\\.model\\.cxm\\.[A-Za-z0-9]{12}\\.tmp"));
                // ".model.cxm." takes 11 characters, and the 12 random ones follow it.
                randomParts.insert(name.substr(11, 12));
            }
            // Records vary in size. len counts the name with its padding zeros, so header plus len
            // leads to the next record.
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    // A name used twice would be stored once and bring the size below 20.
    EXPECT_EQ(randomParts.size(), 20u);
    EXPECT_EQ(randomParts.count(std::to_string(::getpid())), 0u);
}

TEST(SafeFileWrite, AWriteFailingPartWayLeavesTheOldFile)
{
    const cxtest::TempDirectory dir;
    const std::string old(1000, 'o');
    const std::string tooLarge(64 * 1024, 'n');
    // The hard-linked round matters because such a file must stay the same file, so a rename
    // cannot protect its old content.
    for (const bool hardLinked : {false, true}) {
        const fs::path file = dir.file("model.cxm");
        putText(file, old);
        if (hardLinked)
            fs::create_hard_link(file, dir.file("other"));
        // The old text of 1000 bytes fits under the limit of 8192 and the new one of 65,536 does
        // not, so the write breaks off after it has begun.
        const int status = cxtest::runWithFileSizeLimit(8192, [&] {
            // The body reports by number: 1 when nothing was thrown, 2 when the message lacks the
            // quoted path or the reason, and 0 when both are there.
            const std::string message = failureOf(file.string(), tooLarge);
            if (message.empty())
                return 1;
            return message.find("\"" + file.string() + "\"") != std::string::npos
                           && message.find("too large") != std::string::npos
                       ? 0
                       : 2;
        });
        EXPECT_EQ(status, 0) << "hard linked " << hardLinked;
        EXPECT_EQ(fileText(file), old);
        if (hardLinked) {
            EXPECT_TRUE(fs::equivalent(file, dir.file("other")));
            // The second name has to go before the folder is listed, because one name is expected
            // in both rounds.
            fs::remove(dir.file("other"));
        }
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"model.cxm"});
    }
}

TEST(SafeFileWrite, DevicesAndFifosAreWrittenDirectly)
{
    // Writes to /dev/full fail with ENOSPC. The device is not present on every system, so the
    // check depends on it.
    if (fs::exists("/dev/full"))
        EXPECT_THAT(failureOf("/dev/full", "x"), HasSubstr("No space left on device"));
    EXPECT_EQ(failureOf("/dev/null", "gone"), "");

    const cxtest::TempDirectory dir;
    const fs::path fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end must be open first, or opening the pipe for writing would block this single
    // thread. O_NONBLOCK lets this open return although there is no writer yet.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    cx4::writeFileSafely(fifo.string(), "through the pipe");
    char buffer[64] = {};
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    // A failed read returns -1, which would become a huge length without the test for n > 0.
    EXPECT_EQ(std::string(buffer, n > 0 ? std::size_t(n) : 0), "through the pipe");
    EXPECT_TRUE(fs::is_fifo(fifo));

    // One of our own open files (as /dev/stdout is): written where the descriptor stands,
    // after what went there before, and the file is not replaced.
    const fs::path log = dir.file("log");
    const int descriptor = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, "summary\n", 8), 8);
    struct stat before {};
    ASSERT_EQ(::stat(log.c_str(), &before), 0);
    // On Linux, opening this path afresh gives a regular file a new position at 0. The text would
    // then overwrite the start of "summary" and the log would read "model\ny\nwrote\n".
    cx4::writeFileSafely("/dev/fd/" + std::to_string(descriptor), "model\n");
    ASSERT_EQ(::write(descriptor, "wrote\n", 6), 6);
    ::close(descriptor);
    EXPECT_EQ(fileText(log), "summary\nmodel\nwrote\n");
    struct stat after {};
    ASSERT_EQ(::stat(log.c_str(), &after), 0);
    // The same inode means the log was written in place, not swapped for a new file.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"log", "pipe"}));
}

TEST(SafeFileWrite, WhatCannotBeWrittenFailsClearlyAndChangesNothing)
{
    const cxtest::TempDirectory dir;
    fs::create_directory(dir.file("folder"));
    // The link points to itself, so resolving it can never end and the system reports too many
    // levels.
    fs::create_symlink("loop", dir.file("loop"));
    struct Case {
        std::string path;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {dir.file("folder").string(), "it is a folder"},
        {dir.file("missing/model.cxm").string(), "No such file or directory"},
        {dir.file("loop").string(), "Too many levels of symbolic links"},
        {dir.file("folder/").string(), "it is a folder"},
    };
    for (const Case& c : cases) {
        const std::string message = failureOf(c.path, "x");
        // The message quotes the path as the caller gave it, including the trailing slash of
        // "folder/".
        EXPECT_THAT(message, HasSubstr("Cannot write \"" + c.path + "\"")) << c.path;
        EXPECT_THAT(message, HasSubstr(c.reason)) << c.path;
    }
    EXPECT_THAT(failureOf("", "x"), HasSubstr("the path is empty"));
    // Neither a temporary file nor the missing folder may be left behind by the failed attempts.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"folder", "loop"}));
    EXPECT_TRUE(fs::is_empty(dir.file("folder")));

    // Without write permission the file stays, although its folder would allow a rename.
    if (::geteuid() != 0) {
        // Root may write despite mode 0444, so the refusal can be checked only for other users.
        const fs::path readOnly = dir.file("read-only");
        putText(readOnly, "keep");
        ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
        EXPECT_THAT(failureOf(readOnly.string(), "x"), HasSubstr("Permission denied"));
        EXPECT_EQ(fileText(readOnly), "keep");
    }
}

} // namespace
