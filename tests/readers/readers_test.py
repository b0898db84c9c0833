"""Converts every sample .RAW file to indexed mzML and indexed mzXML with
Corvane and reads each document back with one of the readers that Debian
packages. Where the reader exposes them, every spectrum's MS level,
retention time, precursor m/z and charge and peak values must equal what
Corvane wrote.

    readers_test.py DRIVER SHARED_DIR READER

($CORVANE_SHARED_DIR, when set, replaces SHARED_DIR.)

READER: oracle (what Corvane wrote against the vendor library's dumps),
schema (xmllint against the indexed mzML schema, and every term
against the PSI-MS and UO vocabularies), fileinfo, fileconverter, msconvert,
pymzml, mstoolkit, comet. Exits 77 (skipped) when the reader or the samples are
missing."""

import math
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import documents  # noqa: E402
import testmain  # noqa: E402
from testmain import Failure, skip  # noqa: E402
from vendorstages import isolation_stages  # noqa: E402

OPENMS_SHARE = "/usr/share/openms"
INDEXED_SCHEMA = os.path.join(OPENMS_SHARE, "SCHEMAS", "mzML_idx_1_10.xsd")
VOCABULARIES = [os.path.join(OPENMS_SHARE, "CV", name) for name in ("psi-ms.obo", "unit.obo")]

# Every sample in both formats with the default options, and small2 with each
# option that changes the bytes of the arrays or of the whole file; with zlib
# also ScanDescriptionTestData, whose 39 scans without peaks have empty arrays.
VARIANTS = [
    ("default", [], None),
    ("zlib-mz32-int64", ["--zlib", "--mz-precision", "32", "--intensity-precision", "64"],
     {"small2.RAW", "ScanDescriptionTestData.raw"}),
    ("profile", ["--peaks", "profile"], {"small2.RAW"}),
    ("gzip", ["--gzip"], {"small2.RAW"}),
]


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)


# Seen once in many runs: msconvert reading a document with every one of its
# threads waiting on another, forever, where the same document converted in
# seconds before and after. A reader that hangs is tried once more, and a
# second hang fails the test with what it was doing.
READER_HANG_SECONDS = 180


def run_hang_tolerant(command):
    for attempt in (1, 2):
        try:
            return run(command, timeout=READER_HANG_SECONDS)
        except subprocess.TimeoutExpired:
            print("%s: no answer in %d s (attempt %d): %s"
                  % (command[0], READER_HANG_SECONDS, attempt, " ".join(command)))
    sys.exit("%s hung twice on the same document" % command[0])


def convert_samples(driver, raw_dir, work, formats):
    """(path, format) of every document to read, converted into work."""
    outputs = []
    samples = sorted(name for name in os.listdir(raw_dir) if name.lower().endswith(".raw"))
    if not samples:
        skip("no .RAW samples in " + raw_dir)
    for sample in samples:
        for variant, options, variant_samples in VARIANTS:
            if variant_samples is not None and sample not in variant_samples:
                continue
            for fmt in formats:
                suffix = {"mzml": ".mzML", "mzxml": ".mzXML"}[fmt]
                if "--gzip" in options:
                    suffix += ".gz"
                out = os.path.join(work, "%s.%s%s" % (sample, variant, suffix))
                result = run([driver, "--format", fmt] + options + [os.path.join(raw_dir, sample), out])
                if result.returncode != 0:
                    raise Failure("conversion of %s (%s, %s) failed: %s" % (sample, fmt, variant, result.stdout))
                outputs.append((out, fmt))
    return outputs


def same(a, b, relative=0.0):
    if a is None or b is None:
        return a is b
    if isinstance(a, float) and math.isnan(a):
        return isinstance(b, float) and math.isnan(b)
    if relative == 0.0:
        return a == b
    return abs(a - b) <= relative * max(abs(a), abs(b))


def single(value):
    """The value as a 32-bit float holds it."""
    import struct
    return struct.unpack("f", struct.pack("f", value))[0]


