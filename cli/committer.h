#pragma once
// The end of each job of a batch, away from the worker that converted it.
// A job's outputs take their names (WrittenOutputs::commit: the flush to
// disk, which may take as long as writing did, and the renames) on threads
// of the committer's own, so that the worker starts its next file at once;
// then the job's outcome is told to the progress report: converted, or
// failed with the commit's reason, counted as every failure is. Jobs whose
// outcome is known without a commit (a failure, a skip) wait their turn
// behind the commits handed on before them, so that with one worker (and
// one committing thread) the report tells the files in the order they were
// converted.

#include "cli/fileconverter.h"
#include "cli/jobplan.h"
#include "cli/progress.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::cli {

class Committer {
public:
    // `threads` threads (at least one) take the jobs in the order handed
    // on; with one, they also end in that order. At most `capacity` jobs
    // (at least one) wait: a worker that hands on one more waits for room,
    // so that a batch faster than its disk does not pile up open
    // temporaries and unflushed data.
    Committer(ProgressReport& progress, unsigned threads, std::size_t capacity);
    // Commits and tells everything handed on before it returns: a batch is
    // over (its summary, its exit status) only once its last commit is.
    ~Committer();

    Committer(const Committer&) = delete;
    Committer& operator=(const Committer&) = delete;

    // The job's outputs, to be committed, and then the job told converted
    // (with what its outputs go without) or failed.
    void commit(const ConversionJob& job, WrittenOutputs written);
    // The job was skipped as up to date.
    void skipped(const ConversionJob& job);
    // The job failed before anything was to be committed.
    void failed(const std::string& subject, const std::string& reason);

private:
    struct Ending {
        enum class Kind { Commit, Skipped, Failed } kind;
        std::string inputPath; // the subject of a failure
        std::string outputPath;
        std::optional<WrittenOutputs> written; // for a commit
        std::string reason;                    // for a failure
    };

    void stop() noexcept;
    void handOn(Ending ending);
    void run();
    void end(Ending& ending);
    void commitAndTell(Ending& ending);

    ProgressReport& progress_;
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Ending> waiting_;
    bool closing_ = false;
    std::vector<std::thread> threads_; // last: started once everything above is made
};

} // namespace corvane::cli
