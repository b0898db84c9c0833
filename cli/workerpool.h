#pragma once
// N threads taking jobs from one list, each with a worker object of its own
// made on that thread (so that what must belong to one thread, such as a
// component runtime and its reader, does).

#include "cli/cancellation.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace corvane::cli {

class JobWorker {
public:
    virtual ~JobWorker() = default;
    // Runs job jobIndex; must not throw.
    virtual void run(std::size_t jobIndex) noexcept = 0;
};

// Called once on each worker thread, with the thread's slot (0 to N - 1).
using WorkerFactory = std::function<std::unique_ptr<JobWorker>(unsigned slot)>;

// Runs jobs 0 to jobCount - 1, each once, on threadCount threads (at least
// one, at most one per job), in ascending order of starting; no job starts
// once the token is cancelled. Returns when every thread has ended.
void runJobs(std::size_t jobCount, unsigned threadCount, const WorkerFactory& makeWorker,
             const CancellationToken& cancellation);

// The default -j: the number of cores, at least one.
unsigned defaultThreadCount();

} // namespace corvane::cli
