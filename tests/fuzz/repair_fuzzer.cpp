// libFuzzer target: the whole repair of arbitrary bytes, in memory, through
// the same plan that repair_pdf writes to disk, and read again in pieces as
// a file is read. Any crash, leak, undefined
// behaviour or broken invariant of the copy aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "copy_invariants.h"
#include "read_in_pieces.h"
#include "repair_plan.h"

namespace {

// Inputs whose table would pass 10,000 entries are skipped: a header
// numbered in the millions costs a table of up to 160 MB, which slows the
// fuzzer to a crawl without reaching new code (a long table is built by the
// same loop as a short one; the corpus and the load run cover it). Numbers
// above the PDF limit are kept, since they take their own path.
constexpr std::uint64_t LARGEST_TABLE_FUZZED = 10'000;

bool builds_a_huge_table(std::string_view input) {
    for (const auto& [digits, object] : nelvo::testing::invariants::scan_headers(input)) {
        const auto number = nelvo::testing::invariants::value_of(digits, 7);
        if (number && *number > LARGEST_TABLE_FUZZED &&
            *number <= nelvo::testing::invariants::NUMBER_LIMIT) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    if (builds_a_huge_table(input)) return -1;  // not added to the corpus
    const nelvo::detail::RepairPlan plan = nelvo::detail::plan_repair(input);
    const std::string fault = nelvo::testing::copy_invariant_fault(input, plan);
    if (!fault.empty()) {
        std::fprintf(stderr, "broken invariant of the repaired copy: %s\n", fault.c_str());
        std::abort();
    }
    // Read as a file is, in small pieces: the same plan.
    const std::string difference =
        nelvo::testing::plan_difference(plan, nelvo::testing::plan_read_in_pieces(input, 5));
    if (!difference.empty()) {
        std::fprintf(stderr, "read in pieces, the plan differs: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
