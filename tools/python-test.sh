#!/usr/bin/env bash
# The Python module installed as a user of a clone installs it: `pip install
# --no-build-isolation .` in a venv made with --system-site-packages, which
# takes numpy, setuptools and pytest from Debian (--no-index: nothing is
# fetched), then imported from outside the repository and run through the
# interface tests, with only the installed package on the path; then the
# venv's corvane-qc console script on a sample. setup.py builds the
# extension alone (Release).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh

ensure_packages build-essential cmake zlib1g-dev python3-dev python3-venv python3-numpy \
    python3-setuptools python3-wheel python3-pytest pybind11-dev python3-matplotlib

repository=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The working tree as a clone holds it (tracked files and new ones, nothing
# ignored: no build directories).
mkdir "$work/source"
git ls-files -z --cached --others --exclude-standard \
    | (while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done) \
    | xargs -0 cp --parents -t "$work/source"

/usr/bin/python3 -m venv --system-site-packages "$work/venv"
cmake_args=${CMAKE_ARGS:-}
if command -v ccache >/dev/null; then
    cmake_args="$cmake_args -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
(cd "$work/source" && CMAKE_ARGS="$cmake_args" \
    CMAKE_BUILD_PARALLEL_LEVEL=${PYTHON_BUILD_JOBS:-2} \
    "$work/venv/bin/pip" install --no-build-isolation --no-index --quiet .)

cd "$work"
unset PYTHONPATH
installed=$("$work/venv/bin/python" -c "import corvane; print(corvane.__file__)")
case "$installed" in
"$work/venv/"*) echo "python-test: corvane installed at $installed" ;;
*) echo "python-test: corvane imported from $installed, not from the venv" >&2; exit 1 ;;
esac
for typing in py.typed _corvane.pyi; do
    test -f "$(dirname "$installed")/$typing" \
        || { echo "python-test: $typing not installed" >&2; exit 1; }
done
"$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$repository/tests/python/interface_test.py"

# corvane-qc, as pip installs it: the console script of the venv.
sample=$(find "$(realpath -m "${CORVANE_SHARED_DIR:-$repository/../shared}")/data/raw" -maxdepth 1 \
    -iname 'tsq_quantum.raw' 2>/dev/null | head -n 1 || true) # no samples: not run, said below
if [ -n "$sample" ]; then
    "$work/venv/bin/corvane-qc" -o "$work/qc" "$sample"
    for output in tsq_quantum.qc.html tsq_quantum.mzQC; do
        test -s "$work/qc/$output" || { echo "python-test: corvane-qc wrote no $output" >&2; exit 1; }
    done
    echo "python-test: the venv's corvane-qc reported $(basename "$sample")"
else
    echo "python-test: corvane-qc not run, no sample (set CORVANE_SHARED_DIR)"
fi
echo "python-test: pip install --no-build-isolation . works"
