"""The page of every shared sample: one file with every plot inline SVG (no
image, no script, nothing fetched), each plot whose data the run holds drawn
with its title and axes labelled with units, each other one left out with
its reason; each page opened in headless Chromium, whose DOM must hold every
plot as SVG and whose screenshot must show them (not blank, drawn in
colour); and the set's index opened and printed to PDF."""

import base64
import html.parser
import io
import os
import pathlib
import re
import shutil
import subprocess
import xml.etree.ElementTree as ElementTree

import matplotlib.image
import numpy as np
import pytest

from qcsupport import dump_of, report_of, sample_names

SAMPLES = sample_names()
if not SAMPLES:
    pytest.skip("no shared sample .RAW files (set CORVANE_SHARED_DIR)", allow_module_level=True)

SVG = "{http://www.w3.org/2000/svg}"
UNIT = re.compile(r"\((min|s|ms|ppm|count|arbitrary units)\)|m/z|charge state")
# The set's index of these: a DDA run, an SRM run and a run of full and SIM scans.
INDEXED = ["sample.raw", "Thermo-SRM.raw", "5x_8.raw"]


class PageParser(html.parser.HTMLParser):
    """The page's left-out plots, and every tag and link."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.omitted, self.tags, self.links = [], set(), []
        self._omitted = None
        self.feed(text)

    def handle_starttag(self, tag, attributes):
        attributes = dict(attributes)
        self.tags.add(tag)
        for name in ("src", "href", "xlink:href"):
            if name in attributes:
                self.links.append(attributes[name])
        if tag == "p" and attributes.get("class") == "omitted":
            self._omitted = ""

    def handle_endtag(self, tag):
        if tag == "p" and self._omitted is not None:
            self.omitted.append(self._omitted)
            self._omitted = None

    def handle_data(self, data):
        if self._omitted is not None:
            self._omitted += data


def svg_elements(text):
    """Each inline <svg>...</svg> of the page, parsed as XML."""
    return [ElementTree.fromstring(match) for match in
            re.findall(r"<svg\b.*?</svg>", text, flags=re.S)]


def expected_plots(name):
    """The plots the run's data allow, from the vendor's dump."""
    dump = dump_of(name)
    scans = dump["scans"]
    labels = [field["label"] for field in dump["trailerExtraHeader"]]
    words = [set((scan["filter"]["text"] or "").split()) for scan in scans]
    levels = [scan["msOrder"] if scan["msOrder"] >= 1 else (1 if scan["msOrder"] == 0 else 2)
              for scan in scans]
    ms1 = levels.count(1)
    expected = set()
    if ms1:
        expected.add("tic")
    if any("SRM" in w or "SIM" in w for w in words):
        expected.add("traces0")
    if ms1 >= 2:
        expected |= {"cycle", "msn"}
    if "Ion Injection Time (ms):" in labels:
        expected.add("injection")
    if {"LM m/z-Correction (ppm):", "LM Correction (ppm):"} & set(labels):
        expected.add("lockmass")
    if "Elapsed Scan Time (sec):" in labels:
        expected.add("scantime")
    selected = [k for k, scan in enumerate(scans)
                if scan["msOrder"] >= 2 and scan["scanEvent"]["reactions"] and "SRM" not in words[k]]
    if selected:
        expected.add("precursors")
        charge = labels.index("Charge State:") if "Charge State:" in labels else None
        if charge is not None and any(scans[k]["trailer"][charge][1] for k in selected
                                      if levels[k] == 2):
            expected |= {"charges", "mzbycharge"}
    return expected


ALL_PLOTS = {"tic", "cycle", "msn", "injection", "lockmass", "precursors", "charges",
             "mzbycharge", "scantime"}


@pytest.mark.parametrize("name", SAMPLES)
def test_page_holds_every_plot_the_run_allows(name):
    _, text, _ = report_of(name)
    page = PageParser(text)
    assert not page.tags & {"img", "script", "link", "iframe", "object", "embed"}
    assert not [link for link in page.links if not link.startswith("#")]
    expected = expected_plots(name)
    figures = set(re.findall(r'<figure id="([^"]+)">', text))
    assert figures == expected
    # Every other plot is named with the reason it is left out.
    assert len(page.omitted) == len(ALL_PLOTS - expected)
    assert all(": " in line and line.strip().endswith(".") for line in page.omitted)
    svgs = svg_elements(text)
    assert len(svgs) == len(figures)
    for svg in svgs:
        texts = ["".join(node.itertext()) for node in svg.iter(SVG + "text")]
        assert any(UNIT.search(t) for t in texts), texts
        drawn = [node for node in svg.iter() if node.tag in (SVG + "path", SVG + "use")]
        assert len(drawn) > 10
    # No two plots share an id, which would let one's clip paths or markers stand in for another's.
    ids = re.findall(r'\bid="([^"]+)"', "".join(re.findall(r"<defs>.*?</defs>", text, flags=re.S)))
    assert len(ids) == len(set(ids))


def chromium():
    for command in ("chromium", "chromium-browser"):
        path = shutil.which(command)
        if path:
            return path
    pytest.skip("chromium not installed (Debian's chromium)")


def run_chromium(tmp_path, url, *arguments):
    profile = tmp_path / ("profile%d" % len(list(tmp_path.glob("profile*"))))
    profile.mkdir()
    command = [chromium(), "--headless", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--hide-scrollbars", "--user-data-dir=%s" % profile]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    # Not the sanitizer's runtime that the module's tests may preload.
    environment = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
    finished = subprocess.run(command + list(arguments) + [url], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120, env=environment)
    assert finished.returncode == 0, finished.stderr.decode(errors="replace")[-2000:]
    return finished.stdout.decode("utf-8", errors="replace")


def check_screenshot(path, figures):
    """Not blank: most rows of the page's height hold something, and the plots' colours show."""
    image = matplotlib.image.imread(str(path))[:, :, :3]
    ink = (image < 0.9).any(axis=2)
    assert ink.mean() > 0.02, "the screenshot is (nearly) blank"
    colours = np.unique((image[ink] * 255).astype(np.uint8).view([("", np.uint8)] * 3))
    assert colours.size > 50 + 10 * figures
    # The plots' data are drawn in colour, not left as empty frames.
    coloured = image.max(axis=2) - image.min(axis=2) > 0.3
    assert coloured.sum() > 200


def keep(shot, name):
    """Keeps a screenshot in CORVANE_QC_SCREENSHOTS, when set, to be looked at."""
    directory = os.environ.get("CORVANE_QC_SCREENSHOTS")
    if directory:
        shutil.copy(shot, os.path.join(directory, name + ".png"))


@pytest.mark.parametrize("name", SAMPLES)
def test_page_opens_in_chromium_with_its_plots(name, tmp_path):
    result, text, _ = report_of(name)
    figures = text.count("<figure ")
    shot = tmp_path / "page.png"
    dom = run_chromium(tmp_path, pathlib.Path(result.page).resolve().as_uri(), "--dump-dom",
                       "--screenshot=%s" % shot, "--window-size=1280,2400")
    # The DOM Chromium built holds each plot as SVG: none was taken for text.
    assert dom.count("<svg") == figures
    assert "<img" not in dom
    keep(shot, name.rsplit(".", 1)[0])
    check_screenshot(shot, figures)


def test_index_opens_in_chromium_and_prints(tmp_path):
    from corvane.qc import report
    from corvane.qc.cli import write_atomically

    results = [report_of(name)[0] for name in INDEXED]
    report.set_report(results, str(tmp_path), "index.html", "index.mzQC", write_atomically)
    index = tmp_path / "index.html"
    text = index.read_text(encoding="utf-8")
    for result in results:
        assert 'href="%s"' % os.path.relpath(result.page, tmp_path) in text
    shot = tmp_path / "index.png"
    run_chromium(tmp_path, index.as_uri(), "--screenshot=%s" % shot, "--window-size=1280,1400")
    keep(shot, "index")
    check_screenshot(shot, 1)
    pdf = tmp_path / "index.pdf"
    run_chromium(tmp_path, index.as_uri(), "--no-pdf-header-footer", "--print-to-pdf=%s" % pdf)
    assert pdf.read_bytes().startswith(b"%PDF") and pdf.stat().st_size > 10000


def test_many_points_are_drawn_as_density_and_the_page_stays_small():
    """A long data-dependent run (here made up: 60,000 scans, an MS1 scan and
    ten MS2 scans per cycle): its point plots are densities, whose SVG does
    not grow with the scans."""
    from corvane.qc import metrics as qc_metrics
    from corvane.qc import plots
    from corvane.qc.run import FULL, INJECTION_TIME, Run

    count = 60000
    rng = np.random.default_rng(7)
    level = np.where(np.arange(count) % 11 == 0, 1, 2).astype(np.int8)
    rt = np.sort(rng.uniform(0, 120, count))
    ms2 = level == 2
    nan = np.full(count, np.nan)
    run = Run(path="long.raw", name="long.raw", size=0, sha1="0" * 40, created=None,
              format_version=66, instrument={"model": "", "name": "", "serial number": "",
                                             "software version": "", "hardware version": ""},
              start_time=0.0, end_time=120.0, number=np.arange(1, count + 1), rt=rt,
              ms_level=level, tic=rng.lognormal(18, 1, count),
              base_peak_intensity=rng.lognormal(16, 1, count),
              injection_time=rng.uniform(1, 50, count), max_injection_time=np.full(count, 50.0),
              lock_mass_correction=rng.normal(0, 1, count), lock_masses_found=np.ones(count),
              scan_time=rng.uniform(0.02, 0.3, count),
              precursor_mz=np.where(ms2, rng.uniform(350, 1500, count), nan),
              charge=np.where(ms2, rng.integers(0, 5, count), 0), mode=[FULL] * count,
              event=ms2.astype(np.int64),
              events=["FTMS + p NSI Full ms", "FTMS + c NSI d Full ms2 *@hcd28.00"],
              traces=[], trailer_fields={INJECTION_TIME: INJECTION_TIME}, unknown_filter_texts=0)
    drawn = {plot.key: plot for plot in plots.run_plots(run, qc_metrics.compute(run))}
    assert all(plot.svg for plot in drawn.values()), [p.reason for p in drawn.values() if not p.svg]
    assert "as density" in drawn["precursors"].caption
    images = 0
    for plot in drawn.values():
        assert len(plot.svg) < 400_000, (plot.key, len(plot.svg))
        # A density is an image inside the SVG: it must be a PNG that decodes.
        for image in ElementTree.fromstring(plot.svg).iter(SVG + "image"):
            reference = image.get("{http://www.w3.org/1999/xlink}href") or image.get("href")
            assert reference.startswith("data:image/png;base64,")
            pixels = matplotlib.image.imread(io.BytesIO(base64.b64decode(reference.split(",", 1)[1])))
            assert pixels.size and pixels[:, :, 3].max() > 0
            images += min(pixels.shape[:2]) >= 20  # a density's, not a colour bar's
    assert images >= 4
