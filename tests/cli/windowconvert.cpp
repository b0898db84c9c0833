// The window's own conversion of one directory, without the window: the
// click's discovery and driver, run on a headless QApplication. The
// command-line tests compare corvane-convert's reduced output with this.
//
// Usage: corvane_window_convert DIRECTORY

#include "conversion/converter.h"
#include "conversion/jobdiscovery.h"

#include <QApplication>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: corvane_window_convert DIRECTORY\n", stderr);
        return 2;
    }
    const corvane::JobList jobs = corvane::collectJobs(QString::fromLocal8Bit(argv[1]));
    corvane::convertJobs(nullptr, jobs);
    return 0;
}
