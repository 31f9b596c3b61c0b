/*
 * Words the lines for a batch that checks its files without writing copies. A line for a file and
 * the tally for the batch both rest on messages::check_verdict, so a file's word and the column it
 * is counted in agree. The summary is built from the tally and the number of results.
 */
#include "check_lines.h"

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
    const messages::CheckVerdict verdict = messages::check_verdict(result);
    // Each word is padded to ten characters. FAIL stands for two verdicts, not checked and cannot
    // be repaired; the sentence after the name tells them apart.
    const char* const word = verdict == messages::CheckVerdict::undamaged ? "UNDAMAGED "
                             : verdict == messages::CheckVerdict::damaged ? "DAMAGED   "
                                                                          : "FAIL      ";
    return word + base_name(input_path) + " -- " + std::string(sentence);
}

CheckTally check_tally(const BatchResults& results) {
    CheckTally tally;
    for (const auto& [input, result] : results) {
        // Each known verdict raises one counter, so the four add up to the number of results that
        // the summary names first.
        switch (messages::check_verdict(result)) {
            case messages::CheckVerdict::undamaged:
                ++tally.undamaged;
                break;
            case messages::CheckVerdict::damaged:
                ++tally.damaged;
                break;
            case messages::CheckVerdict::not_checked:
                ++tally.not_checked;
                break;
            case messages::CheckVerdict::cannot_be_repaired:
                ++tally.cannot_be_repaired;
                break;
        }
    }
    return tally;
}

std::string check_summary_line(const BatchResults& results) {
    const CheckTally tally = check_tally(results);
    std::string line = "\nChecked " + std::to_string(results.size()) +
                       " file(s): " + std::to_string(tally.undamaged) + " not damaged, " +
                       std::to_string(tally.damaged) + " damaged, " +
                       std::to_string(tally.cannot_be_repaired) + " cannot be repaired";
    // Added before the full stop, and only when it counts something, so a batch without locked
    // files gets no ", 0 not checked" at its end.
    if (tally.not_checked > 0)
        line += ", " + std::to_string(tally.not_checked) + " not checked without a password";
    return line + ".";
}

}  // namespace nelvo::report
