#include "conversion/jobdiscovery.h"

#include "conversion/outputnaming.h"
#include "platform/ascii.h"

#include <QFile>

#include <cerrno>
#include <filesystem>

namespace corvane {

namespace {

namespace fs = std::filesystem;

bool isHidden(const std::string& name)
{
    return name.empty() || name.front() == '.';
}

// The part after the last dot is "RAW" in any letter case. The comparison
// is on bytes: no other character folds to r, a or w.
bool hasRawSuffix(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4)
        return false;
    return asciiLower(name[dot + 1]) == 'r' && asciiLower(name[dot + 2]) == 'a'
        && asciiLower(name[dot + 3]) == 'w';
}

// A link that leads nowhere, or that went away since the listing: no file
// of the directory, as a directory listing does not show it as one either.
bool isDanglingEntry(const std::error_code& error)
{
    return error == std::errc::no_such_file_or_directory
        || error == std::errc::too_many_symbolic_link_levels;
}

} // namespace

DirectoryListing listDirectory(const std::string& directory)
{
    DirectoryListing listing;
    std::error_code& error = listing.error;
    // Kept apart from `error`, which each step of the iteration resets.
    std::error_code entryFailure;
    fs::directory_iterator entries(fs::path(directory), error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        std::string name = entry.path().filename().native();
        if (isHidden(name))
            continue;
        std::error_code entryError;
        // The entry itself, a link not followed: no link leads the walk
        // of a tree into a cycle.
        const fs::file_type type = entry.symlink_status(entryError).type();
        if (entryError) {
            // An entry that cannot be examined (its path longer than the
            // system takes, say) may be a directory of .RAW files or one
            // itself: the listing says it failed rather than leave it out.
            if (!isDanglingEntry(entryError) && !entryFailure)
                entryFailure = entryError;
            continue;
        }
        if (type == fs::file_type::directory) {
            listing.subdirectories.push_back(std::move(name));
            continue;
        }
        if (!hasRawSuffix(name))
            continue;
        // Followed through links: a link to a .RAW file is a .RAW file.
        const fs::file_status status = entry.status(entryError);
        if (entryError) {
            if (!isDanglingEntry(entryError) && !entryFailure)
                entryFailure = entryError;
            continue;
        }
        if (fs::is_regular_file(status))
            listing.rawFiles.push_back({entry.path().native(), std::move(name)});
    }
    if (!error)
        error = entryFailure;
    return listing;
}

JobList collectJobs(const QString& directory)
{
    // The directory's name in the file system's bytes, for the listing and
    // the outputs alike.
    const std::string path = QFile::encodeName(directory).toStdString();
    const std::vector<RawInput> inputs = listDirectory(path).rawFiles;
    std::vector<std::string> names;
    names.reserve(inputs.size());
    JobList jobs;
    for (const RawInput& input : inputs) {
        jobs.inputPaths.push_back(input.path);
        names.push_back(input.fileName);
    }
    // The directory string is used as the dialog returned it.
    jobs.outputPaths = outputPathsFor(path, names, kReducedFormExtension);
    return jobs;
}

} // namespace corvane
