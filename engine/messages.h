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
// {kept}, {total}, {lost_pages}, {mended}, {left_out} and {size} as counts
// ("2,000"), {root} as a plain number, {name} as it stands.
std::string fill(std::string_view text, const Figures& figures);

std::string note_text(Reason reason, const Figures& figures = {});
// The notes of an outcome, in order.
std::vector<std::string> note_texts(const RepairOutcome& outcome);

// The log line of a copy, once the scan has found the objects and the root:
// "Found {objects} object(s); using object {root} as the document root."
std::string root_found_line(const RepairOutcome& outcome);

// For the question before a batch: how many files already in the output
// folder the copies would replace, and how many read-only ones they meet.
std::string existing_files_text(std::size_t replaced, std::size_t read_only);

}  // namespace nelvo::messages
