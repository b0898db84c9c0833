#include "mzxml/mzxmlwriter.h"

#include <cmath>
#include <filesystem>
#include <iomanip>
#include <ios>
#include <locale>

namespace corvane {

namespace {

// Binary mode: the line ends are written as CR LF explicitly, so no platform
// may translate them again.
constexpr std::ios::openmode kOutputMode = std::ios::out | std::ios::trunc | std::ios::binary;

} // namespace

MzXmlWriter::MzXmlWriter(const std::string& utf8Path)
{
    // Before opening, so that the file buffer's conversion facet is the
    // classic one too; the global locale may be anything.
    out_.imbue(std::locale::classic());
    out_.open(std::filesystem::u8path(utf8Path), kOutputMode);
    out_ << std::fixed << std::setprecision(15);
}

void MzXmlWriter::beginDocument()
{
    out_ << "<mzXML>";
    endLine();
}

void MzXmlWriter::writeScanHeader(const ScanHeader& header)
{
    out_ << "\t<scan num=\"" << header.scanNumber << "\" "
         << "retentionTime=\"P";
    writeDecimals(header.retentionTimeSeconds);
    out_ << "S\" "
         << "msLevel=\"" << header.msLevel << "\" "
         << ">";
    endLine();
}

void MzXmlWriter::writePrecursor(const PrecursorInfo& precursor)
{
    out_ << "\t<precursorMz activationMethod=\"" << precursor.activationMethod << "\" "
         << "precursorCharge=\"" << precursor.precursorCharge << "\" >";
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

bool MzXmlWriter::failed() const
{
    return out_.fail();
}

void MzXmlWriter::writeDecimals(double value)
{
    // The stream's own text for these ("nan", "-nan", "inf") depends on the
    // C library and is no valid xs:float.
    if (std::isnan(value)) {
        out_ << "NaN";
    } else if (std::isinf(value)) {
        out_ << (value > 0 ? "INF" : "-INF");
    } else {
        out_ << value; // fixed, 15 decimals: set once at construction
    }
}

void MzXmlWriter::endLine()
{
    out_ << "\r\n";
    out_.flush();
}

} // namespace corvane
