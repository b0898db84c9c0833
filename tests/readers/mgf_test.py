"""MGF and the scan selection, read back by their readers: every sample
converted with Corvane's standard driver, then

    mgf_test.py DRIVER SHARED_DIR CHECK

($CORVANE_SHARED_DIR, when set, replaces SHARED_DIR.)

CHECK: oracle (every MGF block's TITLE, SCANS, RTINSECONDS, PEPMASS and
CHARGE against the vendor library's dumps, the precursor intensity by the
documented rule computed from the dumps' parent scans, and the same
intensity in mzML and mzXML), comet (Comet searches each MGF and finds what
it finds in the mzML), tandem (X!Tandem likewise), fileinfo (OpenMS reads
each MGF, every block a spectrum), selection (each selection option writes
exactly the scans the dumps say, in documents OpenMS finds valid and
indexed). Exits 77 (skipped) when the reader or the samples are missing."""

import math
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import documents  # noqa: E402
import readers_test  # noqa: E402
import testmain  # noqa: E402
from readers_test import oracle_dump, run, trailer_value, written_ms_level  # noqa: E402
from testmain import Failure, skip  # noqa: E402
from vendorstages import isolation_stages  # noqa: E402

# The match tolerances of the precursor intensity rule.
FT_TOLERANCE_PPM = 20.0
OTHER_TOLERANCE = 0.5

# The data-dependent samples: tandem spectra with precursors.
DDA_SAMPLES = ["sample.raw", "small.RAW", "small2.RAW", "ScanDescriptionTestData.raw", "100225.raw",
               "Angiotensin_325-ETD.raw", "arginine_MS3_cid_hcd.raw"]


def convert(driver, raw_dir, sample, work, fmt, options=(), tag="default"):
    suffix = {"mzml": ".mzML", "mzxml": ".mzXML", "mgf": ".mgf"}[fmt]
    out = os.path.join(work, "%s.%s%s" % (sample, tag, suffix))
    result = run([driver, "--format", fmt] + list(options) + [os.path.join(raw_dir, sample), out])
    if result.returncode != 0:
        raise Failure("conversion of %s (%s %s) failed: %s" % (sample, fmt, " ".join(options), result.stdout))
    return out


def read_mgf(path):
    """The blocks of an MGF file in order, each a dict: the header lines'
    values by key and "peaks", a list of (m/z, intensity) texts."""
    blocks = []
    block = None
    with open(path, encoding="utf-8") as stream:
        for line in stream.read().splitlines():
            if line == "BEGIN IONS":
                if block is not None:
                    raise Failure("%s: BEGIN IONS inside a block" % path)
                block = {"peaks": []}
            elif line == "END IONS":
                blocks.append(block)
                block = None
            elif block is None:
                if line:
                    raise Failure("%s: %r outside a block" % (path, line))
            elif "=" in line and not line[0].isdigit():
                key, value = line.split("=", 1)
                block[key] = value
            else:
                block["peaks"].append(tuple(line.split(" ")))
    if block is not None:
        raise Failure("%s: the last block is not ended" % path)
    return blocks


Comparison = readers_test.Comparison


def peaks_of(scan):
    """The (m/z, intensity) pairs the rule reads of a parent: the
    instrument's centroids, else the mass list of centroid data; None for a
    profile scan without centroids."""
    stream = scan.get("centroidStream")
    if stream:
        return list(zip(stream["masses"], stream["intensities"]))
    if scan["scanEvent"]["scanData"] == 0:
        return list(zip(scan["segmentedScan"]["positions"], scan["segmentedScan"]["intensities"]))
    return None


def expected_intensity(peaks, selected, fourier, window):
    tolerance = selected * FT_TOLERANCE_PPM * 1e-6 if fourier else OTHER_TOLERANCE
    low, high = selected - tolerance, selected + tolerance
    if window:
        low, high = max(low, window[0]), min(high, window[1])
    best = None
    for mz, intensity in peaks:
        if low <= mz <= high:
            key = (abs(mz - selected), -intensity)
            if best is None or key < best[0]:
                best = (key, intensity)
    return None if best is None else best[1]


