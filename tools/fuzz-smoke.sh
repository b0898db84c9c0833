#!/usr/bin/env bash
# Replays the .RAW reader's seed corpus through its libFuzzer target, then
# fuzzes for a bounded time from those seeds and the sample files. Exits
# non-zero on any finding (crash, sanitizer report, timeout, leak, memory
# limit); the failing input is kept in build-fuzz/fuzz-artifacts/.
#
# The seed corpus is not stored as binary files: tests/rawfile/fuzzcorpus/
# holds the generator of small synthetic .RAW files (every format version,
# every packet type, files that must be refused), which this script runs.
# The sample files under ${CORVANE_SHARED_DIR:-../shared}/data/raw join the
# seeds when present; they are copied, never written to.
#
# Environment: FUZZ_SECONDS (default 60, two thirds of it on the synthetic
# files alone), FUZZ_MAX_LEN (default 2500000, above the largest sample),
# FUZZ_TIMEOUT (seconds per input, default 10), FUZZ_BUILD_JOBS (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build-fuzz
seconds=${FUZZ_SECONDS:-60}
max_len=${FUZZ_MAX_LEN:-2500000}
timeout=${FUZZ_TIMEOUT:-10}
jobs=${FUZZ_BUILD_JOBS:-2}
shared_dir=$(realpath -m "${CORVANE_SHARED_DIR:-../shared}")

CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_BUILD_FUZZ=ON -DCORVANE_SANITIZE=ON -DCORVANE_WITH_QT=OFF -DCORVANE_BUILD_BENCH=OFF \
    -DCORVANE_SHARED_DIR="$shared_dir" >/dev/null
cmake --build "$build_dir" -j"$jobs" --target corvane_rawfile_fuzzer corvane_rawfile_corpus

fuzzer=$build_dir/bin/corvane_rawfile_fuzzer
artifacts=$build_dir/fuzz-artifacts
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 1. The seed corpus, each input once.
"$build_dir/bin/corvane_rawfile_corpus" "$work/stored"
echo "fuzz smoke: replaying the seed corpus"
"$fuzzer" -timeout="$timeout" "$work"/stored/* >"$work/replay.log" 2>&1 || {
    tail -n 60 "$work/replay.log"
    # Replayed inputs are not written as artifacts: keep the failing one.
    failing=$(sed -n 's/^Running: //p' "$work/replay.log" | tail -n 1)
    [ -n "$failing" ] && cp "$failing" "$artifacts/"
    echo "fuzz smoke: FINDING in the seed corpus: ${failing##*/} (kept in $artifacts/)" >&2
    exit 1
}
echo "fuzz smoke: $(ls "$work/stored" | wc -l) seed inputs replayed cleanly"

# 2. A bounded run in two phases over one temporary corpus (libFuzzer adds
# the inputs it finds to it). First the small synthetic files alone with a
# small length limit, which runs some twenty times as many inputs per second
# as the megabyte sample files; then the samples join, with a limit above
# their size.
mkdir -p "$work/corpus" "$work/samples"
cp "$work"/stored/* "$work/corpus/"
samples=0
if [ -d "$shared_dir/data/raw" ]; then
    for sample in "$shared_dir"/data/raw/*; do
        case "$sample" in
        *.raw | *.RAW)
            cp "$sample" "$work/samples/"
            samples=$((samples + 1))
            ;;
        esac
    done
fi

total_units=0
# fuzz PHASE SECONDS MAX_LEN CORPUS_DIR...
fuzz() {
    local phase=$1 phase_seconds=$2 phase_max_len=$3
    shift 3
    local status=0
    "$fuzzer" -max_total_time="$phase_seconds" -max_len="$phase_max_len" -timeout="$timeout" \
        -artifact_prefix="$artifacts/" -print_final_stats=1 "$@" >"$work/$phase.log" 2>&1 || status=$?
    local units
    units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$phase.log" | tail -n 1)
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$work/$phase.log"
        echo "fuzz smoke: FINDING in the $phase phase (libFuzzer exit $status) after ${units:-?} units;" \
            "input in $artifacts/" >&2
        exit 1
    fi
    echo "fuzz smoke: $phase phase: ${units:-?} units in ${phase_seconds} s," \
        "$(ls "$work/corpus" | wc -l) inputs in the corpus"
    total_units=$((total_units + ${units:-0}))
}

if [ "$samples" -eq 0 ]; then
    echo "fuzz smoke: no sample files under $shared_dir/data/raw; fuzzing from the synthetic files only"
    fuzz synthetic "$seconds" 65536 "$work/corpus"
else
    synthetic_seconds=$((seconds * 2 / 3))
    fuzz synthetic "$synthetic_seconds" 65536 "$work/corpus"
    fuzz samples "$((seconds - synthetic_seconds))" "$max_len" "$work/corpus" "$work/samples"
fi
echo "fuzz smoke: $total_units units executed in ${seconds} s, no finding"