class Comparison:
    """Compares what a reader read with what Corvane wrote, spectrum by
    spectrum, and collects the first mismatches."""

    def __init__(self, name):
        self.name = name
        self.mismatches = []
        self.values = 0
        self.ms3 = 0  # MS3 spectra whose stages and energy the reader gave back

    def expect(self, what, written, read, relative=0.0):
        self.values += 1
        if not same(written, read, relative) and len(self.mismatches) < 20:
            self.mismatches.append("%s: %s: wrote %r, read %r" % (self.name, what, written, read))

    def expect_close(self, what, written, read, tolerance):
        self.values += 1
        if not abs(written - read) <= tolerance and len(self.mismatches) < 20:
            self.mismatches.append("%s: %s: wrote %r, read %r (tolerance %g)" % (self.name, what, written, read, tolerance))

    def spectra(self, written, read, rt_relative=1e-12, value_relative=0.0, peak_tolerance=None,
                intensity_as_float=False, precursor_charge=True, reads_filter=False, reads_energy=False):
        """reads_energy: the reader gives each precursor's collision energy,
        so every MS3 spectrum must come back with the last stage's energy
        on its first precursor."""
        by_scan = {spectrum.scan: spectrum for spectrum in read}
        ms3_energies, ms3_energies_read = 0, 0
        self.expect("spectrum count", len(written), len(read))
        for ours in written:
            theirs = by_scan.get(ours.scan)
            where = "scan %d" % ours.scan
            if theirs is None:
                self.expect(where, "present", "missing")
                continue
            self.expect(where + " ms level", ours.ms_level, theirs.ms_level)
            if ours.rt_minutes is not None and theirs.rt_minutes is not None:
                self.expect(where + " retention time", ours.rt_minutes, theirs.rt_minutes, value_relative)
            elif ours.rt_seconds is not None and theirs.rt_seconds is not None:
                self.expect(where + " retention time", ours.rt_seconds, theirs.rt_seconds, value_relative)
            else:
                self.expect(where + " retention time (minutes)", ours.minutes(), theirs.minutes(), rt_relative)
            # The scan's description, where the reader exposes it; a reader
            # that reads filter strings must find every scan's.
            if reads_filter:
                self.expect(where + " filter string", ours.filter, theirs.filter)
            for what in ("polarity", "filter", "centroided"):
                if getattr(theirs, what) is not None:
                    self.expect("%s %s" % (where, what), getattr(ours, what), getattr(theirs, what))
            for what in ("tic", "base_peak_mz", "base_peak_intensity"):
                if getattr(theirs, what) is not None:
                    self.expect("%s %s" % (where, what), getattr(ours, what), getattr(theirs, what), value_relative)
            self.expect(where + " precursor count", len(ours.precursors), len(theirs.precursors))
            if ours.filter and "@etd" in ours.filter:
                # ETD, with supplemental activation or not, is one precursor
                # that carries the charge.
                self.expect(where + " ETD precursors", 1, len(theirs.precursors))
                if precursor_charge and theirs.precursors:
                    self.expect(where + " ETD charge known", True, theirs.precursors[0].charge is not None)
            for k, (p, q) in enumerate(zip(ours.precursors, theirs.precursors)):
                self.expect("%s precursor %d m/z" % (where, k), p.mz, q.mz, value_relative)
                if precursor_charge:
                    self.expect("%s precursor %d charge" % (where, k), p.charge, q.charge)
                if p.method is not None and q.method is not None:
                    self.expect("%s precursor %d activation" % (where, k), p.method, q.method)
                if p.energy is not None and q.energy is not None:
                    self.expect("%s precursor %d collision energy" % (where, k), p.energy, q.energy, value_relative)
            if reads_energy and ours.ms_level >= 3 and ours.precursors and ours.precursors[0].energy is not None:
                ms3_energies += 1
                ms3_energies_read += bool(theirs.precursors and theirs.precursors[0].energy is not None)
            self.peaks(where, ours, theirs, peak_tolerance, intensity_as_float)
        if ms3_energies:
            self.expect("MS3 spectra read with the last stage's energy first", ms3_energies, ms3_energies_read)
            self.ms3 += ms3_energies

    def peaks(self, where, ours, theirs, tolerance, intensity_as_float):
        self.expect(where + " peak count", len(ours.mz), len(theirs.mz))
        if len(ours.mz) != len(theirs.mz) or len(ours.intensity) != len(theirs.intensity):
            return
        for name, written, read in (("m/z", ours.mz, theirs.mz), ("intensity", ours.intensity, theirs.intensity)):
            for i, (a, b) in enumerate(zip(written, read)):
                if intensity_as_float and name == "intensity":
                    a = single(a)
                if tolerance:
                    self.expect_close("%s %s %d" % (where, name, i), a, b, tolerance(b))
                else:
                    self.expect("%s %s %d" % (where, name, i), a, b)

    def report(self):
        print("%s: %d values compared%s, %d mismatches shown"
              % (self.name, self.values, ", %d MS3 spectra last stage first" % self.ms3 if self.ms3 else "",
                 len(self.mismatches)))
        for line in self.mismatches:
            print("  " + line)
        return not self.mismatches


def vocabulary():
    names = {}
    for path in VOCABULARIES:
        term = None
        with open(path, encoding="utf-8") as stream:
            for line in stream:
                line = line.rstrip("\n")
                if line.startswith("["):
                    term = None
                elif line.startswith("id: "):
                    term = line[4:]
                elif line.startswith("name: ") and term:
                    names[term] = line[6:]
    return names


def check_schema(outputs, work):
    if not shutil.which("xmllint") or not os.path.exists(INDEXED_SCHEMA):
        skip("xmllint (libxml2-utils) or the mzML schema (openms-common) is not installed")
    names = vocabulary()
    term = re.compile(r'(?:accession|unitAccession)="([^"]+)" (?:name|unitName)="([^"]*)"')
    ok = True
    for path, fmt in outputs:
        if fmt != "mzml":
            continue
        result = run(["xmllint", "--noout", "--schema", INDEXED_SCHEMA, path])
        if result.returncode != 0:
            print("%s: schema validation failed:\n%s" % (path, result.stdout[-2000:]))
            ok = False
        with documents.open_document(path) as stream:
            text = stream.read().decode("utf-8")
        used = set(term.findall(text))
        wrong = sorted((a, n) for a, n in used if names.get(a) != n)
        print("%s: %d distinct terms, %d not as the vocabulary names them" % (os.path.basename(path), len(used), len(wrong)))
        for accession, name in wrong:
            print("  %s %r: the vocabulary says %r" % (accession, name, names.get(accession)))
            ok = False
    return ok


