#!/usr/bin/env bash
# A slide and a preview of large pictures, side by side with a full decode
# of the same file by libjpeg-turbo's djpeg (and ImageMagick for BMP and
# GIF), on a 1024 x 768 virtual screen.
#     bench/tick_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-25}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -size 6000x4000 plasma:fractal -seed 7 -quality 90 "$work/big.jpg" 2>/dev/null ||
  convert -size 6000x4000 gradient:red-blue -quality 90 "$work/big.jpg"
convert "$work/big.jpg" -type TrueColor BMP3:"$work/big.bmp"
convert "$work/big.jpg" -resize 3000x2000 -colors 256 "$work/big.gif"

median_ms() { # runs a command 5 times, prints the median wall time in ms
  local times=()
  for _ in 1 2 3 4 5; do
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p | awk '{printf "%.1f", $1 / 1000}'
}

run() { # mode picture: one line from tick_bench
  if command -v xvfb-run >/dev/null; then
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$build/bench/tick_bench" "$@" 2>/dev/null
  else
    "$build/bench/tick_bench" "$@" 2>/dev/null
  fi
}

for f in big.jpg big.bmp big.gif; do
  case $f in
    *.jpg) ref=$(median_ms djpeg -outfile /dev/null "$work/$f"); name=djpeg ;;
    *) ref=$(median_ms convert "$work/$f" -depth 8 rgb:/dev/null); name="ImageMagick convert" ;;
  esac
  echo "$f: $name full decode ${ref} ms"
  for mode in slide preview; do
    line=$(run "$mode" "$work/$f" "$runs" | grep -E '^(slide|preview) ')
    t=$(echo "$line" | sed -E 's/.*median ([0-9.]+) ms.*/\1/')
    mem=$(echo "$line" | sed -E 's/.*peak memory (\+[0-9.]+ MiB).*/\1/')
    awk -v t="$t" -v r="$ref" -v m="$mode" -v mem="$mem" \
      'BEGIN { printf "  %-7s median %7.1f ms = %.2fx the full decode; peak memory %s over an empty window\n", m, t, t / r, mem }'
  done
done
