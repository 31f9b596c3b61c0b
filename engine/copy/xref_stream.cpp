#include "xref_stream.h"

#include <algorithm>
#include <string>
#include <vector>

#include "pdf_writer.h"

namespace nelvo::detail {

namespace {

// The fewest bytes, at least one, that hold `value`.
int bytes_for(std::uint64_t value) {
    // Zero still takes one byte; 65,535 gives 2 and 65,536 gives 3. The test against 8 comes
    // first, so the shift never reaches 64 bits, which would be undefined.
    int bytes = 1;
    while (bytes < 8 && (value >> (8 * bytes)) != 0) ++bytes;
    return bytes;
}

// Bytes above `width` are dropped silently, so the widths must come from the largest value stored:
// 0x012345 in three bytes becomes 01 23 45.
void put_big_endian(char* out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
}

struct RowWriter {
    char* rows;
    int second_width;
    int third_width;
    const std::vector<Subsection>* subsections;

    std::size_t row_size() const {
        return static_cast<std::size_t>(1 + second_width + third_width);
    }
    void put(std::uint64_t number, char type, std::uint64_t second, std::uint64_t third) const {
        put_at(entry_position(*subsections, number), type, second, third);
    }
    // The row at `position` among all the rows.
    void put_at(std::uint64_t position, char type, std::uint64_t second,
                std::uint64_t third) const {
        char* row = rows + position * row_size();
        row[0] = type;
        put_big_endian(row + 1, second, second_width);
        put_big_endian(row + 1 + second_width, third, third_width);
    }
};

}  // namespace

namespace {

// xref_stream_number with the entries' highest number known.
std::optional<std::uint64_t> xref_stream_number(const ObjectEntries& entries,
                                                std::uint64_t highest) {
    const std::uint64_t above = highest + 1;
    if (above <= MAX_OBJECT_NUMBER) return above;
    // Only a file that uses the highest number a PDF may have comes here:
    // one bit a number, a megabyte, to find a free one.
    std::vector<bool> used(MAX_OBJECT_NUMBER + 1, false);
    used[0] = true;  // entry 0 heads the free list
    for (const DirectObject& object : entries.direct) used[object.number] = true;
    entries.compressed.for_each(
        [&used](std::uint64_t number, const CompressedEntry&) { used[number] = true; });
    for (const std::uint64_t number : entries.xref_streams) used[number] = true;
    for (std::uint64_t number = MAX_OBJECT_NUMBER; number > 0; --number) {
        if (!used[number]) return number;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> xref_stream_number(const ObjectEntries& entries) {
    return xref_stream_number(entries, entries.highest());
}

std::uint64_t xref_stream_size(const ObjectEntries& entries) {
    // A fallback number can lie below the highest entry, and 0 stands in when there is none; the
    // entries then decide the size.
    return std::max(entries.highest(), xref_stream_number(entries).value_or(0)) + 1;
}

void append_xref_stream(std::string& out, const ObjectEntries& entries, std::uint64_t shift,
                        std::uint64_t stream_offset, const TrailerFields& trailer,
                        const std::vector<AppendedObject>& appended, std::uint64_t appended_at,
                        const FreeNumbers& free) {
    // Looked up once: it passes over every direct entry.
    const std::uint64_t highest = entries.highest();
    const std::uint64_t number = xref_stream_number(entries, highest).value();
    std::uint64_t second_max = stream_offset;
    std::uint64_t third_max = MAX_GENERATION;
    // One bit a number up to the highest, at most a megabyte.
    std::vector<bool> used(std::max(highest, number) + 1, false);
    used[0] = true;
    used[number] = true;
    for (const DirectObject& object : entries.direct) {
        second_max = std::max(second_max, object.offset + shift);
        if (!is_free(free, object.number)) used[object.number] = true;
    }
    entries.compressed.for_each([&](std::uint64_t packed, const CompressedEntry& entry) {
        second_max = std::max<std::uint64_t>(second_max, entry.stream);
        third_max = std::max<std::uint64_t>(third_max, entry.index);
        if (!is_free(free, packed)) used[packed] = true;
    });
    for (const AppendedObject& object : appended) used[object.number] = true;
    std::uint64_t highest_used = 0;
    for (std::uint64_t k = used.size(); k-- > 0;) {
        if (used[k]) {
            highest_used = k;
            break;
        }
    }
    used.resize(highest_used + 1);
    const std::vector<Subsection> subsections = subsections_of(used);
    used = {};
    const std::uint64_t listed = subsections.back().position + subsections.back().count;

    // Two bytes hold every generation and every index of a real stream;
    // only a stream of more than 65,536 objects needs a wider field.
    const RowWriter widths{nullptr, bytes_for(second_max), std::max(2, bytes_for(third_max)),
                           &subsections};
    const std::uint64_t size = std::max(highest, number) + 1;
    const std::size_t length = listed * widths.row_size();

    append_object_header(out, number, 0);
    out += "<< /Type /XRef /Size " + std::to_string(size);
    append_trailer_keys(out, trailer);
    out += " /W [1 " + std::to_string(widths.second_width) + " " +
           std::to_string(widths.third_width) + "]";
    // A stream that lists every number below its size needs no /Index.
    if (subsections.size() > 1 || listed != size) {
        out += " /Index [";
        for (const Subsection& sub : subsections) {
            if (sub.first != 0) out += ' ';
            out += std::to_string(sub.first) + " " + std::to_string(sub.count);
        }
        out += ']';
    }
    out += " /Length " + std::to_string(length) + " >>";
    append_stream_start(out);
    const std::size_t rows_at = out.size();
    // The rows and the few closing lines (under 64 bytes) at once: a string
    // grown past millions of rows would be copied as it grows.
    out.reserve(rows_at + length + 64);
    out.resize(rows_at + length, '\0');
    const RowWriter writer{out.data() + rows_at, widths.second_width, widths.third_width,
                           &subsections};
    writer.put(0, 0, 0, MAX_GENERATION);
    for (const DirectObject& object : entries.direct) {
        if (object.number != 0 && !is_free(free, object.number))
            writer.put(object.number, 1, object.offset + shift, object.generation);
    }
    // In ranges of numbers on a few threads, each range in ascending order:
    // its subsection is found once, then by moving on, not by a search for
    // each of a million rows. Each row is its own bytes.
    in_entry_ranges(highest + 1, [&](std::size_t begin, std::size_t end) {
        auto sub = std::upper_bound(
                       subsections.begin(), subsections.end(), std::uint64_t{begin},
                       [](std::uint64_t number, const Subsection& s) { return number < s.first; }) -
                   1;
        entries.compressed.for_each_in(
            begin, end, [&](std::uint64_t packed, const CompressedEntry& entry) {
                if (is_free(free, packed)) return;
                while (sub + 1 != subsections.end() && (sub + 1)->first <= packed) ++sub;
                writer.put_at(sub->position + (packed - sub->first), 2, entry.stream, entry.index);
            });
    });
    for (const AppendedObject& object : appended) {
        if (object.number != 0) {
            writer.put(object.number, 1, appended_at + object.offset, object.generation);
        }
    }
    writer.put(number, 1, stream_offset, 0);
    append_stream_end(out);
    append_object_end(out);
    out += "startxref\n" + std::to_string(stream_offset) + "\n%%EOF\n";
}

std::string build_xref_stream(const ObjectEntries& entries, std::uint64_t shift,
                              std::uint64_t stream_offset, const TrailerFields& trailer,
                              const std::vector<AppendedObject>& appended,
                              std::uint64_t appended_at, const FreeNumbers& free) {
    std::string out;
    append_xref_stream(out, entries, shift, stream_offset, trailer, appended, appended_at, free);
    return out;
}

}  // namespace nelvo::detail
