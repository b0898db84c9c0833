#!/usr/bin/env bash
# Installs what the tests need, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test headless. Exits non-zero
# when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh

# locales: lets the mzXML writer's test generate German and Turkish locales,
# to show that numbers ignore the process locale. libxml2-utils to
# comet-ms: the readers that read the standard documents back
# (tests/readers). python3: corvane-convert's process tests; util-linux's
# setpriv and unshare: their unreadable folders and full tmpfs; snakemake:
# the workflow's test. libcli11-dev: corvane-convert's option parser (headers).
# python3-dev to python3-venv: the Python module, its tests and its
# installation with pip. python3-matplotlib, python3-jsonschema, chromium:
# corvane-qc, its mzQC checked against the schema, its pages opened.
ensure_packages build-essential cmake qtbase5-dev nlohmann-json3-dev zlib1g-dev libdeflate-dev libssl-dev libcli11-dev \
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth clang libclang-rt-14-dev \
    locales \
    libxml2-utils openms-common topp libpwiz-tools python3-pymzml libmstoolkit-tools comet-ms tandem-mass \
    python3 util-linux snakemake \
    python3-dev pybind11-dev python3-numpy python3-pytest python3-setuptools python3-venv \
    python3-matplotlib python3-jsonschema chromium

build_dir=build-test
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=ON
cmake --build "$build_dir" -j"$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"

# corvane-convert's parallel path under ThreadSanitizer, the Snakemake
# workflow over the samples (locally and on SLURM), the Python module installed with pip into a
# venv, and the Debian package installed, used and removed again.
bash tools/tsan-test.sh
CORVANE_CONVERT="$build_dir/bin/corvane-convert" bash tools/workflow-test.sh
# The workflow's SLURM profile and the README's sbatch --array recipe on a
# one-node SLURM started for the test (as root; it skips otherwise).
CORVANE_CONVERT="$build_dir/bin/corvane-convert" bash tools/slurm-test.sh
bash tools/python-test.sh
bash tools/package-test.sh

# The .RAW reader against hostile input: its seed corpus replayed, then a
# short bounded fuzzing run.
bash tools/fuzz-smoke.sh

# The same sources cross-built for Windows and tested under Wine's COM.
bash tools/windows-test.sh
