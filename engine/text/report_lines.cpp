#include "report_lines.h"

#include <algorithm>

#include "messages.h"
#include "path_text.h"

namespace nelvo::report {

std::string base_name(const std::filesystem::path& path) {
    return detail::path_text(path.filename());
}

std::string batch_start_line(std::size_t file_count) {
    return "Repairing " + std::to_string(file_count) + " file(s)...";
}

std::string file_start_line(const std::filesystem::path& input_path) {
    return "Repairing " + base_name(input_path) + "...";
}

std::string stopping_line() { return "Stopping..."; }

std::string result_note(const RepairResult& result) {
    if (!result.reasons.empty()) return messages::note_text(result.reasons.front(), result.figures);
    if (result.partly_recovered()) return "partly recovered";
    return result.repaired() ? "repaired" : "could not be repaired";
}

std::string result_line(const std::filesystem::path& input_path, const RepairResult& result) {
    const char* const word = result.repaired()           ? "OK  "
                             : result.partly_recovered() ? "PART "
                                                         : "FAIL ";
    return word + base_name(input_path) + " -- " + result_note(result);
}

std::string summary_line(const BatchResults& results) {
    const auto ok = std::count_if(results.begin(), results.end(),
                                  [](const auto& pair) { return pair.second.repaired(); });
    const auto part = std::count_if(results.begin(), results.end(), [](const auto& pair) {
        return pair.second.partly_recovered();
    });
    std::string line = "\nDone. " + std::to_string(ok) + " of " + std::to_string(results.size()) +
                       " file(s) repaired";
    if (part > 0) line += ", " + std::to_string(part) + " partly recovered";
    return line + ".";
}

std::string error_line(const std::string& message) { return "ERROR: " + message; }

}  // namespace nelvo::report
