// The lines a batch shows its user, in the window's log and on the command
// line.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_repair.h"

namespace nelvo::report {

// A name's text as a line may show it: a control character, a backslash and
// a byte that is no part of valid UTF-8 are written as escapes ("\n", "\t",
// "\r", "\\", "\x1b", "\xff"; a control character beyond ASCII as
// "\u0085"), so that no name can begin a line of its own or change what a
// terminal shows. Everything else stays as it is. With `keep_backslashes`
// (for a Windows path, where a backslash parts its folders), a backslash
// stays too.
std::string shown_text(std::string_view text, bool keep_backslashes = false);
// Whether `text` is valid UTF-8 throughout.
bool is_valid_utf8(std::string_view text);
// `text` with each byte that is no part of valid UTF-8 replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);
// The last component of a path, as UTF-8, escaped (shown_text).
std::string base_name(const std::filesystem::path& path);
// The whole path as given, escaped (shown_text); on Windows its separators
// stay as they are.
std::string shown_path(const std::filesystem::path& path);

// "Repairing {n} file(s)..."
std::string batch_start_line(std::size_t file_count);
// "Repairing {name}..."
std::string file_start_line(const std::filesystem::path& input_path);
// "Stopping..."
std::string stopping_line();
// The first note of a result, or "repaired" / "could not be repaired" when
// it has none.
std::string result_note(const RepairResult& result);
// For each input of a batch: whether another input of it has the same base
// name, so that its lines name the input by its path.
std::vector<bool> shared_base_names(const std::vector<std::filesystem::path>& inputs);
// "OK  {name} -- {note} ({kept} of {total} pages)", "PART {name} -- ..."
// (partly recovered) or "FAIL {name} -- {note}", with result_note; the pages
// only when the document's number of pages is known. {name} is the input's
// base name, or, when the copy's name differs from it or `shares_name`
// (another input of the batch has the same base name), the input's path as
// given followed by " -> {copy's name}" when a copy was written.
std::string result_line(const std::filesystem::path& input_path, const RepairResult& result,
                        bool shares_name = false);
// The same line in another language: `note` in place of result_note's, and
// `pages`, a template with {kept} and {total}, in place of "({kept} of
// {total} pages)". The words OK, PART and FAIL stay, for those who read the
// lines by program.
std::string result_line(const std::filesystem::path& input_path, const RepairResult& result,
                        bool shares_name, std::string_view note, std::string_view pages);
// "\nDone. {ok} of {processed} file(s) repaired.", with ", {k} partly
// recovered" before the full stop when k is above 0: the leading line feed
// leaves an empty line before it.
std::string summary_line(const BatchResults& results);
// After the summary of a stopped batch: "{n} file(s) not started." (an
// empty text when n is 0).
std::string not_started_line(std::size_t not_started);
// "ERROR: {message}"
std::string error_line(const std::string& message);
// After the error that ended a batch: "Copies written before the error:
// {name}, {name}." with the copies' names, or "No copy was written before
// the error."
std::string copies_written_line(const BatchResults& results);

}  // namespace nelvo::report
