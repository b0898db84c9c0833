"""What the quality report's tests share: every shared sample .RAW file, the
vendor library's dump of it, the PSI-MS vocabulary and the mzQC schema (all
in CORVANE_SHARED_DIR, by default ../shared beside the repository), and each
sample's report, written once per test process. A test whose files are
missing skips with a message."""

import atexit
import functools
import gzip
import json
import os
import pathlib
import shutil
import tempfile

import pytest

REPOSITORY = pathlib.Path(__file__).resolve().parents[3]


def shared_dir() -> pathlib.Path:
    return pathlib.Path(os.environ.get("CORVANE_SHARED_DIR") or REPOSITORY.parent / "shared")


def raw_dir() -> pathlib.Path:
    return shared_dir() / "data" / "raw"


def sample_names():
    """Every .RAW file of the shared samples (an empty list when there are none)."""
    directory = raw_dir()
    if not directory.is_dir():
        return []
    return sorted(path.name for path in directory.iterdir() if path.suffix.lower() == ".raw")


def sample_path(name) -> pathlib.Path:
    path = raw_dir() / name
    if not path.is_file():
        pytest.skip("sample %s not found under %s (set CORVANE_SHARED_DIR)" % (name, raw_dir()))
    return path


@functools.lru_cache(maxsize=2)
def dump_of(name):
    stem = name.rsplit(".", 1)[0]
    directory = shared_dir() / "data" / "oracle"
    for path, opener in ((directory / (stem + ".json.gz"), gzip.open),
                         (directory / (stem + ".json"), open)):
        if path.is_file():
            with opener(path, "rt", encoding="utf-8") as text:
                return json.load(text)
    pytest.skip("vendor dump of %s not found under %s" % (name, directory))


def standard(name) -> pathlib.Path:
    path = shared_dir() / "data" / "standards" / name
    if not path.is_file():
        pytest.skip("%s not found under %s" % (name, path.parent))
    return path


@functools.lru_cache(maxsize=1)
def vocabulary():
    """accession -> name of every term of the shared PSI-MS OBO (with its
    units), and the OBO's data version."""
    terms, version, accession = {}, None, None
    with open(standard("psi-ms.obo"), encoding="utf-8") as obo:
        for line in obo:
            if line.startswith("data-version:"):
                version = line.split(":", 1)[1].strip()
            elif line.startswith("id: "):
                accession = line[4:].strip()
            elif line.startswith("name: ") and accession:
                terms[accession] = line[6:].strip()
                accession = None
            elif line.startswith("["):
                accession = None
    return terms, version


@functools.lru_cache(maxsize=1)
def schema():
    with open(standard("mzqc_schema.json"), encoding="utf-8") as text:
        return json.load(text)


_OUTPUT = tempfile.mkdtemp(prefix="corvane-qc-test-")
atexit.register(shutil.rmtree, _OUTPUT, ignore_errors=True)


@functools.lru_cache(maxsize=None)
def report_of(name):
    """The sample's report, written by corvane.qc into a directory of the
    test process: (corvane.qc.report.Report, page text, mzQC document)."""
    from corvane.qc import report
    from corvane.qc.cli import write_atomically

    path = sample_path(name)
    result = report.run_report(str(path), os.path.join(_OUTPUT, name.rsplit(".", 1)[0]),
                               write_atomically)
    with open(result.page, encoding="utf-8") as text:
        page = text.read()
    with open(result.mzqc, encoding="utf-8") as text:
        document = json.load(text)
    return result, page, document
