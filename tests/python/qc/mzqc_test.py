"""The mzQC document of every shared sample: valid by the mzQC 1.0 schema,
every term's accession and name the PSI-MS vocabulary's, and every metric
equal to the same metric computed here, independently, from the vendor
library's dump of the run (its scans' times, MS orders, statistics, reactions
and trailer values)."""

import math
import os
import urllib.parse

import jsonschema
import pytest

from qcsupport import dump_of, report_of, sample_names, schema, vocabulary

SAMPLES = sample_names()
if not SAMPLES:
    pytest.skip("no shared sample .RAW files (set CORVANE_SHARED_DIR)", allow_module_level=True)


# --- the metrics, from the dump, in plain Python -------------------------

def quantile(values, share):
    """Linear interpolation between order statistics (type 7)."""
    ordered = sorted(values)
    position = share * (len(ordered) - 1)
    low = math.floor(position)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (position - low)


def quartiles(values):
    return [quantile(values, share) for share in (0.25, 0.5, 0.75)]


def mean(values):
    return sum(values) / len(values)


def sample_sd(values):
    centre = mean(values)
    return math.sqrt(sum((v - centre) ** 2 for v in values) / (len(values) - 1))


def log_ratios(values):
    q1, q2, q3 = quartiles(values)
    if q1 <= 0:
        return None
    return [math.log(q2 / q1), math.log(q3 / q2), math.log(max(values) / q3)]


def level_of(order):
    """The MS level as mzML counts it, from the stored MS order."""
    return order if order >= 1 else (1 if order == 0 else 2)


def trailer_value(dump, scan, label):
    labels = [field["label"] for field in dump["trailerExtraHeader"]]
    if label not in labels:
        return None
    value = scan["trailer"][labels.index(label)][1]
    return value if isinstance(value, (int, float)) and not isinstance(value, bool) else None


