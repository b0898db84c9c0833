#!/usr/bin/python3
"""The figures behind corvane-convert's default peak source (docs/peak-sources.md):
for each shared sample with tandem spectra, per peak source (instrument,
picked, profile), how many MSn spectra differ from the default's, their peaks,
and Comet's search of them against the reader tests' small database
(angiotensinogen's first residues; no enzyme): the best peptide, its xcorr and
how many spectra's best peptide lies within angiotensin I (DRVYIHPFHL). Not an identification
benchmark: there is no proteome database here.

  tools/peak-sources.py CORVANE_CONVERT SHARED_DIR
"""

import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "readers"))
import documents  # noqa: E402
import readers_test  # noqa: E402  (the one home of the tests' Comet database and parameters)

SOURCES = ("instrument", "picked", "profile")
ANGIOTENSIN_I = "DRVYIHPFHL"
# The tests' search, with a precursor tolerance of 1.5 (the selected m/z is
# the instrument's target, not the monoisotopic peak), every charge 1 to 6
# tried, and the ion series of the spectra's activation.
ION_SERIES = {"ETD": "use_c_ions = 1\nuse_z_ions = 1\nuse_b_ions = 0\nuse_y_ions = 0\n",
              "ALL": ""}


def comet(document, work, activation):
    database = os.path.join(work, "comet.fasta")
    with open(database, "w") as stream:
        stream.write(readers_test.COMET_DATABASE)
    parameters = os.path.join(work, "comet.params")
    text = readers_test.COMET_PARAMETERS.format(database=database, activation=activation, ms_level=2,
                                                charges="1 6\noverride_charge = 1")
    text = text.replace("peptide_mass_tolerance = 100000", "peptide_mass_tolerance = 1.5")
    text = text.replace("[COMET_ENZYME_INFO]", ION_SERIES[activation] + "[COMET_ENZYME_INFO]")
    with open(parameters, "w") as stream:
        stream.write(text)
    base = os.path.join(work, "comet." + os.path.basename(document))
    result = subprocess.run(["comet-ms", "-P" + parameters, "-N" + base, document],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if not os.path.exists(base + ".txt"):
        return {}
    with open(base + ".txt") as stream:
        lines = stream.read().splitlines()
    header = next(k for k, line in enumerate(lines) if line.startswith("scan\t"))
    columns = lines[header].split("\t")
    best = {}
    for line in lines[header + 1:]:
        row = dict(zip(columns, line.split("\t")))
        scan, xcorr = int(row["scan"]), float(row["xcorr"])
        if scan not in best or xcorr > best[scan][1]:
            best[scan] = (row["plain_peptide"], xcorr)
    return best


def main():
    convert, shared = sys.argv[1:3]
    raw_dir = os.path.join(shared, "data", "raw")
    print("| File | Source | MSn spectra (differing from instrument) | peaks per spectrum (median) "
          "| Comet: best peptide within %s | best xcorr (median) |" % ANGIOTENSIN_I)
    print("|---|---|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory(prefix="corvane-peaksources-") as work:
        for sample in sorted(n for n in os.listdir(raw_dir) if n.lower().endswith(".raw")):
            read = {}
            for source in SOURCES:
                out = os.path.join(work, source)
                subprocess.run([convert, "-q", "--peaks", source, "-o", out, os.path.join(raw_dir, sample)],
                               check=True)
                document = os.path.join(out, os.path.splitext(sample)[0] + ".mzML")
                read[source] = (document, {s.scan: s for s in documents.read_mzml(document)
                                           if s.ms_level >= 2 and s.precursors and not s.is_srm()})
            if not read["instrument"][1]:
                continue
            for source in SOURCES:
                document, spectra = read[source]
                default = read["instrument"][1]
                differing = sum(1 for n, s in spectra.items() if s.mz != default[n].mz)
                peaks = statistics.median(len(s.mz) for s in spectra.values())
                activation = "ETD" if any(s.filter and "@etd" in s.filter for s in spectra.values()) else "ALL"
                narrow = comet(document, work, activation)
                named = sum(1 for peptide, _ in narrow.values() if peptide in ANGIOTENSIN_I)
                scores = [xcorr for _, xcorr in narrow.values()]
                print("| %s | %s | %d (%d) | %g | %d | %s |"
                      % (sample, source, len(spectra), differing, peaks, named,
                         "%.3f" % statistics.median(scores) if scores else "-"))


if __name__ == "__main__":
    main()
