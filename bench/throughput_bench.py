#!/usr/bin/python3
"""corvane-convert's speed beside the yardsticks of the same bytes.

Measures, as a user with big runs sees it, and prints Markdown tables that
can be pasted into the README:

synthetic  one synthetic run of SCANS scans (default 200,000: about 1 GB,
           written by corvane_synthraw into a temporary folder), converted
           with -j1 to mzML, mzXML, mzML --zlib and the reduced form, on one
           thread and, where corvane-convert has --threads, on THREADS;
real       the sample .RAW files of CORVANE_SHARED_DIR/data/raw, the same
           way, all of them in one run of corvane-convert;
batch      COPIES copies of those samples (hard links, or copies where the
           folder cannot take links) converted with -j1 and -jJOBS to
           BATCH_FORMAT, the speed-up, and the same bytes written durably
           by dd conv=fsync, in one file and file by file.

Each conversion: wall seconds, CPU seconds (user + sys), GB of output per
CPU second and peak RSS. Beside it, the yardsticks of the same bytes,
measured on this machine in the same run: read from the page cache (cat),
memcpy, SHA-1 (libcrypto) and base64 (the writers' encoder) from
corvane_yardsticks, a plain write and a durable write (dd, dd conv=fsync).
Every measurement is repeated REPEAT times, all of them in turn within a
round (paired), and reported as the median; the load average of each
round is reported beside them, since on a shared machine the wall times
carry the other processes' share and the CPU seconds are the steadier
figure. Everything written goes into a temporary folder removed at the end.

Environment: CORVANE_CONVERT (default build-rel/bin/corvane-convert, a
Release build without sanitizers), CORVANE_SYNTHRAW and CORVANE_YARDSTICKS
(beside it), CORVANE_SHARED_DIR (../shared), SETS ("synthetic real batch"),
SCANS (200000), POINTS (peaks per scan, 250), REPEAT (3), THREADS (4),
COPIES (132), JOBS (the cores), BATCH_FORMAT (mzml), TMPDIR.
"""

import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent


def setting(name, default):
    return os.environ.get(name) or str(default)


def tool(name, default):
    path = Path(setting(name, REPO / default)).resolve()
    if not os.access(path, os.X_OK):
        sys.exit(f"throughput_bench: {path} is not an executable ({name})")
    return path


CONVERT = tool("CORVANE_CONVERT", "build-rel/bin/corvane-convert")
SYNTHRAW = tool("CORVANE_SYNTHRAW", CONVERT.parent / "corvane_synthraw")
YARDSTICKS = tool("CORVANE_YARDSTICKS", CONVERT.parent / "corvane_yardsticks")
SHARED = Path(setting("CORVANE_SHARED_DIR", REPO / "../shared")).resolve()
SETS = setting("SETS", "synthetic real batch").split()
SCANS = int(setting("SCANS", 200000))
POINTS = int(setting("POINTS", 250))
REPEAT = int(setting("REPEAT", 3))
THREADS = int(setting("THREADS", 4))
COPIES = int(setting("COPIES", 132))
JOBS = int(setting("JOBS", os.cpu_count()))
BATCH_FORMAT = setting("BATCH_FORMAT", "mzml")

# The documents measured: label, corvane-convert's arguments.
FORMATS = [
    ("mzML", ["-f", "mzml"]),
    ("mzXML", ["-f", "mzxml"]),
    ("mzML --zlib", ["-f", "mzml", "--zlib"]),
    ("reduced", ["-f", "reduced"]),
]
# The yardsticks, in the order of the tables' columns: label, unit of time.
YARDSTICK_COLUMNS = [
    ("read", "wall"),
    ("memcpy", "CPU"),
    ("SHA-1", "CPU"),
    ("base64", "CPU"),
    ("write", "wall"),
    ("durable write", "wall"),
]
DD_BLOCK = "bs=1M"


class Sample:
    """One run of a command: its wall seconds, CPU seconds and peak RSS."""

    def __init__(self, wall, cpu, rss_mb):
        self.wall, self.cpu, self.rss_mb = wall, cpu, rss_mb


def log(*words):
    print(*words, file=sys.stderr, flush=True)


