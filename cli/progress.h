#pragma once
// What the user sees of a batch on stderr. On a terminal: one live line
// with the files done of all, the scan reached in each file being
// converted, the time since the start and an estimate of the time left.
// Elsewhere (a log, a pipe): one line per finished file. Quiet: failures
// and missing values only. Every failure, and every kind of value an output
// goes without, is "corvane-convert: FILE: reason" in every mode.
// Safe to call from every worker thread.
//
// A stream that can no longer be written (a pipe whose reader has gone:
// corvane-convert ... 2>&1 | head -n 1, with SIGPIPE ignored) silences the
// report for the rest of the batch; the conversion goes on.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::cli {

class ProgressReport {
public:
    enum class Mode { Live, Lines, Quiet };

    ProgressReport(Mode mode, std::FILE* stream, std::size_t fileCount, unsigned slotCount);

    // Worker slot `slot` takes up a file.
    void fileStarted(unsigned slot, const std::string& inputPath);
    // The file's scan range is first..last.
    void rangeRead(unsigned slot, long first, long last);
    // Scan `scan` of the slot's file is next.
    void scanStarting(unsigned slot, long scan);
    // The slot's worker is done with its file: written (its outcome comes
    // once its outputs are committed, cli/committer.h), failed, skipped, or
    // abandoned because the batch was interrupted (not a failure).
    void slotFreed(unsigned slot);

    // A file's outcome, each counted once.
    void fileConverted(const std::string& inputPath, const std::string& outputPath);
    void fileSkipped(const std::string& inputPath, const std::string& outputPath);
    void fileFailed(const std::string& inputPath, const std::string& reason);
    // What a converted file's output goes without, one line each, in every
    // mode: like a failure, it is about the output's content.
    void valuesMissing(const std::string& inputPath, const std::vector<std::string>& descriptions);

    // Clears the live line; then the summary "N of M files failed" when
    // any did.
    void finish();

    std::size_t failedCount() const;

private:
    struct Slot {
        bool busy = false;
        std::string name;
        long first = 0;
        long last = -1;
        long scan = 0;
        double fractionDone() const;
    };

    using Clock = std::chrono::steady_clock;

    void fileEnded();
    void emit(const std::string& text);
    void printLine(const std::string& line);
    void redrawLive();
    void redrawLiveIfDue();
    std::string liveText() const;
    std::string counter() const;

    const Mode mode_;
    std::FILE* const stream_;
    const std::size_t fileCount_;
    const Clock::time_point start_ = Clock::now();
    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
    std::size_t finished_ = 0;
    std::size_t failed_ = 0;
    Clock::time_point lastDrawn_{};
    bool liveShown_ = false;
    bool silenced_ = false;
};

// The mode for stderr: live on a terminal, lines elsewhere, quiet when asked.
ProgressReport::Mode progressModeFor(bool quiet, std::FILE* stream);

} // namespace corvane::cli
