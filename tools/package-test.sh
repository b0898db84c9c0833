#!/usr/bin/env bash
# Builds the Debian package, installs it with apt, converts a sample with the
# installed /usr/bin/corvane-convert (its output must equal the build's own),
# reads it with the installed Python module (import corvane in Debian's
# python3), reports it with the installed corvane-qc and removes the package
# again. Needs root (or sudo): CI runs it as root.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build-package
jobs=${PACKAGE_BUILD_JOBS:-2}
shared_dir=$(realpath -m "${CORVANE_SHARED_DIR:-../shared}")
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if ! sudo -n true 2>/dev/null; then
        echo "package-test: skipped, installing a package needs root or sudo"
        exit 0
    fi
    as_root=(sudo)
fi
sample=$(find "$shared_dir/data/raw" -maxdepth 1 -iname '*.raw' 2>/dev/null | sort | head -n 1 || true) # no samples: said below
if [ -z "$sample" ]; then
    echo "package-test: skipped, no sample .RAW file in $shared_dir/data/raw"
    exit 0
fi
if dpkg-query -W -f='${db:Status-Status}' corvane 2>/dev/null | grep -q '^installed$'; then
    echo "package-test: a corvane package is installed already; not touching it" >&2
    exit 1
fi

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
    -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j"$jobs"
rm -f "$build_dir"/corvane_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
package=$(ls "$build_dir"/corvane_*.deb)
echo "package-test: built $package"
dpkg-deb --contents "$package"

work=$(mktemp -d)
cleanup() {
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q corvane >/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./$package" </dev/null
test -x /usr/bin/corvane
# Asked of dpkg: container images often leave documentation out on install.
for file in bin/corvane-convert man1/corvane-convert.1 applications/corvane.desktop \
    libcorvane_platform.so libcorvane_rawfile.so corvane/__init__.py corvane/_corvane.cpython \
    bin/corvane-qc man1/corvane-qc.1 corvane/qc/cli.py; do
    dpkg -L corvane | grep -q "$file" || { echo "package-test: $file not installed" >&2; exit 1; }
done

# One input into two output directories: the documents name the input's
# directory, so they must be equal byte for byte. The default (mzML) and the
# window's reduced form.
mkdir "$work/in"
cp "$sample" "$work/in/"
/usr/bin/corvane-convert -o "$work/installed" "$work/in"
"$build_dir/bin/corvane-convert" -q -o "$work/built" "$work/in"
/usr/bin/corvane-convert -q -f reduced -o "$work/installed" "$work/in"
"$build_dir/bin/corvane-convert" -q -f reduced -o "$work/built" "$work/in"
name=$(basename "$sample")
for output in "${name%.*}.mzML" "${name%.*}.mzXML"; do
    cmp "$work/installed/$output" "$work/built/$output"
done
echo "package-test: /usr/bin/corvane-convert converted $name as the build does"

# From the work directory, so that nothing of the repository is on the path.
(cd "$work" && env -u PYTHONPATH /usr/bin/python3 - "$work/in/$name" <<'PYTHON'
import sys

import corvane

assert corvane.__file__.startswith("/usr/lib/"), corvane.__file__
with corvane.open(sys.argv[1]) as raw:
    scans, points = len(raw), sum(scan.mz.size for scan in raw)
print("package-test: import corvane read %d scans, %d points, from %s"
      % (scans, points, corvane.__file__))
PYTHON
)

# The installed corvane-qc (matplotlib came with the package's dependencies).
(cd "$work" && env -u PYTHONPATH /usr/bin/corvane-qc -o "$work/qc" "$work/in/$name")
/usr/bin/python3 - "$work/qc/${name%.*}.mzQC" "$work/qc/${name%.*}.qc.html" <<'PYTHON'
import json, sys
document = json.load(open(sys.argv[1]))["mzQC"]
metrics = document["runQualities"][0]["qualityMetrics"]
assert metrics and "<svg" in open(sys.argv[2]).read()
print("package-test: /usr/bin/corvane-qc wrote %d metrics and the page" % len(metrics))
PYTHON

"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q corvane </dev/null
if [ -e /usr/bin/corvane-convert ]; then
    echo "package-test: /usr/bin/corvane-convert is still there after removal" >&2
    exit 1
fi
echo "package-test: package removed"