def check_fileinfo(outputs, work):
    if not shutil.which("FileInfo"):
        skip("OpenMS FileInfo (topp) is not installed")
    ok = True
    for path, fmt in outputs:
        # OpenMS validates mzXML only against its own 3.1 schema, so mzXML
        # is read (with its data checked) but not validated.
        checks = [["-v"], ["-i"], ["-c"]] if fmt == "mzml" else [["-c"]]
        if path.endswith(".gz"):
            checks = [["-c"]]
        for flags in checks:
            result = run(["FileInfo", "-in", path] + flags)
            text = result.stdout
            # Its heading "Checking for corrupt data" is no finding, and
            # neither is a scan without peaks: the instrument recorded none
            # (the vendor's mass list is empty too, as in the ion trap MS2
            # scans of ScanDescriptionTestData.raw).
            findings = text.replace("Checking for corrupt data", "")
            findings = re.sub(r"Warning: No peaks in spectrum \(RT: [^)]*\)", "", findings)
            bad = result.returncode != 0 or re.search(r"(?i)\berror|failed|warning|corrupt", findings)
            if fmt == "mzml" and flags == ["-v"]:
                bad = bad or "Success - the file is valid!" not in text or "Success - the file is semantically valid!" not in text
            if flags == ["-i"]:
                bad = bad or "Found a valid indexed mzML XML File" not in text
            if bad:
                print("%s: FileInfo %s reports:\n%s" % (path, " ".join(flags), text[-3000:]))
                ok = False
            else:
                print("%s: FileInfo %s: clean" % (os.path.basename(path), " ".join(flags)))
    return ok


def check_fileconverter(outputs, work):
    if not shutil.which("FileConverter"):
        skip("OpenMS FileConverter (topp) is not installed")
    ok = True
    for path, fmt in outputs:
        if path.endswith(".gz"):
            continue
        out = path + ".openms.mzML"
        result = run(["FileConverter", "-in", path, "-out", out])
        if result.returncode != 0 or re.search(r"(?i)error|warning", result.stdout):
            print("%s: FileConverter reports:\n%s" % (path, result.stdout[-3000:]))
            ok = False
            continue
        comparison = Comparison("FileConverter " + os.path.basename(path))
        # OpenMS turns SRM spectra into chromatograms (one per precursor and
        # product m/z) as it reads them, so those are no spectra of its.
        written = documents.read_document(path)
        srm = [spectrum for spectrum in written if spectrum.is_srm()]
        if srm:
            chromatograms = documents.read_mzml_chromatograms(out)
            comparison.expect("chromatograms made of %d SRM spectra" % len(srm), True, len(chromatograms) > 0)
        # OpenMS keeps intensities as floats and writes its text values
        # with 15 significant digits.
        comparison.spectra([spectrum for spectrum in written if not spectrum.is_srm()], documents.read_mzml(out),
                           value_relative=1e-14, intensity_as_float=True,
                           # OpenMS reads neither mzXML's activationMethod nor its collisionEnergy.
                           reads_energy=fmt == "mzml")
        ok = comparison.report() and ok
    return ok


def check_msconvert(outputs, work):
    if not shutil.which("msconvert"):
        skip("ProteoWizard msconvert (libpwiz-tools) is not installed")
    ok = True
    for path, fmt in outputs:
        outdir = os.path.join(work, "msconvert")
        name = os.path.basename(path) + ".pwiz.mzML"
        # Written back as mzML with every array in 64 bits, so that nothing
        # that msconvert read is rounded on the way out.
        result = run_hang_tolerant(["msconvert", path, "--mzML", "--64", "-o", outdir, "--outfile", name])
        out = os.path.join(outdir, name)
        if result.returncode != 0 or not os.path.exists(out) or re.search(r"(?i)error|warning", result.stdout):
            print("%s: msconvert reports:\n%s" % (path, result.stdout[-3000:]))
            ok = False
            continue
        mgf = run_hang_tolerant(["msconvert", path, "--mgf", "-o", outdir, "--outfile",
                                 os.path.basename(path) + ".mgf"])
        if mgf.returncode != 0:
            print("%s: msconvert to MGF reports:\n%s" % (path, mgf.stdout[-3000:]))
            ok = False
        comparison = Comparison("msconvert " + os.path.basename(path))
        # It keeps the filter string of mzML, not mzXML's filterLine.
        comparison.spectra(documents.read_document(path), documents.read_mzml(out), reads_filter=fmt == "mzml",
                           reads_energy=True)
        ok = comparison.report() and ok
    return ok


def check_pymzml(outputs, work):
    try:
        import pymzml
    except ImportError:
        skip("pymzml (python3-pymzml) is not installed for " + sys.executable)
    ok = True
    for path, fmt in outputs:
        if fmt != "mzml":
            continue
        read = []
        for spectrum in pymzml.run.Reader(path):
            if spectrum.ms_level is None:  # chromatograms
                continue
            theirs = documents.Spectrum(scan=int(spectrum.ID), ms_level=spectrum.ms_level,
                                        rt_minutes=spectrum.scan_time_in_minutes())
            for precursor in spectrum.selected_precursors or []:
                theirs.precursors.append(documents.Precursor(precursor["mz"], precursor.get("charge")))
            # Its collision energies, one a precursor in document order.
            energies = spectrum.get("MS:1000045")
            energies = energies if isinstance(energies, list) else [] if energies is None else [energies]
            if len(energies) == len(theirs.precursors):
                for precursor, energy in zip(theirs.precursors, energies):
                    precursor.energy = float(energy)
            theirs.filter = spectrum.get("MS:1000512")
            theirs.mz = [float(v) for v in spectrum.mz]
            theirs.intensity = [float(v) for v in spectrum.i]
            read.append(theirs)
        comparison = Comparison("pymzml " + os.path.basename(path))
        comparison.spectra(documents.read_mzml(path), read, reads_filter=True, reads_energy=True)
        ok = comparison.report() and ok
    return ok


