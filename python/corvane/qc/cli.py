"""corvane-qc FILE_OR_DIR... [-o DIR]: for each .RAW file, NAME.qc.html and
NAME.mzQC; for several, also index.html and index.mzQC. Its progress,
failure messages and exit status are those of corvane-convert."""

import argparse
import os
import signal
import sys
import tempfile
from typing import List, Optional, Sequence, Tuple

import corvane

PROGRAM = "corvane-qc"
ALL_WRITTEN, SOME_FAILED, BAD_USAGE = 0, 1, 2
INDEX_PAGE, INDEX_MZQC = "index.html", "index.mzQC"


class UsageError(Exception):
    pass


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        description="Quality report of Thermo .RAW files: NAME.qc.html (plots) and NAME.mzQC "
                    "(metrics) per run, index.html and index.mzQC for several runs.",
        epilog="Exit status: 0 all written, 1 some files failed, 2 bad usage.")
    parser.add_argument("inputs", nargs="+", metavar="FILE_OR_DIR",
                        help=".RAW files, or directories whose .RAW files (any letter case, "
                             "hidden ones left out) are read")
    parser.add_argument("-o", "--output-dir", metavar="DIR",
                        help="write the reports under DIR (created when missing) instead of "
                             "beside each input")
    parser.add_argument("-j", "--jobs", type=_positive, default=1, metavar="N",
                        help="report N files at once, each in a process of its own (default 1)")
    parser.add_argument("-q", "--quiet", action="store_true", help="print only failures")
    parser.add_argument("--plan", action="store_true",
                        help="print each input with its page and its mzQC document, separated "
                             "by tabs, one input per line, and exit without reading any")
    parser.add_argument("--version", action="version",
                        version="%s %s" % (PROGRAM, corvane.__version__))
    return parser


def _positive(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError("not a number of jobs: %r" % text)
    return value


def _is_raw(name: str) -> bool:
    return name.lower().endswith(".raw") and not name.startswith(".")


def discover(inputs: Sequence[str]) -> Tuple[List[str], List[Tuple[str, str]]]:
    """The .RAW files named or inside the directories named, each once, and
    the inputs that could not be listed, with their reasons."""
    files, failures, seen = [], [], set()
    for entry in inputs:
        if os.path.isdir(entry):
            try:
                names = sorted(name for name in os.listdir(entry) if _is_raw(name))
            except OSError as error:
                failures.append((entry, "cannot read directory: " + (error.strerror or str(error))))
                continue
            candidates = [os.path.join(entry, name) for name in names]
            candidates = [path for path in candidates if os.path.isfile(path)]
        else:
            candidates = [entry]
        for path in candidates:
            key = os.path.realpath(path)
            if key not in seen:
                seen.add(key)
                files.append(path)
    return files, failures


def output_names(files: Sequence[str], output_dir: Optional[str]) -> List[str]:
    """Each file's report name without extension, as corvane-convert names
    its outputs: the file name up to its last dot; where two files of one
    directory would meet so, their whole file names, and so on until none
    meet. Files of different directories that meet in `output_dir` are
    refused (UsageError)."""
    def stem(name):
        return name.rsplit(".", 1)[0] if "." in name else name

    groups = {}
    for index, path in enumerate(files):
        groups.setdefault(os.path.abspath(os.path.dirname(path) or "."), []).append(index)
    names = [""] * len(files)
    for members in groups.values():
        bases = {index: os.path.basename(files[index]) for index in members}
        whole = set()
        while True:
            chosen = {index: bases[index] if index in whole else stem(bases[index])
                      for index in members}
            uses = {}
            for name in chosen.values():
                uses[name] = uses.get(name, 0) + 1
            meeting = {index for index, name in chosen.items() if uses[name] > 1} - whole
            if not meeting:
                break
            whole |= meeting
        for index, name in chosen.items():
            directory = output_dir if output_dir else os.path.dirname(files[index])
            names[index] = os.path.join(directory, name)
    if output_dir:
        clashes = {}
        for path, name in zip(files, names):
            clashes.setdefault(os.path.abspath(name), []).append(path)
        for name, paths in clashes.items():
            if len(paths) > 1:
                raise UsageError("%s and %s would share the report %s" % (
                    paths[0], paths[1], name + ".qc.html"))
    return names


def write_atomically(path: str, text: str):
    """Writes the file in full or not at all: a temporary file beside it,
    renamed over it once complete."""
    directory = os.path.dirname(path) or "."
    descriptor, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".",
                                             suffix=".part", dir=directory)
    try:
        with os.fdopen(descriptor, "w", encoding="utf-8") as stream:
            stream.write(text)
            stream.flush()
            os.fsync(stream.fileno())
        os.chmod(temporary, 0o666 & ~_umask())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


