#!/usr/bin/env bash
# Writes the fuzzers' seeds, a folder a format: small ImageMagick files of
# each kind the picture converter program reads. Run by hand when they
# change.
set -euo pipefail
cd "$(dirname "$0")"
rm -rf seeds
mkdir -p seeds/webp seeds/heif seeds/tiff seeds/bmp
plasma=(-seed 3 -size 16x12 plasma:fractal -depth 8)
fade=(-alpha set -channel A -fx 'i/w' +channel)
few=(-colors 12)
make() {  # output (with its type), ImageMagick arguments...
  local output=$1
  shift
  convert "$@" -strip "$output"
}
make WEBP:seeds/webp/lossy "${plasma[@]}"
make WEBP:seeds/webp/lossless "${plasma[@]}" -define webp:lossless=true
make WEBP:seeds/webp/alpha "${plasma[@]}" "${fade[@]}"
make WEBP:seeds/webp/lossless-alpha "${plasma[@]}" "${fade[@]}" -define webp:lossless=true
convert -size 8x6 xc:red xc:blue -loop 0 -define webp:lossless=true WEBP:seeds/webp/animation
make HEIC:seeds/heif/heic "${plasma[@]}"
make AVIF:seeds/heif/avif "${plasma[@]}"
# ImageMagick writes no HEIF alpha; libheif's own encoder does.
make PNG32:seeds/heif/alpha.png "${plasma[@]}" "${fade[@]}"
heif-enc -q 50 -o seeds/heif/heic-alpha seeds/heif/alpha.png >/dev/null
heif-enc -A -q 50 -o seeds/heif/avif-alpha seeds/heif/alpha.png >/dev/null
rm seeds/heif/alpha.png
make TIFF:seeds/tiff/rgb "${plasma[@]}"
make TIFF:seeds/tiff/lzw-msb "${plasma[@]}" -compress LZW -endian MSB
make TIFF:seeds/tiff/zip-tiled "${plasma[@]}" -compress Zip -define tiff:tile-geometry=16x16
make TIFF:seeds/tiff/jpeg "${plasma[@]}" -compress JPEG
make TIFF:seeds/tiff/alpha "${plasma[@]}" "${fade[@]}"
make TIFF:seeds/tiff/palette "${plasma[@]}" "${few[@]}" -type Palette
make TIFF:seeds/tiff/cmyk "${plasma[@]}" -colorspace CMYK
make TIFF:seeds/tiff/fax -size 16x12 pattern:checkerboard -monochrome -compress Group4
convert -seed 3 -size 16x12 plasma:fractal -depth 8 -orient RightTop TIFF:seeds/tiff/orientation
make BMP3:seeds/bmp/rgb24 "${plasma[@]}"
make BMP:seeds/bmp/alpha32 "${plasma[@]}" "${fade[@]}"
make BMP:seeds/bmp/rgb565 "${plasma[@]}" -define bmp:subtype=RGB565
make BMP3:seeds/bmp/palette8 "${plasma[@]}" "${few[@]}" -type Palette
make BMP3:seeds/bmp/rle8 "${plasma[@]}" "${few[@]}" -type Palette -compress RLE
make BMP3:seeds/bmp/palette4 "${plasma[@]}" -colors 8 -type Palette
make BMP3:seeds/bmp/mono -size 16x12 pattern:checkerboard -monochrome -type Bilevel
make BMP2:seeds/bmp/os2 "${plasma[@]}" "${few[@]}" -type Palette
