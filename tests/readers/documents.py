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


POSITIVE_SCAN = "MS:1000130"
NEGATIVE_SCAN = "MS:1000129"
CENTROID_SPECTRUM = "MS:1000127"
PROFILE_SPECTRUM = "MS:1000128"
# The activation's value terms (collision energy, supplemental collision
# energy), as opposed to its method terms.
ACTIVATION_VALUES = {"MS:1000045", "MS:1002680"}
# The activation method terms by their mzXML names.
METHOD_NAMES = {"MS:1000133": "CID", "MS:1000422": "HCD", "MS:1000598": "ETD", "MS:1000250": "ECD",
                "MS:1000599": "PQD", "MS:1000435": "MPD"}
COLLISION_ENERGY = "MS:1000045"
SPECTRUM_TYPES = {"MS:1000579", "MS:1000580", "MS:1000582", "MS:1000583", "MS:1000581",
                  "MS:1000341", "MS:1000326", "MS:1000325"}


@dataclass
class Precursor:
    mz: float
    charge: int | None = None
    # (target, lower offset, upper offset) of the isolation window, when written
    isolation: tuple | None = None
    # The activation: the PSI-MS accessions of its method terms in order
    # (mzML), or the activationMethod (mzXML); None where not written.
    activation: list | str | None = None
    ms_level: int | None = None  # the isolation window's "ms level" (mzML)
    # The first activation's collision energy: the activation's (mzML), the
    # scan's collisionEnergy for the first precursor (mzXML).
    energy: float | None = None
    parent_scan: int | None = None  # spectrumRef (mzML), precursorScanNum (mzXML)

    @property
    def method(self):
        """The name of the first activation, in either format's terms."""
        if isinstance(self.activation, list):
            return next((METHOD_NAMES[a] for a in self.activation if a in METHOD_NAMES), None)
        return self.activation


@dataclass
class Spectrum:
    scan: int
    ms_level: int
    rt_minutes: float | None = None    # as written in minutes, when it was
    rt_seconds: float | None = None    # as written in seconds, when it was
    precursors: list = field(default_factory=list)
    mz: list = field(default_factory=list)
    intensity: list = field(default_factory=list)
    # The scan's description, None where the document does not say it.
    polarity: str | None = None         # "+" or "-"
    spectrum_type: str | None = None    # the PSI-MS accession (mzML)
    centroided: bool | None = None
    filter: str | None = None
    tic: float | None = None
    base_peak_mz: float | None = None
    base_peak_intensity: float | None = None
    scan_windows: list = field(default_factory=list)  # (low, high)
    configuration: str | None = None    # instrumentConfigurationRef of the scan (mzML)
    scan_type: str | None = None        # scanType (mzXML)

    def is_srm(self):
        return self.spectrum_type == "MS:1000583" or self.scan_type == "SRM"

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
    # An empty array is no bytes, compressed or not.
    if compressed and data:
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


def number(found, accession):
    value = found.get(accession)
    return float(value[0]) if value else None


def mzml_spectrum(element):
    own = params(element)
    spectrum = Spectrum(scan=scan_number(element.get("id")), ms_level=int(own["MS:1000511"][0]))
    if POSITIVE_SCAN in own:
        spectrum.polarity = "+"
    elif NEGATIVE_SCAN in own:
        spectrum.polarity = "-"
    spectrum.spectrum_type = next((accession for accession in own if accession in SPECTRUM_TYPES), None)
    if CENTROID_SPECTRUM in own or PROFILE_SPECTRUM in own:
        spectrum.centroided = CENTROID_SPECTRUM in own
    spectrum.tic = number(own, "MS:1000285")
    spectrum.base_peak_mz = number(own, "MS:1000504")
    spectrum.base_peak_intensity = number(own, "MS:1000505")
    for scan in element.iter():
        if local(scan.tag) == "scan":
            scan_params = params(scan)
            spectrum.configuration = scan.get("instrumentConfigurationRef")
            value, unit = scan_params.get("MS:1000016", (None, None))
            if value is not None:
                if unit == SECOND:
                    spectrum.rt_seconds = float(value)
                else:
                    spectrum.rt_minutes = float(value)
            if "MS:1000512" in scan_params:
                spectrum.filter = scan_params["MS:1000512"][0]
            for window in scan.iter():
                if local(window.tag) == "scanWindow":
                    limits = params(window)
                    spectrum.scan_windows.append((number(limits, "MS:1000501"), number(limits, "MS:1000500")))
            break
    for precursor in element.iter():
        if local(precursor.tag) != "precursor":
            continue
        isolation, level, activation, energy = None, None, None, None
        parent = scan_number(precursor.get("spectrumRef") or "")
        for child in precursor:
            if local(child.tag) == "isolationWindow":
                limits = params(child)
                isolation = tuple(number(limits, a) for a in ("MS:1000827", "MS:1000828", "MS:1000829"))
                level = next((int(p.get("value")) for p in child
                              if local(p.tag) == "userParam" and p.get("name") == "ms level"), None)
            elif local(child.tag) == "activation":
                activation_params = params(child)
                activation = [a for a in activation_params if a not in ACTIVATION_VALUES]
                energy = number(activation_params, COLLISION_ENERGY)
        for ion in precursor.iter():
            if local(ion.tag) == "selectedIon":
                ion_params = params(ion)
                charge = ion_params.get("MS:1000041")
                spectrum.precursors.append(Precursor(float(ion_params["MS:1000744"][0]),
                                                     int(charge[0]) if charge else None, isolation,
                                                     activation, level, energy, parent))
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


