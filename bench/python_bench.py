#!/usr/bin/env python3
"""Every scan's mass list of every sample read as numpy arrays with corvane,
beside the same values read with pymzml (Debian's python3-pymzml) from the
mzML that corvane-convert wrote, and a numpy copy of the same bytes; with
corvane_bench, also beside the C++ reader's own pass (massListPassParser).
Then the same mass lists in one thread and in four: the per-scan loop
(four Python threads sharing the RawFile) against the bulk read
raw.spectra(threads=1 and 4), and raw.scan_table() likewise.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py

Environment: CORVANE_SHARED_DIR (the samples, default ../shared beside the
repository), CORVANE_CONVERT (default build/bin/corvane-convert),
CORVANE_BENCH (default build/bin/corvane_bench; skipped when missing),
REPEATS (best of, default 5). Use a Release build."""

import concurrent.futures
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np

import corvane

ROOT = pathlib.Path(__file__).resolve().parents[1]
SHARED = pathlib.Path(os.environ.get("CORVANE_SHARED_DIR") or ROOT.parent / "shared")
CONVERT = os.environ.get("CORVANE_CONVERT") or str(ROOT / "build" / "bin" / "corvane-convert")
CPP_BENCH = os.environ.get("CORVANE_BENCH") or str(ROOT / "build" / "bin" / "corvane_bench")
REPEATS = int(os.environ.get("REPEATS", "5"))
MB = 1e6


def best_of(repeats, run):
    """The shortest of `repeats` runs of run(), in seconds, and run()'s last result."""
    best, result = float("inf"), None
    for _ in range(repeats):
        start = time.perf_counter()
        result = run()
        best = min(best, time.perf_counter() - start)
    return best, result


def corvane_pass(raw):
    """Every scan's mass list as numpy arrays, one scan after the other, as
    a script that processes each scan in turn holds them: (scans, bytes)."""
    scans = size = 0
    for scan in raw:
        size += scan.mz.nbytes + scan.intensity.nbytes
        scans += 1
    return scans, size


def all_arrays(raw):
    return [array for scan in raw for array in (scan.mz, scan.intensity)]


def pymzml_pass(path):
    import pymzml

    scans = values = 0
    for spectrum in pymzml.run.Reader(str(path)):
        if spectrum.ms_level is None:  # chromatograms
            continue
        scans += 1
        values += spectrum.mz.size + spectrum.i.size
    return scans, values * 8


def mzml_of(sample, directory):
    """The sample converted to mzML with every point as stored, in 64 bits."""
    output = pathlib.Path(directory) / (sample.stem + ".mzML")
    subprocess.run([CONVERT, "-q", "-f", "mzml", "--peaks", "profile", "--mz-precision", "64",
                    "--intensity-precision", "64", "-o", str(directory), str(sample)],
                   check=True, timeout=600)
    return output


def cpp_passes():
    """{sample file: bytes/s} of corvane_bench's massListPassParser."""
    if not os.access(CPP_BENCH, os.X_OK):
        return {}
    result = subprocess.run([CPP_BENCH, "--benchmark_filter=massListPassParser",
                             "--benchmark_repetitions=%d" % REPEATS, "--benchmark_format=json"],
                            capture_output=True, text=True, timeout=600,
                            env=dict(os.environ, CORVANE_SHARED_DIR=str(SHARED)))
    rates = {}
    for run in json.loads(result.stdout)["benchmarks"]:
        name = run["name"]  # massListPassParser/small2_min, ...
        if run.get("aggregate_name") == "min" or (REPEATS == 1 and "aggregate_name" not in run):
            label = name.split("/")[1].split("_")[0]
            rates[label] = run["bytes_per_second"]
    return {{"small2": "small2.RAW", "small": "small.RAW"}.get(k, k): v for k, v in rates.items()}


THREADS = 4


def per_scan_loop(raw, threads):
    """Every scan's mass list by raw[n].mz, the numbers shared out among
    `threads` Python threads; the number of points read."""
    numbers = list(range(raw.first_scan, raw.last_scan + 1))

    def points(part):
        return sum(raw[n].mz.size for n in part)

    if threads == 1:
        return points(numbers)
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        return sum(pool.map(points, [numbers[k::threads] for k in range(threads)]))


