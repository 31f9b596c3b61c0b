// What the command line asks for, read with CLI11 from the arguments as the
// platform gives them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pdf_repair.h"

namespace nelvo::cli {

inline constexpr const char* PROGRAM_NAME = "nelvo-pdf-repair-cli";

// One program argument exactly as the platform hands it over: bytes on POSIX
// systems, UTF-16 on Windows. Neither is decoded on its way to a path.
using NativeArgument = std::filesystem::path::string_type;

struct CliRequest {
    enum class Kind { Repair, Help, Version, UsageError };
    Kind kind = Kind::UsageError;
    // Repair: the output folder and the files, as given.
    std::filesystem::path output_dir;
    std::vector<std::filesystem::path> files;
    // Repair: what becomes of files already in DIR under a copy's name.
    ExistingFiles existing = ExistingFiles::replace;
    // Repair: the file whose first line is the password, "-" for standard
    // input; none to ask on the terminal, if there is one.
    std::optional<std::filesystem::path> password_file;
    // Repair: JSON Lines on standard output in place of the lines a person
    // reads.
    bool json = false;
    // Help: the full help text. UsageError: what was wrong. UTF-8.
    std::string text;
};

// `arguments` begins with the program's own path.
CliRequest parse_arguments(const std::vector<NativeArgument>& arguments);

// The short reminder printed after a usage error.
std::string usage_hint();

}  // namespace nelvo::cli
