"""The report's plots, drawn with matplotlib (no pyplot: figures of their
own, no display) and written as SVG text to go inline into the page.

Each plot function returns Plot objects: a title, the SVG, a caption, or,
for a plot whose data the run does not hold, no SVG and the reason.
"""

import dataclasses
import functools
import io
import re
from typing import List, Optional, Sequence

import numpy as np
import matplotlib

matplotlib.use("svg")
import matplotlib.colors  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402

from corvane.qc.metrics import Metrics  # noqa: E402
from corvane.qc.run import SIM, SRM, Run  # noqa: E402

# More points than this are drawn as a density (the counts of a grid of
# bins) instead of one marker each: the page stays small and quick to open.
DENSE = 3000
DENSITY_BINS = (150, 50)  # across time, across values
# A line of more points than four a column is drawn as the lowest and the
# highest value of each of this many columns: the same picture, a bounded SVG.
COLUMNS = 1200
TRACES_PER_FIGURE = 24
EVENTS_SHOWN = 12
WIDTH = 10.5  # inches: the page's column, where the SVG shows at its own size
INTENSITY = "intensity (arbitrary units)"
TIME = "retention time (min)"

_STYLE = {
    "svg.fonttype": "none",  # text stays text: small, sharp and searchable
    "font.size": 9,
    "axes.titlesize": 10,
    "axes.grid": True,
    "grid.alpha": 0.3,
    "axes.formatter.useoffset": False,
}


@dataclasses.dataclass
class Plot:
    key: str
    title: str
    svg: Optional[str] = None
    caption: str = ""
    reason: str = ""  # why it is left out, when svg is None


def _grid(height: float, rows: int = 1, columns: int = 1, width: float = WIDTH,
          sharex: bool = False, **margins):
    """A figure of rows x columns axes (a 2-D array of them) with the
    report's margins (in inches: _margins' arguments)."""
    # Margins of their own rather than a layout engine, which would draw
    # every figure twice: the page is the size of text it holds.
    figure = Figure(figsize=(width, height))
    grid = figure.subplots(rows, columns, sharex=sharex, squeeze=False)
    _margins(figure, **margins)
    return figure, grid


def _axes(height: float, title: str, xlabel: str, ylabel: str, width: float = WIDTH, **margins):
    """A figure of one axes, titled and labelled, with the report's margins."""
    figure, grid = _grid(height, width=width, **margins)
    axes = grid[0, 0]
    axes.set(title=title, xlabel=xlabel, ylabel=ylabel)
    return figure, axes


def _margins(figure: Figure, left=0.8, right=0.2, top=0.4, bottom=0.5, between=0.6, across=0.6):
    """Figure margins and gaps between axes, in inches."""
    width, height = figure.get_size_inches()
    rows, columns = figure.axes[0].get_subplotspec().get_gridspec().get_geometry() \
        if figure.axes else (1, 1)
    axes_height = (height - top - bottom - between * (rows - 1)) / rows
    axes_width = (width - left - right - across * (columns - 1)) / columns
    figure.subplots_adjust(left=left / width, right=1 - right / width, top=1 - top / height,
                           bottom=bottom / height, hspace=between / axes_height,
                           wspace=across / axes_width)


_PROLOG = re.compile(r"^.*?(?=<svg)", re.S)


def to_svg(figure: Figure, key: str) -> str:
    """The figure as an <svg> element for inline use: no XML prolog, and ids
    salted with the plot's key so that two plots of one page share none."""
    text = io.StringIO()
    with matplotlib.rc_context({**_STYLE, "svg.hashsalt": key}):
        figure.savefig(text, format="svg", metadata={"Date": None})
    return _PROLOG.sub("", text.getvalue(), count=1)


def _styled(function):
    """Runs a plot function with the report's style in place."""

    @functools.wraps(function)
    def wrapper(*args, **kwargs):
        with matplotlib.rc_context(_STYLE):
            return function(*args, **kwargs)

    return wrapper


