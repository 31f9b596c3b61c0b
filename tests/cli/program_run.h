// Starts a program as a process with arguments exactly as the platform
// passes them (bytes on POSIX systems, UTF-16 on Windows), and collects its
// output and exit status. For tests that no Qt is there to help.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nelvo::testing {

struct ProgramRun {
    int status = -1;  // -1 when the program could not be started or did not end normally
    std::string out;
    std::string err;
};

using ProgramArgument = std::filesystem::path::string_type;

// Runs `program` with `arguments` (not counting the program itself) in
// `working_folder` and waits for it to end.
ProgramRun run_program(const std::filesystem::path& program,
                       const std::vector<ProgramArgument>& arguments,
                       const std::filesystem::path& working_folder);

}  // namespace nelvo::testing
