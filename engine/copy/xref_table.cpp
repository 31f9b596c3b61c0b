#include "xref_table.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "pdf_writer.h"
#include "reused_threads.h"

namespace nelvo::detail {

namespace {

// The entries of the input's objects are written on at most this many
// threads, each taking at least ENTRIES_PER_THREAD of them: writing a
// table is short work even for a million entries, and a small table is
// written on the calling thread alone.
constexpr std::size_t MAX_THREADS = 4;
constexpr std::size_t ENTRIES_PER_THREAD = 128 * 1024;
// Only the tests set another, so that small tables are written on threads.
std::atomic<std::size_t> entries_per_thread{ENTRIES_PER_THREAD};

// Writes `value` zero-padded into exactly `width` bytes at `out`.
void put_padded(char* out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

std::vector<Subsection> subsections_of(const std::vector<bool>& used) {
    std::vector<Subsection> out;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    for (std::uint64_t k = 1; k < used.size(); ++k) {
        if (!used[k]) continue;
        if (k - last > 2) {
            const std::uint64_t position = out.empty() ? 0 : out.back().position + out.back().count;
            out.push_back(Subsection{first, last - first + 1, position});
            first = k;
        }
        last = k;
    }
    const std::uint64_t position = out.empty() ? 0 : out.back().position + out.back().count;
    out.push_back(Subsection{first, last - first + 1, position});
    return out;
}

std::uint64_t entry_position(const std::vector<Subsection>& subsections, std::uint64_t k) {
    // The last subsection that begins at or below k.
    const auto after = std::upper_bound(
        subsections.begin(), subsections.end(), k,
        [](std::uint64_t number, const Subsection& sub) { return number < sub.first; });
    const Subsection& sub = *(after - 1);
    return sub.position + (k - sub.first);
}

void append_trailer_keys(std::string& out, const TrailerFields& trailer) {
    out += " /Root ";
    append_reference(out, trailer.root.number, trailer.root.generation);
    if (trailer.info) {
        out += " /Info ";
        append_reference(out, trailer.info->number, trailer.info->generation);
    }
    if (!trailer.encrypt) return;
    out += " /Encrypt ";
    append_reference(out, trailer.encrypt->number, trailer.encrypt->generation);
    out += " /ID ";
    out += trailer.file_id;
}

bool offsets_fit_entries(const ObjectScan& scan, const ObjectIndex& index, std::uint64_t shift) {
    for (const std::uint32_t r : index.records()) {
        if (scan.objects[r].offset() + shift > MAX_ENTRY_OFFSET) return false;
    }
    return true;
}

void in_entry_ranges(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads =
        std::min<std::size_t>({MAX_THREADS, cores, count / entries_per_thread.load()});
    run_in_slices(count, threads,
                  [&work](std::size_t, std::size_t begin, std::size_t end) { work(begin, end); });
}

namespace {

// A row in use holds its offset and generation in one number.
std::uint64_t row_in_use(std::uint64_t offset, std::uint64_t generation) {
    return offset << 16 | generation;
}

}  // namespace

ClassicTable plan_classic_table(const ObjectScan& scan, const ObjectIndex& index,
                                std::uint64_t shift, const std::vector<AppendedObject>& appended,
                                std::uint64_t appended_at, const FreeNumbers& free) {
    std::uint64_t highest = 0;
    for (const std::uint32_t r : index.records()) {
        const std::uint64_t number = scan.objects[r].number;
        if (!is_free(free, number)) highest = std::max(highest, number);
    }
    for (const AppendedObject& object : appended) highest = std::max(highest, object.number);
    // One bit a number up to the highest, at most a megabyte.
    std::vector<bool> used(highest + 1, false);
    used[0] = true;
    for (const std::uint32_t r : index.records()) {
        const std::uint64_t number = scan.objects[r].number;
        if (!is_free(free, number)) used[number] = true;
    }
    for (const AppendedObject& object : appended) used[object.number] = true;
    ClassicTable table;
    table.subsections = subsections_of(used);
    used = {};
    table.size = highest + 1;
    // Left unset, then cleared and written on threads: the rows of millions
    // of entries are touched first where they are written.
    table.rows.reset(new std::uint64_t[table.row_count()]);
    std::uint64_t* const rows = table.rows.get();
    in_entry_ranges(table.row_count(), [rows](std::size_t begin, std::size_t end) {
        std::fill(rows + begin, rows + end, ClassicTable::FREE_ROW);
    });
    // The input's objects each write a row of their own.
    const std::vector<std::uint32_t>& records = index.records();
    in_entry_ranges(records.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const ScannedObject& record = scan.objects[records[k]];
            if (record.number == 0 || is_free(free, record.number)) continue;
            rows[entry_position(table.subsections, record.number)] =
                row_in_use(record.offset() + shift, record.generation);
        }
    });
    // Then the objects defined anew, which take the place of a row the
    // input's object may have written.
    for (const AppendedObject& object : appended) {
        if (object.number == 0) continue;
        rows[entry_position(table.subsections, object.number)] =
            row_in_use(appended_at + object.offset, object.generation);
    }
    return table;
}

void append_classic_table(std::string& out, const ClassicTable& table, std::uint64_t xref_offset,
                          const TrailerFields& trailer) {
    const std::vector<Subsection>& subsections = table.subsections;
    std::string trailer_text = "trailer\n<< /Size " + std::to_string(table.size);
    append_trailer_keys(trailer_text, trailer);
    trailer_text += " >>\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";

    // The entries of each subsection follow its line; `entry_at[k]` is
    // where the k-th subsection's first entry lands.
    std::size_t length = 5;  // "xref" LF
    std::vector<std::size_t> entry_at;
    entry_at.reserve(subsections.size());
    for (const Subsection& sub : subsections) {
        length += std::to_string(sub.first).size() + 1 + std::to_string(sub.count).size() + 1;
        entry_at.push_back(length);
        length += sub.count * XREF_ENTRY_SIZE;
    }
    length += 1 + trailer_text.size();  // the closing LF, the trailer
    const std::size_t base = out.size();
    out.resize(base + length);
    char* const p = out.data() + base;
    std::memcpy(p, "xref\n", 5);
    for (std::size_t s = 0; s < subsections.size(); ++s) {
        const std::string line = std::to_string(subsections[s].first) + " " +
                                 std::to_string(subsections[s].count) + "\n";
        std::memcpy(p + entry_at[s] - line.size(), line.data(), line.size());
    }
    // The rows, in ranges on a few threads: for a million objects these
    // 20 MB take as long as the rest of the section. Row 0 heads the free
    // list, whatever the index holds for object 0.
    const std::uint64_t* const rows = table.rows.get();
    in_entry_ranges(table.row_count(), [&](std::size_t begin, std::size_t end) {
        // The subsection of row `begin`, and where its entries are.
        std::size_t s = static_cast<std::size_t>(
            std::upper_bound(
                subsections.begin(), subsections.end(), std::uint64_t{begin},
                [](std::uint64_t row, const Subsection& sub) { return row < sub.position; }) -
            subsections.begin() - 1);
        for (std::size_t k = begin; k < end; ++k) {
            while (k >= subsections[s].position + subsections[s].count) ++s;
            char* const entry = p + entry_at[s] + (k - subsections[s].position) * XREF_ENTRY_SIZE;
            if (k == 0) {
                std::memcpy(entry, "0000000000 65535 f \r", XREF_ENTRY_SIZE);
            } else if (rows[k] == ClassicTable::FREE_ROW) {
                std::memcpy(entry, "0000000000 00000 f \r", XREF_ENTRY_SIZE);
            } else {
                put_padded(entry, rows[k] >> 16, 10);
                entry[10] = ' ';
                put_padded(entry + 11, rows[k] & 0xFFFF, 5);
                std::memcpy(entry + 16, " n \r", 4);
            }
        }
    });
    char* const tail = p + length - trailer_text.size() - 1;
    *tail = '\n';
    std::memcpy(tail + 1, trailer_text.data(), trailer_text.size());
}

void append_classic_xref(std::string& out, const ObjectScan& scan, const ObjectIndex& index,
                         std::uint64_t shift, std::uint64_t xref_offset,
                         const TrailerFields& trailer, const std::vector<AppendedObject>& appended,
                         std::uint64_t appended_at, const FreeNumbers& free) {
    append_classic_table(out, plan_classic_table(scan, index, shift, appended, appended_at, free),
                         xref_offset, trailer);
}

std::string build_classic_xref(const ObjectScan& scan, const ObjectIndex& index,
                               std::uint64_t shift, std::uint64_t xref_offset,
                               const TrailerFields& trailer,
                               const std::vector<AppendedObject>& appended,
                               std::uint64_t appended_at, const FreeNumbers& free) {
    std::string out;
    append_classic_xref(out, scan, index, shift, xref_offset, trailer, appended, appended_at, free);
    return out;
}

void set_table_entries_per_thread_for_testing(std::size_t entries) {
    entries_per_thread.store(entries != 0 ? entries : ENTRIES_PER_THREAD);
}

}  // namespace nelvo::detail
