"""mzQC 1.0 documents of the metrics: NAME.mzQC for a run, index.mzQC for a
set of runs. Every accession and name is the PSI-MS vocabulary's (data
version VOCABULARY_VERSION) or the Unit Ontology's, as they are spelled
there; a metric the vocabulary has no term for is not written (docs/qc.md
lists them)."""

import datetime
import json
import math
import pathlib
from typing import List, Optional, Sequence, Tuple

import corvane
from corvane.qc.metrics import Metrics
from corvane.qc.run import Run, readable

VOCABULARY_VERSION = "4.1.155"
VOCABULARIES = [
    {
        "name": "Proteomics Standards Initiative Mass Spectrometry Ontology",
        "uri": "https://github.com/HUPO-PSI/psi-ms-CV/releases/download/v%s/psi-ms.obo"
               % VOCABULARY_VERSION,
        "version": VOCABULARY_VERSION,
    },
    {
        "name": "Unit Ontology",
        "uri": "http://purl.obolibrary.org/obo/uo.obo",
    },
]

# Each term used, accession -> name.
TERMS = {
    "MS:1000031": "instrument model",
    "MS:1000040": "m/z",
    "MS:1000041": "charge state",
    "MS:1000563": "Thermo RAW format",
    "MS:1000569": "SHA-1",
    "MS:1000799": "custom unreleased software tool",
    "MS:4000053": "chromatography duration",
    "MS:4000054": "TIC quarters RT fraction",
    "MS:4000057": "MS1 TIC-change quartile ratios",
    "MS:4000058": "MS1 TIC quartile ratios",
    "MS:4000059": "number of MS1 spectra",
    "MS:4000060": "number of MS2 spectra",
    "MS:4000063": "MS2 known precursor charges fractions",
    "MS:4000065": "fastest frequency for MS level 1 collection",
    "MS:4000069": "m/z acquisition range",
    "MS:4000070": "retention time acquisition range",
    "MS:4000089": "injection sequence label",
    "MS:4000095": "slowest frequency for MS level 1 collection",
    "MS:4000097": "MS1 signal jump (10x) count",
    "MS:4000098": "MS1 signal fall (10x) count",
    "MS:4000106": "MS1 frequency in equal parts of subsequent RT",
    "MS:4000107": "MS2 frequency in equal parts of subsequent RT",
    "MS:4000131": "MS1 ion collection time quantiles",
    "MS:4000132": "MS1 ion collection time mean",
    "MS:4000133": "MS1 ion collection time sigma",
    "MS:4000136": "MS2 ion collection time quantiles",
    "MS:4000137": "MS2 ion collection time mean",
    "MS:4000138": "MS2 ion collection time sigma",
    "MS:4000167": "ratio of 1+ over 2+ of all MS2 known precursor charges",
    "MS:4000169": "ratio of 3+ over 2+ of all MS2 known precursor charges",
    "MS:4000171": "ratio of 4+ over 2+ of all MS2 known precursor charges",
    "MS:4000173": "mean MS2 precursor charge in all spectra",
    "MS:4000175": "median MS2 precursor charge in all spectra",
    "UO:0000010": "second",
    "UO:0000028": "millisecond",
    "UO:0000106": "hertz",
    "UO:0000189": "count unit",
    "UO:0000191": "fraction",
}

SECOND, MILLISECOND, HERTZ, COUNT, FRACTION, MZ = (
    "UO:0000010", "UO:0000028", "UO:0000106", "UO:0000189", "UO:0000191", "MS:1000040")


def _term(accession: str, **fields) -> dict:
    return {"accession": accession, "name": TERMS[accession], **fields}


def _metric(accession: str, value, unit: Optional[str] = None) -> dict:
    metric = _term(accession, value=value)
    if unit is not None:
        metric["unit"] = _term(unit)
    return metric


def _finite(value) -> bool:
    values = value if isinstance(value, (tuple, list)) else [value]
    return all(isinstance(v, (int, float)) and math.isfinite(v) for v in values)


