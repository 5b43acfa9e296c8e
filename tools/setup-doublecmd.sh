#!/usr/bin/env bash
# Installs what the test in Double Commander needs: Debian's doublecmd-gtk,
# Xvfb to run it headless, xdotool for its exit key, ImageMagick's import for
# the screenshot, Tesseract with German and Russian to read the translated
# field names from one, and fonts for the sample file name in Japanese and
# emoji; does nothing when all is there.
set -euo pipefail
"$(dirname "$0")/install-packages" doublecmd-gtk xvfb xdotool imagemagick fonts-droid-fallback \
  fonts-symbola python3 tesseract-ocr tesseract-ocr-deu tesseract-ocr-rus
