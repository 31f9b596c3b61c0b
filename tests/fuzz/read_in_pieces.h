// The plan of bytes read the way a file is read: through a source that is
// not memory, in pieces of a given size. Reading in pieces must change
// nothing, so the plan must equal the one of the same bytes in memory.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "byte_window.h"
#include "messages.h"
#include "repair_plan.h"
#include "syntax_testing.h"

namespace nelvo::testing {

inline detail::RepairPlan plan_read_in_pieces(std::string_view input, std::size_t piece) {
    detail::ByteSource source;
    source.size = input.size();
    source.read = [input](std::uint64_t offset, std::span<char> out) {
        input.copy(out.data(), out.size(), static_cast<std::size_t>(offset));
    };
    detail::set_piece_size_for_testing(piece);
    detail::RepairPlan plan = detail::plan_repair(source);
    detail::set_piece_size_for_testing(0);
    return plan;
}

// What differs between two plans of the same input, or empty.
inline std::string plan_difference(const detail::RepairPlan& a, const detail::RepairPlan& b) {
    if (a.repaired() != b.repaired()) return "repaired";
    if (a.partly_recovered() != b.partly_recovered()) return "partly recovered";
    if (a.figures.objects_found != b.figures.objects_found) return "objects found";
    if (messages::note_texts(a) != messages::note_texts(b)) return "notes";
    if (messages::root_found_line(a) != messages::root_found_line(b)) return "log line";
    if (a.figures.root != b.figures.root) return "root";
    if (static_cast<const RepairOutcome&>(a) != b) return "outcome";
    if (a.prefix != b.prefix) return "prefix";
    if (a.suffix != b.suffix) return "suffix";
    return {};
}

}  // namespace nelvo::testing
