// The classic cross-reference section and trailer that follow the body of a
// repaired copy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "object_index.h"

namespace nelvo::detail {

// Each entry's offset field has ten digits.
inline constexpr std::uint64_t MAX_ENTRY_OFFSET = 9'999'999'999;
inline constexpr std::size_t XREF_ENTRY_SIZE = 20;

// An object defined anew after the body, at `offset` within the appended
// text (see mended_objects.h).
struct AppendedObject {
    std::uint64_t number = 0;
    std::uint32_t generation = 0;
    std::uint64_t offset = 0;
};

// What the new trailer names besides /Size.
struct TrailerFields {
    ObjectRef root;
    // An encrypted file keeps its key material: /Encrypt and /ID together.
    std::optional<ObjectRef> encrypt;
    std::string_view file_id;  // "[" ... "]", as it stood in the input, or a new one
    // The document's information dictionary, when the input's trailers
    // name one that is whole.
    std::optional<ObjectRef> info;
};

// The numbers whose entries the new index leaves free although the input
// defines them, by number; numbers past its end are none of them.
using FreeNumbers = std::vector<bool>;

inline bool is_free(const FreeNumbers& free, std::uint64_t number) {
    return number < free.size() && free[number];
}

// One subsection of a new section: `count` numbers from `first` on.
struct Subsection {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    std::uint64_t position = 0;  // entries listed before it
};

// The subsections that list the numbers marked in `used` (entry 0 among
// them, which heads the free list): one for each run of numbers in use, a
// run going on across a gap of one free number, where a subsection line
// would cost about as much as the free entry it saves. The first begins at
// 0; every other begins with a number in use, as readers that mend a
// producer's fault take a subsection beginning with a free entry for one
// numbered one too high. A single stray number far above the others thus
// adds one entry, not one for every number below it. `used` ends at the
// highest number in use.
std::vector<Subsection> subsections_of(const std::vector<bool>& used);

// Where number `k` of a subsection stands among all the entries that
// `subsections` list (it must be listed).
std::uint64_t entry_position(const std::vector<Subsection>& subsections, std::uint64_t k);

// " /Root N G R", " /Info N G R" when the trailer has /Info, and
// " /Encrypt N G R /ID [...]" when it has /Encrypt.
void append_trailer_keys(std::string& out, const TrailerFields& trailer);

// True when every in-use entry's offset, moved by `shift`, fits ten digits.
// `scan` holds the indexed records.
bool offsets_fit_entries(const ObjectScan& scan, const ObjectIndex& index, std::uint64_t shift);

// "xref" up to the final "%%EOF" LF, for the index of `scan`'s records
// (only their offsets and generations are read). `xref_offset` is where "xref" lands in
// the copy; `shift` moves every indexed offset (the length of a header put in
// front of the input).
// Objects defined anew after the body, at `appended_at` plus their offset in
// the copy, take the place of their number's entry (or add one). The
// indexed objects numbered in `free` are not in use; the table lists the
// numbers in use in subsections (subsections_of) and ends at the highest.
std::string build_classic_xref(const ObjectScan& scan, const ObjectIndex& index,
                               std::uint64_t shift, std::uint64_t xref_offset,
                               const TrailerFields& trailer,
                               const std::vector<AppendedObject>& appended = {},
                               std::uint64_t appended_at = 0, const FreeNumbers& free = {});
// The same, added to the end of `out`: a table of millions of entries is
// then never held twice.
void append_classic_xref(std::string& out, const ObjectScan& scan, const ObjectIndex& index,
                         std::uint64_t shift, std::uint64_t xref_offset,
                         const TrailerFields& trailer, const std::vector<AppendedObject>& appended,
                         std::uint64_t appended_at, const FreeNumbers& free = {});

// A classic table planned before its text: its subsections, and what each
// of its rows holds in 8 bytes, where its text takes 20. The records it is
// planned from may go before the text is written: for millions of objects
// they take several times as much as the text.
struct ClassicTable {
    std::vector<Subsection> subsections;
    std::uint64_t size = 0;  // /Size
    // Each row's offset (moved) times 65,536 plus its generation, or
    // FREE_ROW: no offset of a table has 48 bits.
    static constexpr std::uint64_t FREE_ROW = ~std::uint64_t{0};
    std::unique_ptr<std::uint64_t[]> rows;  // row_count() of them

    std::uint64_t row_count() const {
        return subsections.empty() ? 0 : subsections.back().position + subsections.back().count;
    }
};
// The table build_classic_xref writes, before its text. Offsets moved by
// `shift` fit ten digits (offsets_fit_entries).
ClassicTable plan_classic_table(const ObjectScan& scan, const ObjectIndex& index,
                                std::uint64_t shift, const std::vector<AppendedObject>& appended,
                                std::uint64_t appended_at, const FreeNumbers& free);
// Its text, added to the end of `out`.
void append_classic_table(std::string& out, const ClassicTable& table, std::uint64_t xref_offset,
                          const TrailerFields& trailer);

// Runs `work(begin, end)` over [0, count) in ranges, each on a thread of
// its own (the caller's among them): on as many as the entries make worth
// it (a few), or on the caller's alone.
void in_entry_ranges(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work);

// The entries each thread that writes a table takes at least; 0 restores
// the program's own. Only the tests set one, to write small tables on
// threads.
void set_table_entries_per_thread_for_testing(std::size_t entries);

}  // namespace nelvo::detail
