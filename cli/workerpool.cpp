/*
 * Runs a batch on a pool: up to one thread per job, each making its own worker on that thread,
 * then taking indices from one atomic counter until the jobs run out or cancellation is seen;
 * returns after joining all.
 */
#include "cli/workerpool.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace corvane::cli {

void runJobs(std::size_t jobCount, unsigned threadCount, const WorkerFactory& makeWorker,
             const CancellationToken& cancellation)
{
    std::atomic<std::size_t> nextJob{0};
    const auto work = [&](unsigned slot) {
        const std::unique_ptr<JobWorker> worker = makeWorker(slot);
        for (;;) {
            if (cancellation.cancelled())
                return;
            const std::size_t job = nextJob++;
            if (job >= jobCount)
                return;
            worker->run(job);
        }
    };
    // With zero jobs one thread still starts and makes its worker.
    const std::size_t count =
        std::max<std::size_t>(1, std::min<std::size_t>(threadCount, jobCount));
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (unsigned slot = 0; slot < count; ++slot)
        threads.emplace_back(work, slot);
    for (std::thread& thread : threads)
        thread.join();
}

unsigned defaultThreadCount()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace corvane::cli