def polarity_of(scan):
    """"+" or "-", as the filter text says (its first or second token)."""
    return next(t for t in scan["filter"]["text"].split()[:2] if t in ("+", "-"))


def isolation_window(reaction):
    width = reaction["isolationWidth"]
    if width <= 0:
        return None
    centre = reaction["precursorMass"] + reaction.get("isolationWidthOffset", 0.0)
    return centre - width / 2, centre + width / 2


def expected_blocks(dump, stem, picked_parents):
    """scan -> what its block must hold, for every scan of MS level 2 and
    above: the last isolation stage's selected m/z (the monoisotopic m/z
    where the instrument found one), the charge, the intensity by the rule
    from the parent (the trailer's master scan, else the last scan of the
    level before)."""
    expected = {}
    last_of_level = {}
    numbers = {s["scanNumber"]: s for s in dump["scans"]}
    for scan in dump["scans"]:
        order = scan["msOrder"]
        level = written_ms_level(order)
        number = scan["scanNumber"]
        if level >= 2:
            block = {"TITLE": None, "SCANS": str(number), "RTINSECONDS": scan["retentionTime"] * 60.0}
            stages = isolation_stages(scan)
            charge = 0
            if stages:
                # Written first: the last stage stored.
                reaction = stages[-1][0]
                mono = trailer_value(dump, scan, "Monoisotopic M/Z:")
                selected = mono if mono is not None and mono > 0 else reaction["precursorMass"]
                found = trailer_value(dump, scan, "Charge State:")
                charge = found if found is not None and found > 0 else 0
                master = trailer_value(dump, scan, "Master Scan Number:")
                parent = master if master is not None and master > 0 else last_of_level.get(level - 1)
                intensity = None
                if parent in numbers:
                    parent_scan = numbers[parent]
                    peaks = peaks_of(parent_scan)
                    if peaks is None:
                        peaks = picked_parents(parent)
                    fourier = parent_scan["filter"]["text"].startswith("FTMS")
                    intensity = expected_intensity(peaks, selected, fourier, isolation_window(reaction))
                block["PEPMASS"] = (selected, intensity)
                if charge:
                    negative = polarity_of(scan) == "-"
                    block["CHARGE"] = "%d%s" % (charge, "-" if negative else "+")
            block["TITLE"] = "%s.%d.%d.%d" % (stem, number, number, charge)
            expected[number] = block
        if order >= 0:
            last_of_level[level] = number
    return expected


def check_oracle(driver, raw_dir, shared, work):
    ok = True
    for sample in DDA_SAMPLES:
        dump = oracle_dump(shared, sample)
        if dump is None or not os.path.exists(os.path.join(raw_dir, sample)):
            print("%s: no sample or dump, not compared" % sample)
            continue
        comparison = Comparison("mgf " + sample)
        mzml = convert(driver, raw_dir, sample, work, "mzml")
        mzxml = convert(driver, raw_dir, sample, work, "mzxml")
        written = {s.scan: s for s in documents.read_document(mzml)}

        def picked_parents(scan):
            return list(zip(written[scan].mz, written[scan].intensity))

        expected = expected_blocks(dump, os.path.splitext(sample)[0], picked_parents)
        blocks = read_mgf(convert(driver, raw_dir, sample, work, "mgf"))
        comparison.expect("blocks' scans", sorted(expected), [int(b.get("SCANS", -1)) for b in blocks])
        intensities = 0
        for block in blocks:
            want = expected.get(int(block.get("SCANS", -1)))
            if want is None:
                continue
            where = "scan " + block["SCANS"]
            comparison.expect(where + " TITLE", want["TITLE"], block.get("TITLE"))
            comparison.expect(where + " RTINSECONDS", want["RTINSECONDS"], float(block["RTINSECONDS"]))
            comparison.expect(where + " CHARGE", want.get("CHARGE"), block.get("CHARGE"))
            if "PEPMASS" not in want:
                comparison.expect(where + " PEPMASS", None, block.get("PEPMASS"))
                continue
            values = [float(v) for v in block["PEPMASS"].split(" ")]
            selected, intensity = want["PEPMASS"]
            comparison.expect(where + " PEPMASS m/z", selected, values[0])
            comparison.expect(where + " PEPMASS intensity", intensity, values[1] if len(values) > 1 else None)
            intensities += intensity is not None
        print("%s: %d blocks, %d with a precursor intensity" % (sample, len(blocks), intensities))
        compare_document_intensities(comparison, expected, mzml, mzxml)
        ok = comparison.report() and ok
    return ok


