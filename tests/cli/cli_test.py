"""corvane-convert run as a real process.

Needs CORVANE_CONVERT (the binary), CORVANE_WINDOW_CONVERT (the window's
driver run headless over a directory) and CORVANE_SHARED_DIR (the sample
files); cases that need the samples skip with a message when they are absent.
"""

import gzip
import hashlib
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

CONVERT = os.environ.get("CORVANE_CONVERT", "corvane-convert")
WINDOW_CONVERT = os.environ.get("CORVANE_WINDOW_CONVERT", "")
SYNTHRAW = os.environ.get("CORVANE_SYNTHRAW", "")
SHARED = Path(os.environ.get("CORVANE_SHARED_DIR", "/work/shared"))
SAMPLES = SHARED / "data" / "raw"
SAMPLE_NAMES = sorted(p.name for p in SAMPLES.glob("*")
                      if p.suffix.lower() == ".raw") if SAMPLES.is_dir() else []


def run(*arguments, cwd=None, env=None):
    return subprocess.run([CONVERT, *map(str, arguments)], cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=300)


def needs_samples(test):
    return unittest.skipUnless(SAMPLE_NAMES, f"no sample .RAW files in {SAMPLES}")(test)


def standard_formats_available():
    probe = run("-f", "mzml", "/nonexistent-input")
    return "not available in this build" not in probe.stderr


