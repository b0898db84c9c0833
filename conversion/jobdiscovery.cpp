#include "conversion/jobdiscovery.h"

#include "conversion/outputnaming.h"

#include <QDirIterator>
#include <QFileInfo>

namespace corvane {

namespace {

constexpr char kOutputExtension[] = ".mzXML";

bool isRawFile(const QFileInfo& entry)
{
    return !entry.isDir() && entry.suffix().compare(QLatin1String("RAW"), Qt::CaseInsensitive) == 0;
}

} // namespace

std::vector<RawInput> findRawFiles(const QString& directory)
{
    std::vector<RawInput> inputs;
    // Qt's default selection: files, directories and drives, hidden entries
    // left out, one level only.
    QDirIterator entries(directory);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo entry = entries.fileInfo();
        if (isRawFile(entry))
            inputs.push_back({entry.filePath().toStdString(), entry.fileName().toStdString()});
    }
    return inputs;
}

JobList collectJobs(const QString& directory)
{
    const std::vector<RawInput> inputs = findRawFiles(directory);
    std::vector<std::string> names;
    names.reserve(inputs.size());
    JobList jobs;
    for (const RawInput& input : inputs) {
        jobs.inputPaths.push_back(input.path);
        names.push_back(input.fileName);
    }
    // The directory string is used as the dialog returned it.
    jobs.outputPaths = outputPathsFor(directory.toStdString(), names, kOutputExtension);
    return jobs;
}

} // namespace corvane
