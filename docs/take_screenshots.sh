#!/usr/bin/env bash
# Takes the README's screenshots of the main window and of the About box on a
# virtual display:
#
#   docs/take_screenshots.sh [build folder, default build/release]
#
# Needs xvfb-run, xdotool and ImageMagick's import (Debian packages xvfb,
# xdotool, imagemagick); the program must be built. Writes docs/main-window.png
# (after a batch of three files: two of one name, one beyond repair; the
# first entry selected, its outcome in the details area below the list and
# its copy's pages beside it) and
# docs/about-box.png. Without a window manager the pictures show the windows'
# contents without a title bar. The program runs with settings of its own, in
# a temporary folder, so the user's are neither read nor changed.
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

work=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
# Two downloads of one report, cut off before their index, and a file that
# holds no PDF at all.
mkdir -p "$work/scans" "$work/mail" "$work/config/Nelvo"
head -c 2662 tests/data/ghostscript.pdf >"$work/scans/report.pdf"
head -c 9369 tests/data/qt.pdf >"$work/mail/report.pdf"
printf 'This is not a PDF.\n' >"$work/mail/notes.pdf"
# The output folder as an earlier run left it.
printf '[panel]\noutput_folder=%s\n' "$work/repaired" >"$work/config/Nelvo/Nelvo PDF Repair.conf"

XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb \
    "$APP" "$work/scans/report.pdf" "$work/mail/report.pdf" "$work/mail/notes.pdf" &
pid=$!

main=$(xdotool search --sync --onlyvisible --name '^Nelvo PDF Repair  \(' | head -n 1)
# Started with files, the window has Repair under the keyboard.
xdotool windowfocus --sync "$main"
sleep 0.5
xdotool key space
for _ in $(seq 50); do
    [ -e "$work/repaired/report (2).pdf" ] && break
    sleep 0.2
done
sleep 1  # let the list and the log paint their last lines
# A click on the first entry selects it: its outcome shows in the details
# area below the list, and its copy's pages beside them.
xdotool mousemove --window "$main" 150 195 click 1
sleep 2  # the pages are rendered in the background
import -window "$main" docs/main-window.png

# The About button sits at the right end of the header row.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" $((WIDTH - 40)) 22 click 1
about=$(xdotool search --sync --onlyvisible --name '^About Nelvo PDF Repair$' | head -n 1)
sleep 1
import -window "$about" docs/about-box.png
echo "wrote docs/main-window.png and docs/about-box.png"
