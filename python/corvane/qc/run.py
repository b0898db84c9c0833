"""One pass over a run: every scan's values that the quality report needs,
gathered into numpy arrays, and the chromatograms of its SRM transitions and
SIM windows.

Only an SRM scan's mass list is read (its transitions' intensities are in it),
and it is dropped as soon as the scan's points are summed: the memory the pass
needs grows with the number of scans, not with their peaks.
"""

import dataclasses
import datetime
import hashlib
import os
import re
import warnings
from array import array
from typing import Dict, List, Optional, Tuple

import numpy as np

import corvane

# The trailer-extra fields read, by their labels as the instruments store
# them. Instruments name the lock-mass correction in two ways.
INJECTION_TIME = "Ion Injection Time (ms):"
MAX_INJECTION_TIME = "Max. Ion Time (ms):"
LOCK_MASS_CORRECTIONS = ("LM m/z-Correction (ppm):", "LM Correction (ppm):")
LOCK_MASSES_FOUND = "Number of LM Found:"
ELAPSED_SCAN_TIME = "Elapsed Scan Time (sec):"

# Scan modes, as the filter text names them.
FULL, SIM, SRM = "full", "SIM", "SRM"

_PRECURSOR_MASS = re.compile(r"\d+(?:\.\d+)?@")
_RANGES = re.compile(r"\s*\[([^\]]*)\]\s*$")
_SRM_PARENT = re.compile(r"\bSRM ms\d+ (\d+(?:\.\d+)?)")


@dataclasses.dataclass
class Trace:
    """The chromatogram of one SRM transition or SIM window."""

    label: str
    times: "array[float]" = dataclasses.field(default_factory=lambda: array("d"))
    intensities: "array[float]" = dataclasses.field(default_factory=lambda: array("d"))


@dataclasses.dataclass
class Run:
    """What the report knows of a run. Per-scan arrays are in scan order;
    NaN (or 0 for `charge`) where a scan has no such value."""

    path: str
    name: str
    size: int
    sha1: str
    created: Optional[datetime.datetime]
    format_version: int
    instrument: Dict[str, str]
    start_time: float  # minutes, as the run header records it
    end_time: float
    number: np.ndarray
    rt: np.ndarray  # minutes
    ms_level: np.ndarray
    tic: np.ndarray
    base_peak_intensity: np.ndarray
    injection_time: np.ndarray  # ms
    max_injection_time: np.ndarray  # ms
    lock_mass_correction: np.ndarray  # ppm
    lock_masses_found: np.ndarray
    scan_time: np.ndarray  # s, the trailer's elapsed scan time
    precursor_mz: np.ndarray  # the last precursor's, for scans of MS level 2 and above
    charge: np.ndarray  # 0 where the instrument determined none
    mode: List[str]  # per scan: FULL, SIM, SRM, or None where the filter text is unknown
    event: np.ndarray  # per scan, an index into `events`
    events: List[str]
    traces: List[Trace]  # SRM transitions and SIM windows, in order of first scan
    trailer_fields: Dict[str, Optional[str]]  # what the trailer has: INJECTION_TIME... -> label or None
    unknown_filter_texts: int


def readable(text: str) -> str:
    """A file name as text to show: a name that is not UTF-8 (os.fsdecode
    keeps its bytes as surrogates) with U+FFFD for each byte sequence that
    is not."""
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def event_label(filter_text: Optional[str], ms_level: int, analyzer) -> str:
    """The scan's event as the method defines it: its filter text without the
    precursor masses a data-dependent scan picked and without its scan range,
    so that every MS2 scan of one kind counts as one event."""
    if filter_text is None:
        return "MS%d %s (filter text not known)" % (ms_level, analyzer or "")
    return _PRECURSOR_MASS.sub("*@", _RANGES.sub("", filter_text))


def scan_mode(filter_text: Optional[str]) -> Optional[str]:
    if filter_text is None:
        return None
    words = filter_text.split()
    if SRM in words:
        return SRM
    if SIM in words:
        return SIM
    return FULL


def mass_ranges(filter_text: str) -> List[Tuple[float, float]]:
    """The `[low-high, ...]` ranges at the end of a filter text."""
    match = _RANGES.search(filter_text)
    ranges = []
    if match:
        for part in match.group(1).split(","):
            low, _, high = part.strip().partition("-")
            try:
                ranges.append((float(low), float(high)))
            except ValueError:
                return []
    return ranges


