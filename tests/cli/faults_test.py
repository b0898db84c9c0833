"""corvane-convert, as a real process, meeting what an unlucky user meets:
a pipe that closes, SIGKILL, late write errors, a full disk, unreadable
folders, bad inputs given by name, links, long and non-UTF-8 file names.

Needs what cli_test.py needs, and CORVANE_FAULT_SHIM (tests/cli/faultshim.cpp,
preloaded for the faults a test machine's file systems do not have). Cases
that need privileges the machine does not give (mounting a tmpfs, dropping
root's capabilities) skip with a message.
"""

import json
import os
import shutil
import signal
import socket
import stat
import subprocess
import time
import unittest
import urllib.parse
from pathlib import Path

from cli_test import CONVERT, SAMPLES, SAMPLE_NAMES, WINDOW_CONVERT, Workspace, needs_samples
from cli_test import standard_formats_available

SHIM = os.environ.get("CORVANE_FAULT_SHIM", "")
DAMAGE = os.environ.get("CORVANE_DAMAGE", "")
SCHEMA = Path("/usr/share/openms/SCHEMAS/mzML_idx_1_10.xsd")
# Root passes every permission check; without these two capabilities it
# meets the directory's mode as any user does.
UNPRIVILEGED = ["setpriv", "--bounding-set=-dac_override,-dac_read_search"]
FORMATS = [("reduced", ".mzXML"), ("mzml", ".mzML"), ("mzxml", ".mzXML")]


def smallest_sample():
    return min(SAMPLE_NAMES, key=lambda name: (SAMPLES / name).stat().st_size)


def largest_sample():
    return max(SAMPLE_NAMES, key=lambda name: (SAMPLES / name).stat().st_size)


def text(output):
    return output.decode("utf-8", "surrogateescape")


def convert(*arguments, faults=None, unprivileged=False, timeout=300):
    """Runs corvane-convert, in the reduced form unless the arguments name a
    format; faults are the shim's variables (preloaded when given). Output
    decoded losslessly: names need not be UTF-8."""
    if "-f" not in arguments:
        arguments = ("-f", "reduced", *arguments)
    command = [CONVERT, *(os.fsencode(a) if isinstance(a, Path) else a for a in arguments)]
    if unprivileged and os.geteuid() == 0:
        command = UNPRIVILEGED + command
    env = dict(os.environ)
    if faults is not None:
        env.update(faults)
        env["LD_PRELOAD"] = SHIM
        # The shim comes before the sanitizer's runtime in the library list.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    result = subprocess.run(command, env=env, capture_output=True, timeout=timeout)
    result.stdout, result.stderr = text(result.stdout), text(result.stderr)
    return result


def host_tag():
    """This host as corvane-convert writes it into a temporary's name."""
    name = socket.gethostname() or "localhost"
    allowed = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.")
    return "".join(c if c in allowed else "_" for c in name)[:64]


def dead_pid():
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


class Faults(Workspace):
    def needs_shim(self):
        if not SHIM or not Path(SHIM).exists():
            self.skipTest("CORVANE_FAULT_SHIM does not name the preloaded fault library")

    def needs_unprivileged_runs(self):
        if os.geteuid() == 0 and not shutil.which("setpriv"):
            self.skipTest("setpriv (util-linux) is needed to drop root's permissions")

    def needs_standard_formats(self):
        if not standard_formats_available():
            self.skipTest("this build has no mzML/mzXML 3.2 writers")

    def copies(self, directory, count, sample=None):
        directory = self.root / directory
        directory.mkdir(parents=True, exist_ok=True)
        for i in range(count):
            shutil.copyfile(SAMPLES / (sample or smallest_sample()), directory / f"c{i:02}.raw")
        return directory

    def hidden_entries(self, directory):
        return sorted(p.name for p in Path(directory).iterdir() if p.name.startswith("."))

    def locked(self, path):
        """No access at all; the workspace opens it again to remove it."""
        path.chmod(0)
        return path


