// What the user waits for after picking a directory: collectJobs and
// convertJobs on a directory holding small.RAW and small2.RAW, through the
// native reader component, progress dialog included, on an offscreen
// QApplication. Beside it: a memcpy of the input files' bytes
// (copySampleDirectory, in conversion_bench.cpp).

#include "bench/benchdirectory.h"
#include "conversion/converter.h"
#include "conversion/jobdiscovery.h"
#include "tests/support/dialogscript.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QProgressDialog>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <optional>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The application of one benchmark run, unless one exists already, on the
// offscreen platform unless another is asked for.
class OffscreenApplication {
public:
    OffscreenApplication()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QCoreApplication::instance())
            application_.emplace(argc_, argv_);
    }

private:
    int argc_ = 1;
    char name_[14] = "corvane_bench";
    char* argv_[2] = {name_, nullptr};
    std::optional<QApplication> application_;
};

void convertJobsOffscreen(benchmark::State& state)
{
    const bench::SampleDirectory samples({"small.RAW", "small2.RAW"});
    if (!samples.ready()) {
        state.SkipWithError(samples.problem().c_str());
        return;
    }
    const OffscreenApplication application;

    QWidget window;
    window.show();
    // A failure is told in a message box, which would wait for a user: this
    // closes any such box and keeps what it said.
    const test::DialogScript script;
    const QString directory = QString::fromStdString(samples.path().string());
    std::size_t jobs = 0;
    for (auto _ : state) {
        const JobList list = collectJobs(directory);
        jobs = list.inputPaths.size();
        if (jobs == 0) {
            state.SkipWithError("collectJobs found no .RAW file");
            return;
        }
        convertJobs(&window, list);
    }
    if (!script.seen().empty()) {
        state.SkipWithError(
            ("the conversion showed \"" + script.seen().front().text.toStdString() + "\"").c_str());
        return;
    }
    for (const fs::path& input : bench::rawFilesIn(samples.path())) {
        fs::path output = input;
        output.replace_extension(".mzXML");
        if (!fs::exists(output)) {
            state.SkipWithError(("no output " + output.string()).c_str());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(samples.inputBytes()));
    state.counters["jobs"] = static_cast<double>(jobs);
}
BENCHMARK(convertJobsOffscreen)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench::minimum);

// The share of the progress dialogs: two dialogs made and shown as the
// driver makes them, their values set through the two samples' scan ranges
// (1 to 48 and 1 to 95), with nothing converted.
void progressDialogsOnly(benchmark::State& state)
{
    const OffscreenApplication application;
    QWidget window;
    window.show();
    for (auto _ : state) {
        for (const int last : {48, 95}) {
            QProgressDialog progress(QStringLiteral("Converting /tmp/corvane-bench/small.RAW."),
                                     QString(), 1, last, &window);
            progress.setWindowTitle(QStringLiteral("Conversion Progress"));
            progress.setWindowModality(Qt::WindowModal);
            progress.setMinimumDuration(0);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            for (int value = 1; value <= last; ++value)
                progress.setValue(value);
        }
    }
}
BENCHMARK(progressDialogsOnly)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench::minimum);

} // namespace
} // namespace corvane
