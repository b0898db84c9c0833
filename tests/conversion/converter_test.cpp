// The batch driver against the scriptable reader, on a real window: the
// scan loop and its bounds, the progress dialog, the one reader per batch,
// and every way a job or the batch can fail, with what the user is told.

#include "conversion/converter.h"

#include "tests/support/dialogscript.h"
#include "tests/support/testreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <climits>
#include <optional>
#include <string>
#include <vector>

using corvane::convertJobs;
using corvane::JobList;
using corvane::test::DialogScript;
using corvane::test::Failure;
using corvane::test::pressOk;
using corvane::test::ProgressWatcher;
using corvane::test::ReaderCall;
using corvane::test::ReaderOp;
using corvane::test::ScriptedScan;
using corvane::test::SeenProgress;
using corvane::test::TestReader;
using corvane::test::TestReaderRegistration;

// Lets ReaderOp be a column type in the data-driven rows and be read back with QFETCH.
Q_DECLARE_METATYPE(ReaderOp)

namespace {

// JobList holds paths as UTF-8 std::string; these two helpers convert between that and QString,
// which matters for the non-ASCII input name in progressDialogShowsTheJob.
std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// A file's text: each line followed by CR LF.
QByteArray document(const QList<QByteArray>& lines)
{
    // The last line also gets its CR LF, so a document of N lines ends with a line break.
    QByteArray text;
    for (const QByteArray& line : lines)
        text += line + "\r\n";
    return text;
}

// The three lines of a scan of the reader's default script: retention time
// 0, no peaks.
QList<QByteArray> plainScan(int scanNumber, int msLevel = 1)
{
    // The scan line, the empty peaks element and the closing tag, with a tab in front of each, as
    // the converter writes a scan without peaks.
    return {"\t<scan num=\"" + QByteArray::number(scanNumber)
                + "\" retentionTime=\"P0.000000000000000S\" msLevel=\""
                + QByteArray::number(msLevel) + "\" >",
            "\t<peaks precision=\"32\"></peaks>", "\t</scan>"};
}

// Gives nullopt when the file cannot be opened, so a comparison tells a missing file apart from an
// empty one.
std::optional<QByteArray> fileContents(const std::string& path)
{
    QFile file(fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// A call without a scan number becomes INT_MIN, so it shows up as a mismatch instead of being
// dropped from the list.
std::vector<int> scansOf(const std::vector<ReaderCall>& calls)
{
    std::vector<int> scans;
    for (const ReaderCall& call : calls)
        scans.push_back(call.scan.value_or(INT_MIN));
    return scans;
}

std::vector<std::string> textsOf(const std::vector<ReaderCall>& calls)
{
    std::vector<std::string> texts;
    for (const ReaderCall& call : calls)
        texts.push_back(call.text);
    return texts;
}

// Inclusive range, empty when first > last. The loop breaks on n == last before incrementing, so
// range(2147483646, 2147483647) gives two numbers without ever computing INT_MAX + 1.
std::vector<int> range(int first, int last)
{
    std::vector<int> numbers;
    if (first <= last) {
        for (int n = first;; ++n) {
            numbers.push_back(n);
            if (n == last)
                break;
        }
    }
    return numbers;
}

// The test reader registered under the vendor ProgID for one test.
struct ScriptedBatch {
    // The scripted reader whose calls, instances and references the tests inspect after the batch.
    TestReader reader;
    // Optional so that runtimeClosedAfterwards can withdraw the registration before it probes the
    // runtime.
    std::optional<TestReaderRegistration> registration;

    // Registering in the constructor puts the reader in place before any convertJobs call in the
    // test.
    ScriptedBatch() { registration.emplace(reader); }

    // Withdraws the registration, and with it its hold on the thread's
    // runtime: the runtime is closed afterwards only if every batch closed
    // what it started.
    bool runtimeClosedAfterwards()
    {
        registration.reset();
        // CoInitialize returns S_OK only when it initialized the thread's library afresh, and
        // S_FALSE when an earlier initialization is still open. Any success is balanced at once,
        // so the probe itself leaves nothing open.
        const HRESULT probe = CoInitialize(nullptr);
        if (SUCCEEDED(probe))
            CoUninitialize();
        return probe == S_OK;
    }
};

} // namespace

// QtTest runs init before and cleanup after each test function, and before and after each data row
// of a data-driven function.
class ConverterTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void scanRangeIsWalkedOnce_data();
    void scanRangeIsWalkedOnce();
    void scanStepReadsInOrder();
    void scanNumberWrittenBackDoesNotMoveTheLoop();
    void progressDialogShowsTheJob();
    void oneReaderServesTheBatch();
    void twoJobsWithTheSameOutputPath();
    void refusedFileIsToldAndSkipped();
    void readerNotCreatableIsTold();
    void readerFailureEndsTheBatch_data();
    void readerFailureEndsTheBatch();
    void unwritableOutputIsTold_data();
    void unwritableOutputIsTold();

private:
    JobList jobsNamed(const QStringList& baseNames) const;

    // Both are optional so that init can make fresh ones for every test and cleanup can destroy
    // them in order.
    std::optional<QTemporaryDir> directory_;
    std::optional<QWidget> window_;
};

void ConverterTest::init()
{
    directory_.emplace();
    QVERIFY(directory_->isValid());
    // A shown and exposed parent window, since the batch's progress dialogs and message boxes are
    // parented to it and the progress dialog is window modal.
    window_.emplace();
    window_->resize(400, 200);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(&*window_));
}

