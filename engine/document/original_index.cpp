#include "original_index.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "byte_window.h"
#include "object_streams.h"
#include "pdf_syntax.h"

namespace nelvo::detail {

namespace {

// Where the last "startxref" is looked for: producers end the file with it,
// "%%EOF" and a line end or two; some pad the end with a few hundred blanks.
constexpr std::size_t TAIL_BYTES = 2048;
// The dictionary of a trailer or of a cross-reference stream: a few keys and
// an /ID of two short strings. Far above any real one.
constexpr std::size_t MAX_DICTIONARY_BYTES = 1024 * 1024;
// A trailer's dictionary is read from a view of this many bytes first, and
// of four times as many each time it does not end within it, so that the
// bytes copied follow its own length.
constexpr std::size_t FIRST_DICTIONARY_VIEW = 4096;
// The bytes of all the chain's dictionaries together: the sections' own
// dictionaries never overlap in a real file, so this is far more than the
// chain of any real file holds, while a hostile chain whose dictionaries
// overlap cannot make the reading quadratic.
constexpr std::uint64_t MAX_DICTIONARY_TOTAL = 64 * 1024 * 1024;
// The widths of a cross-reference stream's fields: 8 bytes hold any offset
// of a file and any number a PDF may use.
constexpr std::uint64_t MAX_FIELD_WIDTH = 8;
// What is read at a time of a cross-reference stream stored without a filter.
constexpr std::size_t PLAIN_PART = 64 * 1024;

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Reads the sections of one file's chain, each once.
class IndexReader {
public:
    IndexReader(const ByteSource& source, const Definitions& definitions,
                const ObjectEntries* entries, const ObjectRef& root)
        : source_(source),
          definitions_(definitions),
          scan_(definitions.scan()),
          entries_(entries),
          root_(root),
          window_(source) {
        while (direct_ < scan_.objects.size() && !scan_.objects[direct_].packed) ++direct_;
    }

    bool run() {
        const std::optional<std::uint64_t> last = last_startxref();
        if (!last) return false;
        std::vector<std::uint64_t> pending = {*last};
        std::unordered_set<std::uint64_t> visited;
        newest_section_ = true;
        while (!pending.empty()) {
            const std::uint64_t at = pending.back();
            pending.pop_back();
            // A chain that comes back to a section it read loops.
            if (!visited.insert(at).second) return false;
            if (visited.size() > MAX_INDEX_SECTIONS) return false;
            std::optional<Links> links = read_section(at);
            if (!links) return false;
            newest_section_ = false;
            // The /Prev section is older than the /XRefStm one, so that is
            // read first: the newer section's entries win.
            if (links->prev) pending.push_back(*links->prev);
            if (links->xref_stream) pending.push_back(*links->xref_stream);
        }
        return true;
    }

private:
    // Where a section leads on to.
    struct Links {
        std::optional<std::uint64_t> prev;
        std::optional<std::uint64_t> xref_stream;
    };

    // The offset that the file's last "startxref" gives, when "%%EOF" follows it.
    std::optional<std::uint64_t> last_startxref() {
        const std::uint64_t size = source_.size;
        const std::uint64_t begin = size > TAIL_BYTES ? size - TAIL_BYTES : 0;
        const std::string tail(window_.view(begin, size));
        const std::size_t found = tail.rfind("startxref");
        if (found == std::string::npos) return std::nullopt;
        std::size_t pos = found + 9;
        while (pos < tail.size() && is_pdf_space(static_cast<unsigned char>(tail[pos]))) ++pos;
        const std::size_t digits = pos;
        std::uint64_t offset = 0;
        while (pos < tail.size() && is_digit(static_cast<unsigned char>(tail[pos]))) {
            // More digits than an offset of this file can have.
            if (pos - digits >= 19) return std::nullopt;
            offset = offset * 10 + static_cast<std::uint64_t>(tail[pos] - '0');
            ++pos;
        }
        if (pos == digits || offset >= size) return std::nullopt;
        while (pos < tail.size() && is_pdf_space(static_cast<unsigned char>(tail[pos]))) ++pos;
        if (tail.compare(pos, 5, "%%EOF") != 0) return std::nullopt;
        // Anything but blanks after it is an update whose own index was lost,
        // or bytes that do not belong to the file.
        for (pos += 5; pos < tail.size(); ++pos) {
            if (!is_pdf_space(static_cast<unsigned char>(tail[pos]))) return std::nullopt;
        }
        return offset;
    }