def run(command, stdout=subprocess.DEVNULL, refusal_allowed=False):
    """Runs command to its end, failing the benchmark where it fails; where
    refusal_allowed, a refusal of its arguments (exit status 2) gives None."""
    start = time.monotonic()
    process = subprocess.Popen([str(word) for word in command], stdout=stdout)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if refusal_allowed and process.returncode == 2:
        return None
    if process.returncode != 0:
        sys.exit(f"throughput_bench: {command[0]} ... exited with {process.returncode}")
    return Sample(wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024)


def settled():
    """Lets the writes of the step before reach the disk before the next is timed."""
    os.sync()


def file_bytes(files):
    return sum(path.stat().st_size for path in files)


def outputs_in(folder):
    return sorted(path for path in folder.rglob("*") if path.is_file())


def help_text():
    return subprocess.run([CONVERT, "--help"], capture_output=True, text=True).stdout


def thread_counts():
    """Per-file threads to measure: [None] where corvane-convert has no
    --threads (one thread, as it is), else one and THREADS."""
    if "--threads" not in help_text():
        return [None]
    return [1] if THREADS == 1 else [1, THREADS]


def thread_arguments(threads):
    return [] if threads is None else ["--threads", threads]


def convert(arguments, inputs, output, refusal_allowed=False):
    if output.exists():
        shutil.rmtree(output)
    settled()
    return run([CONVERT, "-q", *arguments, "-o", output, *inputs], refusal_allowed=refusal_allowed)


def same_documents(first, second):
    """Whether two output folders hold the same files, byte for byte."""
    names = [path.relative_to(first) for path in outputs_in(first)]
    return names == [path.relative_to(second) for path in outputs_in(second)] and all(
        filecmp.cmp(first / name, second / name, shallow=False) for name in names)


def written_with_dd(files, target, durable=False):
    """The bytes of files written to a new file, target, by dd's write() of
    1 MiB blocks, one dd a file appending; durable: then fsynced (dd
    conv=fsync) before the command ends. A fresh file, as a conversion's
    output is, so the file system's allocation is counted."""
    settled()
    script = f'for f; do dd if="$f" of="{target}" {DD_BLOCK} oflag=append conv=notrunc status=none; done'
    if durable:
        script += f'; dd if=/dev/null of="{target}" oflag=append conv=notrunc,fsync status=none'
    sample = run(["sh", "-c", script, "sh", *files])
    target.unlink()
    return sample


def yardsticks(files, scratch):
    """Seconds of each yardstick over the bytes of files: wall for those
    that read or write files, CPU for those that work in memory."""
    settled()
    read = run(["cat", *files]).wall
    report = subprocess.run([YARDSTICKS, *files], capture_output=True, text=True, check=True)
    passes = dict(line.split() for line in report.stdout.splitlines())
    return {
        "read": read,
        "memcpy": float(passes["memcpy"]),
        "SHA-1": float(passes["sha1"]),
        "base64": float(passes["base64"]),
        "write": written_with_dd(files, scratch / "write").wall,
        "durable write": written_with_dd(files, scratch / "write", durable=True).wall,
    }


def median(values):
    return statistics.median(values)


def load_average():
    return os.getloadavg()[0]


def load_text(loads):
    return f"{min(loads):.1f}-{max(loads):.1f}" if len(loads) > 1 else f"{loads[0]:.1f}"


def gigabytes(count):
    return count / 1e9


def cell(value, digits=2):
    return "" if value is None else f"{value:.{digits}f}"


def row(cells):
    return "| " + " | ".join(cells) + " |"


