#!/usr/bin/env bash
# Peak memory of whole runs of nelvo-pdf-repair-cli, each the peak resident
# set of the program's own process, on damaged PDFs:
#   200MB      one page showing one image of random bytes, its
#              cross-reference table cut off
#   1GiB       the same, larger
#   9.9GB      the same, its image a hole in the file (sparse: it takes only
#              a few KiB of disk; the copy takes its full size): about the
#              largest file whose copy's offsets fit the ten digits of a
#              classic cross-reference table
#   10GiB      the same at 10 GiB, past what ten digits hold: the program
#              may refuse it with a note; its memory on the way still counts
#   10M        10 million object headers: a page tree of 1,000 pages and
#              small dictionaries after it, up to object 8,388,607 (the
#              highest number a PDF may use), and 1.6 million later
#              definitions of some of them, as an appended update holds
#   1M-cut     a million small objects (100,000 pages of ten objects each),
#              its classic table cut off halfway
#   1M-scrambled   the same, its table scrambled in place
#   1M-objstm  the same objects in object streams (written by qpdf), its
#              cross-reference stream cut off halfway
#   1M-encrypted   the same, encrypted with an empty user password (AES-256)
#   repeats    five real objects, then 10 million repeats of "9 0 obj": headers
#              of no object
#   stray      a small document and one unused object numbered 8,388,607
# Target: at most 64 MiB plus 40 bytes per object found, 16 per reference
# the objects hold, and 8 for each further header (one that defines a
# number again, or no object at all); beside each peak, its bytes per
# object found. The references are counted in the input where its objects
# are not compressed, and for the files in object streams in the classic
# file they were written from, which holds the same objects. The 200 MB copy is
# also checked: its first bytes are the input's, and qpdf --check passes it;
# so are the copies of the million-object files, and the stray number's copy
# must stay under 4 KiB.
# A case is skipped, with a message, when the disk has too little room, or
# when qpdf, which writes the files with object streams, is missing.
#
#   bash bench/repair_memory.sh BUILD_DIR   (BUILD_DIR holds bin/nelvo-pdf-repair-cli
#                                            and bin/measure_run)
#   CASES="200MB 10M" bash bench/repair_memory.sh build/release   only these cases
#   FILES_DIR=DIR ...       keeps the million-object inputs between runs
#
# A benchmark, not a test: it reports and never fails the build.
set -uo pipefail

BUILD_DIR=${1:-build/release}
CLI="$BUILD_DIR/bin/nelvo-pdf-repair-cli"
MEASURE=${MEASURE:-"$BUILD_DIR/bin/measure_run"}
CASES=${CASES:-"200MB 1GiB 9.9GB 10GiB 10M 1M-cut 1M-scrambled 1M-objstm 1M-encrypted repeats stray"}
. "$(dirname "$0")/bench_files.bash"

built repair_memory "$CLI" "$MEASURE" || exit 0

WORK=$(mktemp -d "${TMPDIR:-/tmp}/nelvo-memory-bench.XXXXXX") || exit 0
trap 'rm -rf "$WORK"' EXIT

FILES=${FILES_DIR:-$WORK/files}
mkdir -p "$FILES"

echo "repair_memory: peak resident memory of whole runs; target 64 MiB + 40 B per object found"
echo "  + 16 B per reference + 8 B per further header"
printf '  %-12s %10s %10s %10s %8s %10s %-8s %-6s %7s\n' \
    case input objects "peak MiB" "B/object" "target" "" repair "wall s"

