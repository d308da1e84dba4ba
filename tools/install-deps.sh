#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing pictale
# need, and nothing when they are all there already. Works as root, or as a
# user who may use sudo.
set -euo pipefail

apt_packages=()

# Building: compiler, CMake, Ninja, GoogleTest.
apt_packages+=(g++ cmake ninja-build pkg-config libgtest-dev)

# The Linux backend: Qt 6 Widgets with its image readers (BMP, GIF, JPEG,
# ICO and CUR), libwmf for metafiles, and the URW fonts that libwmf draws
# metafile text with.
apt_packages+=(qt6-base-dev libwmf-dev libjpeg-dev fonts-urw-base35)

# Fuzzing: clang with libFuzzer and the sanitizers' runtime.
apt_packages+=(clang libclang-rt-14-dev)

# End-to-end tests and benchmarks: a virtual X server, input injection,
# screenshots, and libjpeg-turbo's own decoder to compare with.
apt_packages+=(xvfb xauth xdotool x11-utils imagemagick libjpeg-turbo-progs python3-xlib)

# resources/draw.sh: ImageMagick, Debian's PIL, and the fonts it draws with.
apt_packages+=(python3-pil fonts-liberation fonts-wine)

# The Windows build and its tests: the mingw-w64 cross compiler (POSIX
# threads), Debian's GoogleTest sources to build for Windows, and Wine on
# the virtual X server above (tools/build-windows.sh, tools/test-windows.sh),
# and gdb, which reads the stripped program's debug information
# (tools/check-windows-build.sh).
apt_packages+=(mingw-w64 g++-mingw-w64-x86-64-posix googletest wine wine64 gdb)

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
