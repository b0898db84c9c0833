#include "cli/outputcheck.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string_view>
#include <vector>

namespace corvane::cli {
namespace {

// Enough of a file's end for any end tag with the white space after it.
constexpr std::size_t kTailSize = 256;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether text, less its trailing white space, ends with `end`.
bool endsWith(std::string_view text, std::string_view end)
{
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The last bytes of the plain file, or nothing when it cannot be read.
bool readTail(const std::string& path, std::string& tail)
{
    const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(file.get());
    if (size < 0)
        return false;
    const long start =
        size > static_cast<long>(kTailSize) ? size - static_cast<long>(kTailSize) : 0;
    if (std::fseek(file.get(), start, SEEK_SET) != 0)
        return false;
    tail.resize(static_cast<std::size_t>(size - start));
    return std::fread(tail.data(), 1, tail.size(), file.get()) == tail.size();
}

struct CloseGzip {
    void operator()(gzFile file) const { gzclose_r(file); }
};

// The last bytes of the gzip file's content; false when the stream does not
// end whole (a cut file makes gzread fail with "unexpected end of file").
bool readGzipTail(const std::string& path, std::string& tail)
{
    const std::unique_ptr<gzFile_s, CloseGzip> file(gzopen(path.c_str(), "rb"));
    if (!file)
        return false;
    std::vector<char> buffer(1 << 18);
    for (;;) {
        const int read = gzread(file.get(), buffer.data(), static_cast<unsigned>(buffer.size()));
        if (read < 0)
            return false;
        if (read == 0)
            break;
        tail.append(buffer.data(), static_cast<std::size_t>(read));
        if (tail.size() > kTailSize)
            tail.erase(0, tail.size() - kTailSize);
    }
    return true;
}

// How a whole document of the chosen format ends: the end tag of its root
// element, or an MGF's last block. MGF has no root, so an MGF cut right
// after a block looks whole; corvane-convert itself never leaves one.
std::string_view documentEnd(const Options& options)
{
    if (options.reducedForm)
        return "</mzXML>";
    switch (options.standard.format) {
    case StandardFormat::Mzml: return "</indexedmzML>";
    case StandardFormat::Mzxml: return "</mzXML>";
    case StandardFormat::Mgf: return "END IONS";
    }
    return "</mzXML>";
}

// An MGF of no spectra (a run without MSn scans) is empty, and whole. A tail
// shorter than kTailSize is the whole file.
bool isEmptyMgf(std::string_view tail, const Options& options)
{
    if (options.reducedForm || options.standard.format != StandardFormat::Mgf
        || tail.size() >= kTailSize)
        return false;
    for (const char c : tail)
        if (!isSpace(c))
            return false;
    return true;
}

} // namespace

bool isWholeDocument(const std::string& path, const Options& options)
{
    std::string tail;
    const bool gzip = !options.reducedForm && options.standard.gzip;
    if (!(gzip ? readGzipTail(path, tail) : readTail(path, tail)))
        return false;
    return endsWith(tail, documentEnd(options)) || isEmptyMgf(tail, options);
}

bool isWholeMetadata(const std::string& path)
{
    // Small enough to parse whole: a cut after any nested object's brace
    // ends in "}" as well.
    std::ifstream file(path, std::ios::binary);
    return file && nlohmann::json::accept(file);
}

} // namespace corvane::cli
