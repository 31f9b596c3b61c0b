#!/bin/sh
# The pages of a copy are shown by the window program alone: it links Qt's
# PDF module, and the command line links nothing of Qt.
#
#   only_the_window_needs_qt_pdf.sh READELF WINDOW_PROGRAM COMMAND_LINE_PROGRAM
set -eu
readelf=$1
window=$2
cli=$3
needed() { "$readelf" -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
if ! needed "$window" | grep -q '^libQt6Pdf'; then
    echo "the window program does not link Qt's PDF module" >&2
    exit 1
fi
if needed "$cli" | grep '^libQt6' >&2; then
    echo "the command line links Qt (above)" >&2
    exit 1
fi
