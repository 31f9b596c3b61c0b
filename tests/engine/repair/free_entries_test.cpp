// What the copy's index leaves free: old cross-reference streams, and the
// incomplete objects that nothing in the copy reaches from its trailer;
// everything the copy reaches keeps its entry, whole or not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages.h"
#include "object_stream_pdf.h"
#include "repair_plan.h"

namespace nelvo::detail {
namespace {

using nelvo::testing::object_stream;

const std::string HEAD = "%PDF-1.5\n";
const std::string CATALOG = "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
const std::string PAGES = "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
const std::string PAGE =
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [4 0 R] >>\nendobj\n";
const std::string LINK = "4 0 obj\n<< /Subtype /Link /Rect [0 0 5 5] >>\nendobj\n";
const std::string TRAILER = "trailer\n<< /Root 1 0 R >>\n";

// An object that does not read whole.
std::string broken(int number) {
    return std::to_string(number) + " 0 obj\n<< /Broken [1 2 >>\nendobj\n";
}

// The states of the classic table's entries from 1 on: 'n' in use, 'f' free.
std::string entry_states(const RepairPlan& plan) {
    const std::size_t table = plan.suffix.find("xref\n0 ");
    if (table == std::string::npos) return "no table";
    const std::size_t size_end = plan.suffix.find('\n', table + 7);
    const std::size_t size = std::stoull(plan.suffix.substr(table + 7, size_end - table - 7));
    std::string states;
    for (std::size_t k = 1; k < size; ++k) states += plan.suffix[size_end + 1 + 20 * k + 17];
    return states;
}

struct FreeCase {
    const char* name;
    std::string data;
    std::string states;  // of entries 1, 2, ... in the new table
    std::uint64_t freed;
    friend void PrintTo(const FreeCase& c, std::ostream* os) { *os << c.name; }
};

class FreeEntriesTest : public ::testing::TestWithParam<FreeCase> {};

TEST_P(FreeEntriesTest, OnlyWhatTheCopyReachesOfTheDamageIsListed) {
    const RepairPlan plan = plan_repair(GetParam().data);
    ASSERT_TRUE(plan.has_copy()) << messages::note_texts(plan).front();
    EXPECT_EQ(entry_states(plan), GetParam().states);
    EXPECT_EQ(plan.figures.freed, GetParam().freed);
}

INSTANTIATE_TEST_SUITE_P(
    Crafted, FreeEntriesTest,
    ::testing::Values(
        FreeCase{"nothing_damaged", HEAD + CATALOG + PAGES + PAGE + LINK + TRAILER, "nnnn", 0},
        FreeCase{
            "incomplete_object_nothing_names",
            HEAD + CATALOG + PAGES + PAGE + LINK + broken(5) + "6 0 obj\n(six)\nendobj\n" + TRAILER,
            "nnnnfn", 1},
        // The table ends at its highest entry in use.
        FreeCase{"highest_number_left_free",
                 HEAD + CATALOG + PAGES + PAGE + LINK + broken(9) + TRAILER, "nnnn", 1},
        // Object 6 is whole and kept, though nothing names it; the broken
        // object it names is not reached from the trailer.
        FreeCase{"named_only_by_an_object_nothing_reaches",
                 HEAD + CATALOG + PAGES + PAGE + LINK + broken(5) +
                     "6 0 obj\n<< /Next 5 0 R >>\nendobj\n" + TRAILER,
                 "nnnnfn", 1},
        // Every reference counts, a link's as well: the copy shows object 5
        // wherever a reader follows the link.
        FreeCase{"reached_through_a_link",
                 HEAD + CATALOG + PAGES + PAGE +
                     "4 0 obj\n<< /Subtype /Link /Rect [0 0 5 5] /Dest [5 0 R /Fit] >>\nendobj\n" +
                     broken(5) + TRAILER,
                 "nnnnn", 0},
        FreeCase{"reached_from_the_catalog",
                 HEAD + "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>\nendobj\n" +
                     PAGES + PAGE + LINK + broken(5) + TRAILER,
                 "nnnnn", 0},
        FreeCase{"reached_from_the_information_dictionary",
                 HEAD + CATALOG + PAGES + PAGE + LINK + broken(5) +
                     "6 0 obj\n<< /Title 5 0 R >>\nendobj\ntrailer\n<< /Root 1 0 R /Info 6 0 R "
                     ">>\n",
                 "nnnnnn", 0},
        // Old cross-reference streams, whole or cut off in their dictionary.
        FreeCase{"old_cross_reference_stream",
                 HEAD + CATALOG + PAGES + PAGE + LINK +
                     "6 0 obj\n<< /Type /XRef /Size 7 /W [1 1 1] /Root 1 0 R /Length 3 >>\n"
                     "stream\n\x01\x01\x01\nendstream\nendobj\n",
                 "nnnn", 1},
        FreeCase{"cross_reference_stream_cut_in_its_dictionary",
                 HEAD + CATALOG + PAGES + PAGE + LINK +
                     "6 0 obj\n<< /Type /XRef /Size 7 /Root 1 0 R /ID [<0a1b",
                 "nnnn", 1},
        // Page 5 is cut off: the new tree lists page 3 alone, and nothing
        // reaches the lost page any more.
        FreeCase{"lost_page_of_a_partly_recovered_copy",
                 HEAD + CATALOG +
                     "2 0 obj\n<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>\nendobj\n" + PAGE +
                     LINK + "5 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0",
                 "nnnn", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// In a copy with object streams, an incomplete packed object that nothing
// reaches gets a free row too, while its stream keeps its entry for the
// members that are used.
TEST(FreeEntriesTest, PackedObjectNothingReaches) {
    const std::string data =
        HEAD + CATALOG +
        object_stream(5, {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"},
                          {6, "[1 2"}}) +
        TRAILER;
    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.repaired()) << messages::note_texts(plan).front();
    EXPECT_EQ(plan.figures.freed, 1u);
    EXPECT_EQ(plan.figures.packed, 3u);
}

}  // namespace
}  // namespace nelvo::detail
