#!/usr/bin/env bash
# Writes the fuzzer's seeds: small ImageMagick JPEGs, each behind an option
# byte (see jpeg_to_gif_fuzzer.cpp). Run by hand when they change.
set -euo pipefail
cd "$(dirname "$0")/seeds"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
make() {  # name, option byte (octal), ImageMagick arguments...; $orientation: an Exif tag to set
  local name=$1 byte=$2
  shift 2
  convert -seed 3 "$@" "$scratch/$name.jpg"
  if [ -n "${orientation:-}" ]; then
    exiftool -q -n -overwrite_original -Orientation="$orientation" "$scratch/$name.jpg"
  fi
  { printf "\\$byte"; cat "$scratch/$name.jpg"; } > "$name"
}
make colour-420 000 -size 16x16 plasma:fractal -quality 75 -sampling-factor 2x2
make colour-444 002 -size 16x8 plasma:fractal -quality 90 -sampling-factor 1x1
make grey 000 -size 8x8 gradient:white-black -colorspace Gray
make grey-few 020 -size 12x10 gradient:white-black -colorspace Gray
make progressive 104 -size 24x16 plasma:fractal -interlace JPEG -quality 60
make mono-fast 051 -size 16x16 plasma:fractal -quality 50 -sampling-factor 2x1
make restarts 000 -size 32x16 plasma:fractal -quality 70 -define jpeg:restart-interval=1
make comment 000 -size 8x8 plasma:fractal -set comment "seed"
orientation=6 make turned-6 000 -size 16x8 plasma:fractal -quality 75
orientation=7 make turned-7-grey-onepass 002 -size 12x8 gradient:white-black -colorspace Gray
make cmyk 000 -size 16x16 plasma:fractal -quality 75 -colorspace CMYK
orientation=8 make cmyk-mono-turned 001 -size 16x8 plasma:fractal -colorspace CMYK
