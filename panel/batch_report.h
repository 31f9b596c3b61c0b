// The report of a finished batch, as a file the user keeps: plain text, or
// JSON Lines (one object a file, then the summary).
#pragma once

#include <string>

#include "pdf_repair.h"

namespace nelvo {

// The result line of each file, with its plain sentence, every note and the
// copy's path under it; then the summary line.
std::string batch_text_report(const BatchResults& results);
// One JSON object a line: "type": "file" for each file, then "type":
// "summary".
std::string batch_json_report(const BatchResults& results);

}  // namespace nelvo
