#!/usr/bin/env bash
# Times whole runs of nelvo-pdf-repair-cli on a 200 MB damaged PDF (one big
# image stream of random bytes, its cross-reference table cut off) against
# `cp` of the same file and `mutool clean` on it, with one read of the input
# (`cat` to /dev/null) beside them as a yardstick: a program that reads its
# input once and then copies it takes about cp plus that. They run one after
# another in each round, in an order that changes from round to round so
# that each follows each other one equally often (balanced_order), and a
# slow phase of the machine falls on all of them alike; the medians,
# their spread and the ratios of the medians come after the rounds.
# Targets: at most 1.15 times cp, below 0.8 times mutool clean.
# Then what the flush to disk costs a copy that replaces a file.
#
#   bash bench/cli_bench.sh BUILD_DIR      (BUILD_DIR holds bin/nelvo-pdf-repair-cli
#                                           and bin/measure_run)
#   ROUNDS=21 bash bench/cli_bench.sh build/release      more rounds (default 11)
#
# A benchmark, not a test: it reports and never fails the build.
set -uo pipefail

BUILD_DIR=${1:-build/release}
CLI="$BUILD_DIR/bin/nelvo-pdf-repair-cli"
MEASURE="$BUILD_DIR/bin/measure_run"
ROUNDS=${ROUNDS:-11}
IMAGE_BYTES=${IMAGE_BYTES:-200000000}
. "$(dirname "$0")/bench_files.bash"

built cli_bench "$CLI" "$MEASURE" || exit 0

WORK=$(mktemp -d "${TMPDIR:-/tmp}/nelvo-cli-bench.XXXXXX") || exit 0
trap 'rm -rf "$WORK"' EXIT
# The input, up to three copies of it, and room to spare.
if ! enough_space "$WORK" $((IMAGE_BYTES * 4)); then
    echo "cli_bench: less than $(mib $((IMAGE_BYTES * 4 + 1073741824))) MiB free in $WORK; nothing measured"
    exit 0
fi

DAMAGED="$WORK/damaged.pdf"
make_damaged_pdf "$DAMAGED" "$IMAGE_BYTES" || {
    echo "cli_bench: could not write the damaged file in $WORK; nothing measured"
    exit 0
}
SIZE=$(stat -c %s "$DAMAGED")

# run NAME: one run of a contestant, its output removed and the disk synced
# beforehand (untimed); appends its figures to $WORK/NAME.runs.
run() {
    local name=$1 figures
    case $name in
    read)
        sync
        "$MEASURE" "$WORK/last" sh -c 'exec cat "$1" >/dev/null' sh "$DAMAGED" >/dev/null 2>&1
        ;;
    cp)
        rm -f "$WORK/cp.pdf"
        sync
        "$MEASURE" "$WORK/last" cp "$DAMAGED" "$WORK/cp.pdf" >/dev/null 2>&1
        ;;
    mutool)
        rm -f "$WORK/mutool.pdf"
        sync
        "$MEASURE" "$WORK/last" mutool clean "$DAMAGED" "$WORK/mutool.pdf" >/dev/null 2>&1
        ;;
    ours)
        rm -rf "$WORK/out"
        sync
        "$MEASURE" "$WORK/last" "$CLI" -o "$WORK/out" "$DAMAGED" >/dev/null 2>&1
        ;;
    esac
    figures=$(cat "$WORK/last" 2>/dev/null)
    if [ "$(field status "$figures")" != 0 ]; then
        echo "cli_bench: $name failed (${figures:-not started})"
        return 1
    fi
    echo "$figures" >>"$WORK/$name.runs"
}

# "read" is no contestant but a yardstick: one pass over the input, as a
# program needs that reads its input once and then copies it.
CONTESTANTS=(cp read ours)
if command -v mutool >/dev/null 2>&1; then
    CONTESTANTS=(cp mutool read ours)
fi

echo "cli_bench: $(awk -v s="$SIZE" 'BEGIN { printf "%.1f", s / 1e6 }') MB damaged file;" \
    "${#CONTESTANTS[@]} commands alternating over $ROUNDS rounds after a warm-up round;"
echo "  page cache warm for all alike (the input is read by the warm-up round and stays"
echo "  cached; each output is removed and the disk synced before every run, untimed)"

# The warm-up round: it fills the page cache and checks that each one works.
for name in "${CONTESTANTS[@]}"; do
    run "$name" || exit 0