def _plot(key: str, title: str):
    """Makes a function that draws a figure into the page's Plot of this key
    and title: it returns (figure, caption), or the reason the run holds no
    data for the plot (a str); it draws with the report's style in place."""

    def plot(draw):
        @_styled
        @functools.wraps(draw)
        def drawn(*args) -> Plot:
            result = draw(*args)
            if isinstance(result, str):
                return Plot(key, title, reason=result)
            figure, caption = result
            return _done(figure, key, title, caption)

        return drawn

    return plot


def _points(axes, x: np.ndarray, y: np.ndarray, color=None, label=None, figure=None):
    """A marker per point, or for many points the counts of a grid of bins."""
    if y.size and np.ptp(y) <= 1e-9 * max(float(np.abs(y).max()), 1.0):
        # All one value, up to rounding: a range about it, not ticks of its last digits.
        centre = float(y.mean())
        half = abs(centre) * 0.5 or 0.5
        axes.set_ylim(centre - half, centre + half)
    if x.size > DENSE:
        # The counts of a grid of bins, as one small image inside the SVG (a
        # pixel a bin, scaled by the browser): a marker each would make the
        # page megabytes long. Axes and text stay vectors.
        low, high = axes.get_ylim() if not axes.get_autoscaley_on() else (y.min(), y.max())
        if high <= low:
            low, high = low - 0.5, high + 0.5
        left, right = (x.min(), x.max()) if x.max() > x.min() else (x.min() - 0.5, x.max() + 0.5)
        counts, _, _ = np.histogram2d(x, y, bins=DENSITY_BINS, range=[[left, right], [low, high]])
        counts = np.ma.masked_equal(counts.T, 0)
        image = axes.imshow(counts, origin="lower", extent=(left, right, low, high), aspect="auto",
                            interpolation="nearest", cmap="viridis",
                            norm=matplotlib.colors.LogNorm(vmin=1, vmax=max(2, counts.max())))
        if figure is not None:
            figure.colorbar(image, ax=axes, label="scans per bin", pad=0.01, format="%g")
        return image
    return axes.scatter(x, y, s=6, color=color, label=label, linewidths=0)


def _line(axes, x: np.ndarray, y: np.ndarray, **style):
    """A line through the points (x ascending), or, for many, through each
    column's extremes."""
    if x.size > 4 * COLUMNS and x[-1] > x[0]:
        edges = np.linspace(x[0], x[-1], COLUMNS + 1)[:-1]
        starts = np.unique(np.searchsorted(x, edges, side="left"))
        low, high = np.minimum.reduceat(y, starts), np.maximum.reduceat(y, starts)
        x, y = np.repeat(x[starts], 2), np.column_stack([low, high]).ravel()
        style = {key: value for key, value in style.items() if key not in ("marker", "ms")}
    return axes.plot(x, y, **style)


def _done(figure: Figure, key: str, title: str, caption: str = "") -> Plot:
    return Plot(key, title, to_svg(figure, key), caption)


@_plot("tic", "TIC and base peak (MS1)")
def tic_plot(run: Run, metrics: Metrics):
    ms1 = run.ms_level == 1
    if not np.any(ms1):
        return "the run has no MS1 scans"
    sim = np.array([mode == SIM for mode in run.mode], dtype=bool)
    note = ""
    if np.any(ms1 & sim) and np.any(ms1 & ~sim):
        # A SIM window's current is its own chromatogram, not the run's TIC.
        ms1 &= ~sim
        note = " (the SIM scans are in their windows' chromatograms)"
    figure, grid = _grid(4.2, rows=2, sharex=True, between=0.45)
    upper, lower = grid[:, 0]
    times = run.rt[ms1]
    marker = "." if times.size < 200 else None
    _line(upper, times, run.tic[ms1], lw=0.8, marker=marker, ms=3)
    upper.set(title="Total ion current (MS1 scans)", ylabel=INTENSITY)
    _line(lower, times, run.base_peak_intensity[ms1], lw=0.8, color="C1", marker=marker, ms=3)
    lower.set(title="Base peak intensity (MS1 scans)", xlabel=TIME, ylabel=INTENSITY)
    return figure, "%d MS1 scans%s, as the scan index records them." % (times.size, note)


