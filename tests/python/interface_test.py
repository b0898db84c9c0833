"""The module's interface beyond the values of the samples: selecting scans,
the chromatograms against sums over the mass lists, the peaks against what
the window writes, indexing, closing, paths, and the documentation."""

import base64
import datetime
import inspect
import math
import os
import pathlib
import pickle
import re
import shutil
import subprocess
import sys
import types
import warnings
import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest

import corvane
from conftest import dump_of, sample_path


def scan_times(raw):
    return {scan.number: scan.retention_time for scan in raw}


@pytest.mark.parametrize("name", ["small2.RAW", "pr.raw"])
def test_scans_selects_by_level_and_retention_time(name):
    path = sample_path(name)
    with corvane.open(path) as raw:
        everything = [(s.number, s.ms_level, s.retention_time) for s in raw]
        assert [s.number for s in raw.scans()] == [n for n, _, _ in everything]
        times = sorted(t for _, _, t in everything)
        start, end = times[len(times) // 4], times[len(times) // 2]
        cases = [
            (dict(ms_level=1), lambda level, t: level == 1),
            (dict(ms_level=2), lambda level, t: level == 2),
            (dict(ms_level=3), lambda level, t: False),
            (dict(rt=(start, end)), lambda level, t: start <= t <= end),
            (dict(rt=(None, start)), lambda level, t: t <= start),
            (dict(rt=(end, None)), lambda level, t: t >= end),
            (dict(rt=(end, start)), lambda level, t: False),
            (dict(ms_level=2, rt=(start, end)), lambda level, t: level == 2 and start <= t <= end),
        ]
        for arguments, admits in cases:
            got = [s.number for s in raw.scans(**arguments)]
            assert got == [n for n, level, t in everything if admits(level, t)], arguments
        with pytest.raises(TypeError):
            raw.scans(rt=5.0)
        for wrong in [(1.0, 2.0, 3.0), (1.0, "2")]:
            with pytest.raises(TypeError):
                raw.scans(rt=wrong)
        with pytest.raises(ValueError):
            raw.scans(rt="ab")
        assert [s.number for s in raw.scans(rt=[np.float32(start), end])] == \
            [s.number for s in raw.scans(rt=(float(np.float32(start)), end))]


@pytest.mark.parametrize("name", ["small2.RAW", "Thermo-SRM.raw"])
def test_bulk_reads_select_as_scans_does(name, monkeypatch):
    with corvane.open(sample_path(name)) as raw:
        times = sorted(s.retention_time for s in raw)
        for arguments in [{}, dict(ms_level=1), dict(ms_level=2), dict(ms_level=5),
                          dict(rt=(times[len(times) // 3], times[len(times) // 2])),
                          dict(ms_level=2, rt=(None, times[len(times) // 2]))]:
            chosen = list(raw.scans(**arguments))
            spectra = raw.spectra(**arguments)
            assert spectra.scans.tolist() == [s.number for s in chosen], arguments
            assert np.diff(spectra.offsets).tolist() == [s.mz.size for s in chosen]
            for k, scan in enumerate(chosen):
                assert all(np.array_equal(a, b) for a, b in zip(spectra[k], (scan.mz, scan.intensity)))
            if chosen:
                assert np.array_equal(spectra[-1][0], chosen[-1].mz)
            with pytest.raises(IndexError):
                spectra[len(chosen)]
            for array in (spectra.scans, spectra.offsets, spectra.mz, spectra.intensity):
                assert not array.flags.writeable
            table = raw.scan_table(**arguments, frame=False)
            assert table["scan"].tolist() == [s.number for s in chosen]
            assert table["filter_text"].tolist() == [s.filter_text for s in chosen]
            assert table["parent_scan"].tolist() == [
                (s.precursors[0].parent_scan or 0) if s.precursors else 0 for s in chosen]
            assert table["precursor_mz"].tolist() == [
                s.precursors[0].mz if s.precursors else pytest.approx(np.nan, nan_ok=True)
                for s in chosen]
        with pytest.raises(ValueError):
            raw.spectra(threads=0)
        with pytest.raises(TypeError):
            raw.spectra(rt=3.0)
        # A DataFrame where pandas is there (a stand-in here), the columns where not.
        monkeypatch.setitem(sys.modules, "pandas", None)
        assert isinstance(raw.scan_table(), dict)
        with pytest.raises(ImportError):
            raw.scan_table(frame=True)
        frames = []
        monkeypatch.setitem(sys.modules, "pandas",
                            types.SimpleNamespace(DataFrame=lambda c: frames.append(c) or "frame"))
        assert raw.scan_table() == "frame" and list(frames[0])[0] == "scan"
        assert isinstance(raw.scan_table(frame=False), dict)


def dump_polarity(scan):
    return next(t for t in scan["filter"]["text"].split()[:2] if t in ("+", "-"))


def dump_activations(scan):
    names = {"CollisionInducedDissociation": "cid", "HigherEnergyCollisionalDissociation": "hcd",
             "ElectronTransferDissociation": "etd"}
    if scan["msOrder"] < 2:
        return set()
    return {names.get(r["activationTypeName"]) for r in scan["scanEvent"]["reactions"]}


# (sample, criteria, which dump scans they take); text forms and values alike.
SELECTIONS = [
    ("small2.RAW", dict(ms_level="2-"), lambda s: s["msOrder"] >= 2),
    ("small2.RAW", dict(ms_level="1,2"), lambda s: s["msOrder"] in (1, 2)),
    ("sample.raw", dict(scans="10-20,305"), lambda s: 10 <= s["scanNumber"] <= 20 or s["scanNumber"] == 305),
    ("sample.raw", dict(scans=(570, None)), lambda s: s["scanNumber"] >= 570),
    ("sample.raw", dict(scans=7), lambda s: s["scanNumber"] == 7),
    ("sample.raw", dict(rt="0.5-1.25"), lambda s: 0.5 <= s["retentionTime"] <= 1.25),
    ("small.RAW", dict(filter=["ITMS", "Full ms "]),
     lambda s: "ITMS" in s["filter"]["text"] or "Full ms " in s["filter"]["text"]),
    ("small.RAW", dict(filter="ms2", ms_level=2, rt=(0.1, None)),
     lambda s: "ms2" in s["filter"]["text"] and s["msOrder"] == 2 and s["retentionTime"] >= 0.1),
    ("Thermo-SRM.raw", dict(polarity="negative"), lambda s: dump_polarity(s) == "-"),
    ("Thermo-SRM.raw", dict(polarity="+"), lambda s: dump_polarity(s) == "+"),
    ("Angiotensin_325-ETD.raw", dict(activation="cid"), lambda s: "cid" in dump_activations(s)),
    ("arginine_MS3_cid_hcd.raw", dict(activation=["hcd", "etd"]), lambda s: "hcd" in dump_activations(s)),
    ("small2.RAW", dict(activation="ETD"), lambda s: "etd" in dump_activations(s)),
]


@pytest.mark.parametrize("name,criteria,takes", SELECTIONS)
def test_scans_selects_by_every_criterion_of_the_command(name, criteria, takes):
    """RawFile.scans takes corvane-convert's selection criteria, by the same
    rule (rawfile/scanselection.h): the scans the dumps say."""
    dump = dump_of(name)
    with corvane.open(sample_path(name)) as raw:
        got = [s.number for s in raw.scans(**criteria)]
    assert got == [s["scanNumber"] for s in dump["scans"] if takes(s)]


def test_scans_refuses_bad_criteria():
    with corvane.open(sample_path("small2.RAW")) as raw:
        for wrong in [dict(ms_level="two"), dict(scans="20-10"), dict(polarity="neutral"),
                      dict(activation="laser"), dict(rt="1..2"), dict(cv=math.nan),
                      dict(cv=-math.inf)]:
            with pytest.raises(ValueError):
                raw.scans(**wrong)
        for wrong in [dict(scans=(1, 2, 3)), dict(filter=5), dict(ms_level=2.5), dict(cv="-45"),
                      dict(cv=[-45, -40])]:
            with pytest.raises(TypeError):
                raw.scans(**wrong)


@pytest.fixture(scope="module")
def faims_run(tmp_path_factory):
    """The synthetic generator's file of scan events (no sample here is a
    FAIMS run), whose scans apply -45 V, -40 V or no compensation voltage."""
    corpus = os.environ.get("CORVANE_RAWFILE_CORPUS")
    if not corpus or not os.access(corpus, os.X_OK):
        pytest.skip("CORVANE_RAWFILE_CORPUS does not name the synthetic .RAW generator")
    out = tmp_path_factory.mktemp("corpus")
    subprocess.run([corpus, str(out)], check=True, capture_output=True, timeout=300)
    return out / "v66-scan-events.raw"


def voltages_of_filter_texts(raw):
    """{scan: voltage} of the scans whose filter text holds a cv= token."""
    token = re.compile(r"(?<!\S)cv=(\S+)")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", corvane.UnknownLayoutWarning)  # the refused events
        texts = {scan.number: scan.filter_text for scan in raw}
    return {n: float(m.group(1)) for n, text in texts.items() if text and (m := token.search(text))}


def test_scans_select_by_compensation_voltage(faims_run):
    """cv= takes the scans whose filter text holds that cv=, exactly, in
    every pass that selects; the scan table gives each scan's voltage."""
    with corvane.open(faims_run) as raw:
        voltages = voltages_of_filter_texts(raw)
        assert sorted(set(voltages.values())) == [-45.0, -40.0]
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", corvane.UnknownLayoutWarning)
            table = raw.scan_table(frame=False)
        assert [voltages.get(n, "none") for n in table["scan"].tolist()] == [
            "none" if math.isnan(v) else v for v in table["compensation_voltage"].tolist()]
        for voltage in [-45, -40.0, np.float32(-40), np.int16(-45), -45.5, 45]:
            chosen = [n for n, v in voltages.items() if v == voltage]
            assert [s.number for s in raw.scans(cv=voltage)] == chosen, voltage
            assert raw.spectra(cv=voltage).scans.tolist() == chosen
            assert raw.scan_table(cv=voltage, frame=False)["scan"].tolist() == chosen
            times, _ = raw.chromatogram("tic", None, 10.0, None, None, 1, cv=voltage)
            assert times.tolist() == [raw[n].retention_time for n in chosen if raw[n].ms_level == 1]
            # With the other criteria, each met.
            first = min(chosen, default=0)
            assert [s.number for s in raw.scans(scans=(first + 1, None), cv=voltage)] == \
                [n for n in chosen if n > first]


def test_scans_by_voltage_are_what_split_by_cv_writes(faims_run, tmp_path):
    convert = os.environ.get("CORVANE_CONVERT")
    if not convert or not os.access(convert, os.X_OK):
        pytest.skip("CORVANE_CONVERT does not name corvane-convert")
    subprocess.run([convert, "-q", "--split-by", "cv", "-o", str(tmp_path), str(faims_run)],
                   check=True, timeout=300)
    with corvane.open(faims_run) as raw:
        for voltage in (-45, -40):
            document = tmp_path / ("v66-scan-events.cv%d.mzML" % voltage)
            written = re.findall(rb'<spectrum [^>]*scan=(\d+)"', document.read_bytes())
            assert [int(n) for n in written] == [s.number for s in raw.scans(cv=voltage)]


@pytest.mark.parametrize("name", ["small2.RAW", "ScanDescriptionTestData.raw", "100225.raw", "sample.raw"])
def test_precursor_intensity_is_the_parents_peak_at_the_selected_mz(name):
    """Precursor.intensity: of the parent scan's instrument centroids (these
    parents have them), the one nearest the selected m/z within 20 ppm
    inside the isolation window, from the dumps; None where there is none
    (sample.raw's survey scans hold none of its precursors)."""
    dump = dump_of(name)
    scans = {s["scanNumber"]: s for s in dump["scans"]}
    found = 0
    with corvane.open(sample_path(name)) as raw:
        for scan in raw.scans(ms_level="2-"):
            for precursor in scan.precursors:
                expected = None
                if precursor.parent_scan in scans:
                    stream = scans[precursor.parent_scan]["centroidStream"]
                    mz = precursor.monoisotopic_mz or precursor.mz
                    low, high = mz * (1 - 20e-6), mz * (1 + 20e-6)
                    if precursor.isolation_window:
                        low = max(low, precursor.isolation_window[0])
                        high = min(high, precursor.isolation_window[1])
                    near = [(abs(m - mz), -i, i) for m, i in zip(stream["masses"], stream["intensities"])
                            if low <= m <= high]
                    expected = min(near)[2] if near else None
                assert precursor.intensity == expected, (scan.number, precursor)
                found += expected is not None
    assert found > 0 or name == "sample.raw"


def test_parent_scans_are_level_two_of_their_own_order():
    with corvane.open(sample_path("pr.raw")) as raw:
        assert raw.scan_counts == {-1: len(raw)}
        assert {(s.ms_order, s.ms_level) for s in raw} == {(-1, 2)}
        assert all(s.precursors == [] for s in raw)


def sequential_sum(values):
    total = 0.0
    for value in values:
        total += value
    return total


@pytest.mark.parametrize("name", ["sample.raw", "small.RAW", "tsq_quantum.raw"])
def test_xic_is_the_sum_over_each_scans_mass_list(name):
    with corvane.open(sample_path(name)) as raw:
        scans = list(raw)
        base_peaks = sorted({s.base_peak_mz for s in scans if s.base_peak_mz > 0})
        targets = [base_peaks[0], base_peaks[len(base_peaks) // 2], 12345.678]
        for mz in targets:
            for ppm in (0.0, 10.0, 500.0):
                for level in (1, 2, None):
                    low, high = mz - mz * ppm * 1e-6, mz + mz * ppm * 1e-6
                    chosen = [s for s in scans if level is None or s.ms_level == level]
                    times, intensities = raw.xic(mz, ppm=ppm, ms_level=level)
                    assert times.dtype == intensities.dtype == np.float64
                    assert times.tolist() == [s.retention_time for s in chosen]
                    expected = [sequential_sum(s.intensity[(s.mz >= low) & (s.mz <= high)])
                                for s in chosen]
                    assert intensities.tolist() == expected, (mz, ppm, level)
        # The defaults: 10 ppm over MS1 scans.
        default = raw.xic(targets[0])
        explicit = raw.xic(targets[0], ppm=10.0, ms_level=1)
        assert all(np.array_equal(a, b) for a, b in zip(default, explicit))
        for bad in [dict(mz=-1.0), dict(mz=float("nan")), dict(mz=400.0, ppm=-1.0)]:
            with pytest.raises(ValueError):
                raw.xic(**bad)


def test_tic_is_the_instruments_total_ion_current():
    with corvane.open(sample_path("small2.RAW")) as raw:
        scans = list(raw)
        for level in (None, 1, 2):
            times, intensities = raw.tic(level) if level else raw.tic()
            chosen = [s for s in scans if level is None or s.ms_level == level]
            assert times.tolist() == [s.retention_time for s in chosen]
            assert intensities.tolist() == [s.tic for s in chosen]
        assert all(np.array_equal(a, b) for a, b in zip(raw.chromatogram(), raw.tic()))
        for bad in [dict(kind="sum"), dict(kind="xic"), dict(kind="xic", mz=-5.0),
                    dict(kind="xic", mz=400.0, ppm=float("nan"))]:
            with pytest.raises(ValueError):
                raw.chromatogram(**bad)


def mzxml_peaks(path):
    """{scan number: peaks bytes} of a reduced mzXML file."""
    text = pathlib.Path(path).read_text()
    peaks = {}
    for number, encoded in re.findall(r'<scan num="(\d+)".*?<peaks[^>]*>([^<]*)</peaks>', text,
                                      re.S):
        peaks[int(number)] = base64.b64decode(encoded)
    return peaks


@pytest.mark.parametrize("name", ["small.RAW", "100225.raw", "tsq_quantum.raw"])
def test_peaks_are_what_the_window_writes(name, tmp_path):
    convert = os.environ.get("CORVANE_CONVERT")
    if not convert or not os.access(convert, os.X_OK):
        pytest.skip("CORVANE_CONVERT does not name corvane-convert")
    source = sample_path(name)
    shutil.copyfile(source, tmp_path / name)
    subprocess.run([convert, "-q", "-f", "reduced", str(tmp_path / name)], check=True, timeout=300)
    written = mzxml_peaks(tmp_path / (name.rsplit(".", 1)[0] + ".mzXML"))
    assert written
    with corvane.open(source) as raw:
        assert sorted(written) == [s.number for s in raw if 0 <= s.ms_order <= 2]
        for number, encoded in written.items():
            mz, intensity = raw[number].peaks()
            assert mz.dtype == intensity.dtype == np.float32
            pairs = np.empty(2 * mz.size, dtype=">f4")
            pairs[0::2], pairs[1::2] = mz, intensity
            assert pairs.tobytes() == encoded, number


def mzml_chromatograms(path):
    """{id: (times, intensities)} of an uncompressed mzML document's chromatograms."""
    found = {}
    namespace = "{http://psi.hupo.org/ms/mzml}"
    for _, element in ElementTree.iterparse(path):
        if element.tag == namespace + "chromatogram":
            arrays = [np.frombuffer(base64.b64decode(b.text or ""), dtype="<f8")
                      for b in element.iter(namespace + "binary")]
            found[element.get("id")] = tuple(arrays)
            element.clear()
    return found


@pytest.mark.parametrize("name", ["small2.RAW", "Thermo-SRM.raw"])
def test_the_mzml_chromatograms_are_the_modules(name, tmp_path):
    """corvane-convert's TIC and base-peak chromatograms, first in the
    document, hold what chromatogram("tic") and chromatogram("bpc") give."""
    convert = os.environ.get("CORVANE_CONVERT")
    if not convert or not os.access(convert, os.X_OK):
        pytest.skip("CORVANE_CONVERT does not name corvane-convert")
    subprocess.run([convert, "-q", "-o", str(tmp_path), sample_path(name)], check=True, timeout=300)
    written = mzml_chromatograms(tmp_path / (name.rsplit(".", 1)[0] + ".mzML"))
    assert list(written)[:2] == ["TIC", "BPC"]
    with corvane.open(sample_path(name)) as raw:
        for key, kind in (("TIC", "tic"), ("BPC", "bpc")):
            times, intensities = raw.chromatogram(kind)
            assert np.array_equal(written[key][0], times) and times.size == len(raw), key
            assert np.array_equal(written[key][1], intensities), key


def test_scans_by_number():
    with corvane.open(sample_path("small2.RAW")) as raw:
        assert (raw.first_scan, raw.last_scan, len(raw)) == (1, 95, 95)
        assert raw[1].number == 1 and raw[95].number == 95
        for outside in (0, 96, -1, 2**40):
            with pytest.raises(IndexError):
                raw[outside]
        for wrong in ("1", 1.0, True, None):
            with pytest.raises(TypeError):
                raw[wrong]
        assert raw[np.int64(7)].number == 7
        assert re.fullmatch(r"<corvane.Scan 1: MS1 at [0-9.]+ min FTMS \+ profile>", repr(raw[1]))


def test_the_file_is_a_sequence_of_scans_by_number():
    with corvane.open(sample_path("small2.RAW")) as raw:
        numbers = list(range(raw.first_scan, raw.last_scan + 1))
        assert [s.number for s in reversed(raw)] == numbers[::-1]
        assert [s.number for s in raw] == numbers
        for value, inside in [(1, True), (2, True), (95, True), (0, False), (96, False),
                              (-1, False), (2**70, False), (True, False), (2.0, False),
                              ("2", False), (None, False)]:
            assert (value in raw) is inside, value
        assert raw[3] in raw
        with corvane.open(sample_path("small.RAW")) as other:
            assert other[3] not in raw
        # Slices by number, as Python's ranges count.
        for key in [slice(1, 3), slice(None, 5), slice(90, None), slice(None, None, 10),
                    slice(-5, 4), slice(94, 200), slice(10, 2, -3), slice(None, None, -1),
                    slice(200, 90, -2), slice(50, 50), slice(5, 1)]:
            got = [s.number for s in raw[key]]
            start = key.start if key.start is not None else (1 if (key.step or 1) > 0 else 95)
            stop = key.stop if key.stop is not None else (96 if (key.step or 1) > 0 else 0)
            expected = [n for n in range(start, stop, key.step or 1) if n in numbers]
            assert got == expected, key
        assert all(isinstance(s, corvane.Scan) for s in raw[1:4])
        with pytest.raises(ValueError):
            raw[1:5:0]


@pytest.mark.parametrize("name", ["small2.RAW", "Thermo-SRM.raw"])
def test_scan_at_is_the_nearest_scan(name):
    with corvane.open(sample_path(name)) as raw:
        scans = [(s.number, s.retention_time, s.ms_level) for s in raw]
        times = [t for _, t, _ in scans]
        probes = [times[0] - 1.0, times[-1] + 1.0] + [(a + b) / 2 for a, b in zip(times, times[1:])][::7] \
            + times[::11] + [times[3] + 1e-7]
        for rt in probes:
            for level in (None, 1, 2):
                chosen = [(abs(t - rt), n) for n, t, lv in scans if level is None or lv == level]
                got = raw.scan_at(rt, ms_level=level) if level else raw.scan_at(rt)
                if not chosen:
                    assert got is None
                    continue
                assert got.number == min(chosen)[1], (rt, level)
        assert raw.scan_at(times[0], ms_level=7) is None


def test_scans_and_files_pickle():
    with corvane.open(sample_path("small.RAW")) as raw:
        for number in (1, 2):  # profile with centroids; ion trap without
            scan = raw[number]
            copy = pickle.loads(pickle.dumps(scan))
            assert copy is not scan and type(copy) is corvane.Scan
            for name in ("number", "ms_level", "ms_order", "retention_time", "filter_text",
                         "polarity", "centroided", "analyzer", "tic", "base_peak_mz",
                         "base_peak_intensity", "low_mz", "high_mz", "trailer"):
                assert getattr(copy, name) == getattr(scan, name), name
            assert repr(copy) == repr(scan)
            assert [repr(p) for p in copy.precursors] == [repr(p) for p in scan.precursors]
            for a, b in zip(copy.precursors, scan.precursors):
                assert (a.mz, a.activations, a.isolation_window, a.charge, a.monoisotopic_mz,
                        a.ms_level, a.isolation_width, a.parent_scan, a.intensity) == \
                    (b.mz, b.activations, b.isolation_window, b.charge, b.monoisotopic_mz,
                     b.ms_level, b.isolation_width, b.parent_scan, b.intensity)
            for got, want in [((copy.mz, copy.intensity), (scan.mz, scan.intensity)),
                              (copy.peaks(), scan.peaks())]:
                assert all(np.array_equal(g, w) and g.dtype == w.dtype for g, w in zip(got, want))
            assert (copy.centroids() is None) == (scan.centroids() is None)
            if scan.centroids() is not None:
                assert np.array_equal(copy.centroids()[0], scan.centroids()[0])
                assert copy.centroids()[0] is not copy.centroids()[0]
            assert not copy.mz.flags.writeable
            assert copy not in raw  # it has no file
        reopened = pickle.loads(pickle.dumps(raw))
        assert reopened is not raw and reopened.path == raw.path and len(reopened) == len(raw)
        assert np.array_equal(reopened[5].mz, raw[5].mz)
        reopened.close()
    with pytest.raises(ValueError, match="closed"):
        pickle.dumps(raw)


def test_arrays_are_numpy_columns_read_once():
    with corvane.open(sample_path("small.RAW")) as raw:
        scan = raw[1]
        assert scan.mz is scan.mz and scan.intensity is scan.intensity
        for array in (scan.mz, scan.intensity):
            assert array.dtype == np.float64 and array.ndim == 1
            assert array.flags.c_contiguous and not array.flags.writeable
            with pytest.raises(ValueError):
                array[0] = -1.0
        assert scan.mz.size == scan.intensity.size > 0
        first, second = raw[1].centroids(), raw[1].centroids()
        assert first[0] is not second[0] and np.array_equal(first[0], second[0])
        for array in tuple(first) + raw[1].peaks():  # new on each call: the caller's
            assert array.flags.writeable
        assert raw[2].centroids() is None  # an ion trap scan


def test_precursors_of_supplemental_activation_and_hcd():
    with corvane.open(sample_path("Angiotensin_325-ETD.raw")) as raw:
        # One isolation, two activations: the supplemental CID is no second precursor.
        etd = raw[1].precursors
        assert len(etd) == 1
        assert etd[0].activations == [("ETD", 50.0), ("CID", 15.0)]
        assert (etd[0].activation, etd[0].energy) == ("ETD", 50.0)
        assert (etd[0].supplemental_activation, etd[0].supplemental_energy) == ("CID", 15.0)
        assert etd[0].isolation_window == (324.0, 326.0)
        assert etd[0].charge == 3 and etd[0].monoisotopic_mz is None  # stored as -1
        assert repr(etd[0]) == "<corvane.Precursor 325.0000 from MS1 ETD@50.00 CID@15.00 charge 3>"
    with corvane.open(sample_path("sample.raw")) as raw:
        hcd = [s for s in raw.scans(ms_level=2)][0].precursors
        assert len(hcd) == 1 and hcd[0].activation == "HCD" and hcd[0].charge > 0
        assert hcd[0].activations == [("HCD", hcd[0].energy)]
        low, high = hcd[0].isolation_window
        assert math.isclose(high - low, hcd[0].isolation_width)
        assert raw[1].precursors == []  # MS1 scans store a reaction that selects nothing


def test_ms3_precursors_come_last_stage_first_with_their_parent_scans():
    with corvane.open(sample_path("arginine_MS3_cid_hcd.raw")) as raw:
        # FTMS + c NSI Full ms3 176.10@cid25.00 157.50@hcd35.00: the ions
        # the fragments came from first, as the standard documents write them.
        last, first = raw[1].precursors
        assert (last.ms_level, last.activation, last.energy) == (2, "HCD", 35.0)
        assert (first.ms_level, first.activation, first.energy) == (1, "CID", 25.0)
        assert math.isclose(last.mz, 157.5) and math.isclose(first.mz, 176.1, rel_tol=1e-7)
        # The file holds MS3 scans only: no scan they came from.
        assert last.parent_scan is None and first.parent_scan is None
    with corvane.open(sample_path("ScanDescriptionTestData.raw")) as raw:
        # Scan 7 was selected from scan 2, its master, though scan 6 is the
        # last MS1 scan before it.
        assert raw[7].precursors[0].parent_scan == 2
        assert raw[3].precursors[0].parent_scan == 1


def test_trailer_values_are_typed_by_their_fields():
    with corvane.open(sample_path("small.RAW")) as raw:
        trailer = raw[1].trailer
        assert trailer is raw[1].trailer or trailer == raw[1].trailer
        assert type(trailer["Charge State:"]) is int
        assert type(trailer["Ion Injection Time (ms):"]) is float
        assert repr(trailer["Ion Injection Time (ms):"]) == repr(
            float(str(np.float32(trailer["Ion Injection Time (ms):"]))))
        assert trailer["FT Analyzer Settings:"] == "Patch=2 T=1e6 NSR"
        assert trailer["AGC:"] is True  # an ON/OFF field
        assert {type(v) for v in trailer.values()} <= {int, float, bool, str, type(None)}
    with corvane.open(sample_path("sample.raw")) as raw:
        assert raw[1].trailer["=== Mass Calibration: ===:"] is None  # a section title


def test_closing():
    path = sample_path("small2.RAW")
    with corvane.open(path) as raw:
        kept = raw[5]
        mz = kept.mz
        assert not raw.closed
    assert raw.closed and "closed" in repr(raw)
    raw.close()  # again: nothing happens
    assert kept.mz is mz and kept.number == 5  # what the scan read stays
    # Everything but what a closed Python file tells too (its name, closed).
    assert raw.path == str(path) and raw.closed
    for read in (lambda: raw[1], lambda: raw[10**6], lambda: list(raw), lambda: raw.scans(),
                 lambda: len(raw), lambda: raw.first_scan, lambda: raw.last_scan,
                 lambda: raw.tic(), lambda: raw.instrument, lambda: raw.trailer_labels,
                 lambda: kept.trailer, lambda: kept.peaks()):
        with pytest.raises(ValueError, match="^I/O operation on a closed .RAW file"):
            read()


def test_paths_of_every_kind(tmp_path):
    source = sample_path("tsq_quantum.raw")
    odd = tmp_path / "r\xe9sum\xe9 run.raw"
    shutil.copyfile(source, odd)
    undecodable = os.fsencode(str(tmp_path)) + b"/run\xff.raw"
    shutil.copyfile(source, undecodable)
    for path in (str(odd), odd, os.fsencode(str(odd)), undecodable):
        with corvane.RawFile(path) as raw:
            assert len(raw) == 78
            assert raw.path == os.fsdecode(path)


def test_created_is_an_aware_datetime_in_utc():
    with corvane.open(sample_path("small2.RAW")) as raw:
        created = raw.created
        assert created.tzinfo is datetime.timezone.utc
        ticks = dump_of("small2.RAW")["rawCreationDateTicks"]
        assert created == datetime.datetime(1, 1, 1, tzinfo=datetime.timezone.utc) \
            + datetime.timedelta(microseconds=ticks // 10)


def test_every_public_name_has_documentation():
    assert corvane.__doc__ and "corvane.open" in corvane.__doc__
    assert corvane.__version__
    for name in corvane.__all__:
        item = getattr(corvane, name)
        assert inspect.getdoc(item), name
        if inspect.isclass(item):
            for attribute, value in vars(item).items():
                if not attribute.startswith("_") and (callable(value)
                                                      or isinstance(value, property)):
                    assert inspect.getdoc(value), "%s.%s" % (name, attribute)
    text = inspect.getdoc(corvane.RawFile)
    assert "Threads" in text and "close()" in text
    assert "ms_level" in inspect.getdoc(corvane.RawFile.xic)
