#pragma once
// Access to the sample .RAW files and to the vendor library's dumps of them,
// which lie outside the repository (see CORVANE_SHARED_DIR).

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

// The shared data directory: $CORVANE_SHARED_DIR when set, otherwise the
// directory configured at build time.
std::filesystem::path sharedDir();

// shared/data/raw/<fileName>.
std::filesystem::path rawSamplePath(std::string_view fileName);

// The dump of one sample, read from shared/data/oracle/<stem>.json.gz or
// <stem>.json; nullopt when neither exists.
std::optional<nlohmann::json> loadOracle(std::string_view stem);

// The JSON text of that dump, for readers that stream through it instead of
// building the whole document; nullopt when neither file exists.
std::optional<std::string> loadOracleText(std::string_view stem);

// Every property of every scan event of one sample, as the library reports
// them: shared/data/oracle/events/<stem>.events.json.gz or .events.json;
// nullopt when neither exists.
std::optional<nlohmann::json> loadOracleEvents(std::string_view stem);

// A double as the dumps write it: a number, or "NaN", "Infinity", "-Infinity".
double oracleDouble(const nlohmann::json& value);

struct Sample {
    std::string rawFileName; // in shared/data/raw
    std::string oracleStem;  // in shared/data/oracle
};

// Every sample file with its dump.
const std::vector<Sample>& allSamples();

// The sample's name as a test name: its dump's stem with every character
// that is not a letter or digit made "_".
std::string testNameOf(const Sample& sample);

} // namespace corvane::test