@_plot("cycle", "Cycle time")
def cycle_time_plot(run: Run, metrics: Metrics):
    if metrics.cycle_time is None:
        return metrics.missing["cycles"]
    figure, axes = _axes(3.2, "Cycle time (from one MS1 scan to the next)", TIME, "cycle time (s)")
    _points(axes, metrics.cycle_start, metrics.cycle_time, figure=figure)
    axes.axhline(metrics.cycle_time_median, color="C3", lw=1.2,
                 label="median %.4g s" % metrics.cycle_time_median)
    axes.axhline(metrics.cycle_time_p95, color="C3", lw=1.2, ls="--",
                 label="95th percentile %.4g s" % metrics.cycle_time_p95)
    axes.legend(loc="upper right", fontsize=8)
    return figure, "%d cycles." % metrics.cycle_time.size


@_plot("msn", "MSn scans per cycle")
def msn_per_cycle_plot(run: Run, metrics: Metrics):
    if metrics.cycle_time is None:
        return metrics.missing["cycles"]
    figure, axes = _axes(3.0, "MSn scans per cycle", TIME, "MSn scans (count)")
    _points(axes, metrics.cycle_start, metrics.msn_per_cycle, figure=figure)
    axes.set_ylim(bottom=0)
    median = float(np.median(metrics.msn_per_cycle))
    return figure, "Median %g MSn scans per cycle, at most %d." % (
        median, int(metrics.msn_per_cycle.max()))


@_plot("injection", "Ion injection time")
def injection_time_plot(run: Run, metrics: Metrics):
    if not metrics.injection_times:
        return metrics.missing.get("injection", "no scan's trailer gives its ion injection time")
    levels = sorted(metrics.injection_times)
    figure, grid = _grid(1.0 + 2.3 * len(levels), rows=len(levels), sharex=True, between=0.45)
    axes_list = grid[:, 0]
    notes = []
    for axes, ms_level in zip(axes_list, levels):
        chosen = (run.ms_level == ms_level) & ~np.isnan(run.injection_time)
        times = run.rt[chosen]
        _points(axes, times, run.injection_time[chosen], label="injection time", figure=figure)
        summary = metrics.injection_times[ms_level]
        allowed = run.max_injection_time[chosen]
        if summary.with_maximum:
            known = ~np.isnan(allowed)
            _line(axes, times[known], allowed[known], color="C3", lw=1.0, label="maximum allowed")
            axes.legend(loc="upper right", fontsize=8)
            notes.append("MS%d: %d of %d scans reached their maximum" % (
                ms_level, summary.at_maximum, summary.with_maximum))
        else:
            notes.append("MS%d: the trailer gives no maximum" % ms_level)
        axes.set_title("MS%d scans (median %.4g ms)" % (ms_level, summary.distribution.quartiles[1]))
        axes.set_ylabel("injection time (ms)")
        axes.set_ylim(bottom=0)
    axes_list[-1].set_xlabel(TIME)
    return figure, "; ".join(notes) + "."


@_plot("lockmass", "Lock-mass correction")
def lock_mass_plot(run: Run, metrics: Metrics):
    if metrics.lock_mass_correction is None:
        return metrics.missing["lock_mass"]
    chosen = ~np.isnan(run.lock_mass_correction)
    figure, axes = _axes(3.0, "Lock-mass correction", TIME, "correction (ppm)")
    _points(axes, run.rt[chosen], run.lock_mass_correction[chosen], figure=figure)
    caption = "%d scans." % metrics.lock_mass_correction.count
    if metrics.lock_mass_found_scans is not None:
        caption = "A lock mass was found in %d of %d scans." % (
            metrics.lock_mass_found_scans, metrics.lock_mass_correction.count)
    return figure, caption


def _dda_reason(metrics: Metrics) -> Optional[str]:
    if metrics.data_dependent:
        return None
    if metrics.targeted and metrics.ms2_count:
        return "the run's MSn scans are SRM transitions, shown as their chromatograms"
    return metrics.missing.get("charges", "the run has no MSn scans with a precursor")


