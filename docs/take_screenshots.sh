#!/usr/bin/env bash
# Takes the README's screenshots of the main window and of the About box on a
# virtual display:
#
#   docs/take_screenshots.sh [build folder, default build/release]
#
# Needs xvfb-run, xdotool and ImageMagick's import (Debian packages xvfb,
# xdotool, imagemagick); the program must be built. Writes docs/main-window.png
# and docs/about-box.png. Without a window manager the pictures show the
# windows' contents without a title bar.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != --inside ]; then
    APP=${1:-build/release}/bin/nelvo-pdf-repair
    [ -x "$APP" ] || { echo "build the program first: ./build.sh build" >&2; exit 1; }
    for tool in xvfb-run xdotool import; do
        command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
    done
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inside "$APP"
fi
# On the virtual display from here on.
APP=$2

QT_QPA_PLATFORM=xcb "$APP" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

main=$(xdotool search --sync --onlyvisible --name '^Nelvo PDF Repair  \(' | head -n 1)
sleep 1  # let the first paint finish
import -window "$main" docs/main-window.png

# The About button sits at the right end of the header row.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" $((WIDTH - 40)) 22 click 1
about=$(xdotool search --sync --onlyvisible --name '^About Nelvo PDF Repair$' | head -n 1)
sleep 1
import -window "$about" docs/about-box.png
echo "wrote docs/main-window.png and docs/about-box.png"
