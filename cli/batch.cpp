#include "cli/batch.h"

#include "cli/atomicoutput.h"
#include "cli/committer.h"
#include "cli/fileconverter.h"
#include "cli/workerpool.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace corvane::cli {
namespace {

// Hands one file's progress to the report, and stops the file at the next
// scan once the batch is cancelled.
class JobObserver final : public ConversionObserver {
public:
    JobObserver(ProgressReport& progress, unsigned slot, const CancellationToken& cancellation)
        : progress_(progress), slot_(slot), cancellation_(cancellation)
    {
    }

    void rangeRead(const ScanRange& range) override
    {
        throwIfCancelled();
        progress_.rangeRead(slot_, range.first, range.last);
    }

    void scanStarting(std::int32_t scanNumber) override
    {
        throwIfCancelled();
        progress_.scanStarting(slot_, scanNumber);
    }

private:
    void throwIfCancelled() const
    {
        if (cancellation_.cancelled())
            throw Cancelled();
    }

    ProgressReport& progress_;
    const unsigned slot_;
    const CancellationToken& cancellation_;
};

// Writes each job's outputs and hands them to the committer, whatever the
// job's outcome, so that every file's end is told in the committer's order.
class ConversionWorker final : public JobWorker {
public:
    ConversionWorker(const Options& options, const std::vector<ConversionJob>& jobs, unsigned slot,
                     ProgressReport& progress, Committer& committer,
                     const CancellationToken& cancellation)
        : options_(options),
          jobs_(jobs),
          slot_(slot),
          progress_(progress),
          committer_(committer),
          cancellation_(cancellation),
          converter_(options)
    {
    }

    void run(std::size_t jobIndex) noexcept override
    {
        const ConversionJob& job = jobs_[jobIndex];
        try {
            progress_.fileStarted(slot_, job.inputPath);
            if (job.failure) {
                committer_.failed(job.failure->subject, job.failure->reason);
            } else if (options_.skipExisting && outputIsUpToDate(job, options_)) {
                committer_.skipped(job);
            } else {
                JobObserver observer(progress_, slot_, cancellation_);
                committer_.commit(job, converter_.write(job, observer));
            }
        } catch (const Cancelled&) {
            // Abandoned, not failed: its temporaries are gone already.
        } catch (const std::exception& error) {
            committer_.failed(job.inputPath, error.what());
        } catch (...) {
            committer_.failed(job.inputPath, "unknown failure");
        }
        progress_.slotFreed(slot_);
    }

private:
    const Options& options_;
    const std::vector<ConversionJob>& jobs_;
    const unsigned slot_;
    ProgressReport& progress_;
    Committer& committer_;
    const CancellationToken& cancellation_;
    const FileConverter converter_;
};

// Threads that commit the workers' outputs: one for one worker, which keeps
// its files' order in the report; a few for more, as one thread's fsyncs in
// a row fall behind eight workers (measured: -j8 over 132 small files took
// 0.70 s with one, 0.62 s with two or more, 0.66 s with each worker
// committing in line), and commits in parallel also hide a network file
// system's latency.
constexpr unsigned kMostCommitThreads = 4;

unsigned commitThreadsFor(unsigned workers)
{
    return std::clamp(workers, 1u, kMostCommitThreads);
}

} // namespace

void runBatch(const Options& options, const std::vector<ConversionJob>& jobs, unsigned threadCount,
              ProgressReport& progress, const CancellationToken& cancellation)
{
    std::vector<std::string> outputs;
    for (const ConversionJob& job : jobs) {
        if (job.failure)
            continue;
        outputs.push_back(job.outputPath);
        if (job.metadataPath)
            outputs.push_back(*job.metadataPath);
    }
    removeStaleTemporaries(outputs);
    // Each worker may have one job waiting for its commit while it writes
    // the next; the committer's destructor returns once the last is done.
    Committer committer(progress, commitThreadsFor(threadCount), std::max(1u, threadCount));
    runJobs(
        jobs.size(), threadCount,
        [&](unsigned slot) {
            return std::make_unique<ConversionWorker>(options, jobs, slot, progress, committer,
                                                      cancellation);
        },
        cancellation);
}

} // namespace corvane::cli
