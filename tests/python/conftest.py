"""What the Python module's tests share: the sample .RAW files and
the vendor library's dumps of them (in CORVANE_SHARED_DIR, by default
../shared beside the repository). A test that needs a missing file skips
with a message saying so."""

import functools
import gzip
import json
import os
import pathlib
import sys

import pytest

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]

# The vendor dumps' isolation stages, which the reader tests use as well.
sys.path.insert(0, str(REPOSITORY / "tests" / "support"))
from vendorstages import isolation_stages  # noqa: E402,F401

# Every shared sample, by its file name in data/raw.
SAMPLES = [
    "small.RAW",
    "small2.RAW",
    "100225.raw",
    "sample.raw",
    "pr.raw",
    "Thermo-SRM.raw",
    "tsq_quantum.raw",
    "5x_8.raw",
    "Angiotensin_325-ETD.raw",
    "ScanDescriptionTestData.raw",
    "LowResMS1ScanForDecon.raw",
    "5x_7.raw",
    "ginkgotoxin-ms-positive.raw",
    "arginine_MS3_cid_hcd.raw",
]


def shared_dir():
    return pathlib.Path(os.environ.get("CORVANE_SHARED_DIR") or REPOSITORY.parent / "shared")


def sample_path(name):
    """The sample's path; skips the test when it is missing."""
    path = shared_dir() / "data" / "raw" / name
    if not path.is_file():
        pytest.skip("sample %s not found under %s (set CORVANE_SHARED_DIR)" % (name, shared_dir()))
    return path


@functools.lru_cache(maxsize=1)
def _load_dump(stem):
    directory = shared_dir() / "data" / "oracle"
    for path, opener in ((directory / (stem + ".json.gz"), gzip.open),
                         (directory / (stem + ".json"), open)):
        if path.is_file():
            with opener(path, "rt", encoding="utf-8") as text:
                return json.load(text)
    return None


def dump_of(name):
    """The vendor library's dump of the sample; skips the test when it is missing."""
    dump = _load_dump(name.rsplit(".", 1)[0])
    if dump is None:
        pytest.skip("vendor dump of %s not found under %s (set CORVANE_SHARED_DIR)"
                    % (name, shared_dir()))
    return dump


def number(value):
    """A double as the dumps write it: a number, or "NaN", "Infinity", "-Infinity"."""
    return float(value) if isinstance(value, str) else value