def decimals(text):
    return len(text.split(".", 1)[1]) if "." in text else 0


def check_mstoolkit(outputs, work):
    if not shutil.which("msSingleScan"):
        skip("MSToolkit msSingleScan (libmstoolkit-tools) is not installed")
    ok = True
    for path, fmt in outputs:
        if fmt != "mzxml" or path.endswith(".gz"):
            continue
        comparison = Comparison("msSingleScan " + os.path.basename(path))
        for ours in documents.read_mzxml(path):
            if ours.ms_level > 2:
                # msSingleScan prints MS1 and MS2 spectra only.
                continue
            result = run(["msSingleScan", str(ours.scan), path])
            theirs, tolerances = parse_ms2(result.stdout, ours.scan)
            if theirs is None:
                comparison.expect("scan %d" % ours.scan, "read", result.stdout[-500:])
                continue
            # MS2 text: retention time in minutes with 4 decimals, peaks
            # with the decimals it prints; compare to half a unit of them,
            # and the retention time also to the float MSToolkit keeps it in.
            comparison.expect_close("scan %d retention time" % ours.scan, ours.minutes(), theirs.rt_minutes,
                                    tolerances["rt"] + 1.2e-7 * abs(ours.minutes()))
            if ours.precursors:
                selected = ours.precursors[0]
                comparison.expect_close("scan %d precursor m/z" % ours.scan, selected.mz, theirs.precursors[0].mz,
                                        tolerances["precursor"])
                if selected.charge:
                    comparison.expect("scan %d charge" % ours.scan, selected.charge, theirs.precursors[0].charge)
            comparison.peaks("scan %d" % ours.scan, ours, theirs,
                             lambda printed: 0.5e-4 + 1e-6 * abs(printed), intensity_as_float=False)
        ok = comparison.report() and ok
    return ok


PROTON = 1.00727646688
# A small protein database: with a precursor tolerance wider than any
# peptide and no enzyme, every spectrum Comet loads finds a candidate, so
# that its results list every spectrum with the precursor it computed.
COMET_DATABASE = ">sp|P01019|ANGT_HUMAN Angiotensinogen, first residues\nDRVYIHPFHLVIHNESTCEQLAKANAGKPKDPTFIPAPIQAKTSPVDEKALQDQLVLVAAKLDTEDKLRAAMVGMLANFLGFRIYGMHSELWGVVHGATVLSPTAVFGTLASLYLGALDHTADRLQAILGVPWKDKNCTSRLDAHKVLSALQAVQGLLVAQGRADSQAQLLLSTVVGVFTAPGLHLKQPFVQGLALYTPVVLPRSLDFTELDVAAEKIDRFMQAVTGWKTGCSLMGASVDSTLAFNTYVHFQGKMKGFSLLAEPQEFWVDNSTSVSVPMLSGMGTFQHWSDIQDNFSVTQVPFTESACLLLIQPHYASDLDKVEGLTFQQNSLNWMKKLSPRTIHLTMPQLVLQGSYDLQDLLAQAELPAILHTELNLQKLSNDRIRVGEVLNSIFFELEADEREPTESTQQLNKPEVLEVTLNRPFLFAVYDQSATALHFLGRVANPLSTA\n"
COMET_PARAMETERS = """# comet_version 2019.01 rev. 5
database_name = {database}
decoy_search = 0
num_threads = 1
peptide_mass_tolerance = 100000
peptide_mass_units = 0
isotope_error = 0
search_enzyme_number = 0
num_enzyme_termini = 2
allowed_missed_cleavage = 2
output_sqtfile = 0
output_txtfile = 1
output_pepxmlfile = 0
output_percolatorfile = 0
num_output_lines = 1
activation_method = {activation}
digest_mass_range = 0.0 100000.0
minimum_peaks = 1
precursor_charge = {charges}
ms_level = {ms_level}
[COMET_ENZYME_INFO]
0.  No_enzyme              0      -           -
1.  Trypsin                1      KR          P
"""


def comet_results(document, work, activation, ms_level=2):
    """scan -> set of (charge, precursor neutral mass) Comet searched among
    the spectra of the MS level."""
    database = os.path.join(work, "comet.fasta")
    with open(database, "w") as stream:
        stream.write(COMET_DATABASE)
    parameters = os.path.join(work, "comet.params")
    with open(parameters, "w") as stream:
        # Comet searches an MS3 spectrum without a charge only at the charges
        # it is told to try.
        charges = "1 3\noverride_charge = 1" if ms_level == 3 else "0 0"
        stream.write(COMET_PARAMETERS.format(database=database, activation=activation, ms_level=ms_level,
                                             charges=charges))
    base = os.path.join(work, "comet.%d.%s" % (ms_level, os.path.basename(document)))
    result = run(["comet-ms", "-P" + parameters, "-N" + base, document])
    if result.returncode != 0 or not os.path.exists(base + ".txt"):
        raise Failure("comet-ms on %s (activation %s) failed:\n%s" % (document, activation, result.stdout[-3000:]))
    searched = {}
    with open(base + ".txt") as stream:
        lines = stream.read().splitlines()
    header = next(k for k, line in enumerate(lines) if line.startswith("scan\t"))
    columns = lines[header].split("\t")
    for line in lines[header + 1:]:
        row = dict(zip(columns, line.split("\t")))
        searched.setdefault(int(row["scan"]), set()).add((int(row["charge"]), float(row["exp_neutral_mass"])))
    return searched


