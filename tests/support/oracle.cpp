/*
 * Locates sample .RAW files and vendor dumps under a shared data directory, taken from an
 * environment variable or a build-time default. Dumps are read gzip-compressed or plain,
 * preferring the .gz file. The JSON loaders parse that text with nlohmann::json, and oracleDouble
 * maps the string spellings the dumps use for non-finite numbers. allSamples pairs each fixed
 * sample file with its dump stem, and testNameOf turns a stem into an identifier-like test name.
 */
#include "tests/support/oracle.h"

#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>

#ifndef CORVANE_DEFAULT_SHARED_DIR
// A relative default, resolved against the test process's working directory.
#define CORVANE_DEFAULT_SHARED_DIR "../shared"
#endif

namespace corvane::test {
namespace {

std::string readGzipFile(const std::filesystem::path& path)
{
    // Lets unique_ptr call gzclose on every exit path, including the throws below.
    struct GzCloser {
        void operator()(gzFile file) const { gzclose(file); }
    };
    std::unique_ptr<gzFile_s, GzCloser> file(gzopen(path.string().c_str(), "rb"));
    if (!file)
        throw std::runtime_error("cannot open " + path.string());
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        // gzread returns the number of bytes produced, 0 at end of file and a negative value on
        // error; zlib also passes uncompressed input through unchanged.
        const int got = gzread(file.get(), buffer, sizeof buffer);
        if (got < 0)
            throw std::runtime_error("cannot decompress " + path.string());
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

std::string readPlainFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path.string());
    // Binary mode, so the whole file is returned byte for byte without newline translation.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

std::filesystem::path sharedDir()
{
    // An empty variable counts as unset and falls back to the default.
    if (const char* dir = std::getenv("CORVANE_SHARED_DIR"); dir && *dir)
        return dir;
    return CORVANE_DEFAULT_SHARED_DIR;
}

std::filesystem::path rawSamplePath(std::string_view fileName)
{
    return sharedDir() / "data" / "raw" / std::string(fileName);
}

namespace {

// <dir>/<name>.gz or <dir>/<name>, whichever exists.
std::optional<std::string> readDump(const std::filesystem::path& dir, const std::string& name)
{
    const auto gz = dir / (name + ".gz");
    const auto plain = dir / name;
    // When both files exist, the .gz one wins.
    if (std::filesystem::exists(gz))
        return readGzipFile(gz);
    if (std::filesystem::exists(plain))
        return readPlainFile(plain);
    return std::nullopt;
}

} // namespace

std::optional<std::string> loadOracleText(std::string_view stem)
{
    return readDump(sharedDir() / "data" / "oracle", std::string(stem) + ".json");
}

std::optional<nlohmann::json> loadOracleEvents(std::string_view stem)
{
    if (std::optional<std::string> text = readDump(sharedDir() / "data" / "oracle" / "events",
                                                   std::string(stem) + ".events.json"))
        return nlohmann::json::parse(*text);
    return std::nullopt;
}

std::optional<nlohmann::json> loadOracle(std::string_view stem)
{
    if (std::optional<std::string> text = loadOracleText(stem))
        return nlohmann::json::parse(*text);
    return std::nullopt;
}

double oracleDouble(const nlohmann::json& value)
{
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == "NaN")
            return std::numeric_limits<double>::quiet_NaN();
        if (text == "Infinity")
            return std::numeric_limits<double>::infinity();
        if (text == "-Infinity")
            return -std::numeric_limits<double>::infinity();
        // Any other string is rejected instead of read as zero.
        throw std::runtime_error("not a number in dump: " + text);
    }
    // get<double> throws for values that are neither numbers nor the strings above, such as null.
    return value.get<double>();
}

const std::vector<Sample>& allSamples()
{
    // Function-local static: built once on first call, with thread-safe initialization.
    static const std::vector<Sample> samples = {
        {"small.RAW", "small"},
        {"small2.RAW", "small2"},
        {"100225.raw", "100225"},
        {"sample.raw", "sample"},
        {"pr.raw", "pr"},
        {"Thermo-SRM.raw", "Thermo-SRM"},
        {"tsq_quantum.raw", "tsq_quantum"},
        {"5x_8.raw", "5x_8"},
        {"Angiotensin_325-ETD.raw", "Angiotensin_325-ETD"},
        {"ScanDescriptionTestData.raw", "ScanDescriptionTestData"},
        {"LowResMS1ScanForDecon.raw", "LowResMS1ScanForDecon"},
        {"5x_7.raw", "5x_7"},
        {"ginkgotoxin-ms-positive.raw", "ginkgotoxin-ms-positive"},
        {"arginine_MS3_cid_hcd.raw", "arginine_MS3_cid_hcd"},
    };
    return samples;
}

std::string testNameOf(const Sample& sample)
{
    std::string name = sample.oracleStem;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

} // namespace corvane::test
