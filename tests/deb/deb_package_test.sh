#!/usr/bin/env bash
# The Debian package as a user meets it:
#   - scripts/deb builds the packages from a clean copy (without the build's
#     tests, which CI runs anyway) and lintian passes them;
#   - the package depends on every library its programs load, the carried
#     ones inside the converter among them;
#   - installed with dpkg into a scratch root, its programs pass the
#     autopkgtest's script and convert to the same bytes as this build's
#     programs; removed (dpkg --remove), nothing of it is left;
#   - as root, autopkgtest installs it on this machine and runs its test;
#     the package is removed afterwards, every file of it gone. Left out,
#     with a note, where moxlar was installed before.
#
#   deb_package_test.sh SOURCE-TREE BUILD-BIN-FOLDER WORK-FOLDER
set -euo pipefail
source_tree=$1
build_bin=$2
work=$(realpath -m "$3")

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" "$source_tree/scripts/deb" "$work"

version=$(dpkg-parsechangelog -l "$source_tree/debian/changelog" -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb="$work/moxlar_${version}_$arch.deb"
changes="$work/moxlar_${version}_$arch.changes"

# --- Dependencies ---------------------------------------------------------------

# The package of an installed library of the package's architecture, by
# its file name.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
package_of_library() {
    dpkg -S "*/$multiarch/$1" 2>/dev/null | awk -F: 'NR == 1 {print $1}'
}

depends=" $(dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g; s/,/ /g') "
for program in moxlar moxlar-scale moxlar-unpack moxlar-gifdecode moxlar-jpegconv moxlar-pngconv moxlar-imgconv; do
    for library in $(objdump -p "$build_bin/$program" | awk '$1 == "NEEDED" {print $2}'); do
        package=$(package_of_library "$library")
        if [[ -z $package ]]; then
            fail "no package holds $library, which $program loads"
        elif [[ $depends != *" $package "* ]]; then
            fail "the package does not depend on $package, whose $library $program loads"
        fi
    done
done

# --- A scratch root ---------------------------------------------------------------

root="$work/root"
rm -rf "$root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
# The libraries stay the machine's: the scratch root holds only the package.
dpkg_root=(dpkg --root="$root" --force-depends)
[[ $(id -u) -ne 0 ]] && dpkg_root=(fakeroot "${dpkg_root[@]}" --force-not-root)

# dpkg's notes on the dependencies it was told to ignore go to a log.
"${dpkg_root[@]}" --install "$deb" >"$work/dpkg-install.log" 2>&1 || {
    cat "$work/dpkg-install.log"
    exit 1
}
[[ $("${dpkg_root[@]}" --status moxlar | sed -n 's/^Status: //p') == "install ok installed" ]] ||
    fail "dpkg did not install moxlar into the scratch root"

PATH="$root/usr/bin:$PATH" MANPATH="$root/usr/share/man" AUTOPKGTEST_TMP=$(mktemp -d "$work/convert-XXXXXX") \
    "$source_tree/debian/tests/convert" || fail "the autopkgtest's script failed on the scratch root"
[[ $("$root/usr/bin/moxlar" --version) == "moxlar $version" ]] ||
    fail "moxlar --version says '$("$root/usr/bin/moxlar" --version)', the package is $version"

# The same conversions by the installed programs and by this build's: every
# file written the same, byte for byte.
pictures="$work/pictures"
rm -rf "$pictures"
mkdir -p "$pictures"
(
    cd "$pictures"
    "$build_bin/moxlar-sample-gif" SAMPLE.GIF
    convert -size 800x600 -seed 11 plasma:fractal -blur 0x1.5 -quality 90 PHOTO.JPG
    convert -size 200x120 gradient:orange-teal -alpha set -channel A -fx 'i/w' SHOT.PNG
    convert -size 640x480 gradient:darkgreen-white -colors 64 BIG.GIF
    convert -size 400x300 -seed 12 plasma:fractal -quality 80 DOWNLOAD.WEBP
    convert -size 300x200 gradient:white-navy -compress LZW SCAN.TIF
)
converted_by() {
    local bin=$1 folder=$2
    rm -rf "$folder"
    cp -r "$pictures" "$folder"
    (
        cd "$folder"
        for run in "SAMPLE.GIF" "-m -pSecret SAMPLE.GIF out" "PHOTO.JPG" "SHOT.PNG" "-q BIG.GIF" "DOWNLOAD.WEBP" \
            "SCAN.TIF"; do
            mkdir -p out
            # shellcheck disable=SC2086  # the words of the run
            "$bin/moxlar" $run >/dev/null
        done
        "$bin/moxlar-unpack" --png -o BACK.GIF PHOTO.COM >/dev/null
    )
}
converted_by "$root/usr/bin" "$work/by-package"
converted_by "$build_bin" "$work/by-build"
listed=$(cd "$work/by-package" && find . -type f | sort)
[[ $listed == $(cd "$work/by-build" && find . -type f | sort) ]] || fail "the two runs wrote other files"
for file in $listed; do
    cmp "$work/by-package/$file" "$work/by-build/$file" || fail "$file differs from the build's"
done
echo "compared $(wc -w <<<"$listed") files written by the package's and the build's programs"

# Removed, nothing of the package is left in the scratch root.
"${dpkg_root[@]}" --remove moxlar
left=$(cd "$root" && find . -mindepth 1 -path ./var -prune -o -print)
[[ -z $left ]] || fail "left in the scratch root after dpkg --remove: $left"

# --- This machine, through autopkgtest --------------------------------------------

installed_here() { [[ $(dpkg-query -W -f='${Status}' moxlar 2>/dev/null) == "install ok installed" ]]; }
if [[ $(id -u) -ne 0 ]]; then
    echo "NOTE: autopkgtest on this machine left out: it installs the package and needs root"
elif installed_here; then
    echo "NOTE: autopkgtest on this machine left out: moxlar was installed here before"
else
    trap 'installed_here && dpkg --remove moxlar >/dev/null' EXIT
    autopkgtest --output-dir "$work/autopkgtest" "$changes" -- null || fail "autopkgtest failed"
    if installed_here; then
        files=$(dpkg -L moxlar | while read -r path; do [[ -f $path ]] && echo "$path"; done)
        dpkg --remove moxlar
        for file in $files; do
            [[ ! -e $file ]] || fail "$file is left after dpkg --remove"
        done
        status=$(dpkg-query -W -f='${db:Status-Status}' moxlar 2>/dev/null) || status=not-installed
        [[ $status == not-installed ]] || fail "moxlar is $status after dpkg --remove"
        echo "removed from this machine: $(wc -w <<<"$files") files"
    else
        fail "autopkgtest did not install moxlar here"
    fi
fi

((failures == 0)) || {
    echo "$failures failures"
    exit 1
}
echo "the package built, installed, converted and was removed"
