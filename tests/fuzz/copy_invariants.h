// The invariants of every repaired copy, checked from the copy's own bytes
// with a reader written apart from the engine: the fuzz target aborts on a
// violation, and the corpus test runs the same checks on every committed case.
//
// The checker reads the copy the way a PDF reader starts: from the last
// `startxref` to the section it names, a classic table or, for a file with
// object streams, a cross-reference stream whose rows it decodes back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "repair_plan.h"

namespace nelvo::testing {

namespace invariants {

inline constexpr std::string_view SIGNATURE = "%PDF-";
inline constexpr std::string_view PREFIX = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
// Object numbers above this are refused by the engine (the PDF limit).
inline constexpr std::uint64_t NUMBER_LIMIT = 8'388'607;
inline constexpr std::size_t ENTRY = 20;

inline bool digit(char c) { return c >= '0' && c <= '9'; }
inline bool blank(char c) { return c == ' ' || c == '\t'; }
inline bool word(char c) {
    return digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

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

// "N G obj" at `pos`, read forwards: no digit before it, digits, blanks,
// digits, blanks, "obj", no word byte after it.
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
    const std::size_t gen_start = run(s, number_end, blank);
    if (gen_start == number_end) return std::nullopt;
    const std::size_t gen_end = run(s, gen_start, digit);
    if (gen_end == gen_start) return std::nullopt;
    const std::size_t obj = run(s, gen_end, blank);
    if (obj == gen_end || s.substr(obj, 3) != "obj" || (obj + 3 < s.size() && word(s[obj + 3]))) {
        return std::nullopt;
    }
    return Header{s.substr(pos, number_end - pos), s.substr(gen_start, gen_end - gen_start),
                  obj + 3};
}

// The object scan as the rule states it: try every offset, go on after each
// header found. Keyed by significant digits, so that numbers of any length
// count as distinct.
struct Scanned {
    std::size_t offset = 0;  // of the number's last header
    std::string_view generation;
};

inline std::map<std::string, Scanned> scan_headers(std::string_view input) {
    std::map<std::string, Scanned> found;
    for (std::size_t pos = 0; pos < input.size();) {
        if (const auto header = header_at(input, pos)) {
            found[std::string(significant(header->number))] = {pos, header->generation};
            pos = header->end;
        } else {
            ++pos;
        }
    }
    return found;
}

// One sentence of plain printable ASCII, ending in a full stop.
inline std::string sentence_fault(std::string_view what, std::string_view text) {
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

// Writes `value` zero-padded into `width` bytes at `out`.
inline void put_padded(char* out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
}

// What the copy must say, worked out from the input by the independent scan.
struct Expected {
    std::map<std::uint64_t, Scanned> objects;  // every number found, all within the limit
    std::uint64_t size = 0;
    std::size_t shift = 0;      // bytes put in front of the input
    std::size_t input_end = 0;  // after the input's last byte in the copy
    std::size_t body_end = 0;   // where the section must begin in the copy
    std::uint64_t root = 0;
};

inline std::uint32_t written_generation(std::string_view digits) {
    const auto value = value_of(digits, 5);
    return value && *value <= 65'535 ? static_cast<std::uint32_t>(*value) : 0;
}

// "{number} {generation} R" at `pos`, naming an object the copy holds with
// that generation.
inline std::string reference_fault(std::string_view copy, std::size_t& pos, const Expected& e,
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
    const auto object = e.objects.find(*number);
    if (object == e.objects.end()) return std::string(what) + " names an object with no header";
    if (!generation || *generation != written_generation(object->second.generation)) {
        return std::string(what) + " carries another generation than the object's header";
    }
    return {};
}

inline std::string classic_section_fault(std::string_view copy, std::size_t xref,
                                         const Expected& e) {
    if (xref != e.body_end) return "the section does not follow the body directly";
    const std::string head = "xref\n0 " + std::to_string(e.size) + "\n";
    if (copy.substr(xref, head.size()) != head)
        return "the section does not begin \"" + head + "\"";
    const std::size_t entries = xref + head.size();
    if (copy.size() < entries + e.size * ENTRY) return "the table holds fewer than {size} entries";
    for (std::uint64_t k = 0; k < e.size; ++k) {
        const std::string_view entry = copy.substr(entries + k * ENTRY, ENTRY);
        const auto object = e.objects.find(k);
        char expected[ENTRY + 1] = "0000000000 00000 f \r";
        if (k == 0) {
            put_padded(expected + 11, 65'535, 5);
        } else if (object != e.objects.end()) {
            put_padded(expected, object->second.offset + e.shift, 10);
            put_padded(expected + 11, written_generation(object->second.generation), 5);
            expected[17] = 'n';
        }
        if (entry != std::string_view(expected, ENTRY)) {
            return "entry " + std::to_string(k) + " is not \"" + expected + "\"";
        }
        if (k == 0 || object == e.objects.end()) continue;
        // Read the header again in the copy, where the entry points.
        const std::size_t at = object->second.offset + e.shift;
        const auto header = header_at(copy, at);
        if (!header || at < e.shift || header->end > e.input_end ||
            value_of(header->number, 7) != std::optional<std::uint64_t>(k)) {
            return "entry " + std::to_string(k) + " does not point at a header of that number";
        }
    }

    std::size_t pos = entries + e.size * ENTRY;
    const std::string dictionary = "\ntrailer\n<< /Size " + std::to_string(e.size) + " /Root ";
    if (copy.substr(pos, dictionary.size()) != dictionary) {
        return "the table does not hold exactly {size} entries followed by the trailer";
    }
    pos += dictionary.size();
    if (auto fault = reference_fault(copy, pos, e, "the trailer's /Root", e.root); !fault.empty()) {
        return fault;
    }
    constexpr std::string_view encrypt = " /Encrypt ";
    if (copy.substr(pos, encrypt.size()) == encrypt) {
        pos += encrypt.size();
        if (auto fault = reference_fault(copy, pos, e, "the trailer's /Encrypt", std::nullopt);
            !fault.empty()) {
            return fault;
        }
        if (copy.substr(pos, 6) != " /ID [") return "/Encrypt stands without /ID";
        const std::size_t close = copy.find(']', pos);
        if (close == std::string_view::npos) return "the trailer's /ID is not closed";
        const std::string_view id = copy.substr(pos + 5, close + 1 - (pos + 5));
        if (copy.substr(e.shift, e.input_end - e.shift).find(id) == std::string_view::npos) {
            return "the trailer's /ID does not stand in the input";
        }
        pos = close + 1;
    }
    const std::string tail = " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    if (copy.substr(pos) != tail) return "the trailer does not end in \"" + tail + "\"";
    return {};
}

// ---- Cross-reference streams (files with object streams) ---------------

inline bool pdf_space(char c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

// The window of the object whose header stands at `at` in the copy: up to the
// earliest of 2000 bytes, the end of the input, the first "endobj" after it
// and the next header after it.
inline std::string_view window_at(std::string_view copy, std::size_t at, const Expected& e) {
    std::size_t end = std::min(at + 2000, e.input_end);
    end = std::min(end, copy.find("endobj", at + 1));
    for (std::size_t pos = at + 1; pos < end; ++pos) {
        if (header_at(copy, pos)) {
            end = pos;
            break;
        }
    }
    return copy.substr(at, end - at);
}

// "/Type", optional white space, `name`, and no word byte after it, all
// within `window`.
inline bool holds_type(std::string_view window, std::string_view name) {
    for (std::size_t pos = window.find("/Type"); pos != std::string_view::npos;
         pos = window.find("/Type", pos + 1)) {
        std::size_t at = pos + 5;
        while (at < window.size() && pdf_space(window[at])) ++at;
        const std::size_t end = at + name.size();
        if (window.substr(at, name.size()) == name &&
            (end >= window.size() || !word(window[end]))) {
            return true;
        }
    }
    return false;
}

// /N of the object stream whose header stands at `at`: the first "/N",
// optional white space and digits before its "stream" keyword.
inline std::optional<std::uint64_t> stream_count(std::string_view copy, std::size_t at) {
    const std::string_view head = copy.substr(at, 4096);
    std::size_t keyword = head.find("stream");
    while (keyword != std::string_view::npos && keyword + 6 < head.size() &&
           head[keyword + 6] != '\n' && head[keyword + 6] != '\r') {
        keyword = head.find("stream", keyword + 1);
    }
    const std::string_view dictionary = head.substr(0, keyword);
    for (std::size_t pos = dictionary.find("/N"); pos != std::string_view::npos;
         pos = dictionary.find("/N", pos + 1)) {
        std::size_t start = pos + 2;
        while (start < dictionary.size() && pdf_space(dictionary[start])) ++start;
        const std::size_t end = run(dictionary, start, digit);
        if (end > start) return value_of(dictionary.substr(start, end - start), 18);
    }
    return std::nullopt;
}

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
// decoded back, must match the objects of the input one for one.
inline std::string stream_section_fault(std::string_view copy, std::size_t at, const Expected& e,
                                        std::uint64_t objects_found) {
    if (at != e.body_end) return "the cross-reference stream does not follow the body directly";
    std::size_t pos = at;
    const auto x = digits_then(copy, pos, " 0 obj\n<< /Type /XRef /Size ");
    const auto size = x ? digits_then(copy, pos, " /Root ") : std::nullopt;
    if (!x || !size || *size != *x + 1) {
        return "the cross-reference stream does not begin \"{x} 0 obj\" with /Size {x+1}";
    }
    const std::size_t root_at = pos;
    const auto root = digits_then(copy, pos, " ");
    const auto root_generation = root ? digits_then(copy, pos, " R /W [1 ") : std::nullopt;
    const auto w = root_generation ? digits_then(copy, pos, " ") : std::nullopt;
    const auto w3 = w ? digits_then(copy, pos, "] /Length ") : std::nullopt;
    const auto length = w3 ? digits_then(copy, pos, " >>\nstream\n") : std::nullopt;
    if (!length) return "the cross-reference stream's dictionary is not as written";
    if (*w < 1 || *w > 8 || *w3 < 2 || *w3 > 8) return "the stream's /W is out of range";
    const std::uint64_t row_size = 1 + *w + *w3;
    if (*length != *size * row_size || copy.size() < pos + *length) {
        return "the stream's /Length is not {size} rows";
    }
    const std::string tail = "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    if (copy.substr(pos + *length) != tail) return "the stream does not end in \"" + tail + "\"";

    std::vector<Row> rows(*size);
    for (std::uint64_t k = 0; k < *size; ++k) {
        const std::string_view bytes = copy.substr(pos + k * row_size, row_size);
        rows[k] = Row{static_cast<unsigned char>(bytes[0]), big_endian(bytes.substr(1, *w)),
                      big_endian(bytes.substr(1 + *w, *w3))};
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
    std::uint64_t highest = 0;
    std::uint64_t entries = 0;
    for (std::uint64_t k = 1; k < *x; ++k) {
        const Row& r = rows[k];
        const auto object = e.objects.find(k);
        const std::string what = "row " + std::to_string(k);
        if (object != e.objects.end() || r.type == 2) highest = k;
        if (r.type == 0) {
            if (r.second != 0 || r.third != 0) return what + " is free but not (0, 0, 0)";
            // Only an old cross-reference stream has a header and no entry.
            if (object != e.objects.end() &&
                !holds_type(window_at(copy, object->second.offset + e.shift, e), "/XRef")) {
                return what + " is free, yet its object has a header";
            }
        } else if (r.type == 1) {
            if (object == e.objects.end()) return what + " points at an object without header";
            const auto header = header_at(copy, r.second);
            if (r.second != object->second.offset + e.shift || !header ||
                header->end > e.input_end || value_of(header->number, 7) != k) {
                return what + " does not point at the last header of that number";
            }
            if (r.third != written_generation(object->second.generation)) {
                return what + " carries another generation than its header";
            }
        } else if (r.type == 2) {
            const std::uint64_t stream = r.second;
            if (stream == 0 || stream >= *x || rows[stream].type != 1) {
                return what + " names an object stream that is no direct object";
            }
            const std::size_t stream_at = static_cast<std::size_t>(rows[stream].second);
            if (!holds_type(window_at(copy, stream_at, e), "/ObjStm")) {
                return what + " names an object that is no object stream";
            }
            const auto count = stream_count(copy, stream_at);
            if (!count || r.third >= *count) return what + " names an index beyond the stream's /N";
        } else {
            return what + " has the type " + std::to_string(r.type);
        }
        if (r.type != 0) ++entries;
    }
    if (!e.objects.empty() && e.objects.rbegin()->first > highest)
        highest = e.objects.rbegin()->first;
    if (*x != highest + 1) return "the stream's number is not one above every object";
    const auto zero_object = e.objects.find(0);
    if (zero_object != e.objects.end() &&
        !holds_type(window_at(copy, zero_object->second.offset + e.shift, e), "/XRef")) {
        ++entries;
    }
    if (objects_found != entries) {
        return "objects_found is " + std::to_string(objects_found) + ", the stream holds " +
               std::to_string(entries) + " entries";
    }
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
    return {};
}

}  // namespace invariants

// Empty when `plan`, made by plan_repair from `input`, keeps every invariant;
// otherwise a description of the first one violated.
inline std::string copy_invariant_fault(std::string_view input, const detail::RepairPlan& plan) {
    using namespace invariants;
    const std::map<std::string, Scanned> scanned = scan_headers(input);
    // Objects packed in object streams have no header: only the copy's own
    // cross-reference stream tells how many there are, and a file with
    // object streams that was not repaired may count them or not.
    const bool packs = input.find("/ObjStm") != std::string_view::npos;
    const auto count_fault = [&]() -> std::string {
        if (plan.objects_found == scanned.size()) return {};
        return "objects_found is " + std::to_string(plan.objects_found) + ", the scan finds " +
               std::to_string(scanned.size());
    };
    if (!packs) {
        if (auto fault = count_fault(); !fault.empty()) return fault;
    }
    for (const std::string& note : plan.notes) {
        if (auto fault = sentence_fault("a note", note); !fault.empty()) return fault;
    }
    if (!plan.repaired) {
        if (plan.notes.size() != 1) return "an unrepaired outcome has not exactly one note";
        if (!plan.prefix.empty() || !plan.suffix.empty() || !plan.log_line.empty()) {
            return "an unrepaired outcome carries bytes for a copy or a log line";
        }
        return {};
    }

    Expected e;
    for (const auto& [digits, object] : scanned) {
        const auto number = value_of(digits, 7);
        if (!number || *number > NUMBER_LIMIT)
            return "a copy was made with a number over the limit";
        e.objects[*number] = object;
    }
    if (e.objects.empty()) return "a copy was made without any object";
    if (auto fault = sentence_fault("the log line", plan.log_line); !fault.empty()) return fault;
    const bool signature = input.starts_with(SIGNATURE);
    if (signature ? !plan.prefix.empty() : plan.prefix != PREFIX) {
        return "the header prefix is not empty exactly when the input begins with \"%PDF-\"";
    }
    if (plan.notes.size() != (signature ? 1u : 2u)) return "a copy has the wrong number of notes";
    const bool needs_lf = input.empty() || input.back() != '\n';
    if (plan.suffix.starts_with('\n') != needs_lf) {
        return "the body does not end in exactly one added LF when the input lacks one";
    }
    e.size = e.objects.rbegin()->first + 1;
    e.shift = plan.prefix.size();
    e.input_end = e.shift + input.size();
    e.body_end = e.input_end + (needs_lf ? 1 : 0);
    e.root = plan.root;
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
    if (std::string_view(copy).substr(at, 4) == "xref") {
        if (auto fault = count_fault(); !fault.empty()) return fault;
        return classic_section_fault(copy, at, e);
    }
    if (header_at(copy, at)) return stream_section_fault(copy, at, e, plan.objects_found);
    return "startxref does not point at \"xref\" nor at an object header";
}

}  // namespace nelvo::testing
