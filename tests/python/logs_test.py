"""The MS controller's logs of every shared sample against what the vendor
library reports of them (oracle/logs/NAME.logs.json.gz): the status log's
times and typed values, the tune data, the error log."""

import gzip
import json
import math

import numpy as np
import pytest

import corvane
from conftest import number, sample_path, shared_dir

SAMPLES = ["small.RAW", "small2.RAW", "100225.raw", "sample.raw", "pr.raw", "Thermo-SRM.raw",
           "tsq_quantum.raw", "5x_7.raw", "5x_8.raw", "Angiotensin_325-ETD.raw",
           "ScanDescriptionTestData.raw", "LowResMS1ScanForDecon.raw", "arginine_MS3_cid_hcd.raw",
           "ginkgotoxin-ms-positive.raw"]

BOOLEANS = {"TRUEFALSE": ("True", "False"), "YESNO": ("Yes", "No"), "ONOFF": ("On", "Off")}


def logs_of(name):
    path = shared_dir() / "data" / "oracle" / "logs" / (name.rsplit(".", 1)[0] + ".logs.json.gz")
    if not path.is_file():
        pytest.skip("vendor logs of %s not found under %s" % (name, shared_dir()))
    with gzip.open(path, "rt", encoding="utf-8") as text:
        return json.load(text)


def first_fields(header):
    """The fields a dict by label holds: the first of each label."""
    seen = set()
    for k, field in enumerate(header):
        if field["label"] not in seen:
            seen.add(field["label"])
            yield k, field


def same_value(got, want, kind):
    """A typed value against the library's (booleans as "true"/"false")."""
    if kind == "NULL":
        return got is None
    if kind in BOOLEANS:
        return got is (want == "true")
    if kind == "FLOAT":  # the stored float, carried as the double of its shortest text
        return type(got) is float and np.float32(got) == np.float32(number(want)) \
            and got == float(str(np.float32(got)))
    if kind == "DOUBLE":
        return type(got) is float and (got == number(want) or (math.isnan(got)
                                                               and math.isnan(number(want))))
    if kind in ("CHAR_STRING", "WCHAR_STRING"):
        return got == want
    return type(got) is int and got == want


def same_text(got, text, field):
    """A typed value against the library's formatted text (all the tune
    data holds): reals to the field's precision, booleans by their words."""
    kind, precision = field["dataTypeName"], field["stringLengthOrPrecision"]
    if kind == "NULL":
        return got is None and text == ""
    if kind in BOOLEANS:
        return text == BOOLEANS[kind][0 if got else 1]
    if kind in ("FLOAT", "DOUBLE"):
        # Rounded by the library's own rule (half away, "-0.00" as "0.00"):
        # within half a unit of the last digit.
        return abs(got - float(text)) <= 0.5 * 10.0 ** -precision * (1 + 1e-6) + abs(got) * 1e-7
    return str(got) == text


@pytest.mark.parametrize("name", SAMPLES)
def test_logs_equal_the_vendor_library(name):
    path, logs = sample_path(name), logs_of(name)
    compared = 0
    with corvane.open(path) as raw:
        status, tune, errors = raw.status_log, raw.tune_data, raw.error_log
        header = logs["statusLogHeader"]
        listed = logs["statusLog"]
        assert len(status) == len(listed)
        for (time, values), want in zip(status, listed):
            assert np.float32(time) == np.float32(want["time"])
            assert list(values) == list(dict.fromkeys(f["label"] for f in header))
            for k, field in first_fields(header):
                assert same_value(values[field["label"]], want["values"][k],
                                  field["dataTypeName"]), (field, values[field["label"]])
                compared += 1
        table = raw.status_log_table(frame=False)
        assert table["time"].tolist() == [time for time, _ in status]
        for label, column in table.items():
            if label != "time":
                assert column.tolist() == [values[label] for _, values in status], label
        assert len(tune) == len(logs["tuneData"])
        for record, want in zip(tune, logs["tuneData"]):
            for k, field in first_fields(logs["tuneDataHeader"]):
                assert same_text(record[field["label"]], want["text"][k], field), \
                    (field, record[field["label"]], want["text"][k])
                compared += 1
        assert [message for _, message in errors] == [e["message"] for e in logs["errorLog"]]
        assert [np.float32(t) for t, _ in errors] == \
            [np.float32(e["retentionTime"]) for e in logs["errorLog"]]
        compared += 2 * len(errors)
    print("%s: %d log values compared" % (name, compared))
