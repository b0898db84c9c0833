// corvane-convert: converts .RAW files on the command line, many at once,
// without a display. The work is done by the units beside this file.

#include "cli/batch.h"
#include "cli/cancellation.h"
#include "cli/jobplan.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/workerpool.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr int kAllConverted = 0;
constexpr int kSomeFailed = 1;
constexpr int kBadUsage = 2;

int badUsage(const std::string& message)
{
    std::fprintf(stderr, "corvane-convert: %s\nTry 'corvane-convert --help'.\n", message.c_str());
    return kBadUsage;
}

// The standard formats come from their own library, which a build may lack.
void checkFormatAvailable(const corvane::cli::Options& options)
{
#ifndef CORVANE_HAVE_STANDARD_FORMATS
    if (!options.reducedForm)
        throw corvane::cli::UsageError(
            "-f mzml and -f mzxml are not available in this build (-f reduced is)");
#else
    static_cast<void>(options);
#endif
}

// --plan: "INPUT<TAB>OUTPUT[<TAB>METADATA]" per job, the paths' bytes as they
// are, for a workflow that needs each output's name before converting. A
// name holding a tab or a line break cannot be told so: it is refused.
std::string planListing(const std::vector<corvane::cli::ConversionJob>& jobs)
{
    std::string listing;
    const auto field = [&](const std::string& path, char end) {
        if (path.find_first_of("\t\n\r") != std::string::npos)
            throw corvane::cli::UsageError(path
                                           + ": a name holding a tab or a line break cannot be "
                                             "listed by --plan");
        listing += path;
        listing += end;
    };
    for (const corvane::cli::ConversionJob& job : jobs) {
        field(job.inputPath, '\t');
        if (job.metadataPath) {
            field(job.outputPath, '\t');
            field(*job.metadataPath, '\n');
        } else {
            field(job.outputPath, '\n');
        }
    }
    return listing;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace corvane::cli;
    // A closed pipe on stderr (corvane-convert ... 2>&1 | head -n 1) must
    // not end the batch: a write to it fails with EPIPE instead, and the
    // progress report falls silent (cli/progress.h).
    std::signal(SIGPIPE, SIG_IGN);
    ParsedCommandLine command;
    std::vector<ConversionJob> jobs;
    try {
        command = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        if (command.action == ParsedCommandLine::Action::Help) {
            std::fputs(usageText().c_str(), stdout);
            return kAllConverted;
        }
        if (command.action == ParsedCommandLine::Action::Version) {
            std::printf("corvane-convert %s\n", CORVANE_VERSION);
            return kAllConverted;
        }
        checkFormatAvailable(command.options);
        jobs = planJobs(command.options);
        if (command.action == ParsedCommandLine::Action::Plan) {
            const std::string listing = planListing(jobs);
            std::fwrite(listing.data(), 1, listing.size(), stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kAllConverted : kSomeFailed;
        }
    } catch (const UsageError& error) {
        return badUsage(error.what());
    }

    Options& options = command.options;
    if (jobs.empty()) {
        // Not an error: a pipeline may well run over a directory still empty.
        if (!options.quiet)
            std::fputs("corvane-convert: no .RAW files found\n", stderr);
        return kAllConverted;
    }
    const unsigned threads = options.jobs != 0 ? options.jobs : defaultThreadCount();
    options.standard.threads = options.threads != 0
        ? options.threads
        : spectrumThreadsFor(defaultThreadCount(), threads, jobs.size());
    ProgressReport progress(progressModeFor(options.quiet, stderr), stderr, jobs.size(),
                            std::max(1u, threads));
    CancellationToken cancellation;
    {
        const SignalWatcher signals(cancellation);
        runBatch(options, jobs, threads, progress, cancellation);
    }
    progress.finish();
    if (cancellation.cancelled()) {
        std::fprintf(stderr, "corvane-convert: interrupted by %s\n",
                     signalName(cancellation.signalNumber()));
        return 128 + cancellation.signalNumber();
    }
    return progress.failedCount() == 0 ? kAllConverted : kSomeFailed;
}
