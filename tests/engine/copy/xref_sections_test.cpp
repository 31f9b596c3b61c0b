// The new section lists the numbers in use in subsections: its size follows
// the objects listed, not the highest number, for a classic table and for a
// cross-reference stream; and real readers open such copies cleanly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "messages.h"
#include "object_stream_pdf.h"
#include "pdf_repair.h"
#include "readers.h"
#include "repair_plan.h"
#include "temp_dir.h"
#include "test_pdf.h"

namespace nelvo::detail {
namespace {

namespace fs = std::filesystem;
using nelvo::testing::minimal_document;
using nelvo::testing::object_stream;
using nelvo::testing::Packed;
using Subsections = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

std::string plain_object(std::uint64_t number) {
    return std::to_string(number) + " 0 obj\n(filler)\nendobj\n";
}

// The catalog 1, its page tree 2 and page 3, then a plain object of each
// further number.
std::string classic_input(const std::vector<std::uint64_t>& further) {
    std::string data = "%PDF-1.4\n" + minimal_document();
    for (const std::uint64_t number : further) data += plain_object(number);
    return data;
}

// The same three objects packed in object stream 4.
std::string packed_input(const std::vector<std::uint64_t>& further) {
    std::string data =
        "%PDF-1.5\n" + object_stream(4, {{1, "<</Type/Catalog/Pages 2 0 R>>"},
                                         {2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
                                         {3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>"}});
    for (const std::uint64_t number : further) data += plain_object(number);
    return data;
}

// The classic table's subsections, read back; its entries must follow each
// line with nothing between them, and the trailer the closing LF.
struct ReadTable {
    Subsections subsections;
    std::string states;      // 'n' or 'f' for each entry listed, in order
    std::size_t length = 0;  // "xref" up to the closing LF
};

ReadTable read_table(const std::string& suffix) {
    ReadTable table;
    std::size_t pos = suffix.find("xref\n");
    if (pos == std::string::npos) return table;
    const std::size_t begin = pos;
    pos += 5;
    while (suffix[pos] != '\n') {
        const std::size_t space = suffix.find(' ', pos);
        const std::size_t end = suffix.find('\n', pos);
        const std::uint64_t first = std::stoull(suffix.substr(pos, space - pos));
        const std::uint64_t count = std::stoull(suffix.substr(space + 1, end - space - 1));
        table.subsections.emplace_back(first, count);
        pos = end + 1;
        for (std::uint64_t k = 0; k < count; ++k, pos += 20) table.states += suffix[pos + 17];
    }
    table.length = pos + 1 - begin;
    return table;
}

struct ClassicCase {
    const char* name;
    std::vector<std::uint64_t> further;
    Subsections subsections;
    std::string states;
    std::uint64_t size;
    friend void PrintTo(const ClassicCase& c, std::ostream* os) { *os << c.name; }
};

class ClassicSubsectionsTest : public ::testing::TestWithParam<ClassicCase> {};

TEST_P(ClassicSubsectionsTest, OneSubsectionForEachRunOfNumbersInUse) {
    const ClassicCase& c = GetParam();
    const std::string data = classic_input(c.further);
    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.repaired()) << messages::note_texts(plan).front();
    const ReadTable table = read_table(plan.suffix);
    EXPECT_EQ(table.subsections, c.subsections);
    EXPECT_EQ(table.states, c.states);
    // The section grows by one line for each subsection and one entry for
    // each number listed, whatever the highest number.
    std::size_t expected = 5 + 1;
    for (const auto& [first, count] : c.subsections) {
        expected +=
            std::to_string(first).size() + 1 + std::to_string(count).size() + 1 + 20 * count;
    }
    EXPECT_EQ(table.length, expected);
    EXPECT_EQ(plan.suffix.substr(table.length), "trailer\n<< /Size " + std::to_string(c.size) +
                                                    " /Root 1 0 R >>\nstartxref\n" +
                                                    std::to_string(data.size()) + "\n%%EOF\n");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ClassicSubsectionsTest,
    ::testing::Values(
        ClassicCase{"no_gap", {}, {{0, 4}}, "fnnn", 4},
        ClassicCase{"one_free_number_stays_in_the_run", {5}, {{0, 6}}, "fnnnfn", 6},
        ClassicCase{"two_free_numbers_split_it", {6}, {{0, 4}, {6, 1}}, "fnnnn", 7},
        ClassicCase{"a_later_run_with_a_gap_of_one", {6, 7, 9}, {{0, 4}, {6, 4}}, "fnnnnnfn", 10},
        ClassicCase{
            "scattered_numbers", {10, 20, 30}, {{0, 4}, {10, 1}, {20, 1}, {30, 1}}, "fnnnnnn", 31},
        ClassicCase{
            "a_stray_number_at_the_limit", {8388607}, {{0, 4}, {8388607, 1}}, "fnnnn", 8388608},
        ClassicCase{"the_first_run_may_begin_far_from_0", {9, 10}, {{0, 4}, {9, 2}}, "fnnnnn", 11}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClassicSubsectionsTest, TheFirstSubsectionHoldsOnlyTheFreeListHeadWhenOneIsFarAway) {
    // Catalog 5, page tree 6, page 7: numbers 1 to 4 are not in use.
    const std::string data =
        "%PDF-1.4\n" + nelvo::testing::catalog(5, 6) + nelvo::testing::page_tree(6, 7);
    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.repaired()) << messages::note_texts(plan).front();
    const ReadTable table = read_table(plan.suffix);
    EXPECT_EQ(table.subsections, (Subsections{{0, 1}, {5, 3}}));
    EXPECT_EQ(table.states, "fnnn");
    EXPECT_THAT(plan.suffix, ::testing::StartsWith("xref\n0 1\n0000000000 65535 f \r5 3\n"));
}

struct StreamCase {
    const char* name;
    std::vector<std::uint64_t> further;
    std::string index;  // the /Index array, or empty for none
    std::uint64_t listed;
    std::uint64_t size;
    friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

class StreamSubsectionsTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamSubsectionsTest, IndexListsTheRunsOfNumbersInUse) {
    const StreamCase& c = GetParam();
    const RepairPlan plan = plan_repair(packed_input(c.further));
    ASSERT_TRUE(plan.repaired()) << messages::note_texts(plan).front();
    const std::string& suffix = plan.suffix;
    ASSERT_THAT(suffix, ::testing::HasSubstr("/Type /XRef /Size " + std::to_string(c.size) + " "));
    const std::size_t widths = suffix.find("/W [1 ");
    ASSERT_NE(widths, std::string::npos);
    const int row = 1 + (suffix[widths + 6] - '0') + (suffix[widths + 8] - '0');
    const std::size_t length = suffix.find(" /Length ", widths);
    const std::string between = suffix.substr(widths + 10, length - widths - 10);
    EXPECT_EQ(between, c.index.empty() ? "" : " /Index [" + c.index + "]");
    const std::string rows = std::to_string(c.listed * row);
    EXPECT_EQ(suffix.substr(length, 9 + rows.size() + 11), " /Length " + rows + " >>\nstream\n");
    // The rows are as long as /Length says: "endstream" follows them.
    const std::size_t data = suffix.find(">>\nstream\n", length) + 10;
    EXPECT_EQ(suffix.substr(data + c.listed * row, 11), "\nendstream\n");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, StreamSubsectionsTest,
    ::testing::Values(StreamCase{"every_number_below_the_size", {}, "", 6, 6},
                      StreamCase{"one_free_number_stays_in_the_run", {6}, "", 8, 8},
                      StreamCase{"two_free_numbers_split_it", {7}, "0 5 7 2", 7, 9},
                      // The stream's own number is then the one below the limit.
                      StreamCase{
                          "a_stray_number_at_the_limit", {8388607}, "0 5 8388606 2", 7, 8388608}),
    [](const auto& info) { return std::string(info.param.name); });

// A stray number far above the others adds an entry to the copy, not one
// for every number below it.
TEST(SubsectionsTest, AStrayNumberKeepsTheCopySmall) {
    for (const std::string& data : {classic_input({8388607}), packed_input({8388607})}) {
        const RepairPlan plan = plan_repair(data);
        ASSERT_TRUE(plan.repaired()) << messages::note_texts(plan).front();
        EXPECT_LT(plan.prefix.size() + data.size() + plan.suffix.size(), 4096u);
    }
}

class SubsectionReadersTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!nelvo::testing::readers_available()) {
            GTEST_SKIP() << "qpdf and pdftoppm (poppler-utils) are needed on the PATH";
        }
    }
    nelvo::testing::TempDir dir;
};

TEST_P(SubsectionReadersTest, ReadersOpenCopiesWithSubsectionsCleanly) {
    const fs::path input = dir / "gaps.pdf";
    nelvo::testing::write_file(input, GetParam());
    const fs::path copy = dir / "out" / "gaps.pdf";
    const RepairResult result = repair_pdf(input, copy);
    ASSERT_TRUE(result.repaired()) << messages::note_texts(result).front();
    EXPECT_TRUE(nelvo::testing::qpdf_checks_cleanly(dir.path(), copy));
    EXPECT_EQ(nelvo::testing::page_count(dir.path(), copy), 1);
    EXPECT_FALSE(nelvo::testing::render_page_one(dir.path(), copy).empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, SubsectionReadersTest,
                         ::testing::Values(classic_input({6, 7, 9, 100, 8388607}),
                                           packed_input({9, 100, 8388607}),
                                           "%PDF-1.4\n" + nelvo::testing::catalog(5, 6) +
                                               nelvo::testing::page_tree(6, 7)));

}  // namespace
}  // namespace nelvo::detail
