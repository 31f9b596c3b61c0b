#!/usr/bin/env bash
# Times whole runs of nelvo-pdf-repair-cli on a 200 MB damaged PDF (mostly
# binary image data, its cross-reference table cut off in the middle) against
# `cp` of the same file and against `mutool clean` on it, and prints the
# medians and the ratios. Targets: at most 1.5 times cp, faster than mutool.
# Then what the flush to disk costs a copy that replaces a file.
#
#   bash bench/cli_bench.sh BUILD_DIR      (BUILD_DIR holds bin/nelvo-pdf-repair-cli)
#
# A benchmark, not a test: it reports and never fails the build.
set -uo pipefail

BUILD_DIR=${1:-build/release}
CLI="$BUILD_DIR/bin/nelvo-pdf-repair-cli"
RUNS=${RUNS:-5}
IMAGE_BYTES=${IMAGE_BYTES:-200000000}

if [ ! -x "$CLI" ]; then
    echo "cli_bench: $CLI is not built; nothing measured"
    exit 0
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/nelvo-cli-bench.XXXXXX") || exit 0
trap 'rm -rf "$WORK"' EXIT

# The damaged file: catalog, pages, one page showing one uncompressed RGB
# image of random bytes, then a cross-reference table cut off after its
# second entry, with no trailer and no startxref.
make_damaged_pdf() {
    local file=$1 width=10000
    local height=$((IMAGE_BYTES / (width * 3)))
    local length=$((width * height * 3))
    local content='q 612 0 0 792 0 0 cm /Im1 Do Q'
    {
        printf '%%PDF-1.7\n%%\342\343\317\323\n'
        printf '1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n'
        printf '2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n'
        printf '3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
        printf '/Contents 4 0 R /Resources << /XObject << /Im1 5 0 R >> >> >>\nendobj\n'
        printf '4 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n' "${#content}" "$content"
        printf '5 0 obj\n<< /Type /XObject /Subtype /Image /Width %d /Height %d ' "$width" "$height"
        printf '/ColorSpace /DeviceRGB /BitsPerComponent 8 /Length %d >>\nstream\n' "$length"
        head -c "$length" /dev/urandom
        printf '\nendstream\nendobj\n'
        printf 'xref\n0 6\n0000000000 65535 f \n0000000015 00000 n \n00000'
    } >"$file"
}

now_ns() { date +%s%N; }

# median_seconds CLEANUP COMMAND...: one warm-up, then RUNS timed runs of
# COMMAND (CLEANUP, untimed, before each); prints the median in seconds.
median_seconds() {
    local cleanup=$1
    shift
    local times=() start end
    eval "$cleanup"
    "$@" >/dev/null 2>&1
    for _ in $(seq "$RUNS"); do
        eval "$cleanup"
        sync
        start=$(now_ns)
        "$@" >/dev/null 2>&1
        end=$(now_ns)
        times+=($((end - start)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END {
        m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
        printf "%.3f\n", m / 1e9 }'
}

DAMAGED="$WORK/damaged.pdf"
make_damaged_pdf "$DAMAGED"
SIZE=$(stat -c %s "$DAMAGED" 2>/dev/null || wc -c <"$DAMAGED")
echo "cli_bench: $(awk -v s="$SIZE" 'BEGIN { printf "%.1f", s / 1e6 }') MB damaged file, median of $RUNS runs after a warm-up"

"$CLI" -o "$WORK/out" "$DAMAGED" >"$WORK/cli.log" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
    echo "cli_bench: the program did not repair the file (status $status):"
    cat "$WORK/cli.log"
    exit 0
fi

t_cp=$(median_seconds 'rm -f "$WORK/copy.pdf"' cp "$DAMAGED" "$WORK/copy.pdf")
t_cli=$(median_seconds 'rm -rf "$WORK/out"' "$CLI" -o "$WORK/out" "$DAMAGED")
printf '  %-28s %8s s\n' "cp" "$t_cp" "nelvo-pdf-repair-cli" "$t_cli"
awk -v a="$t_cli" -v b="$t_cp" 'BEGIN {
    r = (b > 0) ? a / b : 0
    printf "  cli / cp     = %.2fx (target at most 1.5x: %s)\n", r, (r <= 1.5) ? "met" : "NOT met" }'

if command -v mutool >/dev/null 2>&1; then
    t_mutool=$(median_seconds 'rm -f "$WORK/mutool.pdf"' mutool clean "$DAMAGED" "$WORK/mutool.pdf")
    printf '  %-28s %8s s\n' "mutool clean" "$t_mutool"
    awk -v a="$t_cli" -v b="$t_mutool" 'BEGIN {
        r = (b > 0) ? a / b : 0
        printf "  cli / mutool = %.2fx (target below 1x: %s)\n", r, (r < 1) ? "met" : "NOT met" }'
else
    echo "  mutool clean: not installed (Debian's mupdf-tools); not compared"
fi

# The flush to disk before a copy replaces a file: the 200 MB copy and a
# batch of 200 small files, each written into an empty folder (no flush) and
# over the copies of the run before (one flush a copy).
t_replace=$(median_seconds ':' "$CLI" -o "$WORK/out" "$DAMAGED")
printf '  %-28s %8s s (fresh: %s s)\n' "200 MB copy replacing one" "$t_replace" "$t_cli"
mkdir -p "$WORK/small"
head -c 20000 "$DAMAGED" >"$WORK/small/base.pdf"
for i in $(seq 200); do cp "$WORK/small/base.pdf" "$WORK/small/s$i.pdf"; done
rm "$WORK/small/base.pdf"
t_small_fresh=$(median_seconds 'rm -rf "$WORK/out_small"' "$CLI" -o "$WORK/out_small" "$WORK"/small/*.pdf)
t_small_replace=$(median_seconds ':' "$CLI" -o "$WORK/out_small" "$WORK"/small/*.pdf)
printf '  %-28s %8s s (fresh: %s s)\n' "200 small copies replacing" "$t_small_replace" "$t_small_fresh"
exit 0
