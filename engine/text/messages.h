// Every sentence the engine says to a user, in one place: the one map from a
// reason and its figures to the sentence. Plain ASCII: " -- " stands for a
// dash.
//
// Each sentence is a template with named figures ("Found {objects}
// object(s)..."), marked with NELVO_TRANSLATE_NOOP so that Qt's lupdate
// finds it (run it with -tr-function-alias
// QT_TRANSLATE_NOOP+=NELVO_TRANSLATE_NOOP): a front end translates the
// template in the context MESSAGES_CONTEXT and then fills it in with fill().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.h"

// Marks a template for translation; expands to the template itself, as
// QT_TRANSLATE_NOOP does, so that the engine needs no Qt.
#define NELVO_TRANSLATE_NOOP(context, text) text

namespace nelvo::messages {

// The translation context of every template here.
inline constexpr const char* MESSAGES_CONTEXT = "nelvo::messages";

// 2000 reads "2,000".
std::string format_count(std::uint64_t count);

// The template of a reason's note with these figures (a partly recovered
// copy's note depends on whether the number of pages is known).
std::string_view note_template(Reason reason, const Figures& figures);
// A template with its figures put in: {objects}, {packed}, {missing},
// {kept}, {total}, {lost_pages}, {mended}, {left_out}, {changed}, {size},
// {signatures}, {matching}, {unchecked}, {other_broken} and {after_signing}
// as counts ("2,000"), {root} and {signature} as plain numbers, {name},
// {field} and {reason} (the system's words for a failure) as they stand.
std::string fill(std::string_view text, const Figures& figures);

std::string note_text(Reason reason, const Figures& figures = {});
// The notes of an outcome, in order.
std::vector<std::string> note_texts(const RepairOutcome& outcome);

// The plain sentence of an outcome: what came of the file, in words a user
// without any knowledge of PDF can act on ("The file is empty (0 bytes).").
// plain_template gives it for translation; fill() puts the figures in.
std::string_view plain_template(const RepairOutcome& outcome);
std::string plain_sentence(const RepairOutcome& outcome);

// What a check says of a file (BatchOptions::check_only): that it is not
// damaged, or what a repair would keep, or, for a file that a repair would
// not copy, "Cannot be repaired. " and its plain sentence; for a file that
// could not be read, its note.
std::string_view check_template(const RepairOutcome& outcome);
// What a check finds of a file: not damaged, damaged (a repair would copy
// it), not checked (no copy, and its password was not given, wrong, or the
// file skipped), or beyond repair.
enum class CheckVerdict { undamaged, damaged, not_checked, cannot_be_repaired };
CheckVerdict check_verdict(const RepairOutcome& outcome);
std::string check_sentence(const RepairOutcome& outcome);

// The log line of a copy, once the scan has found the objects and the root:
// "Found {objects} object(s); using object {root} as the document root."
std::string root_found_line(const RepairOutcome& outcome);
// Its template, for translation.
std::string_view root_found_template(const RepairOutcome& outcome);

// For the question before a batch: how many files already in the output
// folder the copies would replace, and how many read-only ones they meet.
std::string existing_files_text(std::size_t replaced, std::size_t read_only);

// Failures of the file system.

// `{action} "{path}": {reason}`, the text of every failure of the file
// system. `path` is the path's text as messages show it.
std::string file_failure(std::string_view action, std::string_view path, std::string_view reason);

// The actions.
extern const std::string_view cannot_read;
extern const std::string_view cannot_write;
extern const std::string_view cannot_create_folder;

// Why an input is not read.
extern const std::string_view folder_reason;
extern const std::string_view not_regular_file_reason;
// When the system gives no reason of its own.
extern const std::string_view not_opened_reason;
extern const std::string_view size_unknown_reason;
extern const std::string_view not_read_reason;

// Why a copy is not written (the last four: when the system gives no reason
// of its own).
extern const std::string_view appeared_meanwhile_reason;
extern const std::string_view not_created_reason;
extern const std::string_view not_written_reason;
extern const std::string_view permissions_not_set_reason;
extern const std::string_view not_flushed_reason;
// `drive` is the drive's name, as "X:".
std::string missing_drive_reason(std::string_view drive);

// What Windows' own errors mean for a file; `name` is the file's name
// without its extension.
std::string reserved_name_reason(std::string_view name);
extern const std::string_view too_long_for_windows_reason;
extern const std::string_view open_elsewhere_reason;
extern const std::string_view read_only_reason;
extern const std::string_view access_denied_reason;
extern const std::string_view folder_missing_reason;
extern const std::string_view name_not_allowed_reason;
extern const std::string_view disk_full_reason;
extern const std::string_view write_protected_reason;
extern const std::string_view drive_not_ready_reason;
extern const std::string_view name_taken_reason;

}  // namespace nelvo::messages
