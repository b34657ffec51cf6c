// The parallel loop: every iteration runs exactly once whatever the thread count and grain,
// the first exception comes back to the caller, loops inside loops run on their own thread,
// and the thread-count setting is kept and put back.
#include "fixtures/ThreadCount.h"
#include "foundation/ParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace cx4;

namespace {

using cxtest::ThreadCount;

} // namespace

TEST(ParallelFor, EveryIterationRunsOnceInItsOwnChunk)
{
    // Eight threads for 3 iterations leave threads without work, a count of 0 must run nothing,
    // and a grain of 0 must still finish the loop.
    struct Case {
        int32_t threads;
        int64_t count;
        int64_t grain;
    };
    for (const Case c : {Case{1, 100, 7}, Case{2, 1, 1}, Case{3, 1000, 1}, Case{4, 1000, 64}, Case{8, 3, 1},
                         Case{4, 0, 5}, Case{2, 10, 0}}) {
        const ThreadCount threads(c.threads);
        // Atomics can be neither copied nor moved, so the vector gets its full size here and is
        // not grown later. The counters start at 0.
        std::vector<std::atomic<int32_t>> runs(static_cast<std::size_t>(c.count));
        std::atomic<bool> chunkTooLong{false};
        parallelFor(c.count, c.grain, [&](int64_t begin, int64_t end) {
            // A single thread may be handed more than a grain at once, so the length is checked
            // for two threads or more. A grain of 0 counts as 1: the case {2, 10, 0} must arrive
            // as chunks of one iteration.
            chunkTooLong = chunkTooLong || (c.threads > 1 && end - begin > std::max<int64_t>(c.grain, 1));
            for (int64_t i = begin; i < end; ++i)
                ++runs[static_cast<std::size_t>(i)];
        });
        for (int64_t i = 0; i < c.count; ++i)
            EXPECT_EQ(runs[static_cast<std::size_t>(i)], 1) << c.threads << " threads, " << c.count << " iterations, index " << i;
        EXPECT_FALSE(chunkTooLong) << c.threads << " threads, grain " << c.grain;
    }
}

TEST(ParallelFor, SeveralThreadsShareTheWork)
{
    const ThreadCount threads(4);
    std::mutex mutex;
    std::set<std::thread::id> seen;
    std::atomic<int32_t> waiting{0};
    // Each of the first four chunks waits (briefly, bounded) until all four have started.
    parallelFor(4, 1, [&](int64_t, int64_t) {
        ++waiting;
        // Holding a chunk open keeps its thread from finishing early and taking a second one,
        // which would leave fewer than four ids. The spin limit turns a loop that uses too few
        // threads into a failed check instead of a hang.
        for (int32_t spin = 0; spin < 2000000 && waiting < 4; ++spin)
            std::this_thread::yield();
        // std::set has no locking of its own, and the four chunks insert at about the same time.
        const std::lock_guard lock(mutex);
        seen.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen.count(std::this_thread::get_id())) << "the caller works too";
}

TEST(ParallelFor, FirstExceptionReachesTheCallerAfterAllStopped)
{
    const ThreadCount threads(3);
    std::atomic<int64_t> active{0};
    EXPECT_THROW(parallelFor(1000, 1,
                             [&](int64_t begin, int64_t) {
                                 ++active;
                                 // With several threads and a grain of 1, one chunk begins at 17,
                                 // so one body throws. The counter is lowered before the throw, so
                                 // the throwing chunk does not stay counted.
                                 const bool fail = begin == 17;
                                 --active;
                                 if (fail)
                                     throw std::runtime_error("iteration 17");
                             }),
                 std::runtime_error);
    EXPECT_EQ(active, 0);
    // The pool serves the next loop.
    std::atomic<int64_t> sum{0};
    parallelFor(100, 3, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i)
            sum += i;
    });
    // 0 + 1 + ... + 99 = 99 * 100 / 2 = 4950.
    EXPECT_EQ(sum, 4950);
}

TEST(ParallelFor, LoopInsideALoopRunsOnItsThread)
{
    const ThreadCount threads(4);
    EXPECT_FALSE(inParallelLoop());
    std::atomic<int32_t> inner{0}, wrongThread{0}, notInLoop{0};
    parallelFor(8, 1, [&](int64_t, int64_t) {
        notInLoop += !inParallelLoop();
        const std::thread::id me = std::this_thread::get_id();
        parallelFor(10, 1, [&](int64_t begin, int64_t end) {
            wrongThread += std::this_thread::get_id() != me;
            // Adding chunk lengths instead of counting calls gives 8 * 10 = 80 however the inner
            // loop is cut up.
            inner += static_cast<int32_t>(end - begin);
        });
    });
    EXPECT_EQ(inner, 80);
    EXPECT_EQ(wrongThread, 0);
    EXPECT_EQ(notInLoop, 0);
    EXPECT_FALSE(inParallelLoop());
}

TEST(ParallelFor, ThreadSettingIsKeptAndPutBack)
{
    const int32_t before = setParallelThreads(3);
    EXPECT_EQ(parallelThreads(), 3);
    // The setter returns the setting it replaces. Setting 0 picks the default, whose thread count
    // is checked only to be at least 1.
    EXPECT_EQ(setParallelThreads(0), 3);
    EXPECT_GE(parallelThreads(), 1);
    // What comes back is the stored 0, not the number of threads it stood for.
    EXPECT_EQ(setParallelThreads(-5), 0) << "the default was set";
    setParallelThreads(before);
}
