#include "mzxml/mzxmlwriter.h"

// Binary mode: the line ends are written as CR LF explicitly.
#include "standardoutput/outputfile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ios>
#include <locale>
#include <streambuf>
#include <system_error>
#include <vector>

namespace corvane {

namespace {

std::string systemText(int error)
{
    return error != 0 ? std::generic_category().message(error) : "the write failed";
}

} // namespace

// The stream's buffer: kBlockSize bytes, written to the file (unbuffered
// itself, so that each block is one write) when full, when the stream is
// flushed and at close. The first failure's errno is kept as its reason;
// after it nothing more is written.
class MzXmlWriter::FileBuffer final : public std::streambuf {
public:
    explicit FileBuffer(const std::string& utf8Path)
        : file_(openForWriting(utf8Path)), block_(kBlockSize)
    {
        if (!file_) {
            failWith(errno);
            return;
        }
        std::setvbuf(file_, nullptr, _IONBF, 0);
        setp(block_.data(), block_.data() + block_.size());
    }

    ~FileBuffer() override
    {
        if (file_)
            std::fclose(file_);
    }

    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

    void close()
    {
        if (!file_)
            return;
        writeBlock();
        std::FILE* file = file_;
        file_ = nullptr;
        errno = 0;
        if (std::fclose(file) != 0)
            failWith(errno);
    }

    const std::string& reason() const { return reason_; }

protected:
    int_type overflow(int_type c) override
    {
        if (!writeBlock())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        std::streamsize done = 0;
        while (done < count) {
            if (pptr() == epptr() && !writeBlock())
                break;
            const std::streamsize chunk = std::min<std::streamsize>(epptr() - pptr(), count - done);
            std::memcpy(pptr(), text + done, static_cast<std::size_t>(chunk));
            pbump(static_cast<int>(chunk));
            done += chunk;
        }
        return done;
    }

    int sync() override { return writeBlock() ? 0 : -1; }

private:
    // Writes what the block holds; false once anything has failed.
    bool writeBlock()
    {
        if (!file_ || !reason_.empty())
            return false;
        const std::size_t held = static_cast<std::size_t>(pptr() - pbase());
        setp(block_.data(), block_.data() + block_.size());
        errno = 0;
        if (held > 0 && std::fwrite(block_.data(), 1, held, file_) != held) {
            failWith(errno);
            return false;
        }
        return true;
    }

    void failWith(int error)
    {
        if (reason_.empty())
            reason_ = systemText(error);
        setp(nullptr, nullptr);
    }

    std::FILE* file_;
    std::vector<char> block_;
    std::string reason_;
};

MzXmlWriter::MzXmlWriter(const std::string& utf8Path, Flushing flushing)
    : flushing_(flushing), file_(std::make_unique<FileBuffer>(utf8Path)), out_(file_.get())
{
    // The global locale may be anything.
    out_.imbue(std::locale::classic());
    if (!file_->reason().empty())
        out_.setstate(std::ios::badbit);
}

MzXmlWriter::~MzXmlWriter() = default;

void MzXmlWriter::beginDocument()
{
    out_ << "<mzXML>";
    endLine();
}

void MzXmlWriter::writeScanHeader(const ScanHeader& header)
{
    out_ << "\t<scan num=\"";
    writeInteger(header.scanNumber);
    out_ << "\" "
         << "retentionTime=\"P";
    writeDecimals(header.retentionTimeSeconds);
    out_ << "S\" "
         << "msLevel=\"";
    writeInteger(header.msLevel);
    out_ << "\" "
         << ">";
    endLine();
}

void MzXmlWriter::writePrecursor(const PrecursorInfo& precursor)
{
    out_ << "\t<precursorMz activationMethod=\"" << precursor.activationMethod << "\" "
         << "precursorCharge=\"";
    writeInteger(precursor.precursorCharge);
    out_ << "\" >";
    writeDecimals(precursor.precursorMz);
    out_ << "</precursorMz>";
    endLine();
}

void MzXmlWriter::writePeaks(const std::string& encodedPeaks)
{
    out_ << "\t<peaks precision=\"32\">" << encodedPeaks << "</peaks>";
    endLine();
}

void MzXmlWriter::endScan()
{
    out_ << "\t</scan>";
    endLine();
}

void MzXmlWriter::endDocument()
{
    out_ << "</mzXML>";
    endLine();
}

void MzXmlWriter::close()
{
    out_.flush();
    file_->close();
}

bool MzXmlWriter::failed() const
{
    return out_.fail() || !file_->reason().empty();
}

std::string MzXmlWriter::failureReason() const
{
    if (file_->reason().empty() && out_.fail())
        return "the text could not be written";
    return file_->reason();
}

void MzXmlWriter::writeDecimals(double value)
{
    // The stream's own text for these ("nan", "-nan", "inf") depends on the
    // C library and is no valid xs:float.
    if (const char* text = nonFiniteText(value)) {
        out_ << text;
        return;
    }
    // The bytes of printf's "%.15f" in the C locale (the double's exact
    // decimal expansion rounded to 15 decimals, ties to even, "-" before a
    // negative zero), which std::to_chars gives without the stream's locale
    // and a printf call per number, the form's largest cost. The largest
    // double has 309 digits before the point.
    char text[1 + 309 + 1 + 15];
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 15);
    out_.write(text, written.ptr - text);
}

void MzXmlWriter::writeInteger(std::int32_t value)
{
    char text[11]; // "-2147483648"
    const auto written = std::to_chars(text, text + sizeof text, value);
    out_.write(text, written.ptr - text);
}

void MzXmlWriter::endLine()
{
    out_ << "\r\n";
    if (flushing_ == Flushing::EveryLine)
        out_.flush();
}

} // namespace corvane
