// The invariants of every repaired copy, checked from the copy's own bytes
// with a reader written apart from the engine: the fuzz target aborts on a
// violation, and the corpus test runs the same checks on every committed case.
//
// The checker reads the copy the way a PDF reader starts: from the last
// `startxref` to the section it names, a classic table or, for a file with
// object streams, a cross-reference stream whose rows it decodes back; then,
// through that index, the document's root and its page tree down to a page.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "messages.h"
#include "repair_plan.h"
#include "report_lines.h"

namespace nelvo::testing {

namespace invariants {

inline constexpr std::string_view SIGNATURE = "%PDF-";
inline constexpr std::string_view PREFIX = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
// Object numbers above this are refused by the engine (the PDF limit).
inline constexpr std::uint64_t NUMBER_LIMIT = 8'388'607;
inline constexpr std::size_t ENTRY = 20;

inline bool digit(char c) { return c >= '0' && c <= '9'; }
// PDF white space: NUL, HT, LF, FF, CR and SP.
inline bool pdf_space(char c) {
    return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
inline bool delimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}
inline bool regular(char c) { return !pdf_space(c) && !delimiter(c); }

inline std::size_t run(std::string_view s, std::size_t pos, bool (*in)(char)) {
    while (pos < s.size() && in(s[pos])) ++pos;
    return pos;
}

inline std::string_view significant(std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
}

// The value of a run of digits, or nothing when it has more than `max_digits`
// significant digits.
inline std::optional<std::uint64_t> value_of(std::string_view digits, std::size_t max_digits) {
    const std::string_view s = significant(digits);
    if (s.size() > max_digits) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : s) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

// "N G obj" at `pos`, read forwards: no digit before it, digits, white space,
// digits, white space, "obj", and no regular byte after it.
struct Header {
    std::string_view number;
    std::string_view generation;
    std::size_t end = 0;  // after "obj"
};

// Each step gives up as soon as its run is empty, so that a try costs no
// more than the runs it reads: the scan below stays linear.
inline std::optional<Header> header_at(std::string_view s, std::size_t pos) {
    if (pos >= s.size() || !digit(s[pos]) || (pos > 0 && digit(s[pos - 1]))) return std::nullopt;
    const std::size_t number_end = run(s, pos, digit);
    const std::size_t gen_start = run(s, number_end, pdf_space);
    if (gen_start == number_end) return std::nullopt;
    const std::size_t gen_end = run(s, gen_start, digit);
    if (gen_end == gen_start) return std::nullopt;
    const std::size_t obj = run(s, gen_end, pdf_space);
    if (obj == gen_end || s.substr(obj, 3) != "obj" ||
        (obj + 3 < s.size() && regular(s[obj + 3]))) {
        return std::nullopt;
    }
    return Header{s.substr(pos, number_end - pos), s.substr(gen_start, gen_end - gen_start),
                  obj + 3};
}

// Every header as the rule states it: try every offset, go on after each
// header found. Keyed by significant digits, so that numbers of any length
// count as distinct. Headers inside stream data are found too: which of them
// are objects is the engine's to decide, and each of its entries must point
// at one of these.
struct Scanned {
    std::size_t offset = 0;  // of the number's last header
    std::string_view generation;
    std::size_t headers = 0;  // of the number, in all
};

inline std::map<std::string, Scanned> scan_headers(std::string_view input) {
    std::map<std::string, Scanned> found;
    for (std::size_t pos = 0; pos < input.size();) {
        if (const auto header = header_at(input, pos)) {
            Scanned& scanned = found[std::string(significant(header->number))];
            scanned = {pos, header->generation, scanned.headers + 1};
            pos = header->end;
        } else {
            ++pos;
        }
    }
    return found;
}

// One sentence of plain printable ASCII, ending in a full stop; a note that
// refuses a file may close with the sentence "No copy was written.", and one
// on a file that needs its password may open with the sentence that says so.
inline std::string sentence_fault(std::string_view what, std::string_view text) {
    constexpr std::string_view closing = " No copy was written.";
    constexpr std::string_view protected_file = "This file is protected by a password. ";
    if (text.size() > closing.size() && text.ends_with(closing)) {
        text.remove_suffix(closing.size());
    }
    if (text.size() > protected_file.size() && text.starts_with(protected_file)) {
        text.remove_prefix(protected_file.size());
    }
    if (text.empty()) return std::string(what) + " is empty";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E)
            return std::string(what) + " holds a byte that is no printable ASCII";
        if ((c == '.' || c == '!' || c == '?') && i + 1 < text.size() && text[i + 1] == ' ') {
            return std::string(what) + " holds more than one sentence: " + std::string(text);
        }
    }
    if (text.back() != '.') return std::string(what) + " does not end in a full stop";
    return {};
}

// Where the input lies in the copy, and what the engine reported.
struct Expected {
    std::size_t shift = 0;      // bytes put in front of the input
    std::size_t input_end = 0;  // after the input's last byte in the copy
    std::size_t body_end = 0;   // after the body's closing LF
    // Where the section begins: after the objects defined anew, which
    // follow the body.
    std::size_t appended_end = 0;
    // Objects a copy may add: at most the objects defined after the body.
    std::uint64_t created = 0;
    std::uint64_t root = 0;
    // Objects found that the engine reports it gave free entries.
    std::uint64_t freed = 0;
};

inline std::uint32_t written_generation(std::string_view digits) {
    const auto value = value_of(digits, 5);
    return value && *value <= 65'535 ? static_cast<std::uint32_t>(*value) : 0;
}

// One entry of the copy's new index, as decoded from its section.
struct Entry {
    enum class Kind { free, direct, packed } kind = Kind::free;
    std::uint64_t offset = 0;      // direct: of its header in the copy
    std::uint32_t generation = 0;  // direct
    std::uint64_t stream = 0;      // packed: the object stream's number
    std::uint64_t index = 0;       // packed: its place in that stream
};
using Index = std::vector<Entry>;  // by object number

// ---- A small reader of PDF values, for the objects the checks read ------

struct Value {
    enum class Kind {
        other,
        integer,
        name,
        string,
        array,
        dictionary,
        reference
    } kind = Kind::other;
    std::int64_t integer = 0;  // integer; the object number of a reference
    std::uint64_t generation = 0;
    std::string name;          // decoded, without "/"
    std::vector<Value> items;  // array: elements; dictionary: key, value, key, value...

    // The value of `key` in a dictionary: its last occurrence, as readers take it.
    const Value* get(std::string_view key) const {
        const Value* found = nullptr;
        if (kind != Kind::dictionary) return nullptr;
        for (std::size_t k = 0; k + 1 < items.size(); k += 2) {
            if (items[k].name == key) found = &items[k + 1];
        }
        return found;
    }
};

inline std::size_t skip_space(std::string_view s, std::size_t pos) {
    while (pos < s.size()) {
        if (pdf_space(s[pos])) {
            ++pos;
        } else if (s[pos] == '%') {
            while (pos < s.size() && s[pos] != '\n' && s[pos] != '\r') ++pos;
        } else {
            break;
        }
    }
    return pos;
}

inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Nesting beyond any object that the engine accepts in a document.
inline constexpr int MAX_DEPTH = 300;

// The keyword `word` at `pos`: no regular byte follows it ("streamx" is
// another word, as readers take it).
inline bool keyword_at(std::string_view s, std::size_t pos, std::string_view word) {
    return s.substr(pos, word.size()) == word &&
           (pos + word.size() >= s.size() || !regular(s[pos + word.size()]));
}

// Where a stray token at `pos` (after white space) ends, when a key or a
// dictionary's end follows it: a run of regular bytes that is no value and
// no word of the file's frame, or a lone ")", "]", "{", "}" or ">". `pos`
// itself when there is none.
inline std::size_t stray_token_end(std::string_view s, std::size_t pos) {
    const std::size_t begin = skip_space(s, pos);
    if (begin >= s.size()) return pos;
    std::size_t end = begin;
    const char c = s[begin];
    if (c == ')' || c == ']' || c == '{' || c == '}' || (c == '>' && s.substr(begin, 2) != ">>")) {
        end = begin + 1;
    } else {
        while (end < s.size() && regular(s[end])) ++end;
        const std::string_view word = s.substr(begin, end - begin);
        for (const std::string_view frame : {"obj", "endobj", "stream", "endstream", "R", "xref",
                                             "trailer", "startxref", "true", "false", "null"}) {
            if (word == frame) return pos;
        }
    }
    const std::size_t next = skip_space(s, end);
    if (end == begin || next >= s.size() || (s[next] != '/' && s.substr(next, 2) != ">>")) {
        return pos;
    }
    return next;
}