void ConverterTest::cleanup()
{
    // Every dialog of the batch is gone with it.
    QVERIFY(window_->findChildren<QDialog*>().isEmpty());
    // Destroying the window also destroys any child it still has.
    window_.reset();
    directory_.reset();
}

// Input NAME.RAW and output NAME.mzXML in the temporary directory. No file is created here: the
// scripted reader answers for the inputs.
JobList ConverterTest::jobsNamed(const QStringList& baseNames) const
{
    JobList jobs;
    for (const QString& name : baseNames) {
        jobs.inputPaths.push_back(utf8(directory_->filePath(name + QStringLiteral(".RAW"))));
        jobs.outputPaths.push_back(utf8(directory_->filePath(name + QStringLiteral(".mzXML"))));
    }
    return jobs;
}

// --- The scan loop.

void ConverterTest::scanRangeIsWalkedOnce_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QVector<int>>("msOrders"); // from first on; missing: order 1

    // An empty range: the reader is asked about no scan and the output holds only the opening and
    // closing tags.
    QTest::newRow("last below first") << 1 << 0 << QVector<int>{};
    QTest::newRow("first equals last") << 5 << 5 << QVector<int>{};
    // Orders other than 0 and 1 are skipped, so none of these four scans reaches the output.
    QTest::newRow("every order 3 or more, or negative") << 1 << 4 << QVector<int>{3, 4, 10, -1};
    // Only scans 1 and 3, of orders 0 and 1, are written; orders 3 and INT_MAX are skipped.
    QTest::newRow("orders 0 and 1 among others") << 1 << 4 << QVector<int>{0, 3, 1, 2147483647};
    QTest::newRow("negative scan numbers") << -2 << 1 << QVector<int>{};
    // The loop must stop at INT_MAX; incrementing past it would overflow.
    QTest::newRow("ends at the largest scan number") << 2147483646 << 2147483647 << QVector<int>{};
}

void ConverterTest::scanRangeIsWalkedOnce()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QVector<int>, msOrders);

    ScriptedBatch batch;
    batch.reader.setRange(first, last);
    QList<QByteArray> expected{"<mzXML>"};
    for (const int scan : range(first, last)) {
        // The difference is taken in long long so that a wide range, such as one from a negative
        // first scan, cannot overflow int.
        const int index = static_cast<int>(static_cast<long long>(scan) - first);
        // Scans beyond the listed orders default to order 1.
        const int order = index < msOrders.size() ? msOrders[index] : 1;
        batch.reader.scan(scan).msOrder = order;
        // No row sets order 2, whose scan would carry precursor lines; orders 0 and 1 become plain
        // scans and every other order is left out.
        if (order == 0 || order == 1)
            expected += plainScan(scan, order);
    }
    expected += "</mzXML>";

    const JobList jobs = jobsNamed({QStringLiteral("run")});
    DialogScript user;
    ProgressWatcher progress(&*window_);
    // DialogScript with no actions expects no message box, and ProgressWatcher records every
    // progress dialog made under the window.
    convertJobs(&*window_, jobs);

    QCOMPARE(fileContents(jobs.outputPaths[0]), std::optional<QByteArray>(document(expected)));
    // Each scan number of the range asked about exactly once, in order, and
    // the loop stops at the last one even where one more would overflow.
    QCOMPARE(scansOf(batch.reader.callsOf(ReaderOp::GetMSOrderForScanNum)), range(first, last));
    for (const int scan : range(first, last)) {
        const int order = batch.reader.scan(scan).msOrder;
        // Retention time is read only for scans that are written, so a skipped scan costs only its
        // order query.
        QCOMPARE(batch.reader.wasCalled(ReaderOp::RTFromScanNum, scan), order == 0 || order == 1);
    }
    // The dialog's value is set for every scan of the range, skipped ones included.
    QCOMPARE(progress.seen().size(), std::size_t(1));
    QCOMPARE(progress.seen()[0].values, range(first, last));
    QVERIFY(user.seen().empty());
    // The batch must leave the thread's runtime as it found it.
    QVERIFY(batch.runtimeClosedAfterwards());
}

