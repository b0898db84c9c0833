#pragma once
// What a front end hears of a conversion in progress, whichever form it
// writes: plain C++, without COM or Qt, so that the standard conversion and
// its front ends need neither.

#include <cstdint>

namespace corvane {

// The run's inclusive range of scan numbers; empty when last < first.
struct ScanRange {
    std::int32_t first = 0;
    std::int32_t last = 0;

    bool empty() const { return last < first; }
};

// Either call may throw to abandon the conversion (the exception leaves the
// conversion as it is).
class ConversionObserver {
public:
    // Once the run's range is known, before the first scan.
    virtual void rangeRead(const ScanRange& range) { static_cast<void>(range); }
    // Before each scan number of the range, converted or not.
    virtual void scanStarting(std::int32_t scanNumber) { static_cast<void>(scanNumber); }

protected:
    ~ConversionObserver() = default;
};

} // namespace corvane
