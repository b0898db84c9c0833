"""Every shared sample read through the module against the vendor library's
dump of it: the run's values, and every scan's level, time, filter text,
event values, statistics, precursors, typed trailer values, mass list (bit
for bit) and centroid stream."""

import datetime
import gzip
import json
import pickle
import re
import warnings

import numpy as np
import pytest

import corvane
from conftest import SAMPLES, dump_of, isolation_stages, number, sample_path, shared_dir

# The library's activation names, as the module names them.
ACTIVATIONS = {
    "CollisionInducedDissociation": "CID",
    "MultiPhotonDissociation": "MPD",
    "ElectronCaptureDissociation": "ECD",
    "PQD": "PQD",
    "ElectronTransferDissociation": "ETD",
    "HigherEnergyCollisionalDissociation": "HCD",
    "Any": "Any",
}

INTEGER_TYPES = {"System.SByte", "System.Byte", "System.Int16", "System.UInt16",
                 "System.Int32", "System.UInt32"}


def bits(values, dtype=np.float64):
    array = np.asarray(values, dtype=dtype)
    return array.view(np.uint64 if dtype == np.float64 else np.uint32)


def same_doubles(got, expected):
    expected = np.array([number(v) for v in expected], dtype=np.float64)
    return got.dtype == np.float64 and got.shape == expected.shape \
        and np.array_equal(bits(got), bits(expected))


def same_double(got, expected):
    return bits([got]).tolist() == bits([number(expected)]).tolist()


class Comparison:
    """Counts the values compared and keeps the first mismatches."""

    def __init__(self, name):
        self.name, self.compared, self.points, self.mismatches = name, 0, 0, []
        self.arrays = 0

    def check_array(self, got, expected, scan, what):
        """An array of doubles, bit for bit."""
        self.arrays += 1
        self.points += len(expected)
        self.check(same_doubles(got, expected), scan, what, len(expected), got.size)

    def check(self, same, scan, what, expected, got):
        self.compared += 1
        if not same and len(self.mismatches) < 20:
            self.mismatches.append("scan %s, %s: expected %r, got %r" % (scan, what, expected, got))

    def report(self):
        print("%s: %d values compared, among them %d arrays holding %d numbers, bit for bit"
              % (self.name, self.compared, self.arrays, self.points))
        assert not self.mismatches, "%s: mismatches:\n  %s" % (self.name, "\n  ".join(self.mismatches))


def expected_analyzer(event):
    name = event["massAnalyzerName"]
    return None if name == "Any" else name.replace("MassAnalyzer", "")


def trailer_matches(expected, got):
    net_type, value = expected[0], expected[1]
    if net_type == "null":
        return got is None
    if net_type == "System.Boolean":
        return got is value
    if net_type in INTEGER_TYPES:
        return type(got) is int and got == value
    if net_type == "System.Single":
        # The stored float, carried as the double of its shortest text.
        stored = np.float32(number(value))
        return type(got) is float and np.float32(got) == stored and got == float(str(stored))
    if net_type == "System.Double":
        return type(got) is float and same_double(got, value)
    return type(got) is str and got == value