def check_comet(outputs, work):
    """Comet, the search engine, reading both formats: every MS2 spectrum
    with peaks and a known charge is searched at that charge with the
    neutral mass of the selected precursor, and its ETD filter takes every
    ETD spectrum. An MS3 spectrum (Comet's ms_level 3) is searched with the
    mass of the last stage's precursor, the first, at each charge Comet
    tries for it (1 to 3)."""
    if not shutil.which("comet-ms"):
        skip("Comet (comet-ms) is not installed")
    ok = True
    for path, fmt in outputs:
        if path.endswith(".gz"):
            continue
        spectra = [s for s in documents.read_document(path) if s.precursors and s.mz and not s.is_srm()]
        written = [s for s in spectra if s.ms_level == 2]
        ms3 = [s for s in spectra if s.ms_level == 3]
        if not written and not ms3:
            continue
        comparison = Comparison("comet " + os.path.basename(path))
        searched = comet_results(path, work, "ALL") if written else {}
        for ours in written:
            selected = ours.precursors[0]
            if selected.charge is None:
                continue
            where = "scan %d" % ours.scan
            found = searched.get(ours.scan, set())
            comparison.expect(where + " searched charges", {selected.charge}, {c for c, _ in found})
            for charge, mass in found:
                comparison.expect_close(where + " precursor neutral mass", (selected.mz - PROTON) * charge,
                                        mass, 1e-3)
        searched = comet_results(path, work, "ALL", ms_level=3) if ms3 else {}
        for ours in ms3:
            selected = ours.precursors[0]
            where = "MS3 scan %d" % ours.scan
            found = searched.get(ours.scan, set())
            comparison.expect(where + " searched", True, bool(found))
            for charge, mass in found:
                comparison.expect_close(where + " precursor neutral mass (last stage)",
                                        (selected.mz - PROTON) * charge, mass, 1e-3)
            comparison.ms3 += bool(found)
        etd = {s.scan for s in written if s.filter and "@etd" in s.filter}
        if etd:
            comparison.expect("spectra of Comet's ETD filter", sorted(etd), sorted(comet_results(path, work, "ETD")))
        ok = comparison.report() and ok
    return ok


def parse_ms2(text, scan):
    """The one scan that msSingleScan printed in MS2 text form."""
    spectrum = documents.Spectrum(scan=scan, ms_level=0)
    tolerances = {"rt": 0.0, "precursor": 0.0}
    seen = False
    for line in text.splitlines():
        fields = line.split()
        if not fields:
            continue
        if fields[0] == "S":
            seen = True
            tolerances["precursor"] = 0.5 * 10 ** -decimals(fields[3]) + 1e-9
            spectrum.precursors.append(documents.Precursor(float(fields[3])))
        elif fields[0] == "I" and len(fields) >= 3 and fields[1] == "RTime":
            spectrum.rt_minutes = float(fields[2])
            tolerances["rt"] = 0.5 * 10 ** -decimals(fields[2]) + 1e-12
        elif fields[0] == "Z" and spectrum.precursors:
            spectrum.precursors[0].charge = int(fields[1])
        elif seen and re.match(r"^[0-9.eE+-]+$", fields[0]) and len(fields) == 2:
            spectrum.mz.append(float(fields[0]))
            spectrum.intensity.append(float(fields[1]))
    return (spectrum if seen else None), tolerances


def oracle_dump(shared, sample):
    import gzip
    import json
    stem = os.path.splitext(sample)[0]
    for name in (stem + ".json.gz", stem + ".json"):
        path = os.path.join(shared, "data", "oracle", name)
        if os.path.exists(path):
            opener = gzip.open if name.endswith(".gz") else open
            with opener(path, "rt", encoding="utf-8") as stream:
                return json.load(stream)
    return None


def written_ms_level(ms_order):
    if ms_order >= 1:
        return ms_order
    return 1 if ms_order == 0 else 2


def trailer_value(dump, scan, label):
    for field, value in zip(dump["trailerExtraHeader"], scan["trailer"]):
        if field["label"] == label:
            return value[1]
    return None


# The spectrum types of the vendor's negative MS orders and of its scan modes.
SPECTRUM_TYPE_OF_ORDER = {-1: "MS:1000341", -2: "MS:1000326", -3: "MS:1000325"}
SPECTRUM_TYPE_OF_MODE = {2: "MS:1000582", 3: "MS:1000583", 4: "MS:1000581"}
ORBITRAP, FT_ICR, LINEAR_TRAP, QUADRUPOLE = "MS:1000484", "MS:1000079", "MS:1000083", "MS:1000081"
THERMO_MODEL = "MS:1000483"
SERIAL_NUMBER = "MS:1000529"


def expected_spectrum_type(scan):
    order = scan["msOrder"]
    if order in SPECTRUM_TYPE_OF_ORDER:
        return SPECTRUM_TYPE_OF_ORDER[order]
    mode = scan["scanEvent"]["scanMode"]
    if mode in SPECTRUM_TYPE_OF_MODE:
        return SPECTRUM_TYPE_OF_MODE[mode]
    return "MS:1000579" if written_ms_level(order) == 1 else "MS:1000580"


