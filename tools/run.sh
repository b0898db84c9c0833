#!/usr/bin/env bash
# Installs what Corvane needs, builds it (Release) and starts it.
# Without a display it runs on a virtual one (xvfb-run), where it is not seen.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh

packages=(build-essential cmake qtbase5-dev nlohmann-json3-dev zlib1g-dev libdeflate-dev libssl-dev libcli11-dev)
if [ -z "${DISPLAY:-}" ]; then
    packages+=(xvfb xauth)
fi
ensure_packages "${packages[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release \
    -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF -DCORVANE_SANITIZE=OFF
cmake --build build -j"$(nproc)"

if [ -n "${DISPLAY:-}" ]; then
    exec build/bin/corvane
fi
cat <<'MESSAGE'
No display found ($DISPLAY is not set): Corvane now runs on a virtual X
display (xvfb-run), where its window cannot be seen. To use it, run this
command again in a desktop session, or over "ssh -X" from one.
Stop it with Ctrl+C.
MESSAGE
exec xvfb-run -a build/bin/corvane
