#!/bin/bash
# build-mediainfo-dll.sh ARCH... (ARCH: i686 or x86_64)
#
# Builds the real MediaInfo.dll for each ARCH from Debian's own source
# packages (libmediainfo and libzen) with the mingw-w64 compilers, and prints
# the path of each built module, one a line. Every module is cached outside
# the clone, keyed by library version and architecture, so that a machine
# builds it once:
#   $AVF_CACHE_DIR/mediainfo-<version>-<arch>/MediaInfo.dll
# Beside it: the licence texts of everything linked into it, which a
# distribution of the module must carry (MediaInfoLib-License.txt with the
# parts of other authors, ZenLib-License.txt, zlib-License.txt,
# mingw-w64-runtime-License.txt), and "version", the library version, which
# is written last: a folder without it is incomplete.
# AVF_CACHE_DIR defaults to /var/cache/avfields, or to ~/.cache/avfields
# where that cannot be written. AVF_MEDIAINFO_VERSION (default 23.04) is the
# upstream version the sources must have.
#
# Needs the packages tools/windows/setup.sh installs, and apt access to the
# machine's own Debian sources (source packages are fetched from the same
# places as binary ones, through private lists that leave the system's apt
# state alone).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
toolchains=$(cd "$here/../../cmake/toolchains" && pwd)
version=${AVF_MEDIAINFO_VERSION:-23.04}

say() { echo "build-mediainfo-dll: $*" >&2; }
die() { say "$*"; exit 1; }

