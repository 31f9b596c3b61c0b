// Where the command line's passwords come from: the first line of the file
// given with --password-file (or of standard input), then the terminal. Never
// from an argument: the process list shows those to every user.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pdf_repair.h"
#include "terminal.h"

namespace nelvo::cli {

// What --password-file names for standard input.
inline constexpr const char* STANDARD_INPUT = "-";

// The answers of one batch. The file's password is given once, to be kept
// for the remaining files, so the batch tries it first on each; any later
// ask follows a password that was not right, and goes to the terminal, or,
// with none, skips the file after telling `skipped` (never the password).
class CliPasswords {
public:
    CliPasswords(std::unique_ptr<Terminal> terminal, std::function<bool()> give_up,
                 std::function<void(const std::filesystem::path&)> skipped);
    ~CliPasswords();
    CliPasswords(const CliPasswords&) = delete;
    CliPasswords& operator=(const CliPasswords&) = delete;

    // The file's password: the first line of `file` ("-": of standard
    // input) without its line end. Throws FileError when it cannot be read.
    void read_password_file(const std::filesystem::path& file);

    // None when there is neither a file's password nor a terminal: files
    // that need one then get the engine's notes. Valid while this lives.
    PasswordSource source();

private:
    PasswordAnswer answer(const PasswordRequest& request);

    std::optional<std::string> from_file_;
    bool from_file_given_ = false;
    std::unique_ptr<Terminal> terminal_;
    std::function<bool()> give_up_;
    std::function<void(const std::filesystem::path&)> skipped_;
};

// "Password for report.pdf: ".
std::string password_prompt(const std::filesystem::path& file);

// The line after a file whose password from --password-file was not right
// and that no terminal could ask again.
std::string file_password_not_right_line(const std::filesystem::path& file);

}  // namespace nelvo::cli
