#!/usr/bin/env bash
# Sets up what is missing, builds pictale and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

# Headless and backend tests (the backend tests need no screen: Qt's
# offscreen platform, or a virtual X server that the tests start).
ctest --test-dir build --output-on-failure -j "$(nproc)"