@pytest.mark.parametrize("name", SAMPLES)
def test_run_values_equal_the_vendor_library(name):
    path, dump = sample_path(name), dump_of(name)
    controller = dump["msController"]
    with corvane.open(path) as raw:
        assert raw.path == str(path)
        assert raw.format_version == dump["fileHeader"]["revision"]
        assert raw.first_scan == controller["firstSpectrum"]
        assert raw.last_scan == controller["lastSpectrum"]
        assert len(raw) == controller["spectraCount"] == len(dump["scans"])
        assert same_double(raw.start_time, controller["startTime"])
        assert same_double(raw.end_time, controller["endTime"])
        epoch = datetime.datetime(1, 1, 1, tzinfo=datetime.timezone.utc)
        assert raw.created == epoch + datetime.timedelta(
            microseconds=dump["rawCreationDateTicks"] // 10)
        assert raw.created.tzinfo is datetime.timezone.utc
        instrument = controller["instrumentData"]
        for attribute, key in [("name", "name"), ("model", "model"),
                               ("serial_number", "serialNumber"),
                               ("software_version", "softwareVersion"),
                               ("hardware_version", "hardwareVersion"), ("flags", "flags")]:
            assert getattr(raw.instrument, attribute) == instrument[key], attribute
        assert raw.trailer_labels == [field["label"] for field in dump["trailerExtraHeader"]]
        assert raw.scan_counts == {int(k): v for k, v in dump["summary"]["scansByMsOrder"].items()}
        assert [scan.number for scan in raw] == [s["scanNumber"] for s in dump["scans"]]


@pytest.mark.parametrize("name", SAMPLES)
def test_every_scan_equals_the_vendor_library(name):
    path, dump = sample_path(name), dump_of(name)
    labels = [field["label"] for field in dump["trailerExtraHeader"]]
    log = Comparison(name)
    unknown_filters = 0
    with corvane.open(path) as raw, warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", corvane.UnknownLayoutWarning)
        for expected in dump["scans"]:
            number_ = expected["scanNumber"]
            scan = raw[number_]
            event, stats = expected["scanEvent"], expected["stats"]
            check = lambda same, what, want, got: log.check(same, number_, what, want, got)
            check(scan.number == number_, "number", number_, scan.number)
            check(scan.ms_order == expected["msOrder"], "MS order", expected["msOrder"],
                  scan.ms_order)
            level = expected["msOrder"] if expected["msOrder"] >= 1 else (
                1 if expected["msOrder"] == 0 else 2)
            check(scan.ms_level == level, "MS level", level, scan.ms_level)
            check(same_double(scan.retention_time, expected["retentionTime"]), "retention time",
                  expected["retentionTime"], scan.retention_time)
            text = scan.filter_text
            if text is None:
                unknown_filters += 1
            else:
                check(text == expected["filter"]["text"], "filter text",
                      expected["filter"]["text"], text)
            polarity = {"Positive": "+", "Negative": "-"}.get(event["polarityName"])
            check(scan.polarity == polarity, "polarity", polarity, scan.polarity)
            check(scan.centroided == (event["scanData"] == 0), "centroided",
                  event["scanData"] == 0, scan.centroided)
            check(scan.analyzer == expected_analyzer(event), "analyzer",
                  expected_analyzer(event), scan.analyzer)
            for attribute, key in [("tic", "tic"), ("base_peak_mz", "basePeakMass"),
                                   ("base_peak_intensity", "basePeakIntensity"),
                                   ("low_mz", "lowMass"), ("high_mz", "highMass")]:
                check(same_double(getattr(scan, attribute), stats[key]), attribute, stats[key],
                      getattr(scan, attribute))
            compare_precursors(check, scan, expected, labels)
            trailer = scan.trailer
            check(list(trailer) == labels, "trailer labels", labels, list(trailer))
            for label, value in zip(labels, expected["trailer"]):
                check(trailer_matches(value, trailer.get(label)), "trailer " + label, value,
                      trailer.get(label))
            points = expected["segmentedScan"]
            log.check_array(scan.mz, points["positions"], number_, "mass list m/z")
            log.check_array(scan.intensity, points["intensities"], number_,
                            "mass list intensities")
            stream, centroids = expected["centroidStream"], scan.centroids()
            check((stream is None) == (centroids is None), "centroid stream",
                  stream is not None, centroids is not None)
            if stream is not None and centroids is not None:
                log.check_array(centroids[0], stream["masses"], number_, "centroid m/z")
                log.check_array(centroids[1], stream["intensities"], number_,
                                "centroid intensities")
    if unknown_filters:
        print("%s: %d scans without a filter text (scan event layout not known)"
              % (name, unknown_filters))
        assert any(issubclass(w.category, corvane.UnknownLayoutWarning) for w in caught)
    log.report()


def centroids_dump_of(name):
    """The instrument's centroids in full, with and without the reference
    peaks; skips the test when the dump is missing."""
    stem = name.rsplit(".", 1)[0]
    path = shared_dir() / "data" / "oracle" / "centroids" / (stem + ".centroids.json.gz")
    if not path.is_file():
        pytest.skip("centroids dump of %s not found under %s" % (name, shared_dir()))
    with gzip.open(path, "rt", encoding="utf-8") as text:
        return {scan["scanNumber"]: scan for scan in json.load(text)["scans"]}


@pytest.mark.parametrize("name", SAMPLES)
def test_flags_and_the_reference_and_exception_data_equal_the_vendor_library(name):
    """mass_list() gives every point's flags as the library does; by
    default the reference and exception data are hidden (mz, intensity,
    centroids() and peaks() alike), include_reference=True keeps them: as
    many profile points, every centroid."""
    path, dump, centroids = sample_path(name), dump_of(name), centroids_dump_of(name)
    included = {row[0]: row[2] for row in dump["withReferenceAndExceptionData"]["differingScans"]}
    log = Comparison(name)
    with corvane.open(path) as raw:
        for expected in dump["scans"]:
            number_ = expected["scanNumber"]
            scan = raw[number_]
            points = expected["segmentedScan"]
            mz, intensity, flags = scan.mass_list()
            want = np.zeros(len(points["positions"]), dtype=np.uint8)
            for at, value in points["flagsNonZero"]:
                want[at] = value
            log.check(flags.dtype == np.uint8, number_, "flags type", "uint8", flags.dtype)
            log.check(flags.tolist() == want.tolist(), number_, "point flags",
                      int(np.count_nonzero(want)), int(np.count_nonzero(flags)))
            log.check_array(intensity, scan.intensity.tolist(), number_, "mass_list() intensities")
            all_mz, _, _ = scan.mass_list(include_reference=True)
            count = included.get(number_, len(points["positions"]))
            log.check(len(all_mz) == count, number_, "points with the data included", count,
                      len(all_mz))
            stream = centroids[number_]["withReferencePeaks"]
            kept = scan.centroids(include_reference=True)
            log.check((stream is None) == (kept is None), number_, "centroids included",
                      stream is not None, kept is not None)
            if stream is not None and kept is not None:
                log.check_array(kept[0], stream["masses"], number_, "included centroid m/z")
            picked = scan.peaks(include_reference=True)
            log.check(len(picked[0]) == len(picked[1]), number_, "included peaks", "pairs",
                      (len(picked[0]), len(picked[1])))
    log.report()


CENTROID_ARRAYS = [("mz", "masses", np.float64), ("intensity", "intensities", np.float64),
                   ("noise", "noises", np.float64), ("baseline", "baselines", np.float64),
                   ("resolution", "resolutions", np.float64), ("charge", "charges", np.int32),
                   ("flags", "flags", np.uint8)]


@pytest.mark.parametrize("name", SAMPLES)
def test_centroids_and_their_values_equal_the_vendor_library(name):
    """scan.centroids() gives every array of the library's centroid stream,
    bit for bit, with the reference peaks left out and included; None for
    a scan without one. It unpacks as (mz, intensity) and pickles whole."""
    path, centroids = sample_path(name), centroids_dump_of(name)
    log = Comparison(name)
    with corvane.open(path) as raw:
        for number_, expected in centroids.items():
            scan = raw[number_]
            for key, include in (("centroidStream", False), ("withReferencePeaks", True)):
                stream, got = expected[key], scan.centroids(include_reference=include)
                log.check((stream is None) == (got is None), number_, key, stream is not None,
                          got is not None)
                if stream is None or got is None:
                    continue
                log.check(len(got) == stream["length"], number_, key + " length",
                          stream["length"], len(got))
                for attribute, field, dtype in CENTROID_ARRAYS:
                    array = getattr(got, attribute)
                    log.check(array.dtype == dtype, number_, key + " " + attribute + " type",
                              np.dtype(dtype).name, array.dtype)
                    if dtype == np.float64:
                        log.check_array(array, stream[field], number_, key + " " + attribute)
                    else:
                        log.check(array.tolist() == stream[field], number_,
                                  key + " " + attribute, len(stream[field]), len(array))
                mz, intensity = got
                log.check(mz is got.mz and intensity is got.intensity, number_,
                          key + " unpacked", "mz, intensity", (mz, intensity))
    log.report()


def test_centroids_pickle_with_every_array():
    with corvane.open(sample_path("sample.raw")) as raw:
        scan = raw[1]
        centroids = scan.centroids()
        copy = pickle.loads(pickle.dumps(centroids))
        detached = pickle.loads(pickle.dumps(scan)).centroids()
    for attribute, _, _ in CENTROID_ARRAYS:
        assert np.array_equal(getattr(copy, attribute), getattr(centroids, attribute))
        assert np.array_equal(getattr(detached, attribute), getattr(centroids, attribute))


def compare_precursors(check, scan, expected, labels):
    """One precursor per isolation stage of an MSn scan, the last stage
    first, its activations in order; the first has the trailer's charge and
    monoisotopic m/z unless they hold the instruments' "not determined"
    values, 0 or -1, and came from the trailer's master scan where it names
    one."""
    stages = isolation_stages(expected)
    precursors = scan.precursors
    check(len(precursors) == len(stages), "precursor count", len(stages), len(precursors))
    if len(precursors) != len(stages):
        return
    for k, (reactions, precursor) in enumerate(zip(reversed(stages), precursors)):
        stage = "precursor %d " % k
        reaction = reactions[0]
        level = len(stages) - k
        check(precursor.ms_level == level, stage + "MS level", level, precursor.ms_level)
        check(same_double(precursor.mz, reaction["precursorMass"]), stage + "m/z",
              reaction["precursorMass"], precursor.mz)
        width = number(reaction["isolationWidth"])
        check(precursor.isolation_width == (width if width > 0 else None), stage + "width",
              width, precursor.isolation_width)
        activations = [(ACTIVATIONS.get(r["activationTypeName"]),
                        number(r["collisionEnergy"]) if r["collisionEnergyValid"] else None)
                       for r in reactions]
        check(precursor.activations == activations, stage + "activations", activations,
              precursor.activations)
        check((precursor.activation, precursor.energy) == activations[0], stage + "activation",
              activations[0], (precursor.activation, precursor.energy))
        supplemental = activations[1] if len(activations) > 1 else (None, None)
        check((precursor.supplemental_activation, precursor.supplemental_energy) == supplemental,
              stage + "supplemental activation", supplemental,
              (precursor.supplemental_activation, precursor.supplemental_energy))
        if k > 0:
            check(precursor.charge is None and precursor.monoisotopic_mz is None,
                  stage + "trailer values", None, precursor.charge)
    if not precursors:
        return
    trailer = dict(zip(labels, (value[1] for value in expected["trailer"])))
    charge = trailer.get("Charge State:")
    charge = charge if isinstance(charge, int) and charge > 0 else None
    check(precursors[0].charge == charge, "charge", charge, precursors[0].charge)
    mono = trailer.get("Monoisotopic M/Z:")
    mono = number(mono) if mono is not None and number(mono) > 0 else None
    check(precursors[0].monoisotopic_mz == mono, "monoisotopic m/z", mono,
          precursors[0].monoisotopic_mz)
    master = trailer.get("Master Scan Number:")
    if isinstance(master, int) and master > 0:
        check(precursors[0].parent_scan == master, "parent scan", master, precursors[0].parent_scan)


def trailer_of(expected, labels):
    return dict(zip(labels, (value for value in expected["trailer"])))


@pytest.mark.parametrize("name", SAMPLES)
def test_bulk_reads_equal_the_vendor_library(name):
    """spectra() and scan_table() over every scan, in one thread and in
    several, against the dump's scans."""
    path, dump = sample_path(name), dump_of(name)
    labels = [field["label"] for field in dump["trailerExtraHeader"]]
    scans = dump["scans"]
    with corvane.open(path) as raw, warnings.catch_warnings():
        warnings.simplefilter("ignore", corvane.UnknownLayoutWarning)
        for threads in (1, 4):
            spectra = raw.spectra(threads=threads)
            assert len(spectra) == len(scans)
            assert spectra.scans.tolist() == [s["scanNumber"] for s in scans]
            assert spectra.offsets[0] == 0 and spectra.offsets[-1] == spectra.mz.size
            for k, expected in enumerate(scans):
                mz, intensity = spectra[k]
                points = expected["segmentedScan"]
                assert same_doubles(mz, points["positions"]), expected["scanNumber"]
                assert same_doubles(intensity, points["intensities"]), expected["scanNumber"]
            table = raw.scan_table(threads=threads, frame=False)
            want = {"scan": [], "ms_level": [], "retention_time": [], "tic": [],
                    "base_peak_mz": [], "base_peak_intensity": [], "precursor_mz": [],
                    "charge": [], "filter_text": [], "parent_scan": [], "injection_time": [],
                    "compensation_voltage": []}
            for expected in scans:
                trailer = trailer_of(expected, labels)
                stages = isolation_stages(expected)
                order = expected["msOrder"]
                want["scan"].append(expected["scanNumber"])
                want["ms_level"].append(order if order >= 1 else (1 if order == 0 else 2))
                want["retention_time"].append(expected["retentionTime"])
                for column, key in [("tic", "tic"), ("base_peak_mz", "basePeakMass"),
                                    ("base_peak_intensity", "basePeakIntensity")]:
                    want[column].append(number(expected["stats"][key]))
                want["precursor_mz"].append(stages[-1][0]["precursorMass"] if stages else np.nan)
                charge = trailer.get("Charge State:", [None, 0])[1]
                want["charge"].append(charge if stages and charge and charge > 0 else 0)
                want["filter_text"].append(expected["filter"]["text"])
                # The rule of the parent scan is the reader's (Precursor.parent_scan,
                # against the dump above): the table gives the same.
                scan = raw[expected["scanNumber"]]
                want["parent_scan"].append(scan.precursors[0].parent_scan or 0
                                           if scan.precursors else 0)
                injection = trailer.get("Ion Injection Time (ms):")
                if injection is None or injection[0] not in ("System.Single", "System.Double"):
                    want["injection_time"].append(np.nan)
                elif injection[0] == "System.Single":  # as Scan.trailer reads a FLOAT field
                    want["injection_time"].append(float(str(np.float32(number(injection[1])))))
                else:
                    want["injection_time"].append(number(injection[1]))
                # No sample is a FAIMS run: every scan's is NaN (the synthetic
                # file of interface_test has voltages).
                voltage = re.search(r"(?<!\S)cv=(\S+)", expected["filter"]["text"])
                want["compensation_voltage"].append(float(voltage.group(1)) if voltage else np.nan)
            assert list(table) == list(want)
            for column, values in want.items():
                got = table[column]
                if column == "filter_text":
                    known = [(g, w) for g, w in zip(got.tolist(), values) if g is not None]
                    assert all(g == w for g, w in known), column
                elif got.dtype == np.float64:
                    assert np.array_equal(bits(got), bits(values)), column
                else:
                    assert got.dtype == np.int32 and got.tolist() == values, column


def filter_holds(words, text):
    """The selection's filter: the scan's filter text contains the words."""
    return words in text


@pytest.mark.parametrize("name", SAMPLES)
def test_chromatograms_are_sums_over_the_vendor_librarys_scans(name):
    path, dump = sample_path(name), dump_of(name)
    scans = dump["scans"]
    texts = sorted({s["filter"]["text"] for s in scans})
    filters = [None, texts[0], " ".join(texts[-1].split()[:3]), "Full ms", "ms2", "no such words"]
    peaks = sorted(m for m in (number(s["stats"]["basePeakMass"]) for s in scans) if m > 0)
    with corvane.open(path) as raw, warnings.catch_warnings():
        warnings.simplefilter("ignore", corvane.UnknownLayoutWarning)
        known = {s.number for s in raw if s.filter_text is not None}
        for words in filters:
            chosen = [s for s in scans
                      if words is None or (s["scanNumber"] in known
                                           and filter_holds(words, s["filter"]["text"]))]
            times = [s["retentionTime"] for s in chosen]
            for kind, key in [("tic", "tic"), ("bpc", "basePeakIntensity")]:
                got = raw.chromatogram(kind, filter=words)
                assert np.array_equal(bits(got[0]), bits(times)), (kind, words)
                assert np.array_equal(bits(got[1]), bits([number(s["stats"][key]) for s in chosen])), (kind, words)
            for mz in (peaks[len(peaks) // 2], peaks[-1]) if peaks else ():
                low, high = mz - mz * 20e-6, mz + mz * 20e-6
                expected = []
                for s in chosen:
                    total = 0.0
                    for m, i in zip(s["segmentedScan"]["positions"],
                                    s["segmentedScan"]["intensities"]):
                        if low <= number(m) <= high:
                            total += number(i)
                    expected.append(total)
                got = raw.chromatogram("xic", mz=mz, ppm=20.0, filter=words)
                assert np.array_equal(bits(got[1]), bits(expected)), (mz, words)


@pytest.mark.parametrize("name", ["Thermo-SRM.raw", "tsq_quantum.raw", "small.RAW"])
def test_srm_traces_are_sums_over_the_vendor_librarys_scans(name):
    """Per SRM scan and product window of its filter text ("... SRM ms2
    182.082@cid... [67.000-67.500, ...]"), the sum of the dump's points
    inside the window."""
    path, dump = sample_path(name), dump_of(name)
    expected = {}
    for scan in dump["scans"]:
        text = scan["filter"]["text"]
        if " SRM " not in text:
            continue
        precursor = scan["scanEvent"]["reactions"][0]["precursorMass"]
        polarity = {"Positive": "+", "Negative": "-"}.get(scan["scanEvent"]["polarityName"])
        points = sorted(zip(map(number, scan["segmentedScan"]["positions"]),
                            map(number, scan["segmentedScan"]["intensities"])),
                        key=lambda point: point[0])
        for window in text[text.rindex("[") + 1:text.rindex("]")].split(","):
            low, high = (float(end) for end in window.strip().split("-"))
            total = 0.0
            for mz, intensity in points:
                if low - 5e-4 <= mz <= high + 5e-4:  # the text's ends, rounded
                    total += intensity
            trace = expected.setdefault((round(precursor, 3), low, high, polarity), ([], []))
            trace[0].append(scan["retentionTime"])
            trace[1].append(total)
    with corvane.open(path) as raw:
        traces = raw.srm_traces()
    got = {(round(t["precursor_mz"], 3), round(t["product"][0], 3), round(t["product"][1], 3),
            t["polarity"]): t for t in traces}
    assert len(got) == len(traces) == len(expected)
    for key, (times, intensities) in expected.items():
        trace = got[key]
        assert np.array_equal(bits(trace["times"]), bits(times)), key
        assert np.array_equal(bits(trace["intensities"]), bits(intensities)), key
    print("%s: %d transitions, %d points" % (name, len(traces), sum(len(t) for t, _ in expected.values())))
