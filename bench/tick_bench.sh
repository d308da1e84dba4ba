#!/usr/bin/env bash
# A slideshow tick over large pictures, side by side with a full decode of
# the same file by libjpeg-turbo's djpeg (and ImageMagick for BMP and GIF).
#     bench/tick_bench.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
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

for f in big.jpg big.bmp big.gif; do
  line=$("$build/bench/tick_bench" "$work/$f" 5)
  echo "$line"
  tick=$(echo "$line" | sed -E 's/.*median ([0-9.]+) ms.*/\1/')
  case $f in
    *.jpg) ref=$(median_ms djpeg -outfile /dev/null "$work/$f"); name=djpeg ;;
    *) ref=$(median_ms convert "$work/$f" -depth 8 rgb:/dev/null); name="ImageMagick convert" ;;
  esac
  awk -v t="$tick" -v r="$ref" -v n="$name" -v f="$f" \
    'BEGIN { printf "  %s: %s full decode %.1f ms; tick / decode = %.2f\n", f, n, r, t / r }'
done