// Reads one value at `pos` (after white space); nothing when the bytes do
// not read as one.
inline std::optional<Value> read_value(std::string_view s, std::size_t& pos, int depth = 0) {
    pos = skip_space(s, pos);
    if (pos >= s.size() || depth > MAX_DEPTH) return std::nullopt;
    Value value;
    const char c = s[pos];
    if (c == '/') {
        std::size_t end = pos + 1;
        while (end < s.size() && regular(s[end])) ++end;
        for (std::size_t k = pos + 1; k < end; ++k) {
            if (s[k] == '#' && k + 2 < end && hex_value(s[k + 1]) >= 0 &&
                hex_value(s[k + 2]) >= 0) {
                value.name += static_cast<char>(hex_value(s[k + 1]) * 16 + hex_value(s[k + 2]));
                k += 2;
            } else {
                value.name += s[k];
            }
        }
        value.kind = Value::Kind::name;
        pos = end;
        return value;
    }
    if (c == '(') {
        int open = 0;
        for (; pos < s.size(); ++pos) {
            if (s[pos] == '\\') {
                ++pos;
            } else if (s[pos] == '(') {
                ++open;
            } else if (s[pos] == ')' && --open == 0) {
                ++pos;
                value.kind = Value::Kind::string;
                return value;
            }
        }
        return std::nullopt;
    }
    if (c == '<' && pos + 1 < s.size() && s[pos + 1] == '<') {
        pos += 2;
        value.kind = Value::Kind::dictionary;
        while (true) {
            pos = skip_space(s, pos);
            if (s.substr(pos, 2) == ">>") {
                pos += 2;
                return value;
            }
            auto key = read_value(s, pos, depth + 1);
            if (!key) return std::nullopt;
            if (key->kind != Value::Kind::name) {
                // A value in a key's place, a stray token after it, and the
                // next key or the dictionary's end: readers pass over both
                // tokens, or give the value a made-up key. A value after it
                // leaves the dictionary unread.
                const std::size_t stray_at = pos;
                std::size_t probe = pos;
                if (read_value(s, probe, depth + 1)) return std::nullopt;
                pos = stray_token_end(s, stray_at);
                if (pos == stray_at) return std::nullopt;
                continue;
            }
            const std::size_t item_at = pos;
            auto item = read_value(s, pos, depth + 1);
            if (!item) {
                // A stray token in place of the value, the next key or the
                // dictionary's end after it: readers pass over it, and the
                // key with it.
                pos = stray_token_end(s, item_at);
                if (pos == item_at) return std::nullopt;
                continue;
            }
            value.items.push_back(std::move(*key));
            value.items.push_back(std::move(*item));
        }
    }
    if (c == '<') {
        for (++pos; pos < s.size() && s[pos] != '>'; ++pos) {
            if (hex_value(s[pos]) < 0 && !pdf_space(s[pos])) return std::nullopt;
        }
        if (pos >= s.size()) return std::nullopt;
        ++pos;
        value.kind = Value::Kind::string;
        return value;
    }
    if (c == '[') {
        ++pos;
        value.kind = Value::Kind::array;
        while (true) {
            pos = skip_space(s, pos);
            if (pos < s.size() && s[pos] == ']') {
                ++pos;
                return value;
            }
            auto item = read_value(s, pos, depth + 1);
            if (!item) return std::nullopt;
            value.items.push_back(std::move(*item));
        }
    }
    if (!regular(c)) return std::nullopt;
    std::size_t end = pos;
    while (end < s.size() && regular(s[end])) ++end;
    const std::string_view token = s.substr(pos, end - pos);
    pos = end;
    if (token == "true" || token == "false" || token == "null") return value;
    const bool sign = token[0] == '+' || token[0] == '-';
    if (run(token, sign ? 1 : 0, digit) == token.size() && token.size() > (sign ? 1u : 0u)) {
        value.kind = Value::Kind::integer;
        const auto number = value_of(token.substr(sign ? 1 : 0), 18);
        value.integer = number ? static_cast<std::int64_t>(*number) : INT64_MAX;
        if (token[0] == '-') value.integer = -value.integer;
        if (sign) return value;
        // "N G R": a reference (to no object when N is too long to hold).
        const std::size_t g = skip_space(s, pos);
        const std::size_t g_end = run(s, g, digit);
        if (g_end == g || (g_end < s.size() && !pdf_space(s[g_end]) && !delimiter(s[g_end]))) {
            return value;
        }
        const std::size_t r = skip_space(s, g_end);
        if (r < s.size() && s[r] == 'R' && (r + 1 >= s.size() || !regular(s[r + 1]))) {
            value.kind = Value::Kind::reference;
            value.generation = value_of(s.substr(g, g_end - g), 18).value_or(UINT64_MAX);
            pos = r + 1;
        }
        return value;
    }
    const std::size_t digits =
        run(token, sign ? 1 : 0, [](char d) { return digit(d) || d == '.'; });
    if (digits == token.size() && token.find('.') == token.rfind('.')) return value;  // a real
    return std::nullopt;  // a keyword, no value
}

// The value of the direct object whose header stands at `at` in the copy.
inline std::optional<Value> object_value(std::string_view copy, std::size_t at) {
    const auto header = header_at(copy, at);
    if (!header) return std::nullopt;
    std::size_t pos = header->end;
    return read_value(copy, pos);
}

// ---- The sections ---------------------------------------------------------

// "[<h> <h>]": a new identifier of two equal hex strings, for a copy whose
// input lost its /ID.
inline bool made_file_id(std::string_view id) {
    if (id.size() < 9 || id.size() % 2 == 0 || !id.starts_with("[<") || !id.ends_with(">]")) {
        return false;
    }
    const std::size_t half = (id.size() - 7) / 2;  // "[<" h "> <" h ">]"
    const std::string_view first = id.substr(2, half);
    if (id.substr(2 + half, 3) != "> <" || id.substr(5 + half, half) != first) return false;
    return std::all_of(first.begin(), first.end(), [](char c) { return hex_value(c) >= 0; });
}

// A direct entry `k` must point at a header of that number and generation
// inside the input's bytes.
inline std::string direct_entry_fault(std::string_view copy, std::uint64_t k, const Entry& entry,
                                      const Expected& e) {
    const std::string what = "entry " + std::to_string(k);
    if (k > NUMBER_LIMIT) return what + " has a number over the limit";
    const auto header = entry.offset < copy.size()
                            ? header_at(copy, static_cast<std::size_t>(entry.offset))
                            : std::nullopt;
    const bool in_input = entry.offset >= e.shift && header && header->end <= e.input_end;
    const bool appended = entry.offset >= e.body_end && header && header->end <= e.appended_end;
    if (!header || !(in_input || appended) ||
        value_of(header->number, 7) != std::optional<std::uint64_t>(k)) {
        return what + " does not point at a header of that number";
    }
    if (written_generation(header->generation) != entry.generation) {
        return what + " carries another generation than the header it points at";
    }
    return {};
}

// " /ID [...]" at `pos`, when it stands there: taken from the input, or made
// anew for an encrypted file that lost it.
inline std::string file_id_fault(std::string_view copy, std::size_t& pos, const Expected& e) {
    if (copy.substr(pos, 6) != " /ID [") return {};
    const std::size_t close = copy.find(']', pos);
    if (close == std::string_view::npos) return "the trailer's /ID is not closed";
    const std::string_view id = copy.substr(pos + 5, close + 1 - (pos + 5));
    if (copy.substr(e.shift, e.input_end - e.shift).find(id) == std::string_view::npos &&
        !made_file_id(id)) {
        return "the trailer's /ID neither stands in the input nor is a new one";
    }
    pos = close + 1;
    return {};
}