def expected_analyzer(scan, model):
    analyzer = scan["scanEvent"]["massAnalyzer"]
    if analyzer == 4:
        return FT_ICR if "LTQ FT" in model else ORBITRAP
    if analyzer == 0:
        return LINEAR_TRAP
    if analyzer in (1, 2) or (analyzer == 6 and model.startswith("TSQ")):
        return QUADRUPOLE
    return None


def expected_timestamp(dump):
    """The creation date as the library reports it, to the tick, trailing
    zeros of the fraction dropped."""
    date = dump["fileHeader"]["creationDate"]
    match = re.match(r"^(.*?)(?:\.(\d+))?Z$", date)
    fraction = (match.group(2) or "").rstrip("0")
    return match.group(1) + ("." + fraction if fraction else "") + "Z"


def compare_description(comparison, where, scan, ours):
    """The scan's description as both formats write it: polarity, filter
    string, centroid or profile, the instrument's TIC and base peak."""
    comparison.expect(where + " polarity", {1: "+", 0: "-"}.get(scan["scanEvent"]["polarity"]), ours.polarity)
    comparison.expect(where + " filter", scan["filter"]["text"], ours.filter)
    comparison.expect(where + " centroided", scan["scanEvent"]["scanData"] == 0, ours.centroided)
    comparison.expect(where + " tic", scan["stats"]["tic"], ours.tic)
    comparison.expect(where + " base peak m/z", scan["stats"]["basePeakMass"], ours.base_peak_mz)
    comparison.expect(where + " base peak intensity", scan["stats"]["basePeakIntensity"], ours.base_peak_intensity)


def compare_run(comparison, dump, header):
    instrument = dump["instruments"][0]["instrumentData"]
    comparison.expect("startTimeStamp", expected_timestamp(dump), header["startTimeStamp"])
    # A file that names no instrument (LowResMS1ScanForDecon.raw) has no
    # model to write.
    model = instrument["model"] or instrument["name"] or None
    names = {name for name, _ in header["instrument"].values()}
    by_term = model is not None and (model in names or model.removesuffix(" Orbitrap") in names)
    generic = THERMO_MODEL in header["instrument"] and header["instrumentUserParams"].get("instrument model")
    comparison.expect("instrument model", model, model if by_term else generic)
    comparison.expect("serial number", instrument["serialNumber"] or None,
                      header["instrument"].get(SERIAL_NUMBER, (None, None))[1])


def expected_transitions(dump):
    """(precursor m/z, product low, high) -> (times, summed intensities) of
    every SRM transition, from the stored points, in scan order."""
    traces = {}
    for scan in dump["scans"]:
        event = scan["scanEvent"]
        if event["scanMode"] != 3 or not event["reactions"]:
            continue
        points = sorted(zip(scan["segmentedScan"]["positions"], scan["segmentedScan"]["intensities"]),
                        key=lambda point: point[0])
        for low, high in event["massRanges"]:
            key = (event["reactions"][0]["precursorMass"], low, high, event["polarity"])
            times, intensities = traces.setdefault(key, ([], []))
            times.append(scan["retentionTime"])
            total = 0.0
            for mz, intensity in points:
                if low <= mz <= high:
                    total += intensity
            intensities.append(total)
    return traces


def compare_transitions(comparison, dump, chromatograms):
    expected = expected_transitions(dump)
    written = {}
    for precursor, product, times, intensities in chromatograms.values():
        if precursor is None or product is None:
            continue
        target, lower, upper = product
        written[(precursor[0], target - lower, target + upper)] = (times, intensities)
    comparison.expect("SRM chromatogram count", len(expected), len(written))
    for (precursor, low, high, _), (times, intensities) in expected.items():
        where = "transition Q1=%r Q3=%r-%r" % (precursor, low, high)
        match = next((value for key, value in written.items()
                      if key[0] == precursor and same(key[1], low, 1e-12) and same(key[2], high, 1e-12)), None)
        if match is None:
            comparison.expect(where, "written", "missing")
            continue
        comparison.expect(where + " times", times, match[0])
        comparison.expect(where + " intensities", intensities, match[1])


def compare_instrument_peaks(comparison, dump, instrument, picked):
    """--peaks instrument: a profile scan with a centroid stream carries the
    instrument's centroids, in m/z order; every other scan the peaks of
    --peaks picked."""
    streams = 0
    for scan in dump["scans"]:
        number = scan["scanNumber"]
        where = "scan %d (instrument peaks)" % number
        ours, fallback = instrument.get(number), picked.get(number)
        if ours is None or fallback is None:
            comparison.expect(where, "written", "missing")
            continue
        stream = scan.get("centroidStream") or {}
        if scan["scanEvent"]["scanData"] == 1 and stream.get("masses"):
            streams += 1
            points = sorted(zip(stream["masses"], stream["intensities"]), key=lambda point: point[0])
            expected = documents.Spectrum(scan=number, ms_level=0, mz=[p[0] for p in points],
                                          intensity=[p[1] for p in points])
            comparison.peaks(where, expected, ours, None, intensity_as_float=True)
            comparison.expect(where + " centroided", True, ours.centroided)
        else:
            comparison.peaks(where, fallback, ours, None, intensity_as_float=False)
    return streams


