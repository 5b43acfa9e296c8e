#!/usr/bin/env bash
# Installs what the test in Double Commander needs: Debian's doublecmd-gtk,
# Xvfb to run it headless, xdotool for its keys and clicks, xclip to read what
# a cell of its options dialog holds, strace to count the library's opens of
# the sample files, ImageMagick's import for the screenshots, Tesseract with
# German and Russian to read the translated field names from one, and fonts
# for the sample file name in Japanese and emoji; does nothing when all is
# there.
set -euo pipefail
"$(dirname "$0")/install-packages" doublecmd-gtk xvfb xdotool xclip strace imagemagick \
  fonts-droid-fallback fonts-symbola python3 tesseract-ocr tesseract-ocr-deu tesseract-ocr-rus
