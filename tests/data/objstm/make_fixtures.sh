#!/usr/bin/env bash
# Makes the PDF fixtures with compressed object streams ("/Type /ObjStm")
# used by tests/engine/objstm_readers_test.cpp, from real producers found in
# Debian's packages. Run by hand when the fixtures must change; CI only reads
# the committed files.
#
#   apt-get install ghostscript poppler-utils qpdf texlive-binaries texlive-base
#   tests/data/objstm/make_fixtures.sh
#
# gs_qpdf.pdf     Ghostscript (ps2pdf), packed by qpdf --object-streams=generate
# gs_linearized.pdf  the same, linearized by qpdf: two cross-reference streams
# cairo_qpdf.pdf  the same pages drawn again by cairo (pdftocairo), packed by qpdf
# pdftex.pdf      pdfTeX, which writes object streams itself
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Fixed dates, so that a second run gives the same bytes where the tools allow.
export SOURCE_DATE_EPOCH=1700000000 FORCE_SOURCE_DATE=1

cat >"$work/pages.ps" <<'PS'
%!PS
/Helvetica findfont 28 scalefont setfont
72 700 moveto (Object streams, page one) show
0.3 setgray 72 300 300 250 rectfill
0 setgray 100 330 moveto 300 500 lineto 8 setlinewidth stroke
showpage
/Times-Roman findfont 36 scalefont setfont
72 600 moveto (Page two) show
0.6 setgray newpath 300 300 120 0 360 arc fill
showpage
PS
ps2pdf -dPDFSETTINGS=/prepress "$work/pages.ps" "$work/gs.pdf"
qpdf --object-streams=generate "$work/gs.pdf" gs_qpdf.pdf
qpdf --linearize --object-streams=generate "$work/gs.pdf" gs_linearized.pdf

pdftocairo -pdf "$work/gs.pdf" "$work/cairo.pdf"
qpdf --object-streams=generate "$work/cairo.pdf" cairo_qpdf.pdf

cat >"$work/doc.tex" <<'TEX'
\pdfobjcompresslevel=2
\font\big=cmbx12 at 24pt
{\big Object streams from pdf\TeX}
\bigskip
Page one has some text, a rule and a formula: $\sum_{k=1}^n k = {n(n+1)\over 2}$.
\medskip
\hrule height 4pt
\vfill\eject
Page two.
\bye
TEX
(cd "$work" && pdftex -interaction=batchmode doc.tex >/dev/null)
cp "$work/doc.pdf" pdftex.pdf

for pdf in gs_qpdf.pdf gs_linearized.pdf cairo_qpdf.pdf pdftex.pdf; do
    grep -aq '/ObjStm' "$pdf" || { echo "$pdf has no object stream" >&2; exit 1; }
    qpdf --check "$pdf" >/dev/null
    echo "$pdf: $(pdfinfo "$pdf" | grep '^Pages:')"
done
