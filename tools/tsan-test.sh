#!/usr/bin/env bash
# The parallel path of corvane-convert under ThreadSanitizer: a build of its
# own (build-tsan, no other sanitizer can share a process with TSan) and the
# command-line cases that run two or more workers at once, files or one
# file's spectra (--threads), and the pipeline's own tests. A data race fails
# the run (halt_on_error), and the suite then sees the exit status.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build-tsan
jobs=${TSAN_BUILD_JOBS:-2}
shared_dir=$(realpath -m "${CORVANE_SHARED_DIR:-../shared}")

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=thread" \
    -DCORVANE_BUILD_TESTS=ON -DCORVANE_BUILD_BENCH=OFF \
    -DCORVANE_SHARED_DIR="$shared_dir" >/dev/null
# Of the tests configured, the tools the process tests below use are built,
# the document sink's tests (the sink hands its blocks to a thread of its
# own) and the standard conversion's pipeline's.
cmake --build "$build_dir" -j"$jobs" --target corvane-convert corvane_rawfile corvane_synthraw \
    corvane_damage corvane_standardoutput_tests corvane_pipeline_tests

export CORVANE_CONVERT=$PWD/$build_dir/bin/corvane-convert
export CORVANE_SYNTHRAW=$PWD/$build_dir/bin/corvane_synthraw
export CORVANE_DAMAGE=$PWD/$build_dir/bin/corvane_damage
export CORVANE_SHARED_DIR=$shared_dir
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
"$build_dir/bin/corvane_standardoutput_tests" --gtest_filter='DocumentSink.*:XmlWriter.*'
"$build_dir/bin/corvane_pipeline_tests"
cd tests/cli
python3 -m unittest -v \
    cli_test.ReducedOutput.test_outputs_identical_for_every_job_count \
    cli_test.Failures.test_damaged_files_in_a_batch \
    cli_test.Failures.test_stopping_signals_leave_no_half_file \
    cli_test.StandardFormats \
    options_test.Threads \
    changingfiles_test.TruncatedWhileConverted \
    changingfiles_test.ReplacedWhileConverted
