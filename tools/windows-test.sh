#!/usr/bin/env bash
# Cross-builds everything but the Qt shell for 64-bit Windows (mingw-w64) and
# runs its tests under Wine, whose ole32 and oleaut32 are a real COM: the
# reader DLL is registered with regsvr32 and created from its ProgID as on
# Windows. Exits non-zero when anything fails.
#
# Wine runs in a prefix of its own, made for this run and removed after it,
# and its wineserver is ended on every way out.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh

ensure_packages cmake make g++-mingw-w64-x86-64-posix wine wine64 googletest \
    libz-mingw-w64-dev nlohmann-json3-dev

build_dir=build-win
cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DCORVANE_WITH_QT=OFF -DCORVANE_BUILD_BENCH=OFF
cmake --build "$build_dir" -j"$(nproc)"

WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/corvane-wine.XXXXXX")"
export WINEPREFIX
# No debug channels, no Mono or Gecko installer, no crash debugger: a crash
# ends the process with its exception code instead of waiting for a user.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY

end_wine() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
}
trap end_wine EXIT

echo "Preparing the Wine prefix $WINEPREFIX"
wineboot -i >/dev/null 2>&1
# The new prefix is complete only once its wineserver has finished.
wineserver -w
# One wineserver for the whole run: left to itself it exits a few seconds
# after its last client, and a program that starts while it is exiting
# loses its connection ("recvmsg: Connection reset by peer") and fails
# before its first line. end_wine ends it.
wineserver -p

dll="$build_dir/lib/corvane_rawfile.dll"
echo "Registering $dll"
register() { wine regsvr32 /s "$(winepath -w "$dll" 2>/dev/null)" >/dev/null 2>&1; }
# Once more after a first failure: on a loaded machine the first start of
# a program in a fresh prefix can fail while the prefix settles.
if ! register && ! { sleep 2; register; }; then
    echo "regsvr32 could not register $dll" >&2
    exit 1
fi

reports="$build_dir/test-reports"
rm -f "$reports"/*.xml
status=0
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error || status=1

# Wine returns only the low byte of a Windows exit code, so a crash whose
# code ends in 00 would look like success: every test executable must also
# have written its report, and the report must record no failure.
mapfile -t tests < <(ctest --test-dir "$build_dir" -N | sed -n 's/^ *Test *#[0-9]*: *//p')
for test in "${tests[@]}"; do
    report="$reports/$test.xml"
    if [ ! -s "$report" ]; then
        echo "$test: no test report (did it crash?)" >&2
        status=1
    elif ! grep -q '<testsuites [^>]*failures="0"[^>]* errors="0"' "$report"; then
        echo "$test: its report records failures" >&2
        status=1
    fi
done
if [ "$status" -eq 0 ]; then
    echo "Windows tests passed under Wine: ${#tests[@]} test executables"
fi
exit "$status"