@needs_samples
class Signals(Faults):
    def test_progress_to_a_pipe_that_closes(self):
        # corvane-convert ... 2>&1 | head -n 1
        directory = self.copies("in", 12)
        process = subprocess.Popen([CONVERT, "-f", "reduced", "-j1", str(directory)],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        first = process.stderr.readline()
        process.stderr.close()
        status = process.wait(timeout=300)
        self.assertTrue(first.startswith(b"[1/12] "), first)
        self.assertEqual(status, 0)
        outputs = [directory / f"c{i:02}.mzXML" for i in range(12)]
        self.assertTrue(all(p.is_file() for p in outputs), sorted(os.listdir(directory)))
        self.assertEqual(len({p.read_bytes() for p in outputs}), 1)

    def test_sigkill_leaves_no_temporary(self):
        # With the file system's unnamed temporaries; and without them (the
        # shim refuses O_TMPFILE, as NFS does), where what SIGKILL leaves is
        # removed by the next run of those outputs.
        cases = [("unnamed", None)]
        if SHIM:
            cases.append(("named", {"CORVANE_FAULT_NO_TMPFILE": "1"}))
        for name, faults in cases:
            with self.subTest(name):
                inputs = self.copies(f"in-{name}", 4, largest_sample())
                out = self.root / f"out-{name}"
                env = dict(os.environ, **(faults or {}))
                if faults:
                    env["LD_PRELOAD"] = SHIM
                    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
                process = subprocess.Popen(
                    [CONVERT, "-f", "reduced", "-q", "-j1", "-o", str(out), str(inputs)],
                    env=env, stderr=subprocess.DEVNULL)
                self.wait_for_an_open_output(process, out)
                process.kill()
                process.wait(timeout=60)
                left = self.hidden_entries(out)
                if faults is None:
                    self.assertEqual(left, [])
                    continue
                self.assertEqual(len(left), 1, left)
                self.assertTrue(left[0].endswith(".part"), left)
                # Beside it, the temporaries of a live process and of another
                # host: not this run's to remove.
                live = f".c00.mzXML.corvane-{host_tag()}-{os.getpid()}-0000abcd.part"
                foreign = f".c01.mzXML.corvane-{host_tag()}x-{dead_pid()}-0000abcd.part"
                stale = f".c02.mzXML.corvane-{host_tag()}-{dead_pid()}-0000abcd.part"
                for planted in (live, foreign, stale):
                    (out / planted).write_bytes(b"half a file")
                result = convert("-q", "-j1", "-o", out, inputs, faults=faults)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.hidden_entries(out), sorted([live, foreign]))
                self.assertEqual(len(list(out.glob("c*.mzXML"))), 4)

    def test_signals_the_caller_ignores_stay_ignored(self):
        # nohup, or trap '' HUP: the signal arrives while the process, stopped
        # with an output open, is in the middle of its batch.
        for number in (signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=number.name):
                inputs = self.copies(f"in-{number.name}", 3, largest_sample())
                out = self.root / f"out-{number.name}"
                process = subprocess.Popen(
                    ["sh", "-c", f"trap '' {number.name[3:]}; exec \"$0\" \"$@\"", CONVERT,
                     "-f", "reduced", "-q", "-j1", "-o", str(out), str(inputs)],
                    stderr=subprocess.PIPE, text=True)
                self.wait_for_an_open_output(process, out)
                process.send_signal(signal.SIGSTOP)
                process.send_signal(number)
                process.send_signal(signal.SIGCONT)
                _, errors = process.communicate(timeout=300)
                self.assertEqual(process.returncode, 0, errors)
                self.assertEqual(len(list(out.glob("c*.mzXML"))), 3, errors)

    def wait_for_an_open_output(self, process, out):
        deadline = time.monotonic() + 120
        prefix = str(out) + "/"
        while time.monotonic() < deadline and process.poll() is None:
            try:
                descriptors = os.listdir(f"/proc/{process.pid}/fd")
                targets = [os.readlink(f"/proc/{process.pid}/fd/{d}") for d in descriptors]
            except OSError:
                targets = []
            if any(t.startswith(prefix) for t in targets):
                return
            time.sleep(0.002)
        self.fail("the conversion never had an output open")


