// The command-line program: one batch, its lines on standard output.
#pragma once

#include <vector>

#include "cli_arguments.h"

namespace nelvo::cli {

// Exit statuses.
inline constexpr int EXIT_ALL_REPAIRED = 0;
inline constexpr int EXIT_SOME_NOT_REPAIRED = 1;
inline constexpr int EXIT_USAGE_OR_FILE_ERROR = 2;

// Runs the program for `arguments` (the first is the program's own path) and
// returns its exit status.
int run(const std::vector<NativeArgument>& arguments);

}  // namespace nelvo::cli
