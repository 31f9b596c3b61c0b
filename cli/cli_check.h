// The command line's check of its files (--check): one line a file, whether
// it is damaged and what a repair would keep, then a summary; nothing is
// written.
#pragma once

#include <functional>
#include <string>

#include "cli_arguments.h"

namespace nelvo::cli {

// Exit statuses of a check.
inline constexpr int EXIT_NONE_DAMAGED = 0;
inline constexpr int EXIT_SOME_DAMAGED = 1;

// Checks the request's files; `out` and `err` take whole lines, each
// written at once, from any thread. Returns the exit status.
int check(const CliRequest& request, const std::function<void(const std::string&)>& out,
          const std::function<void(const std::string&)>& err);

}  // namespace nelvo::cli
