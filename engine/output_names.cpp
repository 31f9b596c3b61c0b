#include "output_names.h"

#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace nelvo::detail {

namespace fs = std::filesystem;

namespace {

// Two names are one file's name when their keys are equal.
fs::path::string_type key_of(const fs::path& name) {
#ifdef _WIN32
    // NTFS and FAT compare names by upper-casing each UTF-16 unit without
    // regard to a locale; the invariant upper-case mapping does the same.
    std::wstring text = name.native();
    if (text.empty()) return text;
    const int size = static_cast<int>(text.size());
    std::wstring upper(text.size(), L'\0');
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), size, upper.data(), size,
                      nullptr, nullptr, 0) == size) {
        return upper;
    }
    return text;
#else
    return name.native();
#endif
}

}  // namespace

bool OutputNames::take(const fs::path& name) { return taken_.insert(key_of(name)).second; }

fs::path OutputNames::reserve(const fs::path& name) {
    if (take(name)) return name;
    const fs::path stem = name.stem();
    const fs::path extension = name.extension();
    unsigned long long& k = next_k_.try_emplace(key_of(name), 2).first->second;
    // Ends: each failed try meets a name taken by an earlier file, and there
    // are only as many of those as files before this one.
    for (;; ++k) {
        fs::path candidate = stem;
        candidate += " (" + std::to_string(k) + ")";
        candidate += extension;
        if (take(candidate)) {
            ++k;
            return candidate;
        }
    }
}

}  // namespace nelvo::detail
