#include "conversion/jobdiscovery.h"

#include <QDirIterator>
#include <QFileInfo>

namespace corvane {

namespace {

bool isRawFile(const QFileInfo& entry)
{
    return !entry.isDir()
        && entry.suffix().compare(QLatin1String("RAW"), Qt::CaseInsensitive) == 0;
}

// The directory string is used as the dialog returned it: a trailing "/"
// (a drive or file-system root) gives a doubled slash, which every file
// system accepts as one.
QString outputPathFor(const QString& directory, const QFileInfo& input)
{
    return directory + QStringLiteral("/") + input.completeBaseName()
        + QStringLiteral(".mzXML");
}

} // namespace

JobList collectJobs(const QString& directory)
{
    JobList jobs;
    // Qt's default selection: files, directories and drives, hidden entries
    // left out, one level only.
    QDirIterator entries(directory);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo entry = entries.fileInfo();
        if (!isRawFile(entry))
            continue;
        jobs.inputPaths.push_back(entry.filePath().toStdString());
        jobs.outputPaths.push_back(outputPathFor(directory, entry).toStdString());
    }
    return jobs;
}

} // namespace corvane
