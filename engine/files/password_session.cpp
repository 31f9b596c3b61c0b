/*
 * Yields one password per call for a file: the batch's kept one, then the source's answers, which
 * may replace it.
 */
#include "password_session.h"

#include "password_text.h"

namespace nelvo::detail {

PasswordSession::~PasswordSession() {
    if (kept_) wipe(*kept_);
}

PasswordTries PasswordSession::tries_for(const std::filesystem::path& file) {
    if (!source_ && !kept_) return {};
    // `kept_tried` and `asked` live in the closure, so each file starts afresh; `kept_` is shared
    // through `this`.
    return [this, file, kept_tried = false, asked = 0]() mutable -> PasswordTry {
        if (kept_ && !kept_tried) {
            kept_tried = true;
            return {PasswordTry::Kind::password, *kept_};
        }
        // The kept password doesn't count as an ask: with one, a file can get four tries.
        if (!source_ || asked >= MAX_PASSWORD_ASKS) return {};
        ++asked;
        PasswordAnswer answer = source_(PasswordRequest{file, asked});
        if (!answer.password) return {PasswordTry::Kind::skipped, {}};
        if (answer.for_remaining_files) {
            if (kept_) wipe(*kept_);
            kept_ = *answer.password;
        }
        PasswordTry next{PasswordTry::Kind::password, std::move(*answer.password)};
        wipe(*answer.password);
        return next;
    };
}

}  // namespace nelvo::detail