def check_oracle(outputs, work, shared, driver):
    """The values Corvane wrote against what the vendor's library reports
    for each scan: the conversion itself, before any reader. Peaks as
    stored (--peaks profile), so they can be compared point for point."""
    ok = True
    raw_dir = os.path.join(shared, "data", "raw")
    for sample in sorted(name for name in os.listdir(raw_dir) if name.lower().endswith(".raw")):
        dump = oracle_dump(shared, sample)
        if dump is None:
            print("%s: no vendor dump, not compared" % sample)
            continue
        out = os.path.join(work, sample + ".oracle.mzML")
        result = run([driver, "--peaks", "profile", os.path.join(raw_dir, sample), out])
        if result.returncode != 0:
            raise Failure("conversion of %s failed: %s" % (sample, result.stdout))
        out_mzxml = os.path.join(work, sample + ".oracle.mzXML")
        result = run([driver, "--format", "mzxml", "--peaks", "profile", os.path.join(raw_dir, sample), out_mzxml])
        if result.returncode != 0:
            raise Failure("conversion of %s to mzXML failed: %s" % (sample, result.stdout))
        written = {spectrum.scan: spectrum for spectrum in documents.read_mzml(out)}
        written_mzxml = {spectrum.scan: spectrum for spectrum in documents.read_mzxml(out_mzxml)}
        header = documents.read_mzml_header(out)
        instrument = dump["instruments"][0]["instrumentData"]
        model = instrument["model"] or instrument["name"]
        comparison = Comparison("oracle " + sample)
        converted = {}
        for peaks in ("picked", "instrument"):
            converted[peaks] = os.path.join(work, "%s.oracle.%s.mzML" % (sample, peaks))
            result = run([driver, "--peaks", peaks, os.path.join(raw_dir, sample), converted[peaks]])
            if result.returncode != 0:
                raise Failure("conversion of %s (--peaks %s) failed: %s" % (sample, peaks, result.stdout))
        streams = compare_instrument_peaks(
            comparison, dump, {s.scan: s for s in documents.read_mzml(converted["instrument"])},
            {s.scan: s for s in documents.read_mzml(converted["picked"])})
        print("%s: %d scans with the instrument's centroids" % (sample, streams))
        flagged = compare_reference_points(comparison, shared, sample,
                                           {s.scan: s for s in documents.read_mzml(converted["picked"])})
        if flagged:
            print("%s: %d reference points looked for among the picked peaks" % (sample, flagged))
        compare_run(comparison, dump, header)
        compare_transitions(comparison, dump, documents.read_mzml_chromatograms(out))
        comparison.expect("spectrum count", len(dump["scans"]), len(written))
        for scan in dump["scans"]:
            number = scan["scanNumber"]
            ours = written.get(number)
            where = "scan %d" % number
            if ours is None:
                comparison.expect(where, "written", "missing")
                continue
            comparison.expect(where + " ms level", written_ms_level(scan["msOrder"]), ours.ms_level)
            comparison.expect(where + " spectrum type", expected_spectrum_type(scan), ours.spectrum_type)
            compare_description(comparison, where, scan, ours)
            theirs = written_mzxml.get(number)
            if theirs is None:
                comparison.expect(where + " (mzXML)", "written", "missing")
            else:
                comparison.expect(where + " ms level (mzXML)", written_ms_level(scan["msOrder"]), theirs.ms_level)
                compare_description(comparison, where + " (mzXML)", scan, theirs)
            comparison.expect(where + " scan windows", [tuple(r) for r in scan["scanEvent"]["massRanges"]],
                              ours.scan_windows)
            analyzer = expected_analyzer(scan, model)
            configuration = ours.configuration or header["default"]
            if analyzer is not None:
                comparison.expect(where + " analyzer", [analyzer], header["configurations"].get(configuration))
            comparison.expect(where + " retention time", scan["retentionTime"], ours.rt_minutes)
            if scan["msOrder"] >= 2:
                stages = isolation_stages(scan)
                compare_precursors(comparison, where, scan, dump, stages, ours)
                if theirs is not None:
                    compare_mzxml_precursors(comparison, where + " (mzXML)", scan, dump, stages, theirs)
            else:
                comparison.expect(where + " precursor count", 0, len(ours.precursors))
            points = sorted(zip(scan["segmentedScan"]["positions"], scan["segmentedScan"]["intensities"]),
                            key=lambda point: point[0])
            stored = documents.Spectrum(scan=number, ms_level=0, mz=[p[0] for p in points],
                                        intensity=[p[1] for p in points])
            comparison.peaks(where, stored, ours, None, intensity_as_float=True)
        ok = comparison.report() and ok
    return ok


# The method terms of an activation type code, and of the same type as the
# supplemental step of a multiple activation.
ACTIVATION_TERM = {0: "MS:1000133", 4: "MS:1000598", 5: "MS:1000422"}
SUPPLEMENTAL_TERM = {0: "MS:1002679", 5: "MS:1002678"}


def expected_activation(stage):
    """The mzML method terms of a stage, or None for types not checked here."""
    terms = [ACTIVATION_TERM.get(stage[0]["activationType"])]
    terms += [SUPPLEMENTAL_TERM.get(r["activationType"]) for r in stage[1:]]
    return None if None in terms else terms


