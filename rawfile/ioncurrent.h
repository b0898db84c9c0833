#pragma once
// The run's ion current chromatograms as the instrument recorded them: one
// point per scan, its start time and the scan index's total ion current or
// base peak intensity, whatever peaks a front end writes or reads. The one
// rule of the mzML documents' TIC and base-peak chromatograms and of the
// Python module's chromatogram(kind="tic") and chromatogram(kind="bpc").

#include "rawfile/scanvalues.h"

namespace corvane::rawfile {

enum class IonCurrent { Total, BasePeak };

struct IonCurrentPoint {
    double minutes = 0;
    double intensity = 0;
};

inline IonCurrentPoint ionCurrentPoint(const ScanStatistics& statistics, IonCurrent kind)
{
    return {statistics.startTime,
            kind == IonCurrent::Total ? statistics.tic : statistics.basePeakIntensity};
}

} // namespace corvane::rawfile