def threads_table(samples):
    """Scans per second of each way of reading every mass list (and the
    scan table) in one thread and in four."""
    print()
    print("one thread and %d, scans/s (best of %d); bulk = raw.spectra(), table = raw.scan_table()"
          % (THREADS, REPEATS))
    cells = ("sample", "scans", "loop 1", "loop %d" % THREADS, "bulk 1", "bulk %d" % THREADS,
             "table 1", "table %d" % THREADS, "bulk %d/1" % THREADS)
    print("%-30s %6s %9s %9s %9s %9s %9s %9s %9s" % cells)
    slower = []
    for sample in samples:
        with corvane.open(sample) as raw, warnings.catch_warnings():
            warnings.simplefilter("ignore", corvane.UnknownLayoutWarning)
            scans = len(raw)
            if scans == 0:
                continue
            rates = []
            for run in (lambda: per_scan_loop(raw, 1), lambda: per_scan_loop(raw, THREADS),
                        lambda: raw.spectra(threads=1), lambda: raw.spectra(threads=THREADS),
                        lambda: raw.scan_table(threads=1, frame=False),
                        lambda: raw.scan_table(threads=THREADS, frame=False)):
                seconds, _ = best_of(REPEATS, run)
                rates.append(scans / seconds)
        gain = rates[3] / rates[2]
        if scans > 100 and gain <= 1.0:
            slower.append(sample.name)
        print("%-30s %6d %9.0f %9.0f %9.0f %9.0f %9.0f %9.0f %8.2fx"
              % ((sample.name, scans) + tuple(rates) + (gain,)))
    if slower:
        print("bulk read not faster in %d threads than in one: %s" % (THREADS, ", ".join(slower)))


def line(*cells):
    print("%-30s %6s %8s %11s %9s %11s %9s %8s %10s" % cells)


def main():
    samples = sorted(p for p in (SHARED / "data" / "raw").glob("*") if p.suffix.lower() == ".raw")
    if not samples:
        print("python_bench: no samples under %s (set CORVANE_SHARED_DIR)" % SHARED)
        return 77
    have_pymzml = os.access(CONVERT, os.X_OK)
    try:
        import pymzml  # noqa: F401
    except ImportError:
        have_pymzml = False
    print("corvane %s, numpy %s, best of %d; MB = 10^6 bytes of float64 m/z and intensity"
          % (corvane.__version__, np.__version__, REPEATS))
    line("sample", "scans", "MB", "corvane", "", "pymzml", "", "speed-up", "copy")
    line("", "", "", "scans/s", "MB/s", "scans/s", "MB/s", "", "MB/s")
    totals = dict(scans=0, bytes=0, corvane=0.0, pymzml=0.0, copy=0.0)
    python_rates = {}
    with tempfile.TemporaryDirectory() as work:
        for sample in samples:
            # Over the opened file, as the C++ pass is (opening costs
            # 0.1 to 0.3 ms for these files).
            with corvane.open(sample) as raw:
                seconds, (scans, size) = best_of(REPEATS, lambda: corvane_pass(raw))
                arrays = all_arrays(raw)
            joined = np.concatenate(arrays) if arrays else np.empty(0)
            copy_seconds, _ = best_of(REPEATS, lambda: joined.copy())
            totals["scans"] += scans
            totals["bytes"] += size
            totals["corvane"] += seconds
            totals["copy"] += copy_seconds
            python_rates[sample.name] = size / seconds
            pymzml_cells = ("-", "-", "-")
            if have_pymzml:
                mzml = mzml_of(sample, work)
                pymzml_seconds, (pymzml_scans, pymzml_size) = best_of(
                    max(1, REPEATS // 2), lambda: pymzml_pass(mzml))
                if (pymzml_scans, pymzml_size) != (scans, size):
                    print("  %s: pymzml read %d scans, %d bytes; corvane %d, %d"
                          % (sample.name, pymzml_scans, pymzml_size, scans, size))
                totals["pymzml"] += pymzml_seconds
                pymzml_cells = ("%.0f" % (scans / pymzml_seconds),
                                "%.1f" % (size / MB / pymzml_seconds),
                                "%.0fx" % (pymzml_seconds / seconds))
            line(sample.name, scans, "%.1f" % (size / MB), "%.0f" % (scans / seconds),
                 "%.0f" % (size / MB / seconds), pymzml_cells[0], pymzml_cells[1],
                 pymzml_cells[2], "%.0f" % (size / MB / copy_seconds))
    t = totals
    line("all", t["scans"], "%.1f" % (t["bytes"] / MB), "%.0f" % (t["scans"] / t["corvane"]),
         "%.0f" % (t["bytes"] / MB / t["corvane"]),
         "%.0f" % (t["scans"] / t["pymzml"]) if t["pymzml"] else "-",
         "%.1f" % (t["bytes"] / MB / t["pymzml"]) if t["pymzml"] else "-",
         "%.0fx" % (t["pymzml"] / t["corvane"]) if t["pymzml"] else "-",
         "%.0f" % (t["bytes"] / MB / t["copy"]))
    cpp = cpp_passes()
    for name, rate in sorted(cpp.items()):
        if name in python_rates:
            print("%s: C++ reader's pass %.0f MB/s, corvane in Python %.0f MB/s (%.2fx the C++ time)"
                  % (name, rate / MB, python_rates[name] / MB, rate / python_rates[name]))
    if not cpp:
        print("(corvane_bench not found at %s: no C++ comparison)" % CPP_BENCH)
    threads_table(samples)
    return 0


if __name__ == "__main__":
    sys.exit(main())
