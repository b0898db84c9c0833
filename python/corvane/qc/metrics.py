"""A run's quality metrics, computed once from its scans' values (run.Run)
for both the page and the mzQC document.

Times of the metrics are in seconds (the retention times of the scans are in
minutes), injection times in milliseconds. Quantiles are numpy's default
(linear interpolation between the order statistics, Hyndman and Fan's
type 7); logarithms are natural; a standard deviation is the sample's
(n - 1). A metric the run's data do not allow is None, with the reason in
`Metrics.missing`.
"""

import dataclasses
from typing import Dict, Optional, Tuple

import numpy as np

from corvane.qc.run import FULL, INJECTION_TIME, SIM, SRM, Run


@dataclasses.dataclass
class Distribution:
    """Quartiles, mean, sample standard deviation and extremes of values."""

    count: int
    quartiles: Tuple[float, float, float]
    mean: float
    sd: Optional[float]  # None for a single value
    minimum: float
    maximum: float

    @staticmethod
    def of(values: np.ndarray) -> Optional["Distribution"]:
        if values.size == 0:
            return None
        q1, q2, q3 = np.quantile(values, [0.25, 0.5, 0.75])
        return Distribution(
            count=int(values.size),
            quartiles=(float(q1), float(q2), float(q3)),
            mean=float(values.mean()),
            sd=float(values.std(ddof=1)) if values.size > 1 else None,
            minimum=float(values.min()),
            maximum=float(values.max()),
        )


@dataclasses.dataclass
class InjectionTimes:
    """The ion injection times of one MS level."""

    distribution: Distribution
    with_maximum: int  # scans whose trailer gives the maximum they were allowed
    at_maximum: int  # of them, scans that reached it


@dataclasses.dataclass
class Metrics:
    scan_count: int
    scans_by_level: Dict[int, int]
    ms1_count: int
    ms2_count: int
    rt_range: Optional[Tuple[float, float]]  # s, first and last scan
    duration: Optional[float]  # s
    tic_quarters_rt_fraction: Optional[Tuple[float, float, float, float]] = None
    ms1_tic_quartile_ratios: Optional[Tuple[float, float, float]] = None
    ms1_tic_change_quartile_ratios: Optional[Tuple[float, float, float]] = None
    ms1_signal_jumps: Optional[int] = None
    ms1_signal_falls: Optional[int] = None
    ms1_frequency_quarters: Optional[Tuple[float, float, float, float]] = None  # Hz
    ms2_frequency_quarters: Optional[Tuple[float, float, float, float]] = None
    cycle_start: Optional[np.ndarray] = None  # min, the MS1 scan that starts each cycle
    cycle_time: Optional[np.ndarray] = None  # s, to the next MS1 scan
    msn_per_cycle: Optional[np.ndarray] = None
    cycle_time_median: Optional[float] = None
    cycle_time_p95: Optional[float] = None
    fastest_ms1_frequency: Optional[float] = None  # Hz, 1 / the shortest cycle
    slowest_ms1_frequency: Optional[float] = None
    injection_times: Dict[int, InjectionTimes] = dataclasses.field(default_factory=dict)
    charge_counts: Dict[int, int] = dataclasses.field(default_factory=dict)  # known charges, MS2
    unknown_charges: int = 0  # MS2 scans with a precursor of no known charge
    charge_fractions: Optional[Dict[int, float]] = None
    charge_ratios: Dict[int, float] = dataclasses.field(default_factory=dict)  # z -> n(z+)/n(2+)
    charge_mean: Optional[float] = None
    charge_median: Optional[float] = None
    precursor_mz_range: Optional[Tuple[float, float]] = None
    lock_mass_correction: Optional[Distribution] = None
    lock_mass_found_scans: Optional[int] = None
    scan_times: Dict[str, Distribution] = dataclasses.field(default_factory=dict)  # s, per event
    targeted: bool = False  # SRM or SIM scans
    data_dependent: bool = False  # MSn scans with precursors that are not SRM
    missing: Dict[str, str] = dataclasses.field(default_factory=dict)


def _quartile_log_ratios(values: np.ndarray) -> Optional[Tuple[float, float, float]]:
    """ln(Q2/Q1), ln(Q3/Q2), ln(max/Q3); None where a quartile is not positive."""
    q1, q2, q3 = np.quantile(values, [0.25, 0.5, 0.75])
    top = values.max()
    if q1 <= 0:
        return None
    return (float(np.log(q2 / q1)), float(np.log(q3 / q2)), float(np.log(top / q3)))


