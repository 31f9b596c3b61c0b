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

# make_million_objects_pdf FILE [PAGES]
# A whole document of PAGES pages (100,000 by default) of ten objects each:
# the page, its content stream, its resources, a font, a graphics state and
# five small dictionaries that the resources name; above them a catalog and
# a page tree of one node for each 100 pages (1,001,002 objects for 100,000
# pages, about 97 MB). It ends in a correct cross-reference table, trailer
# and startxref: the damage is done to copies of it (damage_section).
make_million_objects_pdf() {
    local file=$1 pages=${2:-100000}
    LC_ALL=C awk -v pages="$pages" '
    function emit(text) { printf "%s", text; at += length(text) }
    function obj(number, body) {
        offset[number] = at
        emit(sprintf("%d 0 obj\n%s\nendobj\n", number, body))
    }
    BEGIN {
        nodes = int((pages + 99) / 100)
        first_page = 3 + nodes
        at = 0
        emit(sprintf("%%PDF-1.7\n%%\342\343\317\323\n"))
        obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        kids = ""
        for (k = 0; k < nodes; ++k) kids = kids sprintf(" %d 0 R", 3 + k)
        obj(2, sprintf("<< /Type /Pages /Count %d /Kids [%s ] >>", pages, kids))
        for (k = 0; k < nodes; ++k) {
            kids = ""
            count = 0
            for (p = k * 100; p < pages && p < (k + 1) * 100; ++p) {
                kids = kids sprintf(" %d 0 R", first_page + 10 * p)
                ++count
            }
            obj(3 + k, sprintf("<< /Type /Pages /Parent 2 0 R /Count %d /Kids [%s ] >>", count, kids))
        }
        for (p = 0; p < pages; ++p) {
            b = first_page + 10 * p
            obj(b, sprintf("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R /Resources %d 0 R >>", 3 + int(p / 100), b + 1, b + 2))
            content = sprintf("/G1 gs BT /F1 24 Tf 72 %d Td (Page %d) Tj ET", 100 + p % 600, p + 1)
            obj(b + 1, sprintf("<< /Length %d >>\nstream\n%s\nendstream", length(content), content))
            obj(b + 2, sprintf("<< /Font << /F1 %d 0 R >> /ExtGState << /G1 %d 0 R >> /Properties << /P1 %d 0 R /P2 %d 0 R /P3 %d 0 R /P4 %d 0 R /P5 %d 0 R >> >>", b + 3, b + 4, b + 5, b + 6, b + 7, b + 8, b + 9))
            obj(b + 3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
            obj(b + 4, "<< /Type /ExtGState /CA 1 /ca 1 >>")
            for (q = 5; q < 10; ++q) obj(b + q, sprintf("<< /Page %d /Mark %d >>", p + 1, q))
        }
        size = first_page + 10 * pages
        printf "xref\n0 %d\n0000000000 65535 f \n", size
        for (n = 1; n < size; ++n) printf "%010d 00000 n \n", offset[n]
        printf "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n", size, at
    }' >"$file"
}

# damage_section INPUT OUTPUT cut|scrambled
# A copy of INPUT whose last cross-reference section (a table or a stream,
# the one its last startxref names) is damaged: "cut" ends the file halfway
# through it; "scrambled" keeps every byte in place but the middle half of
# the section (a table's digits shifted one by one, so that its offsets
# point elsewhere; a stream's data overwritten with filler).
damage_section() {
    local input=$1 output=$2 how=$3 size xref length start count
    size=$(stat -c %s "$input")
    xref=$(tail -c 64 "$input" | LC_ALL=C awk '/^[0-9]+$/ { v = $0 } END { print v }')
    length=$((size - xref))
    case $how in
    cut)
        head -c $((xref + length / 2)) "$input" >"$output"
        ;;
    scrambled)
        start=$((xref + length / 4))
        count=$((length / 2))
        {
            head -c "$start" "$input"
            if [ "$(tail -c +$((xref + 1)) "$input" | head -c 4)" = xref ]; then
                tail -c +$((start + 1)) "$input" | head -c "$count" | LC_ALL=C tr '0-9' '3-90-2'
            else
                head -c "$count" /dev/zero | tr '\0' 'Z'
            fi
            tail -c +$((start + count + 1)) "$input"
        } >"$output"
        ;;
    esac
}

# make_repeated_headers_pdf FILE HEADERS
# A document of five objects, then HEADERS - 5 repeats of "9 0 obj" and an
# LF: headers of no object, as a stream of raw bytes may hold; the table is
# cut off after its second entry.
make_repeated_headers_pdf() {
    local file=$1 headers=$2
    {
        printf '%%PDF-1.7\n'
        printf '1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n'
        printf '2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n'
        printf '3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>\nendobj\n'
        printf '4 0 obj\n<< /Length 26 >>\nstream\n0 0 1 rg 9 9 99 99 re f\nendstream\nendobj\n'
        printf '5 0 obj\n<< /Note (five real objects) >>\nendobj\n'
        yes '9 0 obj' | head -n $((headers - 5))
        printf 'xref\n0 6\n0000000000 65535 f \n0000000009 00000 n \n00000'
    } >"$file"
}

# make_stray_number_pdf FILE
# A small whole document (catalog, page tree, page, contents) and one object
# that nothing uses, numbered 8,388,607, the highest a PDF may use; no table.
make_stray_number_pdf() {
    {
        printf '%%PDF-1.7\n'
        printf '1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n'
        printf '2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n'
        printf '3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>\nendobj\n'
        printf '4 0 obj\n<< /Length 26 >>\nstream\n0 0 1 rg 9 9 99 99 re f\nendstream\nendobj\n'
        printf '8388607 0 obj\n<< /Unused true >>\nendobj\n'
    } >"$1"
}

# balanced_order COUNT ROUND K
# The K-th command of round ROUND among COUNT, for scripts that alternate
# commands round by round: a run is slowed by what ran just before it (an
# fsync of 100 MB slowed the next run by up to 50 ms), and a mere rotation
# gives each command the same one before it in every round. These are the
# rows of a Williams square (0, 1, n-1, 2, n-2, ... shifted by the row), in
# which each command follows each other once in every n rounds; for an odd
# COUNT, each row is followed by its reverse, 2n rounds in all.
balanced_order() {
    local n=$1 round=$2 k=$3 rows=$1 row base
    [ $((n % 2)) = 1 ] && rows=$((2 * n))
    row=$((round % rows))
    if [ "$row" -ge "$n" ]; then
        row=$((row - n))
        k=$((n - 1 - k))
    fi
    if [ $((k % 2)) = 1 ]; then
        base=$(((k + 1) / 2))
    else
        base=$(((n - k / 2) % n))
    fi
    echo $(((base + row) % n))
}
