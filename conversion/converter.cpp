#include "conversion/converter.h"

#include "conversion/fileconversion.h"
#include "mzxml/mzxmlwriter.h"
#include "platform/comruntime.h"
#include "readerclient/rawreader.h"
#include "readerclient/readererror.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QString>

#include <cstddef>
#include <new>
#include <optional>
#include <utility>

namespace corvane {
namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("Converter", source);
}

QString qtPath(const std::string& utf8Path)
{
    return QString::fromUtf8(utf8Path.data(), static_cast<int>(utf8Path.size()));
}

// How far the batch got. It lives outside the scopes that a ReaderError
// unwinds, so that once the batch is torn down the user can still be told
// which file failed and what became of its output.
struct BatchState {
    enum class Output { None, Partial, Complete };

    bool readerCreated = false;
    std::size_t job = 0;
    Output output = Output::None; // of the current job
};

// The job's progress dialog, made once the run's range is known and shown
// from the first scan on; it counts through every scan number of the range.
class ProgressDialogObserver final : public ConversionObserver {
public:
    ProgressDialogObserver(QWidget* parent, QString label)
        : parent_(parent), label_(std::move(label))
    {
    }

    void rangeRead(const ScanRange& range) override
    {
        dialog_.emplace(label_, QString(), range.first, range.last, parent_);
        dialog_->setWindowTitle(text("Conversion Progress"));
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setMinimumDuration(0);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    void scanStarting(std::int32_t scanNumber) override { dialog_->setValue(scanNumber); }

private:
    QWidget* parent_;
    QString label_;
    std::optional<QProgressDialog> dialog_;
};

// The box for a .RAW file the reader refuses. Its informative text names
// the file (in a batch of many files the user must be able to find it) and,
// on a second line, why the reader refused it.
void tellRefusedFile(QWidget* parent, const std::string& inputPath, const std::string& reason)
{
    QMessageBox box(QMessageBox::Critical, text("Error"), text("Unable to open .RAW file."),
                    QMessageBox::Ok, parent);
    box.setInformativeText(qtPath(inputPath) + QStringLiteral("\n")
                           + QString::fromStdString(reason));
    box.exec();
}

// Opens the job's .RAW file; false, after telling the user, when the reader
// refuses it. The path string lives for this one call.
bool openRawFile(QWidget* parent, const RawReader& reader, const std::string& inputPath)
{
    const ScopedBstr path = readerPathBstr(inputPath);
    // An empty handle raises ReaderError(E_POINTER) here.
    const HRESULT result = reader.open(path.get());
    if (result == 0)
        return true;
    tellRefusedFile(parent, inputPath, openRefusalReason(result, inputPath));
    return false;
}

// Reads the opened file's scans into the writer under the job's progress
// dialog, and closes the file. The dialog goes before the writer.
void convertRawFile(QWidget* parent, const RawReader& reader, const std::string& inputPath,
                    MzXmlWriter& writer, BatchState& state)
{
    ProgressDialogObserver progress(parent,
                                    text("Converting ") + qtPath(inputPath) + QStringLiteral("."));
    convertOpenedFile(reader, writer, progress);
    if (!writer.failed())
        state.output = BatchState::Output::Complete;
    reader.close();
}

void convertJob(QWidget* parent, const RawReader& reader, const std::string& inputPath,
                const std::string& outputPath, BatchState& state)
{
    state.output = BatchState::Output::None;
    if (!openRawFile(parent, reader, inputPath))
        return;

    bool written;
    {
        MzXmlWriter writer(outputPath);
        state.output = BatchState::Output::Partial;
        convertRawFile(parent, reader, inputPath, writer, state);
        written = !writer.failed();
    }
    // Told once the file is closed, and the batch goes on: the other files
    // may well be writable.
    if (!written) {
        QMessageBox::warning(
            parent, text("Error"),
            text("Could not write %1. The file is missing or incomplete.").arg(qtPath(outputPath)),
            QMessageBox::Ok, QMessageBox::NoButton);
    }
}

// The reader lives for the whole batch, inside the runtime's lifetime.
void convertBatch(QWidget* parent, const JobList& jobs, BatchState& state)
{
    const ComRuntime runtime;
    const RawReader reader = RawReader::create();
    state.readerCreated = !reader.isNull();
    for (state.job = 0; state.job < jobs.inputPaths.size(); ++state.job)
        convertJob(parent, reader, jobs.inputPaths[state.job], jobs.outputPaths[state.job], state);
}

QString filesNotConvertedText(std::size_t count)
{
    return count == 1 ? text("1 file was not converted.")
                      : text("%1 files were not converted.").arg(count);
}

// What ended the batch (the reader's error, or "out of memory"), which file
// it struck, what became of that file's output and how many files were left.
QString batchFailureText(const JobList& jobs, const BatchState& state, const QString& reason)
{
    const QString input = qtPath(jobs.inputPaths[state.job]);
    const QString output = qtPath(jobs.outputPaths[state.job]);
    QString failure;
    std::size_t notConverted = jobs.inputPaths.size() - state.job;
    if (!state.readerCreated) {
        failure = text("Conversion of %1 failed: the .RAW reader component could not be "
                       "created (%2).\nNo output file was written.")
                      .arg(input, reason);
    } else {
        switch (state.output) {
        case BatchState::Output::None:
            failure = text("Conversion of %1 failed: %2\nIts output file %3 was not written.");
            break;
        case BatchState::Output::Partial:
            failure = text("Conversion of %1 failed: %2\nThe output file %3 is incomplete.");
            break;
        case BatchState::Output::Complete:
            // Only closing the .RAW file failed: its output is whole.
            failure = text("Conversion of %1 failed: %2\nIts output file %3 was written in full.");
            --notConverted;
            break;
        }
        failure = failure.arg(input, reason, output);
    }
    if (notConverted > 0)
        failure += QStringLiteral("\n") + filesNotConvertedText(notConverted);
    return failure;
}

void tellBatchFailure(QWidget* parent, const QString& failure)
{
    QMessageBox::critical(parent, text("Error"), failure, QMessageBox::Ok, QMessageBox::NoButton);
}

} // namespace

void convertJobs(QWidget* parent, const JobList& jobs)
{
    BatchState state;
    try {
        convertBatch(parent, jobs, state);
    } catch (const ReaderError& error) {
        // A reader failure ends the whole batch. By now the job's dialog and
        // writer, the reader and the runtime are gone, the most recent first,
        // and the failed file keeps every line completed before the error.
        const QString reason = QString::fromStdString(
            state.readerCreated ? failureReason(error, jobs.inputPaths[state.job])
                                : error.message());
        tellBatchFailure(parent, batchFailureText(jobs, state, reason));
    } catch (const std::bad_alloc&) {
        // A scan whose peak list or text could not be allocated. Unwinding
        // has given back what the batch held, so the box can be shown, and
        // the exception does not travel on into Qt's event dispatch.
        tellBatchFailure(parent, batchFailureText(jobs, state, text("out of memory")));
    }
}

} // namespace corvane