def _tic_quarters(times: np.ndarray, tic: np.ndarray) -> Tuple[float, float, float, float]:
    """The share of the MS1 time range in which each quarter of the MS1 TIC
    accumulates: a quarter ends at the first scan whose running total
    reaches it, the last at the last MS1 scan."""
    running = np.cumsum(tic)
    total = running[-1]
    ends = [times[int(np.argmax(running >= share * total))] for share in (0.25, 0.5, 0.75)]
    bounds = np.array([times[0], *ends, times[-1]])
    return tuple(float(part) for part in np.diff(bounds) / (times[-1] - times[0]))


def _frequency_quarters(times: np.ndarray, first: float, last: float):
    """Scans per second in each quarter of [first, last] (s); the last quarter
    includes its end."""
    quarter = (last - first) / 4
    bounds = first + quarter * np.arange(5)
    counts = np.histogram(times, bins=bounds)[0]
    return tuple(float(count / quarter) for count in counts)


def compute(run: Run) -> Metrics:
    level = run.ms_level
    seconds = run.rt * 60.0
    levels, counts = np.unique(level, return_counts=True)
    metrics = Metrics(
        scan_count=int(level.size),
        scans_by_level={int(l): int(c) for l, c in zip(levels, counts)},
        ms1_count=int(np.count_nonzero(level == 1)),
        ms2_count=int(np.count_nonzero(level == 2)),
        rt_range=(float(seconds[0]), float(seconds[-1])) if level.size else None,
        duration=float(seconds[-1] - seconds[0]) if level.size else None,
    )
    missing = metrics.missing
    if level.size == 0:
        missing["run"] = "the run has no scans"
        return metrics
    modes = run.mode
    metrics.targeted = any(mode in (SIM, SRM) for mode in modes)
    has_precursor = ~np.isnan(run.precursor_mz)
    not_srm = np.array([mode != SRM for mode in modes], dtype=bool)
    metrics.data_dependent = bool(np.any(has_precursor & not_srm))

    _ms1_metrics(run, metrics, seconds)
    _cycle_metrics(run, metrics)
    _frequency_metrics(metrics, seconds, level)
    _injection_metrics(run, metrics)
    _charge_metrics(run, metrics)
    _lock_mass_metrics(run, metrics)
    _scan_time_metrics(run, metrics)
    return metrics


def _ms1_metrics(run: Run, metrics: Metrics, seconds: np.ndarray):
    missing = metrics.missing
    ms1 = run.ms_level == 1
    times, tic = seconds[ms1], run.tic[ms1]
    if tic.size < 2:
        reason = "the run has %s" % ("no MS1 scans" if tic.size == 0 else "only one MS1 scan")
        for key in ("tic_quarters", "tic_ratios", "tic_changes", "signal_jumps"):
            missing[key] = reason
        return
    if tic.sum() > 0 and times[-1] > times[0]:
        metrics.tic_quarters_rt_fraction = _tic_quarters(times, tic)
    else:
        missing["tic_quarters"] = "the MS1 scans have no TIC or span no time"
    metrics.ms1_tic_quartile_ratios = _quartile_log_ratios(tic)
    if metrics.ms1_tic_quartile_ratios is None:
        missing["tic_ratios"] = "the first quartile of the MS1 TIC is 0"
    metrics.ms1_tic_change_quartile_ratios = _quartile_log_ratios(np.abs(np.diff(tic)))
    if metrics.ms1_tic_change_quartile_ratios is None:
        missing["tic_changes"] = "the first quartile of the MS1 TIC changes is 0"
    metrics.ms1_signal_jumps = int(np.count_nonzero(tic[1:] > 10 * tic[:-1]))
    metrics.ms1_signal_falls = int(np.count_nonzero(10 * tic[1:] < tic[:-1]))