// "{number} {generation} R" at `pos`, naming an entry of the index with that
// generation.
inline std::string reference_fault(std::string_view copy, std::size_t& pos, const Index& index,
                                   std::string_view what, std::optional<std::uint64_t> must_be) {
    const std::size_t n_end = run(copy, pos, digit);
    const std::size_t g_start = n_end + 1;
    const std::size_t g_end = run(copy, g_start, digit);
    if (n_end == pos || copy.substr(n_end, 1) != " " || g_end == g_start ||
        copy.substr(g_end, 2) != " R") {
        return std::string(what) + " is no \"N G R\" reference";
    }
    const auto number = value_of(copy.substr(pos, n_end - pos), 7);
    const auto generation = value_of(copy.substr(g_start, g_end - g_start), 5);
    pos = g_end + 2;
    if (!number || (must_be && *number != *must_be)) {
        return std::string(what) + " names another object than the engine reported";
    }
    if (*number == 0) return std::string(what) + " names object 0, the head of the free list";
    if (*number >= index.size() || index[*number].kind == Entry::Kind::free) {
        return std::string(what) + " names an object without entry";
    }
    const Entry& entry = index[*number];
    const std::uint64_t expected = entry.kind == Entry::Kind::direct ? entry.generation : 0;
    if (!generation || *generation != expected) {
        return std::string(what) + " carries another generation than the object's entry";
    }
    return {};
}

// The information dictionary, when the new trailer names one: after /Root.
inline constexpr std::string_view INFO_KEY = " /Info ";

// The number of in-use entries that the engine reports as objects found,
// less those it reports it left free: object 0 has no entry of its own, yet
// counts when it is an object.
inline std::string count_fault(std::uint64_t objects_found, std::uint64_t in_use, bool zero_header,
                               std::uint64_t created = 0, std::uint64_t freed = 0) {
    if (freed > objects_found) return "more objects are left free than were found";
    // A copy may add objects of new numbers (a new catalog, a page-tree node,
    // pages listed again).
    for (std::uint64_t added = 0; added <= created; ++added) {
        if (objects_found + added == in_use + freed ||
            (zero_header && objects_found + added == in_use + freed + 1)) {
            return {};
        }
    }
    return "objects_found is " + std::to_string(objects_found) + ", " + std::to_string(freed) +
           " of them left free, and the new index holds " + std::to_string(in_use) + " entries";
}

// `info`: the number that the trailer's /Info names, when it has one.
inline std::string classic_section_fault(std::string_view copy, std::size_t xref, const Expected& e,
                                         std::uint64_t objects_found, bool zero_header,
                                         Index& index, std::optional<std::uint64_t>& info) {
    if (xref != e.appended_end) return "the section does not follow the appended objects";
    std::size_t pos = xref;
    if (copy.substr(pos, 7) != "xref\n0 ") return "the section does not begin \"xref\\n0 \"";
    pos += 5;
    // Subsections "{first} {count}" LF, each followed by its entries, in
    // ascending order, the first from 0 and every other one beginning with
    // an entry in use; the table ends at its highest entry.
    // Each entry as read, by number: its place in the table ("entry k") is
    // checked as it is read, before the next subsection line.
    std::vector<std::pair<std::uint64_t, Entry>> listed;
    std::uint64_t in_use = 0;
    const auto read_entry = [&](std::uint64_t k, std::string_view entry) -> std::string {
        const std::string what = "entry " + std::to_string(k);
        if (k == 0) {
            if (entry != "0000000000 65535 f \r")
                return "entry 0 is not \"0000000000 65535 f \\r\"";
            listed.emplace_back(k, Entry{});
            return {};
        }
        if (entry == "0000000000 00000 f \r") {
            listed.emplace_back(k, Entry{});
            return {};
        }
        if (entry.substr(10, 1) != " " || entry.substr(16, 4) != " n \r" ||
            run(entry, 0, digit) != 10 || run(entry, 11, digit) != 16) {
            return what + " is neither free nor \"oooooooooo ggggg n \\r\"";
        }
        Entry in;
        in.kind = Entry::Kind::direct;
        in.offset = *value_of(entry.substr(0, 10), 10);
        in.generation = static_cast<std::uint32_t>(*value_of(entry.substr(11, 5), 5));
        if (auto fault = direct_entry_fault(copy, k, in, e); !fault.empty()) return fault;
        listed.emplace_back(k, in);
        ++in_use;
        return {};
    };
    std::uint64_t next = 0;  // one above the last number listed, 0 before the first
    while (copy.substr(pos, 1) != "\n") {
        const std::size_t first_end = run(copy, pos, digit);
        const auto first = value_of(copy.substr(pos, first_end - pos), 8);
        const std::size_t count_at = first_end + 1;
        const std::size_t count_end = run(copy, count_at, digit);
        const auto count = value_of(copy.substr(count_at, count_end - count_at), 8);
        if (first_end == pos || copy.substr(first_end, 1) != " " || count_end == count_at ||
            copy.substr(count_end, 1) != "\n" || !first || !count || *count == 0 ||
            *first + *count > NUMBER_LIMIT + 1) {
            return "a subsection line does not give numbers within the limit";
        }
        const std::size_t entries = count_end + 1;
        if (copy.size() < entries + *count * ENTRY) return "a subsection holds too few entries";
        for (std::uint64_t k = 0; k < *count; ++k) {
            if (auto fault = read_entry(*first + k, copy.substr(entries + k * ENTRY, ENTRY));
                !fault.empty()) {
                return fault;
            }
        }
        const auto free_at = [&](std::uint64_t k) {
            const std::uint64_t number = listed[listed.size() - *count + k].first;
            return number != 0 &&
                   listed[listed.size() - *count + k].second.kind == Entry::Kind::free;
        };
        if (*first != 0 && free_at(0)) {
            return "subsection " + std::to_string(*first) + " begins with a free entry";
        }
        // Two free numbers at least between subsections: a single one
        // stays in the run as a free entry.
        if ((next == 0 && *first != 0) || (next != 0 && *first < next + 2)) {
            return "the subsections do not ascend from 0 with gaps of two or more between them";
        }
        if (*count > 1 && free_at(*count - 1)) {
            return "subsection " + std::to_string(*first) + " ends with a free entry";
        }
        for (std::uint64_t k = 1; k < *count; ++k) {
            if (free_at(k) && free_at(k - 1)) {
                return "subsection " + std::to_string(*first) + " holds two free entries in a row";
            }
        }
        next = *first + *count;
        pos = entries + *count * ENTRY;
    }
    const std::uint64_t size = next;
    index.assign(size, Entry{});
    for (const auto& [number, entry] : listed) index[number] = entry;
    if (size > 1 && index[size - 1].kind == Entry::Kind::free) {
        return "the table's size is not one above its highest entry";
    }
    if (auto fault = count_fault(objects_found, in_use, zero_header, e.created, e.freed);
        !fault.empty())
        return fault;

    const std::string dictionary = "\ntrailer\n<< /Size " + std::to_string(size) + " /Root ";
    if (copy.substr(pos, dictionary.size()) != dictionary) {
        return "the trailer's /Size is not one above the table's highest entry";
    }
    pos += dictionary.size();
    if (auto fault = reference_fault(copy, pos, index, "the trailer's /Root", e.root);
        !fault.empty()) {
        return fault;
    }
    if (copy.substr(pos, INFO_KEY.size()) == INFO_KEY) {
        pos += INFO_KEY.size();
        info = value_of(copy.substr(pos, run(copy, pos, digit) - pos), 7);
        if (auto fault = reference_fault(copy, pos, index, "the trailer's /Info", std::nullopt);
            !fault.empty()) {
            return fault;
        }
    }
    constexpr std::string_view encrypt = " /Encrypt ";
    if (copy.substr(pos, encrypt.size()) == encrypt) {
        pos += encrypt.size();
        if (auto fault = reference_fault(copy, pos, index, "the trailer's /Encrypt", std::nullopt);
            !fault.empty()) {
            return fault;
        }
        if (copy.substr(pos, 6) != " /ID [") return "/Encrypt stands without /ID";
    }
    if (auto fault = file_id_fault(copy, pos, e); !fault.empty()) return fault;
    const std::string tail = " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    if (copy.substr(pos) != tail) return "the trailer does not end in \"" + tail + "\"";
    return {};
}