// The reads of one MS2 scan: the header, the precursor values after the scan
// line, then the peaks.
void ConverterTest::scanStepReadsInOrder()
{
    ScriptedBatch batch;
    batch.reader.setRange(4, 4);
    batch.reader.scan(4) = ScriptedScan::ms2(500.25, 5);
    batch.reader.scan(4).points = {{200.25, 50.0}};
    const JobList jobs = jobsNamed({QStringLiteral("run")});

    convertJobs(&*window_, jobs);

    // Only calls with a scan number are collected, since run-level calls such as Open carry none,
    // and each of these must be about scan 4.
    std::vector<ReaderOp> perScan;
    for (const ReaderCall& call : batch.reader.calls()) {
        if (call.scan) {
            QCOMPARE(*call.scan, 4);
            perScan.push_back(call.op);
        }
    }
    // The two trailer-extra reads come between the precursor mass and the profile flag, before the
    // peaks are read.
    QCOMPARE(perScan,
             (std::vector<ReaderOp>{
                 ReaderOp::GetMSOrderForScanNum, ReaderOp::RTFromScanNum,
                 ReaderOp::GetActivationTypeForScanNum, ReaderOp::GetPrecursorMassForScanNum,
                 ReaderOp::GetTrailerExtraValueForScanNum, ReaderOp::GetTrailerExtraValueForScanNum,
                 ReaderOp::IsProfileScanForScanNum, ReaderOp::GetMassListFromScanNum}));
    QCOMPARE(
        fileContents(jobs.outputPaths[0]),
        std::optional<QByteArray>(document(
            {"<mzXML>", "\t<scan num=\"4\" retentionTime=\"P0.000000000000000S\" msLevel=\"2\" >",
             "\t<precursorMz activationMethod=\"HCD\" precursorCharge=\"0\" "
             ">500.250000000000000</precursorMz>",
             "\t<peaks precision=\"32\">Q0hAAEJIAAA=</peaks>", "\t</scan>", "</mzXML>"})));
}

// A reader that writes a scan number back through the mass-list call must
// not move the loop: the call gets a copy.
void ConverterTest::scanNumberWrittenBackDoesNotMoveTheLoop()
{
    ScriptedBatch batch;
    batch.reader.setRange(1, 3);
    // Scan 1's call writes 100 back into its scan argument and scan 2's writes 0. A loop that
    // shared its counter with the call would jump past the range or start over.
    batch.reader.scan(1).massList.scanWriteBack = 100;
    batch.reader.scan(2).massList.scanWriteBack = 0;
    const JobList jobs = jobsNamed({QStringLiteral("run")});

    convertJobs(&*window_, jobs);

    // Both the order query and the mass-list call still see 1, 2, 3, once each.
    QCOMPARE(scansOf(batch.reader.callsOf(ReaderOp::GetMSOrderForScanNum)),
             (std::vector<int>{1, 2, 3}));
    QCOMPARE(scansOf(batch.reader.callsOf(ReaderOp::GetMassListFromScanNum)),
             (std::vector<int>{1, 2, 3}));
    QCOMPARE(fileContents(jobs.outputPaths[0]),
             std::optional<QByteArray>(document(QList<QByteArray>{"<mzXML>"} + plainScan(1)
                                                + plainScan(2) + plainScan(3)
                                                + QList<QByteArray>{"</mzXML>"})));
}

// --- The progress dialog.