def document_intensities(path):
    """scan -> the first precursor's written intensity (None where absent or 0 in mzXML)."""
    found = {}
    text = documents.open_document(path).read()
    if isinstance(text, bytes):
        text = text.decode("utf-8")
    if path.endswith(".mzML"):
        for spectrum in re.finditer(r'<spectrum [^>]*scan=(\d+)"(.*?)</spectrum>', text, re.S):
            first = re.search(r"<selectedIon>(.*?)</selectedIon>", spectrum.group(2), re.S)
            if first:
                value = re.search(r'accession="MS:1000042"[^>]*value="([^"]+)"', first.group(1))
                found[int(spectrum.group(1))] = float(value.group(1)) if value else None
    else:
        for scan in re.finditer(r'<scan num="(\d+)"(.*?)(?=<scan |</msRun>)', text, re.S):
            first = re.search(r'<precursorMz[^>]*precursorIntensity="([^"]+)"', scan.group(2))
            if first:
                value = float(first.group(1))
                found[int(scan.group(1))] = value if value != 0 else None
    return found


def compare_document_intensities(comparison, expected, mzml, mzxml):
    want = {scan: block["PEPMASS"][1] for scan, block in expected.items() if "PEPMASS" in block}
    for path in (mzml, mzxml):
        got = document_intensities(path)
        for scan, intensity in sorted(want.items()):
            where = "%s scan %d precursor intensity" % (os.path.basename(path), scan)
            theirs = got.get(scan)
            if path.endswith(".mzXML") and intensity is not None:
                # mzXML's attribute is a float.
                comparison.expect_close(where, intensity, theirs, abs(intensity) * 1e-6)
            else:
                comparison.expect(where, intensity, theirs)


def comet_rows(document, work, ms_level=2):
    """(scan, charge, precursor neutral mass, peptide, xcorr) of every result
    Comet reports; none where it searched no spectrum (every one empty)."""
    database = os.path.join(work, "comet.fasta")
    with open(database, "w") as stream:
        stream.write(readers_test.COMET_DATABASE)
    parameters = os.path.join(work, "comet.params")
    with open(parameters, "w") as stream:
        # As readers_test searches: an MS3 spectrum without a charge only at
        # the charges Comet is told to try.
        charges = "1 3\noverride_charge = 1" if ms_level == 3 else "0 0"
        stream.write(readers_test.COMET_PARAMETERS.format(database=database, activation="ALL",
                                                          ms_level=ms_level, charges=charges))
    base = os.path.join(work, "comet." + os.path.basename(document))
    result = run(["comet-ms", "-P" + parameters, "-N" + base, document])
    if result.returncode == 0 and "no spectra searched" in result.stdout:
        return set()
    if result.returncode != 0 or not os.path.exists(base + ".txt"):
        raise Failure("comet-ms on %s failed:\n%s" % (document, result.stdout[-3000:]))
    with open(base + ".txt") as stream:
        lines = stream.read().splitlines()
    header = next(k for k, line in enumerate(lines) if line.startswith("scan\t"))
    columns = lines[header].split("\t")
    rows = set()
    for line in lines[header + 1:]:
        row = dict(zip(columns, line.split("\t")))
        rows.add((int(row["scan"]), int(row["charge"]), row["exp_neutral_mass"], row["plain_peptide"],
                  row["xcorr"]))
    return rows


# The samples whose MS2 spectra Comet searches in CI: all but sample.raw,
# whose 547 spectra take Comet over a minute (its MGF and mzML give the same
# 547 results too).
COMET_SAMPLES = ["small.RAW", "small2.RAW", "ScanDescriptionTestData.raw", "100225.raw",
                 "Angiotensin_325-ETD.raw", "arginine_MS3_cid_hcd.raw"]
