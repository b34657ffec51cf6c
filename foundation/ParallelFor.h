// Independent iterations of a loop run on a small process-wide pool of threads, joined before
// the call returns. The display evaluation and the NURBS conversion use it once their shared
// caches are built; each iteration writes only its own results, so the outcome does not depend
// on the thread count. The host still calls the kernel on one thread.
#pragma once

#include <cstdint>
#include <functional>

namespace cx4 {

// The threads a parallel loop uses, the calling thread included: the last setParallelThreads,
// else the CX_THREADS environment setting, else the machine's cores. At least 1.
int32_t parallelThreads();
// Sets the thread count (0 or below: back to the default) and returns the previous setting
// (0 when it was the default).
int32_t setParallelThreads(int32_t threads);
// True on a thread that is running iterations of a parallel loop.
bool inParallelLoop();

// Calls body(begin, end) over consecutive chunks of at most `grain` iterations of [0, count),
// on up to parallelThreads() threads. A loop started inside another, or while another thread
// runs one, runs on its own thread alone. The first exception an iteration throws is thrown
// again here once every thread has stopped; chunks not yet started are skipped.
void parallelFor(int64_t count, int64_t grain, const std::function<void(int64_t, int64_t)>& body);

} // namespace cx4
