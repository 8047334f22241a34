#!/usr/bin/env bash
# Builds the picture libraries for WebAssembly from the distribution's own
# source packages, at the versions the native build links, once: the result
# is cached in CACHE/prefix (headers and static libraries) and reused while
# the installed versions stay the same.
#   web/libraries.sh CACHE
set -euo pipefail
cache=$(realpath -m "$1")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$cache"
export NODE_PATH=/usr/share/nodejs

# source package, the binary package whose version the native build uses
libraries=(
  "zlib zlib1g-dev"
  "libpng1.6 libpng-dev"
  "libjpeg-turbo libjpeg62-turbo-dev"
  "giflib libgif-dev"
  "libimagequant libimagequant-dev"
)

version_of() { dpkg-query -W -f='${source:Version}' "$1"; }

# What was built and from which versions: a changed version rebuilds all.
stamp=$cache/prefix/versions.txt
wanted=$(for entry in "${libraries[@]}"; do read -r src bin <<<"$entry"; echo "$src $(version_of "$bin")"; done
         echo "recipe $(cat "$0" "$here/../madegif/stable_qsort.c" | md5sum | cut -d' ' -f1)")
if [[ -f $stamp && "$(cat "$stamp")" == "$wanted" ]]; then
  exit 0
fi

# A private apt folder with source entries for the suites the machine uses,
# so the machine's own lists stay as they are.
apt_dir=$cache/apt
mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial"
sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$apt_dir/sources/debian-src.sources"
apt_options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources"
             -o "Dir::State::Lists=$apt_dir/lists")
apt-get "${apt_options[@]}" update -qq

rm -rf "$cache/src" "$cache/prefix"
mkdir -p "$cache/downloads" "$cache/src" "$cache/prefix"
prefix=$cache/prefix
for entry in "${libraries[@]}"; do
  read -r src bin <<<"$entry"
  version=$(version_of "$bin")
  # A security update may have replaced the installed revision in the
  # archive: then the newest revision of the same upstream version.
  upstream=${version#*:}
  upstream=${upstream%-*}
  fetched=
  for candidate in "$version" $(apt-cache "${apt_options[@]}" showsrc "$src" | awk '/^Version:/ {print $2}' |
                                grep -F -- "$upstream-" | sort -rV); do
    if (cd "$cache/downloads" && apt-get "${apt_options[@]}" source --download-only -qq "$src=$candidate" 2>/dev/null); then
      fetched=$candidate
      break
    fi
  done
  [[ -n $fetched ]] || { echo "$src $upstream: no source package can be fetched" >&2; exit 1; }
  [[ $fetched == "$version" ]] || echo "$src: $version is no longer in the archive; using $fetched"
  dsc=$(ls "$cache/downloads/${src}_${upstream}"-*.dsc | tail -1)
  dpkg-source --no-check -x "$dsc" "$cache/src/$src" >/dev/null
done

jobs=2
cmake_web=(emcmake cmake -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
           -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF)

echo "zlib"
(cd "$cache/src/zlib" && emconfigure ./configure --static --prefix="$prefix" >/dev/null &&
  emmake make -j$jobs libz.a >/dev/null && emmake make install-libLTLIBRARIES install-data-am >/dev/null 2>&1 ||
  { cp libz.a "$prefix/lib/" 2>/dev/null || { mkdir -p "$prefix/lib" && cp libz.a "$prefix/lib/"; }; mkdir -p "$prefix/include"; cp zlib.h zconf.h "$prefix/include/"; })

echo "libpng"
"${cmake_web[@]}" -S "$cache/src/libpng1.6" -B "$cache/build/libpng" -DPNG_SHARED=OFF -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" >/dev/null
cmake --build "$cache/build/libpng" -j$jobs >/dev/null
cmake --install "$cache/build/libpng" >/dev/null

echo "libjpeg-turbo"
# Its type-size checks cannot read a WebAssembly object: the sizes are given.
"${cmake_web[@]}" -S "$cache/src/libjpeg-turbo" -B "$cache/build/libjpeg-turbo" -DENABLE_SHARED=OFF \
  -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF \
  -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4 >/dev/null
cmake --build "$cache/build/libjpeg-turbo" --target jpeg-static -j$jobs >/dev/null
mkdir -p "$prefix/lib" "$prefix/include"
cp "$cache/build/libjpeg-turbo/libjpeg.a" "$prefix/lib/"
cp "$cache/src/libjpeg-turbo"/{jpeglib.h,jmorecfg.h,jerror.h} "$cache/build/libjpeg-turbo"/jconfig.h "$prefix/include/"

echo "giflib"
(cd "$cache/src/giflib" && emmake make -j$jobs libgif.a CC=emcc AR=emar >/dev/null &&
  cp libgif.a "$prefix/lib/" && cp gif_lib.h "$prefix/include/")

echo "libimagequant"
# As the distribution builds it: the SSE form of its colour difference (as
# WebAssembly SIMD), and qsort as the native C library sorts (stable), so
# that ties among colours fall the same way. Its SSE check asks the CPU
# (x86 only): WebAssembly SIMD is always there.
(cd "$cache/src/libimagequant" &&
  sed -i 's/^#if (defined(__x86_64__) || defined(__amd64) || defined(_WIN64))$/& || defined(__EMSCRIPTEN__)/' libimagequant.c &&
  emcc -O3 -std=c99 -DNDEBUG -DUSE_SSE=1 -msimd128 -msse -Dqsort=moxlar_stable_qsort \
    -c $(ls ./*.c | grep -v example.c) "$here/../madegif/stable_qsort.c" &&
  emar rcs libimagequant.a ./*.o && cp libimagequant.a "$prefix/lib/" && cp libimagequant.h "$prefix/include/")

echo "$wanted" >"$stamp"
