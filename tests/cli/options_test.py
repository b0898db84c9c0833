"""corvane-convert's options as a user meets them, run as a real process:
what each option changes in the written document, the default format, the
plan of a conversion, --metadata written from the conversion, and what the
command says (and, with --strict, refuses) of values the reader cannot
decode.

Needs CORVANE_CONVERT (the binary), CORVANE_PATCHEVENT (the tool that
writes sample copies with scan event values the reader does not know) and
CORVANE_SHARED_DIR (the samples); cases that need what is missing skip with a
message.
"""

import base64
import gzip
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zlib
from pathlib import Path

CONVERT = os.environ.get("CORVANE_CONVERT", "corvane-convert")
PATCHEVENT = os.environ.get("CORVANE_PATCHEVENT", "")
SYNTHRAW = os.environ.get("CORVANE_SYNTHRAW", "")
SHARED = Path(os.environ.get("CORVANE_SHARED_DIR", "/work/shared"))
SAMPLES = SHARED / "data" / "raw"
ORACLE = SHARED / "data" / "oracle"

MZML = "{http://psi.hupo.org/ms/mzml}"
MZXML = "{http://sashimi.sourceforge.net/schema_revision/mzXML_3.2}"

# small2.RAW: Orbitrap profile MS1 scans with the instrument's centroids,
# ion-trap centroid MS2 scans. Scan 1 is an FT profile scan.
PROFILE_SAMPLE = "small2.RAW"
PROFILE_SCAN = 1
# sample.raw: a Q Exactive's own scan events, one per scan.
EVENT_SAMPLE = "sample.raw"
# The ionization mode byte of a scan event's preamble, and a code beyond the
# format's known modes.
IONIZATION_BYTE = 11
UNKNOWN_IONIZATION = 200


def run(*arguments, env=None):
    return subprocess.run([CONVERT, *map(str, arguments)], env=env, capture_output=True,
                          timeout=300)


def text(result):
    return result.stderr.decode("utf-8", "replace")


def needs(*names):
    missing = [n for n in names if not (SAMPLES / n).is_file()]
    return unittest.skipIf(missing, f"sample(s) {', '.join(missing)} not in {SAMPLES}")


def standard_formats_available():
    return b"not available in this build" not in run("-f", "mzml", "/nonexistent-input").stderr


def oracle_of(name):
    stem = Path(name).stem
    for candidate in (ORACLE / f"{stem}.json", ORACLE / f"{stem}.json.gz"):
        if candidate.exists():
            opener = gzip.open if candidate.suffix == ".gz" else open
            with opener(candidate, "rt") as stream:
                return json.load(stream)
    return None


def oracle_centroids_of(name):
    """The instrument's centroids in full, by scan number; None without the dump."""
    path = ORACLE / "centroids" / f"{Path(name).stem}.centroids.json.gz"
    if not path.exists():
        return None
    with gzip.open(path, "rt") as stream:
        return {scan["scanNumber"]: scan for scan in json.load(stream)["scans"]}


class Workspace(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="corvane-options-")
        self.root = Path(self._dir.name)

    def tearDown(self):
        self._dir.cleanup()

    def copy(self, directory, name, rename=None):
        directory = self.root / directory
        directory.mkdir(parents=True, exist_ok=True)
        target = directory / (rename or name)
        shutil.copyfile(SAMPLES / name, target)
        return target

    def convert(self, *arguments):
        result = run(*arguments)
        self.assertEqual(result.returncode, 0, text(result))
        return result


class StandardCase(Workspace):
    def setUp(self):
        super().setUp()
        if not standard_formats_available():
            self.skipTest("this build has no mzML/mzXML 3.2 writers")


# --- What each option changes in the document ------------------------------

def cv_accessions(element):
    return {p.get("accession") for p in element.iter(f"{MZML}cvParam")}


def mzml_arrays(spectrum):
    """The spectrum's arrays by kind ("mz", "intensity"): their terms and
    their decoded values."""
    arrays = {}
    length = int(spectrum.get("defaultArrayLength"))
    for array in spectrum.iter(f"{MZML}binaryDataArray"):
        terms = {p.get("accession") for p in array.findall(f"{MZML}cvParam")}
        kind = "mz" if "MS:1000514" in terms else "intensity" if "MS:1000515" in terms else None
        if kind is None:
            continue
        data = base64.b64decode(array.find(f"{MZML}binary").text or "")
        if "MS:1000574" in terms:
            data = zlib.decompress(data)
        width = 8 if "MS:1000523" in terms else 4
        values = struct.unpack(f"<{len(data) // width}{'d' if width == 8 else 'f'}", data)
        arrays[kind] = (terms, values)
        assert len(values) == length, (len(values), length)
    return arrays


def parse_mzml(path):
    data = Path(path).read_bytes()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    return ElementTree.fromstring(data)


