#pragma once
// A planned batch run on the worker pool: each worker thread with its own
// FileConverter, each file's outputs committed by the batch's Committer,
// each file's progress and outcome told to the report.

#include "cli/cancellation.h"
#include "cli/jobplan.h"
#include "cli/options.h"
#include "cli/progress.h"

#include <vector>

namespace corvane::cli {

// Converts every job on threadCount threads until done or cancelled. A file
// that fails is reported and the others go on. First the temporaries that
// dead runs left of these outputs are removed (cli/atomicoutput.h). Returns
// once every output written is committed (or has failed and is told so),
// those of files written before a cancellation included.
void runBatch(const Options& options, const std::vector<ConversionJob>& jobs, unsigned threadCount,
              ProgressReport& progress, const CancellationToken& cancellation);

} // namespace corvane::cli