def _cycle_metrics(run: Run, metrics: Metrics):
    starts = np.flatnonzero(run.ms_level == 1)
    if starts.size < 2:
        metrics.missing["cycles"] = "the run has %s, so no cycle from one MS1 scan to the next" % (
            "no MS1 scans" if starts.size == 0 else "only one MS1 scan")
        return
    metrics.cycle_start = run.rt[starts[:-1]]
    metrics.cycle_time = np.diff(run.rt[starts]) * 60.0
    metrics.msn_per_cycle = np.diff(starts) - 1
    metrics.cycle_time_median = float(np.median(metrics.cycle_time))
    metrics.cycle_time_p95 = float(np.quantile(metrics.cycle_time, 0.95))
    shortest, longest = metrics.cycle_time.min(), metrics.cycle_time.max()
    if shortest > 0:
        metrics.fastest_ms1_frequency = float(1.0 / shortest)
    if longest > 0:
        metrics.slowest_ms1_frequency = float(1.0 / longest)


def _frequency_metrics(metrics: Metrics, seconds: np.ndarray, level: np.ndarray):
    first, last = seconds[0], seconds[-1]
    if last <= first:
        metrics.missing["frequencies"] = "the run's scans span no time"
        return
    for ms_level, attribute in ((1, "ms1_frequency_quarters"), (2, "ms2_frequency_quarters")):
        if np.any(level == ms_level):
            setattr(metrics, attribute, _frequency_quarters(seconds[level == ms_level], first, last))


def _injection_metrics(run: Run, metrics: Metrics):
    if run.trailer_fields.get(INJECTION_TIME) is None:
        metrics.missing["injection"] = "the trailer has no ion injection time"
        return
    for ms_level in sorted(metrics.scans_by_level):
        chosen = (run.ms_level == ms_level) & ~np.isnan(run.injection_time)
        values = run.injection_time[chosen]
        if values.size == 0:
            continue
        allowed = run.max_injection_time[chosen]
        known = ~np.isnan(allowed)
        # The trailer stores both as 32-bit floats, rounded apart.
        reached = values[known] >= allowed[known] * (1 - 1e-6)
        metrics.injection_times[ms_level] = InjectionTimes(
            Distribution.of(values), int(np.count_nonzero(known)), int(np.count_nonzero(reached)))


def _charge_metrics(run: Run, metrics: Metrics):
    chosen = (run.ms_level == 2) & ~np.isnan(run.precursor_mz)
    if not np.any(chosen):
        metrics.missing["charges"] = "the run has no MS2 scans with a precursor"
        return
    mz = run.precursor_mz[chosen]
    metrics.precursor_mz_range = (float(mz.min()), float(mz.max()))
    charges = run.charge[chosen]
    known = charges[charges != 0]
    metrics.unknown_charges = int(charges.size - known.size)
    if known.size == 0:
        metrics.missing["charges"] = "the instrument determined no precursor charge"
        return
    values, counts = np.unique(known, return_counts=True)
    metrics.charge_counts = {int(z): int(n) for z, n in zip(values, counts)}
    metrics.charge_fractions = {z: n / known.size for z, n in metrics.charge_counts.items()}
    doubly = metrics.charge_counts.get(2, 0)
    if doubly:
        metrics.charge_ratios = {z: metrics.charge_counts.get(z, 0) / doubly for z in (1, 3, 4)}
    else:
        metrics.missing["charge_ratios"] = "no precursor has charge 2+"
    metrics.charge_mean = float(known.mean())
    metrics.charge_median = float(np.median(known))


def _lock_mass_metrics(run: Run, metrics: Metrics):
    values = run.lock_mass_correction[~np.isnan(run.lock_mass_correction)]
    if values.size == 0:
        metrics.missing["lock_mass"] = "the trailer has no lock-mass correction"
        return
    metrics.lock_mass_correction = Distribution.of(values)
    found = run.lock_masses_found[~np.isnan(run.lock_masses_found)]
    if found.size:
        metrics.lock_mass_found_scans = int(np.count_nonzero(found > 0))


def _scan_time_metrics(run: Run, metrics: Metrics):
    known = ~np.isnan(run.scan_time)
    if not np.any(known):
        metrics.missing["scan_time"] = "the trailer has no elapsed scan time"
        return
    for index, label in enumerate(run.events):
        values = run.scan_time[known & (run.event == index)]
        if values.size:
            metrics.scan_times[label] = Distribution.of(values)


def scan_mode_counts(run: Run) -> Dict[str, int]:
    counts: Dict[str, int] = {}
    for mode in run.mode:
        key = mode or "not known"
        counts[key] = counts.get(key, 0) + 1
    return counts


__all__ = ["Distribution", "InjectionTimes", "Metrics", "compute", "scan_mode_counts",
           "FULL", "SIM", "SRM"]
