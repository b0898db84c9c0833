#include "cli/batch.h"

#include "cli/atomicoutput.h"
#include "cli/fileconverter.h"
#include "cli/workerpool.h"

#include <memory>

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

class ConversionWorker final : public JobWorker {
public:
    ConversionWorker(const Options& options, const std::vector<ConversionJob>& jobs, unsigned slot,
                     ProgressReport& progress, const CancellationToken& cancellation)
        : options_(options),
          jobs_(jobs),
          slot_(slot),
          progress_(progress),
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
                progress_.fileFailed(slot_, job.failure->subject, job.failure->reason);
                return;
            }
            if (options_.skipExisting && outputIsUpToDate(job, options_)) {
                progress_.fileSkipped(slot_, job.inputPath, job.outputPath);
                return;
            }
            JobObserver observer(progress_, slot_, cancellation_);
            const MissingValues missing = converter_.convert(job, observer);
            progress_.valuesMissing(job.inputPath, missing.descriptions());
            progress_.fileConverted(slot_, job.inputPath, job.outputPath);
        } catch (const Cancelled&) {
            progress_.fileAbandoned(slot_);
        } catch (const std::exception& error) {
            progress_.fileFailed(slot_, job.inputPath, error.what());
        } catch (...) {
            progress_.fileFailed(slot_, job.inputPath, "unknown failure");
        }
    }

private:
    const Options& options_;
    const std::vector<ConversionJob>& jobs_;
    const unsigned slot_;
    ProgressReport& progress_;
    const CancellationToken& cancellation_;
    const FileConverter converter_;
};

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
    runJobs(
        jobs.size(), threadCount,
        [&](unsigned slot) {
            return std::make_unique<ConversionWorker>(options, jobs, slot, progress, cancellation);
        },
        cancellation);
}

} // namespace corvane::cli
