#!/usr/bin/env bash
# Sets up what is missing, builds pictale and runs the saver.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target pelmora
exec build/pelmora.scr /s
