#!/usr/bin/env bash
# What corvane-convert's reduced form costs the system, sample by sample:
# COPIES copies of the sample converted one at a time (-j1 -q), the write()
# calls made (strace -c; writev and pwrite counted too), the outputs' bytes
# and bytes per call, and the CPU time taken in user space and in the kernel
# (best of REPEAT runs).
# Run it with two binaries to compare them:
#
#   CORVANE_CONVERT=/path/to/old/corvane-convert bash bench/cli_writes.sh
#   bash bench/cli_writes.sh
#
# Environment: CORVANE_CONVERT (default build/bin/corvane-convert, a Release
# build), COPIES (8), REPEAT (5). The speed of the writing itself, beside a memcpy of
# the same bytes, is corvane_bench --benchmark_filter=ManyLines.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
ensure_packages strace

convert=$(realpath "${CORVANE_CONVERT:-build/bin/corvane-convert}")
shared_dir=$(realpath -m "${CORVANE_SHARED_DIR:-../shared}")
repeat=${REPEAT:-5}
copies=${COPIES:-8}
mapfile -t samples < <(find "$shared_dir/data/raw" -maxdepth 1 -iname '*.raw' | sort)
[ "${#samples[@]}" -gt 0 ] || { echo "no sample .RAW files in $shared_dir/data/raw" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "user system" CPU seconds of the fastest of REPEAT conversions.
best_cpu() {
    local input=$1 best="" best_line="" user system line
    for _ in $(seq 1 "$repeat"); do
        rm -rf "$work/out"
        line=$( { TIMEFORMAT='%3U %3S'; time "$convert" -q -j1 -o "$work/out" "$input"; } 2>&1 )
        read -r user system <<<"$line"
        if [ -z "$best" ] || [ "$(echo "$user + $system < $best" | bc -l)" = 1 ]; then
            best=$(echo "$user + $system" | bc -l)
            best_line="$user $system"
        fi
    done
    echo "$best_line"
}

echo "corvane-convert -f reduced -j1, $copies copies of each sample: $convert"
printf '%-30s %8s %10s %10s %8s %8s\n' sample writes bytes bytes/call user_s sys_s
for sample in "${samples[@]}"; do
    name=$(basename "$sample")
    rm -rf "$work/out" "$work/in"
    mkdir "$work/in"
    for copy in $(seq 1 "$copies"); do
        cp "$sample" "$work/in/${copy}_$name"
    done
    strace -f -c -U calls,name -e trace=write,writev,pwrite64,pwritev -o "$work/strace" \
        "$convert" -q -j1 -o "$work/out" "$work/in"
    calls=$(awk '$2 == "total" { print $1 }' "$work/strace")
    [ -n "$calls" ] || calls=0
    bytes=$(find "$work/out" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
    read -r user system <<<"$(best_cpu "$work/in")"
    printf '%-30s %8d %10d %10.0f %8.3f %8.3f\n' "$name" "$calls" "$bytes" \
        "$(echo "$bytes / ($calls + ($calls == 0))" | bc -l)" "$user" "$system"
done
