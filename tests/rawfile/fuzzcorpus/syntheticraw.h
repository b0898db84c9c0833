#pragma once
// Small synthetic .RAW files, built byte by byte from the format's layout
// tables: structurally valid files of every format version 57..66 holding a
// handful of scans, one per packet type the reader decodes (and one it does
// not), plus files it must refuse. They seed the fuzzer and are checked by a
// test that reads them back. They contain nothing of any real file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test::synthetic {

struct Reaction {
    double precursorMass = 0;
    double isolationWidth = 0;
    double collisionEnergy = 0;
    // Bit 0: energy valid; bits 1-11: activation type; bit 12: continues the
    // reaction before it (multiple activation).
    std::uint32_t energyWord = 0;
    // From version 65 on: a precursor range around the mass, valid or not.
    bool precursorRangeValid = false;
};

// Packet kinds, by the scan index's packet type (low 16 bits).
enum class Packet : std::uint32_t {
    tsqProfile = 16,
    linearTrapCentroid = 18,
    linearTrapProfile = 19,
    ftCentroid = 20,
    ftProfile = 21,
    tsqCentroid = 24,
    unsupported = 2,
};

// One trailer-extra value per field of the header (see trailerFields()).
struct TrailerValues {
    std::int16_t chargeState = 0;
    double monoisotopicMz = 0;
    float injectionTime = 0;
    std::string description; // CHAR_STRING of 8 bytes
    std::string agc;         // WCHAR_STRING of 6 units, ASCII
    std::int32_t microScans = 1; // every instrument records at least one
    std::uint8_t segment = 0;
    std::uint32_t masterScan = 0;
    std::int8_t polarityCode = 0;
    bool dependent = false;
    bool lockMassFound = false;
    bool multiInject = false;
    std::uint16_t lockMasses = 0;
};

struct MassRange {
    double low;
    double high;
};

struct Scan {
    Packet packet = Packet::linearTrapCentroid;
    std::int8_t msOrder = 1;
    bool profile = false;
    std::uint8_t analyzer = 0; // preamble byte 40
    double retentionTime = 0;  // minutes
    std::vector<Reaction> reactions;
    TrailerValues trailer;
    // Preamble bytes 4, 7, 11 and 32 (see the format's scan event table).
    std::uint8_t polarity = 1;   // 0 negative, 1 positive
    std::uint8_t scanType = 0;   // 0 full, 3 SRM, 6 Q1, 7 Q3, ...
    std::uint8_t ionization = 3; // 3 ESI, 5 NSI, ...
    std::uint8_t wideband = 0;   // 0 off, 1 on, 2 any
    std::vector<MassRange> massRanges = {{100.0, 2000.0}};
    // Further preamble bytes, written last: (offset, value).
    std::vector<std::pair<std::size_t, std::uint8_t>> preamble = {};
    // The event's source fragmentation / compensation voltage values.
    std::vector<double> sourceValues = {};
};

// The instrument data block that follows the run header, and the creation
// time and creator written into the file header.
struct InstrumentTexts {
    const char* name;
    const char* model;
    const char* serialNumber;
    const char* softwareVersion;
    const char* hardwareVersion;
    const char* flags;
    const char* axisLabelX;
    const char* axisLabelY;
};
const InstrumentTexts& instrumentTexts();
inline constexpr std::uint64_t kCreationFileTime = 133000000000000000ull; // in 2022
inline constexpr const char* kCreatorId = "corvane";