def read_mzml_chromatograms(path):
    """id -> (precursor target, product (target, lower, upper), times, intensities)
    of every chromatogram."""
    found = {}
    with open_document(path) as stream:
        for _, element in ElementTree.iterparse(stream, events=("end",)):
            if local(element.tag) == "spectrum":
                element.clear()
            if local(element.tag) != "chromatogram":
                continue
            windows = {}
            for part in ("precursor", "product"):
                for child in element:
                    if local(child.tag) == part:
                        for window in child.iter():
                            if local(window.tag) == "isolationWindow":
                                limits = params(window)
                                windows[part] = tuple(number(limits, a)
                                                      for a in ("MS:1000827", "MS:1000828", "MS:1000829"))
            arrays = {}
            for array in element.iter():
                if local(array.tag) == "binaryDataArray":
                    array_params = params(array)
                    precision = 32 if "MS:1000521" in array_params else 64
                    binary = next(child for child in array if local(child.tag) == "binary")
                    values = decode(binary.text, precision, "MS:1000574" in array_params, "<")
                    arrays["time" if "MS:1000595" in array_params else "intensity"] = values
            found[element.get("id")] = (windows.get("precursor"), windows.get("product"),
                                        arrays.get("time", []), arrays.get("intensity", []))
            element.clear()
    return found


def read_mzml_header(path):
    """The run's description before its spectra: startTimeStamp, the
    referenceable instrument params (accession -> (name, value)), each
    instrument configuration's analyzer accessions by id, and the run's
    default configuration."""
    header = {"startTimeStamp": None, "instrument": {}, "instrumentUserParams": {}, "configurations": {},
              "default": None}
    with open_document(path) as stream:
        for event, element in ElementTree.iterparse(stream, events=("start", "end")):
            tag = local(element.tag)
            if event == "start" and tag == "run":
                header["startTimeStamp"] = element.get("startTimeStamp")
                header["default"] = element.get("defaultInstrumentConfigurationRef")
            if event == "start" and tag == "spectrumList":
                break
            if event != "end":
                continue
            if tag == "referenceableParamGroup":
                for child in element:
                    if local(child.tag) == "cvParam":
                        header["instrument"][child.get("accession")] = (child.get("name"), child.get("value"))
                    elif local(child.tag) == "userParam":
                        header["instrumentUserParams"][child.get("name")] = child.get("value")
            elif tag == "instrumentConfiguration":
                analyzers = []
                for analyzer in element.iter():
                    if local(analyzer.tag) == "analyzer":
                        analyzers += list(params(analyzer))
                header["configurations"][element.get("id")] = analyzers
    return header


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
    spectrum.polarity = element.get("polarity")
    spectrum.scan_type = element.get("scanType")
    spectrum.filter = element.get("filterLine")
    if element.get("centroided") is not None:
        spectrum.centroided = element.get("centroided") == "1"
    for attribute, name in (("totIonCurrent", "tic"), ("basePeakMz", "base_peak_mz"),
                            ("basePeakIntensity", "base_peak_intensity")):
        if element.get(attribute) is not None:
            setattr(spectrum, name, float(element.get(attribute)))
    for child in element:
        if local(child.tag) == "precursorMz":
            charge = child.get("precursorCharge")
            parent = child.get("precursorScanNum")
            spectrum.precursors.append(Precursor(float(child.text), int(charge) if charge else None,
                                                 activation=child.get("activationMethod"),
                                                 parent_scan=int(parent) if parent else None))
        elif local(child.tag) == "peaks":
            values = decode(child.text, int(child.get("precision")),
                            child.get("compressionType") == "zlib", ">")
            spectrum.mz = values[0::2]
            spectrum.intensity = values[1::2]
    if spectrum.precursors and element.get("collisionEnergy") is not None:
        spectrum.precursors[0].energy = float(element.get("collisionEnergy"))
    return spectrum


def read_document(path):
    name = path.lower().removesuffix(".gz")
    return read_mzxml(path) if name.endswith(".mzxml") else read_mzml(path)
