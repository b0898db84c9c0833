#pragma once
// What a standard document holds and how it is encoded: the choices of the
// standard conversion (conversion/standardconversion.h), which the front ends
// take from their users. Plain values, nothing to link.

namespace corvane {

enum class StandardFormat { Mzml, Mzxml };

// Which peaks each spectrum carries.
enum class PeakSource {
    Picked,     // Corvane's picker on profile scans, centroid scans as stored
    Instrument, // the instrument's own centroids where the scan has them, else picked
    Profile,    // every scan as stored
};

struct StandardOptions {
    StandardFormat format = StandardFormat::Mzml;
    PeakSource peaks = PeakSource::Picked;
    int mzPrecision = 64;        // 32 or 64
    int intensityPrecision = 32; // 32 or 64
    bool zlib = false;           // zlib-compressed binary arrays
    bool gzip = false;           // the whole document gzip-compressed
    // The points the instrument flags as reference (lock-mass) or exception
    // data kept with their stored intensities, where by default they read
    // as 0 (profiles) or are left out (centroids), as the vendor's library
    // reports them.
    bool includeReference = false;
};

} // namespace corvane