# The samples whose tandem spectra are MS3 (Comet takes one MS level from
# mzML, every block from MGF).
MS3_SAMPLES = {"arginine_MS3_cid_hcd.raw"}


def check_comet(driver, raw_dir, shared, work):
    """Comet's results from each MGF equal those from its mzML: the same
    spectra, charges, neutral masses, best peptides and scores."""
    if not shutil.which("comet-ms"):
        skip("Comet (comet-ms) is not installed")
    ok = True
    for sample in os.environ.get("CORVANE_COMET_SAMPLES", " ".join(COMET_SAMPLES)).split():
        if not os.path.exists(os.path.join(raw_dir, sample)):
            continue
        comparison = Comparison("comet mgf " + sample)
        level = 3 if sample in MS3_SAMPLES else 2
        from_mzml = comet_rows(convert(driver, raw_dir, sample, work, "mzml"), work, level)
        from_mgf = comet_rows(convert(driver, raw_dir, sample, work, "mgf"), work, level)
        comparison.expect("results", sorted(from_mzml), sorted(from_mgf))
        print("%s: Comet reports %d results from the mzML, %d from the MGF" % (sample, len(from_mzml),
                                                                                len(from_mgf)))
        ok = comparison.report() and ok
    return ok


TANDEM_INPUT = """<?xml version="1.0"?>
<bioml>
<note type="input" label="list path, taxonomy information">{taxonomy}</note>
<note type="input" label="protein, taxon">sample</note>
<note type="input" label="spectrum, path">{spectra}</note>
<note type="input" label="output, path">{output}</note>
<note type="input" label="spectrum, fragment monoisotopic mass error">0.5</note>
<note type="input" label="spectrum, parent monoisotopic mass error plus">100000</note>
<note type="input" label="spectrum, parent monoisotopic mass error minus">100000</note>
<note type="input" label="spectrum, parent monoisotopic mass error units">Daltons</note>
<note type="input" label="spectrum, parent monoisotopic mass isotope error">no</note>
<note type="input" label="spectrum, minimum peaks">1</note>
<note type="input" label="spectrum, minimum parent m+h">1</note>
<note type="input" label="spectrum, use noise suppression">no</note>
<note type="input" label="scoring, minimum ion count">1</note>
<note type="input" label="scoring, maximum missed cleavage sites">50</note>
<note type="input" label="protein, cleavage site">[RK]|{{P}}</note>
<note type="input" label="output, results">all</note>
<note type="input" label="output, spectra">yes</note>
<note type="input" label="output, proteins">yes</note>
<note type="input" label="output, sequences">no</note>
<note type="input" label="output, sort results by">spectrum</note>
<note type="input" label="spectrum, fragment mass type">monoisotopic</note>
<note type="input" label="output, maximum valid expectation value">1000000</note>
<note type="input" label="output, path hashing">no</note>
<note type="input" label="refine">no</note>
</bioml>
"""
TANDEM_TAXONOMY = """<?xml version="1.0"?>
<bioml label="x! taxon-to-file matching list">
<taxon label="sample"><file format="peptide" URL="{fasta}" /></taxon>
</bioml>
"""


def tandem_results(document, work):
    """(charge, parent M+H, expectation, peptide) of every model X!Tandem
    reports; none where no spectrum met its criteria (every one empty)."""
    base = os.path.join(work, "tandem." + os.path.basename(document))
    fasta = os.path.join(work, "tandem.fasta")
    with open(fasta, "w") as stream:
        stream.write(readers_test.COMET_DATABASE)
    taxonomy = base + ".taxonomy.xml"
    with open(taxonomy, "w") as stream:
        stream.write(TANDEM_TAXONOMY.format(fasta=fasta))
    parameters = base + ".input.xml"
    output = base + ".output.xml"
    with open(parameters, "w") as stream:
        stream.write(TANDEM_INPUT.format(taxonomy=taxonomy, spectra=document, output=output))
    result = run([shutil.which("tandem") or shutil.which("tandem-mass"), parameters])
    if "No input spectra met the acceptance criteria" in result.stdout:
        return set()
    if result.returncode != 0 or not os.path.exists(output):
        raise Failure("X!Tandem on %s failed:\n%s" % (document, result.stdout[-3000:]))
    with open(output, encoding="utf-8", errors="replace") as stream:
        text = stream.read()
    found = set()
    for group in re.finditer(r'<group id="\d+" mh="([^"]+)" z="(\d+)"[^>]*expect="([^"]+)"[^>]*type="model"(.*?)</group>',
                             text, re.S):
        peptide = re.search(r'<domain [^>]*seq="([A-Z]+)"', group.group(4))
        found.add((group.group(2), group.group(1), group.group(3), peptide.group(1) if peptide else None))
    return found


