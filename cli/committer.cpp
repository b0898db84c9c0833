#include "cli/committer.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace corvane::cli {

Committer::Committer(ProgressReport& progress, unsigned threads, std::size_t capacity)
    : progress_(progress), capacity_(std::max<std::size_t>(1, capacity))
{
    try {
        threads_.reserve(std::max(1u, threads));
        for (unsigned i = 0; i < std::max(1u, threads); ++i)
            threads_.emplace_back([this] { run(); });
    } catch (...) {
        // No thread left running when the system refuses one more.
        stop();
        throw;
    }
}

Committer::~Committer()
{
    stop();
}

// Lets the threads end once nothing waits, and joins them.
void Committer::stop() noexcept
{
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void Committer::commit(const ConversionJob& job, WrittenOutputs written)
{
    handOn(Ending{Ending::Kind::Commit, job.inputPath, job.outputPath, std::move(written), {}});
}

void Committer::skipped(const ConversionJob& job)
{
    handOn(Ending{Ending::Kind::Skipped, job.inputPath, job.outputPath, std::nullopt, {}});
}

void Committer::failed(const std::string& subject, const std::string& reason)
{
    handOn(Ending{Ending::Kind::Failed, subject, {}, std::nullopt, reason});
}

void Committer::handOn(Ending ending)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.size() < capacity_; });
    waiting_.push_back(std::move(ending));
    changed_.notify_all();
}

void Committer::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
        if (waiting_.empty())
            return; // closing, with everything handed on ended
        Ending ending = std::move(waiting_.front());
        waiting_.pop_front();
        changed_.notify_all(); // room for a worker that waits
        lock.unlock();
        end(ending);
        lock.lock();
    }
}

// Must not throw: a job's end is told whatever happens to it.
void Committer::end(Ending& ending)
{
    try {
        if (ending.kind == Ending::Kind::Commit)
            commitAndTell(ending);
        else if (ending.kind == Ending::Kind::Skipped)
            progress_.fileSkipped(ending.inputPath, ending.outputPath);
        else
            progress_.fileFailed(ending.inputPath, ending.reason);
    } catch (...) {
        // Out of memory while telling it: the report has nothing better.
    }
}

void Committer::commitAndTell(Ending& ending)
{
    try {
        ending.written->commit();
    } catch (const std::exception& error) {
        // The temporaries go before the failure is told, so that what the
        // user then finds is what the message says.
        ending.written.reset();
        progress_.fileFailed(ending.inputPath, error.what());
        return;
    }
    progress_.valuesMissing(ending.inputPath, ending.written->missing().descriptions());
    progress_.fileConverted(ending.inputPath, ending.outputPath);
}

} // namespace corvane::cli
