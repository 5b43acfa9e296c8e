#!/bin/bash
# build-mediainfo-dll.sh ARCH... (ARCH: i686 or x86_64)
#
# Builds the real MediaInfo.dll for each ARCH from Debian's own source
# packages (libmediainfo and libzen) with the mingw-w64 compilers, and prints
# the path of each built module, one a line. The sources are those of the
# first Debian release in $AVF_MEDIAINFO_SUITES (default: "trixie", the
# machine's own release, then the release before that) whose archive gives
# them: the newest library Debian has, and an older one where the archive
# refuses the newer sources. The versions are the ones the release's index names. Every module
# is cached outside the clone, keyed by library version, architecture and the
# build's recipe, so that a machine builds it once:
#   $AVF_CACHE_DIR/mediainfo-<version>-<arch>-<recipe>/MediaInfo.dll
# Beside it: the licence texts of everything linked into it, which a
# distribution of the module must carry (MediaInfoLib-License.txt with the
# parts of other authors, ZenLib-License.txt, zlib-License.txt,
# mingw-w64-runtime-License.txt), "source", the release and source package
# versions it was built from, and "version", the library version, which is
# written last: a folder without it is incomplete.
# AVF_CACHE_DIR defaults to /var/cache/avfields, or to ~/.cache/avfields
# where that cannot be written. Without the archive (no index), the newest
# module the cache has is used.
#
# Needs the packages tools/windows/setup.sh installs, and apt access to the
# archive the machine's own lists name (the sources are fetched through a
# private apt configuration that leaves the system's apt state alone).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
toolchains=$(cd "$here/../../cmake/toolchains" && pwd)
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
# The release before the machine's own, from Debian's table of its releases
# (distro-info-data): on Debian 13, whose own release is the newest, the
# sources of Debian 12 are what is left when the archive refuses its own.
previous=$(awk -F, -v own="$codename" '$3 == own { print last; exit } { last = $3 }' \
  /usr/share/distro-info/debian.csv 2>/dev/null || true)
# Each once: on Debian 13 its own release is the first.
suites=$(printf '%s\n' ${AVF_MEDIAINFO_SUITES:-trixie $codename $previous} | awk '!seen[$0]++' |
  tr '\n' ' ')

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

# The build's recipe: a module built another way is another module. Release
# at -O2, as Debian builds the library; ZenLib is built as part of
# MediaInfoLib (its default on Windows) and linked in statically, as are zlib
# and the compiler's runtime: the module then needs only system DLLs.
recipe_options() {
  local triplet=$1-w64-mingw32
  options=(
    -DCMAKE_TOOLCHAIN_FILE="$toolchains/mingw-$1.cmake"
    -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
    "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
    -DBUILD_SHARED_LIBS=ON
    -DBUILD_ZENLIB=ON
    -DBUILD_ZLIB=OFF
    -DZLIB_INCLUDE_DIR="/usr/$triplet/include"
    -DZLIB_LIBRARY="/usr/$triplet/lib/libz.a"
    -DCMAKE_DISABLE_FIND_PACKAGE_CURL=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_TinyXML=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON
    "-DCMAKE_SHARED_LINKER_FLAGS=-static -static-libgcc -static-libstdc++ -s"
    -DCMAKE_POLICY_DEFAULT_CMP0060=NEW
  )
}
# Its key: the options, the toolchain files and the compilers' versions.
recipe=$({
  for arch in i686 x86_64; do
    recipe_options "$arch"
    printf '%s\n' "${options[@]}"
  done
  cat "$toolchains"/mingw-*.cmake
  for arch in i686 x86_64; do "$arch-w64-mingw32-g++-posix" --version 2>/dev/null | head -n 1 || true; done
} | sed "s|$toolchains|TOOLCHAINS|g" | sha256sum | cut -c1-12)
cached() { echo "$cache/mediainfo-$version-$1-$recipe/MediaInfo.dll"; }
find_missing() {
  missing=()
  for arch in "$@"; do
    [[ -f $(cached "$arch") && -f $(dirname "$(cached "$arch")")/version ]] || missing+=("$arch")
  done
}