def _precursors(run: Run):
    chosen = (run.ms_level >= 2) & ~np.isnan(run.precursor_mz) & np.array(
        [mode != SRM for mode in run.mode], dtype=bool)
    return chosen


@_plot("precursors", "Precursor m/z over time")
def precursor_plot(run: Run, metrics: Metrics):
    reason = _dda_reason(metrics)
    if reason:
        return reason
    chosen = _precursors(run)
    figure, axes = _axes(3.4, "Precursor m/z of the MSn scans", TIME, "precursor m/z")
    _points(axes, run.rt[chosen], run.precursor_mz[chosen], figure=figure)
    return figure, "%d MSn scans%s." % (
        int(np.count_nonzero(chosen)), ", as density" if np.count_nonzero(chosen) > DENSE else "")


@_plot("charges", "Precursor charge states")
def charge_plot(run: Run, metrics: Metrics):
    reason = _dda_reason(metrics) or (
        metrics.missing.get("charges") if not metrics.charge_counts else None)
    if reason:
        return reason
    labels = ["%d+" % z for z in metrics.charge_counts]
    counts = list(metrics.charge_counts.values())
    if metrics.unknown_charges:
        labels.append("not known")
        counts.append(metrics.unknown_charges)
    figure, axes = _axes(2.8, "Precursor charge states (MS2 scans)", "charge state",
                         "MS2 scans (count)", width=6.0)
    bars = axes.bar(labels, counts, color="C0")
    axes.bar_label(bars, fontsize=8)
    axes.grid(axis="x", visible=False)
    return figure, ""


