"""The report's HTML pages: one per run (NAME.qc.html) and the index of a
set of runs (index.html). Each page is one file: its style inline, every plot
inline SVG, no script and nothing fetched, so that it opens offline and
prints as it shows."""

import datetime
import html
from typing import List, Optional, Sequence

import corvane
from corvane.qc.metrics import Metrics, scan_mode_counts
from corvane.qc.plots import Plot
from corvane.qc.run import Run, readable

_STYLE = """
:root { color-scheme: light; }
body { font: 15px/1.45 "DejaVu Sans", "Helvetica Neue", Arial, sans-serif; color: #1d1d1f;
       background: #fff; margin: 0 auto; padding: 1.2em 1.5em 3em; max-width: 1100px; }
h1 { font-size: 1.5em; margin: 0 0 0.2em; word-break: break-all; }
h2 { font-size: 1.15em; margin: 1.6em 0 0.4em; border-bottom: 1px solid #ddd; padding-bottom: 0.2em; }
.subtitle { color: #555; margin: 0 0 1em; }
table { border-collapse: collapse; font-size: 0.92em; }
th, td { text-align: left; padding: 0.2em 0.8em 0.2em 0; vertical-align: top; }
th { font-weight: 600; color: #333; white-space: nowrap; }
table.runs { font-size: 0.84em; }
table.runs th, table.runs td { border-bottom: 1px solid #e3e3e3; padding: 0.3em 0.45em; }
table.runs td.number { text-align: right; font-variant-numeric: tabular-nums; }
table.runs th { white-space: normal; vertical-align: bottom; }
table.runs td.date { white-space: nowrap; }
.wide { overflow-x: auto; }
.header { display: flex; flex-wrap: wrap; gap: 0 3em; }
figure { margin: 1.2em 0 1.8em; break-inside: avoid; page-break-inside: avoid; }
figure svg { max-width: 100%; height: auto; display: block; }
figure svg image { image-rendering: pixelated; }
figcaption { color: #444; font-size: 0.9em; margin-top: 0.3em; }
p.omitted { color: #6b4e00; background: #fff8e1; border-left: 3px solid #e0a800;
            padding: 0.3em 0.7em; margin: 0.4em 0; }
footer { margin-top: 3em; color: #777; font-size: 0.85em; }
@media print {
  body { max-width: none; padding: 0; font-size: 11pt; }
  h2 { break-after: avoid; page-break-after: avoid; }
  a { color: inherit; text-decoration: none; }
}
"""


def _e(text) -> str:
    return html.escape(readable(str(text)), quote=True)


