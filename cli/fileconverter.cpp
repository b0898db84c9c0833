#include "cli/fileconverter.h"

#include "cli/atomicoutput.h"
#include "cli/cancellation.h"
#include "cli/metadata.h"
#include "cli/outputcheck.h"
#include "conversion/fileconversion.h"
#include "mzxml/mzxmlwriter.h"
#include "readerclient/readererror.h"

#ifdef CORVANE_HAVE_STANDARD_FORMATS
#include "conversion/standardconversion.h"
#include "rawfile/rawfile.h"
#include "rawfile/scanselection.h"
#endif

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;

// Keeps the reader's file open for one scope; closes it however the scope
// is left, so that the worker's next file starts on a closed reader.
class OpenRawFile {
public:
    OpenRawFile(const RawReader& reader, const std::string& path) : reader_(reader)
    {
        const ScopedBstr text = readerPathBstr(path);
        const HRESULT result = reader_.open(text.get());
        if (result != 0)
            throw ConversionFailure(openRefusalReason(result, path));
    }
    ~OpenRawFile()
    {
        if (!closed_) {
            try {
                reader_.close();
            } catch (const ReaderError&) {
                // Already failing: the first error is the one to tell.
            }
        }
    }
    OpenRawFile(const OpenRawFile&) = delete;
    OpenRawFile& operator=(const OpenRawFile&) = delete;

    // Closes the file, so that a failure to close fails the job.
    void close()
    {
        closed_ = true;
        reader_.close();
    }

private:
    const RawReader& reader_;
    bool closed_ = false;
};

fs::file_time_type modificationTime(const std::string& path, std::error_code& error)
{
    return fs::last_write_time(fs::path(path), error);
}

// Writes the metadata's text to its temporary; a failure fails the job,
// with the system's reason.
void writeText(const AtomicOutput& output, const std::string& text)
{
    std::FILE* file = std::fopen(output.temporaryPath().c_str(), "wb");
    if (!file)
        throw std::system_error(errno, std::generic_category(),
                                "cannot write " + output.finalPath());
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int writeError = errno;
    if (std::fclose(file) != 0 || !written)
        throw std::system_error(written ? errno : writeError, std::generic_category(),
                                "cannot write " + output.finalPath());
}

// Puts the document and its metadata in place together. Both are on disk
// under their hidden names before either is renamed, so that a failing
// flush or close replaces nothing. The metadata goes first, with the earlier
// metadata kept aside; when the document's rename then fails, the earlier
// metadata is put back (or the new one removed, where there was none), so
// that an earlier pair stays as it was and no metadata describes a document
// that is not there.
void commitTogether(AtomicOutput& document, AtomicOutput& metadata)
{
    document.flush();
    metadata.flush();
    KeptFile earlier(metadata.finalPath());
    metadata.commit();
    try {
        document.commit();
    } catch (...) {
        earlier.restore();
        throw;
    }
}

// "12 scans without a filter text (...); 3 scans without ..."
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "; ") + line;
    return text;
}

} // namespace

// What converting one file gave besides its document.
struct FileConverter::Converted {
    std::optional<RunSummary> run;        // when the metadata is asked for
    std::optional<MissingValues> missing; // for a standard document
    std::optional<WrittenSelection> written; // for a standard document
};

FileConverter::FileConverter(const Options& options)
    : options_(options),
      component_(options.reducedForm ? std::optional<ComponentReader>(std::in_place)
                                     : std::optional<ComponentReader>())
{
}

void WrittenOutputs::commit()
{
    try {
        for (Pair& pair : pairs_) {
            if (pair.metadata)
                commitTogether(*pair.document, *pair.metadata);
            else
                pair.document->commit();
        }
    } catch (const std::system_error& error) {
        throw ConversionFailure(error.what());
    } catch (const std::bad_alloc&) {
        throw ConversionFailure("out of memory");
    }
    if (failure_)
        throw ConversionFailure(*failure_);
}

WrittenOutputs FileConverter::write(const ConversionJob& job, ConversionObserver& observer) const
{
    if (!options_.reducedForm && options_.standard.splitByCompensationVoltage)
        return writeEachVoltage(job, observer);
    WrittenOutputs written;
    writeOne(job, options_.standard, observer, written);
    return written;
}

MissingValues FileConverter::convert(const ConversionJob& job, ConversionObserver& observer) const
{
    WrittenOutputs written = write(job, observer);
    written.commit();
    return written.missing();
}

namespace {

// The path with the part inserted before the extension: "run.mzML" with
// "cv-45" is "run.cv-45.mzML"; the path as it is for an empty part.
std::string withNamePart(const std::string& path, const std::string& extension,
                         const std::string& part)
{
    if (part.empty() || path.size() < extension.size())
        return path;
    return path.substr(0, path.size() - extension.size()) + '.' + part + extension;
}

} // namespace

