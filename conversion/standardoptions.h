#pragma once
// What a standard document holds and how it is encoded: the choices of the
// standard conversion (conversion/standardconversion.h), which the front ends
// take from their users. Plain values; the selection's rule is the reader's
// (rawfile/scanselection.h).

#include "rawfile/scanselection.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace corvane {

enum class StandardFormat { Mzml, Mzxml, Mgf };

// Which peaks each spectrum carries.
enum class PeakSource {
    Picked,     // Corvane's picker on profile scans, centroid scans as stored
    Instrument, // the instrument's own centroids where the scan has them, else picked
    Profile,    // every scan as stored
};

// The standard formats' default: what established converters give by
// default (the instrument's centroids where a scan has them), Corvane's
// picker standing in for the vendor's centroiding where it has none.
inline constexpr PeakSource kDefaultPeakSource = PeakSource::Instrument;

// The name of a source on the command line and in --metadata.
inline const char* nameOf(PeakSource source)
{
    switch (source) {
    case PeakSource::Picked: return "picked";
    case PeakSource::Instrument: return "instrument";
    case PeakSource::Profile: return "profile";
    }
    return "unknown";
}

inline constexpr PeakSource kAllPeakSources[] = {PeakSource::Picked, PeakSource::Instrument,
                                                 PeakSource::Profile};

// A peak source for the scans of some MS levels (--peaks 1=profile,2-=instrument).
struct LevelPeakSource {
    rawfile::ClosedRange<std::int32_t> levels;
    PeakSource source = kDefaultPeakSource;
};

struct StandardOptions {
    StandardFormat format = StandardFormat::Mzml;
    PeakSource peaks = kDefaultPeakSource;     // of the levels peaksByLevel names not
    std::vector<LevelPeakSource> peaksByLevel; // the first that holds a level counts
    // Each centroid's noise, baseline, resolution and charge as extra arrays
    // of the spectra whose peaks are the instrument's centroids (mzML only).
    bool centroidArrays = false;
    int mzPrecision = 64;        // 32 or 64
    int intensityPrecision = 32; // 32 or 64
    bool zlib = false;           // zlib-compressed binary arrays
    bool gzip = false;           // the whole document gzip-compressed
    // The points the instrument flags as reference (lock-mass) or exception
    // data kept with their stored intensities, where by default they read
    // as 0 (profiles) or are left out (centroids), as the vendor's library
    // reports them.
    bool includeReference = false;
    // The scans written; MGF, a format of tandem spectra, takes MS level 2
    // and above where the selection names no MS level.
    rawfile::ScanSelection selection;
    // One document per FAIMS compensation voltage (--split-by cv), each of
    // the selection's scans of that voltage; the front end names them
    // (compensationVoltageSuffix, conversion/standardconversion.h).
    bool splitByCompensationVoltage = false;
    // How the document is made, not what it holds: the threads that read,
    // describe and encode its spectra (one: the calling thread alone). The
    // document is the same byte for byte whatever the number.
    unsigned threads = 1;
};

// The peaks a spectrum of the MS level carries.
inline PeakSource peakSourceFor(const StandardOptions& options, std::int32_t msLevel)
{
    for (const LevelPeakSource& choice : options.peaksByLevel)
        if (choice.levels.contains(msLevel))
            return choice.source;
    return options.peaks;
}

// The selection a document of these options is written with: the options'
// own, with MGF's default MS levels filled in.
inline rawfile::ScanSelection effectiveSelection(const StandardOptions& options)
{
    rawfile::ScanSelection selection = options.selection;
    if (options.format == StandardFormat::Mgf && selection.msLevels.empty())
        selection.msLevels.push_back({2, std::numeric_limits<std::int32_t>::max()});
    return selection;
}

} // namespace corvane