def measure_documents(title, inputs, work):
    """The per-format table of one input set: conversions beside the
    yardsticks of their outputs' bytes, and of the input's own."""
    threads = thread_counts()
    runs = {}  # (label, threads) -> [Sample]; empty where the threads are refused
    differing = set()  # (label, threads) whose documents differ from one thread's
    sticks = {}  # label -> [dict of yardstick seconds]
    sizes = {}  # label -> output bytes
    loads = []
    for round_number in range(1, REPEAT + 1):
        loads.append(load_average())
        log(f"{title}: round {round_number} of {REPEAT}, load {loads[-1]:.1f}")
        sticks.setdefault("input", []).append(yardsticks(inputs, work))
        for label, arguments in FORMATS:
            folders = []
            for count in threads:
                folder = work / f"out-{count}"
                sample = convert(["-j1", *thread_arguments(count), *arguments], inputs, folder,
                                 refusal_allowed=count not in (None, 1))
                samples = runs.setdefault((label, count), [])
                if sample is None:
                    continue
                samples.append(sample)
                if folders and not same_documents(folders[0], folder):
                    differing.add((label, count))
                folders.append(folder)
            outputs = outputs_in(folders[0])
            sizes[label] = file_bytes(outputs)
            sticks.setdefault(label, []).append(yardsticks(outputs, work))
            for folder in folders:
                shutil.rmtree(folder)

    def stick_cells(label):
        return [cell(median([s[name] for s in sticks[label]]), 3) for name, _ in YARDSTICK_COLUMNS]

    input_bytes = file_bytes(inputs)
    lines = [
        f"### {title}: {len(inputs)} input file(s), {gigabytes(input_bytes):.3f} GB",
        "",
        f"Medians of {REPEAT} paired rounds; load average {load_text(loads)} on {os.cpu_count()} cores.",
        "",
        row(["work", "threads", "output GB", "wall s", "CPU s", "GB out / CPU s", "peak RSS MB"]
            + [f"{name} s ({unit})" for name, unit in YARDSTICK_COLUMNS]),
        row(["---"] * 2 + ["---:"] * (5 + len(YARDSTICK_COLUMNS))),
        row(["the input (.RAW)", "", cell(gigabytes(input_bytes), 3), "", "", "", ""] + stick_cells("input")),
    ]
    for label, _ in FORMATS:
        for count in threads:
            samples = runs[(label, count)]
            threads_cell = "1" if count is None else str(count)
            if not samples:
                lines.append(row([label, threads_cell, "refused"] + [""] * (4 + len(YARDSTICK_COLUMNS))))
                continue
            if (label, count) in differing:
                threads_cell += " (documents differ from one thread's)"
            cpu = median([s.cpu for s in samples])
            lines.append(row([
                label, threads_cell, cell(gigabytes(sizes[label]), 3),
                cell(median([s.wall for s in samples])), cell(cpu),
                cell(gigabytes(sizes[label]) / cpu, 3), cell(median([s.rss_mb for s in samples]), 1),
            ] + stick_cells(label)))
    rates = []
    for name, _ in YARDSTICK_COLUMNS:
        rate = median([gigabytes(sizes[label]) / median([s[name] for s in sticks[label]])
                       for label, _ in FORMATS])
        rates.append(f"{name} {rate:.2f}")
    lines += ["", "The yardsticks as rates (GB/s, median over the four outputs): " + ", ".join(rates) + ".",
              ""]
    return lines


def batch_inputs(folder):
    samples = raw_samples()
    folder.mkdir()
    inputs = []
    for copy in range(COPIES):
        source = samples[copy % len(samples)]
        target = folder / f"{copy:03d}_{source.name}"
        try:
            os.link(source, target)
        except OSError:
            shutil.copyfile(source, target)
        inputs.append(target)
    return inputs


def batch_variants():
    """The batch's conversions, the one the speed-up is of first: one file
    at a time on one thread, then (where corvane-convert has --threads) one
    file at a time on its default threads, then JOBS files at once."""
    one_at_a_time = ["-j1 --threads 1", "-j1"] if "--threads" in help_text() else ["-j1"]
    return one_at_a_time + [f"-j{JOBS}"]


def durable_file_by_file(files, scratch):
    """Each file written durably on its own, one after the other, as -j1's
    commits are."""
    folder = scratch / "copies"
    folder.mkdir()
    settled()
    script = f'for f; do dd if="$f" of="{folder}/${{f##*/}}" {DD_BLOCK} conv=fsync status=none; done'
    sample = run(["sh", "-c", script, "sh", *files])
    shutil.rmtree(folder)
    return sample


