/*
 * Splits a range into chunks that the calling thread and pooled workers claim from a shared atomic
 * counter until it passes the end. The job lives on the caller's stack, so the pool withdraws it
 * only after every worker that entered has left. One loop holds the pool at a time; nested or
 * competing loops run inline. The first exception is kept in the job and rethrown by the caller.
 */
#include "foundation/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace cx4 {

namespace {

// Stays true on pool workers, but on a calling thread only while it works on a job. It keeps a
// nested loop from trying mCallMutex again on the thread that owns it, which is undefined for
// std::mutex.
thread_local bool tInLoop = false;

// The setting's default: CX_THREADS when it reads as a positive count, else the cores.
int32_t defaultThreads()
{
    if (const char* text = std::getenv("CX_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        // The whole text must be a number: "8x" is refused, while "2000" is accepted and capped at
        // 1024.
        if (end != text && *end == '\0' && n > 0)
            return static_cast<int32_t>(std::min(n, 1024L));
    }
    return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

std::atomic<int32_t>& chosenThreads()
{
    static std::atomic<int32_t> chosen{0};
    return chosen;
}

struct Job {
    const std::function<void(int64_t, int64_t)>* body = nullptr;
    int64_t count = 0;
    int64_t grain = 1;
    std::atomic<int64_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorMutex;
    int32_t busy = 0; // workers inside the job, under the pool's mutex
};

void work(Job& job)
{
    for (;;) {
        // With count 10 and grain 4 the claims start at 0, 4 and 8, the last chunk being [8, 10);
        // a claim of 12 ends the loop.
        const int64_t begin = job.next.fetch_add(job.grain, std::memory_order_relaxed);
        if (begin >= job.count || job.failed.load(std::memory_order_relaxed))
            return;
        try {
            (*job.body)(begin, std::min(job.count, begin + job.grain));
        } catch (...) {
            const std::lock_guard lock(job.errorMutex);
            if (!job.error)
                job.error = std::current_exception();
            job.failed = true;
        }
    }
}

// Workers made on first need and kept for the process; a loop wakes as many as it wants.
class Pool {
public:
    ~Pool()
    {
        {
            const std::lock_guard lock(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        for (std::thread& t : mThreads)
            t.join();
    }

    // False when another thread's loop holds the pool: the caller runs alone.
    bool run(Job& job, int32_t helpers)
    {
        std::unique_lock call(mCallMutex, std::try_to_lock);
        if (!call.owns_lock())
            return false;
        {
            const std::lock_guard lock(mMutex);
            while (static_cast<int32_t>(mThreads.size()) < helpers) {
                const int32_t id = static_cast<int32_t>(mThreads.size());
                mThreads.emplace_back([this, id] { serve(id); });
            }
            mJob = &job;
            mHelpers = helpers;
            ++mGeneration;
        }
        mWake.notify_all();
        tInLoop = true;
        work(job);
        tInLoop = false;
        std::unique_lock lock(mMutex);
        // Waiting and clearing mJob happen under one lock, so no worker can enter between them and
        // hold a pointer to a job that is gone.
        mDone.wait(lock, [&] { return job.busy == 0; });
        // Workers that wake later find no job and go back to sleep.
        mJob = nullptr;
        return true;
    }

private:
    void serve(int32_t id)
    {
        tInLoop = true;
        uint64_t seen = 0;
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock lock(mMutex);
                // The generation tells a new job from a spurious wake. A thread just made starts
                // at 0 and so joins the current job even if it missed the notify.
                mWake.wait(lock, [&] { return mStop || mGeneration != seen; });
                if (mStop)
                    return;
                seen = mGeneration;
                if (!mJob || id >= mHelpers)
                    continue;
                job = mJob;
                // Counted under the same lock that read mJob, so run() cannot see zero while this
                // worker is about to start.
                ++job->busy;
            }
            work(*job);
            {
                const std::lock_guard lock(mMutex);
                --job->busy;
            }
            mDone.notify_all();
        }
    }

    std::mutex mCallMutex;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mDone;
    std::vector<std::thread> mThreads;
    Job* mJob = nullptr;
    int32_t mHelpers = 0;
    uint64_t mGeneration = 0;
    bool mStop = false;
};

Pool& pool()
{
    static Pool instance;
    return instance;
}

} // namespace

int32_t parallelThreads()
{
    const int32_t chosen = chosenThreads().load();
    if (chosen > 0)
        return chosen;
    // Evaluated once; later changes to the environment have no effect.
    static const int32_t fallback = defaultThreads();
    return fallback;
}

int32_t setParallelThreads(int32_t threads) { return chosenThreads().exchange(std::max(threads, 0)); }

bool inParallelLoop() { return tInLoop; }

void parallelFor(int64_t count, int64_t grain, const std::function<void(int64_t, int64_t)>& body)
{
    if (count <= 0)
        return;
    grain = std::max<int64_t>(grain, 1);
    // Rounds up: 10 iterations at grain 4 make 3 chunks, so at most 3 threads are used.
    const int64_t chunks = (count + grain - 1) / grain;
    const int32_t threads = static_cast<int32_t>(std::min<int64_t>(parallelThreads(), chunks));
    if (threads <= 1 || tInLoop) {
        body(0, count);
        return;
    }
    Job job;
    job.body = &body;
    job.count = count;
    job.grain = grain;
    if (!pool().run(job, threads - 1)) {
        body(0, count);
        return;
    }
    // Read without errorMutex because run() has already seen each worker leave.
    if (job.error)
        std::rethrow_exception(job.error);
}

} // namespace cx4
