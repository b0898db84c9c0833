#include "conversion/jobdiscovery.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

using corvane::collectJobs;
using corvane::JobList;
using corvane::listDirectory;

namespace fs = std::filesystem;

namespace {

enum class Kind { File, Directory, DirectoryLink, FileLink, DanglingLink, Fifo };

struct Entry {
    const char* name; // bytes, relative to the chosen directory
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
    // A link to a .RAW file is one, under its own name.
    {"alias.raw", Kind::FileLink, "alias"},
    {"gone.raw", Kind::DanglingLink, nullptr},
    {"pipe.raw", Kind::Fifo, nullptr},
    {".h.RAW", Kind::File, nullptr},
    {"\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.RAW", Kind::File,
     "\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
    // A name from a Latin-1 share: not UTF-8, found and kept as its bytes.
    {"caf\xE9.RAW", Kind::File, "caf\xE9"},
    {"with space.rAw", Kind::File, "with space"},
};

std::vector<std::string> jobLines(const JobList& jobs)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < jobs.inputPaths.size(); ++i)
        lines.push_back(jobs.inputPaths[i] + " -> " + jobs.outputPaths[i]);
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

} // namespace

class JobDiscoveryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void listsRawFilesWithTheirOutputs_data();
    void listsRawFilesWithTheirOutputs();
    void listsSubdirectories();
    void missingDirectoryHasNoJobs();
    void cleanupTestCase();

private:
    QTemporaryDir root_;
    QString chosen_;    // the chosen directory, with a space and non-ASCII letters
    std::string bytes_; // the same, as the file system's bytes
};

void JobDiscoveryTest::initTestCase()
{
    QVERIFY(root_.isValid());
    chosen_ = root_.path() + QString::fromUtf8("/runs \xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC");
    QVERIFY(QDir().mkpath(chosen_));
    bytes_ = QFile::encodeName(chosen_).toStdString();
    const fs::path chosen(bytes_);
    // Directories first, so that files inside them can be made.
    for (const Entry& entry : kEntries) {
        if (entry.kind == Kind::Directory)
            QVERIFY2(fs::create_directory(chosen / entry.name), entry.name);
    }
    for (const Entry& entry : kEntries) {
        const fs::path path = chosen / entry.name;
        std::error_code error;
        switch (entry.kind) {
        case Kind::File: QVERIFY2(std::ofstream(path).good(), entry.name); break;
        case Kind::Directory: break;
        case Kind::DirectoryLink: fs::create_directory_symlink("y.RAW", path, error); break;
        case Kind::FileLink: fs::create_symlink("scan.raw", path, error); break;
        case Kind::DanglingLink: fs::create_symlink("nothing.raw", path, error); break;
        case Kind::Fifo: QCOMPARE(::mkfifo(path.c_str(), 0644), 0); break;
        }
        QVERIFY2(!error, entry.name);
    }
}

void JobDiscoveryTest::listsRawFilesWithTheirOutputs_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("outputSeparator");
    QTest::newRow("plain") << chosen_ << QStringLiteral("/");
    // "/" is always inserted, so a directory that already ends in one
    // (a root) gives a doubled slash in the output paths only.
    QTest::newRow("trailing slash") << chosen_ + QStringLiteral("/") << QStringLiteral("//");
}

void JobDiscoveryTest::listsRawFilesWithTheirOutputs()
{
    QFETCH(QString, directory);
    QFETCH(QString, outputSeparator);

    std::vector<std::string> expected;
    for (const Entry& entry : kEntries) {
        if (entry.outputBase == nullptr)
            continue;
        expected.push_back(bytes_ + "/" + entry.name + " -> " + bytes_
                           + outputSeparator.toStdString() + entry.outputBase + ".mzXML");
    }

    const JobList jobs = collectJobs(directory);
    QCOMPARE(jobs.outputPaths.size(), jobs.inputPaths.size());
    std::vector<std::string> actual = jobLines(jobs);
    const std::vector<std::string> inIterationOrder = actual;
    std::sort(actual.begin(), actual.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(joined(actual), joined(expected));

    // Paths are the file system's bytes: every entry names a file that exists.
    for (const std::string& input : jobs.inputPaths)
        QVERIFY2(fs::is_regular_file(fs::path(input)), input.c_str());

    // Unsorted, but the same order on every run over an unchanged directory.
    QCOMPARE(joined(jobLines(collectJobs(directory))), joined(inIterationOrder));
}

// Subdirectories for a walk of the tree: not hidden, not links.
void JobDiscoveryTest::listsSubdirectories()
{
    QVERIFY(fs::create_directory(fs::path(bytes_) / ".hidden"));
    const corvane::DirectoryListing listing = listDirectory(bytes_);
    QVERIFY(!listing.error);
    QCOMPARE(joined(listing.subdirectories), joined({"y.RAW"}));
    fs::remove(fs::path(bytes_) / ".hidden");
}

void JobDiscoveryTest::missingDirectoryHasNoJobs()
{
    const JobList jobs = collectJobs(root_.path() + QStringLiteral("/does not exist"));
    QVERIFY(jobs.inputPaths.empty());
    QVERIFY(jobs.outputPaths.empty());
    const corvane::DirectoryListing listing =
        listDirectory(QFile::encodeName(root_.path()).toStdString() + "/does not exist");
    QVERIFY(listing.rawFiles.empty());
    QCOMPARE(listing.error, std::make_error_code(std::errc::no_such_file_or_directory));
}
// Qt's own removal goes through QString and so cannot name a file whose
// name is not UTF-8.
void JobDiscoveryTest::cleanupTestCase()
{
    std::error_code ignored;
    fs::remove_all(fs::path(bytes_), ignored);
}

QTEST_GUILESS_MAIN(JobDiscoveryTest)
#include "jobdiscovery_test.moc"