@_plot("mzbycharge", "Precursor m/z by charge")
def precursor_mz_by_charge_plot(run: Run, metrics: Metrics):
    reason = _dda_reason(metrics) or (
        metrics.missing.get("charges") if not metrics.charge_counts else None)
    if reason:
        return reason
    chosen = (run.ms_level == 2) & ~np.isnan(run.precursor_mz)
    mz, charges = run.precursor_mz[chosen], run.charge[chosen]
    figure, axes = _axes(3.2, "Precursor m/z distribution by charge (MS2 scans)", "precursor m/z",
                         "MS2 scans (count)")
    bins = np.histogram_bin_edges(mz, bins=min(60, max(10, mz.size // 5)))
    groups = [(z, "%d+" % z) for z in metrics.charge_counts]
    if metrics.unknown_charges:
        groups.append((0, "not known"))
    for index, (z, label) in enumerate(groups):
        axes.hist(mz[charges == z], bins=bins, histtype="step", lw=1.4, color="C%d" % (index % 10),
                  label="%s (%d)" % (label, np.count_nonzero(charges == z)))
    axes.legend(title="charge", fontsize=8)
    return figure, ""


@_plot("scantime", "Scan time per scan event")
def scan_time_plot(run: Run, metrics: Metrics):
    if not metrics.scan_times:
        return metrics.missing.get("scan_time", "no scan has a scan time")
    ranked = sorted(metrics.scan_times.items(), key=lambda item: -item[1].count)
    shown = ranked[:EVENTS_SHOWN]
    known = ~np.isnan(run.scan_time)
    data, labels = [], []
    for label, distribution in shown:
        index = run.events.index(label)
        data.append(run.scan_time[known & (run.event == index)])
        labels.append("%s  (%d)" % (label, distribution.count))
    # Room for the longest label at 7 points (about 0.058 inch a character).
    figure, axes = _axes(1.2 + 0.45 * len(shown),
                         "Scan time per scan event (trailer's elapsed scan time)", "scan time (s)",
                         "", left=0.3 + 0.058 * max(len(label) for label in labels))
    many = sum(values.size for values in data) > DENSE
    axes.boxplot(data[::-1], vert=False, labels=labels[::-1], showfliers=not many,
                 flierprops={"markersize": 3})
    axes.tick_params(axis="y", labelsize=7)
    caption = "Events as the filter text names them, precursor masses and scan ranges left out; scans per event in brackets."
    if len(ranked) > len(shown):
        caption += " The %d most frequent of %d events." % (len(shown), len(ranked))
    return figure, caption


@_styled
def trace_plots(run: Run, metrics: Metrics) -> List[Plot]:
    """The chromatograms of the SRM transitions and SIM windows, small
    multiples of up to TRACES_PER_FIGURE each."""
    if not run.traces:
        return []
    plots = []
    kinds = {mode for mode in run.mode if mode in (SIM, SRM)}
    name = " and ".join(sorted(kinds))
    for start in range(0, len(run.traces), TRACES_PER_FIGURE):
        part = run.traces[start:start + TRACES_PER_FIGURE]
        columns = min(3, len(part))
        rows = -(-len(part) // columns)
        figure, grid = _grid(0.6 + 1.9 * rows, rows, columns, left=0.75, top=0.3, bottom=0.45,
                             between=0.65, across=0.65)
        for axes, trace in zip(grid.flat, part):
            times = np.frombuffer(trace.times, dtype=np.float64)
            values = np.frombuffer(trace.intensities, dtype=np.float64)
            _line(axes, times, values, lw=0.8, marker="." if times.size < 100 else None, ms=3)
            if run.rt[-1] > run.rt[0]:
                axes.set_xlim(run.rt[0], run.rt[-1])  # the run's time, however few its points
            axes.set_title(trace.label, fontsize=8)
            axes.tick_params(labelsize=7)
            axes.set_xlabel(TIME, fontsize=7)
        for axes in grid[:, 0]:
            axes.set_ylabel(INTENSITY, fontsize=7)
        for axes in list(grid.flat)[len(part):]:
            axes.set_visible(False)
        key = "traces%d" % (start // TRACES_PER_FIGURE)
        end = start + len(part)
        title = "%s chromatograms" % name
        if len(run.traces) > TRACES_PER_FIGURE:
            title += " %d-%d of %d" % (start + 1, end, len(run.traces))
        caption = "; ".join(text for kind, text in (
            (SRM, "per SRM transition, the sum of its scans' points within the product range"),
            (SIM, "per SIM window, its scans' TIC")) if kind in kinds)
        caption = caption[0].upper() + caption[1:] + "."
        plots.append(_done(figure, key, title, caption))
    return plots


def run_plots(run: Run, metrics: Metrics) -> List[Plot]:
    """Every plot of a run's page, in the page's order."""
    plots = [tic_plot(run, metrics)]
    plots += trace_plots(run, metrics)
    plots += [
        cycle_time_plot(run, metrics),
        msn_per_cycle_plot(run, metrics),
        injection_time_plot(run, metrics),
        lock_mass_plot(run, metrics),
        precursor_plot(run, metrics),
        charge_plot(run, metrics),
        precursor_mz_by_charge_plot(run, metrics),
        scan_time_plot(run, metrics),
    ]
    return plots


@_plot("trends", "Trends across the runs")
def trend_plot(names: Sequence[str], series: Sequence[tuple]):
    """Small trend plots across runs, in acquisition order: one panel per
    (title, unit, values) with NaN where a run has no value."""
    columns = 2
    rows = -(-len(series) // columns)
    figure, grid = _grid(0.9 + 1.7 * rows, rows, columns, sharex=True, top=0.3, between=0.4,
                         across=0.8)
    order = np.arange(1, len(names) + 1)
    for axes, (panel, unit, values) in zip(grid.flat, series):
        values = np.asarray(values, dtype=np.float64)
        axes.plot(order, values, marker="o", ms=4, lw=1.0)
        axes.set_title(panel, fontsize=9)
        axes.set_ylabel(unit, fontsize=8)
        axes.tick_params(labelsize=7)
    for axes in list(grid.flat)[len(series):]:
        axes.set_visible(False)
    for axes in grid[-1]:
        axes.set_xlabel("run, in acquisition order", fontsize=8)
        axes.set_xticks(order)
    return figure, "Runs numbered as in the table above."