work=$(mktemp -d "${TMPDIR:-/tmp}/avfields-mediainfo.XXXXXX")
trap 'rm -rf "$work"' EXIT
started=$SECONDS

# --- Sources -----------------------------------------------------------------
# For each release, a "deb-src" entry for the archive that the machine's own
# lists name for its release (as apt itself reads them: its index targets),
# and for the machine's own release its -updates and -security suites too;
# the archive keys are the machine's.
apt_dir=$work/apt
apt_options=(
  -q -o Dir::Etc::sourcelist="$apt_dir/sources.list"
  -o Dir::Etc::sourceparts="$apt_dir/sources.list.d"
  -o Dir::State::lists="$apt_dir/lists"
  -o Dir::Cache="$apt_dir/cache"
  -o APT::Sandbox::User=root
)
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
signed_by=
[[ -f $keyring ]] && signed_by="[signed-by=$keyring] "
targets=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
  sort -u)
source_list() {
  local suite=$1 uri release component
  while read -r uri release component; do
    if [[ $suite == "$codename" ]]; then
      [[ -z $codename || $release == "$codename" || $release == "$codename"[-/]* ]] || continue
      echo "deb-src $signed_by$uri $release $component"
    elif [[ $release == "$codename" && $component == main ]]; then
      echo "deb-src $signed_by$uri $suite $component"
    fi
  done <<<"$targets"
}

