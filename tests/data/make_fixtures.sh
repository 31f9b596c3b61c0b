#!/usr/bin/env bash
# Makes the small real-producer PDFs under tests/data/ that the real-reader
# test (tests/engine/real_readers_test.cpp) damages, repairs and opens again.
#
# Run by hand, from anywhere, after changing it:
#
#     bash tests/data/make_fixtures.sh
#
# and commit the PDFs it writes. CI never runs it: the PDFs are committed, so
# the tests do not depend on the producers' versions. It needs these Debian
# packages (none of them is needed to build or test the program):
#
#     ghostscript librsvg2-bin groff mupdf-tools qpdf qt6-base-dev g++ pkg-config
#
# Each file comes from a different producer, so that the test meets the ways
# real writers lay out their objects, streams and tables:
#
#     ghostscript.pdf  Ghostscript's pdfwrite (ps2pdf) from PostScript: 2 pages
#     cairo.pdf        cairo, through rsvg-convert from SVG: 1 page
#     groff.pdf        groff's gropdf (-ms, with a pic drawing): 2 pages
#     mupdf.pdf        MuPDF's mutool create, with an image: 1 page
#     qt.pdf           Qt's QPdfWriter, with an image: 2 pages
#     qpdf.pdf         qpdf merging pages of two of the above: 3 pages
#
# Every file must have a classic cross-reference table and no object or
# cross-reference streams (the repaired copy's table cannot list objects
# packed in a stream); the script checks this, and that qpdf finds nothing to
# warn about, and fails otherwise.
set -euo pipefail

DATA=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# Ghostscript ----------------------------------------------------------------
cat >doc.ps <<'EOF'
%!PS-Adobe-3.0
%%Pages: 2
%%BoundingBox: 0 0 300 200
%%EndComments
%%Page: 1 1
<< /PageSize [300 200] >> setpagedevice
/Helvetica findfont 18 scalefont setfont
30 160 moveto (Ghostscript page one) show
0.2 setgray 4 setlinewidth
30 30 moveto 270 30 lineto 150 130 lineto closepath stroke
0.6 setgray 150 75 25 0 360 arc fill
showpage
%%Page: 2 2
<< /PageSize [300 200] >> setpagedevice
/Times-Roman findfont 24 scalefont setfont
30 100 moveto (Page two) show
showpage
%%EOF
EOF
ps2pdf -dCompatibilityLevel=1.4 doc.ps ghostscript.pdf

# cairo ------------------------------------------------------------------------
cat >drawing.svg <<'EOF'
<svg xmlns="http://www.w3.org/2000/svg" width="300" height="200" viewBox="0 0 300 200">
  <rect x="10" y="10" width="280" height="180" fill="#e0e0e0" stroke="#202020" stroke-width="3"/>
  <circle cx="220" cy="120" r="50" fill="#404040"/>
  <path d="M 20 180 L 120 80 L 160 160 Z" fill="none" stroke="black" stroke-width="4"/>
  <text x="20" y="50" font-family="DejaVu Sans" font-size="24">Drawn by cairo</text>
</svg>
EOF
rsvg-convert -f pdf -o cairo.pdf drawing.svg

# groff ------------------------------------------------------------------------
cat >doc.ms <<'EOF'
.TL
A groff document
.PP
This page was typeset by groff and written by gropdf.
.PS
box "box" wid 1.2 ht 0.6
arrow
circle "circle" rad 0.4
.PE
.bp
.PP
The second page holds only this line.
EOF
groff -ms -p -Tpdf doc.ms >groff.pdf

# MuPDF ------------------------------------------------------------------------
# A 16 x 16 grey ramp as a binary PGM image.
{
    printf 'P5\n16 16\n255\n'
    for y in $(seq 0 15); do
        for x in $(seq 0 15); do printf "\\$(printf %03o $(((x + y) * 8)))"; done
    done
} >ramp.pgm
cat >page.txt <<'EOF'
%%MediaBox 0 0 300 200
%%Font Helv Helvetica
%%Image Ramp ramp.pgm
BT /Helv 20 Tf 20 160 Td (Made by mutool create) Tj ET
q 80 0 0 80 200 40 cm /Ramp Do Q
0.3 g 20 40 120 60 re f
0 G 3 w 20 20 m 180 120 l S
EOF
mutool create -O compress -o mupdf.pdf page.txt

# Qt ---------------------------------------------------------------------------
cat >qt_writer.cpp <<'EOF'
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QPdfWriter writer(argv[1]);
    writer.setPageSize(QPageSize(QSizeF(300, 200), QPageSize::Point));
    writer.setResolution(72);
    writer.setCreator("Qt QPdfWriter fixture");
    QImage image(32, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) image.setPixel(x, y, qRgb(x * 8, y * 8, 128));
    QPainter painter(&writer);
    painter.setFont(QFont("DejaVu Sans", 16));
    painter.drawText(20, 40, "Qt page one");
    painter.setPen(QPen(Qt::black, 3));
    painter.setBrush(Qt::gray);
    painter.drawEllipse(QRect(150, 60, 100, 100));
    painter.drawImage(QRect(20, 80, 64, 64), image);
    writer.newPage();
    painter.drawText(20, 100, "Qt page two");
    return 0;
}
EOF
# shellcheck disable=SC2046
g++ -std=c++17 -fPIC qt_writer.cpp -o qt_writer $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen ./qt_writer qt.pdf

# qpdf -------------------------------------------------------------------------
qpdf --empty --object-streams=disable --compress-streams=y \
    --pages groff.pdf ghostscript.pdf 1 -- qpdf.pdf

# Checks, then into tests/data --------------------------------------------------
for pdf in ghostscript cairo groff mupdf qt qpdf; do
    file=$pdf.pdf
    if grep -a -q -E '/ObjStm|/XRef|/XRefStm' "$file"; then
        echo "$file: has object or cross-reference streams" >&2
        exit 1
    fi
    grep -a -q '^xref' "$file" || { echo "$file: no classic cross-reference table" >&2; exit 1; }
    if ! check=$(qpdf --check "$file" 2>&1) || grep -q WARNING <<<"$check"; then
        echo "$file: qpdf --check does not pass cleanly:" >&2
        echo "$check" >&2
        exit 1
    fi
    size=$(stat -c %s "$file")
    [ "$size" -lt 100000 ] || { echo "$file: $size bytes, too large for a fixture" >&2; exit 1; }
    echo "$file: $size bytes, $(qpdf --show-npages "$file") page(s)"
    cp "$file" "$DATA/$file"
done
