"""A run's report, from its file to its two outputs, and the set's: the run
read once (run.read_run), its metrics computed once (metrics.compute), then
drawn (plots, page) and written as mzQC (mzqc)."""

import dataclasses
import os
from typing import Callable, List, Sequence, Union

from corvane.qc import mzqc, page, plots
from corvane.qc.metrics import Metrics, compute
from corvane.qc.run import Run, read_run

PAGE_SUFFIX, MZQC_SUFFIX = ".qc.html", ".mzQC"
Writer = Callable[[str, str], None]


@dataclasses.dataclass
class Report:
    path: str
    page: str  # the written page's path
    mzqc: str
    run: Run
    metrics: Metrics
    plots: List[plots.Plot]


@dataclasses.dataclass
class Failure:
    path: str
    reason: str


def run_report(path: str, name: str, write: Writer) -> Report:
    """Reads the run at `path` and writes name.qc.html and name.mzQC."""
    run = read_run(path)
    metrics = compute(run)
    drawn = plots.run_plots(run, metrics)
    label = os.path.basename(name)
    page_path, mzqc_path = name + PAGE_SUFFIX, name + MZQC_SUFFIX
    # Both made before either is written: a run that fails leaves neither.
    document = mzqc.dumps(mzqc.run_document(run, metrics, label))
    text = page.run_page(run, metrics, drawn)
    write(mzqc_path, document)
    write(page_path, text)
    # The plots' SVG is not kept: a set of many runs needs only the metrics.
    return Report(path, page_path, mzqc_path, run, metrics, [])


def acquisition_order(reports: Sequence[Report]) -> List[Report]:
    """By creation date, runs without one last, then by name."""
    return sorted(reports, key=lambda r: (r.run.created is None, r.run.created or 0, r.run.name))


def _trend_series(ordered: Sequence[Report]):
    nan = float("nan")

    def injection(metrics, level):
        times = metrics.injection_times.get(level)
        return times.distribution.quartiles[1] if times else nan

    def value(x):
        return nan if x is None else x

    return [
        ("MS1 scans", "count", [r.metrics.ms1_count for r in ordered]),
        ("MS2 scans", "count", [r.metrics.ms2_count for r in ordered]),
        ("Duration", "min", [value(r.metrics.duration) / 60 for r in ordered]),
        ("Median cycle time", "s", [value(r.metrics.cycle_time_median) for r in ordered]),
        ("Median MS1 injection time", "ms", [injection(r.metrics, 1) for r in ordered]),
        ("Median MS2 injection time", "ms", [injection(r.metrics, 2) for r in ordered]),
        ("Precursors of charge 2+", "fraction",
         [r.metrics.charge_fractions.get(2, 0.0) if r.metrics.charge_fractions else nan
          for r in ordered]),
        ("MS1 TIC ln(Q2/Q1)", "log ratio",
         [r.metrics.ms1_tic_quartile_ratios[0] if r.metrics.ms1_tic_quartile_ratios else nan
          for r in ordered]),
    ]


def set_report(results: Sequence[Union[Report, Failure]], directory: str, page_name: str,
               mzqc_name: str, write: Writer):
    """index.html and index.mzQC of the runs written, in acquisition order."""
    ordered = acquisition_order([r for r in results if isinstance(r, Report)])
    failures = [(os.path.basename(r.path), r.reason) for r in results if isinstance(r, Failure)]
    index = os.path.abspath(directory)
    entries = [{"name": r.run.name, "page": os.path.relpath(r.page, index), "run": r.run,
                "metrics": r.metrics} for r in ordered]
    trend = plots.trend_plot([r.run.name for r in ordered], _trend_series(ordered))
    # Labels by the pages' paths from the index, which no two runs share.
    document = mzqc.dumps(mzqc.set_document(
        [(r.run, r.metrics, os.path.relpath(r.page, index)[:-len(PAGE_SUFFIX)]) for r in ordered]))
    text = page.index_page(entries, failures, trend)
    write(os.path.join(directory, mzqc_name), document)
    write(os.path.join(directory, page_name), text)
