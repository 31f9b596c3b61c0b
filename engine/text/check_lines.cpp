#include "check_lines.h"

#include <algorithm>

#include "messages.h"
#include "report_lines.h"

namespace nelvo::report {

std::string check_start_line(std::size_t file_count) {
    return "Checking " + std::to_string(file_count) + " file(s)...";
}

std::string file_check_line(const std::filesystem::path& input_path) {
    return "Checking " + base_name(input_path) + "...";
}

std::string check_line(const std::filesystem::path& input_path, const RepairResult& result) {
    return check_line(input_path, result, messages::check_sentence(result));
}

std::string check_line(const std::filesystem::path& input_path, const RepairResult& result,
                       std::string_view sentence) {
    // One width for the three words, so that the names line up.
    const char* const word = result.undamaged()  ? "UNDAMAGED "
                             : result.has_copy() ? "DAMAGED   "
                                                 : "FAIL      ";
    return word + base_name(input_path) + " -- " + std::string(sentence);
}

std::string check_summary_line(const BatchResults& results) {
    const auto count = [&](auto wanted) {
        return std::to_string(std::count_if(results.begin(), results.end(),
                                            [&](const auto& pair) { return wanted(pair.second); }));
    };
    const std::string locked =
        count([](const RepairResult& r) { return messages::needs_password(r); });
    return "\nChecked " + std::to_string(results.size()) +
           " file(s): " + count([](const RepairResult& r) { return r.undamaged(); }) +
           " not damaged, " +
           count([](const RepairResult& r) { return r.has_copy() && !r.undamaged(); }) +
           " damaged, " + count([](const RepairResult& r) {
               return !r.has_copy() && !messages::needs_password(r);
           }) +
           " cannot be repaired" +
           (locked != "0" ? ", " + locked + " not checked without a password." : std::string("."));
}

}  // namespace nelvo::report
