#!/usr/bin/env bash
# Times whole runs of nelvo-pdf-repair-cli against `qpdf --check` (which
# decodes every stream too) on two damaged files whose pages draw with
# Flate data that the repair decodes to check them:
#   - about 200 MB of Flate-compressed images, 50 pages of one image each;
#   - 100,000 small Flate content streams, one a page.
# Both have their cross-reference table cut off. The commands alternate in
# each round, in an order that rotates from round to round; the medians and
# their ratio come after the rounds. Target: below 0.5 times qpdf --check.
#
#   bash bench/stream_check_bench.sh BUILD_DIR     (BUILD_DIR holds bin/nelvo-pdf-repair-cli
#                                                   and bin/measure_run)
#   ROUNDS=11 bash bench/stream_check_bench.sh build/release    (default 7)
#
# A benchmark, not a test: it reports and never fails the build.
set -uo pipefail

BUILD_DIR=${1:-build/release}
CLI="$BUILD_DIR/bin/nelvo-pdf-repair-cli"
MEASURE="$BUILD_DIR/bin/measure_run"
ROUNDS=${ROUNDS:-7}
. "$(dirname "$0")/bench_files.bash"

built stream_check_bench "$CLI" "$MEASURE" || exit 0
if ! command -v qpdf >/dev/null 2>&1 || ! command -v python3 >/dev/null 2>&1; then
    echo "stream_check_bench: needs qpdf and python3; nothing measured"
    exit 0
fi
WORK=$(mktemp -d "${TMPDIR:-/tmp}/nelvo-stream-bench.XXXXXX") || exit 0
trap 'rm -rf "$WORK"' EXIT
if ! enough_space "$WORK" 1000000000; then
    echo "stream_check_bench: too little space in $WORK; nothing measured"
    exit 0
fi

# make_flate_pdf FILE PAGES IMAGE_BYTES: PAGES pages, each drawing one
# Flate-compressed grey image of about IMAGE_BYTES decoded bytes (a noisy
# gradient, which compresses to about a third), or with IMAGE_BYTES 0 a
# small Flate content stream alone; a trailer, then the table cut off after
# two entries.
make_flate_pdf() {
    python3 - "$@" <<'PY'
import random, sys, zlib
path, pages, image_bytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(7)
out = open(path, 'wb')
offsets = {}
def obj(n, body, data=None):
    offsets[n] = out.tell()
    out.write(b'%d 0 obj\n' % n + body)
    if data is not None:
        out.write(b'\nstream\n' + data + b'\nendstream')
    out.write(b'\nendobj\n')
out.write(b'%PDF-1.7\n%\xe2\xe3\xcf\xd3\n')
kids = b' '.join(b'%d 0 R' % (3 + 3 * p) for p in range(pages))
obj(1, b'<< /Type /Catalog /Pages 2 0 R >>')
obj(2, b'<< /Type /Pages /Count %d /Kids [%s] >>' % (pages, kids))
width = 1000
height = max(1, image_bytes // width)
row = bytes((x * 255 // width) for x in range(width))
for p in range(pages):
    page, content, image = 3 + 3 * p, 4 + 3 * p, 5 + 3 * p
    if image_bytes:
        obj(page, b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R '
                  b'/Resources << /XObject << /Im %d 0 R >> >> >>' % (content, image))
        draw = zlib.compress(b'q 612 0 0 792 0 0 cm /Im Do Q')
        obj(content, b'<< /Length %d /Filter /FlateDecode >>' % len(draw), draw)
        noisy = bytearray()
        for y in range(height):
            r = bytearray(row)
            for k in range(0, width, 3):
                r[k] = rng.randrange(256)
            noisy += r
        data = zlib.compress(bytes(noisy), 6)
        obj(image, b'<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray '
                   b'/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>' % (width, height, len(data)), data)
    else:
        obj(page, b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R >>' % content)
        draw = zlib.compress(b'0 0 1 rg %d %d 100 100 re f BT /F1 12 Tf (page %d) Tj ET' % (p % 400, p % 600, p))
        obj(content, b'<< /Length %d /Filter /FlateDecode >>' % len(draw), draw)
# A trailer, so that qpdf's own reconstruction finds the root, then the
# table cut off.
out.write(b'trailer\n<< /Size %d /Root 1 0 R >>\n' % (max(offsets) + 1))
out.write(b'xref\n0 %d\n0000000000 65535 f \n0000000015 00000 n \n00000' % (max(offsets) + 1))
PY
}

IMAGES="$WORK/flate-images.pdf"
SMALL="$WORK/small-streams.pdf"
make_flate_pdf "$IMAGES" 50 4400000 && make_flate_pdf "$SMALL" 100000 0 || {
    echo "stream_check_bench: could not write the files in $WORK; nothing measured"
    exit 0
}

# run NAME FILE: one timed run; appends its figures to $WORK/NAME.runs.
run() {
    local name=$1 file=$2 figures
    rm -rf "$WORK/out"
    sync
    case $name in
    ours) "$MEASURE" "$WORK/last" "$CLI" -o "$WORK/out" "$file" >/dev/null 2>&1 ;;
    qpdf) "$MEASURE" "$WORK/last" qpdf --check "$file" >/dev/null 2>&1 ;;
    esac
    figures=$(cat "$WORK/last" 2>/dev/null)
    # qpdf --check exits 3 on the warnings about the cut table (2 on errors,
    # after it has checked what it could read).
    case "$(field status "$figures")" in
    0 | 1 | 2 | 3) ;;
    *)
        echo "stream_check_bench: $name failed on $file (${figures:-not started})"
        return 1
        ;;
    esac
    echo "$figures" >>"$WORK/$name.runs"
}

for file in "$IMAGES" "$SMALL"; do
    rm -f "$WORK"/*.runs
    run ours "$file" && run qpdf "$file" || continue
    rm -f "$WORK"/*.runs
    for round in $(seq 0 $((ROUNDS - 1))); do
        if [ $((round % 2)) -eq 0 ]; then
            run ours "$file" && run qpdf "$file"
        else
            run qpdf "$file" && run ours "$file"
        fi
    done
    read -r ours_median ours_low ours_high < <(while read -r l; do field wall_s "$l"; done <"$WORK/ours.runs" | stats)
    read -r qpdf_median qpdf_low qpdf_high < <(while read -r l; do field wall_s "$l"; done <"$WORK/qpdf.runs" | stats)
    read -r ours_rss _ _ < <(while read -r l; do field peak_kib "$l"; done <"$WORK/ours.runs" | stats)
    size=$(stat -c %s "$file")
    echo "stream_check_bench: $(basename "$file"), $(mib "$size") MiB, $ROUNDS rounds"
    printf '  %-22s %8s s (min %s, max %s), peak %s KiB\n' "nelvo-pdf-repair-cli" "$ours_median" "$ours_low" "$ours_high" "$ours_rss"
    printf '  %-22s %8s s (min %s, max %s)\n' "qpdf --check" "$qpdf_median" "$qpdf_low" "$qpdf_high"
    awk -v a="$ours_median" -v b="$qpdf_median" 'BEGIN {
        r = (b > 0) ? a / b : 0
        printf "  ours / qpdf --check = %.2fx (target below 0.50x: %s)\n", r, (r < 0.5) ? "met" : "NOT met" }'
done
exit 0