@needs_samples
class LateWriteErrors(Faults):
    def test_a_failing_close_fails_the_file(self):
        # NFS and quotas may report a failed write only when the file is
        # closed: nothing may then take the output's name.
        self.needs_shim()
        inputs = self.copies("in", 2)
        for format, extension in FORMATS:
            if format != "reduced" and not standard_formats_available():
                continue
            with self.subTest(format):
                out = self.root / f"out-{format}"
                out.mkdir()
                earlier = out / f"c00{extension}"
                earlier.write_bytes(b"an earlier output\n")
                result = convert("-f", format, "-j1", "-o", out, inputs,
                                 faults={"CORVANE_FAULT_CLOSE_IN": str(out)})
                self.assertEqual(result.returncode, 1, result.stderr)
                for i in range(2):
                    self.assertIn(f"corvane-convert: {inputs / f'c{i:02}.raw'}: cannot write "
                                  f"{out / f'c{i:02}{extension}'}: Input/output error",
                                  result.stderr)
                self.assertIn("2 of 2 files failed", result.stderr)
                self.assertEqual(sorted(os.listdir(out)), [earlier.name])
                self.assertEqual(earlier.read_bytes(), b"an earlier output\n")

    def test_outputs_reach_the_disk_before_their_name(self):
        self.needs_shim()
        inputs = self.copies("in", 2)
        for format, extension in FORMATS:
            if format != "reduced" and not standard_formats_available():
                continue
            with self.subTest(format):
                out = self.root / f"out-{format}"
                log = self.root / f"{format}.log"
                result = convert("-q", "-f", format, "--metadata", "-o", out, inputs,
                                 faults={"CORVANE_FAULT_LOG": str(log)})
                self.assertEqual(result.returncode, 0, result.stderr)
                events = log.read_text().splitlines()
                for name in (f"c00{extension}", "c00.json", f"c01{extension}", "c01.json"):
                    renames = [i for i, e in enumerate(events)
                               if e.startswith("rename ") and e.endswith("/" + name)]
                    self.assertEqual(len(renames), 1, (name, events))
                    inode = events[renames[0]].split()[1]
                    self.assertIn(f"fsync {inode}", events[:renames[0]], name)

    def test_a_failed_commit_keeps_the_earlier_pair(self):
        # --metadata over an earlier document and its NAME.json: a rename
        # that fails leaves both as they were, or, when only the metadata's
        # fails after the document took its name, leaves no metadata that
        # would describe another run.
        self.needs_shim()
        inputs = self.copies("in", 1)
        for format, extension in FORMATS[:2]:
            if format != "reduced" and not standard_formats_available():
                continue
            for refused in (extension, ".json"):
                with self.subTest(format=format, refused=refused):
                    out = self.root / f"out-{format}-{refused}"
                    out.mkdir()
                    document, metadata = out / f"c00{extension}", out / "c00.json"
                    document.write_text("the earlier document\n")
                    metadata.write_text("the earlier metadata\n")
                    result = convert("-q", "-f", format, "--metadata", "-o", out, inputs,
                                     faults={"CORVANE_FAULT_RENAME_TO": refused})
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn("Input/output error", result.stderr)
                    if refused == extension or document.read_text() == "the earlier document\n":
                        self.assertEqual(document.read_text(), "the earlier document\n")
                        self.assertEqual(metadata.read_text(), "the earlier metadata\n")
                    else:
                        self.assertFalse(metadata.exists())
                    self.assertEqual(self.hidden_entries(out), [])

    def test_a_late_commit_fails_only_its_file(self):
        # Outputs are committed (flushed to disk, renamed) while their
        # worker writes the next file; fsync is slowed so that it is. A
        # commit that fails then still fails its own file, with its reason,
        # counted in the summary and the exit status, and leaves its earlier
        # output as it was; the batch tells and ends nothing before its last
        # commit is done, and with one worker tells the files in order.
        self.needs_shim()
        inputs = self.copies("in", 3)
        by_name = [inputs / f"c{i:02}.raw" for i in range(3)]  # in this order
        for format, extension in FORMATS:
            if format != "reduced" and not standard_formats_available():
                continue
            for jobs in ("-j1", "-j2"):
                with self.subTest(format=format, jobs=jobs):
                    out = self.root / f"late-{format}{jobs}"
                    out.mkdir()
                    names = [f"c{i:02}{extension}" for i in range(3)]
                    (out / names[1]).write_bytes(b"an earlier output\n")
                    result = convert("-f", format, jobs, "-o", out, *by_name,
                                     faults={"CORVANE_FAULT_RENAME_TO": "/" + names[1],
                                             "CORVANE_FAULT_FSYNC_DELAY_MS": "300"})
                    self.assertEqual(result.returncode, 1, result.stderr)
                    lines = result.stderr.splitlines()
                    failure = (f"corvane-convert: {inputs / 'c01.raw'}: cannot rename to "
                               f"{out / names[1]}: Input/output error")
                    converted = [f"{inputs / f'c0{i}.raw'} -> {out / names[i]}" for i in (0, 2)]
                    self.assertEqual(len(lines), 4, lines)
                    self.assertIn(failure, lines)
                    self.assertEqual(sorted(line.split("] ", 1)[-1] for line in lines
                                            if line.startswith("[")), converted)
                    self.assertEqual(lines[-1], "corvane-convert: 1 of 3 files failed")
                    if jobs == "-j1":
                        self.assertEqual(lines[:3], [f"[1/3] {converted[0]}", failure,
                                                     f"[3/3] {converted[1]}"])
                    self.assertEqual(sorted(os.listdir(out)), names)
                    self.assertEqual((out / names[1]).read_bytes(), b"an earlier output\n")
                    for i in (0, 2):
                        self.assertGreater((out / names[i]).stat().st_size, 1000, names[i])

    def test_a_full_disk_says_so(self):
        # A 2 MB tmpfs, nearly full, in a mount namespace of its own.
        mountpoint = self.root / "small-disk"
        mountpoint.mkdir()
        probe = subprocess.run(["unshare", "--mount", "sh", "-c",
                                'mount -t tmpfs -o size=2m corvane-test "$0"', str(mountpoint)],
                               capture_output=True, text=True)
        if probe.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs here: {probe.stderr.strip()}")
        inputs = self.copies("in", 1, largest_sample())
        script = ('mount -t tmpfs -o size=2m corvane-test "$0" || exit 99\n'
                  'dd if=/dev/zero of="$0/filler" bs=1024 count=1948 2>/dev/null\n'
                  '"$@"; status=$?\n'
                  'echo "left: $(ls -A "$0/out")"\n'
                  'exit $status\n')
        for format, extension in FORMATS[:2]:
            if format != "reduced" and not standard_formats_available():
                continue
            with self.subTest(format):
                result = subprocess.run(
                    ["unshare", "--mount", "sh", "-c", script, str(mountpoint), CONVERT,
                     "-f", format, "-o", str(mountpoint / "out"), str(inputs)],
                    capture_output=True, text=True, timeout=300)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"corvane-convert: {inputs / 'c00.raw'}: cannot write "
                              f"{mountpoint / 'out' / ('c00' + extension)}: "
                              "No space left on device", result.stderr)
                self.assertEqual(result.stdout.strip(), "left:")


