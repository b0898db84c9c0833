// The window's own conversion of one directory, without the window: the
// click's discovery and driver, run on a headless QApplication. The
// command-line tests compare corvane-convert's reduced output with this.
//
// Usage: corvane_window_convert DIRECTORY
//
// A message box the batch shows is answered as a user would (its one
// button), after its texts are written to stderr, one per line.

#include "conversion/converter.h"
#include "conversion/jobdiscovery.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: corvane_window_convert DIRECTORY\n", stderr);
        return 2;
    }
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        std::fprintf(stderr, "%s\n%s\n", box->text().toUtf8().constData(),
                     box->informativeText().toUtf8().constData());
        box->accept();
    });
    answer.start(20);
    const corvane::JobList jobs = corvane::collectJobs(QString::fromLocal8Bit(argv[1]));
    corvane::convertJobs(nullptr, jobs);
    return 0;
}