class Progress:
    """`[3/40] NAME` on a terminal (one live line), a line per finished file
    otherwise; failures as `corvane-qc: FILE: reason` in every mode."""

    def __init__(self, total: int, quiet: bool, stream=sys.stderr):
        self.total, self.done, self.failed = total, 0, 0
        self.stream = stream
        self.live = stream.isatty() and not quiet
        self.quiet = quiet
        self.shown = False

    def _emit(self, text: str):
        try:
            self.stream.write(text)
            self.stream.flush()
        except (OSError, ValueError):
            self.quiet, self.live = True, False  # stderr is gone: go on without it

    def _line(self, text: str):
        self._emit(("\r\033[K" if self.shown else "") + text + "\n")
        self.shown = False

    def starting(self, path: str):
        if self.live:
            self._emit("\r\033[K[%d/%d] %s" % (self.done + 1, self.total, os.path.basename(path)))
            self.shown = True

    def written(self, path: str, output: str):
        self.done += 1
        if not self.quiet and not self.live:
            self._line("[%d/%d] %s -> %s" % (self.done, self.total, path, output))

    def failure(self, path: str, reason: str, counted: bool = True):
        if counted:
            self.done += 1
            self.failed += 1
        self._line("%s: %s: %s" % (PROGRAM, path, reason))

    def finish(self):
        if self.shown:
            self._emit("\r\033[K")
            self.shown = False
        if self.failed:
            self._emit("%s: %d of %d files failed\n" % (PROGRAM, self.failed, self.total))


def _print_plan(files: Sequence[str], names: Sequence[str]) -> int:
    """--plan: INPUT<TAB>PAGE<TAB>MZQC per run, for a workflow that needs the
    names before the reports are written."""
    from corvane.qc.report import MZQC_SUFFIX, PAGE_SUFFIX

    lines = []
    for path, name in zip(files, names):
        fields = [path, name + PAGE_SUFFIX, name + MZQC_SUFFIX]
        if any(c in field for field in fields for c in "\t\n\r"):
            sys.stderr.write("%s: %s: a name holding a tab or a line break cannot be listed by "
                             "--plan\n" % (PROGRAM, path))
            return BAD_USAGE
        lines.append("\t".join(fields) + "\n")
    out = sys.stdout.buffer
    out.write(b"".join(os.fsencode(line) for line in lines))
    out.flush()
    return ALL_WRITTEN


def _reason(error: BaseException) -> str:
    if isinstance(error, OSError):
        return error.strerror or str(error)
    text = str(error)
    # The reader's messages start with the file's name, which the line has already.
    filename = getattr(error, "filename", None)
    if filename and text.startswith(str(filename) + ": "):
        text = text[len(str(filename)) + 2:]
    return text or type(error).__name__


class _Interrupted(BaseException):
    def __init__(self, number: int):
        super().__init__(number)
        self.number = number


def _raise_interrupted(number, frame):
    raise _Interrupted(number)


def _report_or_failure(path: str, name: str):
    """The work of one file: its report, or its failure with the reason."""
    from corvane.qc import report

    try:
        return report.run_report(path, name, write_atomically)
    except (OSError, ValueError, MemoryError) as error:
        return report.Failure(path, _reason(error))


def _start_worker():
    for handled in (signal.SIGHUP, signal.SIGTERM, signal.SIGQUIT):
        signal.signal(handled, _raise_interrupted)
    signal.signal(signal.SIGINT, signal.default_int_handler)


def _worker_report(path: str, name: str):
    """A file's report in a worker process. Interrupted, the worker ends once
    the report's temporary files are gone, rather than take the next file."""
    try:
        return _report_or_failure(path, name)
    except _Interrupted as interruption:
        os._exit(128 + interruption.number)
    except KeyboardInterrupt:
        os._exit(128 + signal.SIGINT)