# X!Tandem tries other charges for a spectrum without one from MGF than
# from mzML (small.RAW, whose ion-trap spectra have none: 102 models from
# its MGF, 66 from its mzML), so the samples it compares are those whose
# every tandem spectrum has its charge.
TANDEM_SAMPLES = ["small2.RAW", "ScanDescriptionTestData.raw", "100225.raw", "Angiotensin_325-ETD.raw"]


def check_tandem(driver, raw_dir, shared, work):
    """X!Tandem's models from each MGF equal those from its mzML."""
    if not (shutil.which("tandem") or shutil.which("tandem-mass")):
        skip("X!Tandem (tandem-mass) is not installed")
    ok = True
    for sample in TANDEM_SAMPLES:
        if not os.path.exists(os.path.join(raw_dir, sample)):
            continue
        comparison = Comparison("tandem mgf " + sample)
        from_mzml = tandem_results(convert(driver, raw_dir, sample, work, "mzml"), work)
        from_mgf = tandem_results(convert(driver, raw_dir, sample, work, "mgf"), work)
        comparison.expect("results", sorted(from_mzml), sorted(from_mgf))
        print("%s: X!Tandem reports %d models from the mzML, %d from the MGF" % (sample, len(from_mzml),
                                                                                  len(from_mgf)))
        ok = comparison.report() and ok
    return ok


def check_fileinfo(driver, raw_dir, shared, work):
    if not shutil.which("FileInfo"):
        skip("OpenMS FileInfo (topp) is not installed")
    ok = True
    for sample in DDA_SAMPLES:
        if not os.path.exists(os.path.join(raw_dir, sample)):
            continue
        path = convert(driver, raw_dir, sample, work, "mgf")
        # OpenMS leaves out blocks without peaks (the ion trap MS2 scans of
        # ScanDescriptionTestData.raw, whose mass lists are empty).
        blocks = len([b for b in read_mgf(path) if b["peaks"]])
        result = run(["FileInfo", "-in", path])
        count = re.search(r"Number of spectra: (\d+)", result.stdout)
        if result.returncode != 0 or not count or int(count.group(1)) != blocks:
            print("%s: FileInfo, %d blocks, reports:\n%s" % (path, blocks, result.stdout[-3000:]))
            ok = False
        else:
            print("%s: FileInfo reads %d spectra" % (os.path.basename(path), blocks))
    return ok


def selected_by_dump(dump, levels=None, scans=None, minutes=None, texts=None, polarity=None,
                     activations=None):
    """The scan numbers the dumps say a selection takes."""
    chosen = []
    for scan in dump["scans"]:
        filter_text = scan["filter"]["text"]
        if levels and written_ms_level(scan["msOrder"]) not in levels:
            continue
        if scans and scan["scanNumber"] not in scans:
            continue
        if minutes and not (minutes[0] <= scan["retentionTime"] <= minutes[1]):
            continue
        if texts and not any(t in filter_text for t in texts):
            continue
        if polarity and polarity_of(scan) != polarity:
            continue
        if activations:
            names = {r["activationTypeName"] for stage in isolation_stages(scan) for r in stage}
            if not names & activations:
                continue
        chosen.append(scan["scanNumber"])
    return chosen


ACTIVATION_NAMES = {"cid": "CollisionInducedDissociation", "hcd": "HigherEnergyCollisionalDissociation",
                    "etd": "ElectronTransferDissociation"}