def quality_metrics(metrics: Metrics) -> List[dict]:
    """The run's metrics under their terms, those the run's data allow."""
    candidates: List[Tuple[str, object, Optional[str]]] = [
        ("MS:4000053", metrics.duration, SECOND),
        ("MS:4000070", list(metrics.rt_range) if metrics.rt_range else None, SECOND),
        ("MS:4000059", metrics.ms1_count, COUNT),
        ("MS:4000060", metrics.ms2_count, COUNT),
        ("MS:4000054", metrics.tic_quarters_rt_fraction, FRACTION),
        ("MS:4000058", metrics.ms1_tic_quartile_ratios, None),
        ("MS:4000057", metrics.ms1_tic_change_quartile_ratios, None),
        ("MS:4000097", metrics.ms1_signal_jumps, COUNT),
        ("MS:4000098", metrics.ms1_signal_falls, COUNT),
        ("MS:4000106", metrics.ms1_frequency_quarters, HERTZ),
        ("MS:4000107", metrics.ms2_frequency_quarters, HERTZ),
        ("MS:4000065", metrics.fastest_ms1_frequency, HERTZ),
        ("MS:4000095", metrics.slowest_ms1_frequency, HERTZ),
        ("MS:4000069", list(metrics.precursor_mz_range) if metrics.precursor_mz_range else None, MZ),
    ]
    for level, quantiles, mean, sigma in ((1, "MS:4000131", "MS:4000132", "MS:4000133"),
                                           (2, "MS:4000136", "MS:4000137", "MS:4000138")):
        times = metrics.injection_times.get(level)
        if times:
            candidates += [(quantiles, times.distribution.quartiles, MILLISECOND),
                           (mean, times.distribution.mean, MILLISECOND),
                           (sigma, times.distribution.sd, MILLISECOND)]
    for charge, accession in ((1, "MS:4000167"), (3, "MS:4000169"), (4, "MS:4000171")):
        candidates.append((accession, metrics.charge_ratios.get(charge), None))
    candidates += [("MS:4000173", metrics.charge_mean, None),
                   ("MS:4000175", metrics.charge_median, None)]

    written = []
    for accession, value, unit in candidates:
        if value is None or not _finite(value):
            continue
        written.append(_metric(accession, list(value) if isinstance(value, tuple) else value, unit))
    if metrics.charge_fractions:
        charges = sorted(metrics.charge_fractions)
        written.append(_term("MS:4000063", value={
            "MS:1000041": charges,
            "UO:0000191": [metrics.charge_fractions[z] for z in charges],
        }))
    return written


def _input_file(run: Run, name: str) -> dict:
    properties = [_term("MS:1000569", value=run.sha1)]
    if run.instrument.get("model"):
        properties.append(_term("MS:1000031", value=run.instrument["model"]))
    return {
        "name": readable(name),
        "location": pathlib.Path(run.path).resolve().as_uri(),
        "fileFormat": _term("MS:1000563"),
        "fileProperties": properties,
    }


def _software() -> dict:
    return _term("MS:1000799", value="corvane-qc", version=corvane.__version__)


def run_quality(run: Run, metrics: Metrics, label: str, sequence: Optional[int] = None,
                file_name: Optional[str] = None) -> dict:
    metadata = {"label": readable(label), "inputFiles": [_input_file(run, file_name or run.name)],
                "analysisSoftware": [_software()]}
    if sequence is not None:
        metadata["cvParameters"] = [_term("MS:4000089", value=sequence)]
    return {"metadata": metadata, "qualityMetrics": quality_metrics(metrics)}


def _now() -> str:
    return datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0).strftime(
        "%Y-%m-%dT%H:%M:%SZ")


def document(qualities: Sequence[dict], description: str) -> dict:
    return {"mzQC": {
        "version": "1.0.0",
        "creationDate": _now(),
        "description": description,
        "runQualities": list(qualities),
        "controlledVocabularies": VOCABULARIES,
    }}


def run_document(run: Run, metrics: Metrics, label: str) -> dict:
    return document([run_quality(run, metrics, label)],
                    "Quality metrics of the run %s, by corvane-qc." % readable(run.name))


def set_document(entries: Sequence[Tuple[Run, Metrics, str]]) -> dict:
    """One runQuality per run, in acquisition order, each labelled with its
    place in it (injection sequence label). `entries` are (run, metrics,
    label), the labels unique; where two runs of different directories share
    a file name, each input file is named by its label instead, as mzQC wants
    its input files' names unique."""
    names = [run.name for run, _, _ in entries]
    return document([run_quality(run, metrics, label, sequence,
                                 run.name if names.count(run.name) == 1 else label)
                     for sequence, (run, metrics, label) in enumerate(entries, 1)],
                    "Quality metrics of %d runs in acquisition order, by corvane-qc." % len(entries))


def dumps(value: dict) -> str:
    return json.dumps(value, indent=2, ensure_ascii=False, allow_nan=False) + "\n"
