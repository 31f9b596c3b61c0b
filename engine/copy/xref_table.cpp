#include "xref_table.h"

#include <algorithm>
#include <cstring>

#include "pdf_writer.h"

namespace nelvo::detail {

namespace {

// Writes `value` zero-padded into exactly `width` bytes at `out`.
void put_padded(char* out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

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

bool offsets_fit_entries(const ObjectIndex& index, std::uint64_t shift) {
    for (const IndexedObject& object : index.objects()) {
        if (object.offset + shift > MAX_ENTRY_OFFSET) return false;
    }
    return true;
}

void append_classic_xref(std::string& out, const ObjectIndex& index, std::uint64_t shift,
                         std::uint64_t xref_offset, const TrailerFields& trailer,
                         const std::vector<AppendedObject>& appended, std::uint64_t appended_at,
                         const FreeNumbers& free) {
    std::uint64_t highest = 0;
    for (const IndexedObject& object : index.objects()) {
        if (!is_free(free, object.number)) highest = std::max(highest, object.number);
    }
    for (const AppendedObject& object : appended) highest = std::max(highest, object.number);
    const std::uint64_t size = highest + 1;
    const std::string head = "xref\n0 " + std::to_string(size) + "\n";
    std::string trailer_text = "\ntrailer\n<< /Size " + std::to_string(size);
    append_trailer_keys(trailer_text, trailer);
    trailer_text += " >>\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";

    const std::size_t base = out.size();
    out.resize(base + head.size() + size * XREF_ENTRY_SIZE + trailer_text.size());
    char* p = out.data() + base;
    std::memcpy(p, head.data(), head.size());
    char* const entries = p + head.size();
    static constexpr char FREE_ENTRY[] = "0000000000 00000 f \r";
    for (std::uint64_t k = 0; k < size; ++k) {
        std::memcpy(entries + k * XREF_ENTRY_SIZE, FREE_ENTRY, XREF_ENTRY_SIZE);
    }
    // Entry 0 heads the free list, whatever the index holds for object 0.
    std::memcpy(entries, "0000000000 65535 f \r", XREF_ENTRY_SIZE);
    for (const IndexedObject& object : index.objects()) {
        if (object.number == 0 || is_free(free, object.number)) continue;
        char* entry = entries + object.number * XREF_ENTRY_SIZE;
        put_padded(entry, object.offset + shift, 10);
        put_padded(entry + 11, object.generation, 5);
        entry[17] = 'n';
    }
    for (const AppendedObject& object : appended) {
        if (object.number == 0) continue;
        char* entry = entries + object.number * XREF_ENTRY_SIZE;
        put_padded(entry, appended_at + object.offset, 10);
        put_padded(entry + 11, object.generation, 5);
        entry[17] = 'n';
    }
    std::memcpy(entries + size * XREF_ENTRY_SIZE, trailer_text.data(), trailer_text.size());
}

std::string build_classic_xref(const ObjectIndex& index, std::uint64_t shift,
                               std::uint64_t xref_offset, const TrailerFields& trailer,
                               const std::vector<AppendedObject>& appended,
                               std::uint64_t appended_at, const FreeNumbers& free) {
    std::string out;
    append_classic_xref(out, index, shift, xref_offset, trailer, appended, appended_at, free);
    return out;
}

}  // namespace nelvo::detail