def measure_batch(work):
    inputs = batch_inputs(work / "batch")
    input_bytes = file_bytes(inputs)
    arguments = ["-f", BATCH_FORMAT]
    runs = {variant: [] for variant in batch_variants()}
    one_file, file_by_file, loads = [], [], []
    output_bytes = 0
    for round_number in range(1, REPEAT + 1):
        loads.append(load_average())
        log(f"batch: round {round_number} of {REPEAT}, load {loads[-1]:.1f}")
        for variant in runs:
            runs[variant].append(convert([*variant.split(), *arguments], inputs, work / "out"))
        outputs = outputs_in(work / "out")
        output_bytes = file_bytes(outputs)
        one_file.append(written_with_dd(outputs, work / "write", durable=True).wall)
        file_by_file.append(durable_file_by_file(outputs, work).wall)
        shutil.rmtree(work / "out")
    shutil.rmtree(work / "batch")

    serial_wall = median([s.wall for s in next(iter(runs.values()))])
    lines = [
        f"### {COPIES} files ({COPIES} copies of the {len(raw_samples())} samples), {BATCH_FORMAT}",
        "",
        f"{gigabytes(input_bytes):.3f} GB in, {gigabytes(output_bytes):.3f} GB out; medians of {REPEAT}"
        f" paired rounds; load average {load_text(loads)} on {os.cpu_count()} cores.",
        "",
        row(["work", "wall s", "CPU s", "speed-up (wall)", "GB out / wall s"]),
        row(["---"] + ["---:"] * 4),
    ]
    for variant, samples in runs.items():
        wall = median([s.wall for s in samples])
        lines.append(row([f"corvane-convert {variant}", cell(wall), cell(median([s.cpu for s in samples])),
                          f"{serial_wall / wall:.2f}x", cell(gigabytes(output_bytes) / wall, 3)]))
    for label, walls in (("the same bytes, dd conv=fsync, one file", one_file),
                         (f"the same {COPIES} files, dd conv=fsync each, one after another", file_by_file)):
        wall = median(walls)
        lines.append(row([label, cell(wall), "", "", cell(gigabytes(output_bytes) / wall, 3)]))
    return lines + [""]


def raw_samples():
    folder = SHARED / "data" / "raw"
    samples = sorted(path for path in folder.glob("*") if path.suffix.lower() == ".raw")
    if not samples:
        sys.exit(f"throughput_bench: no sample .RAW files in {folder} (CORVANE_SHARED_DIR)")
    return samples


def machine_lines():
    model = next((line.split(":", 1)[1].strip() for line in Path("/proc/cpuinfo").read_text().splitlines()
                  if line.startswith("model name")), "unknown processor")
    memory = next(line.split()[1] for line in Path("/proc/meminfo").read_text().splitlines()
                  if line.startswith("MemTotal"))
    version = subprocess.run([CONVERT, "--version"], capture_output=True, text=True).stdout.strip()
    threads = "--threads" in help_text()
    return [
        f"{version} ({CONVERT}); {model}, {os.cpu_count()} cores, {int(memory) // 2**20} GB;"
        f" {os.uname().sysname} {os.uname().release}; per-file --threads: {'yes' if threads else 'no'};"
        f" started {time.strftime('%Y-%m-%d %H:%M %Z')}, `uptime`: {uptime()}",
        "",
    ]


def check_space(work):
    # The run (20 bytes a peak, about 150 a scan of index and trailer), its
    # largest document and that document's copy for the write yardsticks.
    needed = 4 * SCANS * (POINTS * 20 + 150)
    available = shutil.disk_usage(work).free
    if available < needed:
        sys.exit(f"throughput_bench: {available} bytes free in {work}, need about {needed}")


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def main():
    unknown = set(SETS) - {"synthetic", "real", "batch"}
    if unknown:
        sys.exit(f"throughput_bench: unknown SETS {' '.join(sorted(unknown))}")
    lines = machine_lines()
    with tempfile.TemporaryDirectory(prefix="corvane-throughput-") as folder:
        work = Path(folder)
        if "synthetic" in SETS:
            check_space(work)
            raw = work / f"synthetic-{SCANS}.raw"
            run([SYNTHRAW, "--scans", SCANS, "--points", POINTS, raw])
            lines += measure_documents(f"Synthetic run of {SCANS:,} scans ({POINTS} peaks each)", [raw], work)
            raw.unlink()
        if "real" in SETS:
            lines += measure_documents("The samples", raw_samples(), work)
        if "batch" in SETS:
            lines += measure_batch(work)
    lines.append(f"Finished {time.strftime('%H:%M %Z')}, `uptime`: {uptime()}")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