    std::optional<Links> read_section(std::uint64_t at) {
        if (window_.view(at, at + 4) == "xref" &&
            (at + 4 >= source_.size || !is_pdf_regular(window_.at(at + 4)))) {
            return read_table(at + 4);
        }
        return read_stream(at);
    }

    // An unsigned number of at most `max_digits` digits at `pos`.
    std::optional<std::uint64_t> number_at(std::uint64_t& pos, std::size_t max_digits) {
        const std::uint64_t begin = pos;
        std::uint64_t value = 0;
        while (pos < source_.size && is_digit(window_.at(pos))) {
            if (pos - begin >= max_digits) return std::nullopt;
            value = value * 10 + (window_.at(pos) - '0');
            ++pos;
        }
        if (pos == begin) return std::nullopt;
        return value;
    }

    // A row as producers write it, "oooooooooo ggggg n" (its line end
    // aside): read at once, as the general reading below would read it.
    static constexpr std::string_view STANDARD_ROW = "0000000000 00000 n";
    struct Row {
        std::uint64_t offset = 0;
        std::uint64_t generation = 0;
        bool in_use = false;
    };
    std::optional<Row> standard_row(std::uint64_t pos) {
        const std::string_view bytes = window_.view(pos, pos + STANDARD_ROW.size());
        if (bytes.size() != STANDARD_ROW.size() || bytes[10] != ' ' || bytes[16] != ' ' ||
            (bytes[17] != 'n' && bytes[17] != 'f')) {
            return std::nullopt;
        }
        Row row;
        for (std::size_t k = 0; k < 16; ++k) {
            if (k == 10) continue;
            const auto c = static_cast<unsigned char>(bytes[k]);
            if (!is_digit(c)) return std::nullopt;
            std::uint64_t& field = k < 10 ? row.offset : row.generation;
            field = field * 10 + (c - '0');
        }
        row.in_use = bytes[17] == 'n';
        return row;
    }

    void skip_space(std::uint64_t& pos) {
        while (pos < source_.size && is_pdf_space(window_.at(pos))) ++pos;
    }

    // A classic table: subsections of "first count" and 20-byte rows, then
    // "trailer" and its dictionary.
    std::optional<Links> read_table(std::uint64_t pos) {
        for (;;) {
            skip_space(pos);
            if (pos >= source_.size) return std::nullopt;
            if (!is_digit(window_.at(pos))) break;
            const auto first = number_at(pos, 10);
            skip_space(pos);
            const auto count = first ? number_at(pos, 10) : std::nullopt;
            if (!count) return std::nullopt;
            // Each row takes 20 bytes: a count beyond the rest of the file is
            // no table.
            if (*count > (source_.size - pos) / 20 + 1) return std::nullopt;
            for (std::uint64_t k = 0; k < *count; ++k) {
                skip_space(pos);
                if (const auto row = standard_row(pos)) {
                    pos += STANDARD_ROW.size();
                    const std::uint64_t number = *first + k;
                    if (!newest(number)) continue;
                    if (row->in_use && !header_at(row->offset, number, row->generation)) {
                        return std::nullopt;
                    }
                    continue;
                }
                const auto offset = number_at(pos, 10);
                if (!offset || pos >= source_.size || window_.at(pos) != ' ') return std::nullopt;
                ++pos;
                const auto generation = number_at(pos, 5);
                if (!generation || pos + 1 >= source_.size || window_.at(pos) != ' ')
                    return std::nullopt;
                const unsigned char kind = window_.at(pos + 1);
                pos += 2;
                if (kind != 'n' && kind != 'f') return std::nullopt;
                const std::uint64_t number = *first + k;
                if (!newest(number)) continue;
                if (kind == 'n' && !header_at(*offset, number, *generation)) return std::nullopt;
            }
        }
        if (window_.view(pos, pos + 7) != "trailer") return std::nullopt;
        ValueArena arena;
        const std::optional<std::uint32_t> dict = read_dictionary(pos + 7, arena);
        if (!dict || !trailer_keys_sound(arena, arena.at(*dict))) return std::nullopt;
        Links links;
        if (!link(arena, arena.at(*dict), "Prev", links.prev) ||
            !link(arena, arena.at(*dict), "XRefStm", links.xref_stream)) {
            return std::nullopt;
        }
        return links;
    }

