// Test seams of the files step, which the program never sets. Only tests,
// the test programs under tests/ and the files that define these include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nelvo::detail {

// The open temporary file that a copy is written into.
class PartialCopy;

// Writes one piece of a copy; false when it was not written whole, with
// errno saying why.
using PieceWriter = bool (*)(PartialCopy& out, std::string_view piece);
// The file's own write, which a PieceWriter may call for part of a piece.
bool write_to_copy(PartialCopy& out, std::string_view piece);

// write_file_atomically writes every piece through `writer` (nullptr, the
// default, restores the plain write): the fault tests make a write fail part
// way with it. An input's range then reaches the writer in the blocks of the
// buffered copy.
void set_piece_writer_for_testing(PieceWriter writer);
// Lets copies be created again after remove_unfinished_copy_now, for a test
// that calls it without ending its process.
void resume_copies_for_testing();
// The most bytes one read, write or copy of the system moves (0, the default,
// restores 1 GiB), so that a test sees large files handled in pieces without
// writing gigabytes.
void set_io_chunk_for_testing(std::size_t bytes);
// true: an input's ranges are copied through the buffer, as where the system
// refuses to copy between files itself (false, the default: it is asked).
void set_buffered_copy_for_testing(bool buffered);
// Called once an input's bytes are mapped to be seen in place, before they
// are looked at (nullptr, the default: nothing): a test shortens the file
// there.
void set_in_place_hook_for_testing(void (*hook)());
// Bytes of inputs that the system has copied between files itself, in this
// process so far.
std::uint64_t system_copied_bytes_for_testing();

// repair_into acts as if the plan ran out of memory for inputs larger than
// `bytes` (none, the default: no such limit).
void set_plan_memory_limit_for_testing(std::optional<std::uint64_t> bytes);

}  // namespace nelvo::detail
