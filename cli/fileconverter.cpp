#include "cli/fileconverter.h"

#include "cli/atomicoutput.h"
#include "cli/cancellation.h"
#include "cli/metadata.h"
#include "conversion/fileconversion.h"
#include "mzxml/mzxmlwriter.h"
#include "readerclient/readererror.h"

#ifdef CORVANE_HAVE_STANDARD_FORMATS
#include "conversion/standardconversion.h"
#include "rawfile/rawfile.h"
#include "rawfile/scanselection.h"
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;

// The reader's own words for refusing a file, or a general account.
std::string refusalReason(HRESULT openResult)
{
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        const std::string description = ReaderError(openResult, info).description();
        if (!description.empty())
            return description;
    }
    return "the .RAW reader refused the file (result " + std::to_string(openResult) + ")";
}

// Keeps the reader's file open for one scope; closes it however the scope
// is left, so that the worker's next file starts on a closed reader.
class OpenRawFile {
public:
    OpenRawFile(const RawReader& reader, const std::string& path) : reader_(reader)
    {
        const ScopedBstr text = readerPathBstr(path);
        const HRESULT result = reader_.open(text.get());
        if (result != 0)
            throw ConversionFailure(refusalReason(result));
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

// Writes the metadata's text to its temporary; a failure fails the job.
void writeText(const AtomicOutput& output, const std::string& text)
{
    std::ofstream stream(output.temporaryPath(), std::ios::binary | std::ios::trunc);
    stream << text;
    stream.close();
    if (!stream)
        throw ConversionFailure("cannot write " + output.finalPath());
}

// Puts the document and its metadata in place together: the metadata first,
// then the document; when the document's rename fails, the metadata that
// went before it is taken away again, so that neither new file is left
// (and --skip-existing, missing the metadata, converts the file again).
void commitTogether(AtomicOutput& document, AtomicOutput& metadata)
{
    metadata.commit();
    try {
        document.commit();
    } catch (...) {
        std::remove(metadata.finalPath().c_str());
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

MissingValues FileConverter::convert(const ConversionJob& job, ConversionObserver& observer) const
{
    if (!options_.reducedForm && options_.standard.splitByCompensationVoltage)
        return convertEachVoltage(job, observer);
    return convertOne(job, options_.standard, observer);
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

MissingValues FileConverter::convertEachVoltage(const ConversionJob& job,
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
    MissingValues missing;
    for (const std::optional<double>& voltage : voltages) {
        const std::string part = compensationVoltageSuffix(voltage);
        ConversionJob partJob = job;
        partJob.outputPath = withNamePart(job.outputPath, extension, part);
        if (job.metadataPath)
            partJob.metadataPath = withNamePart(*job.metadataPath, ".json", part);
        StandardOptions standard = options_.standard;
        standard.selection.compensationVoltage = voltage;
        missing.addAll(convertOne(partJob, standard, observer));
    }
    return missing;
#else
    return convertOne(job, options_.standard, observer);
#endif
}

MissingValues FileConverter::convertOne(const ConversionJob& job, const StandardOptions& standard,
                                        ConversionObserver& observer) const
{
    try {
        ensureParentDirectory(job.outputPath);
        AtomicOutput document(job.outputPath);
        const Converted converted = options_.reducedForm
            ? convertReduced(job, document, observer)
            : convertStandard(job, standard, document, observer);
        const MissingValues missing = converted.missing.value_or(MissingValues());
        if (options_.strict && !missing.empty())
            throw ConversionFailure(joined(missing.descriptions()) + "; not written (--strict)");
        if (job.metadataPath) {
            AtomicOutput metadata(*job.metadataPath);
            writeText(metadata,
                      metadataDocument(job.inputPath, *converted.run,
                                       converted.missing ? &*converted.missing : nullptr,
                                       converted.written ? &*converted.written : nullptr));
            commitTogether(document, metadata);
        } else {
            document.commit();
        }
        return missing;
    } catch (const ReaderError& error) {
        if (component_ && component_->reader.isNull())
            throw ConversionFailure("the .RAW reader component could not be created ("
                                    + error.message() + ")");
        throw ConversionFailure(error.message());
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
    if (job.metadataPath)
        converted.run = readRunSummary(job.inputPath);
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
        return Converted{std::move(result.run), std::move(result.missing),
                         WrittenSelection{effectiveSelection(standard),
                                          result.spectraWritten}};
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

bool outputIsUpToDate(const ConversionJob& job)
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
        if (error || metadata < input)
            return false;
    }
    return true;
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
