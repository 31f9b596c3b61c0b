// The command-line program with a limit on the memory of a file's plan, for
// the test of what a user sees when a file is too large for the memory:
//
//   cli_with_plan_memory_limit BYTES ARGUMENTS...
//
// runs the program on ARGUMENTS as if any file larger than BYTES ran the
// plan out of memory. Only the tests start it.
#include <cstdint>
#include <string>
#include <vector>

#include "cli_run.h"
#include "files_testing.h"

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
#else
int main(int argc, char* argv[]) {
#endif
    if (argc < 2) return nelvo::cli::EXIT_USAGE_OR_FILE_ERROR;
    const std::uint64_t limit = std::stoull(argv[1]);
    nelvo::detail::set_plan_memory_limit_for_testing(limit);
    std::vector<nelvo::cli::NativeArgument> arguments = {argv[0]};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    return nelvo::cli::run(arguments);
}
