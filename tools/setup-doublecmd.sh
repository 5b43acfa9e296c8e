#!/usr/bin/env bash
# setup-doublecmd.sh [gtk|qt]
#
# Installs what the test in Double Commander needs: Debian's doublecmd-gtk
# (or, with "qt", doublecmd-qt, which replaces it: the two conflict),
# Xvfb to run it headless, xdotool for its keys and clicks, xclip to read what
# a cell of its options dialog holds, strace to count the library's opens of
# the sample files, ImageMagick's import for the screenshots, Tesseract with
# German and Russian to read the translated field names from one, and fonts
# for the sample file name in Japanese and emoji, and util-linux's setpriv to
# run the host as an ordinary user; does nothing when all is there.
set -euo pipefail
toolkit=${1:-gtk}
case "$toolkit" in gtk|qt) ;; *) echo "setup-doublecmd.sh: gtk or qt, not $toolkit" >&2; exit 2 ;; esac
"$(dirname "$0")/install-packages" "doublecmd-$toolkit" xvfb xdotool xclip strace imagemagick \
  fonts-droid-fallback fonts-symbola python3 tesseract-ocr tesseract-ocr-deu tesseract-ocr-rus \
  util-linux