class Workspace(unittest.TestCase):
    """A fresh temporary directory per test, with helpers to fill it."""

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="corvane-cli-")
        self.root = Path(self._dir.name)

    def tearDown(self):
        for path in self.root.rglob("*"):
            if path.is_dir():
                path.chmod(0o755)
        self._dir.cleanup()

    def samples(self, directory, names=None, rename=None):
        directory = self.root / directory
        directory.mkdir(parents=True, exist_ok=True)
        for name in names or SAMPLE_NAMES:
            target = directory / (rename(name) if rename else name)
            shutil.copyfile(SAMPLES / name, target)
        return directory

    def window_outputs(self, names=None):
        """What the window writes for the samples, by output name."""
        directory = self.samples("window", names)
        result = subprocess.run([WINDOW_CONVERT, str(directory)], capture_output=True,
                                text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        return {p.name: p.read_bytes() for p in directory.glob("*.mzXML")}

    def assertConverted(self, result):
        self.assertEqual(result.returncode, 0, result.stderr)

    def no_temporaries(self):
        return [p for p in self.root.rglob(".*.part")]


@needs_samples
class ReducedOutput(Workspace):
    def test_identical_to_the_window_for_every_sample(self):
        expected = self.window_outputs()
        self.assertEqual(len(expected), len(SAMPLE_NAMES))
        directory = self.samples("cli")
        self.assertConverted(run("-q", "-f", "reduced", directory))
        for name, contents in expected.items():
            with self.subTest(output=name):
                self.assertEqual((directory / name).read_bytes(), contents)

    def test_outputs_identical_for_every_job_count(self):
        outputs = {}
        for jobs in ("1", "2", "3"):
            directory = self.samples(f"j{jobs}")
            self.assertConverted(run("-q", "-f", "reduced", "-j", jobs, directory))
            outputs[jobs] = {p.name: p.read_bytes() for p in directory.glob("*.mzXML")}
        self.assertEqual(len(outputs["1"]), len(SAMPLE_NAMES))
        self.assertEqual(outputs["1"], outputs["2"])
        self.assertEqual(outputs["1"], outputs["3"])


@needs_samples
class Inputs(Workspace):
    """Where the outputs go for each way of naming the inputs (in the reduced
    form, which every build has)."""

    def test_layouts(self):
        one = SAMPLE_NAMES[:1]
        cases = [
            # (name, setup -> arguments, expected outputs relative to root, not expected)
            ("file beside", lambda: [self.samples("a", one) / one[0]],
             [f"a/{Path(one[0]).stem}.mzXML"], []),
            ("directory beside", lambda: [self.samples("a", one)],
             [f"a/{Path(one[0]).stem}.mzXML"], []),
            ("directory with a slash", lambda: [str(self.samples("a", one)) + "/"],
             [f"a/{Path(one[0]).stem}.mzXML"], []),
            ("file into -o", lambda: ["-o", self.root / "out/new", self.samples("a", one) / one[0]],
             [f"out/new/{Path(one[0]).stem}.mzXML"], [f"a/{Path(one[0]).stem}.mzXML"]),
            ("not recursive", lambda: [self.tree()], ["t/top.mzXML"], ["t/sub/low.mzXML"]),
            ("recursive beside", lambda: ["-r", self.tree()],
             ["t/top.mzXML", "t/sub/low.mzXML", "t/sub/deeper/lowest.mzXML"],
             ["t/.hidden/secret.mzXML"]),
            ("recursive mirrored into -o", lambda: ["-r", "-o", self.root / "out", self.tree()],
             ["out/top.mzXML", "out/sub/low.mzXML", "out/sub/deeper/lowest.mzXML"],
             ["t/top.mzXML", "out/.hidden/secret.mzXML", "out/secret.mzXML"]),
            ("two inputs meeting in one directory",
             lambda: [self.samples("c", one, lambda n: "run.RAW"),
                      self.samples("c", one, lambda n: "run.raw")],
             ["c/run.RAW.mzXML", "c/run.raw.mzXML"], ["c/run.mzXML"]),
            ("an input named twice", lambda: [self.samples("d", one), self.root / "d" / one[0]],
             [f"d/{Path(one[0]).stem}.mzXML"], []),
            ("other files left alone",
             lambda: [self.samples("e", one, lambda n: "x.RAW.bak"), self.samples("e", one)],
             [f"e/{Path(one[0]).stem}.mzXML"], ["e/x.RAW.mzXML", "e/x.mzXML"]),
        ]
        for name, arguments, expected, absent in cases:
            with self.subTest(name):
                self.reset()
                result = run("-q", "-f", "reduced", *arguments())
                self.assertConverted(result)
                for path in expected:
                    self.assertTrue((self.root / path).is_file(), path)
                for path in absent:
                    self.assertFalse((self.root / path).exists(), path)

    def test_collision_across_directories_is_refused_before_converting(self):
        one = SAMPLE_NAMES[:1]
        first = self.samples("x", one, lambda n: "run.RAW")
        second = self.samples("y", one, lambda n: "run.RAW")
        result = run("-o", self.root / "out", first, second)
        self.assertEqual(result.returncode, 2)
        self.assertIn(str(first / "run.RAW"), result.stderr)
        self.assertIn(str(second / "run.RAW"), result.stderr)
        self.assertFalse((self.root / "out").exists())

    def test_non_ascii_paths(self):
        one = SAMPLE_NAMES[:1]
        directory = self.samples("données/ラン", one, lambda n: "échantillon.RAW")
        for locale in ("C.UTF-8", "C"):
            with self.subTest(locale=locale):
                env = dict(os.environ, LC_ALL=locale)
                output = self.root / "sortie é"
                self.assertConverted(run("-q", "-f", "reduced", directory, env=env))
                self.assertConverted(run("-q", "-f", "reduced", "-o", output, directory, env=env))
                self.assertEqual((directory / "échantillon.mzXML").read_bytes(),
                                 (output / "échantillon.mzXML").read_bytes())
                shutil.rmtree(output)

    def tree(self):
        one = SAMPLE_NAMES[:1]
        self.samples("t", one, lambda n: "top.RAW")
        self.samples("t/sub", one, lambda n: "low.raw")
        self.samples("t/sub/deeper", one, lambda n: "lowest.RAW")
        self.samples("t/.hidden", one, lambda n: "secret.RAW")
        return self.root / "t"

    def reset(self):
        for child in self.root.iterdir():
            shutil.rmtree(child)


@needs_samples
class Failures(Workspace):
    def damaged_batch(self):
        directory = self.samples("batch", SAMPLE_NAMES[:2])
        source = (SAMPLES / SAMPLE_NAMES[0]).read_bytes()
        (directory / "m_header_cut.RAW").write_bytes(source[:600])
        (directory / "m_index_cut.RAW").write_bytes(source[: len(source) * 3 // 4])
        (directory / "m_not_raw.RAW").write_bytes(b"this is no .RAW file\n" * 100)
        return directory, ["m_header_cut.RAW", "m_index_cut.RAW", "m_not_raw.RAW"]

    def test_damaged_files_in_a_batch(self):
        for jobs in ("1", "2"):
            with self.subTest(jobs=jobs):
                directory, damaged = self.damaged_batch()
                result = run("-f", "reduced", "-j", jobs, directory)
                self.assertEqual(result.returncode, 1, result.stderr)
                for name in SAMPLE_NAMES[:2]:
                    self.assertTrue((directory / (Path(name).stem + ".mzXML")).is_file())
                for name in damaged:
                    self.assertIn(f"corvane-convert: {directory / name}: ", result.stderr)
                    self.assertFalse((directory / (Path(name).stem + ".mzXML")).exists())
                self.assertIn(f"{len(damaged)} of {len(damaged) + 2} files failed",
                              result.stderr)
                self.assertEqual(self.no_temporaries(), [])
                shutil.rmtree(directory)

    def test_unwritable_output_directory(self):
        inputs = self.samples("in", SAMPLE_NAMES[:2])
        blocker = self.root / "a-file"
        blocker.write_text("in the way\n")
        targets = [blocker, blocker / "below"]
        if os.geteuid() != 0:  # root writes into read-only directories
            locked = self.root / "locked"
            locked.mkdir()
            locked.chmod(0o555)
            targets.append(locked)
        for target in targets:
            with self.subTest(output=str(target)):
                result = run("-o", target, inputs)
                self.assertEqual(result.returncode, 1, result.stderr)
                for name in SAMPLE_NAMES[:2]:
                    self.assertIn(f"corvane-convert: {inputs / name}: ", result.stderr)
                self.assertIn("2 of 2 files failed", result.stderr)
                self.assertEqual(self.no_temporaries(), [])

    def test_stopping_signals_leave_no_half_file(self):
        # Many copies of the largest sample, one at a time: the signal comes
        # once the first is written, while another one is being written.
        # SIGHUP (a closed terminal, a dropped ssh session) and SIGQUIT stop
        # the batch as SIGTERM does.
        biggest = max(SAMPLE_NAMES, key=lambda n: (SAMPLES / n).stat().st_size)
        reference = self.samples("reference", [biggest])
        self.assertConverted(run("-q", "-f", "reduced", reference))
        whole = (reference / (Path(biggest).stem + ".mzXML")).read_bytes()
        for signal_number, status in ((signal.SIGTERM, 143), (signal.SIGINT, 130),
                                      (signal.SIGHUP, 129), (signal.SIGQUIT, 131)):
            with self.subTest(signal=signal_number.name):
                directory = self.root / f"many-{signal_number.name}"
                directory.mkdir()
                for i in range(40):
                    shutil.copyfile(SAMPLES / biggest, directory / f"copy{i:02}.RAW")
                earlier = b"an earlier output\n"
                for i in range(40):
                    (directory / f"copy{i:02}.mzXML").write_bytes(earlier)
                process = subprocess.Popen([CONVERT, "-q", "-f", "reduced", "-j1", str(directory)],
                                           stderr=subprocess.PIPE, text=True)
                deadline = time.monotonic() + 60
                outputs = [directory / f"copy{i:02}.mzXML" for i in range(40)]
                while (all(p.stat().st_size == len(earlier) for p in outputs)
                       and time.monotonic() < deadline):
                    time.sleep(0.001)
                process.send_signal(signal_number)
                _, errors = process.communicate(timeout=120)
                self.assertEqual(process.returncode, status, errors)
                self.assertIn(f"interrupted by {signal_number.name}", errors)
                self.assertEqual(list(directory.glob(".*.part")), [])
                contents = [(directory / f"copy{i:02}.mzXML").read_bytes() for i in range(40)]
                for i, content in enumerate(contents):
                    self.assertIn(content, (earlier, whole), f"copy{i:02}.mzXML is half written")
                self.assertIn(earlier, contents, "the signal came too late to interrupt")


@needs_samples
class Reruns(Workspace):
    def test_skip_existing(self):
        directory = self.samples("s", SAMPLE_NAMES[:2])
        self.assertConverted(run("-q", "-f", "reduced", directory))
        first, second = (directory / (Path(n).stem + ".mzXML") for n in SAMPLE_NAMES[:2])
        newer = b"<mzXML>\r\n</mzXML>\r\n"  # a whole document, newer than its input
        first.write_bytes(newer)
        older = (directory / SAMPLE_NAMES[1]).stat().st_mtime - 100
        second.write_bytes(b"older than its input\n")
        os.utime(second, (older, older))
        result = run("-f", "reduced", "--skip-existing", directory)
        self.assertConverted(result)
        self.assertIn("skipped", result.stderr)
        self.assertEqual(first.read_bytes(), newer)
        self.assertNotEqual(second.read_bytes(), b"older than its input\n")
        self.assertTrue(second.read_bytes().startswith(b"<mzXML>"))

    def test_metadata(self):
        directory = self.samples("m")
        self.assertConverted(run("-q", "--metadata", directory))
        for name in SAMPLE_NAMES:
            with self.subTest(name):
                stem = Path(name).stem
                document = json.loads((directory / f"{stem}.json").read_text())
                run_info = document["run"]
                self.assertLessEqual(run_info["firstScan"], run_info["lastScan"])
                self.assertEqual(sum(run_info["scansPerMsOrder"].values()),
                                 run_info["lastScan"] - run_info["firstScan"] + 1)
                self.assertLessEqual(run_info["startTimeMinutes"], run_info["endTimeMinutes"])
                self.assertEqual(document["source"]["sha1"],
                                 hashlib.sha1((directory / name).read_bytes()).hexdigest())
                self.compare_with_oracle(name, document)

    def compare_with_oracle(self, name, document):
        """Where the vendor library's dump of the sample is at hand, the
        run's values must be what it reports."""
        stem = Path(name).stem
        for candidate in (SHARED / "data" / "oracle" / f"{stem}.json",
                          SHARED / "data" / "oracle" / f"{stem}.json.gz"):
            if candidate.exists():
                break
        else:
            return
        opener = gzip.open if candidate.suffix == ".gz" else open
        with opener(candidate, "rt") as stream:
            oracle = json.load(stream)
        controller = oracle["msController"]
        self.assertEqual(document["run"]["firstScan"], controller["firstSpectrum"])
        self.assertEqual(document["run"]["lastScan"], controller["lastSpectrum"])
        self.assertEqual(document["run"]["startTimeMinutes"], controller["startTime"])
        self.assertEqual(document["run"]["endTimeMinutes"], controller["endTime"])
        self.assertEqual(document["run"]["scansPerMsOrder"], oracle["summary"]["scansByMsOrder"])
        header = oracle["fileHeader"]
        self.assertEqual(document["run"]["creationDate"], header["creationDate"])
        self.assertEqual(document["run"]["creationTicks"], header["creationDateTicks"])
        self.assertEqual(document["run"]["creatorId"], header["whoCreatedId"])
        instrument = oracle["instruments"][0]["instrumentData"]
        for field in ("model", "name", "serialNumber", "softwareVersion", "hardwareVersion"):
            self.assertEqual(document["instrument"][field], instrument[field], field)


class LargeSyntheticFile(Workspace):
    """The streamed synthetic writer's output (bench/largefile_bench.sh makes
    it 5 GB) at a small size: converted like a real file, the reduced form
    identical to the window's, and the standard forms holding every scan."""

    SCANS = 200

    def setUp(self):
        super().setUp()
        if not SYNTHRAW:
            self.skipTest("CORVANE_SYNTHRAW does not name the synthetic file writer")
        self.input = self.root / "in"
        self.input.mkdir()
        subprocess.run([SYNTHRAW, "--scans", str(self.SCANS), "--points", "30",
                        str(self.input / "synthetic.raw")], check=True, capture_output=True)

    def test_reduced_form_as_the_window_writes_it(self):
        self.assertConverted(run("-q", "-f", "reduced", "-o", self.root / "out", self.input))
        converted = (self.root / "out" / "synthetic.mzXML").read_bytes()
        self.assertEqual(converted.count(b"<scan num="), self.SCANS)
        window = self.root / "window"
        shutil.copytree(self.input, window)
        result = subprocess.run([WINDOW_CONVERT, str(window)], capture_output=True, text=True,
                                timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(converted, (window / "synthetic.mzXML").read_bytes())

    def test_standard_forms_hold_every_scan(self):
        if not standard_formats_available():
            self.skipTest("this build has no mzML/mzXML 3.2 writers")
        for format, extension, marker in (("mzml", ".mzML", b"<spectrum "),
                                          ("mzxml", ".mzXML", b"<scan ")):
            with self.subTest(format):
                out = self.root / format
                self.assertConverted(run("-q", "-f", format, "-o", out, self.input))
                converted = (out / f"synthetic{extension}").read_bytes()
                self.assertEqual(converted.count(marker), self.SCANS)


@needs_samples
class StandardFormats(Workspace):
    def setUp(self):
        super().setUp()
        if not standard_formats_available():
            self.skipTest("this build has no mzML/mzXML 3.2 writers")

    def test_formats(self):
        cases = [
            (["-f", "mzml"], ".mzML", b"<indexedmzML"),
            (["-f", "mzml", "--zlib", "--mz-precision", "32"], ".mzML", b"<indexedmzML"),
            (["-f", "mzml", "--gzip"], ".mzML.gz", b"\x1f\x8b"),
            (["-f", "mzxml"], ".mzXML", b"<mzXML"),
            (["-f", "mzxml", "--peaks", "profile"], ".mzXML", b"<mzXML"),
        ]
        for arguments, extension, marker in cases:
            with self.subTest(arguments=arguments):
                directory = self.samples("f" + "".join(arguments))
                self.assertConverted(run("-q", "-j2", *arguments, directory))
                for name in SAMPLE_NAMES:
                    output = directory / (Path(name).stem + extension)
                    self.assertIn(marker, output.read_bytes()[:400], output)


class Usage(Workspace):
    def test_bad_usage(self):
        cases = [
            [],
            ["--no-such-option", "x"],
            ["-j", "0", "x"],
            ["-j", "many", "x"],
            ["-f", "xml", "x"],
            ["-f", "reduced", "--zlib", "x"],  # the reduced form has no options
            ["--mz-precision", "16", "-f", "mzml", "x"],
            ["-o"],
        ]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                result = run(*arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertTrue(result.stderr.startswith("corvane-convert: "), result.stderr)

    def test_no_raw_files_is_no_failure(self):
        (self.root / "empty").mkdir()
        (self.root / "empty" / "notes.txt").write_text("no .RAW here\n")
        result = run(self.root / "empty")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("no .RAW files found", result.stderr)
        self.assertEqual(sorted(p.name for p in (self.root / "empty").iterdir()), ["notes.txt"])

    def test_help_and_version(self):
        result = run("--help")
        self.assertEqual(result.returncode, 0)
        self.assertIn("Usage: corvane-convert [options] INPUT...", result.stdout)
        for option in ("--output-dir", "--recursive", "--format", "--jobs", "--quiet",
                       "--skip-existing", "--metadata", "--peaks", "--gzip"):
            self.assertIn(option, result.stdout)
        result = run("--version")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r"^corvane-convert \d+\.\d+")

    @needs_samples
    def test_progress_lines_and_quiet(self):
        directory = self.samples("p", SAMPLE_NAMES[:2])
        result = run("-f", "reduced", directory)
        self.assertConverted(result)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 2, result.stderr)
        self.assertTrue(lines[-1].startswith("[2/2] "), lines)
        result = run("-q", "-f", "reduced", directory)
        self.assertConverted(result)
        self.assertEqual(result.stderr, "")


if __name__ == "__main__":
    unittest.main()