def compare_precursors(comparison, where, scan, dump, stages, ours):
    """One precursor per isolation stage, the last stage first, each with its
    window, level and activation; the selected one with the trailer's
    monoisotopic m/z and charge."""
    comparison.expect(where + " precursor count", len(stages), len(ours.precursors))
    last_level = scan["msOrder"] - 1
    for k, (stage, precursor) in enumerate(zip(reversed(stages), ours.precursors)):
        reaction = stage[0]
        half = reaction["isolationWidth"] / 2
        offset = reaction["isolationWidthOffset"]
        comparison.expect("%s precursor %d isolation window" % (where, k),
                          (reaction["precursorMass"], half - offset, half + offset) if reaction["isolationWidth"] > 0
                          else None, precursor.isolation)
        if precursor.isolation is not None:
            level = min(len(stages) - k, last_level)
            comparison.expect("%s precursor %d ms level" % (where, k), level, precursor.ms_level)
        activation = expected_activation(stage)
        if activation is not None:
            comparison.expect("%s precursor %d activation" % (where, k), activation, precursor.activation)
        comparison.expect("%s precursor %d collision energy" % (where, k), expected_energy(stage),
                          precursor.energy)
    if not stages or not ours.precursors:
        return
    master = trailer_value(dump, scan, "Master Scan Number:")
    if isinstance(master, int) and master > 0:
        comparison.expect(where + " parent scan (master)", master, ours.precursors[0].parent_scan)
    mono = trailer_value(dump, scan, "Monoisotopic M/Z:")
    selected = ours.precursors[0].mz
    if isinstance(mono, (int, float)) and mono > 0:
        # A float trailer value is written in its own short form, which
        # narrows back to the float.
        if trailer_is_float(dump, "Monoisotopic M/Z:"):
            mono, selected = single(mono), single(selected)
        comparison.expect(where + " precursor m/z (monoisotopic)", mono, selected)
    else:
        comparison.expect(where + " precursor m/z", stages[-1][0]["precursorMass"], selected)
    comparison.expect(where + " charge", expected_charge(dump, scan), ours.precursors[0].charge)


def expected_energy(stage):
    """The stage's first activation energy, where the event marks it valid."""
    return stage[0]["collisionEnergy"] if stage[0]["collisionEnergyValid"] else None


def compare_mzxml_precursors(comparison, where, scan, dump, stages, theirs):
    """mzXML: one precursorMz per stage, the last stage first, ETD with
    supplemental activation named ETD (as Comet's and MSToolkit's ETD
    filters take it); the scan's collisionEnergy the last stage's."""
    comparison.expect(where + " precursor count", len(stages), len(theirs.precursors))
    if not stages or not theirs.precursors:
        return
    if stages[-1][0]["activationType"] == 4:
        comparison.expect(where + " activation", "ETD", theirs.precursors[0].activation)
    comparison.expect(where + " collision energy", expected_energy(stages[-1]), theirs.precursors[0].energy)
    for k, (stage, precursor) in enumerate(zip(reversed(stages[:-1]), theirs.precursors[1:]), 1):
        comparison.expect("%s precursor %d m/z" % (where, k), stage[0]["precursorMass"], precursor.mz)
    master = trailer_value(dump, scan, "Master Scan Number:")
    if isinstance(master, int) and master > 0:
        comparison.expect(where + " parent scan (master)", master, theirs.precursors[0].parent_scan)


def compare_reference_points(comparison, shared, sample, picked):
    """The points the instrument flags as reference (lock-mass) points are
    no peaks of the picked peak lists: the library reports them as 0."""
    import gzip
    import json
    path = os.path.join(shared, "data", "oracle", "centroids", os.path.splitext(sample)[0] + ".centroids.json.gz")
    if not os.path.exists(path):
        return 0
    with gzip.open(path, "rt", encoding="utf-8") as stream:
        centroids = json.load(stream)
    flagged = 0
    for scan in centroids["scans"]:
        stream = scan.get("withReferencePeaks") or {}
        written = picked.get(scan["scanNumber"])
        if written is None or not stream.get("flags"):
            continue
        for mz, flags in zip(stream["masses"], stream["flags"]):
            if flags & REFERENCE_PEAK:
                flagged += 1
                near = [peak for peak in written.mz if abs(peak - mz) <= 5e-6 * mz]
                comparison.expect("scan %d reference point %r among the picked peaks" % (scan["scanNumber"], mz),
                                  [], near)
    return flagged


REFERENCE_PEAK = 16


def expected_charge(dump, scan):
    charge = trailer_value(dump, scan, "Charge State:")
    return charge if isinstance(charge, int) and charge > 0 else None


def trailer_is_float(dump, label):
    return any(field["label"] == label and field["dataTypeName"] == "FLOAT" for field in dump["trailerExtraHeader"])


READERS = {
    "oracle": (check_oracle, []),
    "schema": (check_schema, ["mzml"]),
    "fileinfo": (check_fileinfo, ["mzml", "mzxml"]),
    "fileconverter": (check_fileconverter, ["mzml", "mzxml"]),
    "msconvert": (check_msconvert, ["mzml", "mzxml"]),
    "pymzml": (check_pymzml, ["mzml"]),
    "mstoolkit": (check_mstoolkit, ["mzxml"]),
    "comet": (check_comet, ["mzml", "mzxml"]),
}


def reader_check(reader):
    """The check of one reader, as testmain.main runs it: the samples
    converted to the formats it reads, then read (the oracle converts its own)."""
    check, formats = READERS[reader]

    def run_check(driver, raw_dir, shared, work):
        if reader == "oracle":
            return check_oracle([], work, shared, driver)
        return check(convert_samples(driver, raw_dir, work, formats), work)

    return run_check


def main():
    return testmain.main(__doc__, {reader: reader_check(reader) for reader in READERS},
                         "corvane_readers_")


if __name__ == "__main__":
    sys.exit(main())