def _file_sha1(path: str) -> str:
    digest = hashlib.sha1()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def _number(value) -> float:
    """A numeric trailer value as float; NaN for a text, a flag or no value."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return float("nan")
    return float(value)


class _Traces:
    """The SRM transitions' and SIM windows' chromatograms, by filter text."""

    def __init__(self):
        self.by_key: Dict[Tuple[str, int], Trace] = {}

    def add(self, key: str, index: int, label: str, time: float, intensity: float):
        trace = self.by_key.get((key, index))
        if trace is None:
            trace = self.by_key[(key, index)] = Trace(label)
        trace.times.append(time)
        trace.intensities.append(intensity)

    def add_srm(self, scan, filter_text: str, time: float):
        parent = _SRM_PARENT.search(filter_text)
        ranges = mass_ranges(filter_text)
        if parent is None or not ranges:
            return
        polarity = scan.polarity or ""
        mz, intensity = scan.mz, scan.intensity
        for index, (low, high) in enumerate(ranges):
            inside = (mz >= low) & (mz <= high)
            label = "%s%s \u2192 %g-%g" % (polarity, parent.group(1), low, high)
            self.add(filter_text, index, label, time, float(intensity[inside].sum()))

    def add_sim(self, scan, filter_text: str, time: float):
        ranges = mass_ranges(filter_text)
        window = ", ".join("%g-%g" % pair for pair in ranges) or filter_text
        self.add(filter_text, 0, "%sSIM %s" % (scan.polarity or "", window), time, scan.tic)


def read_run(path: str) -> Run:
    """Reads every scan of the .RAW file at `path` once. Raises OSError or
    corvane.FormatError as corvane.open does."""
    with corvane.open(path) as raw:
        labels = set(raw.trailer_labels)
        fields = {
            INJECTION_TIME: INJECTION_TIME if INJECTION_TIME in labels else None,
            MAX_INJECTION_TIME: MAX_INJECTION_TIME if MAX_INJECTION_TIME in labels else None,
            LOCK_MASS_CORRECTIONS[0]: next((l for l in LOCK_MASS_CORRECTIONS if l in labels), None),
            LOCK_MASSES_FOUND: LOCK_MASSES_FOUND if LOCK_MASSES_FOUND in labels else None,
            ELAPSED_SCAN_TIME: ELAPSED_SCAN_TIME if ELAPSED_SCAN_TIME in labels else None,
        }
        wanted = [(key, label) for key, label in fields.items() if label is not None]
        columns = {key: array("d") for key in fields}
        number, level, charge, event = array("l"), array("b"), array("l"), array("l")
        rt, tic, base_peak, precursor_mz = array("d"), array("d"), array("d"), array("d")
        modes: List[Optional[str]] = []
        events: Dict[str, int] = {}
        traces = _Traces()
        unknown_filter_texts = 0
        nan = float("nan")
        with warnings.catch_warnings():
            # A scan whose filter text is not known is counted and said once.
            warnings.simplefilter("ignore", corvane.UnknownLayoutWarning)
            for scan in raw:
                number.append(scan.number)
                ms_level = scan.ms_level
                level.append(ms_level)
                time = scan.retention_time
                rt.append(time)
                tic.append(scan.tic)
                base_peak.append(scan.base_peak_intensity)
                precursors = scan.precursors if ms_level >= 2 else []
                if precursors:
                    last = precursors[-1]
                    precursor_mz.append(last.mz)
                    charge.append(last.charge or 0)
                else:
                    precursor_mz.append(nan)
                    charge.append(0)
                if wanted:
                    trailer = scan.trailer
                    for key, label in wanted:
                        columns[key].append(_number(trailer.get(label)))
                filter_text = scan.filter_text
                if filter_text is None:
                    unknown_filter_texts += 1
                mode = scan_mode(filter_text)
                modes.append(mode)
                label = event_label(filter_text, ms_level, scan.analyzer)
                event.append(events.setdefault(label, len(events)))
                if mode == SRM:
                    traces.add_srm(scan, filter_text, time)
                elif mode == SIM:
                    traces.add_sim(scan, filter_text, time)
        count = len(number)

        def column(key):
            values = columns[key]
            return np.frombuffer(values, dtype=np.float64) if len(values) else np.full(count, nan)

        instrument = raw.instrument
        return Run(
            path=path,
            name=os.path.basename(path),
            size=os.path.getsize(path),
            sha1=_file_sha1(path),
            created=raw.created,
            format_version=raw.format_version,
            instrument={
                "model": instrument.model,
                "name": instrument.name,
                "serial number": instrument.serial_number,
                "software version": instrument.software_version,
                "hardware version": instrument.hardware_version,
            },
            start_time=raw.start_time,
            end_time=raw.end_time,
            number=np.frombuffer(number, dtype=np.int64 if number.itemsize == 8 else np.int32),
            rt=np.frombuffer(rt, dtype=np.float64),
            ms_level=np.frombuffer(level, dtype=np.int8),
            tic=np.frombuffer(tic, dtype=np.float64),
            base_peak_intensity=np.frombuffer(base_peak, dtype=np.float64),
            injection_time=column(INJECTION_TIME),
            max_injection_time=column(MAX_INJECTION_TIME),
            lock_mass_correction=column(LOCK_MASS_CORRECTIONS[0]),
            lock_masses_found=column(LOCK_MASSES_FOUND),
            scan_time=column(ELAPSED_SCAN_TIME),
            precursor_mz=np.frombuffer(precursor_mz, dtype=np.float64),
            charge=np.frombuffer(charge, dtype=np.int64 if charge.itemsize == 8 else np.int32),
            mode=modes,
            event=np.frombuffer(event, dtype=np.int64 if event.itemsize == 8 else np.int32),
            events=list(events),
            traces=list(traces.by_key.values()),
            trailer_fields=fields,
            unknown_filter_texts=unknown_filter_texts,
        )