    // The dictionary that begins at `pos` (after white space), read whole.
    std::optional<std::uint32_t> read_dictionary(std::uint64_t pos, ValueArena& arena) {
        for (std::size_t length = FIRST_DICTIONARY_VIEW;; length *= 4) {
            length = std::min(length, MAX_DICTIONARY_BYTES);
            // Kept apart from the window, which later reads reuse.
            dictionary_bytes_ = window_.view(pos, pos + length);
            if (!spend(dictionary_bytes_.size())) return std::nullopt;
            ValueReader reader(dictionary_bytes_, 0, dictionary_bytes_.size());
            bool hit_limit = false;
            const std::optional<std::uint32_t> value = reader.read(arena, &hit_limit);
            if (value && arena.at(*value).kind == ValueKind::dictionary) return value;
            const bool more = dictionary_bytes_.size() == length && length < MAX_DICTIONARY_BYTES;
            if (!hit_limit || !more) return std::nullopt;
        }
    }

    // Counts `bytes` of dictionary read; false once the chain has read more
    // than MAX_DICTIONARY_TOTAL.
    bool spend(std::uint64_t bytes) {
        dictionary_total_ += bytes;
        return dictionary_total_ <= MAX_DICTIONARY_TOTAL;
    }

    // Every section's dictionary holds /Size; the newest one's /Root names
    // the document's root, as readers take it from there.
    bool trailer_keys_sound(const ValueArena& arena, const PdfValue& dict) const {
        const PdfValue* size = arena.find(dict, "Size");
        if (size == nullptr || !small_integer(*size, MAX_OBJECT_NUMBER + 1)) return false;
        if (!newest_section_) return true;
        const PdfValue* root = arena.find(dict, "Root");
        return root != nullptr && root->kind == ValueKind::reference &&
               static_cast<std::uint64_t>(root->integer) == root_.number &&
               root->generation == root_.generation;
    }

    // The offset under `key`, when the key is there; false when its value
    // is no offset of this file.
    bool link(const ValueArena& arena, const PdfValue& dict, std::string_view key,
              std::optional<std::uint64_t>& offset) {
        const PdfValue* value = arena.find(dict, key);
        if (value == nullptr) return true;
        offset = small_integer(*value, source_.size - 1);
        return offset.has_value();
    }

    // True the first time the chain names `number`: only the newest
    // section's entry of a number counts, as readers take it.
    bool newest(std::uint64_t number) {
        if (number > MAX_OBJECT_NUMBER) return false;
        if (seen_.size() <= number) seen_.resize(number + 1, false);
        if (seen_[number]) return false;
        seen_[number] = true;
        return true;
    }

    // A complete direct object numbered `number` with `generation` begins
    // at `offset`.
    const ScannedObject* object_at(std::uint64_t offset) const {
        const auto begin = scan_.objects.begin();
        const auto end = begin + static_cast<std::ptrdiff_t>(direct_);
        const auto found = std::lower_bound(
            begin, end, offset,
            [](const ScannedObject& object, std::uint64_t at) { return object.offset() < at; });
        if (found == end || found->offset() != offset) return nullptr;
        return &*found;
    }

