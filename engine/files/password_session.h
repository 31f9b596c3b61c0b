// The passwords of one batch: asked of the caller's source for each file that
// needs one, and the one the user chose to keep for the remaining files.
// Nothing of them outlives the batch: what is kept is overwritten when the
// session ends, and each password tried is overwritten once tried.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "encryption.h"
#include "pdf_repair.h"

namespace nelvo::detail {

// A file gets this many answers of the source at most: a password mistyped
// twice can still be typed right, and a wrong one is not asked forever.
inline constexpr int MAX_PASSWORD_ASKS = 3;

class PasswordSession {
public:
    explicit PasswordSession(PasswordSource source) : source_(std::move(source)) {}
    ~PasswordSession();
    PasswordSession(const PasswordSession&) = delete;
    PasswordSession& operator=(const PasswordSession&) = delete;

    // The tries for `file`: the password kept for the remaining files first,
    // then the source's answers, MAX_PASSWORD_ASKS at most. Valid while the
    // session lives.
    PasswordTries tries_for(const std::filesystem::path& file);

private:
    PasswordSource source_;
    std::optional<std::string> kept_;
};

}  // namespace nelvo::detail
