// The sentences that tests expect, by the reason and the figures that make
// them: each is the engine's own text for that outcome, so a test names the
// outcome it expects and never copies the English.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "messages.h"
#include "outcome.h"
#include "path_text.h"

namespace nelvo::expected {

// Each helper fills in the figures its reason needs and leaves the others at their defaults, then
// gets the sentence from messages::note_text through this function. The two log line helpers
// instead build a whole RepairOutcome and ask messages::root_found_line. Where several reasons
// could apply, the helper picks one from the flags it is given. A change of wording in the engine
// therefore reaches the expected text without an edit here.
inline std::string note(Reason reason, Figures figures = {}) {
    return messages::note_text(reason, figures);
}
inline std::string other_security_handler_note(std::string handler, std::uint64_t objects = 0) {
    Figures figures;
    figures.objects_found = objects;
    figures.security_handler = std::move(handler);
    return note(Reason::other_security_handler, figures);
}
// The starting point for helpers that report a count: it sets objects_found alone, and they add
// root or packed to the copy they receive.
inline Figures objects(std::uint64_t count) {
    Figures figures;
    figures.objects_found = count;
    return figures;
}

inline std::string no_objects_note() { return note(Reason::no_objects); }
inline std::string no_root_note(std::uint64_t count) {
    return note(Reason::no_root, objects(count));
}
inline std::string rebuilt_note(std::uint64_t count, std::uint64_t root) {
    Figures figures = objects(count);
    figures.root = root;
    return note(Reason::rebuilt_table, figures);
}
// The three numbers share one type, so the compiler accepts them in any order.
// packed_rebuilt_note(12, 9, 1) means 12 objects found, 9 packed and root 1.
inline std::string packed_rebuilt_note(std::uint64_t count, std::uint64_t packed,
                                       std::uint64_t root) {
    Figures figures = objects(count);
    figures.packed = packed;
    figures.root = root;
    return note(Reason::rebuilt_stream, figures);
}
// The log line is made from an outcome, not from a reason and figures, so the reason goes into the
// outcome's list. The root is set afterwards because objects() fills in the count alone.
inline std::string root_log_line(std::uint64_t count, std::uint64_t root) {
    RepairOutcome outcome{Outcome::repaired, {Reason::rebuilt_table}, objects(count), {}};
    outcome.figures.root = root;
    return messages::root_found_line(outcome);
}
// Differs from root_log_line in its reason, rebuilt_stream, and in the packed count it carries.
inline std::string packed_root_log_line(std::uint64_t count, std::uint64_t packed,
                                        std::uint64_t root) {
    RepairOutcome outcome{Outcome::repaired, {Reason::rebuilt_stream}, objects(count), {}};
    outcome.figures.packed = packed;
    outcome.figures.root = root;
    return messages::root_found_line(outcome);
}
inline std::string header_note() { return note(Reason::header_added); }
inline std::string number_bound_note(std::uint64_t count) {
    return note(Reason::numbers_beyond_bound, objects(count));
}
inline std::string object_streams_note() { return note(Reason::object_streams_unreadable); }
inline std::string encrypted_object_streams_note() {
    return note(Reason::encrypted_object_streams);
}
inline std::string needs_password_note() { return note(Reason::needs_password); }
inline std::string encrypted_note() { return note(Reason::encryption_key_lost); }
inline std::string offset_digits_note() { return note(Reason::offsets_too_long); }
inline std::string output_is_input_note() { return note(Reason::output_is_input); }
// The name goes through detail::path_text, since the figures hold text and not a path.
inline std::string read_only_output_note(const std::filesystem::path& name) {
    Figures figures;
    figures.file_name = detail::path_text(name);
    return note(Reason::read_only_output, figures);
}
inline std::string too_large_note(std::uint64_t size) {
    Figures figures;
    figures.input_size = size;
    return note(Reason::too_large, figures);
}
inline std::string input_changed_note() { return note(Reason::input_changed); }
inline std::string input_unreadable_note(const std::string& reason) {
    Figures figures;
    figures.system_reason = reason;
    return note(Reason::input_unreadable, figures);
}
// A cut-off file takes precedence over damage: with both flags true the reason is cut_off. Damage
// alone gives damaged_objects, and neither flag gives missing_objects.
inline std::string lost_objects_note(std::uint64_t lost, bool cut_off, bool damaged) {
    Figures figures;
    figures.objects_missing = lost;
    return note(cut_off   ? Reason::cut_off
                : damaged ? Reason::damaged_objects
                          : Reason::missing_objects,
                figures);
}
inline std::string no_page_tree_note() { return note(Reason::no_page_tree); }
inline std::string no_pages_note() { return note(Reason::no_pages); }
// Uses the same precedence as lost_objects_note, with the partly_ reasons. For example, (3, 5,
// false, true) gives partly_damaged with 3 pages kept out of 5.
inline std::string partly_recovered_note(std::uint64_t kept, std::uint64_t pages_in_file,
                                         bool cut_off, bool damaged) {
    Figures figures;
    figures.pages_kept = kept;
    figures.pages_total = pages_in_file;
    return note(cut_off   ? Reason::partly_cut_off
                : damaged ? Reason::partly_damaged
                          : Reason::partly_missing,
                figures);
}
inline std::string cut_inside_update_note(std::uint64_t changes_lost) {
    Figures figures;
    figures.changes_lost = changes_lost;
    return note(Reason::cut_inside_update, figures);
}
// Takes the number of objects left out, held in left_out, whereas number_bound_note puts its count
// in objects_found under a different reason.
inline std::string beyond_bound_note(std::uint64_t left_out) {
    Figures figures;
    figures.left_out = left_out;
    return note(Reason::left_out_beyond_bound, figures);
}

}  // namespace nelvo::expected