    // And it is the definition that the copy names for the number (or an
    // old cross-reference stream, which the copy names not at all): else the
    // copy would show another object than readers of the file find.
    bool header_at(std::uint64_t offset, std::uint64_t number, std::uint64_t generation) const {
        // Most often the number's own definition stands there: found by its
        // number, where a search by offset among a million records would
        // cost more than reading the row.
        if (const ScannedObject* defined = definitions_.find(number);
            defined != nullptr && !defined->packed && defined->offset() == offset) {
            return defined->generation == generation && defined->complete;
        }
        const ScannedObject* object = object_at(offset);
        if (object == nullptr || object->number != number || object->generation != generation ||
            !object->complete) {
            return false;
        }
        return object->type == ObjectType::xref || definitions_.find(number) == object;
    }

    // A cross-reference stream: a complete stream object of /Type /XRef
    // whose data inflate to whole rows of its /W fields.
    std::optional<Links> read_stream(std::uint64_t at) {
        const ScannedObject* object = object_at(at);
        if (object == nullptr || !object->complete || object->type != ObjectType::xref ||
            !object->has_stream) {
            return std::nullopt;
        }
        const StreamExtent& extent = scan_.streams[scan_.stream_of(*object)];
        if (!extent.confirmed || !extent.length_matches) return std::nullopt;
        ValueArena arena;
        // Kept apart from the window: the arena's names point into them
        // while the stream's data are read through the window.
        dictionary_bytes_ = window_.view(
            scan_.value_begin(*object),
            std::min(scan_.value_end(*object), scan_.value_begin(*object) + MAX_DICTIONARY_BYTES));
        ValueReader reader(dictionary_bytes_, 0, dictionary_bytes_.size());
        const std::optional<std::uint32_t> read = reader.read(arena);
        if (!read || arena.at(*read).kind != ValueKind::dictionary) return std::nullopt;
        const PdfValue& dict = arena.at(*read);

        // The widths of the three fields.
        const PdfValue* w = arena.find(dict, "W");
        if (w == nullptr || w->kind != ValueKind::array || w->size != 3) return std::nullopt;
        std::uint64_t widths[3];
        for (std::uint32_t k = 0; k < 3; ++k) {
            const auto width = small_integer(arena.element(*w, k), MAX_FIELD_WIDTH);
            if (!width) return std::nullopt;
            widths[k] = *width;
        }
        const std::uint64_t row = widths[0] + widths[1] + widths[2];
        if (row == 0) return std::nullopt;

        // The subsections: /Index, or one from 0 to /Size.
        const auto size = [&]() -> std::optional<std::uint64_t> {
            const PdfValue* value = arena.find(dict, "Size");
            return value ? small_integer(*value, MAX_OBJECT_NUMBER + 1) : std::nullopt;
        }();
        if (!size || !trailer_keys_sound(arena, dict)) return std::nullopt;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> subsections;
        if (const PdfValue* index = arena.find(dict, "Index")) {
            if (index->kind != ValueKind::array || index->size % 2 != 0) return std::nullopt;
            for (std::uint32_t k = 0; k < index->size; k += 2) {
                const auto first = small_integer(arena.element(*index, k), MAX_OBJECT_NUMBER);
                const auto count =
                    small_integer(arena.element(*index, k + 1), MAX_OBJECT_NUMBER + 1);
                if (!first || !count) return std::nullopt;
                subsections.emplace_back(*first, *count);
            }
        } else {
            subsections.emplace_back(0, *size);
        }
        std::uint64_t rows = 0;
        for (const auto& [first, count] : subsections) rows += count;

        const std::optional<bool> predicted = uses_png_predictor(arena, dict, row);
        if (!predicted) return std::nullopt;

        // Each row is checked as it comes out of the data, so that the rows
        // of a million numbers take one row of memory, not all of them.
        auto subsection = subsections.begin();
        std::uint64_t k = 0;
        std::uint64_t rows_read = 0;
        const auto check_row = [&](std::string_view bytes) {
            if (++rows_read > rows) return false;
            while (k == subsection->second) {
                ++subsection;
                k = 0;
            }
            const std::uint64_t number = subsection->first + k++;
            const auto field = [&](std::size_t from, std::uint64_t width) {
                std::uint64_t value = 0;
                for (std::uint64_t b = 0; b < width; ++b) {
                    value = (value << 8) | static_cast<unsigned char>(bytes[from + b]);
                }
                return value;
            };
            // A missing type field means type 1.
            const std::uint64_t type = widths[0] == 0 ? 1 : field(0, widths[0]);
            const std::uint64_t second = field(widths[0], widths[1]);
            const std::uint64_t third = field(widths[0] + widths[1], widths[2]);
            if (!newest(number)) return true;
            if (type == 1 && !header_at(second, number, third)) return false;
            if (type == 2 && !packed_at(number, second, third)) return false;
            // Other types are free, or reserved for later versions, which
            // readers take as null objects.
            return true;
        };
        if (!read_rows(arena, dict, extent, row, *predicted, check_row) || rows_read != rows) {
            return std::nullopt;
        }
        Links links;
        if (!link(arena, dict, "Prev", links.prev)) return std::nullopt;
        return links;
    }