// ---- Cross-reference streams (files with object streams) ---------------

inline std::uint64_t big_endian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (const char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
    return value;
}

// Reads "{digits}{text}" at `pos`; the digits' value, or nothing.
inline std::optional<std::uint64_t> digits_then(std::string_view copy, std::size_t& pos,
                                                std::string_view text) {
    const std::size_t end = run(copy, pos, digit);
    if (end == pos || copy.substr(end, text.size()) != text) return std::nullopt;
    const auto value = value_of(copy.substr(pos, end - pos), 18);
    pos = end + text.size();
    return value;
}

struct Row {
    unsigned type = 0;
    std::uint64_t second = 0;
    std::uint64_t third = 0;
};

// A cross-reference stream at `at`, the offset after `startxref`: its rows,
// decoded back, must each point at a header of their number, or into an
// object stream that the index holds.
inline std::string stream_section_fault(std::string_view copy, std::size_t at, const Expected& e,
                                        std::uint64_t objects_found, bool zero_header, Index& index,
                                        std::optional<std::uint64_t>& info) {
    if (at != e.appended_end)
        return "the cross-reference stream does not follow the appended objects";
    std::size_t pos = at;
    const auto x = digits_then(copy, pos, " 0 obj\n<< /Type /XRef /Size ");
    const auto size = x ? digits_then(copy, pos, " /Root ") : std::nullopt;
    if (!x || !size || *size != *x + 1 || *x == 0 || *x > NUMBER_LIMIT + 1) {
        return "the cross-reference stream does not begin \"{x} 0 obj\" with /Size {x+1}";
    }
    const std::size_t root_at = pos;
    const auto root = digits_then(copy, pos, " ");
    auto root_generation = root ? digits_then(copy, pos, " R") : std::nullopt;
    // /Info, checked once the rows are read, as /Encrypt is.
    std::optional<std::size_t> info_at;
    if (root_generation && copy.substr(pos, INFO_KEY.size()) == INFO_KEY) {
        pos += INFO_KEY.size();
        info_at = pos;
        info = digits_then(copy, pos, " ");
        if (!info || !digits_then(copy, pos, " R")) {
            return "the stream's /Info is no \"N G R\" reference";
        }
    }
    // An encrypted file's /Encrypt and /ID, which the stream's dictionary
    // holds as a trailer does; the reference is checked once the rows are read.
    constexpr std::string_view encrypt = " /Encrypt ";
    std::optional<std::size_t> encrypt_at;
    if (root_generation && copy.substr(pos, encrypt.size()) == encrypt) {
        pos += encrypt.size();
        encrypt_at = pos;
        const auto number = digits_then(copy, pos, " ");
        if (!number || !digits_then(copy, pos, " R")) {
            return "the stream's /Encrypt is no \"N G R\" reference";
        }
        if (copy.substr(pos, 6) != " /ID [") return "/Encrypt stands without /ID";
        if (auto fault = file_id_fault(copy, pos, e); !fault.empty()) return fault;
    }
    constexpr std::string_view widths = " /W [1 ";
    if (copy.substr(pos, widths.size()) != widths) root_generation.reset();
    pos += widths.size();
    const auto w = root_generation ? digits_then(copy, pos, " ") : std::nullopt;
    const auto w3 = w ? digits_then(copy, pos, "]") : std::nullopt;
    if (!w3) return "the cross-reference stream's dictionary is not as written";
    // The subsections, as (first, count): all numbers below the size when
    // there is no /Index.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> subsections;
    constexpr std::string_view index_key = " /Index [";
    if (copy.substr(pos, index_key.size()) == index_key) {
        pos += index_key.size();
        while (copy.substr(pos, 1) != "]") {
            if (!subsections.empty()) {
                if (copy.substr(pos, 1) != " ") return "the stream's /Index is not as written";
                ++pos;
            }
            const auto first = digits_then(copy, pos, " ");
            const std::size_t count_at = pos;
            const std::size_t count_end = run(copy, count_at, digit);
            const auto count = first && count_end > count_at
                                   ? value_of(copy.substr(count_at, count_end - count_at), 8)
                                   : std::nullopt;
            if (!count || *count == 0) return "the stream's /Index is not as written";
            pos = count_end;
            subsections.emplace_back(*first, *count);
        }
        ++pos;
        if (subsections.size() < 2 && subsections.front() == std::pair{std::uint64_t{0}, *size}) {
            return "the stream has an /Index that lists what its /Size does";
        }
    } else {
        subsections.emplace_back(0, *size);
    }
    std::uint64_t next = 0;
    std::uint64_t listed = 0;
    for (const auto& [first, count] : subsections) {
        if ((listed == 0 && first != 0) || (listed != 0 && first < next + 2)) {
            return "the stream's subsections do not ascend from 0 with gaps of two or more";
        }
        next = first + count;
        listed += count;
    }
    if (next != *size) return "the stream's last subsection does not end at its own row";
    constexpr std::string_view length_key = " /Length ";
    if (copy.substr(pos, length_key.size()) != length_key) {
        return "the cross-reference stream's dictionary is not as written";
    }
    pos += length_key.size();
    const auto length = digits_then(copy, pos, " >>\nstream\n");
    if (!length) return "the cross-reference stream's dictionary is not as written";
    if (*w < 1 || *w > 8 || *w3 < 2 || *w3 > 8) return "the stream's /W is out of range";
    const std::uint64_t row_size = 1 + *w + *w3;
    if (*length != listed * row_size || copy.size() < pos + *length) {
        return "the stream's /Length is not one row for each number its subsections list";
    }
    const std::string tail = "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    if (copy.substr(pos + *length) != tail) return "the stream does not end in \"" + tail + "\"";

    // Numbers that no subsection lists are free.
    std::vector<Row> rows(*size);
    std::uint64_t row_at = 0;
    for (const auto& [first, count] : subsections) {
        for (std::uint64_t k = 0; k < count; ++k, ++row_at) {
            const std::string_view bytes = copy.substr(pos + row_at * row_size, row_size);
            rows[first + k] =
                Row{static_cast<unsigned char>(bytes[0]), big_endian(bytes.substr(1, *w)),
                    big_endian(bytes.substr(1 + *w, *w3))};
        }
        const auto free_row = [&](std::uint64_t k) { return rows[k].type == 0; };
        if (first != 0 && free_row(first)) {
            return "the stream's subsection " + std::to_string(first) + " begins with a free row";
        }
        for (std::uint64_t k = std::max<std::uint64_t>(first, 2); k < first + count; ++k) {
            if (free_row(k) && free_row(k - 1)) {
                return "the stream's subsection " + std::to_string(first) +
                       " holds two free rows in a row";
            }
        }
    }
    if (rows[0].type != 0 || rows[0].second != 0 || rows[0].third != 65'535) {
        return "row 0 is not (0, 0, 65535)";
    }
    const Row& own = rows[*x];
    const auto own_header = header_at(copy, at);
    if (own.type != 1 || own.second != at || own.third != 0 || !own_header ||
        value_of(own_header->number, 18) != x) {
        return "the stream's own row does not point at \"{x} 0 obj\"";
    }
    index.assign(*x, Entry{});
    std::uint64_t in_use = 0;
    for (std::uint64_t k = 1; k < *x; ++k) {
        const Row& r = rows[k];
        const std::string what = "row " + std::to_string(k);
        Entry& entry = index[k];
        if (r.type == 0) {
            if (r.second != 0 || r.third != 0) return what + " is free but not (0, 0, 0)";
            continue;
        }
        ++in_use;
        if (r.type == 1) {
            entry.kind = Entry::Kind::direct;
            entry.offset = r.second;
            if (r.third > 65'535) return what + " carries a generation above 65535";
            entry.generation = static_cast<std::uint32_t>(r.third);
            if (auto fault = direct_entry_fault(copy, k, entry, e); !fault.empty()) {
                return "row" + fault.substr(5);
            }
        } else if (r.type != 2) {
            return what + " has the type " + std::to_string(r.type);
        }
    }
    // Packed rows, once every direct row is known. Each stream's /N is read
    // once, however many rows name it.
    std::map<std::uint64_t, std::optional<std::uint64_t>> counts;
    const auto count_of = [&](std::uint64_t stream) {
        const auto known = counts.find(stream);
        if (known != counts.end()) return known->second;
        std::optional<std::uint64_t> count;
        const auto dictionary = object_value(copy, static_cast<std::size_t>(index[stream].offset));
        const Value* type = dictionary ? dictionary->get("Type") : nullptr;
        const Value* n = dictionary ? dictionary->get("N") : nullptr;
        if (type && type->kind == Value::Kind::name && type->name == "ObjStm" && n &&
            n->kind == Value::Kind::integer && n->integer >= 0) {
            count = static_cast<std::uint64_t>(n->integer);
        }
        counts.emplace(stream, count);
        return count;
    };
    for (std::uint64_t k = 1; k < *x; ++k) {
        const Row& r = rows[k];
        if (r.type != 2) continue;
        const std::string what = "row " + std::to_string(k);
        const std::uint64_t stream = r.second;
        if (stream == 0 || stream >= *x || rows[stream].type != 1) {
            return what + " names an object stream that is no direct object";
        }
        const auto count = count_of(stream);
        if (!count) return what + " names an object that is no object stream with /N";
        if (r.third >= *count) return what + " names an index beyond the stream's /N";
        index[k] = Entry{Entry::Kind::packed, 0, 0, stream, r.third};
    }
    if (auto fault = count_fault(objects_found, in_use, zero_header, e.created, e.freed);
        !fault.empty())
        return fault;
    if (*root != e.root) return "the stream's /Root names another object than the engine reported";
    // Row 0 heads the free list: a root there would point at nothing.
    std::optional<std::uint64_t> generation;
    if (*root != 0 && *root < *x && rows[*root].type != 0) {
        generation = rows[*root].type == 1 ? rows[*root].third : 0;
    }
    if (!generation || *root_generation != *generation) {
        return "the stream's /Root at " + std::to_string(root_at) +
               " names no entry or another generation";
    }
    if (info_at) {
        if (auto fault = reference_fault(copy, *info_at, index, "the stream's /Info", {});
            !fault.empty()) {
            return fault;
        }
    }
    if (encrypt_at) return reference_fault(copy, *encrypt_at, index, "the stream's /Encrypt", {});
    return {};
}

// ---- The document behind the new index ------------------------------------

// Where the data of a stream that begin at `pos` end: where /Length says
// when "endstream" follows there (data may hold that word themselves), else
// before the end of line before the first "endstream", as readers recover
// a wrong length (or one in another object); npos when there is none.
inline std::size_t stream_data_end(std::string_view copy, std::size_t pos,
                                   const Value& dictionary) {
    if (const Value* length = dictionary.get("Length");
        length && length->kind == Value::Kind::integer && length->integer >= 0 &&
        static_cast<std::uint64_t>(length->integer) <= copy.size() - pos) {
        const std::size_t by_length = pos + static_cast<std::size_t>(length->integer);
        if (copy.substr(skip_space(copy, by_length), 9) == "endstream") return by_length;
    }
    std::size_t end = copy.find("endstream", pos);
    if (end == std::string_view::npos) return end;
    if (end > pos && copy[end - 1] == '\n') --end;
    if (end > pos && copy[end - 1] == '\r') --end;
    return end;
}

// An object stream as a reader opens it: its decoded data and the pairs of
// its header (number, offset from /First).
struct PackedStream {
    std::string decoded;
    std::uint64_t first = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
};

// What the walk inflates at most, over all the streams it opens: beyond
// what the engine decodes of any stream, and small enough for the fuzzer.
inline constexpr std::size_t MAX_DECODED = 64 * 1024 * 1024;

// zlib data inflated up to `limit` bytes; a stream cut short gives what came
// out of it, a data error nothing.
inline std::optional<std::string> inflate_data(std::string_view data, std::size_t limit) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), 1u << 30));
    std::string out;
    bool readable = true;
    while (out.size() < limit) {
        const std::size_t used = out.size();
        const std::size_t room = std::min<std::size_t>(limit - used, 64 * 1024);
        out.resize(used + room);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        z.avail_out = static_cast<uInt>(room);
        const int status = inflate(&z, Z_NO_FLUSH);
        out.resize(used + room - z.avail_out);
        if (status == Z_STREAM_END || (status == Z_BUF_ERROR && z.avail_in == 0)) break;
        if (status != Z_OK) {
            readable = false;
            break;
        }
    }
    inflateEnd(&z);
    if (!readable) return std::nullopt;
    return out;
}

