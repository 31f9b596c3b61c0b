// Every sentence the engine says to a user, in one place. Plain ASCII: " -- "
// stands for a dash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace nelvo::messages {

// 2000 reads "2,000".
std::string format_count(std::uint64_t count);

std::string no_objects_note();
std::string no_root_note(std::uint64_t count);
std::string root_log_line(std::uint64_t count, std::uint64_t root);
std::string rebuilt_note(std::uint64_t count, std::uint64_t root);
std::string header_note();
// For a copy with objects inside object streams: how many of them there were.
std::string packed_root_log_line(std::uint64_t count, std::uint64_t packed, std::uint64_t root);
std::string packed_rebuilt_note(std::uint64_t count, std::uint64_t packed, std::uint64_t root);

std::string number_bound_note(std::uint64_t count);
std::string no_free_number_note();
std::string object_streams_note();
std::string encrypted_object_streams_note();
// An encrypted file that the empty user password does not open.
std::string needs_password_note();
std::string encrypted_note();
std::string offset_digits_note();
std::string output_is_input_note();
// `name` is the copy's file name, which a read-only file of the user's holds.
std::string read_only_output_note(const std::filesystem::path& name);
// `size` in bytes.
std::string too_large_note(std::uint64_t size);
// The input's size, time of last change or identity changed during its
// repair: another program wrote to it or put another file in its place.
std::string input_changed_note();

// For the question before a batch: how many files already in the output
// folder the copies would replace, and how many read-only ones they meet.
std::string existing_files_text(std::size_t replaced, std::size_t read_only);

// Objects that the pages need are missing or incomplete. `cut_off`: the file
// ends in the middle of an object; else `damaged`: some object's bytes do not
// read; else the objects are simply not in the file.
std::string lost_objects_note(std::uint64_t lost, bool cut_off, bool damaged);
// The catalog names no page tree that reads as one.
std::string no_page_tree_note();
// A page or node of the page tree is listed twice, or the tree loops.
std::string page_tree_loop_note();
// The page tree is deeper than any real one.
std::string page_tree_depth_note();
// The page tree holds no page.
std::string no_pages_note();
// A copy that keeps only the whole pages: how many, of how many when known
// (0 when not).
std::string partly_recovered_note(std::uint64_t kept, std::uint64_t pages_in_file, bool cut_off,
                                  bool damaged);
// Added to a copy's notes: objects defined anew, mended.
std::string mended_note(std::uint64_t mended);
// Added to a repaired copy's notes: objects left out of its index.
std::string beyond_bound_note(std::uint64_t left_out);

}  // namespace nelvo::messages