def damaged_copy(source, target, *damage):
    """A copy of source with the damage corvane_damage makes (tests/cli/damage.cpp)."""
    if not DAMAGE:
        raise unittest.SkipTest("CORVANE_DAMAGE does not name the damaging tool")
    subprocess.run([DAMAGE, str(source), str(target), *map(str, damage)], check=True,
                   capture_output=True)


@needs_samples
class DamagedFields(Faults):
    """One field of the run header or the trailer-extra records damaged:
    never a document of values the file does not hold."""

    CASES = [
        ("sample.raw", ("last-scan", 62), "are fewer than its 574 per-scan scan events"),
        ("small2.RAW", ("trailer-address", -6), "not where the trailer-extra records begin"),
        ("small2.RAW", ("charge", 40, 8192), '"Charge State:" holds 8192, not a charge state'),
        ("small2.RAW", ("cut-last-mz",), "looks incomplete"),
    ]

    def test_damaged_fields_fail_the_file(self):
        for sample, damage, evidence in self.CASES:
            if not (SAMPLES / sample).exists():
                continue
            directory = self.root / damage[0]
            directory.mkdir()
            damaged_copy(SAMPLES / sample, directory / "run.raw", *damage)
            for format, extension in FORMATS[:2]:
                if format != "reduced" and not standard_formats_available():
                    continue
                with self.subTest(damage=damage[0], format=format):
                    out = self.root / f"out-{damage[0]}-{format}"
                    result = convert("-f", format, "-o", out, directory)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(evidence, result.stderr)
                    self.assertFalse((out / f"run{extension}").exists())


