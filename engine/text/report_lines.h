// The lines a batch shows its user, the same in the window's log and on the
// command line.
#pragma once

#include <filesystem>
#include <string>

#include "pdf_repair.h"

namespace nelvo::report {

// The last component of a path, as UTF-8.
std::string base_name(const std::filesystem::path& path);

// "Repairing {n} file(s)..."
std::string batch_start_line(std::size_t file_count);
// "Repairing {name}..."
std::string file_start_line(const std::filesystem::path& input_path);
// "Stopping..."
std::string stopping_line();
// The first note of a result, or "repaired" / "could not be repaired" when
// it has none.
std::string result_note(const RepairResult& result);
// "OK  {name} -- {note}", "PART {name} -- {note}" (partly recovered) or
// "FAIL {name} -- {note}", with result_note.
std::string result_line(const std::filesystem::path& input_path, const RepairResult& result);
// "\nDone. {ok} of {processed} file(s) repaired.", with ", {k} partly
// recovered" before the full stop when k is above 0: the leading line feed
// leaves an empty line before it.
std::string summary_line(const BatchResults& results);
// "ERROR: {message}"
std::string error_line(const std::string& message);

}  // namespace nelvo::report
