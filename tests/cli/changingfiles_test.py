"""corvane-convert on inputs that are still being written or that change while
they are converted, run as a real process.

- A file truncated (or re-created in place) while the reader has it mapped
  fails with "the file changed while it was read"; the rest of the batch is
  converted, the exit status is 1 and no temporary is left.
- A file at its full size whose end is still zeros (a preallocating copier, a
  network share) is refused as incomplete; once the copy is complete, a
  --skip-existing run converts it (no output was made from the zeros).

Needs CORVANE_CONVERT and CORVANE_SYNTHRAW (the synthetic file writer) and,
for the sample cases, CORVANE_SHARED_DIR; cases skip with a message when what
they need is missing.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

CONVERT = os.environ.get("CORVANE_CONVERT", "corvane-convert")
SYNTHRAW = os.environ.get("CORVANE_SYNTHRAW", "")
SHARED = Path(os.environ.get("CORVANE_SHARED_DIR", "/work/shared"))
SAMPLES = SHARED / "data" / "raw"

CHANGED = "the file changed while it was read"
INCOMPLETE = "looks incomplete: still being written or copied?"

# Every case runs in both of the reader's paths: the reduced form (through the
# reader component) and mzML (the reader's own API); each with its output's
# extension.
FORMATS = (("reduced", ".mzXML"), ("mzml", ".mzML"))


def run(*arguments):
    return subprocess.run([CONVERT, *map(str, arguments)], capture_output=True, text=True,
                          timeout=600)


def standard_formats_available():
    probe = run("-f", "mzml", "/nonexistent-input")
    return "not available in this build" not in probe.stderr


def failure_line(errors, path):
    """The line corvane-convert printed for the failed input, or ''."""
    prefix = f"corvane-convert: {path}: "
    return next((line for line in errors.splitlines() if line.startswith(prefix)), "")


def zero_tail(path, fraction):
    """Zeros the last `fraction` of the file in place, keeping its size."""
    size = path.stat().st_size
    keep = size - int(size * fraction)
    with open(path, "r+b") as stream:
        stream.seek(keep)
        stream.write(bytes(size - keep))


class Workspace(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="corvane-changing-")
        self.root = Path(self._dir.name)

    def tearDown(self):
        self._dir.cleanup()

    def temporaries(self):
        return [p for p in self.root.rglob(".*.part")]

    def in_each_format(self, check):
        """check(output_format, extension) for each of FORMATS, a subtest each;
        mzML skipped where this build has no standard formats."""
        for output_format, extension in FORMATS:
            with self.subTest(output_format=output_format):
                if output_format != "reduced" and not standard_formats_available():
                    self.skipTest("mzML output is not part of this build")
                check(output_format, extension)


def mapped_files(pid):
    """The files the process has mapped now (the reader maps its input)."""
    try:
        with open(f"/proc/{pid}/maps") as maps:
            return {line.split(None, 5)[5].rstrip() for line in maps
                    if len(line.split(None, 5)) == 6}
    except OSError:
        return set()


class ChangedWhileMapped(Workspace):
    """Large synthetic files, changed while the process, stopped, has them mapped."""

    SCANS = 20000
    POINTS = 100

    @classmethod
    def setUpClass(cls):
        cls._made = None
        if not SYNTHRAW:
            return
        cls._made = tempfile.TemporaryDirectory(prefix="corvane-synthetic-")
        cls.synthetic = Path(cls._made.name) / "synthetic.raw"
        subprocess.run([SYNTHRAW, "--scans", str(cls.SCANS), "--points", str(cls.POINTS),
                        str(cls.synthetic)], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        if cls._made:
            cls._made.cleanup()

    def setUp(self):
        super().setUp()
        if not SYNTHRAW:
            self.skipTest("CORVANE_SYNTHRAW does not name the synthetic file writer")
        if not Path("/proc/self/maps").exists():
            self.skipTest("needs /proc to see when the input is mapped")

    def change_each_while_mapped(self, process, changes):
        """Stops the process as soon as it has one of the files mapped, changes
        that file, and lets it go on; in whatever order the workers take them."""
        pending = dict(changes)
        deadline = time.monotonic() + 300
        while pending:
            self.assertIsNone(process.poll(), f"exited before it mapped {sorted(pending)}")
            self.assertLess(time.monotonic(), deadline, f"never mapped {sorted(pending)}")
            for path in [p for p in pending if str(p) in mapped_files(process.pid)]:
                os.kill(process.pid, signal.SIGSTOP)
                try:
                    pending.pop(path)(path)
                finally:
                    os.kill(process.pid, signal.SIGCONT)
            time.sleep(0.001)

    def convert_while_changing(self, arguments, changes):
        """corvane-convert with `arguments`, each file of `changes` changed by
        its function while mapped: (exit status, standard error)."""
        process = subprocess.Popen([CONVERT, *map(str, arguments)], stderr=subprocess.PIPE,
                                   text=True)
        try:
            self.change_each_while_mapped(process, changes)
            _, errors = process.communicate(timeout=600)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
        return process.returncode, errors


class TruncatedWhileConverted(ChangedWhileMapped):
    """In a batch, one file cut to half and one re-created in place."""

    def batch(self, directory):
        """The batch's folder (four large files, two samples where there are
        samples) and its large files."""
        directory.mkdir()
        large = []
        for name in ("a-cut.raw", "b-intact.raw", "c-recreated.raw", "d-intact.raw"):
            shutil.copyfile(self.synthetic, directory / name)
            large.append(directory / name)
        if SAMPLES.is_dir():
            for sample in ("small.RAW", "tsq_quantum.raw"):
                if (SAMPLES / sample).exists():
                    shutil.copyfile(SAMPLES / sample, directory / sample)
        return large

    @staticmethod
    def truncate_to_half(path):
        os.truncate(path, path.stat().st_size // 2)

    @staticmethod
    def recreate_in_place(path):
        # A copy that restarts: emptied, then the first megabyte written again.
        with open(path, "rb") as stream:
            head = stream.read(1 << 20)
        with open(path, "wb") as stream:
            stream.write(head)

    def check_batch(self, output_format, extension):
        batch = self.root / f"in-{output_format}"
        large = self.batch(batch)
        output = self.root / f"out-{output_format}"
        cut, recreated = large[0], large[2]
        status, errors = self.convert_while_changing(
            ["-j2", "-f", output_format, "-o", output, batch],
            {cut: self.truncate_to_half, recreated: self.recreate_in_place})
        self.assertEqual(status, 1, errors)
        for path in (cut, recreated):
            self.assertIn(CHANGED, failure_line(errors, path), errors)
            self.assertFalse((output / (path.stem + extension)).exists())
        converted = sorted(p.stem for p in output.glob("*" + extension))
        expected = sorted(p.stem for p in batch.iterdir() if p not in (cut, recreated))
        self.assertEqual(converted, expected, errors)
        self.assertIn("2 of", errors)
        self.assertEqual(self.temporaries(), [])

    def test_the_rest_of_the_batch_is_converted(self):
        self.in_each_format(self.check_batch)


class ReplacedWhileConverted(ChangedWhileMapped):
    """A large synthetic file replaced by rename while the process, stopped,
    has it mapped: what rsync and most copy tools do to a file they update."""

    def replacement(self, path):
        """Another file, small.RAW where there are samples."""
        if SAMPLES.is_dir() and (SAMPLES / "small.RAW").exists():
            shutil.copyfile(SAMPLES / "small.RAW", path)
        else:
            shutil.copyfile(self.synthetic, path)
            with open(path, "r+b") as stream:
                stream.seek(0, os.SEEK_END)
                stream.write(b"another file")
        return path

    def check_replaced(self, output_format, extension):
        replacement = self.replacement(self.root / f"replacement-{output_format}.raw")
        directory = self.root / f"replaced-{output_format}"
        directory.mkdir()
        path = directory / "run.raw"
        shutil.copyfile(self.synthetic, path)
        output = self.root / f"out-{output_format}"
        status, errors = self.convert_while_changing(
            ["-f", output_format, "--metadata", "-o", output, path],
            {path: lambda p: os.rename(replacement, p)})
        self.assertEqual(status, 1, errors)
        self.assertIn(CHANGED, failure_line(errors, path), errors)
        self.assertFalse((output / ("run" + extension)).exists(), errors)
        self.assertFalse((output / "run.json").exists(), errors)
        self.assertEqual(self.temporaries(), [])

    def test_the_replaced_file_fails(self):
        self.in_each_format(self.check_replaced)


@unittest.skipUnless(SAMPLES.is_dir(), f"no sample .RAW files in {SAMPLES}")
class StillBeingCopied(Workspace):
    """Samples at full size whose last tenth is still zeros."""

    INCOMPLETE_SAMPLES = ("sample.raw", "pr.raw", "small.RAW", "tsq_quantum.raw")
    INTACT_SAMPLES = ("small2.RAW", "100225.raw")

    def setUp(self):
        super().setUp()
        missing = [n for n in self.INCOMPLETE_SAMPLES + self.INTACT_SAMPLES
                   if not (SAMPLES / n).exists()]
        if missing:
            self.skipTest(f"sample files missing: {', '.join(missing)}")
        self.input = self.root / "in"
        self.input.mkdir()
        for name in self.INCOMPLETE_SAMPLES + self.INTACT_SAMPLES:
            shutil.copyfile(SAMPLES / name, self.input / name)
        for name in self.INCOMPLETE_SAMPLES:
            zero_tail(self.input / name, 0.1)

    def check_refused(self, output_format, extension):
        output = self.root / f"out-{output_format}"
        result = run("-f", output_format, "-o", output, self.input)
        self.assertEqual(result.returncode, 1, result.stderr)
        for name in self.INCOMPLETE_SAMPLES:
            self.assertIn(INCOMPLETE, failure_line(result.stderr, self.input / name),
                          result.stderr)
            self.assertFalse((output / (Path(name).stem + extension)).exists())
        for name in self.INTACT_SAMPLES:
            self.assertTrue((output / (Path(name).stem + extension)).exists(), result.stderr)
        self.assertIn(f"{len(self.INCOMPLETE_SAMPLES)} of", result.stderr)
        self.assertEqual(self.temporaries(), [])

    def test_incomplete_copies_are_refused(self):
        self.in_each_format(self.check_refused)

    def test_skip_existing_converts_the_copy_once_it_is_complete(self):
        # As `cp -p` leaves it: the complete file keeps the source's older
        # modification time, so only a missing output makes it convert.
        name = "sample.raw"
        copy = self.input / name
        output = self.root / "out"
        first = run("-f", "reduced", "-q", "--skip-existing", "-o", output, copy)
        self.assertEqual(first.returncode, 1, first.stderr)
        self.assertIn(INCOMPLETE, first.stderr)
        shutil.copyfile(SAMPLES / name, copy)
        an_hour_ago = time.time() - 3600
        os.utime(copy, (an_hour_ago, an_hour_ago))
        second = run("-f", "reduced", "-q", "--skip-existing", "-o", output, copy)
        self.assertEqual(second.returncode, 0, second.stderr)
        reference = self.root / "reference"
        self.assertEqual(run("-f", "reduced", "-q", "-o", reference, SAMPLES / name).returncode, 0)
        self.assertEqual((output / "sample.mzXML").read_bytes(),
                         (reference / "sample.mzXML").read_bytes())


if __name__ == "__main__":
    unittest.main()