@needs_samples
class UnreadableScans(Faults):
    """A file with one scan whose data cannot be read: the standard documents
    hold every other scan and say which went without peaks, as the Python
    module reads the others; the reduced form fails the file, as the window
    stops at it."""

    def test_one_unreadable_scan(self):
        directory = self.root / "in"
        directory.mkdir()
        damaged_copy(SAMPLES / "small.RAW", directory / "run.raw", "packet", 10)
        for format, extension in FORMATS[1:]:
            if not standard_formats_available():
                continue
            with self.subTest(format):
                out = self.root / f"out-{format}"
                result = convert("-q", "-f", format, "--metadata", "-o", out, directory)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("1 scan without peaks, their data unreadable (scan 10: ",
                              result.stderr)
                document = (out / f"run{extension}").read_bytes()
                self.assertEqual(document.count(b"<spectrum " if format == "mzml"
                                                else b"<scan "), 48)
                metadata = json.loads((out / "run.json").read_text())
                self.assertEqual(metadata["missingValues"]["peaks"], 1)
                strict = convert("-q", "-f", format, "--strict", "-o", self.root / "strict",
                                 directory)
                self.assertEqual(strict.returncode, 1, strict.stderr)
        reduced = convert("-q", "-f", "reduced", "-o", self.root / "reduced", directory)
        self.assertEqual(reduced.returncode, 1, reduced.stderr)
        self.assertIn("scan 10: ", reduced.stderr)


