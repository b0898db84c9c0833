#include "cli/jobplan.h"

#include "conversion/jobdiscovery.h"
#include "conversion/outputnaming.h"

#include <QString>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;

// The same directory however it was spelled, for grouping and for telling
// whether two outputs meet.
std::string identityOf(const std::string& path)
{
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(fs::u8path(path), error);
    return error ? fs::u8path(path).lexically_normal().u8string() : canonical.u8string();
}

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string joinedPath(const std::string& directory, const std::string& relative)
{
    return relative.empty() || relative == "." ? directory : directory + "/" + relative;
}

// The files of one input directory whose outputs go to one output
// directory: the unit of the naming rule.
struct InputGroup {
    std::string outputDirectory;
    std::vector<RawInput> inputs;
};

class Planner {
public:
    explicit Planner(const Options& options) : options_(options) {}

    void addInput(const std::string& input)
    {
        std::error_code error;
        const fs::path path = fs::u8path(input);
        if (fs::is_directory(path, error))
            addDirectoryTree(withoutTrailingSlashes(input));
        else if (fs::is_regular_file(path, error))
            addFile(input);
        else
            throw UsageError(input + ": no such file or directory");
    }

    std::vector<ConversionJob> jobs() const
    {
        const std::string extension = outputExtension(options_);
        std::vector<ConversionJob> jobs;
        std::map<std::string, std::string> inputOfOutput; // output identity -> input
        for (const std::string& key : groupOrder_) {
            const InputGroup& group = groups_.at(key);
            std::vector<std::string> names;
            for (const RawInput& input : group.inputs)
                names.push_back(input.fileName);
            const auto outputs = outputPathsFor(group.outputDirectory, names, extension);
            const auto metadata = outputPathsFor(group.outputDirectory, names, ".json");
            for (std::size_t i = 0; i < group.inputs.size(); ++i) {
                const std::string& input = group.inputs[i].path;
                const std::string identity = identityOf(outputs[i]);
                const auto [known, isNew] = inputOfOutput.emplace(identity, input);
                if (!isNew)
                    throw UsageError(known->second + " and " + input + " would both be written to "
                                     + outputs[i]);
                ConversionJob job{input, outputs[i], std::nullopt};
                if (options_.metadata)
                    job.metadataPath = metadata[i];
                jobs.push_back(std::move(job));
            }
        }
        return jobs;
    }

private:
    void addDirectoryTree(const std::string& root)
    {
        addDirectory(root, options_.outputDir.value_or(root));
        if (!options_.recursive)
            return;
        for (const std::string& relative : subdirectoriesOf(root))
            addDirectory(joinedPath(root, relative),
                         joinedPath(options_.outputDir.value_or(root), relative));
    }

    // Every directory below root, relative to it, in name order; hidden
    // ones and what lies in them left out, as the window leaves hidden
    // entries out. Links to directories are not followed, so no cycle.
    static std::vector<std::string> subdirectoriesOf(const std::string& root)
    {
        std::vector<std::string> found;
        std::error_code error;
        fs::recursive_directory_iterator entries(
            fs::u8path(root), fs::directory_options::skip_permission_denied, error);
        for (; !error && entries != fs::recursive_directory_iterator(); entries.increment(error)) {
            const fs::directory_entry& entry = *entries;
            if (!entry.is_directory(error) || entry.is_symlink(error))
                continue;
            if (entry.path().filename().u8string().rfind('.', 0) == 0) {
                entries.disable_recursion_pending();
                continue;
            }
            found.push_back(entry.path().lexically_relative(fs::u8path(root)).u8string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    void addDirectory(const std::string& directory, const std::string& outputDirectory)
    {
        for (RawInput& input : findRawFiles(QString::fromStdString(directory)))
            addToGroup(directory, outputDirectory, std::move(input));
    }

    void addFile(const std::string& path)
    {
        const fs::path file = fs::u8path(path);
        const std::string directory = file.has_parent_path() ? file.parent_path().u8string() : ".";
        addToGroup(directory, options_.outputDir.value_or(directory),
                   RawInput{path, file.filename().u8string()});
    }

    void addToGroup(const std::string& directory, const std::string& outputDirectory,
                    RawInput input)
    {
        if (!seenInputs_.insert(identityOf(input.path)).second)
            return;
        const std::string key = identityOf(directory) + '\n' + identityOf(outputDirectory);
        auto [group, isNew] = groups_.try_emplace(key, InputGroup{outputDirectory, {}});
        if (isNew)
            groupOrder_.push_back(key);
        group->second.inputs.push_back(std::move(input));
    }

    const Options& options_;
    std::set<std::string> seenInputs_;
    std::map<std::string, InputGroup> groups_;
    std::vector<std::string> groupOrder_;
};

} // namespace

std::vector<ConversionJob> planJobs(const Options& options)
{
    Planner planner(options);
    for (const std::string& input : options.inputs)
        planner.addInput(input);
    return planner.jobs();
}

} // namespace corvane::cli
