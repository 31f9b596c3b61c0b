/*
 * Turns a typed password into the byte strings worth trying on an encrypted file, and wipes a
 * secret held in a string. Up to revision 4 the text is decoded once into code points, which two
 * single-byte maps turn into candidates; later revisions take theirs from saslprep(). A conversion
 * that fails yields nothing and only drops its own candidates. The raw UTF-8 bytes come last, so
 * the list holds at least one form whatever the text.
 */
#include "password_text.h"

#include <algorithm>
#include <array>
#include <optional>

#include "saslprep.h"

namespace nelvo::detail {

namespace {

// The code points of a UTF-8 text; nothing when it is no valid UTF-8.
std::optional<std::vector<char32_t>> code_points(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t k = 0; k < text.size();) {
        const auto lead = static_cast<unsigned char>(text[k]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        // Refuses a stray continuation byte or unknown lead, and a sequence cut off by the end, so
        // the loop below cannot read past the text.
        if (length == 0 || k + length > text.size()) return std::nullopt;
        // The shift leaves the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2
        // 82 AC thus gives 0x2, then 0x82, then 0x20AC.
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t j = 1; j < length; ++j) {
            const auto next = static_cast<unsigned char>(text[k + j]);
            if ((next >> 6) != 0x2) return std::nullopt;
            point = (point << 6) | (next & 0x3F);
        }
        points.push_back(point);
        k += length;
    }
    return points;
}

// Where PDFDocEncoding and Windows-1252 differ from Latin-1: the code points
// of their bytes 0x80 to 0x9F (0 where a byte stands for nothing).
constexpr std::array<char32_t, 32> PDF_DOC_80 = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0};
constexpr std::array<char32_t, 32> WINDOWS_1252_80 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
// PDFDocEncoding's bytes 0x18 to 0x1F: accents standing alone.
constexpr std::array<char32_t, 8> PDF_DOC_18 = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                                0x02DD, 0x02DB, 0x02DA, 0x02DC};

std::optional<unsigned char> byte_in_table(char32_t point, const std::array<char32_t, 32>& high) {
    const auto found = std::find(high.begin(), high.end(), point);
    // Zero marks an unused slot in both tables, so U+0000 must not match one. Otherwise the index
    // gives the byte: U+2020 is 0x81 in PDF_DOC_80 but 0x86 in WINDOWS_1252_80.
    if (point != 0 && found != high.end()) {
        return static_cast<unsigned char>(0x80 + (found - high.begin()));
    }
    return std::nullopt;
}

std::optional<unsigned char> pdf_doc_byte(char32_t point) {
    if (const auto high = byte_in_table(point, PDF_DOC_80)) return high;
    if (const auto found = std::find(PDF_DOC_18.begin(), PDF_DOC_18.end(), point);
        found != PDF_DOC_18.end()) {
        return static_cast<unsigned char>(0x18 + (found - PDF_DOC_18.begin()));
    }
    if (point == 0x20AC) return 0xA0;  // the euro sign
    // These code points are their own bytes. U+00A0 is left out because the euro sign holds 0xA0,
    // and other controls because 0x18 to 0x1F are accents here.
    if ((point >= 0x20 && point < 0x7F) || point == '\t' || point == '\n' || point == '\r' ||
        (point >= 0xA1 && point <= 0xFF && point != 0xAD)) {
        return static_cast<unsigned char>(point);
    }
    return std::nullopt;
}

std::optional<unsigned char> windows_1252_byte(char32_t point) {
    if (const auto high = byte_in_table(point, WINDOWS_1252_80)) return high;
    // U+0080 to U+009F fall through to nothing, as the table gives those bytes other meanings.
    if (point < 0x80 || (point >= 0xA0 && point <= 0xFF)) return static_cast<unsigned char>(point);
    return std::nullopt;
}

template <typename Map>
std::optional<std::string> encoded(const std::vector<char32_t>& points, Map to_byte) {
    std::string out;
    for (const char32_t point : points) {
        const auto byte = to_byte(point);
        // One character without a byte voids the whole form: a password with a gap or substitute
        // would match nothing.
        if (!byte) return std::nullopt;
        out += static_cast<char>(*byte);
    }
    return out;
}

}  // namespace

std::vector<std::string> password_forms(std::string_view text, std::int64_t revision) {
    std::vector<std::string> forms;
    const auto add = [&](std::optional<std::string> form) {
        // Skips failed conversions and repeats, so plain ASCII letters give one form. For "é" both
        // maps give E9 and the UTF-8 bytes are C3 A9: two forms.
        if (form && std::find(forms.begin(), forms.end(), *form) == forms.end()) {
            forms.push_back(std::move(*form));
        }
    };
    if (revision <= 4) {
        if (const auto points = code_points(text)) {
            add(encoded(*points, pdf_doc_byte));
            add(encoded(*points, windows_1252_byte));
        }
    } else {
        add(saslprep(text));
    }
    // The UTF-8 bytes as typed: some writers skip the conversions above.
    add(std::string(text));
    return forms;
}

void wipe(std::string& secret) {
    volatile char* bytes = secret.data();
    // Writes through a volatile pointer count as side effects, so they stay. They must precede
    // clear(), which sets the size to 0.
    for (std::size_t k = 0; k < secret.size(); ++k) bytes[k] = 0;
    secret.clear();
}

}  // namespace nelvo::detail
