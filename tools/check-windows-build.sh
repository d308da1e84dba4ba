#!/usr/bin/env bash
# Checks the Windows program that tools/build-windows.sh built, as a user
# downloads it: build-windows/pelmora.scr is stripped and small, imports
# nothing but Windows' own DLLs, and names its debug information,
# build-windows/pelmora.scr.debug, which a debugger finds through it; and a
# second clean build of the same sources, copied to another folder, gives
# the same bytes for both files.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
program=build-windows/pelmora.scr
debug=$program.debug
objdump=x86_64-w64-mingw32-objdump
max_size=2500000
status=0
fail() { echo "check-windows-build: $*" >&2; status=1; }

[ -f "$program" ] && [ -f "$debug" ] || { echo "build $program first (tools/build-windows.sh)" >&2; exit 1; }

echo "== $program"
size=$(stat -c %s "$program")
echo "pelmora.scr: $size bytes; pelmora.scr.debug: $(stat -c %s "$debug") bytes"
[ "$size" -le "$max_size" ] || fail "pelmora.scr has $size bytes, more than $max_size"

sections=$("$objdump" -h "$program")
if grep -q ' \.debug_' <<<"$sections"; then fail "pelmora.scr still carries debug information"; fi
"$objdump" -h "$debug" | grep -q ' \.debug_info ' || fail "pelmora.scr.debug holds no debug information"

# The link: the debug file's name, then (at the next multiple of 4) the
# CRC-32 of its bytes.
python3 - "$program" "$debug" <<'EOF' || status=1
import os, subprocess, sys, tempfile, zlib
program, debug = sys.argv[1:]
with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "link")
    subprocess.run(["x86_64-w64-mingw32-objcopy", "--dump-section", ".gnu_debuglink=" + out, program, os.path.join(tmp, "copy")],
                   check=True, stderr=subprocess.DEVNULL)
    link = open(out, "rb").read()
end = link.index(b"\0")
name = link[:end].decode()
at = (end + 4) & ~3
crc = int.from_bytes(link[at:at + 4], "little")
actual = zlib.crc32(open(debug, "rb").read())
if name != os.path.basename(debug) or crc != actual:
    sys.exit(f"check-windows-build: the debug link names {name} with CRC {crc:08x}; {debug} has CRC {actual:08x}")
EOF
# ...and a debugger reading the stripped program finds the source lines.
lines=$(gdb -nx -batch -ex "info line main" "$program" 2>&1 || true)
grep -q 'startup/main\.cpp' <<<"$lines" || fail "gdb finds no source line for main through the debug link: $lines"

imports=$("$objdump" -p "$program" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
echo "imports: $(echo $imports)"
for dll in $imports; do
  case $dll in
    kernel32.dll | user32.dll | gdi32.dll | msvcrt.dll | ole32.dll | oleaut32.dll | advapi32.dll | shell32.dll | comctl32.dll | comdlg32.dll | version.dll) ;;
    *) fail "pelmora.scr needs $dll, which Windows does not have" ;;
  esac
done

# The second build: the same sources and configuration in other folders
# (other lengths, too), so that no path, time or order of the first build
# can hide in the bytes; just the program.
echo "== a second clean build in another folder"
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' build-windows/CMakeCache.txt)
copy=$(mktemp -d /tmp/pictale-repro.XXXXXXXX)
trap 'rm -rf "$copy"' EXIT
mkdir "$copy/second-checkout"
tar -C "$root" --exclude='./build*' --exclude=./.git --exclude=./.cache -cf - . | tar -C "$copy/second-checkout" -xf -
started=$(date +%s)
CMAKE_BUILD_TYPE=$type bash "$copy/second-checkout/tools/build-windows.sh" pelmora >"$copy/build.log" 2>&1 \
  || { tail -n 40 "$copy/build.log"; echo "check-windows-build: the second build failed" >&2; exit 1; }
echo "second build ($type, pelmora only): $(($(date +%s) - started)) s"
for f in pelmora.scr pelmora.scr.debug; do
  if ! cmp -s "build-windows/$f" "$copy/second-checkout/build-windows/$f"; then
    fail "two builds of the same sources give different bytes in $f; the first differences (offset, bytes):"
    cmp -l "build-windows/$f" "$copy/second-checkout/build-windows/$f" | head -n 10 >&2 || true
  fi
done
[ "$status" -eq 0 ] && echo "the Windows build checks passed"
exit $status