// Opens the object stream whose header stands at `at` in the copy, decoding
// at most `limit` bytes.
inline std::optional<PackedStream> open_object_stream(std::string_view copy, std::size_t at,
                                                      std::size_t limit) {
    const auto header = header_at(copy, at);
    if (!header) return std::nullopt;
    std::size_t pos = header->end;
    const auto dictionary = read_value(copy, pos);
    if (!dictionary || dictionary->kind != Value::Kind::dictionary) return std::nullopt;
    pos = skip_space(copy, pos);
    if (!keyword_at(copy, pos, "stream")) return std::nullopt;
    pos += 6;
    while (pos < copy.size() && (copy[pos] == ' ' || copy[pos] == '\t')) ++pos;
    if (pos < copy.size() && copy[pos] == '\r') ++pos;
    if (pos < copy.size() && copy[pos] == '\n') ++pos;
    const Value* filter = dictionary->get("Filter");
    if (filter && filter->kind == Value::Kind::array && filter->items.size() == 1) {
        filter = &filter->items[0];
    }
    const bool flate = filter && filter->kind == Value::Kind::name && filter->name == "FlateDecode";
    const bool plain = !filter || (filter->kind == Value::Kind::array && filter->items.empty());
    if ((!flate && !plain) || dictionary->get("DecodeParms")) return std::nullopt;
    const std::size_t end = std::min(stream_data_end(copy, pos, *dictionary), copy.size());
    const std::string_view data = copy.substr(pos, end - pos);
    PackedStream stream;
    if (flate) {
        auto decoded = inflate_data(data, limit);
        if (!decoded) return std::nullopt;
        stream.decoded = std::move(*decoded);
    } else {
        stream.decoded = std::string(data.substr(0, limit));
    }
    const Value* count = dictionary->get("N");
    const Value* first = dictionary->get("First");
    if (!count || count->kind != Value::Kind::integer || count->integer < 0 || !first ||
        first->kind != Value::Kind::integer || first->integer < 0 ||
        static_cast<std::uint64_t>(first->integer) > stream.decoded.size()) {
        return std::nullopt;
    }
    stream.first = static_cast<std::uint64_t>(first->integer);
    const std::string_view pairs = std::string_view(stream.decoded).substr(0, stream.first);
    std::size_t at_pair = 0;
    for (std::int64_t k = 0; k < count->integer; ++k) {
        std::uint64_t values[2] = {0, 0};
        for (std::uint64_t& value : values) {
            at_pair = run(pairs, at_pair, pdf_space);
            const std::size_t digits_end = run(pairs, at_pair, digit);
            const auto read = value_of(pairs.substr(at_pair, digits_end - at_pair), 18);
            if (digits_end == at_pair || !read) return std::nullopt;
            value = *read;
            at_pair = digits_end;
        }
        stream.pairs.emplace_back(values[0], values[1]);
    }
    return stream;
}

