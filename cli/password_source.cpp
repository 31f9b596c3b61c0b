#include "password_source.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <istream>
#include <utility>

#include "file_failures.h"
#include "messages.h"
#include "outcome.h"
#include "report_lines.h"

namespace nelvo::cli {

namespace fs = std::filesystem;

namespace {

// A first line longer than this is no password; reading stops there, so
// that a large file named by mistake is not read whole.
constexpr std::size_t MAX_PASSWORD_BYTES = 4096;

// The bytes up to the first LF, without a CR before it; false when the
// stream failed before its end.
bool read_first_line(std::istream& in, std::string& line) {
    // Room for all of it at once: a growing string would leave copies of
    // the start behind in memory it gave back.
    line.reserve(MAX_PASSWORD_BYTES);
    for (int c = in.get(); c != std::char_traits<char>::eof() && c != '\n'; c = in.get()) {
        if (line.size() < MAX_PASSWORD_BYTES) line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') {
        line.back() = 0;
        line.pop_back();
    }
    return !in.bad();
}

}  // namespace

CliPasswords::CliPasswords(std::unique_ptr<Terminal> terminal, std::function<bool()> give_up,
                           std::function<void(const fs::path&)> skipped)
    : terminal_(std::move(terminal)), give_up_(std::move(give_up)), skipped_(std::move(skipped)) {}

void CliPasswords::read_password_file(const fs::path& file) {
    // Read in place: a copy moved out of a short string would leave its
    // bytes behind, out of reach of the wipe.
    if (from_file_) wipe_secret(*from_file_);
    std::string& line = from_file_.emplace();
    bool read = false;
    if (file == STANDARD_INPUT) {
        read = read_first_line(std::cin, line);
    } else {
        std::ifstream in(file, std::ios::binary);
        read = in.is_open() && read_first_line(in, line);
    }
    if (!read) {
        wipe_secret(line);
        from_file_.reset();
        detail::fail_to_read(file, file == STANDARD_INPUT ? "standard input cannot be read"
                                                          : "the file cannot be opened or read");
    }
}

CliPasswords::~CliPasswords() {
    if (from_file_) wipe_secret(*from_file_);
}

PasswordSource CliPasswords::source() {
    if (!from_file_ && !terminal_) return {};
    return [this](const PasswordRequest& request) { return answer(request); };
}

PasswordAnswer CliPasswords::answer(const PasswordRequest& request) {
    if (from_file_ && !from_file_given_) {
        from_file_given_ = true;
        return {*from_file_, true};
    }
    // Once the file's password is kept, the batch tries it before it asks.
    const bool after_wrong = request.attempt > 1 || from_file_;
    if (!terminal_) {
        if (from_file_ && skipped_) skipped_(request.file);
        return {};
    }
    if (after_wrong) terminal_->write(messages::note_text(Reason::wrong_password) + "\n");
    std::optional<std::string> typed =
        terminal_->read_secret_line(password_prompt(request.file), give_up_);
    if (!typed || typed->empty()) return {};
    // A copy for the engine, which overwrites it once tried.
    PasswordAnswer answer{*typed, false};
    wipe_secret(*typed);
    return answer;
}

std::string password_prompt(const fs::path& file) {
    return "Password for " + report::base_name(file) + ": ";
}

std::string file_password_not_right_line(const fs::path& file) {
    return "The password from --password-file is not right for " + report::base_name(file) +
           ", and there is no terminal to ask for another: it is skipped.";
}

}  // namespace nelvo::cli