void ConverterTest::progressDialogShowsTheJob()
{
    ScriptedBatch batch;
    batch.reader.setRange(3, 5);
    // A name with non-ASCII characters, given as UTF-8 bytes, checks that the label carries the
    // path unchanged.
    const QString inputName = QString::fromUtf8("r\xC3\xA9sultats \xE6\x97\xA5\xE6\x9C\xAC");
    const JobList jobs = jobsNamed({inputName, QStringLiteral("second")});
    // The second run gets its own range 1..2, while the first keeps the 3..5 set for the batch.
    batch.reader.run(jobs.inputPaths[1]).firstScan = 1;
    batch.reader.run(jobs.inputPaths[1]).lastScan = 2;

    ProgressWatcher progress(&*window_);
    convertJobs(&*window_, jobs);

    QCOMPARE(progress.seen().size(), std::size_t(2));
    const SeenProgress& dialog = progress.seen()[0];
    QCOMPARE(dialog.labelText,
             QStringLiteral("Converting ")
                 + directory_->filePath(inputName + QStringLiteral(".RAW")) + QStringLiteral("."));
    QCOMPARE(dialog.title, QStringLiteral("Conversion Progress"));
    QCOMPARE(dialog.modality, Qt::WindowModal);
    // The dialog's minimum and maximum are the run's first and last scan numbers.
    QCOMPARE(dialog.minimum, 3);
    QCOMPARE(dialog.maximum, 5);
    // A minimum duration of 0 shows the dialog at once, even for a short job.
    QCOMPARE(dialog.minimumDuration, 0);
    QVERIFY(!dialog.hasCancelButton);
    QVERIFY(dialog.autoReset);
    QVERIFY(dialog.autoClose);
    QCOMPARE(dialog.parent, &*window_);
    QVERIFY(dialog.shown);
    // One value per scan, in order, from first to last.
    QCOMPARE(dialog.values, (std::vector<int>{3, 4, 5}));
    QVERIFY(dialog.destroyed);

    // One dialog per job, the previous one gone before the next appears.
    const SeenProgress& next = progress.seen()[1];
    // No earlier progress dialog is still alive when the second one is made.
    QCOMPARE(next.othersAlive, 0);
    QCOMPARE(next.labelText,
             QStringLiteral("Converting ") + fromUtf8(jobs.inputPaths[1]) + QStringLiteral("."));
    QCOMPARE(next.minimum, 1);
    QCOMPARE(next.maximum, 2);
    QCOMPARE(next.values, (std::vector<int>{1, 2}));
    QVERIFY(next.destroyed);
    QVERIFY(batch.runtimeClosedAfterwards());
}

// --- The reader across jobs.

void ConverterTest::oneReaderServesTheBatch()
{
    ScriptedBatch batch;
    batch.reader.setRange(1, 1);
    const JobList jobs = jobsNamed({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});

    convertJobs(&*window_, jobs);

    // Three jobs share one reader instance, and after the batch no instance or reference is left.
    QCOMPARE(batch.reader.instancesCreated(), 1);
    QCOMPARE(batch.reader.liveInstances(), 0);
    QCOMPARE(batch.reader.outstandingReferences(), 0L);
    // Scan 1 is MS1 by default, so no activation, precursor or trailer calls appear; the same nine
    // calls repeat for each job.
    const std::vector<ReaderOp> perJob{ReaderOp::Open,
                                       ReaderOp::SetCurrentController,
                                       ReaderOp::GetFirstSpectrumNumber,
                                       ReaderOp::GetLastSpectrumNumber,
                                       ReaderOp::GetMSOrderForScanNum,
                                       ReaderOp::RTFromScanNum,
                                       ReaderOp::IsProfileScanForScanNum,
                                       ReaderOp::GetMassListFromScanNum,
                                       ReaderOp::Close};
    std::vector<ReaderOp> expected;
    for (int job = 0; job < 3; ++job)
        expected.insert(expected.end(), perJob.begin(), perJob.end());
    QCOMPARE(batch.reader.callSequence(), expected);
    QCOMPARE(
        textsOf(batch.reader.callsOf(ReaderOp::Open)),
        (std::vector<std::string>{jobs.inputPaths[0], jobs.inputPaths[1], jobs.inputPaths[2]}));
    for (const ReaderCall& call : batch.reader.callsOf(ReaderOp::SetCurrentController)) {
        // Each job selects controller type 0, number 1.
        QCOMPARE(call.controllerType, 0);
        QCOMPARE(call.controllerNumber, 1);
    }
    // The out parameters of both spectrum-number calls hold 0 when the call is made, so nothing is
    // left over from a previous job.
    for (const ReaderOp op : {ReaderOp::GetFirstSpectrumNumber, ReaderOp::GetLastSpectrumNumber}) {
        for (const ReaderCall& call : batch.reader.callsOf(op))
            QCOMPARE(call.outPreset, std::optional<LONG>(0));
    }
    for (const std::string& output : jobs.outputPaths) {
        QCOMPARE(fileContents(output),
                 std::optional<QByteArray>(document(QList<QByteArray>{"<mzXML>"} + plainScan(1)
                                                    + QList<QByteArray>{"</mzXML>"})));
    }

    // Every batch has a reader of its own.
    convertJobs(&*window_, jobsNamed({QStringLiteral("d")}));
    // The second batch creates its own instance instead of reusing the first one.
    QCOMPARE(batch.reader.instancesCreated(), 2);
    QCOMPARE(batch.reader.outstandingReferences(), 0L);
    QVERIFY(batch.runtimeClosedAfterwards());
}