@needs_samples
class Messages(Faults):
    """What a user reads names the file once and says what went wrong, in
    words: no bare result codes."""

    def test_a_damaged_scan_is_told_in_words(self):
        directory = self.root / "in"
        directory.mkdir()
        damaged_copy(SAMPLES / "small.RAW", directory / "run.raw", "packet", 10)
        result = convert("-q", directory)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"corvane-convert: {directory / 'run.raw'}: scan 10: ", result.stderr)
        self.assertNotIn("0x8000", result.stderr)
        if WINDOW_CONVERT:
            window = subprocess.run([WINDOW_CONVERT, directory], capture_output=True,
                                    timeout=300, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
            told = text(window.stderr)
            self.assertIn(f"Conversion of {directory / 'run.raw'} failed: scan 10: ", told)
            self.assertNotIn("0x8000", told)

    def test_the_window_says_why_it_cannot_open_a_file(self):
        if not WINDOW_CONVERT:
            self.skipTest("CORVANE_WINDOW_CONVERT does not name the window's driver")
        directory = self.root / "in"
        directory.mkdir()
        (directory / "notes.raw").write_bytes(b"no .RAW file\n" * 100)
        window = subprocess.run([WINDOW_CONVERT, directory], capture_output=True, timeout=300,
                                env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        self.assertIn(f"Unable to open .RAW file.\n{directory / 'notes.raw'}\n"
                      "not a Thermo .RAW file", text(window.stderr))

    def test_usage_says_how_to_name_an_input_that_starts_with_a_dash(self):
        inputs = self.copies("in", 1)
        os.rename(inputs / "c00.raw", inputs / "-run.raw")
        self.assertIn("must come after '--'", subprocess.run([CONVERT, "--help"], capture_output=True,
                                                     text=True).stdout)
        self.assertEqual(subprocess.run([CONVERT, "-q", "-f", "reduced", "--", "-run.raw"],
                                        cwd=inputs, capture_output=True).returncode, 0)
        self.assertTrue((inputs / "-run.mzXML").is_file())


@needs_samples
class IncompleteOutputs(Faults):
    def test_skip_existing_after_the_windows_damaged_batch(self):
        # The window stops at a damaged scan and leaves the lines it wrote
        # under the output's name, as it says; no later run takes that for done.
        if not WINDOW_CONVERT:
            self.skipTest("CORVANE_WINDOW_CONVERT does not name the window's driver")
        directory = self.root / "batch"
        directory.mkdir()
        damaged_copy(SAMPLES / "small.RAW", directory / "run.raw", "packet", 10)
        window = subprocess.run([WINDOW_CONVERT, directory], capture_output=True, timeout=300,
                                env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        self.assertIn(b"is incomplete", window.stderr)
        partial = (directory / "run.mzXML").read_bytes()
        self.assertFalse(partial.rstrip().endswith(b"</mzXML>"))
        result = convert("--skip-existing", directory)
        self.assertNotIn("up to date", result.stderr)

    def test_skip_existing_converts_a_cut_document_again(self):
        self.check_cut_documents(self.copies("in", 1), FORMATS + [("mzml-gzip", ".mzML.gz")])

    def test_skip_existing_converts_a_cut_mgf_again(self):
        # MGF has no root element: its whole form ends with a block's END IONS.
        self.check_cut_documents(self.copies("in-msn", 1, "small2.RAW"), [("mgf", ".mgf")])

    def check_cut_documents(self, inputs, formats):
        for format, extension in formats:
            arguments = ["-f", format] if format != "mzml-gzip" else ["-f", "mzml", "--gzip"]
            if format != "reduced" and not standard_formats_available():
                continue
            with self.subTest(format):
                out = self.root / f"out-{format}"
                self.assertEqual(convert(*arguments, "-q", "--metadata", "-o", out,
                                         inputs).returncode, 0)
                document, metadata = out / f"c00{extension}", out / "c00.json"
                whole = {path: path.read_bytes() for path in (document, metadata)}
                for cut in (document, metadata):
                    with self.subTest(cut=cut.name):
                        cut.write_bytes(whole[cut][: len(whole[cut]) * 2 // 3])
                        result = convert(*arguments, "--skip-existing", "--metadata", "-o", out,
                                         inputs)
                        self.assertEqual(result.returncode, 0, result.stderr)
                        self.assertNotIn("up to date", result.stderr)
                        self.assertEqual(cut.read_bytes(), whole[cut])
                again = convert(*arguments, "--skip-existing", "--metadata", "-o", out, inputs)
                self.assertIn("up to date", again.stderr)


@needs_samples
class Names(Faults):
    def test_names_that_are_not_utf8(self):
        # A Latin-1 share: "café.raw" and a folder "dépôt" in ISO 8859-1.
        name, folder = b"caf\xe9.raw", b"d\xe9p\xf4t"
        inputs = os.fsencode(self.root) + b"/in"
        os.makedirs(inputs + b"/" + folder)
        sample = SAMPLES / smallest_sample()
        for path in (b"plain.raw", name, folder + b"/" + name):
            shutil.copyfile(sample, inputs + b"/" + path)
        result = convert("-r", inputs)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(text(inputs + b"/" + name), result.stderr)
        expected = Path(os.fsdecode(inputs + b"/plain.mzXML")).read_bytes()
        for output in (b"/caf\xe9.mzXML", b"/" + folder + b"/caf\xe9.mzXML"):
            with open(inputs + output, "rb") as stream:
                self.assertEqual(stream.read(), expected, output)
        # Given by name, and by the window's own discovery.
        out = os.fsencode(self.root) + b"/by-name"
        self.assertEqual(convert("-q", "-o", out, inputs + b"/" + name).returncode, 0)
        with open(out + b"/caf\xe9.mzXML", "rb") as stream:
            self.assertEqual(stream.read(), expected)
        if WINDOW_CONVERT:
            window = os.fsencode(self.root) + b"/window"
            os.makedirs(window)
            shutil.copyfile(sample, window + b"/" + name)
            subprocess.run([WINDOW_CONVERT, window], check=True, capture_output=True, timeout=300)
            with open(window + b"/caf\xe9.mzXML", "rb") as stream:
                self.assertEqual(stream.read(), expected)

    def test_standard_documents_of_names_that_are_not_utf8(self):
        self.needs_standard_formats()
        name, folder = b"caf\xe9.raw", b"d\xe9p\xf4t"
        inputs = os.fsencode(self.root) + b"/" + folder
        os.makedirs(inputs)
        shutil.copyfile(SAMPLES / smallest_sample(), inputs + b"/" + name)
        for format, extension in FORMATS[1:]:
            with self.subTest(format):
                out = os.fsencode(self.root) + b"/out-" + format.encode()
                result = convert("-q", "-f", format, "--metadata", "-o", out, inputs)
                self.assertEqual(result.returncode, 0, result.stderr)
                document = out + b"/caf\xe9" + extension.encode()
                xml = subprocess.run(["xmllint", "--noout", document], capture_output=True)
                self.assertEqual(xml.returncode, 0, xml.stderr)
                with open(document, "rb") as stream:
                    contents = stream.read()
                # The exact bytes in the URI; the name readable, U+FFFD for
                # the byte that is not UTF-8.
                uri = b"file://" + urllib.parse.quote_from_bytes(inputs, safe="/:").encode()
                self.assertIn(b"%E9p%F4t", uri)
                if format == "mzml":
                    self.assertIn(b'name="caf\xef\xbf\xbd.raw" location="' + uri + b'"',
                                  contents)
                    if shutil.which("xmllint") and SCHEMA.exists():
                        valid = subprocess.run(["xmllint", "--noout", "--schema", str(SCHEMA),
                                                document], capture_output=True)
                        self.assertEqual(valid.returncode, 0, valid.stderr[-2000:])
                else:
                    # A URI: the exact bytes of the name as well as the folder's.
                    self.assertIn(b'fileName="' + uri + b'/caf%E9.raw"', contents)
                with open(out + b"/caf\xe9.json", "rb") as stream:
                    source = json.load(stream)["source"]
                self.assertEqual(source["path"], os.fsdecode(inputs + b"/caf").replace(
                    "\udce9", "\ufffd").replace("\udcf4", "\ufffd") + "\ufffd.raw")
                self.assertEqual(urllib.parse.unquote_to_bytes(source["pathBytes"]),
                                 inputs + b"/" + name)

    def test_names_with_characters_xml_cannot_hold(self):
        # U+FFFE and U+FFFF are UTF-8 a file name may hold, but no XML
        # character; a C0 control neither. The documents replace them, the
        # metadata keeps the name as it is.
        self.needs_standard_formats()
        name = "run\ufffe\uffff\x01.raw"
        inputs = self.root / "in"
        inputs.mkdir()
        shutil.copyfile(SAMPLES / smallest_sample(), inputs / name)
        for format, extension in FORMATS[1:]:
            with self.subTest(format):
                out = self.root / f"out-{format}"
                result = convert("-q", "-f", format, "--metadata", "-o", out, inputs)
                self.assertEqual(result.returncode, 0, result.stderr)
                [document] = out.glob("*" + extension)
                xml = subprocess.run(["xmllint", "--noout", document], capture_output=True)
                self.assertEqual(xml.returncode, 0, xml.stderr)
                written = ("run\ufffd\ufffd?.raw" if format == "mzml"
                           else "run%EF%BF%BE%EF%BF%BF%01.raw").encode()
                self.assertTrue(written in document.read_bytes(), written)
                [metadata] = out.glob("*.json")
                self.assertEqual(json.loads(metadata.read_text())["source"]["path"],
                                 str(inputs / name))

    def test_every_legal_output_name_works(self):
        # The temporary's name must fit wherever the output's name does:
        # 249 + ".mzXML" and 250 + ".mzML" are 255 bytes, the longest name.
        modes = [("unnamed temporaries", None)]
        if SHIM:
            modes.append(("named temporaries", {"CORVANE_FAULT_NO_TMPFILE": "1"}))
        cases = [("reduced", 230, ".mzXML"), ("reduced", 249, ".mzXML")]
        if standard_formats_available():
            cases.append(("mzml", 250, ".mzML"))
        for mode, faults in modes:
            for format, length, extension in cases:
                with self.subTest(mode=mode, format=format, length=length):
                    stem = ("long-é-" + "x" * 300).encode()[:length].decode()
                    inputs = self.root / f"in-{length}"
                    inputs.mkdir(exist_ok=True)
                    shutil.copyfile(SAMPLES / smallest_sample(), inputs / f"{stem}.raw")
                    out = self.root / f"out-{len(mode)}-{format}-{length}"
                    arguments = ["-q", "-f", format, "-o", out, inputs]
                    if format == "reduced":
                        arguments.insert(0, "--metadata")  # NAME.json beside it
                    result = convert(*arguments, faults=faults)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertTrue((out / f"{stem}{extension}").is_file())
                    self.assertEqual(self.hidden_entries(out), [])

    def test_links_convert_under_their_own_names(self):
        sample = smallest_sample()
        stem = Path(sample).stem
        directory = self.samples("d", [sample])
        (directory / "alias.raw").symlink_to(sample)
        result = convert("-q", directory)
        self.assertEqual(result.returncode, 0, result.stderr)
        converted = (directory / f"{stem}.mzXML").read_bytes()
        self.assertEqual((directory / "alias.mzXML").read_bytes(), converted)
        # Given by name too; one file named twice by the same path is
        # converted once.
        out = self.root / "out"
        result = convert("-o", out, directory / sample, directory / "alias.raw",
                         directory / sample, f"{directory}/./{sample}", directory)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(p.name for p in out.iterdir()),
                         sorted(["alias.mzXML", f"{stem}.mzXML"]))
        self.assertTrue(result.stderr.splitlines()[-1].startswith("[2/2] "), result.stderr)


@needs_samples
class BadInputs(Faults):
    def test_unreadable_directories_are_failures(self):
        self.needs_unprivileged_runs()
        sample = smallest_sample()
        tree = self.root / "t"
        self.samples("t/ok", [sample])
        self.samples("t/locked", [sample])
        locked = self.locked(tree / "locked")
        cases = [
            (["-r", tree], "1 of 2 files failed"),
            ([locked, tree / "ok"], "1 of 2 files failed"),
            ([locked], "1 of 1 files failed"),
        ]
        for arguments, summary in cases:
            with self.subTest(arguments=arguments):
                for old in tree.rglob("*.mzXML"):
                    old.unlink()
                result = convert(*arguments, unprivileged=True)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"corvane-convert: cannot read directory {locked}: "
                              "Permission denied", result.stderr)
                self.assertIn(summary, result.stderr)
                converted = (tree / "ok" / (Path(sample).stem + ".mzXML")).is_file()
                self.assertEqual(converted, len(arguments) > 1)

    def test_a_tree_deeper_than_the_system_names(self):
        # A .RAW file at a path of more than 4,096 bytes under -r: named as a
        # failure, never left out as if there were none.
        directory = self.root / "deep"
        directory.mkdir()
        sample = (SAMPLES / smallest_sample()).read_bytes()
        descriptor = os.open(directory, os.O_RDONLY)
        length = len(str(directory))
        try:
            while length < 4300:
                os.mkdir("d" * 200, dir_fd=descriptor)
                inner = os.open("d" * 200, os.O_RDONLY, dir_fd=descriptor)
                os.close(descriptor)
                descriptor, length = inner, length + 201
            output = os.open("deep.raw", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=descriptor)
            os.write(output, sample)
            os.close(output)
            os.close(descriptor)
            result = convert("-r", directory)
        finally:
            # Before the workspace's own cleanup, whose walk takes paths.
            shutil.rmtree(directory)
        self.assertEqual(result.returncode, 1, result.stderr[-300:])
        self.assertIn("File name too long", result.stderr)
        self.assertNotIn("no .RAW files found", result.stderr)

    def test_bad_inputs_given_by_name_fail_alone(self):
        self.needs_unprivileged_runs()
        good = self.samples("in", [smallest_sample()])
        odd = self.root / "odd"
        odd.mkdir()
        os.mkfifo(odd / "pipe.raw")
        (odd / "loop.raw").symlink_to("loop.raw")
        self.samples("locked", [smallest_sample()])
        locked = self.locked(self.root / "locked") / smallest_sample()
        too_long = "a/" * 2100 + "x.raw"  # beyond PATH_MAX
        cases = [
            (odd / "pipe.raw", "not a file or directory: a named pipe (FIFO)"),
            (odd / "loop.raw", "Too many levels of symbolic links"),
            (locked, "Permission denied"),
            (too_long, "File name too long"),
            (self.root / "missing.raw", "No such file or directory"),
        ]
        result = convert(*[path for path, _ in cases], good, unprivileged=True, timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        for path, reason in cases:
            self.assertIn(f"corvane-convert: {path}: {reason}\n", result.stderr)
        self.assertIn(f"{len(cases)} of {len(cases) + 1} files failed", result.stderr)
        self.assertTrue((good / (Path(smallest_sample()).stem + ".mzXML")).is_file())


if __name__ == "__main__":
    unittest.main()
