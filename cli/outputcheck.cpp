#include "cli/outputcheck.h"

#include <zlib.h>

#include <cstdio>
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

// The end tag of the chosen format's root element.
std::string_view rootEndTag(const Options& options)
{
    if (!options.reducedForm && options.standard.format == StandardFormat::Mzml)
        return "</indexedmzML>";
    return "</mzXML>";
}

} // namespace

bool isWholeDocument(const std::string& path, const Options& options)
{
    std::string tail;
    const bool gzip = !options.reducedForm && options.standard.gzip;
    if (!(gzip ? readGzipTail(path, tail) : readTail(path, tail)))
        return false;
    return endsWith(tail, rootEndTag(options));
}

bool isWholeMetadata(const std::string& path)
{
    std::string tail;
    return readTail(path, tail) && endsWith(tail, "}");
}

} // namespace corvane::cli
