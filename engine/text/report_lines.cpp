/*
 * Turns the results of a batch into the lines its user reads, with names and notes escaped so that
 * none can start a line of its own. The UTF-8 decoder utf8_sequence is the base: validation,
 * replacement and escaping walk a text with it, taking ASCII bytes themselves. Paths become text
 * through detail::path_text and then pass through shown_text, while sentences come from the
 * messages functions. The functions share no changing state, so lines may be built in any order.
 */
#include "report_lines.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "messages.h"
#include "path_text.h"

namespace nelvo::report {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// Two lowercase hex digits, high half first: 0x1B becomes "\x1b".
void append_byte_escape(std::string& out, unsigned char byte) {
    out += "\\x";
    out += HEX[byte >> 4];
    out += HEX[byte & 0x0F];
}

// The length of the valid UTF-8 sequence at `at` (its code point in `code`),
// or 0 when the bytes there are none: overlong forms, surrogates and values
// beyond U+10FFFF count as invalid.
std::size_t utf8_sequence(std::string_view text, std::size_t at, std::uint32_t& code) {
    // The caller makes sure that `at` lies inside the text. Later bytes are read only after the
    // length check below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII. The mask keeps
    // the lead byte's payload bits.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and this check keeps the loop from
    // reading past the end.
    if (at + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC. On a
        // return of 0, `code` may hold a partial value and must not be used.
        code = (code << 6) | (byte(k) & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, an overlong form, and F4
    // 90 80 80 to 0x110000, beyond the last code point.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code < 0xE000)) {
        return 0;
    }
    return length;
}

// A note or message with names in it, escaped as names are; on Windows the
// backslashes of its paths stay.
std::string shown_note(std::string_view text);

}  // namespace

// An empty text is valid.
bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::uint32_t code = 0;
        const std::size_t length = utf8_sequence(text, i, code);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string replace_invalid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out += text[i++];
            continue;
        }
        std::uint32_t code = 0;
        const std::size_t length = utf8_sequence(text, i, code);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Moves on by one byte only, so that a valid character right after a broken one is
            // still found. A cut-off E2 82 therefore gives two replacement characters.
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

// Works byte by byte for ASCII and by whole sequences beyond it, so a valid character is never
// split.
std::string shown_text(std::string_view text, bool keep_backslashes) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c == '\t') {
                out += "\\t";
            } else if (c == '\\') {
                // Doubling keeps a backslash followed by "n" in a name apart from an escaped line
                // feed. With keep_backslashes the two look alike.
                out += keep_backslashes ? "\\" : "\\\\";
            } else if (c < 0x20 || c == 0x7F) {
                append_byte_escape(out, c);
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        std::uint32_t code = 0;
        const std::size_t length = utf8_sequence(text, i, code);
        if (length == 0) {
            append_byte_escape(out, c);
            ++i;
        } else if (code < 0xA0) {
            // The C1 controls, which some terminals act on.
            out += "\\u00";
            out += HEX[code >> 4];
            out += HEX[code & 0x0F];
            i += length;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

namespace {

// The one place that decides by platform whether backslashes stay; shown_path uses it too.
std::string shown_note(std::string_view text) {
#ifdef _WIN32
    return shown_text(text, true);
#else
    return shown_text(text);
#endif
}

}  // namespace

std::string base_name(const std::filesystem::path& path) {
    return shown_text(detail::path_text(path.filename()));
}

std::string shown_path(const std::filesystem::path& path) {
    return shown_note(detail::path_text(path));
}

std::string batch_start_line(std::size_t file_count) {
    return "Repairing " + std::to_string(file_count) + " file(s)...";
}

std::string file_start_line(const std::filesystem::path& input_path) {
    return "Repairing " + base_name(input_path) + "...";
}

std::string stopping_line() { return "Stopping..."; }

std::string result_note(const RepairResult& result) {
    // Only the first reason is shown, and it comes before the outcome: the fixed words are used
    // just when there are no reasons.
    if (!result.reasons.empty()) return messages::note_text(result.reasons.front(), result.figures);
    if (result.partly_recovered()) return "partly recovered";
    return result.repaired() ? "repaired" : "could not be repaired";
}

std::vector<bool> shared_base_names(const std::vector<std::filesystem::path>& inputs) {
    // Counts first and answers in a second pass, so that the first of two equal names is marked
    // too. a/x.pdf, b/x.pdf and c/y.pdf give true, true, false, in input order. Names are compared
    // exactly, so a difference in case makes them different.
    std::map<std::filesystem::path::string_type, std::size_t> count;
    for (const auto& input : inputs) ++count[input.filename().native()];
    std::vector<bool> shared;
    shared.reserve(inputs.size());
    for (const auto& input : inputs) shared.push_back(count[input.filename().native()] > 1);
    return shared;
}

std::string result_line(const std::filesystem::path& input_path, const RepairResult& result,
                        bool shares_name) {
    return result_line(input_path, result, shares_name, result_note(result),
                       "({kept} of {total} pages)");
}

std::string result_line(const std::filesystem::path& input_path, const RepairResult& result,
                        bool shares_name, std::string_view note, std::string_view pages) {
    const char* const word = result.repaired()           ? "OK  "
                             : result.partly_recovered() ? "PART "
                                                         : "FAIL ";
    // Without a copy there is no name to compare, so the input does not count as renamed.
    const bool renamed =
        result.output_path && result.output_path->filename() != input_path.filename();
    std::string name;
    if (renamed || shares_name) {
        name = shown_path(input_path);
        // A failed input that shares its name is shown by its path alone, without an arrow.
        if (result.output_path) name += " -> " + base_name(*result.output_path);
    } else {
        name = base_name(input_path);
    }
    std::string line = word + name + " -- " + shown_note(note);
    // A total of 0 means that the number of pages is not known; "0 of 0 pages" would mislead.
    if (result.has_copy() && result.figures.pages_total > 0) {
        line += " " + messages::fill(pages, result.figures);
    }
    return line;
}

std::string summary_line(const BatchResults& results) {
    // The total is the number of results, so files not started are left out. Five results with
    // three repaired and one partly recovered read "3 of 5 file(s) repaired, 1 partly recovered."
    const auto ok = std::count_if(results.begin(), results.end(),
                                  [](const auto& pair) { return pair.second.repaired(); });
    const auto part = std::count_if(results.begin(), results.end(), [](const auto& pair) {
        return pair.second.partly_recovered();
    });
    std::string line = "\nDone. " + std::to_string(ok) + " of " + std::to_string(results.size()) +
                       " file(s) repaired";
    if (part > 0) line += ", " + std::to_string(part) + " partly recovered";
    return line + ".";
}

std::string not_started_line(std::size_t not_started) {
    if (not_started == 0) return {};
    return std::to_string(not_started) + " file(s) not started.";
}

std::string error_line(const std::string& message) { return "ERROR: " + shown_note(message); }

std::string copies_written_line(const BatchResults& results) {
    // Stays empty until a copy is found, which decides both the separator and the final sentence.
    std::string names;
    for (const auto& [input, result] : results) {
        if (!result.output_path) continue;
        if (!names.empty()) names += ", ";
        names += base_name(*result.output_path);
    }
    if (names.empty()) return "No copy was written before the error.";
    return "Copies written before the error: " + names + ".";
}

}  // namespace nelvo::report