# (sample, options, what the dumps say they take)
SELECTIONS = [
    ("small2.RAW", ["--ms-level", "2"], dict(levels={2})),
    ("small2.RAW", ["--ms-level", "1,2"], dict(levels={1, 2})),
    ("arginine_MS3_cid_hcd.raw", ["--ms-level", "2-"], dict(levels={2, 3, 4, 5, 6, 7, 8, 9, 10})),
    ("arginine_MS3_cid_hcd.raw", ["--ms-level", "2"], dict(levels={2})),
    ("sample.raw", ["--scans", "10-20,305,574-"], dict(scans=set(range(10, 21)) | {305, 574})),
    ("sample.raw", ["--rt", "0.5-1.25"], dict(minutes=(0.5, 1.25))),
    ("small.RAW", ["--filter", "ITMS", "--filter", "Full ms "], dict(texts=["ITMS", "Full ms "])),
    ("sample.raw", ["--filter", "@hcd"], dict(texts=["@hcd"])),
    ("Thermo-SRM.raw", ["--polarity", "negative"], dict(polarity="-")),
    ("Thermo-SRM.raw", ["--polarity", "+"], dict(polarity="+")),
    ("Angiotensin_325-ETD.raw", ["--activation", "cid"], dict(activations={ACTIVATION_NAMES["cid"]})),
    ("arginine_MS3_cid_hcd.raw", ["--activation", "hcd"], dict(activations={ACTIVATION_NAMES["hcd"]})),
    ("small2.RAW", ["--activation", "etd"], dict(activations={ACTIVATION_NAMES["etd"]})),
    ("small2.RAW", ["--ms-level", "2", "--rt", "0.1-", "--filter", "ITMS"],
     dict(levels={2}, minutes=(0.1, math.inf), texts=["ITMS"])),
]


def check_selection(driver, raw_dir, shared, work):
    have_fileinfo = shutil.which("FileInfo") is not None
    ok = True
    for k, (sample, options, criteria) in enumerate(SELECTIONS):
        dump = oracle_dump(shared, sample)
        if dump is None or not os.path.exists(os.path.join(raw_dir, sample)):
            continue
        comparison = Comparison("%s %s" % (sample, " ".join(options)))
        want = selected_by_dump(dump, **criteria)
        for fmt in ("mzml", "mzxml", "mgf"):
            path = convert(driver, raw_dir, sample, work, fmt, options, tag="selection%d" % k)
            if fmt == "mgf":
                got = [int(b["SCANS"]) for b in read_mgf(path)]
                comparison.expect("mgf scans", [s for s in want if written_ms_level(
                    dump["scans"][s - dump["scans"][0]["scanNumber"]]["msOrder"]) >= 2
                    or "--ms-level" in options], got)
                continue
            got = [s.scan for s in documents.read_document(path)]
            comparison.expect(fmt + " scans", want, got)
            text = documents.open_document(path).read()
            if isinstance(text, bytes):
                text = text.decode("utf-8")
            count = re.search(r'<spectrumList count="(\d+)"' if fmt == "mzml" else r'<msRun scanCount="(\d+)"',
                              text)
            comparison.expect(fmt + " count", len(want), int(count.group(1)) if count else None)
            if have_fileinfo and fmt == "mzml":
                valid = run(["FileInfo", "-in", path, "-v"])
                indexed = run(["FileInfo", "-in", path, "-i"])
                comparison.expect("FileInfo: valid and indexed", True,
                                  valid.returncode == 0 and "Success - the file is valid!" in valid.stdout
                                  and indexed.returncode == 0
                                  and "Found a valid indexed mzML XML File" in indexed.stdout)
        print("%s %s: %d scans" % (sample, " ".join(options), len(want)))
        ok = comparison.report() and ok
    return ok


CHECKS = {
    "oracle": check_oracle,
    "comet": check_comet,
    "tandem": check_tandem,
    "fileinfo": check_fileinfo,
    "selection": check_selection,
}


def main():
    return testmain.main(__doc__, CHECKS, "corvane_mgf_")


if __name__ == "__main__":
    sys.exit(main())
