# Sourced by wine-run and wine-server: the one Wine set-up every Windows test
# program runs in. Wine stays headless and quiet, shows no dialog and starts
# no crash debugger; UTF-8 keeps non-ASCII file names intact on the way
# between Unix and Windows.
#
# The prefix: $AVF_WINEPREFIX when set, else the caller's default (the build
# folder's, from the toolchain), else one per user under $TMPDIR. It is made
# on first use and then kept, so that one run shares it.

avf_wine_env() {
  local default=${1:-${TMPDIR:-/tmp}/avfields-wine-$(id -u)}
  export WINEPREFIX=${AVF_WINEPREFIX:-$default}
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
  export LC_ALL=C.UTF-8
  # The 64-bit loader, which Debian's "wine" passes over when wine32 is there.
  AVF_WINE64=${AVF_WINE64:-/usr/lib/wine/wine64}
  unset DISPLAY WAYLAND_DISPLAY
  if ! command -v wine >/dev/null; then
    echo "wine is not installed (tools/windows/setup.sh installs it)" >&2
    return 1
  fi
}

# Makes the prefix chosen by avf_wine_env unless it is there already.
avf_wine_prefix() {
  [[ -f $WINEPREFIX/system.reg ]] && return 0
  # Programs started side by side (tests, test discovery) must not make the
  # prefix at the same time.
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
      wine cmd /c exit >/dev/null 2>&1 || true
      wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
  [[ -f $WINEPREFIX/system.reg ]] || {
    echo "could not make the Wine prefix $WINEPREFIX" >&2
    return 1
  }
}
