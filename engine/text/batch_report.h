// The report of a batch to keep: each file's outcome in full, as JSON Lines
// (for scripts, and the command line's --json) or as text (for a person).
// The window's saved report and the command line write the same records.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "pdf_repair.h"

namespace nelvo::report {

// How a batch ended, beside its results.
struct BatchEnd {
    std::size_t files = 0;  // the inputs of the batch, started or not
    // The failure that ended it, as its message says; none when it
    // completed or was stopped.
    std::optional<std::string> error;
    // The batch only checked its files (BatchOptions::check_only): its
    // report says what a repair would do, and that no copy was written.
    bool checked_only = false;
};

// One file's record, a JSON object on one line (no line end):
//   "type": "file", "input", "output" (null without a copy), "outcome"
//   ("repaired", "partly_recovered", "not_repaired"), "reason" (the first
//   reason's name, null without one), "reasons" (every reason's name),
//   "plain" (the plain sentence), "undamaged" (the file needed nothing but
//   a new table), "notes", "pages_kept", "pages_total",
//   "objects_found", "bytes" (the input's size); "input_hex" / "output_hex"
//   (the name's bytes in hex) when the name is not valid UTF-8, the name
//   itself then holding U+FFFD for each byte that is not.
std::string file_json(const std::filesystem::path& input, const RepairResult& result);
// The batch's last record: "type": "summary", "files", "repaired",
// "partly_recovered", "not_repaired", "not_started", "error" when a
// failure ended the batch, and "checked_only": true for a batch that only
// checked its files.
std::string summary_json(const BatchResults& results, const BatchEnd& end);
// Every file's record, then the summary, each on a line of its own.
std::string json_report(const BatchResults& results, const BatchEnd& end);

// A person's report: for each file its result line, its plain sentence,
// all its notes, its pages and its copy's name; then the summary, the files
// not started and the error, if there was one. A check's report has each
// file's check line and the check's summary instead.
std::string text_report(const BatchResults& results, const BatchEnd& end);

}  // namespace nelvo::report