// Walks from the root through /Pages and /Kids as a reader does, each object
// read where its entry points: at the offset of a direct one, or in the
// decoded object stream that a packed row names, at the place its pair
// gives. The root is a dictionary naming /Pages, that names a page-tree node,
// no object is reached twice, and the tree reaches a page (/Type /Page, or a
// kid without /Kids).
// True when `data` inflate without a data error to the end of their last
// deflate block (the checksum after it may be missing: readers draw such
// data whole), or when the bound on decoding stops the check first. Data
// of nothing but white space are no data: producers write empty streams
// with a filter, and readers draw nothing from them, as nothing was meant.
inline bool inflates_to_its_end(std::string_view data, std::size_t& budget) {
    if (std::all_of(data.begin(), data.end(), pdf_space)) return true;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return true;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), 1u << 30));
    char out[16384];
    bool whole = false;
    bool last_block_done = false;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = sizeof out;
        // Block by block, so that the end of the last one shows (zlib sets
        // 64 in data_type within the last block, and 128 at a block's end).
        const int status = inflate(&z, Z_BLOCK);
        const std::size_t made = sizeof out - z.avail_out;
        if (status == Z_STREAM_END) {
            whole = true;
            break;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) break;
        if ((z.data_type & 128) != 0 && (z.data_type & 64) != 0) last_block_done = true;
        if (made > budget) {
            whole = true;
            break;
        }
        budget -= made;
        if (z.avail_in == 0 && made == 0) {
            whole = last_block_done;
            break;
        }
    }
    inflateEnd(&z);
    return whole;
}

// Keys whose values link elsewhere instead of drawing a page.
inline bool link_key(std::string_view key) {
    for (const std::string_view link :
         {"Parent", "P", "Dest", "D", "A", "Next", "Prev", "IRT", "B", "Thumb", "Metadata",
          "PieceInfo", "StructParent", "StructParents"}) {
        if (key == link) return true;
    }
    return false;
}

// The references in `value`, links left out, and a stream's /Length: what
// it names only measures data that readers find by "endstream" as well.
inline void drawing_refs(const Value& value, std::vector<std::uint64_t>& out) {
    if (value.kind == Value::Kind::reference) {
        out.push_back(static_cast<std::uint64_t>(value.integer));
    } else if (value.kind == Value::Kind::array) {
        for (const Value& item : value.items) drawing_refs(item, out);
    } else if (value.kind == Value::Kind::dictionary) {
        for (std::size_t k = 0; k + 1 < value.items.size(); k += 2) {
            const std::string_view key = value.items[k].name;
            if (!link_key(key) && key != "Length") drawing_refs(value.items[k + 1], out);
        }
    }
}

// The data of the direct stream object at `at`, and its first filter.
struct CopiedStream {
    std::string_view data;
    std::string first_filter;
};

inline std::optional<CopiedStream> stream_at(std::string_view copy, std::size_t at) {
    const auto header = header_at(copy, at);
    if (!header) return std::nullopt;
    std::size_t pos = header->end;
    const auto dict = read_value(copy, pos);
    if (!dict || dict->kind != Value::Kind::dictionary) return std::nullopt;
    pos = skip_space(copy, pos);
    if (!keyword_at(copy, pos, "stream")) return std::nullopt;
    pos += 6;
    if (copy.substr(pos, 2) == "\r\n") {
        pos += 2;
    } else if (pos < copy.size() && (copy[pos] == '\n' || copy[pos] == '\r')) {
        ++pos;
    }
    const std::size_t data_end = stream_data_end(copy, pos, *dict);
    if (data_end == std::string_view::npos) return std::nullopt;
    CopiedStream stream{copy.substr(pos, data_end - pos), {}};
    // Object streams and cross-reference streams draw nothing, whatever
    // names them; what they pack is checked where a page needs it.
    if (const Value* type = dict->get("Type"); type && type->kind == Value::Kind::name &&
                                               (type->name == "ObjStm" || type->name == "XRef")) {
        return stream;
    }
    const Value* filter = dict->get("Filter");
    if (filter && filter->kind == Value::Kind::array && !filter->items.empty()) {
        filter = &filter->items.front();
    }
    if (filter && filter->kind == Value::Kind::name) stream.first_filter = filter->name;
    return stream;
}

// `encrypted`: the copy's streams are encrypted, and this checker does not
// derive their key.
// `info`: what the trailer's /Info names, which must be a dictionary.
inline std::string page_tree_fault(std::string_view copy, const Index& index, std::uint64_t root,
                                   bool encrypted, std::optional<std::uint64_t> info, bool empty,
                                   std::uint64_t& leaves) {
    std::map<std::uint64_t, std::optional<PackedStream>> streams;
    std::size_t decoded = 0;
    // The value of object `number`; `fault` says why there is none, and
    // stays empty when only the bound on decoding stopped the read.
    const auto value_of_object = [&](std::uint64_t number,
                                     std::string& fault) -> std::optional<Value> {
        const std::string what = "object " + std::to_string(number);
        if (number == 0 || number >= index.size() || index[number].kind == Entry::Kind::free) {
            fault = what + " has no entry";
            return std::nullopt;
        }
        const Entry& entry = index[number];
        std::optional<Value> value;
        if (entry.kind == Entry::Kind::direct) {
            value = object_value(copy, static_cast<std::size_t>(entry.offset));
        } else {
            auto known = streams.find(entry.stream);
            if (known == streams.end()) {
                if (decoded >= MAX_DECODED) return std::nullopt;
                const std::size_t at = static_cast<std::size_t>(index[entry.stream].offset);
                known =
                    streams
                        .emplace(entry.stream, open_object_stream(copy, at, MAX_DECODED - decoded))
                        .first;
                if (known->second) decoded += known->second->decoded.size();
            }
            if (!known->second) {
                fault = what + " is packed in a stream that does not open";
                return std::nullopt;
            }
            const PackedStream& stream = *known->second;
            if (entry.index >= stream.pairs.size() || stream.pairs[entry.index].first != number) {
                fault = what + "'s place in its stream holds no pair of that number";
                return std::nullopt;
            }
            std::size_t pos = static_cast<std::size_t>(std::min<std::uint64_t>(
                stream.first + stream.pairs[entry.index].second, stream.decoded.size()));
            value = read_value(stream.decoded, pos);
        }
        if (!value) fault = what + " does not read as a value";
        return value;
    };

    std::string fault;
    const auto catalog = value_of_object(root, fault);
    if (!catalog)
        return fault.empty() ? std::string() : "the root is no dictionary naming /Pages: " + fault;
    const Value* pages = catalog->get("Pages");
    if (catalog->kind != Value::Kind::dictionary || !pages ||
        pages->kind != Value::Kind::reference) {
        return "the root is no dictionary naming /Pages";
    }
    if (info) {
        const auto dictionary = value_of_object(*info, fault);
        if (!dictionary && !fault.empty()) return "the trailer's /Info: " + fault;
        if (dictionary && dictionary->kind != Value::Kind::dictionary) {
            return "the trailer's /Info names no dictionary";
        }
    }
    std::vector<std::uint64_t> stack{static_cast<std::uint64_t>(pages->integer)};
    std::set<std::uint64_t> reached;
    leaves = 0;
    std::vector<std::uint64_t> leaf_pages;
    bool top = true;
    while (!stack.empty()) {
        const std::uint64_t number = stack.back();
        stack.pop_back();
        const std::string what = "page-tree object " + std::to_string(number);
        if (!reached.insert(number).second) return what + " is reached twice: the tree loops";
        const auto node = value_of_object(number, fault);
        if (!node) {
            if (!fault.empty()) return "the page tree: " + fault;
            ++leaves;  // beyond the bound on decoding: taken as read
            continue;
        }
        if (node->kind != Value::Kind::dictionary) return what + " is no dictionary";
        // Readers take a dictionary with /Kids for a node, one without for
        // a page, whatever its /Type says.
        const Value* kids = node->get("Kids");
        const bool is_node = kids != nullptr;
        if (top && !is_node) return "the root's /Pages names no page-tree node";
        top = false;
        if (!is_node) {
            ++leaves;
            leaf_pages.push_back(number);
            continue;
        }
        std::optional<Value> array_object;
        if (kids != nullptr && kids->kind == Value::Kind::reference) {
            array_object = value_of_object(static_cast<std::uint64_t>(kids->integer), fault);
            if (!array_object && !fault.empty()) return what + "'s /Kids: " + fault;
            kids = array_object ? &*array_object : nullptr;
        }
        if (kids == nullptr || kids->kind != Value::Kind::array) continue;
        for (auto kid = kids->items.rbegin(); kid != kids->items.rend(); ++kid) {
            if (kid->kind == Value::Kind::reference) {
                stack.push_back(static_cast<std::uint64_t>(kid->integer));
            }
        }
    }
    if (leaves == 0 && !empty) return "the page tree reaches no page";
    if (leaves > 0 && empty) return "a copy said to have no pages has some";
    if (encrypted) return {};

    // Every Flate stream that a page draws with inflates to its end: its
    // contents, its resources and what they need, its annotations'
    // appearances, its group, and what it inherits; links aside.
    std::size_t budget = MAX_DECODED;
    std::set<std::uint64_t> seen;
    std::vector<std::uint64_t> pending;
    for (const std::uint64_t page : leaf_pages) {
        std::string ignored;
        std::optional<Value> node = value_of_object(page, ignored);
        // What a page inherits is the nearest ancestor's, and only when the
        // page has none of its own.
        std::set<std::string_view> have;
        for (int up = 0; node && node->kind == Value::Kind::dictionary && up < 64; ++up) {
            for (const std::string_view key :
                 {"Contents", "Resources", "Group", "MediaBox", "CropBox"}) {
                const bool inherited = key == "Resources" || key == "MediaBox" || key == "CropBox";
                if ((up > 0 && !inherited) || have.contains(key)) continue;
                if (const Value* value = node->get(key)) {
                    have.insert(key);
                    drawing_refs(*value, pending);
                }
            }
            if (const Value* annots = node->get("Annots"); annots && up == 0) {
                std::vector<std::uint64_t> listed;
                std::optional<Value> array;
                if (annots->kind == Value::Kind::reference) {
                    array = value_of_object(static_cast<std::uint64_t>(annots->integer), ignored);
                    annots = array ? &*array : nullptr;
                }
                if (annots != nullptr && annots->kind == Value::Kind::array) {
                    for (const Value& item : annots->items) {
                        std::optional<Value> annotation;
                        const Value* a = &item;
                        if (item.kind == Value::Kind::reference) {
                            annotation =
                                value_of_object(static_cast<std::uint64_t>(item.integer), ignored);
                            a = annotation ? &*annotation : nullptr;
                        }
                        if (a != nullptr && a->kind == Value::Kind::dictionary) {
                            if (const Value* ap = a->get("AP")) drawing_refs(*ap, pending);
                        }
                    }
                }
            }
            const Value* parent = node->get("Parent");
            if (parent == nullptr || parent->kind != Value::Kind::reference) break;
            node = value_of_object(static_cast<std::uint64_t>(parent->integer), ignored);
        }
    }
    while (!pending.empty()) {
        const std::uint64_t number = pending.back();
        pending.pop_back();
        if (!seen.insert(number).second || number == 0 || number >= index.size()) continue;
        std::string ignored;
        const auto value = value_of_object(number, ignored);
        if (!value) continue;
        drawing_refs(*value, pending);
        if (index[number].kind != Entry::Kind::direct) continue;
        const auto stream = stream_at(copy, static_cast<std::size_t>(index[number].offset));
        if (stream && stream->first_filter == "FlateDecode" &&
            !inflates_to_its_end(stream->data, budget)) {
            return "object " + std::to_string(number) +
                   ", which a page draws with, does not inflate to its end";
        }
    }
    return {};
}