void ConverterTest::twoJobsWithTheSameOutputPath()
{
    ScriptedBatch batch;
    JobList jobs = jobsNamed({QStringLiteral("run"), QStringLiteral("other")});
    // Both jobs write to the same path; with no message box expected, the second job's output
    // simply replaces the first.
    jobs.outputPaths[1] = jobs.outputPaths[0];
    // Only the last scan differs per run, so the expected file is the second job's, holding scans
    // 1 and 2.
    batch.reader.run(jobs.inputPaths[0]).lastScan = 1;
    batch.reader.run(jobs.inputPaths[1]).lastScan = 2;

    DialogScript user;
    convertJobs(&*window_, jobs);

    QVERIFY(user.seen().empty());
    // Both files were opened and closed despite the shared output path.
    QCOMPARE(batch.reader.callsOf(ReaderOp::Close).size(), std::size_t(2));
    QCOMPARE(fileContents(jobs.outputPaths[0]),
             std::optional<QByteArray>(document(QList<QByteArray>{"<mzXML>"} + plainScan(1)
                                                + plainScan(2) + QList<QByteArray>{"</mzXML>"})));
}

// --- Failures.

void ConverterTest::refusedFileIsToldAndSkipped()
{
    ScriptedBatch batch;
    batch.reader.setRange(1, 1);
    const JobList jobs = jobsNamed({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // Open on b's input returns 1 instead of success, so b is refused.
    batch.reader.setOpenResult(jobs.inputPaths[1], 1);
    {
        // A file already at b's output path, used to show that a refused job leaves it untouched.
        QFile existing(fromUtf8(jobs.outputPaths[1]));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("left as it was\n");
    }

    // Exactly one critical message box is expected, and it is answered with OK.
    DialogScript user({pressOk(QMessageBox::Critical)});
    ProgressWatcher progress(&*window_);
    convertJobs(&*window_, jobs);

    QCOMPARE(user.seen().size(), std::size_t(1));
    QCOMPARE(user.seen()[0].className, QStringLiteral("QMessageBox"));
    QCOMPARE(user.seen()[0].title, QStringLiteral("Error"));
    QCOMPARE(user.seen()[0].text, QStringLiteral("Unable to open .RAW file."));
    // The box names the file, so that in a long batch the user can find it,
    // and on a second line why it was refused.
    QCOMPARE(user.seen()[0].informativeText,
             fromUtf8(jobs.inputPaths[1])
                 + QStringLiteral("\nthe .RAW reader refused the file (result 1)"));
    QCOMPARE(fileContents(jobs.outputPaths[1]), std::optional<QByteArray>("left as it was\n"));
    const QByteArray converted =
        document(QList<QByteArray>{"<mzXML>"} + plainScan(1) + QList<QByteArray>{"</mzXML>"});
    QCOMPARE(fileContents(jobs.outputPaths[0]), std::optional<QByteArray>(converted));
    QCOMPARE(fileContents(jobs.outputPaths[2]), std::optional<QByteArray>(converted));

    // The refused file is neither read nor closed, and gets no dialog.
    std::vector<ReaderOp> fileOps;
    for (const ReaderOp op : batch.reader.callSequence()) {
        if (op == ReaderOp::Open || op == ReaderOp::Close || op == ReaderOp::SetCurrentController)
            fileOps.push_back(op);
    }
    // For a: open, controller, close; for b: open only; for c: open, controller, close.
    QCOMPARE(fileOps,
             (std::vector<ReaderOp>{ReaderOp::Open, ReaderOp::SetCurrentController, ReaderOp::Close,
                                    ReaderOp::Open, ReaderOp::Open, ReaderOp::SetCurrentController,
                                    ReaderOp::Close}));
    // Two dialogs, for a and c; the second one names c.
    QCOMPARE(progress.seen().size(), std::size_t(2));
    QCOMPARE(progress.seen()[1].labelText,
             QStringLiteral("Converting ") + fromUtf8(jobs.inputPaths[2]) + QStringLiteral("."));
    QVERIFY(batch.runtimeClosedAfterwards());
}

void ConverterTest::readerNotCreatableIsTold()
{
    ScriptedBatch batch;
    // Creating the reader component fails, so no job can start.
    batch.reader.setCreationResult(REGDB_E_CLASSNOTREG);
    const JobList jobs = jobsNamed({QStringLiteral("a"), QStringLiteral("b")});

    DialogScript user({pressOk(QMessageBox::Critical)});
    ProgressWatcher progress(&*window_);
    convertJobs(&*window_, jobs);

    QCOMPARE(user.seen().size(), std::size_t(1));
    QCOMPARE(user.seen()[0].title, QStringLiteral("Error"));
    // One message covers the whole batch and counts both jobs as not converted.
    QCOMPARE(user.seen()[0].text,
             QStringLiteral("Conversion of ") + fromUtf8(jobs.inputPaths[0])
                 + QStringLiteral(" failed: the .RAW reader component could not be created "
                                  "(0x80004003).\nNo output file was written.\n"
                                  "2 files were not converted."));
    // Nothing at all is written to the directory.
    QVERIFY(QDir(directory_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // No progress dialog appears, because no job got as far as reading.
    QVERIFY(progress.seen().empty());
    // The failed creation leaves no instance counted.
    QCOMPARE(batch.reader.instancesCreated(), 0);
    QVERIFY(batch.runtimeClosedAfterwards());
}

namespace {
// What the failing job leaves at its output path: nothing, a truncated file, or the complete
// nine-line file.
enum class OutputLeft { None, Partial, Complete };
}
// Needed so that OutputLeft can be a column type in the data rows.
Q_DECLARE_METATYPE(OutputLeft)

void ConverterTest::readerFailureEndsTheBatch_data()
{
    // Three jobs a, b, c over the same run: scan 1 MS1, scan 2 MS2. The
    // failure strikes the n-th call of one operation over the batch.
    QTest::addColumn<ReaderOp>("op");
    QTest::addColumn<int>("nthCall");
    QTest::addColumn<int>("failingJob");
    QTest::addColumn<OutputLeft>("outputLeft");
    QTest::addColumn<int>("linesKept"); // of the failing job's complete file
    // The call throws std::bad_alloc, as code that cannot allocate a scan's
    // data does, instead of failing with E_FAIL and "scripted failure".
    QTest::addColumn<bool>("outOfMemory");

    // The complete file has 9 lines: <mzXML>, scan 1 (3), scan 2 (4), </mzXML>.
    QTest::newRow("header of the first job's first scan")
        << ReaderOp::RTFromScanNum << 1 << 0 << OutputLeft::Partial << 1 << false;
    // The nth call is counted over the whole batch. Each job calls GetPrecursorMassForScanNum
    // once, for its MS2 scan 2, so the second call is job b's. b keeps 5 lines: the opening tag,
    // scan 1's three lines, and scan 2's scan line.
    QTest::newRow("precursor, after the scan line")
        << ReaderOp::GetPrecursorMassForScanNum << 2 << 1 << OutputLeft::Partial << 5 << false;
    // Two trailer reads per job, so the fourth call is b's second; b keeps the same 5 lines as
    // after a precursor failure.
    QTest::newRow("charge, the last precursor read")
        << ReaderOp::GetTrailerExtraValueForScanNum << 4 << 1 << OutputLeft::Partial << 5 << false;
    // One mass-list call per scan, two per job, so the third call is b's scan 1 and only the
    // opening tag and scan 1's line are kept.
    QTest::newRow("peaks of the first scan")
        << ReaderOp::GetMassListFromScanNum << 3 << 1 << OutputLeft::Partial << 2 << false;
    // The fourth profile call is b's scan 2, which strikes after its precursorMz line, so 6 lines
    // are kept.
    QTest::newRow("profile flag of the second scan")
        << ReaderOp::IsProfileScanForScanNum << 4 << 1 << OutputLeft::Partial << 6 << false;
    // The controller is set after the opening tag is written, so b keeps that one line.
    QTest::newRow("controller") << ReaderOp::SetCurrentController << 2 << 1 << OutputLeft::Partial
                                << 1 << false;
    QTest::newRow("last scan number")
        << ReaderOp::GetLastSpectrumNumber << 2 << 1 << OutputLeft::Partial << 1 << false;
    QTest::newRow("open with a failure code")
        << ReaderOp::Open << 2 << 1 << OutputLeft::None << 0 << false;
    // A failing close of b comes after its file is complete, so b counts as converted and only c
    // is counted as not converted.
    QTest::newRow("close") << ReaderOp::Close << 2 << 1 << OutputLeft::Complete << 9 << false;
    // Here failingJob is 2, so 3 - 2 - 1 = 0, and the message carries no count line.
    QTest::newRow("close of the last job")
        << ReaderOp::Close << 3 << 2 << OutputLeft::Complete << 9 << false;
    QTest::newRow("out of memory for the peaks of a scan")
        << ReaderOp::GetMassListFromScanNum << 3 << 1 << OutputLeft::Partial << 2 << true;
    QTest::newRow("out of memory opening a file")
        << ReaderOp::Open << 2 << 1 << OutputLeft::None << 0 << true;
}

void ConverterTest::readerFailureEndsTheBatch()
{
    QFETCH(ReaderOp, op);
    QFETCH(int, nthCall);
    QFETCH(int, failingJob);
    QFETCH(OutputLeft, outputLeft);
    QFETCH(int, linesKept);
    QFETCH(bool, outOfMemory);

    ScriptedBatch batch;
    // Three jobs over the same run of two scans.
    batch.reader.setRange(1, 2);
    // Scan 2 becomes MS2 with precursor 445.125, which the complete file writes with CID
    // activation.
    batch.reader.scan(2) = ScriptedScan::ms2(445.125);
    batch.reader.failOnCall(op, nthCall,
                            outOfMemory ? Failure::outOfMemory()
                                        : Failure::withInfo(E_FAIL, "scripted failure"));
    const JobList jobs = jobsNamed({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});

    const QList<QByteArray> completeLines{
        "<mzXML>",
        "\t<scan num=\"1\" retentionTime=\"P0.000000000000000S\" msLevel=\"1\" >",
        "\t<peaks precision=\"32\"></peaks>",
        "\t</scan>",
        "\t<scan num=\"2\" retentionTime=\"P0.000000000000000S\" msLevel=\"2\" >",
        "\t<precursorMz activationMethod=\"CID\" precursorCharge=\"0\" "
        ">445.125000000000000</precursorMz>",
        "\t<peaks precision=\"32\"></peaks>",
        "\t</scan>",
        "</mzXML>"};

    // The message comes once everything of the batch is released.
    bool tornDownFirst = false;
    const DialogScript::Action acknowledge = pressOk(QMessageBox::Critical);
    // The check runs while the box is up, so it records whether the reader instances, references
    // and progress dialog were all gone before the user was told.
    DialogScript user({[&](QWidget* box) {
        tornDownFirst = batch.reader.liveInstances() == 0
            && batch.reader.outstandingReferences() == 0
            && window_->findChildren<QProgressDialog*>().isEmpty();
        acknowledge(box);
    }});
    convertJobs(&*window_, jobs);

    const QString output = fromUtf8(jobs.outputPaths[failingJob]);
    QString outputLine;
    switch (outputLeft) {
    case OutputLeft::None:
        outputLine =
            QStringLiteral("Its output file ") + output + QStringLiteral(" was not written.");
        break;
    case OutputLeft::Partial:
        outputLine =
            QStringLiteral("The output file ") + output + QStringLiteral(" is incomplete.");
        break;
    case OutputLeft::Complete:
        outputLine =
            QStringLiteral("Its output file ") + output + QStringLiteral(" was written in full.");
        break;
    }
    // For the peaks of b: 3 - 1 - 0 = 2 files, b and c; for a close of b: 3 - 1 - 1 = 1, only c.
    const int notConverted = 3 - failingJob - (outputLeft == OutputLeft::Complete ? 1 : 0);
    QString expectedText = QStringLiteral("Conversion of ") + fromUtf8(jobs.inputPaths[failingJob])
        + QStringLiteral(" failed: ")
        + (outOfMemory ? QStringLiteral("out of memory")
                       : QStringLiteral("scripted failure")) // the reader's words, no code
        + QStringLiteral("\n") + outputLine;
    if (notConverted == 1)
        expectedText += QStringLiteral("\n1 file was not converted.");
    else if (notConverted > 1)
        expectedText += QStringLiteral("\n%1 files were not converted.").arg(notConverted);

    QCOMPARE(user.seen().size(), std::size_t(1));
    QCOMPARE(user.seen()[0].title, QStringLiteral("Error"));
    QCOMPARE(user.seen()[0].text, expectedText);
    QVERIFY(tornDownFirst);

    for (int job = 0; job < failingJob; ++job)
        QCOMPARE(fileContents(jobs.outputPaths[job]),
                 std::optional<QByteArray>(document(completeLines)));
    if (outputLeft == OutputLeft::None)
        QVERIFY(!QFileInfo::exists(output));
    else
        QCOMPARE(fileContents(jobs.outputPaths[failingJob]),
                 std::optional<QByteArray>(document(completeLines.mid(0, linesKept))));
    // Later jobs are not started.
    for (int job = failingJob + 1; job < 3; ++job)
        QVERIFY(!QFileInfo::exists(fromUtf8(jobs.outputPaths[job])));
    // No job after the failing one is opened.
    QCOMPARE(batch.reader.callsOf(ReaderOp::Open).size(), std::size_t(failingJob + 1));
    // The failing call is the last one the reader sees; nothing more is called on it, not even
    // Close.
    QCOMPARE(batch.reader.calls().back().op, op);
    // All the jobs up to the failure shared one instance, and no reference is left behind.
    QCOMPARE(batch.reader.instancesCreated(), 1);
    QCOMPARE(batch.reader.outstandingReferences(), 0L);
    QVERIFY(batch.runtimeClosedAfterwards());
}

void ConverterTest::unwritableOutputIsTold_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("directory at the output path") << QStringLiteral("directory");
    QTest::newRow("output directory missing") << QStringLiteral("missing");
    QTest::newRow("disk full") << QStringLiteral("full");
}

void ConverterTest::unwritableOutputIsTold()
{
    QFETCH(QString, obstacle);

    ScriptedBatch batch;
    batch.reader.setRange(1, 3);
    JobList jobs = jobsNamed({QStringLiteral("a"), QStringLiteral("b")});
    if (obstacle == QStringLiteral("directory")) {
        // A directory sitting at the output path makes the file impossible to create.
        QVERIFY(QDir().mkpath(fromUtf8(jobs.outputPaths[0])));
    } else if (obstacle == QStringLiteral("missing")) {
        // The output's parent directory does not exist.
        jobs.outputPaths[0] = utf8(directory_->filePath(QStringLiteral("absent/a.mzXML")));
    } else {
        // Writes to /dev/full fail with ENOSPC, as on a full disk; without it, this row is
        // skipped.
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("this system has no /dev/full");
        jobs.outputPaths[0] = "/dev/full";
    }

    // An unwritable output gets a warning box, not the critical one used for reader failures.
    DialogScript user({pressOk(QMessageBox::Warning)});
    ProgressWatcher progress(&*window_);
    convertJobs(&*window_, jobs);

    QCOMPARE(user.seen().size(), std::size_t(1));
    QCOMPARE(user.seen()[0].title, QStringLiteral("Error"));
    QCOMPARE(user.seen()[0].text,
             QStringLiteral("Could not write ") + fromUtf8(jobs.outputPaths[0])
                 + QStringLiteral(". The file is missing or incomplete."));
    // The job still ran through its whole range, and the batch went on.
    QCOMPARE(progress.seen().size(), std::size_t(2));
    // The failed write does not stop the scan loop: job a still reads its whole range.
    QCOMPARE(progress.seen()[0].values, (std::vector<int>{1, 2, 3}));
    // Both jobs read scans 1 to 3, and b's output is complete.
    QCOMPARE(scansOf(batch.reader.callsOf(ReaderOp::GetMSOrderForScanNum)),
             (std::vector<int>{1, 2, 3, 1, 2, 3}));
    QCOMPARE(batch.reader.callsOf(ReaderOp::Close).size(), std::size_t(2));
    QCOMPARE(fileContents(jobs.outputPaths[1]),
             std::optional<QByteArray>(document(QList<QByteArray>{"<mzXML>"} + plainScan(1)
                                                + plainScan(2) + plainScan(3)
                                                + QList<QByteArray>{"</mzXML>"})));
    QVERIFY(batch.runtimeClosedAfterwards());
}

// QTEST_MAIN creates the application object that the widgets need and runs each private slot as a
// test.
QTEST_MAIN(ConverterTest)
#include "converter_test.moc"
