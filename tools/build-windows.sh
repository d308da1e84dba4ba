#!/usr/bin/env bash
# Cross-builds pelmora.scr (and the Windows tests) for 64-bit Windows with
# mingw-w64: build-windows/pelmora.scr.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}"
cmake --build build-windows -j "${PICTALE_JOBS:-$(nproc)}"