def spectra_by_scan(root):
    spectra = {}
    for spectrum in root.iter(f"{MZML}spectrum"):
        scan = int(spectrum.get("id").rsplit("scan=", 1)[1])
        spectra[scan] = spectrum
    return spectra


def reduced_peak_counts(path):
    """Peaks per scan of the window's reduced form: 8 bytes a pair."""
    counts, scan = {}, None
    for line in Path(path).read_text().splitlines():
        line = line.strip()
        if line.startswith("<scan num="):
            scan = int(line.split('"')[1])
        elif line.startswith("<peaks") and scan is not None:
            payload = line.split(">", 1)[1].rsplit("<", 1)[0]
            counts[scan] = len(base64.b64decode(payload)) // 8
    return counts


@needs(PROFILE_SAMPLE)
class OptionsReachTheMzml(StandardCase):
    """Each option of the standard formats, dropped or swapped on its way
    from the command line to the writer, changes what these read back."""

    def setUp(self):
        super().setUp()
        self.input = self.copy("in", PROFILE_SAMPLE)
        self.oracle = oracle_of(PROFILE_SAMPLE)

    def written(self, *options, extension=".mzML"):
        out = self.root / ("out" + "".join(options).replace("-", "_"))
        self.convert("-q", *options, "-o", out, self.input)
        return out / (self.input.stem + extension)

    def test_peak_sources(self):
        reduced = self.written("-f", "reduced", extension=".mzXML")
        picked_count = reduced_peak_counts(reduced)[PROFILE_SCAN]
        oracle_scan = self.oracle["scans"][PROFILE_SCAN - 1] if self.oracle else None
        cases = [
            # (options, written as centroids, peak picking declared, peaks of the scan)
            # The default: the instrument's centroids where the scan has them.
            ([], True, True,
             len(oracle_scan["centroidStream"]["masses"]) if oracle_scan else None),
            (["--peaks", "picked"], True, True, picked_count),
            (["--peaks", "instrument"], True, True,
             len(oracle_scan["centroidStream"]["masses"]) if oracle_scan else None),
            (["--peaks", "profile"], False, False,
             len(oracle_scan["segmentedScan"]["positions"]) if oracle_scan else None),
            # Per MS level: the profile MS1 scan as the level's source says.
            (["--peaks", "1=profile,2-=instrument"], False, False,
             len(oracle_scan["segmentedScan"]["positions"]) if oracle_scan else None),
            (["--peaks", "2=profile,1=instrument"], True, True,
             len(oracle_scan["centroidStream"]["masses"]) if oracle_scan else None),
            (["--peaks", "2-=profile"], True, True,
             len(oracle_scan["centroidStream"]["masses"]) if oracle_scan else None),
            (["--peaks", "1=picked"], True, True, picked_count),
        ]
        for options, centroid, picking, count in cases:
            with self.subTest(options=options):
                root = parse_mzml(self.written(*options))
                processing = root.find(f".//{MZML}dataProcessingList")
                self.assertEqual("MS:1000035" in cv_accessions(processing), picking)
                spectrum = spectra_by_scan(root)[PROFILE_SCAN]
                terms = cv_accessions(spectrum)
                self.assertEqual("MS:1000127" in terms, centroid)  # centroid spectrum
                self.assertEqual("MS:1000128" in terms, not centroid)  # profile spectrum
                if count is not None:
                    self.assertEqual(int(spectrum.get("defaultArrayLength")), count)
        if oracle_scan:
            root = parse_mzml(self.written("--peaks", "instrument"))
            _, mz = mzml_arrays(spectra_by_scan(root)[PROFILE_SCAN])["mz"]
            self.assertEqual(list(mz), sorted(oracle_scan["centroidStream"]["masses"]))

    def test_centroid_arrays(self):
        """--centroid-arrays adds the centroids' arrays where the peaks are
        the instrument's centroids, in the peaks' m/z order; mzXML and MGF
        refuse it."""
        arrays = {"MS:1002742": "noises", "MS:1002530": "baselines",
                  "MS:1002529": "resolutions", "MS:1000516": "charges"}
        for options, written in [([], True), (["--peaks", "picked"], False),
                                 (["--peaks", "profile"], False), (["--zlib"], True)]:
            with self.subTest(options=options):
                spectrum = spectra_by_scan(parse_mzml(
                    self.written("--centroid-arrays", *options)))[PROFILE_SCAN]
                found = {}
                for array in spectrum.iter(f"{MZML}binaryDataArray"):
                    terms = {p.get("accession") for p in array.findall(f"{MZML}cvParam")}
                    name = next((arrays[t] for t in terms if t in arrays), None)
                    if name is None:
                        continue
                    data = base64.b64decode(array.find(f"{MZML}binary").text or "")
                    if "MS:1000574" in terms:
                        data = zlib.decompress(data)
                    kind = "i" if name == "charges" else "f"
                    self.assertIn("MS:1000519" if kind == "i" else "MS:1000521", terms)
                    found[name] = list(struct.unpack(f"<{len(data) // 4}{kind}", data))
                self.assertEqual(sorted(found), sorted(arrays.values()) if written else [])
                list_element = spectrum.find(f"{MZML}binaryDataArrayList")
                self.assertEqual(int(list_element.get("count")), 2 + len(found))
                if written and self.oracle:
                    stream = self.oracle["scans"][PROFILE_SCAN - 1]["centroidStream"]
                    order = sorted(range(len(stream["masses"])), key=lambda k: stream["masses"][k])
                    centroids = oracle_centroids_of(PROFILE_SAMPLE)
                    if centroids:
                        expected = centroids[PROFILE_SCAN]["centroidStream"]
                        for name, values in found.items():
                            self.assertEqual(values, [expected[name][k] for k in order], name)
        for form in ("mzxml", "mgf", "reduced"):
            with self.subTest(format=form):
                result = run("-f", form, "--centroid-arrays", self.input)
                self.assertEqual(result.returncode, 2, text(result))
                self.assertIn(b"--centroid-arrays", result.stderr)

    def test_precisions_and_compression(self):
        float32, float64 = "MS:1000521", "MS:1000523"
        zlib_term, none_term = "MS:1000574", "MS:1000576"
        cases = [
            ([], float64, float32, none_term),
            (["--mz-precision", "32"], float32, float32, none_term),
            (["--intensity-precision", "64"], float64, float64, none_term),
            (["--mz-precision", "32", "--intensity-precision", "64"], float32, float64, none_term),
            (["--zlib"], float64, float32, zlib_term),
            (["--zlib", "--mz-precision", "32"], float32, float32, zlib_term),
        ]
        for options, mz_term, intensity_term, compression in cases:
            with self.subTest(options=options):
                spectra = spectra_by_scan(parse_mzml(self.written(*options)))
                for scan in (PROFILE_SCAN, PROFILE_SCAN + 1):
                    arrays = mzml_arrays(spectra[scan])  # decodes by the terms
                    self.assertIn(mz_term, arrays["mz"][0])
                    self.assertIn(intensity_term, arrays["intensity"][0])
                    for terms, values in arrays.values():
                        self.assertIn(compression, terms)
                        self.assertTrue(values)

    def test_gzip(self):
        packed = self.written("--gzip", extension=".mzML.gz")
        plain = self.written()
        self.assertEqual(packed.read_bytes()[:2], b"\x1f\x8b")
        self.assertEqual(gzip.decompress(packed.read_bytes()), plain.read_bytes())
        self.assertFalse(packed.with_suffix("").exists())