// The pages that readers show of the input's tree under `root`, counting
// each listing of a page: a dictionary with /Kids is a node, one without a
// page (a stream too, as qpdf takes it), a kid that names a node above it is
// skipped, anything else too. Each object is read where the copy's index
// points into the input, or, for one defined anew, at its header when it has
// only one. Nothing when some header's object does not read as a value (the
// engine may then take an earlier definition), when a kid has no header, or
// past a bound that keeps the fuzzer fast.
inline std::optional<std::uint64_t> input_pages(std::string_view input,
                                                const std::map<std::string, Scanned>& headers,
                                                const Index& index, const Expected& e,
                                                std::uint64_t root) {
    constexpr std::size_t MAX_WALKED = 100'000;
    struct Read {
        std::optional<Value> value;
        bool stream = false;
    };
    const auto read = [&](std::uint64_t number) -> std::optional<Read> {
        std::size_t at = 0;
        if (number < index.size() && index[number].kind == Entry::Kind::direct &&
            index[number].offset >= e.shift && index[number].offset < e.input_end) {
            at = static_cast<std::size_t>(index[number].offset - e.shift);
        } else if (const auto found = headers.find(std::to_string(number));
                   found != headers.end() && found->second.headers == 1) {
            at = found->second.offset;
        } else {
            // Defined anew, and defined more than once in the input: which
            // of those the engine took, the copy does not tell.
            return std::nullopt;
        }
        const auto header = header_at(input, at);
        if (!header) return std::nullopt;
        std::size_t pos = header->end;
        Read object{read_value(input, pos), false};
        if (!object.value) return std::nullopt;
        pos = skip_space(input, pos);
        object.stream = keyword_at(input, pos, "stream");
        return object;
    };
    for (const auto& [digits, scanned] : headers) {
        const auto header = header_at(input, scanned.offset);
        std::size_t pos = header ? header->end : 0;
        if (!header || !read_value(input, pos)) return std::nullopt;
    }
    const auto catalog = read(root);
    if (!catalog || !catalog->value->get("Pages") ||
        catalog->value->get("Pages")->kind != Value::Kind::reference) {
        return std::nullopt;
    }
    struct Item {
        std::uint64_t number;
        bool leaving;
    };
    std::vector<Item> stack{
        {static_cast<std::uint64_t>(catalog->value->get("Pages")->integer), false}};
    std::set<std::uint64_t> above;
    std::uint64_t pages = 0;
    std::size_t walked = 0;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (item.leaving) {
            above.erase(item.number);
            continue;
        }
        if (++walked > MAX_WALKED) return std::nullopt;
        const auto object = read(item.number);
        if (!object) return std::nullopt;
        if (object->value->kind != Value::Kind::dictionary) continue;
        // A stream without /Kids is a page too, as qpdf takes it.
        const Value* kids = object->value->get("Kids");
        if (kids == nullptr) {
            ++pages;
            continue;
        }
        if (object->stream) continue;
        if (!above.insert(item.number).second) continue;
        stack.push_back({item.number, true});
        if (kids->kind != Value::Kind::array) return std::nullopt;
        for (auto kid = kids->items.rbegin(); kid != kids->items.rend(); ++kid) {
            if (kid->kind == Value::Kind::reference && kid->integer != 0) {
                stack.push_back({static_cast<std::uint64_t>(kid->integer), false});
            }
        }
    }
    return pages;
}

}  // namespace invariants

// The objects defined anew between the body and the section: each reads as
// "N G obj" ... "endobj", one after another, and the index names the last
// definition of each number, which is where readers look.
inline std::string appended_fault(std::string_view copy, const invariants::Index& index,
                                  const invariants::Expected& e) {
    using namespace invariants;
    std::map<std::uint64_t, std::size_t> last;
    std::size_t at = e.body_end;
    while (at < e.appended_end) {
        const auto header = header_at(copy, at);
        if (!header) return "an object defined anew does not begin with a header";
        const auto number = value_of(header->number, 7);
        if (!number) return "an object defined anew has a number over the limit";
        last[*number] = at;
        // A stream's data are skipped by its /Length, which a definition
        // made anew always gives exactly: they may hold any text.
        std::size_t pos = header->end;
        const auto value = read_value(copy, pos);
        if (!value) return "an object defined anew does not read";
        pos = skip_space(copy, pos);
        if (copy.substr(pos, 7) == "stream\n") {
            const Value* length = value->get("Length");
            if (!length || length->kind != Value::Kind::integer || length->integer < 0) {
                return "a stream defined anew has no /Length";
            }
            pos += 7 + static_cast<std::size_t>(length->integer);
            if (copy.substr(pos, 10) != "\nendstream") {
                return "a stream defined anew does not end where its /Length says";
            }
            pos += 10;
        }
        pos = skip_space(copy, pos);
        if (copy.substr(pos, 7) != "endobj\n" || pos + 7 > e.appended_end) {
            return "an object defined anew does not end in \"endobj\"";
        }
        at = pos + 7;
    }
    for (const auto& [number, offset] : last) {
        if (number >= index.size() || index[number].kind != Entry::Kind::direct ||
            index[number].offset != offset) {
            return "object " + std::to_string(number) +
                   " is defined anew, but the index does not name that definition";
        }
    }
    return {};
}

