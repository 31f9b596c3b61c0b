// The lines of a batch that only checks its files (BatchOptions::check_only),
// the same in the window's log and on the command line.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "pdf_repair.h"

namespace nelvo::report {

// "Checking {n} file(s)..."
std::string check_start_line(std::size_t file_count);
// "Checking {name}..."
std::string file_check_line(const std::filesystem::path& input_path);
// "UNDAMAGED {name} -- {sentence}" for a file that is not damaged,
// "DAMAGED   {name} -- {sentence}" for one that a repair would copy, and
// "FAIL      {name} -- {sentence}" for one that it would not, with
// messages::check_sentence.
std::string check_line(const std::filesystem::path& input_path, const RepairResult& result);
// The same line with `sentence`, in another language, in place of
// messages::check_sentence.
std::string check_line(const std::filesystem::path& input_path, const RepairResult& result,
                       std::string_view sentence);
// How many files of a check had each verdict.
struct CheckTally {
    std::size_t undamaged = 0;
    std::size_t damaged = 0;
    std::size_t not_checked = 0;
    std::size_t cannot_be_repaired = 0;
};
CheckTally check_tally(const BatchResults& results);
// "\nChecked {n} file(s): {u} not damaged, {d} damaged, {f} cannot be
// repaired.", the leading line feed leaving an empty line before it; before
// the full stop ", {p} not checked without a password" when some files
// could not be looked into without theirs.
std::string check_summary_line(const BatchResults& results);

}  // namespace nelvo::report
