#pragma once
// Which scan's mass calibration the library applies to each scan's profile.
//
// The library keeps one copy of scan events that are alike: a scan whose
// event equals an earlier scan's in every byte but its calibration
// coefficients, and whose coefficients each lie within kCalibrationTolerance
// of that scan's, is read with the earlier scan's coefficients (its m/z
// then differ from its own coefficients' in about the tenth digit). The
// earliest such scan is the one taken. docs/raw-format-notes.md (section
// 4.6) says what shows it and what is inferred.

#include "rawfile/byteview.h"
#include "rawfile/scanevent.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace corvane::rawfile {

inline constexpr double kCalibrationTolerance = 0.01;

// Finds, event by event in scan order, the earlier event whose coefficients
// each per-scan event is read with.
class CalibrationSharing {
public:
    CalibrationSharing();
    ~CalibrationSharing();
    CalibrationSharing(const CalibrationSharing&) = delete;
    CalibrationSharing& operator=(const CalibrationSharing&) = delete;

    // The event of the next scan, already parsed (its parts lie in `file`).
    void add(ByteView file, const ScanEventView& event);

    // By scan index, the index of the event whose coefficients each scan
    // is read with (its own for most); empty when every scan takes its own.
    std::vector<std::uint32_t> take();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace corvane::rawfile
