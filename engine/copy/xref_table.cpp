#include "xref_table.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

#include "pdf_writer.h"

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
    for (const IndexedObject& object : index.objects()) {
        if (scan.objects[object.record].offset + shift > MAX_ENTRY_OFFSET) return false;
    }
    return true;
}

void append_classic_xref(std::string& out, const ObjectScan& scan, const ObjectIndex& index,
                         std::uint64_t shift, std::uint64_t xref_offset,
                         const TrailerFields& trailer, const std::vector<AppendedObject>& appended,
                         std::uint64_t appended_at, const FreeNumbers& free) {
    std::uint64_t highest = 0;
    for (const IndexedObject& object : index.objects()) {
        if (!is_free(free, object.number))
            highest = std::max<std::uint64_t>(highest, object.number);
    }
    for (const AppendedObject& object : appended) highest = std::max(highest, object.number);
    // One bit a number up to the highest, at most a megabyte.
    std::vector<bool> used(highest + 1, false);
    used[0] = true;
    for (const IndexedObject& object : index.objects()) {
        if (!is_free(free, object.number)) used[object.number] = true;
    }
    for (const AppendedObject& object : appended) used[object.number] = true;
    const std::vector<Subsection> subsections = subsections_of(used);
    used = {};

    const std::uint64_t size = highest + 1;
    std::string trailer_text = "trailer\n<< /Size " + std::to_string(size);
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
    static constexpr char FREE_ENTRY[] = "0000000000 00000 f \r";
    for (std::size_t s = 0; s < subsections.size(); ++s) {
        const std::string line = std::to_string(subsections[s].first) + " " +
                                 std::to_string(subsections[s].count) + "\n";
        std::memcpy(p + entry_at[s] - line.size(), line.data(), line.size());
        for (std::uint64_t k = 0; k < subsections[s].count; ++k) {
            std::memcpy(p + entry_at[s] + k * XREF_ENTRY_SIZE, FREE_ENTRY, XREF_ENTRY_SIZE);
        }
    }
    // Entry 0 heads the free list, whatever the index holds for object 0.
    std::memcpy(p + entry_at[0], "0000000000 65535 f \r", XREF_ENTRY_SIZE);
    const auto entry_of = [&](std::uint64_t number) {
        const auto after =
            std::upper_bound(subsections.begin(), subsections.end(), number,
                             [](std::uint64_t k, const Subsection& sub) { return k < sub.first; });
        const std::size_t s = static_cast<std::size_t>(after - subsections.begin()) - 1;
        return p + entry_at[s] + (number - subsections[s].first) * XREF_ENTRY_SIZE;
    };
    // The input's objects each write an entry of their own, in ranges on a
    // few threads: for a million objects these 20 MB take as long as the
    // rest of the section.
    const std::vector<IndexedObject>& objects = index.objects();
    const auto write_range = [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const IndexedObject& object = objects[k];
            if (object.number == 0 || is_free(free, object.number)) continue;
            const ScannedObject& record = scan.objects[object.record];
            char* entry = entry_of(object.number);
            put_padded(entry, record.offset + shift, 10);
            put_padded(entry + 11, record.generation, 5);
            entry[17] = 'n';
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads =
        std::min<std::size_t>({MAX_THREADS, cores, objects.size() / entries_per_thread.load()});
    std::vector<std::thread> pool;
    const std::size_t step = objects.size() / std::max<std::size_t>(threads, 1);
    std::size_t begin = 0;
    for (std::size_t t = 1; t < threads; ++t, begin += step) {
        try {
            pool.emplace_back(write_range, begin, begin + step);
        } catch (const std::system_error&) {
            // No more threads to be had: this one writes the rest.
            break;
        }
    }
    write_range(begin, objects.size());
    for (std::thread& thread : pool) thread.join();
    // Then the objects defined anew, which take the place of an entry the
    // input's object may have written.
    for (const AppendedObject& object : appended) {
        if (object.number == 0) continue;
        char* entry = entry_of(object.number);
        put_padded(entry, appended_at + object.offset, 10);
        put_padded(entry + 11, object.generation, 5);
        entry[17] = 'n';
    }
    char* const tail = p + length - trailer_text.size() - 1;
    *tail = '\n';
    std::memcpy(tail + 1, trailer_text.data(), trailer_text.size());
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
