#include "saslprep.h"

#ifndef _WIN32

#include <stringprep.h>

#include <cstdlib>
#include <memory>

namespace nelvo::detail {

std::optional<std::string> saslprep(std::string_view utf8) {
    const std::string text(utf8);
    char* prepared = nullptr;
    // Passwords are queries, not stored strings: unassigned code points are
    // let through, as the profile allows for them.
    if (stringprep_profile(text.c_str(), &prepared, "SASLprep", Stringprep_profile_flags{}) !=
        STRINGPREP_OK) {
        return std::nullopt;
    }
    const std::unique_ptr<char, decltype(&std::free)> owned(prepared, &std::free);
    std::string out(prepared);
    // The library's copy held the password too.
    for (volatile char* c = prepared; *c != '\0'; ++c) *c = 0;
    return out;
}

}  // namespace nelvo::detail

#endif
