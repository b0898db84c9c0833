#pragma once
// Spectra encoded apart from their document, by a worker thread, in the
// text they will have there: the one thread that owns the document appends
// them in order (MzMlWriter::appendSpectrum and its like) and learns from
// each what its index and the document's other records need.

#include "standardoutput/spectrumdescription.h"
#include "standardoutput/textbuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace corvane {

struct EncodedSpectrum {
    std::size_t begin = 0; // its text in EncodedSpectra::text
    std::size_t end = 0;
    std::size_t elementStart = 0; // the '<' of its element, from `begin`
    std::size_t index = 0;        // its place among the document's spectra
    std::int32_t scanNumber = 0;
    double startTimeMinutes = 0;
    double totalIonCurrent = 0;   // 0 where the scan records none
    double basePeakIntensity = 0; // 0 where the scan records none
};

// The record of `spectrum`, whose text is about to begin at the end of
// `text`, as the document's index-th spectrum; the encoder sets where its
// element starts and where its text ends.
inline EncodedSpectrum recordOf(const SpectrumDescription& spectrum, std::size_t index,
                                const TextBuffer& text)
{
    EncodedSpectrum entry;
    entry.begin = text.offset();
    entry.index = index;
    entry.scanNumber = spectrum.scanNumber;
    entry.startTimeMinutes = spectrum.startTimeMinutes;
    entry.totalIonCurrent = spectrum.totalIonCurrent.value_or(0.0);
    entry.basePeakIntensity = spectrum.basePeakIntensity.value_or(0.0);
    return entry;
}

struct EncodedSpectra {
    TextBuffer text;
    std::vector<EncodedSpectrum> spectra;

    void clear() noexcept
    {
        text.clear();
        spectra.clear();
    }
};

// Appends encoded text to a document's sink in pieces of at most a block, so
// that the sink's buffer keeps its size whatever the size of a spectrum.
template <typename Sink>
void appendText(Sink& sink, std::string_view text)
{
    while (!text.empty()) {
        const std::size_t piece = std::min(text.size(), Sink::kBlockSize);
        sink.write(text.substr(0, piece));
        text.remove_prefix(piece);
    }
}

} // namespace corvane
