#include "conversion/jobdiscovery.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <string>

using corvane::collectJobs;
using corvane::JobList;

namespace {

enum class Kind { File, Directory, DirectoryLink };

struct Entry {
    const char* name; // UTF-8, relative to the chosen directory
    Kind kind;
    const char* outputBase; // expected output base name, or nullptr when not a job
};

// Every entry of the chosen directory, and what becomes of it.
const Entry kEntries[] = {
    {"scan.raw", Kind::File, "scan"},
    {"Scan.Raw", Kind::File, "Scan"},
    {"SCAN.RAW", Kind::File, "SCAN"},
    // Output named up to the last dot: these two must not share a file.
    {"a.b.RAW", Kind::File, "a.b"},
    {"a.c.RAW", Kind::File, "a.c"},
    {"x.RAW.bak", Kind::File, nullptr},
    {"x.RAWX", Kind::File, nullptr},
    {"RAW", Kind::File, nullptr},
    {"x", Kind::File, nullptr},
    {"y.RAW", Kind::Directory, nullptr},
    {"y.RAW/inner.RAW", Kind::File, nullptr},
    {"link.RAW", Kind::DirectoryLink, nullptr},
    {".h.RAW", Kind::File, nullptr},
    {"\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.RAW", Kind::File,
     "\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
    {"with space.rAw", Kind::File, "with space"},
};

QStringList jobLines(const JobList& jobs)
{
    QStringList lines;
    for (std::size_t i = 0; i < jobs.inputPaths.size(); ++i) {
        lines << QString::fromStdString(jobs.inputPaths[i]) + QStringLiteral(" -> ")
                + QString::fromStdString(jobs.outputPaths[i]);
    }
    return lines;
}

} // namespace

class JobDiscoveryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void listsRawFilesWithTheirOutputs_data();
    void listsRawFilesWithTheirOutputs();
    void missingDirectoryHasNoJobs();

private:
    QTemporaryDir root_;
    QString chosen_; // the chosen directory, with a space and non-ASCII letters
};

void JobDiscoveryTest::initTestCase()
{
    QVERIFY(root_.isValid());
    chosen_ = root_.path() + QString::fromUtf8("/runs \xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC");
    QVERIFY(QDir().mkpath(chosen_));
    // Directories first, so that files inside them can be made.
    for (const Entry& entry : kEntries) {
        const QString path = chosen_ + QStringLiteral("/") + QString::fromUtf8(entry.name);
        if (entry.kind == Kind::Directory)
            QVERIFY2(QDir().mkpath(path), qPrintable(path));
    }
    for (const Entry& entry : kEntries) {
        const QString path = chosen_ + QStringLiteral("/") + QString::fromUtf8(entry.name);
        if (entry.kind == Kind::File) {
            QFile file(path);
            QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
        } else if (entry.kind == Kind::DirectoryLink) {
            QVERIFY2(QFile::link(chosen_ + QStringLiteral("/y.RAW"), path), qPrintable(path));
        }
    }
}

void JobDiscoveryTest::listsRawFilesWithTheirOutputs_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("outputPrefix");
    QTest::newRow("plain") << chosen_ << chosen_ + QStringLiteral("/");
    // "/" is always inserted, so a directory that already ends in one
    // (a root) gives a doubled slash in the output paths only.
    QTest::newRow("trailing slash")
        << chosen_ + QStringLiteral("/") << chosen_ + QStringLiteral("//");
}

void JobDiscoveryTest::listsRawFilesWithTheirOutputs()
{
    QFETCH(QString, directory);
    QFETCH(QString, outputPrefix);

    QStringList expected;
    for (const Entry& entry : kEntries) {
        if (entry.outputBase == nullptr)
            continue;
        expected << chosen_ + QStringLiteral("/") + QString::fromUtf8(entry.name)
                + QStringLiteral(" -> ") + outputPrefix + QString::fromUtf8(entry.outputBase)
                + QStringLiteral(".mzXML");
    }

    const JobList jobs = collectJobs(directory);
    QCOMPARE(jobs.outputPaths.size(), jobs.inputPaths.size());
    QStringList actual = jobLines(jobs);
    const QStringList inIterationOrder = actual;
    actual.sort();
    expected.sort();
    QCOMPARE(actual, expected);

    // Paths are UTF-8: the non-ASCII entry names a file that exists.
    for (const std::string& input : jobs.inputPaths)
        QVERIFY2(QFile::exists(QString::fromUtf8(input.c_str())), input.c_str());

    // Unsorted, but the same order on every run over an unchanged directory.
    QCOMPARE(jobLines(collectJobs(directory)), inIterationOrder);
}

void JobDiscoveryTest::missingDirectoryHasNoJobs()
{
    const JobList jobs = collectJobs(root_.path() + QStringLiteral("/does not exist"));
    QVERIFY(jobs.inputPaths.empty());
    QVERIFY(jobs.outputPaths.empty());
}

QTEST_GUILESS_MAIN(JobDiscoveryTest)
#include "jobdiscovery_test.moc"
