#!/usr/bin/env bash
# Time and peak memory of corvane-qc on synthetic runs written by
# corvane_synthraw: by default one of 4,330 scans (the size of a short
# data-dependent run) and one of 200,000, each reported on one core
# (taskset) under /usr/bin/time. Beside each, the same pass over the scans
# without the report (every scan's values and trailer read through the
# module), to show what the plots and documents add. Goals: under 3 s for
# 4,330 scans, under 60 s and 300 MB for 200,000. Every file it writes is
# removed at the end.
#
# Environment: CORVANE_PYTHON_DIR (the built package, default
# build-dev/python), CORVANE_SYNTHRAW (default build-dev/bin/corvane_synthraw),
# RUNS ("4330 200000"), POINTS (peaks per scan, 40: the report reads no
# scan's peaks, so they only make the file larger), TMPDIR.
set -euo pipefail
cd "$(dirname "$0")/.."

package=$(realpath "${CORVANE_PYTHON_DIR:-build-dev/python}")
synthraw=$(realpath "${CORVANE_SYNTHRAW:-build-dev/bin/corvane_synthraw}")
read -r -a runs <<< "${RUNS:-4330 200000}"
points=${POINTS:-40}
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
if ldd "$package"/corvane/_corvane*.so | grep -q libasan; then
    echo "qc_bench: $package holds a sanitized build; measure a Release one" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PYTHONPATH=$package

measure() { # label, command...
    local label=$1
    shift
    taskset -c 0 /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null
    read -r seconds kilobytes < "$work/time"
    printf '  %-34s %7.2f s  %7.1f MB peak\n' "$label" "$seconds" "$(echo "$kilobytes / 1024" | bc -l)"
}

for scans in "${runs[@]}"; do
    raw=$work/synthetic-$scans.raw
    size=$("$synthraw" --scans "$scans" --points "$points" "$raw")
    echo "$scans scans, $points peaks each ($(( size / 1000000 )) MB):"
    measure "scan values read (module only)" /usr/bin/python3 -c '
import sys, corvane
with corvane.open(sys.argv[1]) as raw:
    for scan in raw:
        scan.trailer, scan.precursors, scan.filter_text, scan.tic' "$raw"
    measure "corvane-qc (page and mzQC)" /usr/bin/python3 -m corvane.qc -q -o "$work/qc" "$raw"
    rm -f "$raw"
done
