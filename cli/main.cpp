// nelvo-pdf-repair-cli: repairs damaged PDF files from a script or a terminal.
#include <vector>

#include "cli_run.h"

// The arguments as the system hands them over: UTF-16 on Windows (wmain),
// bytes elsewhere, so that every file name arrives as it is.
#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
#else
int main(int argc, char* argv[]) {
#endif
    return nelvo::cli::run(std::vector<nelvo::cli::NativeArgument>(argv, argv + argc));
}
