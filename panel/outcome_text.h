// What the window says of an outcome, in the user's language: the engine's
// templates translated (context messages::MESSAGES_CONTEXT) and filled in,
// the details of one file, and the batch's report to keep.
#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>

#include "pdf_repair.h"

namespace nelvo {

// A reason's note, translated.
QString translated_note(Reason reason, const Figures& figures);
// Every note of an outcome, translated, in order.
QStringList translated_notes(const RepairOutcome& outcome);
// The plain sentence of an outcome, translated; for an outcome without a
// reason, the verdict in words.
QString translated_plain_sentence(const RepairOutcome& outcome);
// What a check says of a file, translated: whether it is damaged and what a
// repair would keep, or why it cannot be repaired.
QString translated_check_sentence(const RepairOutcome& outcome);
// "Repaired", "Partly recovered" or "Not repaired".
QString outcome_word(Outcome outcome);
// What a check found: "Not damaged", "Damaged", "Cannot be repaired", or
// "Not checked" for a file it could not look into without its password.
QString check_word(const RepairOutcome& outcome);

// Pages as ranges, "1-3, 5, 8-9"; empty for none.
QString page_ranges_text(const std::vector<PageRange>& ranges);
// The pages in 1..total that `kept` leaves out.
std::vector<PageRange> lost_pages(const std::vector<PageRange>& kept, std::uint64_t total);

// One line for each signature of a signed file: whom it names, and whether
// it still matches in the copy.
QStringList signature_lines(const std::vector<SignatureRecord>& signatures);

// Everything known of one file's outcome, line by line, for the details
// area: the plain sentence (or, for a check, what a repair would do), the
// notes, the signatures, the pages kept and lost, the copy.
QString outcome_details(const std::filesystem::path& input, const RepairResult& result,
                        bool checked_only = false);

}  // namespace nelvo
