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
#include <vector>

namespace corvane::rawfile {

inline constexpr double kCalibrationTolerance = 0.01;

// For the per-scan events at `starts`, the index of the event whose
// coefficients each one is read with (its own index for most); empty when
// every event takes its own.
std::vector<std::uint32_t> sharedCalibrationSources(ByteView file,
                                                    const std::vector<std::uint64_t>& starts,
                                                    const FormatLayout& layout);

} // namespace corvane::rawfile
