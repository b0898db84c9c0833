#pragma once
// The batch conversion of one click: every job of the list in turn, each
// .RAW file read through the vendor reader into its mzXML file.

#include "conversion/jobdiscovery.h"

class QWidget;

namespace corvane {

// Runs on the GUI thread and returns when the batch is over. parent owns
// every dialog the batch shows. jobs holds at least one job.
void convertJobs(QWidget* parent, const JobList& jobs);

} // namespace corvane
