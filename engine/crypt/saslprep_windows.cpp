/*
 * Prepares a password with the Windows API: UTF-8 is widened to UTF-16, mapped character by
 * character, normalized to NFKC, checked for prohibited characters and turned back into UTF-8.
 * Each API conversion runs twice, first to learn the buffer size and then to fill it. A failed
 * size query or a prohibited character ends the work with nothing, while an empty result is a
 * valid password.
 */
#include "saslprep.h"

#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <array>
#include <vector>

namespace nelvo::detail {

namespace {

// RFC 3454 table C.1.2: the spaces other than U+0020, which SASLprep maps
// to it.
constexpr std::array<wchar_t, 17> NON_ASCII_SPACES = {
    0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
    0x2007, 0x2008, 0x2009, 0x200A, 0x200B, 0x202F, 0x205F, 0x3000};
// Table B.1: characters commonly mapped to nothing.
bool mapped_to_nothing(wchar_t c) {
    return c == 0x00AD || c == 0x034F || c == 0x1806 || (c >= 0x180B && c <= 0x180D) ||
           c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF;
}
// The prohibited characters of SASLprep that a typed password may hold:
// controls (C.2), private use (C.3), surrogates left alone (C.5), and the
// characters of tables C.6 to C.9.
bool prohibited(wchar_t c) {
    // The first test refuses tabs and line ends too, so a text holding one has no prepared form.
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || (c >= 0xE000 && c <= 0xF8FF) ||
           (c >= 0xFFF9 && c <= 0xFFFD) || (c >= 0x2FF0 && c <= 0x2FFB) ||
           (c >= 0x200E && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x206A && c <= 0x206F) || c == 0x0340 || c == 0x0341;
}

}  // namespace

std::optional<std::string> saslprep(std::string_view utf8) {
    // MultiByteToWideChar reports a length of 0 as an error, so the empty password must be
    // answered before it.
    if (utf8.empty()) return std::string();
    const int wide_size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                              static_cast<int>(utf8.size()), nullptr, 0);
    // MB_ERR_INVALID_CHARS makes malformed UTF-8 fail here instead of being replaced by U+FFFD.
    if (wide_size <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), wide_size);
    std::wstring mapped;
    for (const wchar_t c : wide) {
        // This test has to come before the space lookup: U+200B is in both sets, and is dropped
        // rather than turned into a space.
        if (mapped_to_nothing(c)) continue;
        const bool space = std::find(NON_ASCII_SPACES.begin(), NON_ASCII_SPACES.end(), c) !=
                           NON_ASCII_SPACES.end();
        mapped += space ? L' ' : c;
    }
    // A text of dropped characters alone, such as a single U+00AD, ends up as the empty password
    // and not as a failure.
    if (mapped.empty()) return std::string();
    const int normal_size = NormalizeString(NormalizationKC, mapped.data(),
                                            static_cast<int>(mapped.size()), nullptr, 0);
    if (normal_size <= 0) return std::nullopt;
    std::wstring normal(static_cast<std::size_t>(normal_size), L'\0');
    const int written =
        NormalizeString(NormalizationKC, mapped.data(), static_cast<int>(mapped.size()),
                        normal.data(), normal_size);
    if (written <= 0) return std::nullopt;
    // The size query gives only an estimate, which may be too large; without the cut, trailing
    // zeros would count as controls and be refused below.
    normal.resize(static_cast<std::size_t>(written));
    // Checked after normalization, so that characters it produces are covered as well.
    if (std::any_of(normal.begin(), normal.end(), prohibited)) return std::nullopt;
    // The explicit length keeps a terminating zero out of the count, so the result holds the
    // password's bytes alone.
    const int out_size =
        WideCharToMultiByte(CP_UTF8, 0, normal.data(), written, nullptr, 0, nullptr, nullptr);
    if (out_size <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(out_size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, normal.data(), written, out.data(), out_size, nullptr, nullptr);
    // The wide copies held the password too.
    for (std::wstring* copy : {&wide, &mapped, &normal}) {
        // Volatile keeps these writes, although the strings are destroyed right afterwards.
        volatile wchar_t* c = copy->data();
        for (std::size_t k = 0; k < copy->size(); ++k) c[k] = 0;
    }
    return out;
}

}  // namespace nelvo::detail

#endif