// What the packets hold. The profile scans' positions and the centroids
// derived from them follow from these through the format's rules.
namespace content {

struct Peak {
    double mass;
    float intensity;
};

// Ion trap centroids (f32 masses), scans 2 and 8.
inline const std::vector<Peak> linearTrapCentroids = {
    {400.25, 1200.5f}, {512.75, 33.0f}, {780.125, 9.5f}};

// Ion trap profile, scan 3: one chunk covering every bin.
inline constexpr double linearTrapFirst = 300.0;
inline constexpr double linearTrapStep = 0.5;
inline const std::vector<float> linearTrapBins = {1, 2, 4, 8, 16, 32};

// FT centroids (f64 masses), scan 4; the one at ftCentroidException is an
// exception peak.
inline const std::vector<Peak> ftCentroids = {
    {150.0625, 10.0f}, {350.1234567, 20.0f}, {350.5, 30.0f}, {900.987654321, 40.0f}};
inline constexpr std::size_t ftCentroidException = 2;

// Triple-quadrupole centroids with their flag bytes, scan 5.
inline const std::vector<Peak> tsqCentroids = {{103.17625, 7853.364f}, {204.5, 120.0f}};
inline const std::vector<std::uint8_t> tsqCentroidFlags = {6, 0};

// Triple-quadrupole profile, scan 6: two segments.
struct TsqSegment {
    float low;
    float high;
    double step;
    std::vector<float> intensities;
};
inline const std::vector<TsqSegment> tsqProfile = {{150.0f, 151.0f, 0.0714, {5, 6, 7}},
                                                   {300.0f, 301.0f, 0.125, {9, 10}}};

// FT profile, scan 1: two chunks far apart in a segment of 100 bins; a
// centroid inside the second chunk (at bin ftExceptionBin) is an exception
// peak of intensity ftExceptionIntensity.
struct FtChunk {
    std::uint32_t firstBin;
    float fudge;
    std::vector<float> intensities;
};
inline constexpr double ftFirst = 600.0; // kHz
inline constexpr double ftStep = -0.5;
inline constexpr std::uint32_t ftBinCount = 100;
inline const std::vector<FtChunk> ftChunks = {{20, 1e-4f, {11, 12, 13, 14, 15}},
                                              {60, 2e-4f, {10, 50, 200, 60, 5}}};
inline constexpr std::uint32_t ftPlainCentroidBin = 22;
inline constexpr std::uint32_t ftExceptionBin = 62;
inline constexpr float ftExceptionIntensity = 150.0f;

} // namespace content

// The scans every structurally valid synthetic file holds, scan numbers
// from kFirstScan.
constexpr std::int32_t kFirstScan = 1;
const std::vector<Scan>& scans();

struct TrailerField {
    std::uint32_t type;
    std::uint32_t length;
    const char* label;
};
const std::vector<TrailerField>& trailerFields();

// The calibration coefficients written into every scan event of a file of
// `version`: four (FT-ICR) before version 63, seven (Orbitrap) from it on.
std::vector<double> calibrationFor(std::uint32_t version);

struct Options {
    std::uint32_t version = 66;
    // False: the run header counts no per-scan events, and each scan's
    // event is the template its index entry selects; the unsupported scan
    // then selects none (0xFFFF).
    bool perScanEvents = true;
    bool emptyRun = false;          // first scan 1, last scan 0
    bool uvControllerFirst = false; // a UV controller ahead of the MS one
    bool inAcquisition = false;     // no controllers, the in-acquisition flag set
    // The run's scans in place of scans().
    std::optional<std::vector<Scan>> scans;
};

std::vector<std::uint8_t> buildRawFile(const Options& options);

// A FileHeader alone (1356 bytes) with this magic and version.
std::vector<std::uint8_t> buildFileHeaderOnly(std::uint32_t version, std::uint16_t magic = 0xA101);

// A large format-66 file for memory and speed measurements: `scanCount` FT
// centroid MS1 scans of `pointsPerScan` peaks each (20 bytes a peak with its
// peak word and expansion value), one scan-event template for all of them.
// Written to disk scan by scan, so that its size is bounded by the disk, not
// by memory: 1,000,000 scans of 250 peaks make about 5 GB, beyond 32-bit
// addresses.
struct LargeFileOptions {
    std::int32_t scanCount = 1000;
    std::uint32_t pointsPerScan = 250;
};

// Writes the file to `path` (replacing it) and returns its size in bytes.
// Throws std::runtime_error when the file cannot be written.
std::uint64_t writeLargeRawFile(const std::string& path, const LargeFileOptions& options);

// Scan events of the kinds no sample file holds, each with the filter text
// the format's grammar gives it (run precision 2), or the failure the
// reader must raise for it (a substring of the UnknownLayout message).
struct EventCase {
    const char* name;
    Scan scan;
    const char* text;    // null where the text cannot be known
    const char* failure; // null where there is a text
};
const std::vector<EventCase>& eventCases();

// Their scans, one per case in order, as a run.
std::vector<Scan> eventCaseScans();

// What the reader is expected to make of a corpus file.
enum class Expected { opens, notRaw, unsupportedVersion, noMsController, incomplete, damaged };

struct CorpusFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
    Expected expected;
    std::optional<Options> options; // for the files built by buildRawFile
};

// The whole seed corpus.
std::vector<CorpusFile> corpus();

} // namespace corvane::test::synthetic
