"""corvane-qc as a user runs it (python3 -m corvane.qc, the process): the
outputs of each run and of the set, a damaged file failing alone, progress,
messages and exit status as corvane-convert gives them, names that meet."""

import json
import os
import pty
import shutil
import signal
import subprocess
import sys

import pytest

from qcsupport import sample_path

# Small samples of different kinds: a triple quadrupole's, an ETD run, parent scans.
GOOD = ["tsq_quantum.raw", "Angiotensin_325-ETD.raw"]


def qc(*arguments, stderr=subprocess.PIPE, cwd=None):
    return subprocess.run([sys.executable, "-m", "corvane.qc", *map(str, arguments)],
                          stdout=subprocess.PIPE, stderr=stderr, cwd=cwd, timeout=300)


@pytest.fixture
def inputs(tmp_path):
    """A directory of two good runs, a truncated copy of one and a text file named .raw."""
    directory = tmp_path / "in"
    directory.mkdir()
    for name in GOOD:
        shutil.copy(sample_path(name), directory / name)
    data = (directory / GOOD[0]).read_bytes()
    (directory / "cut.raw").write_bytes(data[: len(data) // 3])
    (directory / "notes.raw").write_text("not a run\n")
    (directory / ".hidden.raw").write_bytes(data)
    (directory / "readme.txt").write_text("left alone\n")
    return directory


def test_a_damaged_file_fails_alone_and_the_set_is_reported(inputs, tmp_path):
    out = tmp_path / "out"
    finished = qc("-o", out, inputs)
    errors = finished.stderr.decode().splitlines()
    assert finished.returncode == 1, errors
    stems = [name.rsplit(".", 1)[0] for name in GOOD]
    assert sorted(os.listdir(out)) == sorted(
        ["index.html", "index.mzQC"] + [s + ".qc.html" for s in stems] + [s + ".mzQC" for s in stems])
    for name in ("cut.raw", "notes.raw"):
        failure = [line for line in errors if line.startswith("corvane-qc: %s/%s: " % (inputs, name))]
        assert len(failure) == 1, errors
        # The reason is said once, not with the file's name again.
        assert str(inputs / name) not in failure[0][len("corvane-qc: ") + len(str(inputs / name)):]
    for name in GOOD:
        assert any(line.endswith("] %s -> %s" % (inputs / name, out / (name.rsplit(".", 1)[0] + ".qc.html")))
                   and line.startswith("[") for line in errors), errors
    assert errors[-1] == "corvane-qc: 2 of 4 files failed"
    document = json.loads((out / "index.mzQC").read_text())
    assert [q["metadata"]["inputFiles"][0]["name"] for q in document["mzQC"]["runQualities"]] == [
        "tsq_quantum.raw", "Angiotensin_325-ETD.raw"]  # acquired 2016, then 2018
    index = (out / "index.html").read_text()
    assert "cut.raw" in index and "notes.raw" in index


def test_quiet_prints_only_failures(inputs, tmp_path):
    finished = qc("-q", "-o", tmp_path / "out", inputs)
    errors = finished.stderr.decode().splitlines()
    assert finished.returncode == 1
    assert all(line.startswith("corvane-qc: ") for line in errors)
    assert len(errors) == 3


def test_one_run_beside_its_input_and_no_index(tmp_path):
    run = tmp_path / GOOD[0]
    shutil.copy(sample_path(GOOD[0]), run)
    finished = qc(run)
    assert finished.returncode == 0, finished.stderr
    assert sorted(os.listdir(tmp_path)) == sorted([GOOD[0], "tsq_quantum.qc.html", "tsq_quantum.mzQC"])


@pytest.mark.parametrize("arguments, status, message", [
    ([], 2, "usage: corvane-qc"),
    (["-j", "0", "x.raw"], 2, "not a number of jobs: '0'"),
    (["--no-such-option", "x.raw"], 2, "unrecognized arguments"),
    (["/nonexistent/run.raw"], 1, "corvane-qc: /nonexistent/run.raw: No such file or directory"),
])
def test_usage_and_missing_inputs(arguments, status, message):
    finished = qc(*arguments)
    assert finished.returncode == status
    assert message in finished.stderr.decode()


def test_an_empty_directory_is_no_failure(tmp_path):
    finished = qc(tmp_path)
    assert finished.returncode == 0
    assert finished.stderr.decode() == "corvane-qc: no .RAW files found\n"


def test_names_that_meet_are_told_apart(tmp_path):
    """run.RAW and run.raw of one directory are reported under their whole
    names, and so is run.RAW.raw, which would meet the first then, as
    corvane-convert names its outputs; two runs of one stem from two
    directories cannot share -o."""
    names = ("run.RAW", "run.raw", "run.RAW.raw")
    for name in names:
        shutil.copy(sample_path(GOOD[0]), tmp_path / name)
    plan = qc("--plan", tmp_path)
    assert plan.stdout.decode().splitlines() == sorted(
        "%s\t%s.qc.html\t%s.mzQC" % (tmp_path / name, tmp_path / name, tmp_path / name)
        for name in names)
    finished = qc(tmp_path)
    assert finished.returncode == 0, finished.stderr
    for name in names:
        assert (tmp_path / (name + ".qc.html")).is_file() and (tmp_path / (name + ".mzQC")).is_file()
    assert (tmp_path / "index.html").is_file()
    other = tmp_path / "other"
    other.mkdir()
    shutil.copy(sample_path(GOOD[0]), other / "run.raw")
    finished = qc("-o", tmp_path / "out", tmp_path / "run.raw", other / "run.raw")
    assert finished.returncode == 2
    assert "would share the report" in finished.stderr.decode()
    assert not (tmp_path / "out").exists()


def test_progress_on_a_terminal_is_one_live_line(tmp_path):
    shutil.copy(sample_path(GOOD[0]), tmp_path / GOOD[0])
    leader, follower = pty.openpty()
    try:
        finished = qc(tmp_path / GOOD[0], stderr=follower)
        os.close(follower)
        follower = None
        shown = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
    finally:
        os.close(leader)
        if follower is not None:
            os.close(follower)
    assert finished.returncode == 0
    assert b"\r\x1b[K[1/1] " + GOOD[0].encode() in shown
    assert shown.endswith(b"\r\x1b[K")  # the live line is cleared at the end


def test_an_earlier_report_stays_when_the_run_now_fails(tmp_path):
    run = tmp_path / "run.raw"
    shutil.copy(sample_path(GOOD[0]), run)
    assert qc(run).returncode == 0
    before = (tmp_path / "run.mzQC").read_bytes()
    data = run.read_bytes()
    run.write_bytes(data[: len(data) // 2])
    assert qc(run).returncode == 1
    assert (tmp_path / "run.mzQC").read_bytes() == before
    assert not [name for name in os.listdir(tmp_path) if name.endswith(".part")]


@pytest.mark.parametrize("signal_number, status, jobs", [
    (signal.SIGTERM, 143, 1), (signal.SIGINT, 130, 1), (signal.SIGTERM, 143, 2)])
def test_a_signal_stops_the_run_and_leaves_no_half_file(tmp_path, signal_number, status, jobs):
    source = sample_path("sample.raw")
    for k in range(6):
        shutil.copy(source, tmp_path / ("run%d.raw" % k))
    process = subprocess.Popen([sys.executable, "-m", "corvane.qc", "-j", str(jobs), "-o",
                                str(tmp_path / "out"), str(tmp_path)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    first = process.stderr.readline()  # the first run's report is written
    assert first.startswith(b"[1/6] ")
    process.send_signal(signal_number)
    rest = process.stderr.read().decode()
    assert process.wait(timeout=120) == status
    assert rest.endswith("corvane-qc: interrupted by %s\n" % signal.Signals(signal_number).name)
    written = os.listdir(tmp_path / "out")
    assert not [name for name in written if name.startswith(".") or name.endswith(".part")]
    assert "index.html" not in written


def test_runs_of_two_directories_that_share_a_name(tmp_path):
    """Reported beside each; the index, beside the first, links both and
    names them apart, as mzQC wants its labels and input file names unique."""
    for directory in ("a", "b"):
        (tmp_path / directory).mkdir()
        shutil.copy(sample_path(GOOD[0]), tmp_path / directory / "run.raw")
    finished = qc(tmp_path / "a" / "run.raw", tmp_path / "b" / "run.raw")
    assert finished.returncode == 0, finished.stderr
    index = (tmp_path / "a" / "index.html").read_text()
    assert 'href="run.qc.html"' in index and 'href="../b/run.qc.html"' in index
    runs = json.loads((tmp_path / "a" / "index.mzQC").read_text())["mzQC"]["runQualities"]
    labels = [run["metadata"]["label"] for run in runs]
    names = [run["metadata"]["inputFiles"][0]["name"] for run in runs]
    assert sorted(labels) == ["../b/run", "run"] and sorted(names) == sorted(labels)


def test_a_name_that_is_not_utf8(tmp_path):
    """Reported under its own bytes; the page and the document show it with
    U+FFFD for the byte that is not UTF-8, and locate it by its bytes."""
    directory = os.fsencode(tmp_path)
    shutil.copy(sample_path(GOOD[0]), os.path.join(directory, b"caf\xe9.raw"))
    finished = subprocess.run([sys.executable, "-m", "corvane.qc", directory], timeout=300,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert finished.returncode == 0, finished.stderr
    assert sorted(os.listdir(directory)) == [b"caf\xe9.mzQC", b"caf\xe9.qc.html", b"caf\xe9.raw"]
    quality = json.loads(open(os.path.join(directory, b"caf\xe9.mzQC"), "rb").read())
    entry = quality["mzQC"]["runQualities"][0]["metadata"]["inputFiles"][0]
    assert entry["name"] == "caf\ufffd.raw" and entry["location"].endswith("/caf%E9.raw")
    page = open(os.path.join(directory, b"caf\xe9.qc.html"), "rb").read().decode("utf-8")
    assert "<h1>caf\ufffd.raw</h1>" in page


def test_reports_of_several_jobs_equal_those_of_one(inputs, tmp_path):
    """-j 2: the same documents (but for their creation dates), the same
    failures and index."""
    outputs = {}
    for jobs in (1, 2):
        out = tmp_path / ("out%d" % jobs)
        finished = qc("-q", "-j", jobs, "-o", out, inputs)
        assert finished.returncode == 1
        outputs[jobs] = (sorted(finished.stderr.decode().splitlines()), {
            name: [line for line in (out / name).read_text().splitlines() if "creationDate" not in line]
            for name in os.listdir(out) if name.endswith(".mzQC")})
    assert outputs[1] == outputs[2]
    assert len(outputs[2][1]) == 3