    // The object stream `stream` holds `number` at `index`.
    // It is what the copy names for the number.
    bool packed_at(std::uint64_t number, std::uint64_t stream, std::uint64_t index) const {
        if (entries_ == nullptr) return false;
        const CompressedEntry* entry = entries_->compressed.find(number);
        return entry != nullptr && entry->stream == stream && entry->index == index &&
               definitions_.find(number) == &scan_.objects[entry->record];
    }

    // Whether the stream's rows of `row` bytes are coded with a PNG
    // predictor (one filter byte before each row); nothing when its
    // /DecodeParms say anything else.
    static std::optional<bool> uses_png_predictor(const ValueArena& arena, const PdfValue& dict,
                                                  std::uint64_t row) {
        const PdfValue* parms = arena.find(dict, "DecodeParms");
        if (parms == nullptr || parms->kind == ValueKind::null) return false;
        if (parms->kind != ValueKind::dictionary) return std::nullopt;
        const PdfValue* predictor = arena.find(*parms, "Predictor");
        const auto kind =
            predictor ? small_integer(*predictor, 15) : std::optional<std::uint64_t>(1);
        if (!kind) return std::nullopt;
        if (*kind == 1) return false;
        if (*kind < 10) return std::nullopt;  // TIFF: no producer writes it here
        const PdfValue* columns = arena.find(*parms, "Columns");
        if (!columns || small_integer(*columns, MAX_FIELD_WIDTH * 3) != row) return std::nullopt;
        for (const char* key : {"Colors", "BitsPerComponent"}) {
            const PdfValue* value = arena.find(*parms, key);
            if (value && small_integer(*value, 8) != (key[0] == 'C' ? 1u : 8u)) return std::nullopt;
        }
        return true;
    }

    // Hands the stream's rows of `row` bytes to `take` one at a time,
    // inflated and their PNG predictor undone. False when the data do not
    // decode, do not end with a whole row, or `take` refuses a row.
    bool read_rows(const ValueArena& arena, const PdfValue& dict, const StreamExtent& extent,
                   std::uint64_t row, bool predicted,
                   const std::function<bool(std::string_view)>& take) {
        // A cross-reference stream holds at most one row a number.
        const std::uint64_t limit = (MAX_OBJECT_NUMBER + 1) * (row + 1);
        if (spent_ >= MAX_INFLATED_TOTAL) return false;
        const std::size_t budget = static_cast<std::size_t>(
            std::min<std::uint64_t>({limit, MAX_INFLATED_STREAM, MAX_INFLATED_TOTAL - spent_}));
        const auto width = static_cast<std::size_t>(row);
        RowDecoder rows(width, predicted);
        const auto take_part = [&](std::string_view part) {
            spent_ += part.size();
            return rows.add(part, take);
        };
        if (extent.filter == StreamFilter::flate) {
            if (!inflate_in_parts(CompressedRange{window_, extent.data_begin, extent.data_end},
                                  budget, take_part)) {
                return false;
            }
        } else if (extent.filter == StreamFilter::none && arena.find(dict, "Filter") == nullptr) {
            const std::uint64_t end = std::max(extent.data_begin, extent.data_end);
            for (std::uint64_t at = extent.data_begin; at < end;) {
                const std::string_view part =
                    window_.view(at, std::min(end, at + piece_size(PLAIN_PART)));
                if (part.empty() || !take_part(part)) return false;
                at += part.size();
            }
        } else {
            return false;
        }
        return rows.ends_whole();
    }

