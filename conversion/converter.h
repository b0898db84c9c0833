#pragma once
// The batch conversion of one click: every job of the list in turn, each
// .RAW file read through the vendor reader into its mzXML file.

#include "conversion/jobdiscovery.h"

class QWidget;

namespace corvane {

// Runs on the GUI thread and returns when the batch is over. parent owns
// every dialog the batch shows. jobs holds at least one job.
//
// Everything the user must know is told in message boxes: a .RAW file the
// reader refuses (the box names it, and that job is skipped), an output file
// that could not be written (the batch goes on), and a reader failure or an
// allocation that failed, either of which ends the batch: the box names the
// file, the reader's error or "out of memory", what became of the output and
// how many files were left unconverted, and is shown only after the batch
// has been torn down. Neither ReaderError nor std::bad_alloc leaves this
// function.
void convertJobs(QWidget* parent, const JobList& jobs);

} // namespace corvane