if [[ $# == 0 ]]; then
  echo "usage: build-mediainfo-dll.sh i686|x86_64..." >&2
  exit 2
fi
for arch in "$@"; do
  [[ $arch == i686 || $arch == x86_64 ]] || die "unknown architecture '$arch' (i686 or x86_64)"
done

cache=${AVF_CACHE_DIR:-/var/cache/avfields}
if ! mkdir -p "$cache" 2>/dev/null || [[ ! -w $cache ]]; then
  [[ -z ${AVF_CACHE_DIR:-} ]] || die "cannot write the cache folder $cache"
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/avfields
  mkdir -p "$cache"
fi
cached() { echo "$cache/mediainfo-$version-$1/MediaInfo.dll"; }
find_missing() {
  missing=()
  for arch in "$@"; do
    [[ -f $(cached "$arch") && -f $(dirname "$(cached "$arch")")/version ]] || missing+=("$arch")
  done
}

find_missing "$@"
if [[ ${#missing[@]} != 0 ]]; then
  # One build at a time per machine; a run that waited may find it done.
  exec 8>"$cache/mediainfo-$version.lock"
  flock 8
  find_missing "$@"
fi
if [[ ${#missing[@]} == 0 ]]; then
  for arch in "$@"; do cached "$arch"; done
  exit 0
fi

for arch in "${missing[@]}"; do
  command -v "$arch-w64-mingw32-g++-posix" >/dev/null &&
    [[ -f /usr/$arch-w64-mingw32/lib/libz.a ]] ||
    die "the $arch mingw-w64 compilers or zlib are missing: run tools/windows/setup.sh"
done
command -v cmake >/dev/null || die "cmake is missing: run tools/windows/setup.sh"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

work=$(mktemp -d "${TMPDIR:-/tmp}/avfields-mediainfo.XXXXXX")
trap 'rm -rf "$work"' EXIT
started=$SECONDS

# --- Sources -----------------------------------------------------------------
# A "deb-src" entry for each archive, suite and component of the running
# release that the machine's own lists name, as apt itself reads them (its
# index targets); the archive keys are the machine's.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
suite_matches() { [[ -z $codename || $1 == "$codename" || $1 == "$codename"[-/]* ]]; }

apt_dir=$work/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
  sort -u | while read -r uri suite component; do
    if suite_matches "$suite"; then echo "deb-src $uri $suite $component"; fi
  done >"$apt_dir/sources.list"
[[ -s $apt_dir/sources.list ]] || die "apt names no archive of this release"

apt_options=(
  -q -o Dir::Etc::sourcelist="$apt_dir/sources.list"
  -o Dir::Etc::sourceparts="$apt_dir/sources.list.d"
  -o Dir::State::lists="$apt_dir/lists"
  -o Dir::Cache="$apt_dir/cache"
  -o APT::Sandbox::User=root
)
say "fetching the libmediainfo and libzen sources"
apt-get "${apt_options[@]}" update >"$work/apt.log" 2>&1 ||
  { tail -n 20 "$work/apt.log" >&2; die "apt-get update failed"; }
mkdir -p "$work/src"
# Only the upstream tarballs are needed: a missing Debian tarball (as libzen's
# can be) is not an error here.
(cd "$work/src" && apt-get "${apt_options[@]}" source --download-only libmediainfo libzen) \
  >>"$work/apt.log" 2>&1 || true
shopt -s nullglob
mediainfo_orig=("$work"/src/libmediainfo_"$version"*.orig.tar.*)
zen_orig=("$work"/src/libzen_*.orig.tar.*)
shopt -u nullglob
if [[ ${#mediainfo_orig[@]} != 1 || ${#zen_orig[@]} != 1 ]]; then
  tail -n 20 "$work/apt.log" >&2
  ls "$work/src" >&2
  die "no libmediainfo $version or libzen upstream tarball among the sources"
fi
tar -xf "${mediainfo_orig[0]}" -C "$work/src"
tar -xf "${zen_orig[0]}" -C "$work/src"
[[ -d $work/src/MediaInfoLib/Project/CMake && -d $work/src/ZenLib/Project/CMake ]] ||
  die "unexpected layout of the upstream tarballs"
# GNU ld reads the module definition's ordinals @08 and @09 as octal, and
# rejects them.
sed -i 's/@0\([0-9]\)\b/@\1/g' "$work/src/MediaInfoLib/Source/MediaInfoDLL/MediaInfoDLL.def"

# --- Licence texts -------------------------------------------------------------
# The first comment of a source file, which holds its author's terms.
first_comment() { awk '{ print } /\*\// { exit }' "$1"; }
licences=$work/licences
mkdir -p "$licences"
{
  cat "$work/src/MediaInfoLib/LICENSE"
  echo
  echo "MediaInfo.dll also holds code of other authors, under these terms:"
  for part in aes-gladman/aes.h sha1-gladman/sha1.h sha2-gladman/sha2.h hmac-gladman/hmac.h \
              tinyxml2/tinyxml2.h tfsxml/tfsxml.c md5/md5.c; do
    echo
    echo "--- $part"
    first_comment "$work/src/MediaInfoLib/Source/ThirdParty/$part"
  done
} >"$licences/MediaInfoLib-License.txt"
cp "$work/src/ZenLib/License.txt" "$licences/ZenLib-License.txt"
# The zlib that is linked in, and the compiler's thread library (which the
# plugin module holds too); the C++ runtime's own exception needs no text.
first_comment /usr/x86_64-w64-mingw32/include/zlib.h >"$licences/zlib-License.txt"
runtime_copyright=/usr/share/doc/mingw-w64-common/copyright
[[ -f $runtime_copyright ]] || die "$runtime_copyright is missing: run tools/windows/setup.sh"
awk '
  BEGIN { RS = ""; ORS = "\n\n" }
  # The stanzas of the thread library (its tests are not linked), then the
  # licence texts they name.
  /^Files:/ && /winpthreads\// && !/tests_pthread/ {
    print
    n = split($0, lines, "\n")
    for (i = 1; i <= n; i++) if (lines[i] ~ /^License: /) named[substr(lines[i], 10)] = 1
    next
  }
  /^License: / { texts[++count] = $0 }
  END {
    for (i = 1; i <= count; i++) {
      name = substr(texts[i], 10, index(texts[i] "\n", "\n") - 10)
      if (name in named && !(name in done)) { print texts[i]; done[name] = 1 }
    }
  }' "$runtime_copyright" >"$licences/mingw-w64-runtime-License.txt"
for text in "$licences"/*.txt; do
  [[ $(wc -l <"$text") -gt 5 ]] || die "the licence text $(basename "$text") came out empty"
  sed -i 's/\r*$/\r/' "$text"  # they are read on Windows
done

# --- Build ---------------------------------------------------------------------
# ZenLib is built as part of MediaInfoLib (its default on Windows) and linked
# in statically, as are zlib and the compiler's runtime: the module then needs
# only system DLLs.
for arch in "${missing[@]}"; do
  triplet=$arch-w64-mingw32
  build=$work/build-$arch
  say "building MediaInfo.dll $version for $arch"
  if ! {
    cmake -S "$work/src/MediaInfoLib/Project/CMake" -B "$build" "${generator[@]}" \
      -DCMAKE_TOOLCHAIN_FILE="$toolchains/mingw-$arch.cmake" \
      -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_SHARED_LIBS=ON \
      -DBUILD_ZENLIB=ON \
      -DBUILD_ZLIB=OFF \
      -DZLIB_INCLUDE_DIR="/usr/$triplet/include" \
      -DZLIB_LIBRARY="/usr/$triplet/lib/libz.a" \
      -DCMAKE_DISABLE_FIND_PACKAGE_CURL=ON \
      -DCMAKE_DISABLE_FIND_PACKAGE_TinyXML=ON \
      -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON \
      -DCMAKE_SHARED_LINKER_FLAGS="-static -static-libgcc -static-libstdc++ -s" \
      -DCMAKE_POLICY_DEFAULT_CMP0060=NEW &&
      cmake --build "$build" --parallel "${JOBS:-$(nproc)}"
  } >"$work/build-$arch.log" 2>&1; then
    tail -n 30 "$work/build-$arch.log" >&2
    die "building for $arch failed"
  fi
  built=$(find "$build" -maxdepth 1 -iname '*mediainfo*.dll' | head -n 1)
  [[ -n $built ]] || die "the build for $arch made no DLL"

  # A module that imports anything beyond the system or lacks the entry
  # points is no use beside the plugin.
  dump=$("$triplet-objdump" -p "$built")
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | sort -u | tr '\n' ' ')
  [[ $imports == "KERNEL32.dll msvcrt.dll " ]] || die "$arch MediaInfo.dll imports $imports"
  for name in MediaInfo_New MediaInfo_Open MediaInfo_Get MediaInfo_Close MediaInfo_Delete; do
    grep -Eq "\] $name\$" <<<"$dump" || die "$arch MediaInfo.dll does not export $name"
  done

  target=$(cached "$arch")
  folder=$(dirname "$target")
  mkdir -p "$folder"
  cp "$built" "$target.part.$$"
  mv -f "$target.part.$$" "$target"
  cp "$licences"/*.txt "$folder/"
  echo "$version" >"$folder/version.part.$$"
  mv -f "$folder/version.part.$$" "$folder/version"
done
say "done in $((SECONDS - started)) s"
for arch in "$@"; do cached "$arch"; done
