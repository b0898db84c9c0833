"""The vendor library's dump of a shared sample (data/oracle/STEM.json or
STEM.json.gz), for the Python tests of the module and of the quality
report."""

import gzip
import json


def load_dump(oracle_dir, stem):
    """The parsed dump, or None when the shared directory has none."""
    for path, opener in ((oracle_dir / (stem + ".json.gz"), gzip.open),
                         (oracle_dir / (stem + ".json"), open)):
        if path.is_file():
            with opener(path, "rt", encoding="utf-8") as text:
                return json.load(text)
    return None
