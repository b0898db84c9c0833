#!/usr/bin/env bash
# The Snakemake workflow over the visible samples (plus inputs whose outputs
# meet: twin.RAW and twin.raw; a.RAW, a.raw and a.RAW.raw) into a temporary
# directory, with Debian's snakemake and two cores; every output must equal
# what corvane-convert writes when it converts the directory itself.
#
# Then the workflow's quality reports (qc_dir) beside a conversion: each
# report and the set's index, under the names corvane-qc's plan gives.
#
# Environment: CORVANE_CONVERT (default build-test/bin/corvane-convert),
# CORVANE_QC (default: corvane.qc of the build beside CORVANE_CONVERT).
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
for name in twin.RAW twin.raw a.RAW a.raw a.RAW.raw; do
    cp "${samples[0]}" "$work/raw/$name"
done

# Each case: a name, the workflow's format (empty: the command's default) and
# its extra options.
cases=("reduced|reduced|")
probe=$("$convert" -f mzml /nonexistent 2>&1 || true)
if [[ $probe != *"not available in this build"* ]]; then
    cases+=("default||--metadata" "mzxml|mzxml|--gzip" "mgf|mgf|--rt 0-0.5 --metadata")
fi

for case in "${cases[@]}"; do
    IFS='|' read -r name format extra <<<"$case"
    options=()
    [ -z "$format" ] || options+=(-f "$format")
    read -ra extra_options <<<"$extra"
    snakemake --snakefile workflow/Snakefile --cores 2 --directory "$work" --quiet \
        --config raw_dir="$work/raw" output_dir="$work/snakemake-$name" format="$format" \
        extra_options="$extra" corvane_convert="$convert"
    "$convert" -q "${options[@]}" "${extra_options[@]}" -o "$work/direct-$name" "$work/raw"
    expected=$(cd "$work/direct-$name" && ls | sort)
    produced=$(cd "$work/snakemake-$name" && ls -p | grep -v / | sort)
    if [ "$expected" != "$produced" ]; then
        echo "workflow-test: $name: the workflow wrote other files than corvane-convert" >&2
        diff <(echo "$expected") <(echo "$produced") >&2 || true
        exit 1
    fi
    # The three inputs whose names meet twice over are each converted.
    for input in a.RAW a.raw a.RAW.raw; do
        if ! compgen -G "$work/snakemake-$name/$input.m*" >/dev/null; then
            echo "workflow-test: $name: no output of $input" >&2
            exit 1
        fi
    done
    for file in $expected; do
        cmp "$work/direct-$name/$file" "$work/snakemake-$name/$file"
    done
    echo "workflow-test: $name: $(echo "$expected" | wc -l) outputs equal to corvane-convert's"
done

# The quality reports. The build's corvane.qc, run by Debian's python3 (with
# the sanitizer's runtime loaded first when the extension was built with it).
qc=${CORVANE_QC:-}
if [ -z "$qc" ]; then
    package=$(dirname "$(dirname "$convert")")/python
    extension=$(ls "$package"/corvane/_corvane*.so 2>/dev/null | head -n 1 || true)
    if [ -z "$extension" ]; then
        echo "workflow-test: quality reports skipped, no corvane module in $package"
        exit 0
    fi
    preload=$(ldd "$extension" | awk '/libasan|libstdc\+\+/ { printf "%s:", $3 }')
    qc=$work/corvane-qc
    cat > "$qc" <<WRAPPER
#!/bin/sh
PYTHONPATH="$package" LD_PRELOAD="${preload%:}" ASAN_OPTIONS=detect_leaks=0 exec /usr/bin/python3 -m corvane.qc "\$@"
WRAPPER
    chmod +x "$qc"
fi
snakemake --snakefile workflow/Snakefile --cores 2 --directory "$work" --quiet \
    --config raw_dir="$work/raw" output_dir="$work/snakemake-qc-converted" format=reduced \
    corvane_convert="$convert" qc_dir="$work/snakemake-qc" corvane_qc="$qc"
expected=$( (echo index.html; echo index.mzQC; "$qc" --plan -o "$work/snakemake-qc" "$work/raw" \
    | cut -f2,3 | tr '\t' '\n' | xargs -n1 basename) | sort)
produced=$(cd "$work/snakemake-qc" && ls -p | grep -v / | sort)
if [ "$expected" != "$produced" ]; then
    echo "workflow-test: qc: the workflow wrote other reports than corvane-qc plans" >&2
    diff <(echo "$expected") <(echo "$produced") >&2 || true
    exit 1
fi
/usr/bin/python3 - "$work/snakemake-qc/index.mzQC" "${#samples[@]}" <<'PYTHON'
import json, sys
runs = json.load(open(sys.argv[1]))["mzQC"]["runQualities"]
# The samples and the five copies of the first.
assert len(runs) == int(sys.argv[2]) + 5, len(runs)
PYTHON
echo "workflow-test: qc: $(echo "$produced" | wc -l) reports, as corvane-qc plans them"
