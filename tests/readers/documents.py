"""The spectra of an mzML or mzXML document, as plain values, for comparing
what Corvane wrote with what a reader made of it. Reads any writer's mzML
(Corvane's, OpenMS's, ProteoWizard's) and Corvane's mzXML."""

import base64
import gzip
import re
import struct
import xml.etree.ElementTree as ElementTree
import zlib
from dataclasses import dataclass, field

MINUTE = "UO:0000031"
SECOND = "UO:0000010"
SCAN_NUMBER = re.compile(r"(?:^|\s)scan=(\d+)")


@dataclass
class Precursor:
    mz: float
    charge: int | None = None


@dataclass
class Spectrum:
    scan: int
    ms_level: int
    rt_minutes: float | None = None    # as written in minutes, when it was
    rt_seconds: float | None = None    # as written in seconds, when it was
    precursors: list = field(default_factory=list)
    mz: list = field(default_factory=list)
    intensity: list = field(default_factory=list)

    def minutes(self):
        return self.rt_minutes if self.rt_minutes is not None else self.rt_seconds / 60.0


def open_document(path):
    with open(path, "rb") as probe:
        magic = probe.read(2)
    return gzip.open(path, "rb") if magic == b"\x1f\x8b" else open(path, "rb")


def local(tag):
    return tag.rsplit("}", 1)[-1]


def decode(text, precision, compressed, byte_order):
    data = base64.b64decode(text or "")
    if compressed:
        data = zlib.decompress(data)
    code = "f" if precision == 32 else "d"
    count = len(data) // (precision // 8)
    return list(struct.unpack(byte_order + str(count) + code, data))


def scan_number(native_id):
    match = SCAN_NUMBER.search(native_id)
    return int(match.group(1)) if match else None


def params(element):
    """accession -> (value, unit accession) of the element's direct cvParams."""
    found = {}
    for child in element:
        if local(child.tag) == "cvParam":
            found[child.get("accession")] = (child.get("value"), child.get("unitAccession"))
    return found


def read_mzml(path):
    spectra = []
    with open_document(path) as stream:
        for _, element in ElementTree.iterparse(stream, events=("end",)):
            if local(element.tag) != "spectrum":
                continue
            spectra.append(mzml_spectrum(element))
            element.clear()
    return spectra


def mzml_spectrum(element):
    own = params(element)
    spectrum = Spectrum(scan=scan_number(element.get("id")), ms_level=int(own["MS:1000511"][0]))
    for scan in element.iter():
        if local(scan.tag) == "scan":
            value, unit = params(scan).get("MS:1000016", (None, None))
            if value is not None:
                if unit == SECOND:
                    spectrum.rt_seconds = float(value)
                else:
                    spectrum.rt_minutes = float(value)
            break
    for precursor in element.iter():
        if local(precursor.tag) != "precursor":
            continue
        for ion in precursor.iter():
            if local(ion.tag) == "selectedIon":
                ion_params = params(ion)
                charge = ion_params.get("MS:1000041")
                spectrum.precursors.append(Precursor(float(ion_params["MS:1000744"][0]),
                                                     int(charge[0]) if charge else None))
                break
    for array in element.iter():
        if local(array.tag) != "binaryDataArray":
            continue
        array_params = params(array)
        precision = 32 if "MS:1000521" in array_params else 64
        compressed = "MS:1000574" in array_params
        binary = next(child for child in array if local(child.tag) == "binary")
        values = decode(binary.text, precision, compressed, "<")
        if "MS:1000514" in array_params:
            spectrum.mz = values
        elif "MS:1000515" in array_params:
            spectrum.intensity = values
    return spectrum


def read_mzxml(path):
    spectra = []
    with open_document(path) as stream:
        for _, element in ElementTree.iterparse(stream, events=("end",)):
            if local(element.tag) != "scan":
                continue
            spectra.append(mzxml_spectrum(element))
            element.clear()
    return spectra


def mzxml_spectrum(element):
    duration = element.get("retentionTime")
    spectrum = Spectrum(scan=int(element.get("num")), ms_level=int(element.get("msLevel")),
                        rt_seconds=float(duration[2:-1]))
    for child in element:
        if local(child.tag) == "precursorMz":
            charge = child.get("precursorCharge")
            spectrum.precursors.append(Precursor(float(child.text), int(charge) if charge else None))
        elif local(child.tag) == "peaks":
            values = decode(child.text, int(child.get("precision")),
                            child.get("compressionType") == "zlib", ">")
            spectrum.mz = values[0::2]
            spectrum.intensity = values[1::2]
    return spectrum


def read_document(path):
    name = path.lower().removesuffix(".gz")
    return read_mzxml(path) if name.endswith(".mzxml") else read_mzml(path)
