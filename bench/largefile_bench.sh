#!/usr/bin/env bash
# Peak memory of corvane-convert on large files: a synthetic format-66 file
# of SCANS scans (default 1,000,000: about 5 GB, beyond 32-bit addresses)
# and one ten times smaller, written by corvane_synthraw into a temporary
# directory, each converted under /usr/bin/time -v (reduced form, and mzML
# when the build has it). Reports peak RSS and wall time; the target is a
# peak RSS under 30 MB that does not grow with the file. Every file it
# writes is removed at the end.
#
# Environment: CORVANE_CONVERT (default build-dev/bin/corvane-convert),
# CORVANE_SYNTHRAW (default build-dev/bin/corvane_synthraw), SCANS (1000000),
# POINTS (peaks per scan, 250), FORMATS (default: reduced, plus mzml when
# available), TMPDIR (where the files go).
set -euo pipefail
cd "$(dirname "$0")/.."

convert=$(realpath "${CORVANE_CONVERT:-build-dev/bin/corvane-convert}")
synthraw=$(realpath "${CORVANE_SYNTHRAW:-build-dev/bin/corvane_synthraw}")
scans=${SCANS:-1000000}
points=${POINTS:-250}
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

if [ -n "${FORMATS:-}" ]; then
    read -r -a formats <<< "$FORMATS"
else
    formats=(reduced)
    probe=$("$convert" -f mzml /nonexistent 2>&1 || true)
    [[ $probe == *"not available in this build"* ]] || formats+=(mzml)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The large file (20 bytes a peak and about 90 bytes of index and trailer a
# scan) and the largest output beside it must fit.
estimate=$(( scans * (points * 20 + 150) ))
available=$(( $(df --output=avail -k "$work" | tail -1) * 1024 ))
if [ "$available" -lt $(( estimate * 5 / 2 )) ]; then
    echo "not enough free space in $work: $available bytes, need about $(( estimate * 5 / 2 ))" >&2
    exit 1
fi

# Field of /usr/bin/time -v's report.
report_field() {
    sed -n "s/^[[:space:]]*$1: //p" "$2"
}

printf '%-9s %10s %14s %-7s %10s %12s\n' scans points bytes format wall peak_rss_MB
for count in $(( scans / 10 )) "$scans"; do
    raw="$work/synthetic-$count.raw"
    bytes=$("$synthraw" --scans "$count" --points "$points" "$raw")
    for format in "${formats[@]}"; do
        mkdir "$work/out"
        /usr/bin/time -v -o "$work/time.txt" "$convert" -q -j1 -f "$format" -o "$work/out" "$raw"
        rss_kb=$(report_field "Maximum resident set size (kbytes)" "$work/time.txt")
        wall=$(report_field "Elapsed (wall clock) time (h:mm:ss or m:ss)" "$work/time.txt")
        printf '%-9s %10s %14s %-7s %10s %12.1f\n' "$count" "$points" "$bytes" "$format" "$wall" \
            "$(echo "$rss_kb / 1024" | bc -l)"
        rm -rf "$work/out"
    done
    rm -f "$raw"
done