@needs(PROFILE_SAMPLE)
class OptionsReachTheMzxml(StandardCase):
    def test_mzxml_attributes(self):
        source = self.copy("in", PROFILE_SAMPLE)
        cases = [
            # (options, precision, compression, profile scan centroided)
            ([], "64", "none", "1"),
            (["--mz-precision", "32"], "32", "none", "1"),
            (["--zlib"], "64", "zlib", "1"),
            (["--peaks", "profile"], "64", "none", "0"),
        ]
        for options, precision, compression, centroided in cases:
            with self.subTest(options=options):
                out = self.root / ("x" + "".join(options))
                self.convert("-q", "-f", "mzxml", *options, "-o", out, source)
                root = ElementTree.parse(out / (source.stem + ".mzXML")).getroot()
                scans = {int(s.get("num")): s for s in root.iter(f"{MZXML}scan")}
                scan = scans[PROFILE_SCAN]
                self.assertEqual(scan.get("centroided"), centroided)
                peaks = scan.find(f"{MZXML}peaks")
                self.assertEqual(peaks.get("precision"), precision)
                self.assertEqual(peaks.get("compressionType"), compression)
                data = base64.b64decode(peaks.text or "")
                if compression == "zlib":
                    data = zlib.decompress(data)
                self.assertEqual(len(data), int(scan.get("peaksCount")) * 2 * int(precision) // 8)


# --- The default, and the plan ---------------------------------------------

REFERENCE_SAMPLE = "5x_7.raw"  # profiles with reference (lock-mass) and exception points


@needs(REFERENCE_SAMPLE)
class IncludeReference(StandardCase):
    """By default the points the instrument flags as reference or exception
    data read as 0 in a profile and are left out of the centroids, as the
    vendor's library reports them; --include-reference keeps them."""

    def setUp(self):
        super().setUp()
        self.input = self.copy("in", REFERENCE_SAMPLE)
        self.oracle = oracle_of(REFERENCE_SAMPLE)
        if self.oracle is None:
            self.skipTest(f"no vendor dump of {REFERENCE_SAMPLE}")

    def spectra(self, *options):
        out = self.root / ("out" + "".join(options).replace("-", "_"))
        self.convert("-q", *options, "-o", out, self.input)
        return spectra_by_scan(parse_mzml(out / (self.input.stem + ".mzML")))

    def test_profiles_keep_their_points_and_gain_the_stored_intensities(self):
        profile = ("--peaks", "profile", "--intensity-precision", "64")
        hidden, kept = self.spectra(*profile), self.spectra(*profile, "--include-reference")
        changed = 0
        for scan in self.oracle["scans"]:
            number = scan["scanNumber"]
            flagged = {at for at, flags in scan["segmentedScan"]["flagsNonZero"] if flags & 24}
            _, default = mzml_arrays(hidden[number])["intensity"]
            _, included = mzml_arrays(kept[number])["intensity"]
            self.assertEqual(list(default), scan["segmentedScan"]["intensities"])
            self.assertEqual(len(included), len(default))
            differing = {k for k, (a, b) in enumerate(zip(default, included)) if a != b}
            self.assertLessEqual(differing, flagged, f"scan {number}")
            changed += len(differing)
        self.assertGreater(changed, 0)

    def test_centroids_gain_the_reference_and_exception_peaks(self):
        counts = {row[0]: (row[3], row[5])
                  for row in self.oracle["withReferenceAndExceptionData"]["differingScans"]}
        hidden = self.spectra("--peaks", "instrument")
        kept = self.spectra("--peaks", "instrument", "--include-reference")
        for number, (default, included) in counts.items():
            self.assertEqual(int(hidden[number].get("defaultArrayLength")), default)
            self.assertEqual(int(kept[number].get("defaultArrayLength")), included)

    def test_picked_peaks_change_and_the_reduced_form_takes_no_such_option(self):
        hidden = self.spectra()
        kept = self.spectra("--include-reference")
        self.assertNotEqual([mzml_arrays(s)["mz"][1] for s in hidden.values()],
                            [mzml_arrays(s)["mz"][1] for s in kept.values()])
        result = run("-f", "reduced", "--include-reference", self.input)
        self.assertEqual(result.returncode, 2, text(result))
        self.assertIn(b"--include-reference", result.stderr)


@needs(PROFILE_SAMPLE)
class DefaultFormat(StandardCase):
    def test_the_default_is_indexed_mzml(self):
        directory = self.root / "in"
        self.copy("in", PROFILE_SAMPLE)
        self.convert("-q", directory)
        self.assertEqual(sorted(p.name for p in directory.iterdir()),
                         sorted([PROFILE_SAMPLE, Path(PROFILE_SAMPLE).stem + ".mzML"]))
        root = parse_mzml(directory / (Path(PROFILE_SAMPLE).stem + ".mzML"))
        self.assertEqual(root.tag, f"{MZML}indexedmzML")
        self.assertIsNotNone(root.find(f"{MZML}indexListOffset"))

    def test_the_reduced_form_on_request(self):
        directory = self.root / "in"
        self.copy("in", PROFILE_SAMPLE)
        self.convert("-q", "-f", "reduced", directory)
        output = directory / (Path(PROFILE_SAMPLE).stem + ".mzXML")
        self.assertTrue(output.read_bytes().startswith(b"<mzXML>"))


class Plan(StandardCase):
    """--plan tells each input's output, by the command's own naming rule
    and extension, and converts nothing."""

    def plan(self, *arguments):
        result = run("--plan", *arguments)
        self.assertEqual(result.returncode, 0, text(result))
        return [line.split(b"\t") for line in result.stdout.splitlines()]

    def test_names_and_extensions(self):
        directory = self.root / "in"
        directory.mkdir()
        for name in ("a.RAW", "a.raw", "a.RAW.raw", "b.1.raw", "notes.txt"):
            (directory / name).write_bytes(b"not read by --plan\n")
        out = self.root / "out"
        cases = [
            # (options, extension, metadata)
            ([], ".mzML", False),
            (["-f", "mzxml"], ".mzXML", False),
            (["-f", "mzml", "--gzip"], ".mzML.gz", False),
            (["-f", "mzxml", "--gzip"], ".mzXML.gz", False),
            (["-f", "reduced"], ".mzXML", False),
            (["-f", "mgf"], ".mgf", False),
            (["-f", "mgf", "--gzip", "--ms-level", "1-"], ".mgf.gz", False),
            (["--metadata"], ".mzML", True),
        ]
        for options, extension, metadata in cases:
            with self.subTest(options=options):
                lines = self.plan(*options, "-o", out, directory)
                # a.RAW and a.raw meet, and are named after their whole names;
                # a.RAW then meets a.RAW.raw, which goes the same way.
                expected = [("a.RAW", "a.RAW"), ("a.RAW.raw", "a.RAW.raw"), ("a.raw", "a.raw"),
                            ("b.1.raw", "b.1")]
                self.assertEqual(sorted((os.fsdecode(line[0]), os.fsdecode(line[1]))
                                        for line in lines),
                                 [(str(directory / name), str(out / (stem + extension)))
                                  for name, stem in expected])
                for line in lines:
                    self.assertEqual(line[2:], [os.fsencode(out / (Path(os.fsdecode(line[1]))
                                                                   .name[:-len(extension)]
                                                                   + ".json"))]
                                     if metadata else [], line)
                self.assertFalse(out.exists(), "--plan wrote something")

    def test_plan_refuses_what_conversion_refuses(self):
        first, second = self.root / "x", self.root / "y"
        for directory in (first, second):
            directory.mkdir()
            (directory / "run.RAW").write_bytes(b"x")
        result = run("--plan", "-o", self.root / "out", first, second)
        self.assertEqual(result.returncode, 2, text(result))
        self.assertEqual(result.stdout, b"")
        tabbed = self.root / "tab\there"
        tabbed.mkdir()
        (tabbed / "run.raw").write_bytes(b"x")
        result = run("--plan", tabbed)
        self.assertEqual(result.returncode, 2, text(result))
        self.assertIn("--plan", text(result))

    def test_nothing_to_plan(self):
        (self.root / "empty").mkdir()
        result = run("--plan", "-q", self.root / "empty")
        self.assertEqual((result.returncode, result.stdout), (0, b""), text(result))


# --- Values the reader cannot decode ---------------------------------------

@needs(EVENT_SAMPLE)
class MissingValues(StandardCase):
    """A copy of a sample whose first scans' events hold an ionization mode
    beyond the format's known ones: the reader cannot give their filter text,
    and the document has no ion source term for them."""

    PATCHED_SCANS = 12

    def setUp(self):
        super().setUp()
        if not PATCHEVENT:
            self.skipTest("CORVANE_PATCHEVENT does not name the event patching tool")
        self.directory = self.root / "in"
        self.directory.mkdir()
        self.patched = self.directory / "unknown.raw"
        subprocess.run([PATCHEVENT, SAMPLES / EVENT_SAMPLE, self.patched, str(IONIZATION_BYTE),
                        str(UNKNOWN_IONIZATION), str(self.PATCHED_SCANS)], check=True)
        self.intact = self.copy("in", EVENT_SAMPLE, "intact.raw")

    def lines_about(self, result, path):
        prefix = f"corvane-convert: {path}: "
        return [line[len(prefix):] for line in text(result).splitlines()
                if line.startswith(prefix)]

    def test_told_per_file_and_kind_in_every_mode(self):
        for mode in ([], ["-q"]):
            for format, extension in (("mzml", ".mzML"), ("mzxml", ".mzXML")):
                with self.subTest(mode=mode, format=format):
                    out = self.root / f"out-{format}{''.join(mode)}"
                    result = self.convert(*mode, "-f", format, "-o", out, self.directory)
                    lines = self.lines_about(result, self.patched)
                    self.assertEqual(len(lines), 2, text(result))
                    self.assertTrue(lines[0].startswith(
                        f"{self.PATCHED_SCANS} scans without a filter text (scan event layout "
                        "not known, first scan 1: "), lines)
                    self.assertEqual(
                        lines[1], f"{self.PATCHED_SCANS} scans without an ion source (no term "
                        f"for ionization mode {UNKNOWN_IONIZATION})")
                    self.assertEqual(self.lines_about(result, self.intact), [])
                    document = (out / ("unknown" + extension)).read_bytes()
                    self.assertEqual(document.count(b"filter string" if format == "mzml"
                                                    else b"filterLine="),
                                     (out / ("intact" + extension)).read_bytes().count(
                                         b"filter string" if format == "mzml"
                                         else b"filterLine=") - self.PATCHED_SCANS)
                    ElementTree.fromstring(document)  # still well-formed

    def test_strict_fails_the_file_and_leaves_no_output(self):
        earlier = self.directory / "unknown.mzML"
        earlier.write_bytes(b"an earlier output\n")
        result = run("--strict", "--metadata", self.directory)
        self.assertEqual(result.returncode, 1, text(result))
        lines = self.lines_about(result, self.patched)
        self.assertEqual(len(lines), 1, text(result))
        self.assertIn(f"{self.PATCHED_SCANS} scans without a filter text", lines[0])
        self.assertTrue(lines[0].endswith("; not written (--strict)"), lines[0])
        self.assertIn("1 of 2 files failed", text(result))
        self.assertEqual(earlier.read_bytes(), b"an earlier output\n")
        self.assertFalse((self.directory / "unknown.json").exists())
        self.assertTrue((self.directory / "intact.mzML").is_file())
        self.assertTrue((self.directory / "intact.json").is_file())
        self.assertEqual(list(self.directory.glob(".*.part")), [])

    def test_strict_is_for_the_standard_formats(self):
        result = run("--strict", "-f", "reduced", self.directory)
        self.assertEqual(result.returncode, 2, text(result))

    def test_the_reduced_form_is_unaffected(self):
        result = self.convert("-q", "-f", "reduced", self.directory)
        self.assertEqual(text(result), "")

    def test_metadata_counts_them(self):
        self.convert("-q", "--metadata", self.directory)
        counts = json.loads((self.directory / "unknown.json").read_text())["missingValues"]
        self.assertEqual(counts["filterText"], self.PATCHED_SCANS)
        self.assertEqual(counts["ionSource"], self.PATCHED_SCANS)
        self.assertEqual({k: v for k, v in counts.items() if k not in ("filterText", "ionSource")},
                         {"activation": 0, "massAnalyzer": 0, "polarity": 0, "scanType": 0,
                          "peaks": 0, "centroidArrays": 0})
        intact = json.loads((self.directory / "intact.json").read_text())["missingValues"]
        self.assertEqual(set(intact.values()), {0})


# --- --metadata from the conversion ----------------------------------------

@needs(PROFILE_SAMPLE)
class Metadata(StandardCase):
    def test_fields_for_every_form(self):
        source = self.copy("in", PROFILE_SAMPLE)
        sha1 = hashlib.sha1(source.read_bytes()).hexdigest()
        documents = {}
        for format in ("mzml", "mzxml", "reduced"):
            with self.subTest(format=format):
                out = self.root / format
                self.convert("-q", "--metadata", "-f", format, "-o", out, source)
                document = json.loads((out / (source.stem + ".json")).read_text())
                self.assertEqual(document["source"], {"path": str(source), "sha1": sha1})
                self.assertEqual("missingValues" in document, format != "reduced")
                documents[format] = {k: document[k] for k in ("instrument", "run")}
        # Written from what each conversion read, and the same for all forms.
        self.assertEqual(documents["mzml"], documents["reduced"])
        self.assertEqual(documents["mzxml"], documents["reduced"])
        run_info = documents["mzml"]["run"]
        self.assertEqual(sum(run_info["scansPerMsOrder"].values()), run_info["scanCount"])
        oracle = oracle_of(PROFILE_SAMPLE)
        if oracle:
            self.assertEqual(run_info["scansPerMsOrder"], oracle["summary"]["scansByMsOrder"])
            self.assertEqual(run_info["firstScan"], oracle["msController"]["firstSpectrum"])
            self.assertEqual(run_info["endTimeMinutes"], oracle["msController"]["endTime"])

    def test_document_and_json_appear_together_or_not_at_all(self):
        source = self.copy("in", PROFILE_SAMPLE)
        out = self.root / "out"
        out.mkdir()
        # The JSON's name is taken by a directory: its rename must fail.
        (out / (source.stem + ".json")).mkdir()
        result = run("-q", "--metadata", "-o", out, source)
        self.assertEqual(result.returncode, 1, text(result))
        self.assertFalse((out / (source.stem + ".mzML")).exists(), text(result))
        self.assertEqual(sorted(p.name for p in out.iterdir()), [source.stem + ".json"])


@needs(PROFILE_SAMPLE)
class Selection(StandardCase):
    """The selection reaches --metadata, --skip-existing skips an MGF as any
    other output, and a repeated --filter takes one text each time."""

    def test_recorded_in_the_metadata(self):
        source = self.copy("in", PROFILE_SAMPLE)
        cases = [
            (["-f", "mgf"], {"msLevels": [[2, None]]}),
            (["--scans", "1-5,9", "--rt", "-0.2", "--polarity", "+"],
             {"scans": [[1, 5], [9, 9]], "retentionTimeMinutes": [[None, 0.2]], "polarity": "positive"}),
            (["--filter", "ITMS", "--filter", "FTMS", "--activation", "cid,HCD"],
             {"filterTexts": ["ITMS", "FTMS"], "activations": ["CID", "HCD"]}),
            ([], {}),
        ]
        for options, criteria in cases:
            with self.subTest(options=options):
                out = self.root / "out"
                shutil.rmtree(out, ignore_errors=True)
                self.convert("-q", "--metadata", *options, "-o", out, source)
                document = json.loads((out / (source.stem + ".json")).read_text())
                self.assertEqual(document["selection"]["criteria"], criteria)
                written = next(p for p in out.iterdir() if p.suffix != ".json").read_text()
                count = (written.count("BEGIN IONS") if "-f" in options
                         else written.count("<spectrum "))
                self.assertEqual(document["selection"]["spectraWritten"], count)
                # The run is the whole run's, whatever the selection took.
                self.assertEqual(sum(document["run"]["scansPerMsOrder"].values()),
                                 document["run"]["scanCount"])

    def test_peak_source_recorded_in_the_metadata(self):
        source = self.copy("in", PROFILE_SAMPLE)
        cases = [
            ([], {"source": "instrument", "byLevel": [], "centroidArrays": False}),
            (["--peaks", "picked", "--centroid-arrays"],
             {"source": "picked", "byLevel": [], "centroidArrays": True}),
            (["--peaks", "1=profile,2-=picked"],
             {"source": "instrument", "byLevel": [{"msLevels": [1, 1], "source": "profile"},
                                                  {"msLevels": [2, None], "source": "picked"}],
              "centroidArrays": False}),
        ]
        for options, peaks in cases:
            with self.subTest(options=options):
                out = self.root / "out"
                shutil.rmtree(out, ignore_errors=True)
                self.convert("-q", "--metadata", *options, "-o", out, source)
                document = json.loads((out / (source.stem + ".json")).read_text())
                self.assertEqual(document["peaks"], peaks)

    def test_skip_existing_and_atomic_mgf(self):
        source = self.copy("in", PROFILE_SAMPLE)
        out = self.root / "out"
        self.convert("-q", "-f", "mgf", "-o", out, source)
        output = out / (source.stem + ".mgf")
        before = output.stat().st_mtime_ns
        self.convert("-q", "-f", "mgf", "--skip-existing", "-o", out, source)
        self.assertEqual(output.stat().st_mtime_ns, before)
        self.assertEqual(sorted(p.name for p in out.iterdir()), [output.name])
        self.assertTrue(output.read_text().endswith("END IONS\n\n"))


class SplitByCompensationVoltage(StandardCase):
    """--split-by cv on the generator's file of scan events, whose scans
    apply -45 V, -40 V or no compensation voltage (no sample here is a FAIMS
    run): one output per voltage, each scan in exactly one, each a valid
    document with its own metadata."""

    def setUp(self):
        super().setUp()
        corpus = os.environ.get("CORVANE_RAWFILE_CORPUS")
        if not corpus:
            self.skipTest("CORVANE_RAWFILE_CORPUS (the synthetic generator) is not set")
        subprocess.run([corpus, self.root / "corpus"], check=True, capture_output=True)
        self.source = self.root / "corpus" / "v66-scan-events.raw"

    def scans_of(self, path):
        return [int(n) for n in re.findall(rb'<spectrum [^>]*scan=(\d+)"', path.read_bytes())]

    def test_one_output_per_voltage(self):
        whole = self.root / "whole"
        self.convert("-q", "-o", whole, self.source)
        every = self.scans_of(whole / "v66-scan-events.mzML")
        for options, extension in [([], ".mzML"), (["-f", "mgf", "--ms-level", "1-"], ".mgf")]:
            with self.subTest(options=options):
                out = self.root / ("split" + extension)
                self.convert("-q", "--metadata", "--split-by", "cv", *options, "-o", out, self.source)
                names = sorted(p.name for p in out.iterdir())
                self.assertEqual(names, sorted(
                    "v66-scan-events%s%s" % (part, suffix) for part in ("", ".cv-40", ".cv-45")
                    for suffix in (extension, ".json")))
                voltages = {"": None, ".cv-40": -40.0, ".cv-45": -45.0}
                parts = {}
                for part, voltage in voltages.items():
                    path = out / ("v66-scan-events%s%s" % (part, extension))
                    if extension == ".mgf":
                        parts[part] = [int(n) for n in re.findall(rb"SCANS=(\d+)", path.read_bytes())]
                    else:
                        parts[part] = self.scans_of(path)
                        root = parse_mzml(path)
                        written = {float(p.get("value")) for p in root.iter(MZML + "cvParam")
                                   if p.get("accession") == "MS:1001581"}
                        self.assertEqual(written, set() if voltage is None else {voltage})
                    metadata = json.loads((out / ("v66-scan-events%s.json" % part)).read_text())
                    self.assertEqual(metadata["selection"]["criteria"].get("compensationVoltage"),
                                     voltage)
                    self.assertEqual(metadata["selection"]["spectraWritten"], len(parts[part]))
                self.assertEqual([len(parts[".cv-40"]), len(parts[".cv-45"])], [2, 1])
                self.assertEqual(sorted(sum(parts.values(), [])), every)
                if extension == ".mzML" and shutil.which("FileInfo"):
                    for part in voltages:
                        path = out / ("v66-scan-events%s.mzML" % part)
                        result = subprocess.run(["FileInfo", "-in", path, "-v"], capture_output=True)
                        self.assertIn(b"Success - the file is valid!", result.stdout, path)


# --- The options' declarations -----------------------------------------------

class Threads(StandardCase):
    """--threads changes how a document is made, never what it holds: every
    document and its metadata byte for byte the same on one thread and on
    four, over samples of every kind of scan (profile and centroid, MS3, SRM
    with its chromatograms, ETD, a run of several thousand scans in many
    chunks) and the option sets that shape the writing."""

    SAMPLES = ["small2.RAW", "arginine_MS3_cid_hcd.raw", "Thermo-SRM.raw",
               "Angiotensin_325-ETD.raw", "LowResMS1ScanForDecon.raw"]
    OPTION_SETS = [
        ["--metadata"],
        ["--zlib", "--peaks", "instrument"],
        ["--gzip", "--peaks", "profile", "--intensity-precision", "64"],
        ["--ms-level", "2-"],  # precursors whose parent scan is not written
        ["-f", "mzxml", "--metadata"],
        ["-f", "mzxml", "--zlib", "--mz-precision", "32"],
        ["-f", "mgf"],
        ["-f", "mgf", "--gzip", "--ms-level", "1-"],
    ]

    def setUp(self):
        super().setUp()
        self.input = self.root / "in"
        self.input.mkdir()
        for name in self.SAMPLES:
            if (SAMPLES / name).exists():
                shutil.copyfile(SAMPLES / name, self.input / name)
        if SYNTHRAW:
            subprocess.run([SYNTHRAW, "--scans", "5000", "--points", "20",
                            str(self.input / "synthetic.raw")], check=True, capture_output=True)
        if not any(self.input.iterdir()):
            self.skipTest(f"neither the samples in {SAMPLES} nor CORVANE_SYNTHRAW")

    def outputs(self, directory):
        return {p.name: p.read_bytes() for p in sorted(directory.iterdir())}

    def test_documents_the_same_whatever_the_threads(self):
        for options in self.OPTION_SETS:
            with self.subTest(options=options):
                written = {}
                for threads in (1, 4):
                    out = self.root / f"out-{len(written)}-{'-'.join(options)}"
                    self.convert("-q", "--threads", threads, *options, "-o", out, self.input)
                    written[threads] = self.outputs(out)
                self.assertEqual(sorted(written[1]), sorted(written[4]))
                self.assertGreaterEqual(len(written[1]), len(list(self.input.iterdir())))
                for name, document in written[1].items():
                    self.assertTrue(document == written[4][name], f"{name} differs")

    def test_an_unreadable_scan_is_told_and_fails_strict_alike(self):
        """A scan whose packet is damaged, met by whichever thread: the same
        words, status and outputs on one thread and on four; with --strict
        the same failure and no output."""
        damage = os.environ.get("CORVANE_DAMAGE", "")
        if not damage or not (SAMPLES / PROFILE_SAMPLE).exists():
            self.skipTest(f"needs CORVANE_DAMAGE and {PROFILE_SAMPLE}")
        directory = self.root / "damaged"
        directory.mkdir()
        subprocess.run([damage, SAMPLES / PROFILE_SAMPLE, directory / "run.raw", "packet", "30"],
                       check=True, capture_output=True)
        for format in ("mzml", "mzxml", "mgf"):
            for options, status in (([], 0), (["--strict"], 1)):
                with self.subTest(format=format, options=options):
                    told, written = {}, {}
                    for threads in (1, 4):
                        out = self.root / f"out-{format}-{len(options)}-{threads}"
                        result = run("--threads", threads, "-f", format, "--ms-level", "1-",
                                     "--metadata", *options, "-o", out, directory)
                        self.assertEqual(result.returncode, status, text(result))
                        told[threads] = text(result).replace(str(out), "OUT")
                        written[threads] = self.outputs(out) if out.exists() else {}
                    self.assertIn("(scan 30: ", told[1])
                    self.assertEqual(told[1], told[4])
                    self.assertEqual(written[1], written[4])
                    self.assertEqual(bool(written[1]), status == 0)


class Declarations(Workspace):
    def test_help_and_the_man_page_name_the_same_options(self):
        option = re.compile(r"(?<![\w-])--?[a-z][a-z-]*")
        help_text = run("--help").stdout.decode()
        man = (Path(__file__).parents[2] / "docs" / "corvane-convert.1").read_text()
        man = man.replace("\\-", "-")
        declared = {name for line in man.splitlines() if line.startswith((".B ", ".BR ", ".BI "))
                    for name in option.findall(line)}
        self.assertIn("--output-dir", declared)
        self.assertEqual(declared, set(option.findall(help_text)))

    def test_values_checked_as_declared(self):
        cases = [
            (["-j", "1025", "x"], 2), (["-j", "0", "x"], 2), (["--jobs=two", "x"], 2),
            (["--peaks", "centroid", "x"], 2), (["--mz-precision", "16", "x"], 2),
            (["--intensity-precision=48", "x"], 2), (["-f", "mzML5", "x"], 2),
            (["-o", "", "x"], 2), (["-f", "reduced", "--gzip", "x"], 2),
            (["--plan"], 2), (["-f", "mgf", "--zlib", "x"], 2), (["--peaks", "1=centroid", "x"], 2),
            (["--peaks", "1=profile,2", "x"], 2),
            (["-f", "reduced", "--ms-level", "2", "x"], 2), (["--ms-level", "two", "x"], 2),
            (["--scans", "20-10", "x"], 2), (["--rt", "1..2", "x"], 2), (["--rt", "-", "x"], 2),
            (["--polarity", "neutral", "x"], 2), (["--activation", "cid,laser", "x"], 2),
            (["--filter", "", "x"], 2), (["--threads", "0", "x"], 2),
            (["--threads", "65", "x"], 2),
        ]
        for arguments, status in cases:
            with self.subTest(arguments=arguments):
                result = run(*arguments)
                self.assertEqual(result.returncode, status, text(result))
                self.assertTrue(text(result).startswith("corvane-convert: "), text(result))
                self.assertIn("Try 'corvane-convert --help'", text(result))


if __name__ == "__main__":
    unittest.main()
