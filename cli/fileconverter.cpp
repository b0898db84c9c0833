#include "cli/fileconverter.h"

#include "cli/atomicoutput.h"
#include "cli/cancellation.h"
#include "cli/metadata.h"
#include "mzxml/mzxmlwriter.h"
#include "vendor/readererror.h"

#ifdef CORVANE_HAVE_STANDARD_FORMATS
#include "conversion/standardconversion.h"
#endif

#include <filesystem>
#include <new>
#include <system_error>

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

} // namespace

FileConverter::FileConverter(const Options& options)
    : options_(options), reader_(RawReader::create())
{
}

void FileConverter::convert(const ConversionJob& job, ConversionObserver& observer) const
{
    try {
        ensureParentDirectory(job.outputPath);
        if (options_.format == OutputFormat::Reduced)
            convertReduced(job, observer);
        else
            convertStandard(job, observer);
        if (job.metadataPath)
            writeMetadata(job.inputPath, *job.metadataPath);
    } catch (const ReaderError& error) {
        if (reader_.isNull())
            throw ConversionFailure("the .RAW reader component could not be created ("
                                    + error.message() + ")");
        throw ConversionFailure(error.message());
    } catch (const std::system_error& error) {
        throw ConversionFailure(error.what());
    } catch (const std::bad_alloc&) {
        throw ConversionFailure("out of memory");
    }
}

void FileConverter::convertReduced(const ConversionJob& job, ConversionObserver& observer) const
{
    OpenRawFile rawFile(reader_, job.inputPath);
    AtomicOutput output(job.outputPath);
    std::string writeFailure;
    {
        // In blocks: a failed job's temporary is removed whole, so no line
        // needs to reach the disk before the next is written.
        MzXmlWriter writer(output.temporaryPath(), MzXmlWriter::Flushing::Blocks);
        convertOpenedFile(reader_, writer, observer);
        writer.close();
        if (writer.failed())
            writeFailure = writer.failureReason();
    }
    rawFile.close();
    if (!writeFailure.empty())
        throw ConversionFailure("cannot write " + job.outputPath + ": " + writeFailure);
    output.commit();
}

void FileConverter::convertStandard(const ConversionJob& job, ConversionObserver& observer) const
{
#ifdef CORVANE_HAVE_STANDARD_FORMATS
    StandardOptions standard;
    standard.format =
        options_.format == OutputFormat::Mzml ? StandardFormat::Mzml : StandardFormat::Mzxml;
    standard.peaks = options_.peaks == PeakChoice::Picked ? PeakSource::Picked
        : options_.peaks == PeakChoice::Instrument        ? PeakSource::Instrument
                                                          : PeakSource::Profile;
    standard.mzPrecision = options_.mzPrecision;
    standard.intensityPrecision = options_.intensityPrecision;
    standard.zlib = options_.zlib;
    standard.gzip = options_.gzip;
    AtomicOutput output(job.outputPath);
    try {
        convertToStandard(job.inputPath, output.temporaryPath(), standard, observer);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        throw ConversionFailure(output.aboutOutput(error.what()));
    }
    output.commit();
#else
    static_cast<void>(job);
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
