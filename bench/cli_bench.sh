#!/usr/bin/env bash
# corvane-convert over a directory of the seven samples, four copies each,
# with -j1 and -j2: wall time (best of REPEAT runs), files/s, scans/s and the
# speed-up of -j2 over -j1; reduced form, and mzML when the build has it.
#
# Environment: CORVANE_CONVERT (default build-dev/bin/corvane-convert, an
# optimised build without sanitizers), COPIES (4), REPEAT (3).
set -euo pipefail
cd "$(dirname "$0")/.."

convert=$(realpath "${CORVANE_CONVERT:-build-dev/bin/corvane-convert}")
shared_dir=$(realpath -m "${CORVANE_SHARED_DIR:-../shared}")
copies=${COPIES:-4}
repeat=${REPEAT:-3}
mapfile -t samples < <(find "$shared_dir/data/raw" -maxdepth 1 -iname '*.raw' | sort)
[ "${#samples[@]}" -gt 0 ] || { echo "no sample .RAW files in $shared_dir/data/raw" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/meta"
for sample in "${samples[@]}"; do
    name=$(basename "$sample")
    for copy in $(seq 1 "$copies"); do
        cp "$sample" "$work/in/${copy}_$name"
    done
done
files=$(ls "$work/in" | wc -l)

# The scans of the batch, as the files' own run headers count them.
"$convert" -q -f reduced --metadata -o "$work/meta" "$work/in"
scans=$(python3 -c '
import json, pathlib, sys
print(sum(json.loads(p.read_text())["run"]["scanCount"]
          for p in pathlib.Path(sys.argv[1]).glob("*.json")))' "$work/meta")

formats=(reduced)
probe=$("$convert" -f mzml /nonexistent 2>&1 || true)
[[ $probe == *"not available in this build"* ]] || formats+=(mzml)

# Best wall time in seconds of converting the batch.
best_time() {
    local best="" start end elapsed
    for _ in $(seq 1 "$repeat"); do
        rm -rf "$work/out"
        start=$(date +%s.%N)
        "$convert" -q "$@" -o "$work/out" "$work/in"
        end=$(date +%s.%N)
        elapsed=$(echo "$end - $start" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$elapsed < $best" | bc -l)" = 1 ]; then
            best=$elapsed
        fi
    done
    echo "$best"
}

echo "corvane-convert: $files files ($copies copies of ${#samples[@]} samples), $scans scans," \
    "$(nproc) cores, best of $repeat"
printf '%-8s %4s %9s %9s %10s %9s\n' format jobs wall_s files/s scans/s speed-up
for format in "${formats[@]}"; do
    t1=""
    for jobs in 1 2; do
        t=$(best_time -f "$format" -j "$jobs")
        [ -n "$t1" ] || t1=$t
        printf '%-8s %4d %9.3f %9.1f %10.0f %8.2fx\n' "$format" "$jobs" "$t" \
            "$(echo "$files / $t" | bc -l)" "$(echo "$scans / $t" | bc -l)" \
            "$(echo "$t1 / $t" | bc -l)"
    done
done
