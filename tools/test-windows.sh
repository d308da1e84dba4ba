#!/usr/bin/env bash
# Cross-builds pictale for Windows and runs its Windows tests under Wine on
# a virtual X server: the headless suite built for Windows, and the Win32
# backend's tests, which also start build-windows/pelmora.scr (stripped, as
# users get it) end to end. Each test executable runs once. Then
# tools/check-windows-build.sh checks the program file itself and that a
# second build gives the same bytes. The exit status is non-zero when
# anything fails. The Wine prefix lives in build-windows/wineprefix.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash tools/install-deps.sh
bash tools/build-windows.sh

export WINEPREFIX="$root/build-windows/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko: without them Wine asks nothing and fetches nothing.
export WINEDLLOVERRIDES="mscoree,mshtml="
# English, so the ANSI code page is 1252, which the tests spell out.
export LC_ALL=C.UTF-8

logs="$root/build-windows/test-logs"
mkdir -p "$logs"

# A display of our own.
display=
for n in $(seq 90 160); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    display=$n
    break
  fi
done
[ -n "$display" ] || { echo "no free X display number" >&2; exit 1; }
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$logs/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done

started=$(date +%s)
# One Wine server for the whole run (it wants the prefix's folder to exist).
mkdir -p "$WINEPREFIX"
wineserver -p >"$logs/wineserver.log" 2>&1
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the Wine prefix in $WINEPREFIX"
  wineboot -i >"$logs/wineboot.log" 2>&1
fi
# With no window manager on the display, Wine would wait two seconds for
# one at every window it hides; its windows manage themselves instead.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >"$logs/reg.log" 2>&1

# The two executables run side by side: the headless suite opens no window.
run() {
  local name=$1 exe=$2
  timeout 540 wine "$exe" >"$logs/$name.log" 2>&1
}
status=0
run pictale_tests build-windows/tests/pictale_tests.exe &
headless_pid=$!
run win32_backend_tests build-windows/tests/win32/win32_backend_tests.exe || status=1
wait "$headless_pid" || status=1

for name in pictale_tests win32_backend_tests; do
  echo "== $name (log: build-windows/test-logs/$name.log)"
  grep -E '^\[(==========|  PASSED  |  SKIPPED |  FAILED  )\]' "$logs/$name.log" || true
  if grep -q '^\[  FAILED  \]' "$logs/$name.log" || ! grep -q '^\[  PASSED  \]' "$logs/$name.log"; then
    status=1
    grep -E -B2 -A8 'Failure$|^\[  FAILED  \]' "$logs/$name.log" | grep -v '^wine: ' | head -80 || true
  fi
done
echo "Windows tests took $(($(date +%s) - started)) s under Wine."

# After the Wine tests, so that its build does not slow them down.
bash tools/check-windows-build.sh || status=1
exit $status
