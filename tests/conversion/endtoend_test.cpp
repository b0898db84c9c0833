// Each sample file converted twice: once through the native reader
// component, as a user's click does, and once through the test reader
// replaying what the vendor's own library reports for that file. The two
// output files must be identical byte for byte.

#include "conversion/converter.h"

#include "tests/support/dialogscript.h"
#include "tests/support/oracle.h"
#include "tests/support/testreader.h"
#include "readerclient/rawreader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <filesystem>
#include <optional>
#include <string>

using corvane::ComRuntime;
using corvane::convertJobs;
using corvane::JobList;
using corvane::RawReader;
using corvane::test::allSamples;
using corvane::test::DialogScript;
using corvane::test::rawSamplePath;
using corvane::test::replayedRun;
using corvane::test::Sample;
using corvane::test::TestReader;
using corvane::test::TestReaderRegistration;

namespace {

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where two files first part, for the failure message: line number and both
// lines, cut short.
QByteArray firstDifference(const QByteArray& native, const QByteArray& vendor)
{
    const QList<QByteArray> a = native.split('\n');
    const QList<QByteArray> b = vendor.split('\n');
    for (int i = 0; i < qMax(a.size(), b.size()); ++i) {
        const QByteArray left = i < a.size() ? a[i] : QByteArray("<end of file>");
        const QByteArray right = i < b.size() ? b[i] : QByteArray("<end of file>");
        if (left != right) {
            return "line " + QByteArray::number(i + 1) + "\n  native: " + left.left(160)
                + "\n  vendor: " + right.left(160);
        }
    }
    return "no difference";
}

int convertedScanCount(const corvane::test::RunScript& run)
{
    int count = 0;
    for (const auto& [number, scan] : run.scans)
        count += number >= run.firstScan && number <= run.lastScan && scan.msOrder >= 0
            && scan.msOrder <= 2;
    return count;
}

// Whether the reader component that a click would use can be made here: it
// is built with the project, but not in every configuration.
bool nativeReaderAvailable()
{
    const ComRuntime runtime;
    return !RawReader::create().isNull();
}

// One job, converted on the window with no dialog expected but the job's
// progress dialog: any message box fails the test.
void convertOne(QWidget& window, const QString& input, const QString& output)
{
    JobList jobs;
    jobs.inputPaths.push_back(utf8(input));
    jobs.outputPaths.push_back(utf8(output));
    DialogScript user;
    convertJobs(&window, jobs);
    for (const auto& seen : user.seen())
        QFAIL(qPrintable(QStringLiteral("unexpected \"%1\" box: %2").arg(seen.title, seen.text)));
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void nativeOutputEqualsVendorOutput_data();
    void nativeOutputEqualsVendorOutput();
};

void EndToEndTest::nativeOutputEqualsVendorOutput_data()
{
    QTest::addColumn<QString>("rawFileName");
    QTest::addColumn<QString>("oracleStem");
    for (const Sample& sample : allSamples()) {
        QTest::newRow(sample.oracleStem.c_str()) << QString::fromStdString(sample.rawFileName)
                                                 << QString::fromStdString(sample.oracleStem);
    }
}

void EndToEndTest::nativeOutputEqualsVendorOutput()
{
    QFETCH(QString, rawFileName);
    QFETCH(QString, oracleStem);

    const std::filesystem::path samplePath = rawSamplePath(utf8(rawFileName));
    if (!std::filesystem::exists(samplePath))
        QSKIP(qPrintable(QStringLiteral("sample file missing: %1 (set CORVANE_SHARED_DIR)")
                             .arg(QString::fromStdString(samplePath.string()))));
    if (!nativeReaderAvailable())
        QSKIP("the native reader component is not available in this build");
    const corvane::test::RunScript* vendorRun = replayedRun(utf8(oracleStem));
    if (vendorRun == nullptr)
        QSKIP(qPrintable(QStringLiteral("vendor dump missing for %1").arg(oracleStem)));

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The shared data directory is read-only; the output goes beside a copy.
    const QString input = directory.filePath(rawFileName);
    QVERIFY(QFile::copy(QString::fromStdString(samplePath.string()), input));
    const QString nativeOutput = directory.filePath(QStringLiteral("native.mzXML"));
    convertOne(window, input, nativeOutput);

    const QString vendorOutput = directory.filePath(QStringLiteral("vendor.mzXML"));
    {
        TestReader vendor;
        vendor.run() = *vendorRun;
        const TestReaderRegistration registration(vendor);
        QCOMPARE(registration.result(), S_OK);
        convertOne(window, input, vendorOutput);
        QCOMPARE(vendor.instancesCreated(), 1);
    }

    const QByteArray native = fileContents(nativeOutput);
    const QByteArray vendor = fileContents(vendorOutput);
    QVERIFY2(vendor.startsWith("<mzXML>\r\n") && vendor.endsWith("</mzXML>\r\n"),
             "the replayed conversion did not complete");
    // Two empty conversions would agree too: the files must hold every scan
    // of MS order 0, 1 or 2 that the vendor reports.
    QCOMPARE(vendor.count("\t<scan num="), convertedScanCount(*vendorRun));
    QVERIFY2(native == vendor, firstDifference(native, vendor).constData());
}

QTEST_MAIN(EndToEndTest)
#include "endtoend_test.moc"