# references FILE: how many indirect references "N G R" FILE holds where it
# is not compressed.
references() {
    LC_ALL=C grep -aoP '(?<![0-9.])[0-9]+\s+[0-9]+\s+R(?![^\s()<>\[\]{}/%])' "$1" | wc -l
}
# measure CASE INPUT [HEADERS [REFERENCES]]: repairs INPUT into $WORK/out and
# prints its line; HEADERS, when known, counts every object header in INPUT,
# REFERENCES the references its objects hold (counted in INPUT if not given).
measure() {
    local name=$1 input=$2 headers=${3:-0} refs=${4:-} figures status peak_kib objects verdict size
    [ -n "$refs" ] || refs=$(references "$input")
    rm -rf "$WORK/out"
    "$MEASURE" "$WORK/figures" "$CLI" -o "$WORK/out" "$input" >"$WORK/log" 2>&1
    figures=$(cat "$WORK/figures" 2>/dev/null)
    status=$(field status "$figures")
    peak_kib=$(field peak_kib "$figures")
    objects=$(sed -n 's/.*Found \([0-9][0-9,.]*\) object(s).*/\1/p' "$WORK/log" | head -n 1 | tr -cd 0-9)
    if grep -q '^OK ' "$WORK/log"; then
        verdict=OK
    else
        verdict="not OK (status ${status:-?})"
    fi
    size=$(stat -c %s "$input")
    awk -v name="$name" -v size="$size" -v objects="${objects:-0}" -v peak="${peak_kib:-0}" \
        -v verdict="$verdict" -v wall="$(field wall_s "$figures")" -v headers="$headers" \
        -v refs="$refs" 'BEGIN {
            further = (headers > objects) ? headers - objects : 0
            target = 64 * 1048576 + 40 * objects + 16 * refs + 8 * further
            peak_bytes = peak * 1024
            if (size >= 1e9) shown = sprintf("%.2f GB", size / 1e9)
            else if (size >= 1e5) shown = sprintf("%.1f MB", size / 1e6)
            else shown = sprintf("%d B", size)
            printf "  %-12s %10s %10d %10.1f %8.0f %10.1f %-8s %-6s %7.2f\n", name, shown, objects,
                peak_bytes / 1048576, (objects > 0) ? peak_bytes / objects : 0, target / 1048576,
                (peak_bytes <= target) ? "met" : "NOT met", verdict, wall }'
    if [ "$verdict" != OK ]; then
        sed 's/^/      | /' "$WORK/log" | tail -n 5
    fi
}

# The peak of another program on the same input, for comparison.
reference() {
    local label=$1
    shift
    "$MEASURE" "$WORK/figures" "$@" >/dev/null 2>&1
    local figures
    figures=$(cat "$WORK/figures" 2>/dev/null)
    awk -v label="$label" -v peak="$(field peak_kib "$figures")" \
        -v status="$(field status "$figures")" -v wall="$(field wall_s "$figures")" 'BEGIN {
        printf "  %-34s %10.1f %39s %7.2f\n", "  (" label ")", peak / 1024,
            (status == 0) ? "" : "status " status, wall }'
}

# Checks the copy of INPUT: its first bytes are INPUT's, and qpdf reads it.
check_copy() {
    local input=$1 copy
    copy="$WORK/out/$(basename "$1")"
    if [ ! -f "$copy" ]; then
        echo "      copy: none written"
        return
    fi
    if cmp -s -n "$(stat -c %s "$input")" "$input" "$copy"; then
        echo "      copy: begins with the input's bytes, unchanged"
    else
        echo "      copy: does NOT begin with the input's bytes"
    fi
    if command -v qpdf >/dev/null 2>&1; then
        if qpdf --check "$copy" >"$WORK/qpdf.log" 2>&1; then
            echo "      copy: qpdf --check: $(grep -c . "$WORK/qpdf.log") lines, no errors or warnings"
        else
            echo "      copy: qpdf --check FAILED (status $?):"
            sed 's/^/      | /' "$WORK/qpdf.log" | head -n 5
        fi
    else
        echo "      copy: qpdf not installed; not checked"
    fi
}

# skip CASE BYTES: true (with a message) when the disk lacks BYTES.
skip() {
    if enough_space "$WORK" "$2"; then
        return 1
    fi
    printf '  %-9s skipped: needs %s MiB free in %s, and %s MiB more to spare; %s MiB free\n' \
        "$1" "$(mib "$2")" "$WORK" 1024 "$(mib "$(free_bytes "$WORK")")"
    return 0
}

