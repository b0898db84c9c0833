"""Files the reader cannot read raise Python exceptions, never crash the
interpreter: files that cannot be opened raise OSError with errno and file
name, damaged files corvane.FormatError (a ValueError) with the file and,
where known, the scan and the offset, whichever value is asked for."""

import errno
import os
import re
import warnings

import pytest

import corvane
from conftest import sample_path


def read_everything(raw):
    """Asks the damaged file for every value; returns the FormatErrors met.
    Anything else than values or FormatError fails the test, and so does a
    failure of one scan's value that does not name that scan."""
    failures = []

    def attempt(read, scan=None):
        try:
            read()
        except corvane.FormatError as error:
            assert scan is None or error.scan == scan, (scan, str(error))
            failures.append(error)

    for read in (lambda: raw.instrument, lambda: raw.created, lambda: raw.scan_counts,
                 lambda: raw.trailer_labels, lambda: raw.tic(), lambda: raw.xic(400.0, ppm=1e5),
                 lambda: raw.spectra(), lambda: raw.scan_table(frame=False),
                 lambda: raw.status_log, lambda: raw.status_log_table(frame=False),
                 lambda: raw.tune_data, lambda: raw.error_log):
        attempt(read)
    for number in range(raw.first_scan, raw.last_scan + 1):
        try:
            scan = raw[number]
        except corvane.FormatError as error:
            assert error.scan == number, (number, str(error))
            failures.append(error)
            continue
        for read in (lambda: scan.filter_text, lambda: scan.precursors, lambda: scan.trailer,
                     lambda: scan.mz, lambda: scan.centroids(), lambda: scan.peaks()):
            attempt(read, number)
    return failures


def check_failure(error, path, size):
    assert isinstance(error, ValueError)
    assert error.filename == str(path)
    assert str(error).startswith(str(path) + ": ")
    assert error.scan is None or isinstance(error.scan, int)
    assert error.offset is None or 0 <= error.offset <= 2**64
    # What the message names, the attributes hold.
    message = str(error)[len(str(path)) + 2:]
    named_scan = re.match(r"scan (\d+): ", message)
    if named_scan:
        assert error.scan == int(named_scan.group(1)), message
    if re.search(r"\b(offset|address) -?\d|at byte \d", message):
        assert error.offset is not None, message


def damaged_copy(tmp_path, name, damage):
    data = bytearray(sample_path(name).read_bytes())
    damaged = damage(data)
    path = tmp_path / ("damaged-" + name)
    path.write_bytes(bytes(damaged))
    return path, len(data)


def truncated(fraction):
    return lambda data: data[:int(len(data) * fraction)]


def patched(fraction, byte, length=64):
    def damage(data):
        start = int(len(data) * fraction)
        data[start:start + length] = bytes([byte]) * len(data[start:start + length])
        return data
    return damage


DAMAGE = [("truncated to %d%%" % int(100 * f), truncated(f)) for f in (0.001, 0.2, 0.5, 0.9, 0.999)]
DAMAGE += [("%02X bytes at %d%%" % (b, int(100 * f)), patched(f, b))
           for f in (0.001, 0.01, 0.05, 0.3, 0.6, 0.95) for b in (0xFF, 0x00)]


@pytest.mark.parametrize("name", ["small.RAW", "sample.raw", "pr.raw", "Thermo-SRM.raw"])
@pytest.mark.parametrize("what,damage", DAMAGE, ids=[what for what, _ in DAMAGE])
def test_damaged_files_raise_format_errors(tmp_path, name, what, damage):
    path, size = damaged_copy(tmp_path, name, damage)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", corvane.UnknownLayoutWarning)
        try:
            raw = corvane.open(path)
        except corvane.FormatError as error:
            check_failure(error, path, size)
            return
        with raw:
            failures = read_everything(raw)
    for error in failures:
        check_failure(error, path, size)


def test_a_damaged_packet_fails_its_own_scan_alone(tmp_path):
    # Bytes of small2.RAW's data packets overwritten at 70% of the file: one
    # packet's chunk header no longer fits its block.
    path, size = damaged_copy(tmp_path, "small2.RAW", patched(0.7, 0xFF))
    failures = []
    with corvane.open(path) as raw:
        for number in range(raw.first_scan, raw.last_scan + 1):
            try:
                raw[number].mz
            except corvane.FormatError as error:
                failures.append((number, error))
        count = len(raw)
    assert failures, "the damaged packet went unnoticed"
    assert len(failures) < count
    for number, error in failures:
        assert error.scan == number
        assert str(error).startswith("%s: scan %d: " % (path, number))
        assert error.offset is not None and 0 < error.offset < size


def test_a_file_cut_short_while_open_fails_the_scan_read_with_its_number(tmp_path):
    path = tmp_path / "shrinking.raw"
    path.write_bytes(sample_path("small2.RAW").read_bytes())
    with corvane.open(path) as raw:
        last = raw.last_scan
        os.truncate(path, path.stat().st_size // 2)
        with pytest.raises(corvane.FormatError) as raised:
            raw[last].mz
    assert "changed while it was read" in str(raised.value)
    assert raised.value.scan == last
    check_failure(raised.value, path, 0)


@pytest.mark.parametrize("content,kind", [
    (b"", "empty"),
    (b"this is not a .RAW file\n" * 100, "text"),
    (b"\x01\xa1" + b"\x00" * 2000, "a header only"),
])
def test_what_is_not_a_raw_file_is_a_format_error(tmp_path, content, kind):
    path = tmp_path / "not.raw"
    path.write_bytes(content)
    with pytest.raises(corvane.FormatError) as raised:
        corvane.open(path)
    check_failure(raised.value, path, len(content))
    assert raised.value.scan is None


def test_files_that_cannot_be_opened_are_os_errors(tmp_path):
    missing = tmp_path / "missing.raw"
    fifo = tmp_path / "fifo.raw"
    os.mkfifo(fifo)
    cases = [(missing, FileNotFoundError, errno.ENOENT), (tmp_path, IsADirectoryError, errno.EISDIR),
             (fifo, OSError, errno.ENODEV)]
    if os.geteuid() != 0:  # root reads whatever the mode says
        locked = tmp_path / "locked.raw"
        locked.write_bytes(sample_path("tsq_quantum.raw").read_bytes())
        locked.chmod(0)
        cases.append((locked, PermissionError, errno.EACCES))
    for path, kind, number in cases:
        with pytest.raises(kind) as raised:
            corvane.open(path)
        assert raised.value.errno == number
        assert raised.value.filename == str(path)
        assert not isinstance(raised.value, corvane.FormatError)


def test_failures_name_files_whose_names_are_not_utf8(tmp_path):
    directory = os.fsencode(str(tmp_path))
    empty = directory + b"/empty\xff.raw"
    open(empty, "wb").close()
    with pytest.raises(corvane.FormatError) as raised:
        corvane.open(empty)
    assert raised.value.filename == os.fsdecode(empty)
    with pytest.raises(FileNotFoundError) as raised:
        corvane.open(directory + b"/missing\xff.raw")
    assert raised.value.filename == os.fsdecode(directory + b"/missing\xff.raw")
    copy = directory + b"/run\xff.raw"
    with open(copy, "wb") as out:
        out.write(sample_path("tsq_quantum.raw").read_bytes())
    raw = corvane.open(copy)
    raw.close()
    with pytest.raises(ValueError, match="closed"):
        raw[1]
    assert "run" in repr(raw)


def test_a_name_with_a_nul_is_a_value_error():
    with pytest.raises(ValueError):
        corvane.open("run\0.raw")