def _document(title: str, body: List[str]) -> str:
    return "\n".join([
        "<!DOCTYPE html>",
        '<html lang="en">',
        "<head>",
        '<meta charset="utf-8">',
        '<meta name="viewport" content="width=device-width, initial-scale=1">',
        "<title>%s</title>" % _e(title),
        "<style>%s</style>" % _STYLE,
        "</head>",
        "<body>",
        *body,
        '<footer>Written by corvane-qc %s on %s.</footer>' % (
            _e(corvane.__version__),
            datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")),
        "</body>",
        "</html>",
        "",
    ])


def _rows(pairs) -> str:
    return "<table>%s</table>" % "".join(
        "<tr><th>%s</th><td>%s</td></tr>" % (_e(name), _e(value)) for name, value in pairs
        if value not in (None, ""))


def _date(value: Optional[datetime.datetime]) -> str:
    return value.strftime("%Y-%m-%d %H:%M:%S UTC") if value else "not recorded"


def _minutes(value: Optional[float]) -> str:
    return "" if value is None else "%.2f min" % value


def _plot_html(plot: Plot) -> str:
    if plot.svg is None:
        return '<p class="omitted"><b>%s</b> left out: %s.</p>' % (_e(plot.title), _e(plot.reason))
    caption = _e(plot.title) + (": " + _e(plot.caption) if plot.caption else "")
    # Named for screen readers, as an image of its title.
    svg = plot.svg.replace("<svg ", '<svg role="img" aria-label="%s" ' % _e(plot.title), 1)
    return '<figure id="%s">%s<figcaption>%s</figcaption></figure>' % (_e(plot.key), svg, caption)


def run_page(run: Run, metrics: Metrics, plots: Sequence[Plot]) -> str:
    instrument = run.instrument
    levels = ", ".join("MS%d: %d" % (level, count) if level >= 1 else "order %d: %d" % (level, count)
                       for level, count in sorted(metrics.scans_by_level.items()))
    modes = ", ".join("%s: %d" % pair for pair in sorted(scan_mode_counts(run).items()))
    first_rt = "%.2f min" % (metrics.rt_range[0] / 60) if metrics.rt_range else ""
    last_rt = "%.2f min" % (metrics.rt_range[1] / 60) if metrics.rt_range else ""
    summary = []
    if metrics.cycle_time_median is not None:
        summary.append(("Cycle time", "median %.4g s, 95th percentile %.4g s" % (
            metrics.cycle_time_median, metrics.cycle_time_p95)))
    for level, times in sorted(metrics.injection_times.items()):
        q = times.distribution.quartiles
        text = "median %.4g ms (quartiles %.4g-%.4g)" % (q[1], q[0], q[2])
        if times.with_maximum:
            text += ", %d of %d at their maximum" % (times.at_maximum, times.with_maximum)
        summary.append(("MS%d injection time" % level, text))
    if metrics.charge_fractions:
        summary.append(("Precursor charges", ", ".join(
            "%d+: %.1f%%" % (z, 100 * f) for z, f in metrics.charge_fractions.items())
            + ("; %d not known" % metrics.unknown_charges if metrics.unknown_charges else "")))
    if run.unknown_filter_texts:
        summary.append(("Filter text", "not known for %d scans (scan event layout not known)"
                        % run.unknown_filter_texts))
    body = [
        "<h1>%s</h1>" % _e(run.name),
        '<p class="subtitle">Quality report of the run: %s</p>' % _e(run.path),
        '<div class="header">',
        _rows([
            ("Instrument", instrument["model"] or instrument["name"] or "not recorded"),
            ("Serial number", instrument["serial number"]),
            ("Software", instrument["software version"]),
            ("Acquired", _date(run.created)),
            ("File", "%s bytes, format version %d" % (format(run.size, ","), run.format_version)),
        ]),
        _rows([
            ("Method times", "%s to %s" % (_minutes(run.start_time), _minutes(run.end_time))),
            ("Scans", "%s (%s)" % (format(metrics.scan_count, ","), levels)),
            ("Scans from", "%s to %s" % (first_rt, last_rt) if first_rt else ""),
            ("Scan modes", modes),
        ]),
        _rows(summary),
        "</div>",
        "<h2>Plots</h2>",
    ]
    body += [_plot_html(plot) for plot in plots]
    return _document("%s: quality report" % run.name, body)


def index_page(entries: Sequence[dict], failures: Sequence[tuple], trend: Optional[Plot]) -> str:
    """The set's page: `entries` in acquisition order, each {"name", "page",
    "run", "metrics"}; `failures` (name, reason) of the runs that could not be
    read."""
    head = ["#", "Run", "Acquired", "Instrument", "Scans", "MS1", "MS2", "Duration (min)",
            "Cycle time, median (s)", "MS1 injection, median (ms)", "MS2 injection, median (ms)",
            "Charge 2+ (%)"]
    rows = []
    for index, entry in enumerate(entries, 1):
        run, metrics = entry["run"], entry["metrics"]

        def injection(level):
            times = metrics.injection_times.get(level)
            return "%.4g" % times.distribution.quartiles[1] if times else ""

        cells = [
            str(index),
            '<a href="%s">%s</a>' % (_e(entry["page"]), _e(run.name)),
            _e(run.created.strftime("%Y-%m-%d %H:%M") if run.created else ""),
            _e(run.instrument["model"]),
            format(metrics.scan_count, ","),
            format(metrics.ms1_count, ","),
            format(metrics.ms2_count, ","),
            "%.2f" % (metrics.duration / 60) if metrics.duration is not None else "",
            "%.4g" % metrics.cycle_time_median if metrics.cycle_time_median is not None else "",
            injection(1),
            injection(2),
            "%.1f" % (100 * metrics.charge_fractions.get(2, 0.0)) if metrics.charge_fractions else "",
        ]
        classes = {1: "", 2: ' class="date"', 3: ""}
        rows.append("<tr>%s</tr>" % "".join(
            '<td%s>%s</td>' % (classes.get(column, ' class="number"'), cell)
            for column, cell in enumerate(cells)))
    body = [
        "<h1>Quality of %d runs</h1>" % len(entries),
        '<p class="subtitle">In acquisition order; each name opens its run\'s report.</p>',
        '<div class="wide"><table class="runs"><tr>%s</tr>%s</table></div>' % (
            "".join("<th>%s</th>" % _e(name) for name in head), "".join(rows)),
    ]
    if failures:
        body.append("<h2>Runs that could not be read</h2>")
        body += ['<p class="omitted"><b>%s</b>: %s</p>' % (_e(name), _e(reason))
                 for name, reason in failures]
    if trend is not None:
        body += ["<h2>Trends</h2>", _plot_html(trend)]
    return _document("Quality of %d runs" % len(entries), body)