    // Splits data into rows of `width` bytes, each after a PNG filter byte
    // when `predicted`, and undoes the filter (one byte a pixel).
    class RowDecoder {
    public:
        RowDecoder(std::size_t width, bool predicted)
            : width_(width),
              coded_(width + (predicted ? 1 : 0)),
              predicted_(predicted),
              previous_(width, '\0'),
              current_(width, '\0') {
            pending_.reserve(coded_);
        }

        bool add(std::string_view part, const std::function<bool(std::string_view)>& take) {
            while (!part.empty()) {
                const std::size_t used = std::min(coded_ - pending_.size(), part.size());
                pending_.append(part.substr(0, used));
                part.remove_prefix(used);
                if (pending_.size() < coded_) return true;
                if (!predicted_) {
                    if (!take(pending_)) return false;
                } else {
                    if (!undo_filter()) return false;
                    if (!take(current_)) return false;
                    previous_.swap(current_);
                }
                pending_.clear();
            }
            return true;
        }
        bool ends_whole() const { return pending_.empty(); }

    private:
        bool undo_filter() {
            const auto filter = static_cast<unsigned char>(pending_[0]);
            for (std::size_t k = 0; k < width_; ++k) {
                const int raw = static_cast<unsigned char>(pending_[1 + k]);
                const int left = k > 0 ? static_cast<unsigned char>(current_[k - 1]) : 0;
                const int up = static_cast<unsigned char>(previous_[k]);
                const int up_left = k > 0 ? static_cast<unsigned char>(previous_[k - 1]) : 0;
                int value = 0;
                switch (filter) {
                    case 0:
                        value = raw;
                        break;
                    case 1:
                        value = raw + left;
                        break;
                    case 2:
                        value = raw + up;
                        break;
                    case 3:
                        value = raw + (left + up) / 2;
                        break;
                    case 4: {
                        const int p = left + up - up_left;
                        const int pa = p > left ? p - left : left - p;
                        const int pb = p > up ? p - up : up - p;
                        const int pc = p > up_left ? p - up_left : up_left - p;
                        value = raw + (pa <= pb && pa <= pc ? left : pb <= pc ? up : up_left);
                        break;
                    }
                    default:
                        return false;
                }
                current_[k] = static_cast<char>(value & 0xFF);
            }
            return true;
        }

        const std::size_t width_;
        const std::size_t coded_;  // a row's bytes in the data
        const bool predicted_;
        std::string pending_;  // of the row being read
        std::string previous_;
        std::string current_;
    };

    const ByteSource& source_;
    const Definitions& definitions_;
    const ObjectScan& scan_;
    const ObjectEntries* entries_;
    ObjectRef root_;
    ByteWindow window_;
    bool newest_section_ = true;
    std::size_t direct_ = 0;
    std::vector<bool> seen_;
    std::string dictionary_bytes_;  // of the section being read
    std::uint64_t dictionary_total_ = 0;
    std::uint64_t spent_ = 0;  // inflated bytes, against MAX_INFLATED_TOTAL
};

}  // namespace

bool original_index_is_sound(const ByteSource& source, const Definitions& definitions,
                             const ObjectEntries* entries, const ObjectRef& root) {
    if (source.size == 0) return false;
    return IndexReader(source, definitions, entries, root).run();
}

}  // namespace nelvo::detail