def expected_metrics(dump):
    """accession -> value of every metric the run's data allow."""
    scans = dump["scans"]
    levels = [level_of(scan["msOrder"]) for scan in scans]
    seconds = [scan["retentionTime"] * 60 for scan in scans]
    expected = {
        "MS:4000053": seconds[-1] - seconds[0],
        "MS:4000070": [seconds[0], seconds[-1]],
        "MS:4000059": levels.count(1),
        "MS:4000060": levels.count(2),
    }
    ms1 = [k for k, level in enumerate(levels) if level == 1]
    tic = [scans[k]["stats"]["tic"] for k in ms1]
    times = [seconds[k] for k in ms1]
    if len(ms1) >= 2:
        total, running, ends = sum(tic), 0.0, {}
        for time, value in zip(times, tic):
            running += value
            for share in (0.25, 0.5, 0.75):
                if share not in ends and running >= share * total:
                    ends[share] = time
        bounds = [times[0], ends[0.25], ends[0.5], ends[0.75], times[-1]]
        span = times[-1] - times[0]
        if total > 0 and span > 0:
            expected["MS:4000054"] = [(b - a) / span for a, b in zip(bounds, bounds[1:])]
        for accession, values in (("MS:4000058", tic),
                                  ("MS:4000057", [abs(b - a) for a, b in zip(tic, tic[1:])])):
            ratios = log_ratios(values)
            if ratios is not None:
                expected[accession] = ratios
        expected["MS:4000097"] = sum(1 for a, b in zip(tic, tic[1:]) if b > 10 * a)
        expected["MS:4000098"] = sum(1 for a, b in zip(tic, tic[1:]) if 10 * b < a)
        cycles = [b - a for a, b in zip(times, times[1:])]
        if min(cycles) > 0:
            expected["MS:4000065"] = 1 / min(cycles)
        if max(cycles) > 0:
            expected["MS:4000095"] = 1 / max(cycles)
    span = seconds[-1] - seconds[0]
    if span > 0:
        for level, accession in ((1, "MS:4000106"), (2, "MS:4000107")):
            chosen = [s for s, l in zip(seconds, levels) if l == level]
            if chosen:
                quarter = span / 4
                counts = [0, 0, 0, 0]
                for s in chosen:
                    counts[min(3, int((s - seconds[0]) // quarter))] += 1
                expected[accession] = [count / quarter for count in counts]
    for level, accessions in ((1, ("MS:4000131", "MS:4000132", "MS:4000133")),
                              (2, ("MS:4000136", "MS:4000137", "MS:4000138"))):
        injection = [trailer_value(dump, scan, "Ion Injection Time (ms):")
                     for scan, l in zip(scans, levels) if l == level]
        injection = [value for value in injection if value is not None]
        if injection:
            expected[accessions[0]] = quartiles(injection)
            expected[accessions[1]] = mean(injection)
            if len(injection) > 1:
                expected[accessions[2]] = sample_sd(injection)
    selected = [scan for scan in scans
                if scan["msOrder"] >= 2 and scan["scanEvent"]["reactions"]]
    selected = [scan for scan in selected if level_of(scan["msOrder"]) == 2]
    if selected:
        mz = [scan["scanEvent"]["reactions"][-1]["precursorMass"] for scan in selected]
        expected["MS:4000069"] = [min(mz), max(mz)]
        charges = [trailer_value(dump, scan, "Charge State:") or 0 for scan in selected]
        known = [z for z in charges if z]
        if known:
            counts = {z: known.count(z) for z in sorted(set(known))}
            expected["MS:4000063"] = {"MS:1000041": list(counts),
                                      "UO:0000191": [n / len(known) for n in counts.values()]}
            if counts.get(2):
                for z, accession in ((1, "MS:4000167"), (3, "MS:4000169"), (4, "MS:4000171")):
                    expected[accession] = counts.get(z, 0) / counts[2]
            expected["MS:4000173"] = mean(known)
            expected["MS:4000175"] = quantile(known, 0.5)
    return expected


def close(got, expected):
    """Equal, up to the rounding of sums taken in another order and of the
    trailer's 32-bit floats (the module gives each as the double of its
    shortest text, the dump as the float's own value)."""
    if isinstance(expected, dict):
        return got.keys() == expected.keys() and all(close(got[k], expected[k]) for k in expected)
    if isinstance(expected, list):
        return isinstance(got, list) and len(got) == len(expected) and all(
            close(g, e) for g, e in zip(got, expected))
    if isinstance(expected, int) and not isinstance(expected, bool):
        return got == expected
    return math.isclose(got, expected, rel_tol=1e-6, abs_tol=1e-9)


@pytest.mark.parametrize("name", SAMPLES)
def test_metrics_equal_those_computed_from_the_dump(name):
    _, _, document = report_of(name)
    written = {metric["accession"]: metric["value"]
               for metric in document["mzQC"]["runQualities"][0]["qualityMetrics"]}
    expected = expected_metrics(dump_of(name))
    assert sorted(written) == sorted(expected)
    wrong = {accession: (written[accession], value) for accession, value in expected.items()
             if not close(written[accession], value)}
    assert not wrong
    print("%s: %d metrics equal to the dump's" % (name, len(expected)))


def terms_of(value):
    """Every {accession, name} object of a document, wherever it is."""
    if isinstance(value, dict):
        if "accession" in value and "name" in value:
            yield value
        for item in value.values():
            yield from terms_of(item)
    elif isinstance(value, list):
        for item in value:
            yield from terms_of(item)


def check_document(document):
    jsonschema.Draft7Validator(schema(), format_checker=jsonschema.FormatChecker()).validate(
        document)
    terms, version = vocabulary()
    named = list(terms_of(document))
    assert named
    wrong = [(term["accession"], term["name"]) for term in named
             if terms.get(term["accession"]) != term["name"]]
    assert not wrong
    psi = document["mzQC"]["controlledVocabularies"][0]
    assert psi["version"] == version
    # Table columns are accessions of the vocabulary too.
    for metric in (m for quality in document["mzQC"]["runQualities"] for m in quality["qualityMetrics"]):
        if isinstance(metric["value"], dict):
            assert all(column in terms for column in metric["value"])


@pytest.mark.parametrize("name", SAMPLES)
def test_run_document_is_valid_with_the_vocabulary_s_terms(name):
    result, _, document = report_of(name)
    check_document(document)
    quality = document["mzQC"]["runQualities"][0]
    assert quality["metadata"]["inputFiles"][0]["name"] == name
    # (The schema's formats of URIs go unchecked without rfc3987.)
    location = quality["metadata"]["inputFiles"][0]["location"]
    assert location.startswith("file:///")
    assert urllib.parse.unquote(location[len("file://"):]) == os.path.realpath(result.path)
    assert quality["metadata"]["label"] == name.rsplit(".", 1)[0]


def test_set_document_holds_every_run_in_acquisition_order(tmp_path):
    from corvane.qc import report
    from corvane.qc.cli import write_atomically

    results = [report_of(name)[0] for name in SAMPLES]
    report.set_report(results, str(tmp_path), "index.html", "index.mzQC", write_atomically)
    import json

    document = json.loads((tmp_path / "index.mzQC").read_text(encoding="utf-8"))
    check_document(document)
    qualities = document["mzQC"]["runQualities"]
    names = [quality["metadata"]["inputFiles"][0]["name"] for quality in qualities]
    created = [dump_of(n)["fileHeader"]["creationDate"] for n in names]
    assert sorted(names) == sorted(SAMPLES)
    assert created == sorted(created)
    assert [quality["metadata"]["cvParameters"][0]["value"] for quality in qualities] == list(
        range(1, len(SAMPLES) + 1))
