#include "cli/jobplan.h"

#include "conversion/jobdiscovery.h"
#include "conversion/outputnaming.h"

#include <algorithm>
#include <deque>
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
    const fs::path canonical = fs::weakly_canonical(fs::path(path), error);
    return error ? fs::path(path).lexically_normal().native() : canonical.native();
}

// The same name in the same directory: the directory resolved, the name
// itself not, so that a link converted beside its target keeps its own
// output while one file named twice is converted once.
std::string identityOfFile(const std::string& directory, const std::string& fileName)
{
    return identityOf(directory) + '/' + fileName;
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

// Why an input that exists is neither a file nor a directory.
std::string notConvertibleReason(fs::file_type type)
{
    switch (type) {
    case fs::file_type::fifo: return "not a file or directory: a named pipe (FIFO)";
    case fs::file_type::socket: return "not a file or directory: a socket";
    case fs::file_type::character: return "not a file or directory: a character device";
    case fs::file_type::block: return "not a file or directory: a block device";
    default: return "not a file or directory";
    }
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
        const fs::file_status status = fs::status(fs::path(input), error);
        if (error)
            failures_.push_back(failedInput(input, {input, error.message()}));
        else if (fs::is_directory(status))
            addDirectoryTree(withoutTrailingSlashes(input));
        else if (fs::is_regular_file(status))
            addFile(input);
        else
            failures_.push_back(failedInput(input, {input, notConvertibleReason(status.type())}));
    }

    std::vector<ConversionJob> jobs() const
    {
        const std::string extension = outputExtension(options_);
        std::vector<ConversionJob> jobs = failures_;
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
                ConversionJob job{input, outputs[i], std::nullopt, std::nullopt};
                if (options_.metadata)
                    job.metadataPath = metadata[i];
                jobs.push_back(std::move(job));
            }
        }
        return jobs;
    }

private:
    static ConversionJob failedInput(const std::string& input, InputFailure failure)
    {
        return ConversionJob{input, {}, std::nullopt, std::move(failure)};
    }

    void addDirectoryTree(const std::string& root)
    {
        const std::string outputRoot = options_.outputDir.value_or(root);
        if (!options_.recursive) {
            addDirectory(root, outputRoot, listDirectory(root));
            return;
        }
        // Every directory of the tree, relative to root, in name order (root
        // itself first); hidden ones and what lies in them are left out, as
        // the window leaves hidden entries out, and links to directories are
        // not followed, so there is no cycle.
        std::map<std::string, DirectoryListing> tree;
        std::deque<std::string> pending{""};
        while (!pending.empty()) {
            const std::string relative = std::move(pending.front());
            pending.pop_front();
            DirectoryListing listing = listDirectory(joinedPath(root, relative));
            for (const std::string& name : listing.subdirectories)
                pending.push_back(relative.empty() ? name : relative + "/" + name);
            tree.emplace(relative, std::move(listing));
        }
        for (const auto& [relative, listing] : tree)
            addDirectory(joinedPath(root, relative), joinedPath(outputRoot, relative), listing);
    }

    void addDirectory(const std::string& directory, const std::string& outputDirectory,
                      const DirectoryListing& listing)
    {
        if (listing.error)
            failures_.push_back(failedInput(
                directory, {"cannot read directory " + directory, listing.error.message()}));
        for (const RawInput& input : listing.rawFiles)
            addToGroup(directory, outputDirectory, input);
    }

    void addFile(const std::string& path)
    {
        const fs::path file(path);
        const std::string directory = file.has_parent_path() ? file.parent_path().native() : ".";
        addToGroup(directory, options_.outputDir.value_or(directory),
                   RawInput{path, file.filename().native()});
    }

    void addToGroup(const std::string& directory, const std::string& outputDirectory,
                    const RawInput& input)
    {
        if (!seenInputs_.insert(identityOfFile(directory, input.fileName)).second)
            return;
        const std::string key = identityOf(directory) + '\n' + identityOf(outputDirectory);
        auto [group, isNew] = groups_.try_emplace(key, InputGroup{outputDirectory, {}});
        if (isNew)
            groupOrder_.push_back(key);
        group->second.inputs.push_back(input);
    }

    const Options& options_;
    std::vector<ConversionJob> failures_;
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
