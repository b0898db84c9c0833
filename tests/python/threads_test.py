"""Threads: separate RawFile objects in separate threads, and one RawFile
shared by several, read the same values as one thread reading alone; a file
closed while other threads read it fails their later reads cleanly."""

import concurrent.futures
import hashlib
import subprocess
import sys
import textwrap
import threading
import warnings

import pytest

import corvane
from conftest import SAMPLES, sample_path

THREADS = 4


def digest_of_scans(raw, numbers):
    """A digest of every value of these scans."""
    digest = hashlib.sha256()
    for number in numbers:
        scan = raw[number]
        digest.update(scan.mz.tobytes())
        digest.update(scan.intensity.tobytes())
        for array in scan.peaks():
            digest.update(array.tobytes())
        centroids = scan.centroids()
        if centroids is not None:
            digest.update(centroids[0].tobytes())
        digest.update(repr((scan.filter_text, sorted(scan.trailer.items()),
                            [(p.mz, p.activations, p.charge) for p in scan.precursors],
                            scan.retention_time, scan.tic)).encode())
    return digest.hexdigest()


def digest_of_file(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", corvane.UnknownLayoutWarning)
        with corvane.open(path) as raw:
            return digest_of_scans(raw, range(raw.first_scan, raw.last_scan + 1))


def test_separate_files_in_separate_threads():
    paths = [sample_path(name) for name in SAMPLES]
    alone = [digest_of_file(path) for path in paths]
    with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
        # Every file twice, so that two threads read the same file at once too.
        together = list(pool.map(digest_of_file, paths + paths))
    assert together == alone + alone


def test_one_file_shared_by_threads():
    path = sample_path("sample.raw")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", corvane.UnknownLayoutWarning)
        with corvane.open(path) as raw:
            numbers = list(range(raw.first_scan, raw.last_scan + 1))
            parts = [numbers[k::THREADS] for k in range(THREADS)]
            alone = [digest_of_scans(raw, part) for part in parts]
            with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
                together = list(pool.map(lambda part: digest_of_scans(raw, part), parts))
                xics = list(pool.map(lambda _: b"".join(a.tobytes() for a in raw.xic(445.12, ppm=20)),
                                     range(THREADS)))
    assert together == alone
    assert len(set(xics)) == 1


# Threads that make the first arrays of a fresh interpreter, one that has not
# imported numpy (pytest's has): the module must have numpy ready before
# any of them asks for it.
FRESH_INTERPRETER = textwrap.dedent("""
    import concurrent.futures, sys
    assert "numpy" not in sys.modules
    import corvane
    paths, shared = sys.argv[1:], corvane.open(sys.argv[1])

    def points(path):
        with corvane.open(path) as raw:
            return sum(len(scan.mz) for scan in raw)

    def points_of_shared(part):
        return sum(len(shared[n].mz) for n in range(shared.first_scan + part, shared.last_scan + 1, 2))

    with concurrent.futures.ThreadPoolExecutor(len(paths)) as pool:
        print(sorted(pool.map(points, paths)))
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        print(sum(pool.map(points_of_shared, range(2))))
""")


def test_threads_in_a_fresh_interpreter_make_arrays():
    paths = [str(sample_path(name)) for name in ("small2.RAW", "tsq_quantum.raw", "pr.raw",
                                                  "Thermo-SRM.raw")]
    for _ in range(3):
        try:
            ran = subprocess.run([sys.executable, "-c", FRESH_INTERPRETER] + paths, timeout=60,
                                 capture_output=True, text=True)
        except subprocess.TimeoutExpired:
            pytest.fail("threads of a fresh interpreter hung")
        assert ran.returncode == 0, ran.stderr
        assert len(ran.stdout.splitlines()) == 2


def test_closing_while_other_threads_read():
    path = sample_path("small2.RAW")
    raw = corvane.open(path)
    started = threading.Barrier(THREADS + 1)
    outcomes = []

    def read():
        started.wait()
        try:
            for _ in range(20):
                for scan in raw:
                    scan.mz
        except ValueError as error:
            assert "closed" in str(error)
            outcomes.append("closed")
        else:
            outcomes.append("done")

    threads = [threading.Thread(target=read) for _ in range(THREADS)]
    for thread in threads:
        thread.start()
    started.wait()
    raw.close()
    for thread in threads:
        thread.join()
    assert len(outcomes) == THREADS
    with pytest.raises(ValueError):
        raw[1]
