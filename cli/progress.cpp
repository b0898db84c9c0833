/*
 * Reports the progress of a batch of conversions on one stream, in one of three modes. Quiet
 * prints only failures and missing values, Lines adds a counted line per finished file, and Live
 * keeps one status line redrawn in place with a carriage return and an erase-to-end escape. Worker
 * threads report each slot's file, its scan range and the scan starting, and each file's end.
 * Every method that touches the shared counts and slots holds mutex_, and the private helpers
 * expect it to be held. finish clears the live line and sums up the failures.
 */
#include "cli/progress.h"

#include "cli/pathparts.h"

#include <algorithm>
#include <cmath>

#include <sys/ioctl.h>
#include <unistd.h>

namespace corvane::cli {
namespace {

constexpr char kProgram[] = "corvane-convert";
// Scan updates redraw the live line at most once per 200 ms, while file ends redraw it at once.
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

std::string duration(double seconds)
{
    // Rounds to whole seconds and raises negatives to 0: 125 gives "2:05", and 3725 gives
    // "1:02:05".
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

std::size_t terminalWidth(std::FILE* stream)
{
    winsize size{};
    // Falls back to 80 columns when the stream is not a terminal or reports no width.
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace

double ProgressReport::Slot::fractionDone() const
{
    // Returns the share of the slot's range already passed, counting the scan that is starting as
    // not done: first 1, last 480 and scan 121 give 120 / 480 = 0.25. A slot that is not busy, or
    // has no range yet, counts 0.
    if (!busy || last < first)
        return 0.0;
    return double(scan - first) / double(last - first + 1);
}

ProgressReport::ProgressReport(Mode mode, std::FILE* stream, std::size_t fileCount,
                               unsigned slotCount)
    : mode_(mode), stream_(stream), fileCount_(fileCount), slots_(slotCount)
{
}

void ProgressReport::fileStarted(unsigned slot, const std::string& inputPath)
{
    const std::lock_guard lock(mutex_);
    // The slot is named by the input's file name alone; its numbers stay unset until rangeRead.
    slots_[slot] = Slot{true, fileNameOf(inputPath), 0, -1, 0};
    redrawLiveIfDue();
}

void ProgressReport::rangeRead(unsigned slot, long first, long last)
{
    const std::lock_guard lock(mutex_);
    slots_[slot].first = first;
    slots_[slot].last = last;
    slots_[slot].scan = first;
}

void ProgressReport::scanStarting(unsigned slot, long scan)
{
    // Only the live line shows scans, so the other modes drop the update before taking the lock.
    if (mode_ != Mode::Live)
        return;
    const std::lock_guard lock(mutex_);
    slots_[slot].scan = scan;
    redrawLiveIfDue();
}

void ProgressReport::slotFreed(unsigned slot)
{
    const std::lock_guard lock(mutex_);
    // The slot drops out of the live line at its next redraw; nothing is drawn here.
    slots_[slot].busy = false;
}

void ProgressReport::fileConverted(const std::string& inputPath, const std::string& outputPath)
{
    const std::lock_guard lock(mutex_);
    // The file is counted first, so the line's [n/N] includes it.
    fileEnded();
    if (mode_ == Mode::Lines)
        printLine(counter() + " " + inputPath + " -> " + outputPath);
    // The redraw is forced because printLine erased the live line; it does nothing outside Live
    // mode.
    redrawLive();
}

void ProgressReport::fileSkipped(const std::string& inputPath, const std::string& outputPath)
{
    const std::lock_guard lock(mutex_);
    fileEnded();
    if (mode_ == Mode::Lines)
        printLine(counter() + " " + inputPath + ": skipped, " + outputPath + " is up to date");
    redrawLive();
}

void ProgressReport::fileFailed(const std::string& inputPath, const std::string& reason)
{
    const std::lock_guard lock(mutex_);
    fileEnded();
    ++failed_;
    // Failures are printed in every mode, Quiet included.
    printLine(std::string(kProgram) + ": " + inputPath + ": " + reason);
    redrawLive();
}

void ProgressReport::valuesMissing(const std::string& inputPath,
                                   const std::vector<std::string>& descriptions)
{
    if (descriptions.empty())
        return;
    const std::lock_guard lock(mutex_);
    for (const std::string& description : descriptions)
        printLine(std::string(kProgram) + ": " + inputPath + ": " + description);
    redrawLive();
}

void ProgressReport::finish()
{
    const std::lock_guard lock(mutex_);
    // Erases the live line so that the summary and any later output start on a clean line.
    if (liveShown_) {
        emit("\r\033[K");
        liveShown_ = false;
    }
    if (failed_ > 0)
        emit(std::string(kProgram) + ": " + std::to_string(failed_) + " of "
             + std::to_string(fileCount_) + " files failed\n");
}

std::size_t ProgressReport::failedCount() const
{
    const std::lock_guard lock(mutex_);
    return failed_;
}

void ProgressReport::fileEnded()
{
    ++finished_;
}

// Writes the text out at once, unless the stream has failed before.
void ProgressReport::emit(const std::string& text)
{
    // After a write error, such as a closed pipe, every later text is dropped rather than retried.
    if (silenced_)
        return;
    std::fwrite(text.data(), 1, text.size(), stream_);
    std::fflush(stream_);
    if (std::ferror(stream_))
        silenced_ = true;
}

// A whole line, above the live line when there is one.
void ProgressReport::printLine(const std::string& line)
{
    // "\r\033[K" returns to the start of the line and erases it, so this line takes the live
    // line's place; the next redrawLive draws the live line again below it.
    emit((liveShown_ ? "\r\033[K" : "") + line + "\n");
    liveShown_ = false;
}

void ProgressReport::redrawLiveIfDue()
{
    if (mode_ == Mode::Live && Clock::now() - lastDrawn_ >= kRedrawInterval)
        redrawLive();
}

void ProgressReport::redrawLive()
{
    if (mode_ != Mode::Live)
        return;
    std::string text = liveText();
    const std::size_t width = terminalWidth(stream_);
    // Cuts the text to one column short of the width so the line never wraps, since "\r" would
    // then redraw only its last row: 85 characters on 80 columns become 79.
    if (text.size() >= width)
        text.resize(width - 1);
    emit("\r" + text + "\033[K");
    liveShown_ = true;
    lastDrawn_ = Clock::now();
}

std::string ProgressReport::counter() const
{
    return "[" + std::to_string(finished_) + "/" + std::to_string(fileCount_) + "]";
}

// "[3/28] a.RAW 120/480, b.RAW 30/900 | 0:12 elapsed, ~0:40 left"
std::string ProgressReport::liveText() const
{
    std::string text = counter();
    // done counts the finished files plus each busy slot's fraction, and the time left scales the
    // elapsed time by work left over work done: 12 s with 2.5 of 10 files done gives 12 × 7.5 /
    // 2.5 = 36 s, shown as "~0:36 left".
    double done = double(finished_);
    const char* separator = " ";
    for (const Slot& slot : slots_) {
        if (!slot.busy)
            continue;
        text += separator + slot.name;
        // Scan numbers appear only once rangeRead has given a range.
        if (slot.last >= slot.first)
            text += " " + std::to_string(slot.scan) + "/" + std::to_string(slot.last);
        done += slot.fractionDone();
        separator = ", ";
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    text += " | " + duration(elapsed) + " elapsed";
    if (done > 0.0 && fileCount_ > 0)
        text += ", ~" + duration(elapsed * (double(fileCount_) - done) / done) + " left";
    return text;
}

ProgressReport::Mode progressModeFor(bool quiet, std::FILE* stream)
{
    // quiet wins over everything; Live is chosen only on a terminal, so redirected output gets
    // plain lines without escape sequences.
    if (quiet)
        return ProgressReport::Mode::Quiet;
    return ::isatty(::fileno(stream)) ? ProgressReport::Mode::Live : ProgressReport::Mode::Lines;
}

} // namespace corvane::cli
