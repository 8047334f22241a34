#!/usr/bin/env bash
# Writes the fuzzer's seeds: small ImageMagick PNGs of every colour type,
# bit depth and interlacing. Run by hand when they change.
set -euo pipefail
cd "$(dirname "$0")/seeds"
rm -f ./*
plasma=(-seed 3 -size 16x12 plasma:fractal)
fade=(-alpha set -channel A -fx 'i/w' +channel)
ramp=(-size 16x8 gradient:white-black)
# ImageMagick's own chunks (time, text) are left out: they change every run.
make() {  # output (with its type), ImageMagick arguments...
  local output=$1
  shift
  convert "$@" -define png:exclude-chunks=date,tIME,tEXt "$output"
}
make PNG24:rgb "${plasma[@]}"
make PNG24:rgb-interlaced "${plasma[@]}" -interlace PNG
make PNG48:rgb16 "${plasma[@]}" -depth 16
make PNG32:rgba "${plasma[@]}" "${fade[@]}"
make PNG64:rgba16 "${plasma[@]}" "${fade[@]}" -depth 16
make PNG8:palette "${plasma[@]}" -colors 12
make PNG8:palette-transparent "${plasma[@]}" -colors 8 -alpha set -channel A -fx 'i>8?1:0' +channel
make png:grey "${ramp[@]}" -depth 8 -define png:color-type=0
make png:grey16 "${ramp[@]}" -depth 16 -define png:color-type=0
make png:grey-alpha "${ramp[@]}" "${fade[@]}" -define png:color-type=4
make png:mono -size 16x8 pattern:checkerboard -monochrome -define png:color-type=0 -define png:bit-depth=1
