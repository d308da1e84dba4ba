#!/usr/bin/env bash
# Cross-builds pelmora.scr (and the Windows tests) for 64-bit Windows with
# mingw-w64: build-windows/pelmora.scr, stripped, with its debug information
# beside it in build-windows/pelmora.scr.debug. Warnings are errors, as in
# the test command (PICTALE_WERROR=OFF only shows them). Targets given on
# the command line (e.g. pelmora) are built instead of everything.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" -DPICTALE_WERROR="${PICTALE_WERROR:-ON}"
cmake --build build-windows -j "${PICTALE_JOBS:-$(nproc)}" "${targets[@]}"