done
rm -f "$WORK"/*.runs

count=${#CONTESTANTS[@]}
for round in $(seq 0 $((ROUNDS - 1))); do
    for k in $(seq 0 $((count - 1))); do
        run "${CONTESTANTS[$(balanced_order "$count" "$round" "$k")]}" || exit 0
    done
done

# The wall-time medians, their spread, and user and system time.
printf '  %-22s %8s %8s %8s %8s %8s\n' "wall time, s" median min max user sys
declare -A MEDIAN
for name in "${CONTESTANTS[@]}"; do
    read -r median low high < <(while read -r line; do field wall_s "$line"; done <"$WORK/$name.runs" | stats)
    read -r user _ _ < <(while read -r line; do field user_s "$line"; done <"$WORK/$name.runs" | stats)
    read -r system _ _ < <(while read -r line; do field sys_s "$line"; done <"$WORK/$name.runs" | stats)
    MEDIAN[$name]=$median
    case $name in
    mutool) label="mutool clean" ;;
    read) label="(cat to /dev/null)" ;;
    ours) label="nelvo-pdf-repair-cli" ;;
    *) label=$name ;;
    esac
    printf '  %-22s %8s %8s %8s %8s %8s\n' "$label" "$median" "$low" "$high" "$user" "$system"
done

# ratio OTHER LIMIT RELATION LABEL: the median of ours over that of OTHER,
# against the target, and beside it the median of the ratios within each
# round (less moved by a slow phase of the machine).
ratio() {
    local within
    within=$(paste -d ' ' "$WORK/ours.runs" "$WORK/$1.runs" | awk '{
        for (i = 1; i <= NF; ++i) {
            split($i, pair, "=")
            if (pair[1] == "wall_s") { if (seen++ % 2 == 0) a = pair[2]; else b = pair[2] }
        }
        if (b > 0) print a / b }' | stats | awk '{ print $1 }')
    awk -v a="${MEDIAN[ours]}" -v b="${MEDIAN[$1]}" -v limit="$2" -v rel="$3" -v name="$4" \
        -v within="$within" 'BEGIN {
        r = (b > 0) ? a / b : 0
        met = (rel == "le") ? (r <= limit) : (r < limit)
        printf "  ours / %-12s = %.2fx (target %s %.2fx: %s); within a round: median %.2fx\n",
            name, r, (rel == "le") ? "at most" : "below", limit, met ? "met" : "NOT met", within }'
}
ratio cp 1.15 le cp
if [ -n "${MEDIAN[mutool]:-}" ]; then
    ratio mutool 0.8 lt "mutool clean"
else
    echo "  mutool clean: not installed (Debian's mupdf-tools); not compared"
fi
awk -v c="${MEDIAN[cp]}" -v r="${MEDIAN[read]}" 'BEGIN {
    if (c > 0) printf "  (cp + one read) / cp = %.2fx: reading the input once, then copying it (the two one after the other)\n", (c + r) / c }'

# The flush to disk before a copy replaces a file: the 200 MB copy and a
# batch of 200 small damaged files (20 KB each), each written into an empty
# folder (no flush) and over the copies of the run before (one flush a copy).
# median_wall SETUP COMMAND...: the median wall time of ROUNDS runs of
# COMMAND after one warm-up, SETUP (untimed) before each.
median_wall() {
    local setup=$1
    shift
    : >"$WORK/median.runs"
    for i in $(seq 0 "$ROUNDS"); do
        eval "$setup"
        sync
        "$MEASURE" "$WORK/last" "$@" >/dev/null 2>&1
        [ "$i" -gt 0 ] && field wall_s "$(cat "$WORK/last")" >>"$WORK/median.runs"
    done
    stats <"$WORK/median.runs" | awk '{ print $1 }'
}
t_fresh=$(median_wall 'rm -rf "$WORK/out"' "$CLI" -o "$WORK/out" "$DAMAGED")
t_replace=$(median_wall ':' "$CLI" -o "$WORK/out" "$DAMAGED")
printf '  %-28s %8s s (fresh: %s s)\n' "200 MB copy replacing one" "$t_replace" "$t_fresh"
mkdir -p "$WORK/small"
make_damaged_pdf "$WORK/small/s1.pdf" 20000
for i in $(seq 2 200); do cp "$WORK/small/s1.pdf" "$WORK/small/s$i.pdf"; done
t_small_fresh=$(median_wall 'rm -rf "$WORK/out_small"' "$CLI" -o "$WORK/out_small" "$WORK"/small/*.pdf)
t_small_replace=$(median_wall ':' "$CLI" -o "$WORK/out_small" "$WORK"/small/*.pdf)
printf '  %-28s %8s s (fresh: %s s)\n' "200 small copies replacing" "$t_small_replace" "$t_small_fresh"
exit 0
