#include "output_names.h"

#include <string>

#ifdef _WIN32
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

bool OutputNames::take(const fs::path& name) {
    const Key key = key_of(name);
    if (taken_.contains(key)) return false;
    if (usable_ && !usable_(name)) {
        // Refused names stay refused: asking again would only cost a look
        // at the disk.
        taken_.insert(key);
        return false;
    }
    taken_.insert(key);
    return true;
}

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

std::vector<PlannedCopy> plan_copies(const std::vector<fs::path>& input_paths,
                                     const fs::path& output_dir, ExistingFiles existing,
                                     ExistingCopies* found) {
    std::set<FileIdentity> inputs;
    for (const fs::path& input : input_paths) {
        if (const auto identity = file_identity(input)) inputs.insert(*identity);
    }
    OutputNames names([&](const fs::path& name) {
        const fs::path candidate = output_dir / name;
        switch (entry_kind(candidate)) {
            case EntryKind::none:
                return true;
            case EntryKind::regular_file:
            case EntryKind::read_only_file: {
                const auto identity = file_identity(candidate);
                if (identity && inputs.contains(*identity)) return false;
                return existing == ExistingFiles::replace;
            }
            case EntryKind::other:
                return false;
        }
        return false;
    });

    std::vector<PlannedCopy> copies;
    copies.reserve(input_paths.size());
    for (const fs::path& input : input_paths) {
        PlannedCopy copy{output_dir / names.reserve(input.filename()), ExistingFile::keep};
        const EntryKind kind = entry_kind(copy.path);
        if (kind == EntryKind::regular_file || kind == EntryKind::read_only_file) {
            copy.existing = ExistingFile::replace;
            if (found) ++(kind == EntryKind::regular_file ? found->replaced : found->read_only);
        }
        copies.push_back(std::move(copy));
    }
    return copies;
}

}  // namespace nelvo::detail
