/*
 * Renders the results of a batch either as JSON Lines or as indented text for a person. For JSON,
 * each result becomes one ordered object, its texts are forced into valid UTF-8, and a summary
 * record follows the files. For text, each result becomes a block of lines whose first line
 * depends on whether the batch only checked its files, and the summary, the error or the count of
 * files not started come last. The sentences themselves come from the messages and the line
 * helpers, so both forms tell the same story from the same results.
 */
#include "batch_report.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "check_lines.h"
#include "messages.h"
#include "path_text.h"
#include "report_lines.h"

namespace nelvo::report {

namespace {

// Fields in the order the README lists them, "type" first.
using json = nlohmann::ordered_json;

std::string_view outcome_name(Outcome outcome) {
    switch (outcome) {
        case Outcome::repaired:
            return "repaired";
        case Outcome::partly_recovered:
            return "partly_recovered";
        case Outcome::not_repaired:
            return "not_repaired";
    }
    // Reached only with a value outside the enumerators; the record then still carries one of the
    // three documented names.
    return "not_repaired";
}

std::string hex_of(std::string_view bytes) {
    constexpr char HEX[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // char may be signed: a byte such as 0xE9 would be negative, and shifting it would index
        // outside the table. As unsigned it gives the digits e and 9.
        const auto byte = static_cast<unsigned char>(c);
        hex += HEX[byte >> 4];
        hex += HEX[byte & 0x0F];
    }
    return hex;
}

// Sets `record[key]` to the path's text, and `record[key + "_hex"]` to its
// bytes when they are not valid UTF-8.
void put_path(json& record, const std::string& key, const std::filesystem::path& path) {
    const std::string text = detail::path_text(path);
    // A valid path gets one field. Otherwise the replaced text no longer identifies the file,
    // since different bytes can turn into the same U+FFFD, and the hex field keeps the exact bytes
    // for scripts.
    if (is_valid_utf8(text)) {
        record[key] = text;
        return;
    }
    record[key] = replace_invalid_utf8(text);
    record[key + "_hex"] = hex_of(text);
}

// Our own texts hold the names they quote as they are: made valid before
// they go into JSON, which takes UTF-8 alone.
std::string valid(std::string_view text) { return replace_invalid_utf8(text); }

// dump() without an indent puts the whole object on one line, escaping line feeds inside strings,
// as JSON Lines needs. It throws on invalid UTF-8, which is why texts taken from files pass
// through valid() or put_path first.
std::string line_of(const json& record) { return record.dump(); }

json signatures_json(const std::vector<SignatureRecord>& signatures) {
    json list = json::array();
    for (const SignatureRecord& signature : signatures) {
        json entry = json::object();
        // An empty name becomes null, so a script can tell an unknown field or signer from a text.
        entry["field"] =
            signature.field_name.empty() ? json(nullptr) : json(valid(signature.field_name));
        entry["signer"] = signature.signer.empty() ? json(nullptr) : json(valid(signature.signer));
        entry["kind"] = signature.kind == SignatureKind::timestamp ? "timestamp" : "signature";
        entry["byte_range_ok"] = signature.byte_range_ok;
        entry["digest_checked"] = signature.digest_checked;
        entry["valid_before"] = signature.matched_before;
        entry["valid_in_copy"] = signature.matches_in_copy;
        list.push_back(std::move(entry));
    }
    return list;
}

// "Signature 1 (field Approval, signed by Ann Smith): matches in the copy"
std::string signature_text(std::size_t ordinal, const SignatureRecord& signature) {
    std::string text = (signature.kind == SignatureKind::timestamp ? "Timestamp " : "Signature ") +
                       std::to_string(ordinal);
    // The parts are joined only when present: with a field and a signer it reads "field Approval,
    // signed by Ann Smith", with a signer alone there is no leading comma, and with neither no
    // parentheses are written.
    std::string about;
    if (!signature.field_name.empty()) about = "field " + signature.field_name;
    if (!signature.signer.empty()) {
        about += (about.empty() ? "" : ", ") + std::string("signed by ") + signature.signer;
    }
    if (!about.empty()) text += " (" + about + ")";
    // The order matters: a signature that did not match beforehand is reported as such whatever
    // the copy does to it, so the copy is not blamed for older damage.
    if (!signature.matched_before) return text + ": did not match the damaged file already";
    if (!signature.matches_in_copy) return text + ": no longer matches in the copy";
    return text + (signature.digest_checked
                       ? ": matches in the copy"
                       : ": its byte ranges are kept; its digest was not checked");
}

}  // namespace

std::string file_json(const std::filesystem::path& input, const RepairResult& result) {
    json record = json::object();
    // The ordered object writes its fields in the order they are first assigned, so moving an
    // assignment below changes the record's layout.
    record["type"] = "file";
    put_path(record, "input", input);
    if (result.output_path) {
        put_path(record, "output", *result.output_path);
    } else {
        record["output"] = nullptr;
    }
    record["outcome"] = outcome_name(result.outcome);
    // The first reason stands as the main one, so the order in result.reasons is part of the
    // output. The explicit json on both sides gives the conditional one type.
    record["reason"] =
        result.reasons.empty() ? json(nullptr) : json(reason_name(result.reasons.front()));
    json reasons = json::array();
    for (const Reason reason : result.reasons) reasons.push_back(reason_name(reason));
    record["reasons"] = std::move(reasons);
    record["plain"] = valid(messages::plain_sentence(result));
    record["undamaged"] = result.undamaged();
    json notes = json::array();
    for (const std::string& note : messages::note_texts(result)) notes.push_back(valid(note));
    record["notes"] = std::move(notes);
    record["pages_kept"] = result.figures.pages_kept;
    record["pages_total"] = result.figures.pages_total;
    record["objects_found"] = result.figures.objects_found;
    record["bytes"] = result.input_bytes;
    record["signatures"] = signatures_json(result.signatures);
    return line_of(record);
}

std::string summary_json(const BatchResults& results, const BatchEnd& end) {
    // Each call walks all results once. Files that were never started have no result and so fall
    // under none of the three outcomes.
    const auto count = [&](Outcome outcome) {
        return static_cast<std::size_t>(
            std::count_if(results.begin(), results.end(),
                          [&](const auto& pair) { return pair.second.outcome == outcome; }));
    };
    json record = json::object();
    record["type"] = "summary";
    record["files"] = end.files;
    record["repaired"] = count(Outcome::repaired);
    record["partly_recovered"] = count(Outcome::partly_recovered);
    record["not_repaired"] = count(Outcome::not_repaired);
    // The sizes are unsigned, so the comparison keeps the difference from wrapping. With 5 files
    // and 3 results it gives 2.
    record["not_started"] = end.files > results.size() ? end.files - results.size() : 0;
    if (end.error) record["error"] = valid(*end.error);
    if (end.checked_only) record["checked_only"] = true;
    return line_of(record);
}

std::string json_report(const BatchResults& results, const BatchEnd& end) {
    std::string report;
    for (const auto& [input, result] : results) report += file_json(input, result) + "\n";
    return report + summary_json(results, end) + "\n";
}

std::string text_report(const BatchResults& results, const BatchEnd& end) {
    std::vector<std::filesystem::path> inputs;
    inputs.reserve(results.size());
    for (const auto& pair : results) inputs.push_back(pair.first);
    // Computed over the whole batch at once, because whether a base name is shared depends on the
    // other inputs. Entry i belongs to results[i], which is why the loop below goes by index.
    const std::vector<bool> shared = shared_base_names(inputs);
    std::string report;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& [input, result] = results[i];
        if (end.checked_only) {
            report += check_line(input, result) + "\n";
        } else {
            report += result_line(input, result, shared[i]) + "\n";
            const std::string plain = messages::plain_sentence(result);
            if (!plain.empty()) report += "    " + shown_text(plain) + "\n";
        }
        for (const std::string& note : messages::note_texts(result)) {
            report += "    - " + shown_text(note) + "\n";
        }
        // A check's line has said what a repair would keep.
        if (!end.checked_only && result.has_copy() && result.figures.pages_total > 0) {
            report += "    Pages kept: " + messages::format_count(result.figures.pages_kept) +
                      " of " + messages::format_count(result.figures.pages_total) + "\n";
        }
        // Signatures are numbered from 1 in the order of the result's list.
        for (std::size_t k = 0; k < result.signatures.size(); ++k) {
            report += "    " + shown_text(signature_text(k + 1, result.signatures[k])) + "\n";
        }
        report += "    Input: " + shown_path(input) + "\n";
        report += result.output_path ? "    Copy: " + shown_path(*result.output_path) + "\n"
                                     : std::string("    No copy was written.\n");
        report += "\n";
    }
    // The summary's own line feed is the empty line after the last file.
    std::string summary = end.checked_only ? check_summary_line(results) : summary_line(results);
    // check_summary_line begins with a line feed meant for a log. Each file's block already ended
    // with an empty line, so keeping it would leave two.
    if (!summary.empty() && summary.front() == '\n') summary.erase(0, 1);
    report += summary + "\n";
    // An error takes the place of the line on files not started, which is written only when there
    // is no error and the line has a text.
    if (end.error) {
        report += error_line(*end.error) + "\n";
    } else if (const std::string line =
                   not_started_line(end.files > results.size() ? end.files - results.size() : 0);
               !line.empty()) {
        report += line + "\n";
    }
    return report;
}

}  // namespace nelvo::report