// Empty when `plan`, made by plan_repair from `input`, keeps every invariant;
// otherwise a description of the first one violated.
inline std::string copy_invariant_fault(std::string_view input, const detail::RepairPlan& plan) {
    using namespace invariants;
    const std::map<std::string, Scanned> scanned = scan_headers(input);
    const bool zero_header = scanned.count("0") != 0;
    bool beyond_limit = false;
    for (const auto& [digits, object] : scanned) {
        const auto number = value_of(digits, 7);
        if (!number || *number > NUMBER_LIMIT) beyond_limit = true;
    }
    // Every object the engine counts stands behind a header, except those
    // packed in object streams: only the copy's own cross-reference stream
    // tells how many there are.
    const bool packs = input.find("/ObjStm") != std::string_view::npos;
    if (!packs && plan.figures.objects_found > scanned.size()) {
        return "objects_found is " + std::to_string(plan.figures.objects_found) +
               ", the scan finds only " + std::to_string(scanned.size()) + " numbers";
    }
    for (const std::string& note : messages::note_texts(plan)) {
        // A broken signature's note names its field as the file spells it
        // (escaped): the rest is the program's own text.
        std::string own = note;
        if (const std::string field = report::shown_text(plan.figures.signature_field);
            !field.empty()) {
            if (const std::size_t at = own.find(field); at != std::string::npos)
                own.replace(at, field.size(), "F");
        }
        if (auto fault = sentence_fault("a note", own); !fault.empty()) return fault;
    }
    const auto has = [&](Reason reason) {
        return std::find(plan.reasons.begin(), plan.reasons.end(), reason) != plan.reasons.end();
    };
    if (!plan.repaired() && !plan.partly_recovered()) {
        // One note, and at most one more about the same cause.
        if (messages::note_texts(plan).size() != 1 + (has(Reason::resources_at_end) ? 1u : 0u))
            return "an unrepaired outcome has not exactly one note";
        if (!plan.prefix.empty() || !plan.suffix.empty()) {
            return "an unrepaired outcome carries bytes for a copy";
        }
        return {};
    }

    if (scanned.empty()) return "a copy was made without any object";
    if (auto fault = sentence_fault("the log line", messages::root_found_line(plan));
        !fault.empty())
        return fault;
    const bool signature = input.starts_with(SIGNATURE);
    if (signature ? !plan.prefix.empty() : plan.prefix != PREFIX) {
        return "the header prefix is not empty exactly when the input begins with \"%PDF-\"";
    }
    // The rebuilt note, the header note without the signature, and a note on
    // numbers left out when some header is numbered above the limit.
    // A partly recovered copy says so first; a copy with objects defined
    // anew says so last but one; an encrypted file whose key needs a
    // password says that its stream data went unchecked.
    // Notes about the page tree may follow: that it looped, that it has no
    // pages, that a cut took what pages draw with.
    // A copy of a file that is not damaged says so first, and nothing of
    // damage follows.
    if (has(Reason::not_damaged)) {
        if (plan.reasons.front() != Reason::not_damaged || !signature || !plan.repaired() ||
            plan.figures.mended != 0 || plan.figures.left_out != 0) {
            return "an undamaged file's copy does not lead with that alone";
        }
    }
    const std::size_t notes = (signature ? 1u : 2u) + (plan.partly_recovered() ? 1u : 0u) +
                              (has(Reason::not_damaged) ? 1u : 0u);
    const std::size_t tree_notes = (has(Reason::page_tree_cut) ? 1u : 0u) +
                                   (has(Reason::empty_document) ? 1u : 0u) +
                                   (has(Reason::resources_at_end) ? 1u : 0u);
    // A signed file's notes on its signatures: whether they match, what was
    // not judged, what was mended after them.
    std::size_t signature_notes = 0;
    for (const Reason reason :
         {Reason::signatures_match, Reason::signature_broken, Reason::signatures_shifted,
          Reason::signatures_unchecked, Reason::signers_not_judged, Reason::mended_after_signing}) {
        signature_notes += has(reason) ? 1u : 0u;
    }
    if (signature_notes > 0 && plan.signatures.empty()) {
        return "a copy tells of signatures it does not list";
    }
    if (messages::note_texts(plan).size() < notes ||
        messages::note_texts(plan).size() > notes + 1 + (beyond_limit ? 1u : 0u) +
                                                has(Reason::streams_unchecked) + tree_notes +
                                                signature_notes) {
        return "a copy has the wrong number of notes";
    }
    if (plan.repaired() == plan.partly_recovered()) {
        return "a copy is either repaired or partly recovered";
    }
    const bool needs_lf = input.empty() || input.back() != '\n';
    if (plan.suffix.starts_with('\n') != needs_lf) {
        return "the body does not end in exactly one added LF when the input lacks one";
    }
    Expected e;
    e.shift = plan.prefix.size();
    e.input_end = e.shift + input.size();
    e.body_end = e.input_end + (needs_lf ? 1 : 0);
    e.root = plan.figures.root;
    e.freed = plan.figures.freed;
    if (e.root == 0) return "the copy names object 0, the head of the free list, as its root";

    const std::string copy = plan.prefix + std::string(input) + plan.suffix;
    const std::size_t last = copy.rfind("startxref");
    if (last == std::string::npos || last < e.body_end) return "the copy adds no startxref";
    const std::size_t value = last + 10;
    const std::size_t value_end = run(copy, value, digit);
    if (copy.substr(last, 10) != "startxref\n" || value_end == value ||
        copy.substr(value_end) != "\n%%EOF\n") {
        return "the copy does not end in \"startxref\", an offset and \"%%EOF\"";
    }
    const auto xref = value_of(std::string_view(copy).substr(value, value_end - value), 18);
    if (!xref || *xref >= copy.size()) return "startxref points past the end of the copy";
    const std::size_t at = static_cast<std::size_t>(*xref);
    if (at < e.body_end) return "startxref points into the input";
    if (at > e.body_end && !header_at(copy, e.body_end)) {
        return "what follows the body is neither the section nor an object defined anew";
    }
    e.appended_end = at;
    // A copy may add a new catalog, a new page-tree node and a page object
    // for each further listing of a page: at most one entry for each object
    // defined after the body. (Which of their numbers are new the checker
    // cannot tell: the input may hold headers of any number as text.)
    e.created = scan_headers(std::string_view(copy).substr(e.body_end, at - e.body_end)).size();
    Index index;
    std::optional<std::uint64_t> info;
    std::string fault;
    if (std::string_view(copy).substr(at, 4) == "xref") {
        fault = classic_section_fault(copy, at, e, plan.figures.objects_found, zero_header, index,
                                      info);
    } else if (header_at(copy, at)) {
        fault =
            stream_section_fault(copy, at, e, plan.figures.objects_found, zero_header, index, info);
    } else {
        return "startxref does not point at \"xref\" nor at an object header";
    }
    if (!fault.empty()) return fault;
    // The object streams of an encrypted copy open only with its key, which
    // this checker does not derive: qpdf and poppler walk those pages in the
    // real-reader tests.
    const bool encrypted_streams = std::string_view(copy).substr(at, 4) != "xref" &&
                                   plan.suffix.find(" /Encrypt ") != std::string::npos;
    if (encrypted_streams) return {};
    if (auto appended = appended_fault(copy, index, e); !appended.empty()) return appended;
    std::uint64_t leaves = 0;
    if (auto tree = page_tree_fault(copy, index, e.root,
                                    plan.suffix.find(" /Encrypt ") != std::string::npos, info,
                                    has(Reason::empty_document), leaves);
        !tree.empty()) {
        return tree;
    }
    // A repaired copy shows every page that readers show of the input, each
    // listing of a page once.
    if (plan.repaired() && !packs) {
        if (const auto shown = input_pages(input, scanned, index, e, e.root);
            shown && *shown != leaves) {
            return "readers show " + std::to_string(*shown) + " page(s) of the input, the copy " +
                   std::to_string(leaves);
        }
    }
    return {};
}

}  // namespace nelvo::testing
