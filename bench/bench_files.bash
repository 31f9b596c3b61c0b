# Damaged PDFs for the benchmark scripts, and the helpers they share.
# Sourced, never run: `. bench/bench_files.bash`.

# make_damaged_pdf FILE IMAGE_BYTES [sparse]
# A catalog, a page tree of one page that shows one uncompressed RGB image
# of about IMAGE_BYTES bytes, then a cross-reference table cut off after its
# second entry, with no trailer and no startxref. The image is random bytes;
# with "sparse" it is a hole in the file (it reads as zeros and takes no
# disk), so that a file of many GiB costs only its few KiB of objects.
make_damaged_pdf() {
    local file=$1 image_bytes=$2 sparse=${3:-}
    local width=$((image_bytes >= 3000000 ? 10000 : 100))
    local height=$((image_bytes / (width * 3)))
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
        [ "$sparse" = sparse ] || head -c "$length" /dev/urandom
    } >"$file" || return 1
    if [ "$sparse" = sparse ]; then
        truncate -s "+$length" "$file" || return 1
    fi
    {
        printf '\nendstream\nendobj\n'
        printf 'xref\n0 6\n0000000000 65535 f \n0000000015 00000 n \n00000'
    } >>"$file"
}

# make_many_objects_pdf FILE HEADERS
# A document of HEADERS object headers: a catalog, a page tree of 1,000
# pages, each with a content stream of its own, and small dictionaries after
# them, numbered up to 8,388,607 at most (the highest object number a PDF
# may use); the headers beyond that define some of the small dictionaries
# anew, as an update appended to a file does. Then a cross-reference table
# cut off after its second entry, with no trailer and no startxref.
make_many_objects_pdf() {
    local file=$1 headers=$2
    awk -v headers="$headers" -v pages=1000 -v highest=8388607 'BEGIN {
        last = (headers < highest) ? headers : highest
        printf "%%PDF-1.7\n%%\342\343\317\323\n"
        printf "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        printf "2 0 obj\n<< /Type /Pages /Count %d /Kids [", pages
        for (p = 0; p < pages; ++p) printf " %d 0 R", 3 + 2 * p
        printf " ] >>\nendobj\n"
        for (p = 0; p < pages; ++p) {
            page = 3 + 2 * p
            content = sprintf("0 0 1 rg %d %d 100 100 re f", 50 + p % 400, 50 + p % 600)
            printf "%d 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R >>\nendobj\n", page, page + 1
            printf "%d 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n", page + 1, length(content), content
        }
        first_small = 3 + 2 * pages
        for (n = first_small; n <= last; ++n) printf "%d 0 obj\n<< /N %d >>\nendobj\n", n, n
        for (k = last; k < headers; ++k) {
            n = first_small + (k - last) % (last - first_small + 1)
            printf "%d 0 obj\n<< /N %d /Version 2 >>\nendobj\n", n, n
        }
        printf "xref\n0 %d\n0000000000 65535 f \n0000000015 00000 n \n00000", last + 1
    }' >"$file"
}

# free_bytes DIR: the bytes free for files in DIR's file system.
free_bytes() {
    df -P -k "$1" 2>/dev/null | awk 'NR == 2 { printf "%.0f\n", $4 * 1024 }'
}

# enough_space DIR BYTES: true when DIR's file system has BYTES free, plus
# 1 GiB to spare for everything else on the machine.
enough_space() {
    local free
    free=$(free_bytes "$1")
    [ -n "$free" ] && awk -v f="$free" -v n="$2" 'BEGIN { exit !(f >= n + 1073741824) }'
}

# field NAME LINE: the value of NAME=value in a line of measure_run's figures.
field() {
    printf '%s\n' "$2" | tr ' ' '\n' | awk -F= -v name="$1" '$1 == name { print $2 }'
}

# stats: reads numbers, one a line; prints "median min max".
stats() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "- - -"; exit }
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.3f %.3f %.3f\n", m, v[1], v[NR] }'
}

mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

# built SCRIPT PROGRAM...: true when every PROGRAM is built; else says which
# one is not, in SCRIPT's name.
built() {
    local script=$1 program
    shift
    for program in "$@"; do
        if [ ! -x "$program" ]; then
            echo "$script: $program is not built; nothing measured"
            return 1
        fi
    done
}
