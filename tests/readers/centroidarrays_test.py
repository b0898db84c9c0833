"""The instrument's centroids in the mzML documents, read back: the default
peak source (the instrument's centroids where a scan has them), the
centroids' noise, baseline, resolution and charge arrays of
--centroid-arrays bit for bit against the vendor library's centroid dumps,
and the base-peak chromatogram against the scans' base peak intensities;
then what pymzml and OpenMS make of them.

  centroidarrays_test.py DRIVER SHARED_DIR oracle|pymzml|openms
"""

import base64
import gzip
import json
import os
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import documents  # noqa: E402
import testmain  # noqa: E402
from testmain import skip  # noqa: E402

# The arrays --centroid-arrays adds, by accession: the dump's field and the
# struct code of the written values.
ARRAYS = {"MS:1002742": ("noises", "f"), "MS:1002530": ("baselines", "f"),
          "MS:1002529": ("resolutions", "f"), "MS:1000516": ("charges", "i")}
BASE_PEAK_CHROMATOGRAM = "MS:1000628"


def local(tag):
    return tag.rsplit("}", 1)[-1]


def accessions(element):
    return {child.get("accession") for child in element if local(child.tag) == "cvParam"}


def decoded(array, code):
    terms = accessions(array)
    binary = next(child for child in array if local(child.tag) == "binary")
    data = base64.b64decode(binary.text or "")
    if "MS:1000574" in terms:
        data = zlib.decompress(data)
    if code == "f" and "MS:1000523" in terms:
        code = "d"
    if code == "i" and "MS:1000522" in terms:  # OpenMS writes 64-bit integers
        code = "q"
    width = struct.calcsize(code)
    return list(struct.unpack("<%d%s" % (len(data) // width, code), data))


def written_arrays(path):
    """scan -> {dump field: values} of the centroid arrays of each spectrum,
    and id -> (terms, times, intensities) of each chromatogram."""
    spectra, chromatograms = {}, {}
    with open(path, "rb") as stream:
        for _, element in ElementTree.iterparse(stream, events=("end",)):
            tag = local(element.tag)
            if tag == "spectrum":
                found = {}
                for array in element.iter():
                    if local(array.tag) != "binaryDataArray":
                        continue
                    term = next((t for t in accessions(array) if t in ARRAYS), None)
                    if term is not None:
                        field, code = ARRAYS[term]
                        found[field] = decoded(array, code)
                spectra[int(element.get("id").rsplit("scan=", 1)[1])] = found
                element.clear()
            elif tag == "chromatogram":
                arrays = {}
                for array in element.iter():
                    if local(array.tag) == "binaryDataArray":
                        kind = "time" if "MS:1000595" in accessions(array) else "intensity"
                        arrays[kind] = decoded(array, "f")
                chromatograms[element.get("id")] = (accessions(element), arrays.get("time", []),
                                                     arrays.get("intensity", []))
                element.clear()
    return spectra, chromatograms


def load(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="utf-8") as stream:
        return json.load(stream)


def dumps(shared, sample):
    """The sample's main dump and its centroid dump by scan, None where missing."""
    stem = os.path.splitext(sample)[0]
    oracle = os.path.join(shared, "data", "oracle")
    main = next((p for p in (os.path.join(oracle, stem + ".json"), os.path.join(oracle, stem + ".json.gz"))
                 if os.path.exists(p)), None)
    centroids = os.path.join(oracle, "centroids", stem + ".centroids.json.gz")
    if main is None or not os.path.exists(centroids):
        return None, None
    return load(main), {scan["scanNumber"]: scan for scan in load(centroids)["scans"]}


class Mismatches:
    def __init__(self, name):
        self.name, self.compared, self.found = name, 0, []

    def expect(self, what, expected, got):
        self.compared += 1
        if expected != got and len(self.found) < 20:
            self.found.append("%s: expected %r, got %r" % (what, expected if len(repr(expected)) < 200 else "...",
                                                          got if len(repr(got)) < 200 else "..."))

    def report(self):
        print("%s: %d values compared, %d mismatches" % (self.name, self.compared, len(self.found)))
        for line in self.found:
            print("  " + line)
        return not self.found


def convert(driver, raw, out, *options):
    result = subprocess.run([driver, *options, raw, out], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        sys.exit("conversion of %s %s failed: %s" % (raw, " ".join(options), result.stdout))
    return out


def samples(raw_dir):
    found = sorted(name for name in os.listdir(raw_dir) if name.lower().endswith(".raw"))
    if not found:
        skip("no .RAW samples in " + raw_dir)
    return [(name, os.path.join(raw_dir, name)) for name in found]


def expected_arrays(stream):
    """The dump's arrays in the document's order: by m/z, ties as stored."""
    order = sorted(range(stream["length"]), key=lambda k: stream["masses"][k])
    return {field: [stream[field][k] for k in order] for field, _ in ARRAYS.values()}


def check_oracle(driver, raw_dir, shared, work):
    """Every scan with a centroid stream carries its centroids' arrays, equal
    to the library's with the reference peaks left out and included; no
    other scan carries any. The default document's peaks are --peaks
    instrument's; its base-peak chromatogram holds each scan's time and
    base peak intensity, after the TIC."""
    ok = True
    for sample, raw in samples(raw_dir):
        main, centroids = dumps(shared, sample)
        if main is None:
            print("%s: no dumps, not compared" % sample)
            continue
        log = Mismatches("oracle " + sample)
        for key, options in (("centroidStream", []), ("withReferencePeaks", ["--include-reference"])):
            out = convert(driver, raw, os.path.join(work, "%s.%s.mzML" % (sample, key)),
                          "--centroid-arrays", *options)
            spectra, _ = written_arrays(out)
            with_arrays = values = 0
            for number, scan in centroids.items():
                stream = scan[key]
                got = spectra.get(number)
                if stream is None:
                    log.expect("scan %d arrays" % number, {}, got)
                    continue
                with_arrays += 1
                values += len(ARRAYS) * stream["length"]
                log.expect("scan %d (%s) arrays" % (number, key), expected_arrays(stream), got)
            print("%s: %d spectra with the centroids' arrays (%s), %d values"
                  % (sample, with_arrays, key, values))
        default = convert(driver, raw, os.path.join(work, sample + ".default.mzML"))
        instrument = convert(driver, raw, os.path.join(work, sample + ".instrument.mzML"),
                             "--peaks", "instrument")
        ours = {s.scan: (s.mz, s.intensity, s.centroided) for s in documents.read_mzml(default)}
        log.expect("default peaks", {s.scan: (s.mz, s.intensity, s.centroided)
                                     for s in documents.read_mzml(instrument)}, ours)
        _, chromatograms = written_arrays(default)
        log.expect("chromatogram order", ["TIC", "BPC"], list(chromatograms)[:2])
        terms, times, intensities = chromatograms.get("BPC", (set(), [], []))
        log.expect("base-peak chromatogram term", True, BASE_PEAK_CHROMATOGRAM in terms)
        log.expect("base-peak chromatogram times", [s["retentionTime"] for s in main["scans"]], times)
        log.expect("base-peak chromatogram intensities",
                   [s["stats"]["basePeakIntensity"] for s in main["scans"]], intensities)
        ok = log.report() and ok
    return ok


def check_pymzml(driver, raw_dir, shared, work):
    """pymzml reads the float arrays and the base-peak chromatogram as
    written. (pymzml 2.5 decodes float arrays only: the charges it cannot.)"""
    try:
        import pymzml
    except ImportError:
        skip("pymzml (python3-pymzml) is not installed for " + sys.executable)
    ok = True
    floats = {"noise array": "noises", "baseline array": "baselines", "resolution array": "resolutions"}
    for sample, raw in samples(raw_dir):
        out = convert(driver, raw, os.path.join(work, sample + ".arrays.mzML"), "--centroid-arrays")
        spectra, chromatograms = written_arrays(out)
        if not any(spectra.values()):
            continue
        log = Mismatches("pymzml " + sample)
        reader = pymzml.run.Reader(out)
        bpc = reader["BPC"]
        log.expect("BPC", chromatograms["BPC"][1:], ([float(t) for t in bpc.time], [float(i) for i in bpc.i]))
        for spectrum in pymzml.run.Reader(out):
            if spectrum.ms_level is None:
                continue
            written = spectra[int(spectrum.ID)]
            for name, field in floats.items():
                if field in written:
                    log.expect("scan %s %s" % (spectrum.ID, name), written[field],
                               [float(v) for v in spectrum.get_array(name)])
        ok = log.report() and ok
    return ok


def check_openms(driver, raw_dir, shared, work):
    """OpenMS validates the documents by the schema and the PSI-MS mapping
    rules, and its FileConverter keeps all four arrays and the base-peak
    chromatogram."""
    for tool in ("FileInfo", "FileConverter"):
        if subprocess.run(["which", tool], stdout=subprocess.DEVNULL).returncode != 0:
            skip("OpenMS's %s (openms/topp) is not installed" % tool)
    ok = True
    for sample, raw in samples(raw_dir):
        out = convert(driver, raw, os.path.join(work, sample + ".arrays.mzML"), "--centroid-arrays")
        spectra, chromatograms = written_arrays(out)
        if not any(spectra.values()):
            continue
        log = Mismatches("OpenMS " + sample)
        info = subprocess.run(["FileInfo", "-in", out, "-v"], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
        log.expect("FileInfo -v", True, "Success - the file is semantically valid!" in info.stdout
                   and "Warning: Unit" not in info.stdout)
        copy = os.path.join(work, sample + ".openms.mzML")
        converted = subprocess.run(["FileConverter", "-in", out, "-out", copy],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        log.expect("FileConverter", 0, converted.returncode)
        if converted.returncode == 0:
            theirs, their_chromatograms = written_arrays(copy)
            log.expect("arrays kept", spectra, theirs)
            bpc = next((c for c in their_chromatograms.values() if BASE_PEAK_CHROMATOGRAM in c[0]), None)
            # OpenMS keeps a chromatogram's intensities as 32-bit floats and
            # writes the times in seconds.
            narrowed = [struct.unpack("<f", struct.pack("<f", value))[0] for value in chromatograms["BPC"][2]]
            log.expect("base-peak chromatogram kept", narrowed, bpc[2] if bpc else None)
            log.expect("base-peak chromatogram times", True, bpc is not None and all(
                abs(ours * 60 - theirs) <= 1e-9 * theirs for ours, theirs in zip(chromatograms["BPC"][1], bpc[1])))
        ok = log.report() and ok
    return ok


CHECKS = {"oracle": check_oracle, "pymzml": check_pymzml, "openms": check_openms}


def main():
    return testmain.main(__doc__, CHECKS, "corvane-centroidarrays-")


if __name__ == "__main__":
    sys.exit(main())
