/*
 * Helpers for the writer tests. TemporaryPath gives each test a file path that is removed with the
 * object. documentText reads a written document back, gunzipping it first when needed. A few text
 * searches cut elements, repeated values and index entries out of that text; they know nothing of
 * XML, and each search starts where the last match ended. The sample run and its three spectra are
 * plain values, filled in field by field on each call.
 */
#include "documentfixture.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <random>
#include <zlib.h>

namespace corvane::testing {

TemporaryPath::TemporaryPath(const std::string& name)
{
    // Unique across the test processes that ctest runs at once.
    static const unsigned processTag = std::random_device{}();
    // The counter is shared by the whole process and atomic, so two paths made at once on
    // different threads still differ. With the per-process tag and the caller's name it gives, for
    // example, corvane_<tag>_0_misuse.xml and then corvane_<tag>_1_misuse.xml for the same name.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path()
        / ("corvane_" + std::to_string(processTag) + "_" + std::to_string(counter++) + "_" + name);
}

TemporaryPath::~TemporaryPath()
{
    // The error_code overload of remove does not throw, so a path whose file was never created, or
    // is already gone, is passed over quietly.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

// A gzip stream begins with the magic bytes 1f 8b. A file that cannot be opened or holds fewer
// than two bytes leaves the zeroed array in place, so it counts as not gzip.
bool isGzip(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char magic[2] = {};
    in.read(reinterpret_cast<char*>(magic), 2);
    return magic[0] == 0x1f && magic[1] == 0x8b;
}

std::string documentText(const std::string& path)
{
    if (!isGzip(path)) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // zlib's gz reader inflates the stream in 16 KiB pieces. gzread returns 0 at the end and a
    // negative value on an error, and either one stops the loop.
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("cannot open " + path);
    std::string text;
    char buffer[1 << 14];
    int read;
    while ((read = gzread(file, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(read));
    gzclose(file);
    return text;
}

std::string elementText(const std::string& document, const std::string& element, std::size_t from)
{
    // Matches the start tag by its prefix alone. The result is empty when there is no start tag,
    // and runs to the end of the document when no end tag follows.
    const std::size_t start = document.find("<" + element, from);
    if (start == std::string::npos)
        return {};
    const std::size_t end = document.find("</" + element + ">", start);
    if (end == std::string::npos)
        return document.substr(start);
    // The end tag is element.size() + 3 characters long, so the result includes it. For example,
    // 'scan' found at 10 with '</scan>' at 30 gives 30 - 10 + 7 = 27 characters.
    return document.substr(start, end - start + element.size() + 3);
}

std::vector<std::string> textsBetween(const std::string& document, std::string_view start,
                                      std::string_view end)
{
    std::vector<std::string> texts;
    for (std::size_t at = document.find(start); at != std::string::npos;
         at = document.find(start, at)) {
        at += start.size();
        const std::size_t stop = document.find(end, at);
        // A start with no end after it ends the search, because any later start has no end after
        // it either.
        if (stop == std::string::npos)
            break;
        texts.push_back(document.substr(at, stop - at));
        at = stop + end.size();
    }
    return texts;
}

std::vector<IndexEntry> indexEntries(const std::string& document, std::string_view attribute)
{
    std::vector<IndexEntry> entries;
    const std::string start = "<offset " + std::string(attribute) + "=\"";
    for (const std::string& entry : textsBetween(document, start, "</offset>")) {
        // Each text has the form ID">OFFSET. The ID runs up to the closing quote, and the offset
        // is the decimal number after the two characters ">.
        const std::size_t quote = entry.find("\">");
        entries.push_back({entry.substr(0, quote), std::stoull(entry.substr(quote + 2))});
    }
    return entries;
}

// Several of these fields hold '&', '<' and '>', which a writer has to escape.
RunDescription sampleRun()
{
    RunDescription run;
    run.id = "2024 run";
    run.source = {"run & co.RAW", "file:///data/runs", "file:///data/runs/run%20%26%20co.RAW",
                  "0123456789abcdef0123456789abcdef01234567"};
    run.startTimeStamp = "2016-06-17T10:06:58Z";
    run.instrument.model = "LTQ Orbitrap XL";
    run.instrument.serialNumber = "SN<1>";
    run.instrument.softwareVersion = "2.5.5";
    run.instrument.source = IonSource::Nsi;
    run.instrument.analyzers = {MassAnalyzer::Orbitrap, MassAnalyzer::RadialEjectionLinearIonTrap};
    run.spectrumTypes = {SpectrumType::Ms1, SpectrumType::Msn};
    run.hasCentroidSpectra = true;
    run.peakPicking = true;
    run.softwareVersion = "0.1";
    run.startTimeMinutes = 0.5;
    run.endTimeMinutes = 0.6;
    return run;
}

SpectrumDescription sampleMs1()
{
    SpectrumDescription s;
    s.scanNumber = 1;
    s.msLevel = 1;
    s.type = SpectrumType::Ms1;
    s.polarity = Polarity::Positive;
    s.analyzer = MassAnalyzer::Orbitrap;
    s.startTimeMinutes = 0.5;
    s.totalIonCurrent = 3000.0;
    s.basePeakMz = 500.5;
    s.basePeakIntensity = 2000.0;
    s.lowestMz = 400.0;
    s.highestMz = 500.5;
    s.filterString = "FTMS + p NSI Full ms [350.00-1200.00]";
    s.injectionTimeMs = 0.1;
    s.scanWindows = {{350.0, 1200.0}};
    s.peaks.mz = {400.0, 500.5};
    s.peaks.intensity = {1000.0, 2000.0};
    return s;
}

SpectrumDescription sampleMs2()
{
    SpectrumDescription s;
    s.scanNumber = 2;
    s.msLevel = 2;
    s.type = SpectrumType::Msn;
    s.polarity = Polarity::Positive;
    s.analyzer = MassAnalyzer::RadialEjectionLinearIonTrap;
    s.startTimeMinutes = 0.515625;
    s.filterString = "ITMS + c NSI d w Full ms2 445.12@cid35.00 [110.00-900.00]";
    PrecursorDescription p;
    p.parentScan = 1;
    p.isolation = IsolationWindow{445.125, 1.0, 1.0};
    p.selectedMz = 444.875;
    p.charge = 2;
    p.activation = {{Activation::Cid, 35.0}};
    s.precursors = {p};
    s.peaks.mz = {200.25};
    s.peaks.intensity = {50.0};
    return s;
}

SpectrumDescription sampleMs3()
{
    SpectrumDescription s;
    s.scanNumber = 3;
    s.msLevel = 3;
    s.type = SpectrumType::Msn;
    s.polarity = Polarity::Negative;
    s.analyzer = MassAnalyzer::RadialEjectionLinearIonTrap;
    // Unlike the other two samples, this one has centroided set to false and is given no peaks.
    s.centroided = false;
    s.startTimeMinutes = 0.6;
    // The last stage first: the ion isolated from the MS2 scan, then the
    // one isolated from the MS1 scan.
    PrecursorDescription fromMs2;
    fromMs2.msLevel = 2;
    fromMs2.parentScan = 2;
    fromMs2.isolation = IsolationWindow{300.5, 1.5, 1.5};
    fromMs2.selectedMz = 300.5;
    fromMs2.activation = {{Activation::Etd, 50.0}, {Activation::SupplementalHcd, 20.0}};
    PrecursorDescription fromMs1;
    fromMs1.msLevel = 1;
    fromMs1.parentScan = 1;
    fromMs1.selectedMz = 445.125;
    fromMs1.activation = {{Activation::Cid, 35.0}};
    s.precursors = {fromMs2, fromMs1};
    return s;
}

} // namespace corvane::testing
