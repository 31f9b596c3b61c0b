// The command-line program on a disk that fills up, for the test of what a
// user sees when the disk is full part way through a batch:
//
//   cli_with_full_disk BYTES ARGUMENTS...
//
// runs the program on ARGUMENTS as if the disk held room for BYTES bytes of
// copies: every write after those fails as a full disk's does. Only the
// tests start it.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli_run.h"
#include "files_testing.h"

namespace {

std::atomic<std::uint64_t> room{0};

bool write_while_there_is_room(nelvo::detail::PartialCopy& out, std::string_view piece) {
    const std::uint64_t left = room.load();
    const auto now = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    if (!nelvo::detail::write_to_copy(out, piece.substr(0, now))) return false;
    room.fetch_sub(now);
    if (now == piece.size()) return true;
    errno = ENOSPC;
    return false;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
#else
int main(int argc, char* argv[]) {
#endif
    if (argc < 2) return nelvo::cli::EXIT_USAGE_OR_FILE_ERROR;
    room.store(std::stoull(argv[1]));
    nelvo::detail::set_piece_writer_for_testing(write_while_there_is_room);
    // Every byte through the writer above, none copied by the system.
    nelvo::detail::set_buffered_copy_for_testing(true);
    std::vector<nelvo::cli::NativeArgument> arguments = {argv[0]};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    return nelvo::cli::run(arguments);
}
