#!/usr/bin/env bash
# The Snakemake workflow over the visible samples (plus two inputs that
# share a stem) into a temporary directory, with Debian's snakemake and two
# cores; every output must equal what corvane-convert writes when it
# converts the directory itself.
#
# Environment: CORVANE_CONVERT (default build-test/bin/corvane-convert).
set -euo pipefail
cd "$(dirname "$0")/.."

convert=$(realpath "${CORVANE_CONVERT:-build-test/bin/corvane-convert}")
shared_dir=$(realpath -m "${CORVANE_SHARED_DIR:-../shared}")
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp ${LSAN_OPTIONS:-}"
mapfile -t samples < <(find "$shared_dir/data/raw" -maxdepth 1 -iname '*.raw' 2>/dev/null | sort)
if [ "${#samples[@]}" -eq 0 ]; then
    echo "workflow-test: skipped, no sample .RAW files in $shared_dir/data/raw"
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/raw"
cp "${samples[@]}" "$work/raw/"
cp "${samples[0]}" "$work/raw/twin.RAW"
cp "${samples[0]}" "$work/raw/twin.raw"

formats=(reduced)
probe=$("$convert" -f mzml /nonexistent 2>&1 || true)
if [[ $probe != *"not available in this build"* ]]; then
    formats+=(mzml)
fi

for format in "${formats[@]}"; do
    snakemake --snakefile workflow/Snakefile --cores 2 --directory "$work" --quiet \
        --config raw_dir="$work/raw" output_dir="$work/snakemake-$format" format="$format" \
        corvane_convert="$convert"
    "$convert" -q -f "$format" -o "$work/direct-$format" "$work/raw"
    expected=$(cd "$work/direct-$format" && ls | sort)
    produced=$(cd "$work/snakemake-$format" && ls -p | grep -v / | sort)
    if [ "$expected" != "$produced" ]; then
        echo "workflow-test: $format: the workflow wrote other files than corvane-convert" >&2
        diff <(echo "$expected") <(echo "$produced") >&2 || true
        exit 1
    fi
    for name in $expected; do
        cmp "$work/direct-$format/$name" "$work/snakemake-$format/$name"
    done
    echo "workflow-test: $format: $(echo "$expected" | wc -l) outputs equal to corvane-convert's"
done