def _reports(files: Sequence[str], names: Sequence[str], jobs: int, progress: "Progress"):
    """(index, report or failure) of each file, as each is done."""
    if jobs == 1 or len(files) < 2:
        for index, (path, name) in enumerate(zip(files, names)):
            progress.starting(path)
            yield index, _report_or_failure(path, name)
        return
    from concurrent.futures import ProcessPoolExecutor, as_completed
    from concurrent.futures.process import BrokenProcessPool
    import multiprocessing

    from corvane.qc import report

    pool = ProcessPoolExecutor(max_workers=jobs, mp_context=multiprocessing.get_context("fork"),
                               initializer=_start_worker)
    try:
        futures = {pool.submit(_worker_report, path, name): index
                   for index, (path, name) in enumerate(zip(files, names))}
        waiting = set(futures.values())
        progress.starting(files[0])
        for future in as_completed(futures):
            index = futures[future]
            try:
                result = future.result()
            except BrokenProcessPool:
                result = report.Failure(files[index], "its worker process ended unexpectedly")
            waiting.discard(index)
            if waiting:
                progress.starting(files[min(waiting)])
            yield index, result
    except BaseException:
        # Interrupted: each worker ends its report, leaving no temporary file.
        for process in list((getattr(pool, "_processes", None) or {}).values()):
            process.terminate()
        pool.shutdown(wait=True, cancel_futures=True)
        raise
    pool.shutdown(wait=True)


def run(arguments: Sequence[str]) -> int:
    try:
        options = _parser().parse_args(arguments)
    except SystemExit as exit:
        return BAD_USAGE if exit.code not in (0, None) else ALL_WRITTEN
    # Imported here: matplotlib takes its time, which --help need not wait for.
    try:
        from corvane.qc import report
    except ImportError as error:
        sys.stderr.write("%s: %s (it needs matplotlib: Debian's python3-matplotlib, or "
                         "pip install 'corvane[qc]')\n" % (PROGRAM, error))
        return SOME_FAILED

    files, unreadable = discover(options.inputs)
    try:
        names = output_names(files, options.output_dir)
        if options.output_dir and not options.plan:
            os.makedirs(options.output_dir, exist_ok=True)
    except UsageError as error:
        sys.stderr.write("%s: %s\nTry '%s --help'.\n" % (PROGRAM, error, PROGRAM))
        return BAD_USAGE
    except OSError as error:
        sys.stderr.write("%s: %s: %s\n" % (PROGRAM, options.output_dir, error.strerror))
        return SOME_FAILED
    if options.plan:
        return _print_plan(files, names)
    if not files and not unreadable:
        if not options.quiet:
            sys.stderr.write("%s: no .RAW files found\n" % PROGRAM)
        return ALL_WRITTEN

    progress = Progress(len(files) + len(unreadable), options.quiet)
    for path, reason in unreadable:
        progress.failure(path, reason)
    index_failed = False
    for handled in (signal.SIGHUP, signal.SIGTERM, signal.SIGQUIT):
        signal.signal(handled, _raise_interrupted)
    try:
        results = [None] * len(files)
        for index, result in _reports(files, names, options.jobs, progress):
            results[index] = result
            if isinstance(result, report.Failure):
                progress.failure(result.path, result.reason)
            else:
                progress.written(result.path, result.page)
        reports = results
        written = [entry for entry in reports if not isinstance(entry, report.Failure)]
        if len(files) + len(unreadable) > 1 and written:
            directory = options.output_dir or os.path.dirname(names[0]) or "."
            try:
                report.set_report(reports, directory, INDEX_PAGE, INDEX_MZQC, write_atomically)
            except OSError as error:
                progress.failure(os.path.join(directory, INDEX_PAGE), _reason(error), counted=False)
                index_failed = True
    except (KeyboardInterrupt, _Interrupted) as interruption:
        number = interruption.number if isinstance(interruption, _Interrupted) else signal.SIGINT
        progress.finish()
        sys.stderr.write("%s: interrupted by %s\n" % (PROGRAM, signal.Signals(number).name))
        return 128 + number
    progress.finish()
    return ALL_WRITTEN if progress.failed == 0 and not index_failed else SOME_FAILED


def main() -> int:
    # A closed pipe on stderr must not end the run.
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)
    return run(sys.argv[1:])


if __name__ == "__main__":
    sys.exit(main())