WrittenOutputs FileConverter::writeEachVoltage(const ConversionJob& job,
                                               ConversionObserver& observer) const
{
#ifdef CORVANE_HAVE_STANDARD_FORMATS
    std::vector<std::optional<double>> voltages;
    try {
        voltages = rawfile::compensationVoltagesOf(rawfile::RawFile::open(job.inputPath));
    } catch (const std::bad_alloc&) {
        throw ConversionFailure("out of memory");
    } catch (const std::exception& error) {
        throw ConversionFailure(error.what());
    }
    const std::string extension = outputExtension(options_);
    WrittenOutputs written;
    for (const std::optional<double>& voltage : voltages) {
        const std::string part = compensationVoltageSuffix(voltage);
        ConversionJob partJob = job;
        partJob.outputPath = withNamePart(job.outputPath, extension, part);
        if (job.metadataPath)
            partJob.metadataPath = withNamePart(*job.metadataPath, ".json", part);
        StandardOptions standard = options_.standard;
        standard.selection.compensationVoltage = voltage;
        try {
            writeOne(partJob, standard, observer, written);
        } catch (const ConversionFailure& failure) {
            // The parts written so far are committed, as each part is a
            // document of its own; the job fails with this part's reason.
            written.failure_ = failure.what();
            break;
        }
    }
    return written;
#else
    WrittenOutputs written;
    writeOne(job, options_.standard, observer, written);
    return written;
#endif
}

void FileConverter::writeOne(const ConversionJob& job, const StandardOptions& standard,
                             ConversionObserver& observer, WrittenOutputs& written) const
{
    try {
        ensureParentDirectory(job.outputPath);
        auto document = std::make_unique<AtomicOutput>(job.outputPath);
        const Converted converted = options_.reducedForm
            ? convertReduced(job, *document, observer)
            : convertStandard(job, standard, *document, observer);
        const MissingValues missing = converted.missing.value_or(MissingValues());
        if (options_.strict && !missing.empty())
            throw ConversionFailure(joined(missing.descriptions()) + "; not written (--strict)");
        std::unique_ptr<AtomicOutput> metadata;
        if (job.metadataPath) {
            metadata = std::make_unique<AtomicOutput>(*job.metadataPath);
            writeText(*metadata,
                      metadataDocument(job.inputPath, *converted.run,
                                       converted.missing ? &*converted.missing : nullptr,
                                       converted.written ? &*converted.written : nullptr));
        }
        written.pairs_.push_back(WrittenOutputs::Pair{std::move(document), std::move(metadata)});
        written.missing_.addAll(missing);
    } catch (const ReaderError& error) {
        if (component_ && component_->reader.isNull())
            throw ConversionFailure("the .RAW reader component could not be created ("
                                    + error.message() + ")");
        throw ConversionFailure(failureReason(error, job.inputPath));
    } catch (const std::system_error& error) {
        throw ConversionFailure(error.what());
    } catch (const std::bad_alloc&) {
        throw ConversionFailure("out of memory");
    }
}

FileConverter::Converted FileConverter::convertReduced(const ConversionJob& job,
                                                       const AtomicOutput& output,
                                                       ConversionObserver& observer) const
{
    const RawReader& reader = component_->reader;
    OpenRawFile rawFile(reader, job.inputPath);
    // The metadata's run from a file of our own, opened after the reader's:
    // both close with a check that the path still names the file they read,
    // so that when both pass they read one file.
    std::optional<rawfile::RawFile> summarised;
    if (job.metadataPath)
        summarised.emplace(openForSummary(job.inputPath));
    std::string writeFailure;
    {
        // In blocks: a failed job's temporary is removed whole, so no line
        // needs to reach the disk before the next is written.
        MzXmlWriter writer(output.temporaryPath(), MzXmlWriter::Flushing::Blocks);
        convertOpenedFile(reader, writer, observer);
        writer.close();
        if (writer.failed())
            writeFailure = writer.failureReason();
    }
    rawFile.close();
    if (!writeFailure.empty())
        throw ConversionFailure("cannot write " + job.outputPath + ": " + writeFailure);
    Converted converted;
    if (summarised)
        converted.run = readRunSummary(*summarised);
    return converted;
}

FileConverter::Converted FileConverter::convertStandard(const ConversionJob& job,
                                                        const StandardOptions& standard,
                                                        const AtomicOutput& output,
                                                        ConversionObserver& observer) const
{
#ifdef CORVANE_HAVE_STANDARD_FORMATS
    try {
        StandardConversionResult result =
            convertToStandard(job.inputPath, output.temporaryPath(), standard, observer);
        return Converted{
            std::move(result.run), std::move(result.missing),
            WrittenSelection{effectiveSelection(standard),
                             result.spectraWritten,
                             {standard.peaks, standard.peaksByLevel, standard.centroidArrays}}};
    } catch (const Cancelled&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        throw ConversionFailure(output.aboutOutput(error.what()));
    }
#else
    static_cast<void>(job);
    static_cast<void>(standard);
    static_cast<void>(output);
    static_cast<void>(observer);
    throw ConversionFailure("mzML and mzXML 3.2 output are not part of this build");
#endif
}

bool outputIsUpToDate(const ConversionJob& job, const Options& options)
{
    std::error_code error;
    const auto input = modificationTime(job.inputPath, error);
    if (error)
        return false;
    const auto output = modificationTime(job.outputPath, error);
    if (error || output < input)
        return false;
    if (job.metadataPath) {
        const auto metadata = modificationTime(*job.metadataPath, error);
        if (error || metadata < input || !isWholeMetadata(*job.metadataPath))
            return false;
    }
    return isWholeDocument(job.outputPath, options);
}

void ensureParentDirectory(const std::string& path)
{
    const fs::path parent = fs::path(path).parent_path();
    if (parent.empty())
        return;
    std::error_code error;
    fs::create_directories(parent, error);
    if (error)
        throw std::system_error(error, "cannot create directory " + parent.native());
}

} // namespace corvane::cli
