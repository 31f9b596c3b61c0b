#!/usr/bin/env bash
# Times whole runs of nelvo-pdf-repair-cli on files of a million small
# objects (100,000 pages of ten objects each), each damaged two ways (its
# last cross-reference section cut off halfway, or scrambled in place):
#   classic     the objects one after another, a classic table (about 97 MB)
#   objstm      the same written by qpdf into object streams (about 25 MB)
#   encrypted   the same in object streams, encrypted by qpdf with AES-256
#               and an empty user password (about 28 MB)
# against `cp` followed by an fsync of the copy (the floor for a program
# that writes a copy safely) and `mutool clean`, alternating in an order
# that changes from round to round so that each command follows each other
# one equally often (a balanced Latin square: a run is slowed by what ran
# just before it, and cp's fsync of 100 MB slowed the next run by up to
# 50 ms, which a mere rotation gave one command every round); medians,
# spread and the ratios of the medians follow. With BASELINE=DIR, the build in DIR runs in the same rounds, so
# that a change is measured before and after under the same conditions.
# Targets: at most 4 times cp (classic) and 8 times (object streams).
#
#   bash bench/many_objects_bench.sh BUILD_DIR
#   ROUNDS=7 BASELINE=/tmp/main-build FILES_DIR=/tmp/files bash bench/many_objects_bench.sh build/release
#   CASES="classic_cut objstm_scrambled" ...      only these cases
#
# FILES_DIR keeps the inputs between runs (qpdf takes about a minute to
# write each file with object streams). A benchmark, not a test: it reports
# and never fails the build.
set -uo pipefail

BUILD_DIR=${1:-build/release}
CLI="$BUILD_DIR/bin/nelvo-pdf-repair-cli"
MEASURE=${MEASURE:-"$BUILD_DIR/bin/measure_run"}
ROUNDS=${ROUNDS:-7}
BASELINE=${BASELINE:-}
CASES=${CASES:-"classic_cut classic_scrambled objstm_cut objstm_scrambled encrypted_cut encrypted_scrambled"}
. "$(dirname "$0")/bench_files.bash"

built many_objects_bench "$CLI" "$MEASURE" || exit 0
if [ -n "$BASELINE" ]; then
    built many_objects_bench "$BASELINE/bin/nelvo-pdf-repair-cli" || exit 0
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/nelvo-many-objects.XXXXXX") || exit 0
trap 'rm -rf "$WORK"' EXIT
FILES=${FILES_DIR:-$WORK/files}
mkdir -p "$FILES"
if ! enough_space "$WORK" 1500000000; then
    echo "many_objects_bench: less than 2.4 GiB free in $WORK; nothing measured"
    exit 0
fi

# The undamaged files, made once.
[ -s "$FILES/classic.pdf" ] || make_million_objects_pdf "$FILES/classic.pdf"
if command -v qpdf >/dev/null 2>&1; then
    [ -s "$FILES/objstm.pdf" ] ||
        qpdf --object-streams=generate "$FILES/classic.pdf" "$FILES/objstm.pdf"
    [ -s "$FILES/encrypted.pdf" ] ||
        qpdf --object-streams=generate --encrypt "" "" 256 -- "$FILES/classic.pdf" \
            "$FILES/encrypted.pdf"
fi

CONTESTANTS=(cp ours)
[ -n "$BASELINE" ] && CONTESTANTS+=(before)
command -v mutool >/dev/null 2>&1 && CONTESTANTS+=(mutool)

# run NAME INPUT: one run, its output removed and the disk synced first
# (untimed); appends its figures to $WORK/NAME.runs.
run() {
    local name=$1 input=$2 figures
    rm -rf "$WORK/out" "$WORK/cp.pdf" "$WORK/mutool.pdf"
    sync
    case $name in
    cp) "$MEASURE" "$WORK/last" sh -c 'cp "$1" "$2" && exec sync "$2"' sh "$input" "$WORK/cp.pdf" ;;
    mutool) "$MEASURE" "$WORK/last" mutool clean "$input" "$WORK/mutool.pdf" ;;
    ours) "$MEASURE" "$WORK/last" "$CLI" -o "$WORK/out" "$input" ;;
    before) "$MEASURE" "$WORK/last" "$BASELINE/bin/nelvo-pdf-repair-cli" -o "$WORK/out" "$input" ;;
    esac >/dev/null 2>&1
    figures=$(cat "$WORK/last" 2>/dev/null)
    if [ "$(field status "$figures")" != 0 ] && [ "$name" != mutool ]; then
        echo "many_objects_bench: $name failed on $(basename "$input") (${figures:-not started})"
        return 1
    fi
    echo "$figures" >>"$WORK/$name.runs"
}

median_of() { while read -r line; do field "$2" "$line"; done <"$WORK/$1.runs" | stats; }

echo "many_objects_bench: ${CONTESTANTS[*]} alternating over $ROUNDS rounds after a warm-up round"
for case in $CASES; do
    kind=${case%_*}
    damage=${case##*_}
    if [ ! -s "$FILES/$kind.pdf" ]; then
        echo "  $case: no input (qpdf makes the files with object streams); skipped"
        continue
    fi
    input="$WORK/$case.pdf"
    damage_section "$FILES/$kind.pdf" "$input" "$damage"
    rm -f "$WORK"/*.runs
    failed=
    for name in "${CONTESTANTS[@]}"; do run "$name" "$input" || failed=1; done
    [ -n "$failed" ] && continue
    rm -f "$WORK"/*.runs
    count=${#CONTESTANTS[@]}
    for round in $(seq 0 $((ROUNDS - 1))); do
        for k in $(seq 0 $((count - 1))); do
            run "${CONTESTANTS[$(balanced_order "$count" "$round" "$k")]}" "$input" || failed=1
        done
    done
    [ -n "$failed" ] && continue
    echo "  $case ($(awk -v s="$(stat -c %s "$input")" 'BEGIN { printf "%.1f MB", s / 1e6 }')):"
    printf '    %-24s %8s %8s %8s %8s %8s %10s\n' "wall time, s" median min max user sys "peak MiB"
    declare -A MEDIAN=()
    for name in "${CONTESTANTS[@]}"; do
        read -r median low high < <(median_of "$name" wall_s)
        read -r user _ _ < <(median_of "$name" user_s)
        read -r system _ _ < <(median_of "$name" sys_s)
        read -r peak _ _ < <(median_of "$name" peak_kib)
        MEDIAN[$name]=$median
        case $name in
        cp) label="cp + fsync" ;;
        mutool) label="mutool clean" ;;
        ours) label="nelvo-pdf-repair-cli" ;;
        before) label="  (before: $BASELINE)" ;;
        esac
        printf '    %-24s %8s %8s %8s %8s %8s %10.1f\n' "$label" "$median" "$low" "$high" "$user" \
            "$system" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
    done
    limit=8
    [ "$kind" = classic ] && limit=4
    for name in ours before; do
        [ -n "${MEDIAN[$name]:-}" ] || continue
        awk -v a="${MEDIAN[$name]}" -v c="${MEDIAN[cp]}" -v m="${MEDIAN[mutool]:-0}" \
            -v limit="$limit" -v name="$name" 'BEGIN {
            r = (c > 0) ? a / c : 0
            printf "    %-6s / cp + fsync = %6.2fx (target at most %dx: %s)", name, r, limit,
                (r <= limit) ? "met" : "NOT met"
            if (m > 0) printf "; / mutool clean = %.2fx", a / m
            printf "\n" }'
    done
done
exit 0