# Fetches the upstream tarballs of libmediainfo and libzen of `suite` into
# $work/src/<suite>; sets version (the library's upstream version) and
# source (what they are); false when the archive gives no index or no
# tarball of them.
fetch_sources() {
  local suite=$1 dir=$work/src/$1
  rm -rf "$apt_dir" "$dir"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$dir"
  source_list "$suite" >"$apt_dir/sources.list"
  [[ -s $apt_dir/sources.list ]] || { say "apt names no archive for $suite"; return 1; }
  apt-get "${apt_options[@]}" update >"$work/apt-$suite.log" 2>&1 ||
    { say "no index of $suite's sources"; tail -n 5 "$work/apt-$suite.log" >&2; return 1; }
  local package_version
  package_version=$(apt-cache "${apt_options[@]}" showsrc libmediainfo 2>/dev/null |
    sed -n 's/^Version: //p' | sort -V | tail -n 1)
  [[ -n $package_version ]] || { say "$suite has no libmediainfo source"; return 1; }
  version=${package_version%%[+-]*}
  source="$suite: libmediainfo $package_version, libzen $(apt-cache "${apt_options[@]}" showsrc libzen 2>/dev/null |
    sed -n 's/^Version: //p' | sort -V | tail -n 1)"
  find_missing "${archs[@]}"
  [[ ${#missing[@]} != 0 ]] || return 0
  # Only the upstream tarballs are needed: a missing Debian tarball (as
  # libzen's can be) is not an error here.
  (cd "$dir" && apt-get "${apt_options[@]}" source --download-only "libmediainfo=$package_version" libzen) \
    >>"$work/apt-$suite.log" 2>&1 || true
  shopt -s nullglob
  mediainfo_orig=("$dir"/libmediainfo_"$version"*.orig.tar.*)
  zen_orig=("$dir"/libzen_*.orig.tar.*)
  shopt -u nullglob
  if [[ ${#mediainfo_orig[@]} != 1 || ${#zen_orig[@]} != 1 ]]; then
    say "the archive gives no upstream tarball of $source"
    grep -m 3 '^E: ' "$work/apt-$suite.log" | sed 's/^/  /' >&2 || true
    return 1
  fi
}

archs=("$@")
version= source=
fetched=0
for suite in $suites; do
  say "looking for the library's sources in $suite"
  if fetch_sources "$suite"; then fetched=1; break; fi
done
if [[ $fetched == 0 ]]; then
  # Without the archive: the newest complete module of each architecture in
  # the cache.
  version=$(find "$cache" -maxdepth 2 -path "*-$recipe/version" -exec cat {} + 2>/dev/null |
    sort -V | tail -n 1)
  [[ -n $version ]] || die "no sources of the library in ${suites// /, } and none built before"
  say "using the library $version built before"
fi

find_missing "${archs[@]}"
if [[ ${#missing[@]} != 0 ]]; then
  [[ $fetched == 1 ]] || die "no sources of the library $version for ${missing[*]}"
  # One build at a time per machine; a run that waited may find it done.
  exec 8>"$cache/mediainfo-$version.lock"
  flock 8
  find_missing "${archs[@]}"
fi
if [[ ${#missing[@]} == 0 ]]; then
  for arch in "${archs[@]}"; do cached "$arch"; done
  exit 0
fi
say "building from $source"

for arch in "${missing[@]}"; do
  command -v "$arch-w64-mingw32-g++-posix" >/dev/null &&
    [[ -f /usr/$arch-w64-mingw32/lib/libz.a ]] ||
    die "the $arch mingw-w64 compilers or zlib are missing: run tools/windows/setup.sh"
done
command -v cmake >/dev/null || die "cmake is missing: run tools/windows/setup.sh"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

srcdir=$work/src/$suite
tar -xf "${mediainfo_orig[0]}" -C "$srcdir"
tar -xf "${zen_orig[0]}" -C "$srcdir"
[[ -d $srcdir/MediaInfoLib/Project/CMake && -d $srcdir/ZenLib/Project/CMake ]] ||
  die "unexpected layout of the upstream tarballs"
# GNU ld reads the module definition's ordinals @08 and @09 as octal, and
# rejects them.
sed -i 's/@0\([0-9]\)\b/@\1/g' "$srcdir/MediaInfoLib/Source/MediaInfoDLL/MediaInfoDLL.def"
ln -s "$srcdir/MediaInfoLib" "$work/src/MediaInfoLib"
ln -s "$srcdir/ZenLib" "$work/src/ZenLib"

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
# The architectures build at once, each with every core: the one's
# configuring and linking, which run on one core, then overlap the other's
# compiling.
build_one() {
  local arch=$1 build=$work/build-$1
  local -a options
  recipe_options "$arch"
  cmake -S "$work/src/MediaInfoLib/Project/CMake" -B "$build" "${generator[@]}" "${options[@]}" &&
    cmake --build "$build" --parallel "${JOBS:-$(nproc)}"
}
declare -A builder
for arch in "${missing[@]}"; do
  say "building MediaInfo.dll $version for $arch"
  build_one "$arch" >"$work/build-$arch.log" 2>&1 &
  builder[$arch]=$!
done
failed=0
for arch in "${missing[@]}"; do
  if ! wait "${builder[$arch]}"; then
    tail -n 30 "$work/build-$arch.log" >&2
    say "building for $arch failed"
    failed=1
  fi
done
[[ $failed == 0 ]] || exit 1

for arch in "${missing[@]}"; do
  triplet=$arch-w64-mingw32
  build=$work/build-$arch
  built=$(find "$build" -maxdepth 1 -iname '*mediainfo*.dll' | head -n 1)
  [[ -n $built ]] || die "the build for $arch made no DLL"

  # A module that imports anything beyond the system or lacks the entry
  # points is no use beside the plugin.
  dump=$("$triplet-objdump" -p "$built")
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | sort -u | tr '\n' ' ')
  [[ $imports == "KERNEL32.dll msvcrt.dll " ]] || die "$arch MediaInfo.dll imports $imports"
  # An export's line: "[  25] MediaInfo_New" (binutils 2.40), "[  25] +base[
  # 26]  003e MediaInfo_New" (2.44).
  for name in MediaInfo_New MediaInfo_Open MediaInfo_Get MediaInfo_Close MediaInfo_Delete; do
    grep -Eq "^[[:space:]]*\[ *[0-9]+\].*[[:space:]]$name\$" <<<"$dump" ||
      die "$arch MediaInfo.dll does not export $name"
  done

  target=$(cached "$arch")
  folder=$(dirname "$target")
  mkdir -p "$folder"
  cp "$built" "$target.part.$$"
  mv -f "$target.part.$$" "$target"
  cp "$licences"/*.txt "$folder/"
  echo "$source" >"$folder/source"
  echo "$version" >"$folder/version.part.$$"
  mv -f "$folder/version.part.$$" "$folder/version"
done
say "done in $((SECONDS - started)) s"
for arch in "$@"; do cached "$arch"; done