for name in $CASES; do
    input="$WORK/$name.pdf"
    case $name in
    200MB | 1GiB)
        bytes=200000000
        [ "$name" = 1GiB ] && bytes=1073741824
        skip "$name" $((bytes * 2)) && continue
        make_damaged_pdf "$input" "$bytes" || { echo "  $name: could not write the input"; continue; }
        measure "$name" "$input"
        if [ "$name" = 200MB ]; then
            check_copy "$input"
            reference "cp" cp "$input" "$WORK/cp.pdf"
            rm -f "$WORK/cp.pdf"
            if command -v mutool >/dev/null 2>&1; then
                reference "mutool clean" mutool clean "$input" "$WORK/mutool.pdf"
                rm -f "$WORK/mutool.pdf"
            fi
        fi
        ;;
    9.9GB | 10GiB)
        # The input is a hole but for its objects; the copy is written out.
        bytes=9900000000
        [ "$name" = 10GiB ] && bytes=$((10 * 1073741824))
        skip "$name" $((bytes + 1048576)) && continue
        make_damaged_pdf "$input" "$bytes" sparse ||
            { echo "  $name: could not write the input"; continue; }
        measure "$name" "$input"
        if [ -f "$WORK/out/$name.pdf" ]; then
            echo "      copy: $(du -k "$WORK/out/$name.pdf" | awk '{ printf "%.2f GiB", $1 / 1048576 }')" \
                "of disk, the input $(du -k "$input" | awk '{ print $1 }') KiB"
        fi
        ;;
    10M)
        # About 40 bytes a header in the input, as much again in its copy.
        skip "$name" $((2 * 40 * 10000000)) && continue
        make_many_objects_pdf "$input" 10000000 || { echo "  $name: could not write the input"; continue; }
        measure "$name" "$input" 10000000
        ;;
    1M-cut | 1M-scrambled | 1M-objstm | 1M-encrypted)
        skip "$name" 800000000 && continue
        [ -s "$FILES/classic.pdf" ] || make_million_objects_pdf "$FILES/classic.pdf"
        kind=classic
        damage=cut
        [ "$name" = 1M-scrambled ] && damage=scrambled
        if [ "$name" = 1M-objstm ] || [ "$name" = 1M-encrypted ]; then
            if ! command -v qpdf >/dev/null 2>&1; then
                echo "  $name: qpdf writes the file with object streams and is not installed; skipped"
                continue
            fi
            kind=objstm
            [ "$name" = 1M-encrypted ] && kind=encrypted
            encrypt=()
            [ "$kind" = encrypted ] && encrypt=(--encrypt "" "" 256 --)
            [ -s "$FILES/$kind.pdf" ] ||
                qpdf --object-streams=generate "${encrypt[@]}" "$FILES/classic.pdf" "$FILES/$kind.pdf"
        fi
        damage_section "$FILES/$kind.pdf" "$input" "$damage"
        measure "$name" "$input" "$(LC_ALL=C grep -c -a ' 0 obj' "$input")" \
            "$(references "$FILES/classic.pdf")"
        check_copy "$input"
        ;;
    repeats)
        skip "$name" $((2 * 8 * 10000000)) && continue
        make_repeated_headers_pdf "$input" 10000000
        measure "$name" "$input" 10000000
        ;;
    stray)
        make_stray_number_pdf "$input"
        measure "$name" "$input" 2
        if [ -f "$WORK/out/$name.pdf" ]; then
            awk -v s="$(stat -c %s "$WORK/out/$name.pdf")" -v i="$(stat -c %s "$input")" 'BEGIN {
                printf "      copy: %d bytes from %d (target under 4 KiB: %s)\n", s, i,
                    (s < 4096) ? "met" : "NOT met" }'
        fi
        ;;
    *)
        echo "  $name: no such case (200MB 1GiB 9.9GB 10GiB 10M 1M-cut 1M-scrambled 1M-objstm 1M-encrypted repeats stray)"
        continue
        ;;
    esac
    rm -rf "$input" "$WORK/out"
done
exit 0
