// The invariants of every repaired copy, checked from the copy's own bytes
// with a reader written apart from the engine: the fuzz target aborts on a
// violation, and the corpus test runs the same checks on every committed case.
//
// The checker reads the copy the way a PDF reader starts: from the last
// `startxref` to the section it names. Only the classic table is read so far;
// a cross-reference stream at that offset is reported as unreadable by
// check_stream_section below, which is where reading one belongs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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

// A cross-reference stream: "{x} 0 obj" at the offset after `startxref`.
inline std::string stream_section_fault(std::string_view, std::size_t, const Expected&) {
    return "the copy ends in a cross-reference stream, which this checker cannot read yet";
}

}  // namespace invariants

// Empty when `plan`, made by plan_repair from `input`, keeps every invariant;
// otherwise a description of the first one violated.
inline std::string copy_invariant_fault(std::string_view input, const detail::RepairPlan& plan) {
    using namespace invariants;
    const std::map<std::string, Scanned> scanned = scan_headers(input);
    if (plan.objects_found != scanned.size()) {
        return "objects_found is " + std::to_string(plan.objects_found) + ", the scan finds " +
               std::to_string(scanned.size());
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
    if (std::string_view(copy).substr(at, 4) == "xref") return classic_section_fault(copy, at, e);
    if (header_at(copy, at)) return stream_section_fault(copy, at, e);
    return "startxref does not point at \"xref\" nor at an object header";
}

}  // namespace nelvo::testing
