#pragma once
// Small runs written to temporary files, and their text read back, for the
// writer tests of mzml/ and mzxml/.

#include "standardoutput/spectrumdescription.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

// A unique path in the temporary directory, removed with the object.
class TemporaryPath {
public:
    explicit TemporaryPath(const std::string& name);
    ~TemporaryPath();
    TemporaryPath(const TemporaryPath&) = delete;
    TemporaryPath& operator=(const TemporaryPath&) = delete;

    std::string string() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// The file's bytes, gunzipped first when it is gzip-compressed.
std::string documentText(const std::string& path);
bool isGzip(const std::string& path);

// The text between the start tag `<element...>` (first occurrence at or
// after `from`) and its end tag.
std::string elementText(const std::string& document, const std::string& element,
                        std::size_t from = 0);

// The text between each occurrence of `start` and the next `end`, in
// order: the values of the elements and attributes a test looks for.
std::vector<std::string> textsBetween(const std::string& document, std::string_view start,
                                      std::string_view end);

// An index entry `<offset ATTRIBUTE="ID">OFFSET</offset>`.
struct IndexEntry {
    std::string id;
    std::size_t offset = 0;
};
std::vector<IndexEntry> indexEntries(const std::string& document, std::string_view attribute);

// Run: an MS1 profile scan picked to centroids, an MS2 scan with a charged
// precursor and CID, an MS3 scan with two precursors and an ETD step with
// supplemental HCD.
RunDescription sampleRun();
SpectrumDescription sampleMs1();
SpectrumDescription sampleMs2();
SpectrumDescription sampleMs3();

} // namespace corvane::testing
