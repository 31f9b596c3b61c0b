// The lines of the window's log, in the user's language: the same lines as
// the command line prints (engine/text/report_lines.h, check_lines.h), their
// words and the engine's sentences translated. The words OK, PART, FAIL,
// UNDAMAGED, DAMAGED and ERROR, and the names as the lines show them, stay.
#pragma once

#include <QString>
#include <cstddef>
#include <filesystem>

#include "pdf_repair.h"

namespace nelvo::log_lines {

// "Repairing {n} file(s)..." or, for a check, "Checking {n} file(s)...".
QString batch_start(std::size_t file_count, bool check_only);
// "Repairing {name}..." or "Checking {name}...".
QString file_start(const std::filesystem::path& input, bool check_only);
// "Found {objects} object(s); using object {root} as the document root."
QString root_found(const RepairOutcome& outcome);
QString stopping();
// One file's line: its result line, or for a check its check line.
QString result(const std::filesystem::path& input, const RepairResult& result, bool shares_name,
               bool check_only);
// The summary after the files' lines, led by a line feed (an empty line).
QString summary(const BatchResults& results, bool check_only);
// "{n} file(s) not started."; empty for none.
QString not_started(std::size_t count);
// The copies that a failure left in the output folder.
QString copies_written(const BatchResults& results);

}  // namespace nelvo::log_lines
