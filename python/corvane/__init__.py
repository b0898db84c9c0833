"""Thermo .RAW files in Python, read natively: no .NET, no conversion first.

    import corvane

    with corvane.open("run.raw") as raw:
        print(raw.instrument.model, len(raw), "scans")
        for scan in raw.scans(ms_level=2, rt=(10.0, 20.0)):
            precursor = scan.precursors[0]
            print(scan.number, scan.retention_time, precursor.mz, precursor.charge)
            mz, intensity = scan.mz, scan.intensity  # numpy float64 arrays
        times, intensities = raw.xic(445.12, ppm=10)

Corvane's own reader (the compiled module corvane._corvane) decodes every
value Thermo's library reports, scan by scan, with the GIL released.
See docs/python.md for the whole interface.
"""

import os as _os
from typing import Union as _Union

from ._corvane import (
    Centroids,
    FormatError,
    Instrument,
    Precursor,
    RawFile,
    Scan,
    ScanIterator,
    Spectra,
    UnknownLayoutWarning,
    __version__,
)

__all__ = [
    "Centroids",
    "FormatError",
    "Instrument",
    "Precursor",
    "RawFile",
    "Scan",
    "ScanIterator",
    "Spectra",
    "UnknownLayoutWarning",
    "open",
]


def open(path: _Union[str, bytes, "_os.PathLike[str]", "_os.PathLike[bytes]"]) -> RawFile:
    """Opens the Thermo .RAW file at path: the same as corvane.RawFile(path).

    Use it in a with statement, which closes the file at its end. Raises
    OSError (with errno and filename) when the file cannot be opened, and
    corvane.FormatError when it is not a .RAW file that the reader can read.
    """
    return RawFile(path)
