// What the scan reads as objects, and when the document behind the new index
// is whole: crafted files of a few hundred bytes, each showing one rule.
#include "document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "expected_notes.h"
#include "messages.h"
#include "object_entries.h"
#include "object_index.h"
#include "object_scan.h"
#include "object_stream_pdf.h"
#include "pdf_syntax.h"
#include "repair_plan.h"
#include "syntax_testing.h"

namespace nelvo::detail {
namespace {

using nelvo::testing::object_stream;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::string stream_object(int number, const std::string& keys, const std::string& data) {
    return std::to_string(number) + " 0 obj\n<< " + keys + " /Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

const std::string CATALOG = "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
const std::string PAGES = "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
const std::string PAGE =
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>\nendobj\n";
const std::string CONTENT = stream_object(4, "", "0 0 m 5 5 l S");
const std::string TRAILER = "trailer\n<< /Size 5 /Root 1 0 R >>\n";
const std::string HEAD = "%PDF-1.4\n";

std::string document(const std::string& content = CONTENT, const std::string& trailer = TRAILER) {
    return HEAD + CATALOG + PAGES + PAGE + content + trailer;
}

// The offset that the copy's classic table gives `number`, or nothing.
std::optional<std::uint64_t> entry_offset(const RepairPlan& plan, std::uint64_t number) {
    const std::size_t table = plan.suffix.find("xref\n0 ");
    if (table == std::string::npos) return std::nullopt;
    const std::size_t entries = plan.suffix.find('\n', table + 5) + 1;
    const std::string entry = plan.suffix.substr(entries + 20 * number, 20);
    if (entry.size() < 20 || entry[17] != 'n') return std::nullopt;
    return std::stoull(entry.substr(0, 10));
}

struct CraftedCase {
    const char* name;
    std::string data;
    // Repaired: the root; otherwise the note.
    std::uint64_t root = 0;
    std::string note = "";
    friend void PrintTo(const CraftedCase& c, std::ostream* os) { *os << c.name; }
};

class CraftedFileTest : public ::testing::TestWithParam<CraftedCase> {};

TEST_P(CraftedFileTest, OutcomeFollowsTheObjectsAsRead) {
    const CraftedCase& c = GetParam();
    const RepairPlan plan = plan_repair(c.data);
    if (c.note.empty()) {
        ASSERT_TRUE(plan.repaired())
            << (messages::note_texts(plan).empty() ? "" : messages::note_texts(plan).front());
        EXPECT_EQ(plan.figures.root, c.root);
    } else {
        EXPECT_FALSE(plan.repaired());
        EXPECT_THAT(messages::note_texts(plan), ElementsAre(c.note));
    }
}

const std::string FAKE_CATALOG = "1 0 obj << /Type /Catalog /Pages 9 0 R >> endobj";

INSTANTIATE_TEST_SUITE_P(
    Crafted, CraftedFileTest,
    ::testing::Values(
        // Text in stream data is no object, no key and no trailer.
        CraftedCase{"header_inside_a_content_stream", document(stream_object(4, "", FAKE_CATALOG)),
                    1},
        CraftedCase{"root_inside_stream_data",
                    document(stream_object(4, "", "trailer << /Root 3 0 R >>")), 1},
        CraftedCase{"root_inside_stream_data_without_trailer",
                    HEAD + PAGE + stream_object(4, "", "/Root 3 0 R") + CATALOG + PAGES, 1},
        CraftedCase{"encrypt_inside_a_content_stream",
                    document(stream_object(4, "", "/Encrypt 4 0 R /Filter /Standard")), 1},
        // A handler's keys as text in a string, whole or cut off, or in the
        // data of a stream cut off, are no trace of encryption.
        CraftedCase{
            "standard_filter_inside_a_string",
            document(CONTENT + "5 0 obj\n<< /Title (/Filter /Standard /CF << >>) >>\nendobj\n"), 1},
        CraftedCase{"standard_filter_inside_a_cut_string",
                    document() + "5 0 obj\n<< /Title (x /Filter /Standard /CF <<", 1},
        CraftedCase{"standard_filter_inside_cut_stream_data",
                    document() + "5 0 obj\n<< /Length 99 >>\nstream\n/Filter /Standard /CF <<", 1},
        CraftedCase{"object_stream_type_in_a_plain_dictionary",
                    document(CONTENT + "5 0 obj\n<< /Type /ObjStm /N 1 /First 4 >>\nendobj\n" +
                             stream_object(6, "", "1 0 2 0 (x)")),
                    1},
        CraftedCase{"line_ends_between_header_tokens",
                    HEAD + CATALOG +
                        "2\r\n0\nobj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n" + PAGE +
                        CONTENT,
                    1},
        CraftedCase{"stream_without_length_ends_at_endstream",
                    document("4 0 obj\n<< >>\nstream\n0 0 m S\nendstream\nendobj\n"), 1},
        CraftedCase{"trailer_root_that_is_no_catalog_is_passed_over",
                    document(CONTENT, "trailer\n<< /Root 3 0 R >>\n"), 1},
        CraftedCase{
            "catalog_without_type_named_by_the_trailer",
            HEAD + "1 0 obj\n<< /Pages 2 0 R >>\nendobj\n" + PAGES + PAGE + CONTENT + TRAILER, 1},
        CraftedCase{"dangling_reference_in_a_whole_file",
                    HEAD + CATALOG + PAGES +
                        "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>\nendobj\n" +
                        TRAILER,
                    1},
        CraftedCase{"incomplete_object_that_no_page_needs",
                    document(CONTENT + "7 0 obj\n<< /Broken [1 2 >>\nendobj\n"), 1},
        CraftedCase{"stray_number_above_the_bound",
                    document(CONTENT + "9000000 0 obj\n(noise)\nendobj\n"), 1},
        // The document check.
        // Encrypted for its recipients' certificates: no password opens it.
        CraftedCase{"public_key_security_handler",
                    document(CONTENT + "5 0 obj\n<< /Filter /Adobe.PubSec /SubFilter "
                                       "/adbe.pkcs7.s5 /V 4 /R 4 /Recipients [<00>] >>\nendobj\n",
                             "trailer\n<< /Size 6 /Root 1 0 R /Encrypt 5 0 R /ID [<01> <01>] >>\n"),
                    0, expected::other_security_handler_note("Adobe.PubSec", 5)},
        CraftedCase{
            "root_that_is_a_string",
            HEAD + "1 0 obj\n(/Type /Catalog /Pages 2 0 R)\nendobj\n" + PAGES + PAGE + TRAILER, 0,
            expected::no_root_note(3)},
        CraftedCase{"page_tree_loop_without_pages",
                    HEAD + CATALOG + "2 0 obj\n<< /Type /Pages /Kids [2 0 R] /Count 1 >>\nendobj\n",
                    0, expected::no_pages_note()},
        // A page listed twice is shown twice, through a new tree.
        CraftedCase{"repeated_kid",
                    HEAD + CATALOG +
                        "2 0 obj\n<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>\nendobj\n" +
                        PAGE + CONTENT,
                    1},
        CraftedCase{"catalog_without_pages",
                    HEAD + "1 0 obj\n<< /Type /Catalog >>\nendobj\n" + PAGES + PAGE, 0,
                    expected::no_page_tree_note()},
        CraftedCase{
            "pages_that_is_no_node",
            HEAD + "1 0 obj\n<< /Type /Catalog /Pages 4 0 R >>\nendobj\n" + "4 0 obj\n42\nendobj\n",
            0, expected::no_page_tree_note()},
        CraftedCase{"no_pages",
                    HEAD + CATALOG + "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n", 0,
                    expected::no_pages_note()},
        CraftedCase{"cut_off_in_the_content_stream",
                    HEAD + CATALOG + PAGES + PAGE + "4 0 obj\n<< /Length 400 >>\nstream\n0 0 m", 0,
                    expected::lost_objects_note(1, true, true)},
        CraftedCase{"cut_off_between_objects", HEAD + CATALOG + PAGES + PAGE, 0,
                    expected::lost_objects_note(1, true, true)},
        CraftedCase{
            "cut_off_in_a_resource",
            HEAD + CATALOG + PAGES +
                "3 0 obj\n<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> "
                "/Contents 4 0 R >>\nendobj\n" +
                CONTENT + "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont",
            0, expected::lost_objects_note(1, true, true)},
        CraftedCase{"damaged_compressed_content",
                    HEAD + CATALOG + PAGES + PAGE +
                        "4 0 obj\n<< /Filter /FlateDecode /Length 3 >>\nstream\nnot zlib data\n"
                        "endstream\nendobj\n" +
                        TRAILER,
                    0, expected::lost_objects_note(1, false, true)},
        // Found by "endstream" alone, compressed data must inflate whole.
        CraftedCase{"compressed_content_without_length_that_does_not_inflate",
                    HEAD + CATALOG + PAGES + PAGE +
                        "4 0 obj\n<< /Filter /FlateDecode >>\nstream\nnot zlib data\n"
                        "endstream\nendobj\n" +
                        TRAILER,
                    0, expected::lost_objects_note(1, false, true)},
        CraftedCase{"root_above_the_bound",
                    HEAD + "9000000 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n" + PAGES +
                        PAGE + "trailer\n<< /Root 9000000 0 R >>\n",
                    0, expected::number_bound_note(2)}),
    [](const auto& info) { return std::string(info.param.name); });

struct WalkCase {
    const char* name;
    std::string tree;  // objects 2 and up, besides page 3 and its content
    // Repaired with these pages, or refused for `refusal`.
    std::uint64_t pages = 0;
    std::optional<Reason> refusal = std::nullopt;
    friend void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }
};

class PageWalkTest : public ::testing::TestWithParam<WalkCase> {};

// The pages as readers walk the tree: each listing of a page shows it, a
// branch listed twice is walked twice, and a kid that names a node above it
// is skipped, which the notes tell.
TEST_P(PageWalkTest, ShowsThePagesReadersShow) {
    const WalkCase& c = GetParam();
    const RepairPlan plan = plan_repair(HEAD + CATALOG + c.tree + PAGE + CONTENT + TRAILER);
    if (c.refusal) {
        EXPECT_EQ(plan.reasons, std::vector<Reason>{*c.refusal});
        return;
    }
    ASSERT_TRUE(plan.repaired()) << messages::note_texts(plan).front();
    EXPECT_EQ(plan.figures.pages_total, c.pages);
    EXPECT_EQ(plan.figures.pages_kept, c.pages);
    const bool loops = std::string_view(c.name).find("loop") != std::string_view::npos;
    EXPECT_EQ(std::count(plan.reasons.begin(), plan.reasons.end(), Reason::page_tree_cut),
              loops ? 1 : 0);
    EXPECT_EQ(std::count(plan.reasons.begin(), plan.reasons.end(), Reason::empty_document),
              c.pages == 0 ? 1 : 0);
    // The tree lists each page object once, and the catalog stays the root.
    EXPECT_EQ(plan.figures.root, 1u);
}

// A chain of `depth` nodes from node 2 down, each listing the next twice,
// the last listing page 3: 2^depth pages to a reader that walks it all.
std::string doubling_branches(int depth) {
    std::string tree;
    for (int k = 0; k < depth; ++k) {
        const int number = k == 0 ? 2 : 100 + k;
        const std::string next = k + 1 < depth ? std::to_string(101 + k) + " 0 R" : "3 0 R";
        tree += std::to_string(number) + " 0 obj\n<< /Type /Pages /Kids [" + next + " " + next +
                "] >>\nendobj\n";
    }
    return tree;
}

INSTANTIATE_TEST_SUITE_P(
    Trees, PageWalkTest,
    ::testing::Values(
        WalkCase{"page_listed_three_times",
                 "2 0 obj\n<< /Type /Pages /Kids [3 0 R 3 0 R 3 0 R] /Count 3 >>\nendobj\n", 3},
        WalkCase{"branch_listed_twice",
                 "2 0 obj\n<< /Type /Pages /Kids [5 0 R 5 0 R] /Count 2 >>\nendobj\n"
                 "5 0 obj\n<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 >>\nendobj\n",
                 2},
        WalkCase{"loop_from_a_branch_to_the_root",
                 "2 0 obj\n<< /Type /Pages /Kids [5 0 R] /Count 1 >>\nendobj\n"
                 "5 0 obj\n<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 2 0 R] /Count 1 >>\n"
                 "endobj\n",
                 1},
        // A tree that only loops is no document written without pages.
        WalkCase{"loop_of_a_node_to_itself_with_no_page",
                 "2 0 obj\n<< /Type /Pages /Kids [2 0 R] /Count 0 >>\nendobj\n", 0,
                 Reason::no_pages},
        WalkCase{"kid_typed_as_another_object",
                 "2 0 obj\n<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>\nendobj\n"
                 "5 0 obj\n<< /Type /Template /Parent 2 0 R /MediaBox [0 0 10 10] >>\nendobj\n",
                 2},
        // The catalog as a kid is a page to readers; the copy shows a copy
        // of it, and the catalog itself stays the root.
        WalkCase{"kid_that_is_the_catalog",
                 "2 0 obj\n<< /Type /Pages /Kids [3 0 R 1 0 R] /Count 2 >>\nendobj\n", 2},
        // A stream without /Kids is a page to qpdf, and poppler counts it.
        WalkCase{"kid_that_is_a_stream",
                 "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>\nendobj\n", 2},
        // A dictionary with /Kids is a node, whatever its /Type.
        WalkCase{"node_typed_as_a_page",
                 "2 0 obj\n<< /Type /Pages /Kids [5 0 R] /Count 1 >>\nendobj\n"
                 "5 0 obj\n<< /Type /Page /Parent 2 0 R /Kids [3 0 R] /Count 1 >>\nendobj\n",
                 1},
        WalkCase{"no_pages", "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n", 0},
        // Its /Count says the tree had a page: it lost it.
        WalkCase{"no_pages_where_the_count_says_one",
                 "2 0 obj\n<< /Type /Pages /Kids [] /Count 1 >>\nendobj\n", 0, Reason::no_pages},
        WalkCase{"branches_doubling_thirty_times", doubling_branches(30), 0,
                 Reason::page_tree_size}),
    [](const auto& info) { return std::string(info.param.name); });

struct UpdateCase {
    const char* name;
    std::string data;
    // The objects of the last update that the cut took; 0: repaired.
    std::uint64_t changes_lost = 0;
    friend void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }
};

class CutUpdateTest : public ::testing::TestWithParam<UpdateCase> {};

// What the copy shows of an object that the last update changed, when the
// file is cut off inside that update: the earlier definition, which the
// index names, with a note that the document is shown as it was before.
TEST_P(CutUpdateTest, ChangesLostAtTheCutMakeTheCopyPartial) {
    const UpdateCase& c = GetParam();
    const RepairPlan plan = plan_repair(c.data);
    ASSERT_TRUE(plan.has_copy()) << messages::note_texts(plan).front();
    EXPECT_EQ(entry_offset(plan, 3), HEAD.size() + CATALOG.size() + PAGES.size());
    EXPECT_EQ(plan.figures.changes_lost, c.changes_lost);
    if (c.changes_lost == 0) {
        EXPECT_TRUE(plan.repaired()) << messages::note_texts(plan).front();
        return;
    }
    EXPECT_TRUE(plan.partly_recovered());
    EXPECT_EQ(messages::note_texts(plan).front(), expected::cut_inside_update_note(c.changes_lost));
    EXPECT_EQ(plan.figures.pages_kept, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    LastUpdate, CutUpdateTest,
    ::testing::Values(
        UpdateCase{"later_incomplete_definition_keeps_the_whole_one",
                   document() + "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 4", 1},
        // The page, then its new content cut off in its data: both changes
        // are lost, the earlier page and content shown.
        UpdateCase{"two_changed_objects_at_the_cut",
                   document() + "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10]\n" +
                       "4 0 obj\n<< /Length 99 >>\nstream\n0 0 m 9",
                   2},
        // An object new in the update, cut off: nothing older is shown.
        UpdateCase{"new_object_at_the_cut", document() + "5 0 obj\n<< /Title (x", 0},
        // A damaged redefinition that whole objects follow is damage, not a
        // cut inside the last update.
        UpdateCase{"damaged_redefinition_before_whole_objects",
                   document() + "3 0 obj\n<< /Type /Page /Broken [ >>\nendobj\n" +
                       "5 0 obj\n(five)\nendobj\n" + TRAILER,
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

// Root 2 over node 5 (which holds the media box and resources) over pages 3
// and 4; page 4 needs a lost font, so only page 3 is kept, under a new tree
// that no longer has node 5 above it.
TEST(PartlyRecoveredTest, KeptPageGetsWhatItInheritedFromASurvivingNode) {
    const std::string data =
        HEAD + CATALOG + "2 0 obj\n<< /Type /Pages /Kids [5 0 R] /Count 2 >>\nendobj\n" +
        "5 0 obj\n<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] /Count 2 "
        "/MediaBox [0 0 50 60] /Resources << /ProcSet [/PDF] >> >>\nendobj\n" +
        "3 0 obj\n<< /Type /Page /Parent 5 0 R >>\nendobj\n" +
        "4 0 obj\n<< /Type /Page /Parent 5 0 R /Resources << /Font << /F1 9 0 R >> >> >>\nendobj\n";
    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.partly_recovered()) << messages::note_texts(plan).front();
    EXPECT_EQ(messages::note_texts(plan).front(),
              expected::partly_recovered_note(1, 2, true, true));
    EXPECT_THAT(plan.suffix, HasSubstr("2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>"));
    EXPECT_THAT(plan.suffix,
                HasSubstr("3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 60] "
                          "/Resources << /ProcSet [/PDF] >> >>"));
}

// The outcome tells which pages came back, by their places in the page
// order: here the second of four needs a content stream that is cut off.
TEST(PartlyRecoveredTest, OutcomeListsThePlacesOfTheKeptPages) {
    const std::string page = "<< /Type /Page /Parent 2 0 R >>";
    const std::string data = HEAD + CATALOG +
                             "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 "
                             "/MediaBox [0 0 50 60] /Resources << >> >>\nendobj\n" +
                             "3 0 obj\n" + page + "\nendobj\n" +
                             "4 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 9 0 R >>\nendobj\n" +
                             "5 0 obj\n" + page + "\nendobj\n" + "6 0 obj\n" + page + "\nendobj\n" +
                             "9 0 obj\n<< /Length 40 >>\nstream\nBT /F1 12";
    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.partly_recovered()) << messages::note_texts(plan).front();
    EXPECT_EQ(plan.reasons.front(), Reason::partly_cut_off);
    EXPECT_EQ(plan.figures.pages_kept, 3u);
    EXPECT_EQ(plan.figures.pages_total, 4u);
    EXPECT_EQ(plan.figures.kept_positions, (std::vector<PageRange>{{1, 1}, {3, 4}}));
}

// What a page needs is what draws it: a link to a lost page (its /Dest, an
// action's /D, the annotation's /P) does not make it lost, while a lost
// appearance stream does. Page 3 of two links to page 4, which is cut off.
struct NeedsCase {
    const char* name;
    std::string annotation;
    bool first_page_kept;
};

class PageNeedsTest : public ::testing::TestWithParam<NeedsCase> {};

TEST_P(PageNeedsTest, OnlyWhatDrawsAPageMakesItLost) {
    const std::string data =
        HEAD + CATALOG +
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 50 60] "
        "/Resources << >> >>\nendobj\n" +
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /Annots [5 0 R] >>\nendobj\n" + "5 0 obj\n" +
        GetParam().annotation + "\nendobj\n" + stream_object(6, "", "0 0 m 5 5 l S") +
        "4 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 9 0 R /Thumb 7 0 R >>\nendobj\n" +
        "9 0 obj\n<< /Length 40 >>\nstream\nBT /F1 12";
    const RepairPlan plan = plan_repair(data);
    if (!GetParam().first_page_kept) {
        EXPECT_EQ(plan.outcome, Outcome::not_repaired) << messages::note_texts(plan).front();
        return;
    }
    ASSERT_TRUE(plan.partly_recovered()) << messages::note_texts(plan).front();
    EXPECT_EQ(plan.figures.kept_positions, (std::vector<PageRange>{{1, 1}}));
}

INSTANTIATE_TEST_SUITE_P(
    Annotations, PageNeedsTest,
    ::testing::Values(
        NeedsCase{"link_destination",
                  "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest [4 0 R /Fit] >>", true},
        NeedsCase{"go_to_action",
                  "<< /Subtype /Link /Rect [0 0 9 9] /A << /S /GoTo /D [4 0 R /Fit] >> >>", true},
        NeedsCase{"page_of_the_annotation",
                  "<< /Subtype /Text /Rect [0 0 9 9] /P 4 0 R /AP << /N 6 0 R >> >>", true},
        NeedsCase{"lost_appearance", "<< /Subtype /Stamp /Rect [0 0 9 9] /AP << /N 9 0 R >> >>",
                  false},
        NeedsCase{"lost_page_drawn_as_a_form",
                  "<< /Subtype /Stamp /Rect [0 0 9 9] /AP << /N 9 0 R >> /P 4 0 R >>", false}),
    [](const auto& info) { return std::string(info.param.name); });

// An object larger than the value reader reads is no cut: the note names it
// and the bound, and the pages that do not need it are kept.
TEST(PartlyRecoveredTest, ObjectBeyondAReaderBoundIsNamedInTheNote) {
    std::string values;
    for (std::size_t k = 0; k <= MAX_OBJECT_VALUES; ++k) values += "0 ";
    const std::string nested =
        std::string(MAX_VALUE_DEPTH + 1, '[') + std::string(MAX_VALUE_DEPTH + 1, ']');
    for (const auto& [value, by_nesting] :
         {std::pair{"[" + values + "]", false}, std::pair{nested, true}}) {
        const std::string data =
            HEAD + CATALOG +
            "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 50 60] >>\n"
            "endobj\n" +
            "3 0 obj\n<< /Type /Page /Parent 2 0 R /Resources << /Properties 7 0 R >> >>\n"
            "endobj\n" +
            "4 0 obj\n<< /Type /Page /Parent 2 0 R /Resources << >> >>\nendobj\n" + "7 0 obj\n" +
            value + "\nendobj\n" + TRAILER;
        const RepairPlan plan = plan_repair(data);
        ASSERT_TRUE(plan.partly_recovered()) << messages::note_texts(plan).front();
        EXPECT_EQ(plan.reasons.front(), Reason::partly_too_large);
        EXPECT_EQ(plan.figures.damaged_object, 7u);
        EXPECT_EQ(plan.figures.by_nesting, by_nesting);
        EXPECT_EQ(plan.figures.kept_positions, (std::vector<PageRange>{{2, 2}}));
        EXPECT_THAT(messages::note_texts(plan).front(), Not(HasSubstr("cut off")));
    }
}

// A name tree has /Kids as a page tree does, and no /Type: its leaves are no
// pages, even when some pages of the document are left out (here page 3,
// whose content stream does not inflate).
TEST(PartlyRecoveredTest, NameTreeLeavesAreNoPages) {
    const std::string data =
        HEAD + "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Names << /Dests 10 0 R >> >>\nendobj\n" +
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 50 60] >>\n"
        "endobj\n" +
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>\nendobj\n" +
        "4 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n" +
        stream_object(5, "/Filter /FlateDecode", "no deflate data") +
        "10 0 obj\n<< /Kids [11 0 R] >>\nendobj\n" +
        "11 0 obj\n<< /Names [(a) 3 0 R] /Limits [(a) (a)] /Parent 10 0 R >>\nendobj\n" + TRAILER;
    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.partly_recovered()) << messages::note_texts(plan).front();
    EXPECT_EQ(plan.reasons.front(), Reason::partly_data_damaged);
    EXPECT_EQ(messages::note_texts(plan).front(),
              "Page 1 of 2 draws with data that are damaged (object 5), so it was left out.");
    EXPECT_EQ(plan.figures.pages_kept, 1u);
    EXPECT_THAT(plan.suffix, HasSubstr("/Kids [4 0 R]"));
}

// Bytes between two objects that are neither white space, a comment nor a
// table or trailer are what is left of an object whose header was
// overwritten: a page that refers to a missing object is then lost, not
// drawn as if the producer had left the reference dangling.
TEST(PartlyRecoveredTest, JunkBetweenObjectsMakesAMissingObjectLost) {
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n";
    const std::string data =
        HEAD + CATALOG +
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 50 60] >>\n"
        "endobj\n" +
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 7 0 R >> >> >>\n"
        "endobj\n" +
        "4 0 obj\n<< /Type /Page /Parent 2 0 R /Resources << >> >>\nendobj\n";
    const RepairPlan whole = plan_repair(data + "7 0 obj\n" + font + TRAILER);
    EXPECT_TRUE(whole.repaired()) << messages::note_texts(whole).front();
    const RepairPlan dangling = plan_repair(data + TRAILER);
    EXPECT_TRUE(dangling.repaired()) << messages::note_texts(dangling).front();
    const std::string info = "8 0 obj\n<< /Producer (x) >>\nendobj\n";
    const RepairPlan overwritten = plan_repair(data + "\x8f\x13q!" + font + info + TRAILER);
    ASSERT_TRUE(overwritten.partly_recovered()) << messages::note_texts(overwritten).front();
    EXPECT_EQ(overwritten.figures.kept_positions, (std::vector<PageRange>{{2, 2}}));
}

// The old root node keeps its dictionary in the new tree only when no kept
// page would take from it what it did not have: here page 6, whose parent
// is gone, has no /Rotate, and must not turn with node 2's.
TEST(PartlyRecoveredTest, APageFromElsewhereInheritsNothingNew) {
    const std::string data =
        HEAD + CATALOG +
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 50 60] "
        "/Resources << /ProcSet [/PDF] >> /Rotate 90 >>\nendobj\n" +
        "3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n" +
        "6 0 obj\n<< /Type /Page /Parent 8 0 R /MediaBox [0 0 10 10] /Resources << >> >>\n"
        "endobj\n" +
        "4 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 9 0 R >>\nendobj\n" +
        "9 0 obj\n<< /Length 40 >>\nstream\nBT /F1 12";
    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.partly_recovered()) << messages::note_texts(plan).front();
    EXPECT_EQ(plan.figures.pages_kept, 2u);
    EXPECT_THAT(plan.suffix, HasSubstr("2 0 obj\n<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>"));
    EXPECT_THAT(plan.suffix, HasSubstr("/Resources << /ProcSet [/PDF] >> /Rotate 90"));
}

// A page whose media box only a lost node held is not kept: it could not be
// shown as it was.
TEST(PartlyRecoveredTest, PageWhoseMediaBoxIsLostIsNotKept) {
    const std::string data =
        HEAD + CATALOG + "2 0 obj\n<< /Type /Pages /Kids [5 0 R 6 0 R] /Count 2 >>\nendobj\n" +
        "3 0 obj\n<< /Type /Page /Parent 5 0 R /Resources << >> >>\nendobj\n" +
        "4 0 obj\n<< /Type /Page /Parent 6 0 R /MediaBox [0 0 10 10] /Resources << >> "
        ">>\nendobj\n" +
        "6 0 obj\n<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>\nendobj\n" +
        "5 0 obj\n<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 /MediaBox [0 0";
    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.partly_recovered()) << messages::note_texts(plan).front();
    EXPECT_THAT(plan.suffix, HasSubstr("/Kids [4 0 R] /Count 1"));
    EXPECT_THAT(plan.suffix, Not(HasSubstr("3 0 R")));
}

TEST(CraftedFileTest, HeaderInStreamDataNeverReplacesTheObject) {
    const std::string data = document(stream_object(4, "", FAKE_CATALOG));
    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.repaired());
    EXPECT_EQ(entry_offset(plan, 1), HEAD.size());
    EXPECT_EQ(plan.figures.objects_found, 4u);
}

TEST(CraftedFileTest, EncryptOnlyFromATrailer) {
    const RepairPlan plain = plan_repair(document(stream_object(4, "", "/Encrypt 4 0 R")));
    ASSERT_TRUE(plain.repaired());
    EXPECT_THAT(plain.suffix, Not(HasSubstr("/Encrypt")));

    // /Encrypt naming something that is no security handler does not count.
    const RepairPlan named =
        plan_repair(document(CONTENT, "trailer\n<< /Root 1 0 R /Encrypt 4 0 R >>\n"));
    ASSERT_TRUE(named.repaired());
    EXPECT_THAT(named.suffix, Not(HasSubstr("/Encrypt")));
}

// Revisions 2 to 4 mix the first /ID string into the key, 5 and 6 do not.
TEST(CraftedFileTest, EncryptedWithoutIdOnlyFromRevisionFive) {
    const auto with_handler = [](int revision, const std::string& id) {
        return document(CONTENT + "5 0 obj\n<< /Filter /Standard /V 5 /R " +
                            std::to_string(revision) + " /O <00> /U <00> >>\nendobj\n",
                        "trailer\n<< /Root 1 0 R /Encrypt 5 0 R" + id + " >>\n");
    };
    const RepairPlan r6 = plan_repair(with_handler(6, ""));
    ASSERT_TRUE(r6.repaired());
    // A new identifier stands in for the lost one.
    EXPECT_THAT(r6.suffix, HasSubstr("/Root 1 0 R /Encrypt 5 0 R /ID [<"));
    const RepairPlan r4 = plan_repair(with_handler(4, ""));
    EXPECT_FALSE(r4.repaired());
    EXPECT_THAT(messages::note_texts(r4), ElementsAre(expected::encrypted_note()));
    const RepairPlan r4_id = plan_repair(with_handler(4, " /ID [(ab) <cd>]"));
    ASSERT_TRUE(r4_id.repaired());
    EXPECT_THAT(r4_id.suffix, HasSubstr("/Encrypt 5 0 R /ID [(ab) <cd>] >>"));
}

TEST(CraftedFileTest, StrayNumberAboveTheBoundIsLeftOutWithANote) {
    const RepairPlan plan = plan_repair(document(CONTENT + "9000000 0 obj\n(noise)\nendobj\n"));
    ASSERT_TRUE(plan.repaired());
    EXPECT_THAT(messages::note_texts(plan),
                ElementsAre(expected::rebuilt_note(4, 1), expected::beyond_bound_note(1)));
    EXPECT_THAT(plan.suffix, HasSubstr("xref\n0 5\n"));
}

// One reader's test file packs its /Info under the number of an old
// cross-reference stream that comes later in the file.
TEST(CraftedFileTest, PackedObjectBesideAnOldXrefStreamNumberKeepsItsEntry) {
    const std::string xref_stream = stream_object(6, "/Type /XRef /Size 7 /W [1 1 1]", "");
    const std::string data = "%PDF-1.5\n" +
                             object_stream(5, {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                               {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                               {3, "<< /Type /Page /Parent 2 0 R >>"},
                                               {6, "<< /Title (info) >>"}}) +
                             xref_stream;
    ObjectScan scan = scan_objects(data);
    const IndexedScan indexed = index_objects(scan);
    const ObjectEntries entries = collect_entries(data, scan, indexed.index);
    ASSERT_EQ(entries.problem, EntriesProblem::none);
    const CompressedEntry* info = entries.compressed.find(6);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->stream, 5u);
    EXPECT_EQ(info->index, 3u);
    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.repaired());
    EXPECT_EQ(plan.figures.root, 1u);
}

struct HeaderCase {
    const char* name;
    std::string data;
    // (offset, number, generation) of each header found.
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>> headers;
};

class HeaderRuleTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderRuleTest, FindsTheHeadersOfTheRule) {
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>> found;
    for (const HeaderCandidate& c : find_header_candidates(GetParam().data)) {
        found.emplace_back(c.offset, c.number, c.generation);
    }
    EXPECT_EQ(found, GetParam().headers);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderRuleTest,
    ::testing::Values(HeaderCase{"plain", "12 0 obj", {{0, 12, 0}}},
                      HeaderCase{"letter_before", "x7 0 obj", {{1, 7, 0}}},
                      HeaderCase{"tabs_and_runs", "1\t0  \tobj", {{0, 1, 0}}},
                      HeaderCase{"line_ends_between_tokens", "1\r\n0\nobj", {{0, 1, 0}}},
                      HeaderCase{"nul_between_tokens",
                                 std::string("1\0"
                                             "0 obj",
                                             7),
                                 {{0, 1, 0}}},
                      HeaderCase{"form_feed_between_tokens", "1\f0 obj", {{0, 1, 0}}},
                      HeaderCase{"three_numbers", "5 6 7 obj", {{2, 6, 7}}},
                      HeaderCase{"leading_zeros", "007 00 obj", {{0, 7, 0}}},
                      HeaderCase{"regular_byte_after", "1 0 objx 1 0 obj_ 1 0 obj0", {}},
                      HeaderCase{"delimiter_after", "1 0 obj<<", {{0, 1, 0}}},
                      // One token in PDF syntax, as "objx" is.
                      HeaderCase{"byte_above_0x7f_after", "1 0 obj\xA7", {}},
                      HeaderCase{"end_of_data_after", "  3 0 obj", {{2, 3, 0}}},
                      HeaderCase{"capital_letter", "1 0 Obj", {}},
                      HeaderCase{"endobj_is_no_header", "1 0 endobj", {}},
                      HeaderCase{"generation_above_its_bound", "4 70000 obj", {{0, 4, 0}}},
                      HeaderCase{"number_too_long_for_64_bits",
                                 "123456789012345678901234 0 obj",
                                 {{0, std::numeric_limits<std::uint64_t>::max(), 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Headers on every side of the scanner's 64-byte blocks.
TEST(HeaderRuleTest, AtEveryPositionAroundTheBlocks) {
    for (std::size_t at = 0; at < 140; ++at) {
        std::string data(200, '\xA7');
        data.replace(at, 9, " 9 0 obj ");
        const auto found = find_header_candidates(data);
        ASSERT_EQ(found.size(), 1u) << "at " << at;
        EXPECT_EQ(found[0].offset, at + 1);
    }
}

// Searched on threads, in ranges of every size from one byte up: an edge
// then falls at every byte of a short header, before and after it, between the
// byte before its number and the number, inside "obj", between "obj" and
// the byte after it. Each header is found once, by the range that holds its
// "j", as the search in one pass finds it.
TEST(HeaderRuleTest, AcrossTheEdgesOfTheRangesSearchedOnThreads) {
    using Found = std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>>;
    struct Case {
        const char* what;
        std::string data;
        Found headers;
    };
    // A header whose number begins `blanks` + 2 bytes before its "obj".
    const auto long_header = [](std::size_t blanks) {
        return "x7" + std::string(blanks, ' ') + "0 obj ";
    };
    const Case cases[] = {
        {"a header", "ab 12 3 obj cd", {{3, 12, 3}}},
        {"a digit before the number", "55 0 obj 9", {{0, 55, 0}}},
        {"a letter before the number", "x5 0 obj", {{1, 5, 0}}},
        {"a regular byte after \"obj\"", "1 0 objx 2 0 obj", {{9, 2, 0}}},
        {"a delimiter after \"obj\"", "1 0 obj<<", {{0, 1, 0}}},
        {"headers side by side", "1 0 obj 2 0 obj\n3 0 obj", {{0, 1, 0}, {8, 2, 0}, {16, 3, 0}}},
        {"three numbers", "5 6 7 obj", {{2, 6, 7}}},
        {"\"bj\" without \"o\"", "1 0 bj 1 0 xbj", {}},
        {"the longest header read", long_header(4092), {{1, 7, 0}}},
        {"a header longer than read", long_header(4093), {}},
    };
    for (const Case& c : cases) {
        const auto found_in_one_pass = find_header_candidates(c.data);
        ASSERT_EQ(found_in_one_pass.size(), c.headers.size()) << c.what;
        // Each size up to 64 bytes, then a few edges anywhere in a long header.
        for (std::uint64_t range = 1; range <= c.data.size(); range += range < 64 ? 1 : 61) {
            Found found;
            for (const HeaderCandidate& header :
                 find_header_candidates(memory_source(c.data), ScanThreads{0, 4096, 3, range})) {
                found.emplace_back(header.offset, header.number, header.generation);
            }
            ASSERT_EQ(found, c.headers) << c.what << ", ranges of " << range << " bytes";
        }
    }
}

TEST(ObjectScanTest, ConfirmedStreamDataAreSkipped) {
    const std::string data = document(stream_object(4, "", "7 0 obj (in data) endobj"));
    const ObjectScan scan = scan_objects(data);
    std::vector<std::uint64_t> numbers;
    for (const ScannedObject& object : scan.objects) numbers.push_back(object.number);
    EXPECT_THAT(numbers, ElementsAre(1, 2, 3, 4));
    EXPECT_FALSE(scan.damaged);
    ASSERT_EQ(scan.streams.size(), 1u);
    EXPECT_TRUE(scan.streams[0].confirmed);
    EXPECT_TRUE(scan.streams[0].length_matches);
    ASSERT_EQ(scan.trailers.size(), 1u);
    EXPECT_EQ(scan.trailers[0].root->number, 1u);
}

// The scan keeps only where each header begins, and reads its number,
// generation and end again from the bytes there: each record takes them as
// the search found them, on one thread and on threads, in ranges of one
// candidate (so that each is read again by a range's walk and the walk in
// file order), from memory and read in pieces, from headers that read back the furthest, numbers
// above every bound and generations above theirs; and an indirect /Length finds its object among
// the candidates sorted by those numbers.
TEST(ObjectScanTest, RecordsTakeTheirHeadersAsTheSearchFoundThem) {
    struct Case {
        const char* what;
        std::string data;
        std::vector<std::pair<std::uint64_t, std::uint16_t>> records;  // (number, generation)
        bool length_found = false;  // the data of the first stream end where /Length says
    };
    const std::string longest = "x7" + std::string(4092, ' ') + "0 obj";
    const std::string repeats = "5 0 obj\n6 70000 obj\n";
    const std::uint64_t too_long = std::numeric_limits<std::uint64_t>::max();
    // Headers of 20 to 50 bytes, so that each of their runs ends at, before
    // and after the end of the first view through which a header is read
    // again; the generation's digits or the number's run past it.
    std::string spread = HEAD;
    std::vector<std::pair<std::uint64_t, std::uint16_t>> spread_records;
    for (std::uint16_t k = 1; k <= 24; ++k) {
        spread += std::to_string(k) + std::string(10 + k, ' ') + "0000" + std::to_string(k) +
                  " obj " + std::to_string(k) + " endobj\n";
        spread += std::string(8 + k, '0') + "99 0 obj 1 endobj\n";
        spread_records.insert(spread_records.end(), {{k, k}, {99, 0}});
    }
    spread += "%%EOF\n";
    const Case cases[] = {
        {"the longest header read",
         HEAD + longest + "(a)endobj\n" + longest + "\n%%EOF\n",
         {{7, 0}, {7, 0}}},
        {"headers around the first view", spread, spread_records},
        {"generations above their bound, leading zeros",
         HEAD + "4 70000 obj(x)endobj\n007 00012 obj 1 endobj\n%%EOF\n",
         {{4, 0}, {7, 12}}},
        {"headers of nothing, each left waiting until the walk ends",
         HEAD + repeats + repeats + "1 0 obj 1 endobj\n" + repeats + "%%EOF\n",
         {{1, 0}, {5, 0}, {6, 0}}},
        {"numbers above the bound and too long for 64 bits",
         HEAD + "99999999 3 obj\n99999999 3 obj<<>>endobj\n123456789012345678901234 0 obj\n"
                "123456789012345678901234 0 obj 1 endobj\n%%EOF\n",
         {{99999999, 3}, {too_long, 0}}},
        {"an indirect /Length above the bound",
         HEAD + "1 0 obj<</Length 99999999 0 R>>stream\nabc\nendstream endobj\n"
                "99999999 0 obj 3 endobj\n99999999 0 obj\n%%EOF\n",
         {{1, 0}, {99999999, 0}, {99999999, 0}},
         true},
        {"an indirect /Length after the longest header, its number with leading zeros",
         HEAD + "1 0 obj<</Length 2 0 R>>stream\nabcd\nendstream endobj\n" + "x0002" +
             std::string(4089, ' ') + "0 obj 4 endobj\n2 0 obj\n%%EOF\n",
         {{1, 0}, {2, 0}, {2, 0}},
         true},
    };
    for (const Case& c : cases) {
        const std::vector<HeaderCandidate> headers = find_header_candidates(c.data);
        const ObjectScan one = scan_objects(c.data);
        const ObjectScan threaded = scan_objects(memory_source(c.data), ScanThreads{0, 1, 3, 64});
        // Read as a file is, in pieces of 7 bytes: each header read again
        // runs past the end of the window's buffer.
        ByteSource pieces;
        pieces.size = c.data.size();
        pieces.read = [&c](std::uint64_t offset, std::span<char> out) {
            c.data.copy(out.data(), out.size(), static_cast<std::size_t>(offset));
        };
        set_piece_size_for_testing(7);
        const ObjectScan in_pieces = scan_objects(pieces, ScanThreads{0, 1, 3, 64});
        set_piece_size_for_testing(0);
        for (const ObjectScan* scan : {&one, &threaded, &in_pieces}) {
            std::vector<std::pair<std::uint64_t, std::uint16_t>> records;
            for (const ScannedObject& object : scan->objects) {
                records.emplace_back(object.number, object.generation);
                const auto header = std::find_if(
                    headers.begin(), headers.end(),
                    [&](const HeaderCandidate& h) { return h.offset == object.offset(); });
                ASSERT_NE(header, headers.end()) << c.what << ", at " << object.offset();
                // A record keeps a number too large for 24 bits as the largest.
                EXPECT_EQ(object.number, ObjectRecord::record_number(header->number)) << c.what;
                EXPECT_EQ(object.generation, header->generation) << c.what;
                EXPECT_GE(scan->end_of(object), header->end()) << c.what;
                if (!object.complete && scan->value_begin(object) == 0) {
                    EXPECT_EQ(scan->end_of(object), header->end()) << c.what;
                }
            }
            std::vector<std::pair<std::uint64_t, std::uint16_t>> expected = c.records;
            for (auto& [number, generation] : expected) {
                number = ObjectRecord::record_number(number);
            }
            EXPECT_EQ(records, expected) << c.what;
            EXPECT_EQ(!scan->streams.empty() && scan->streams[0].length_matches, c.length_found)
                << c.what;
        }
        EXPECT_EQ(one.objects.size(), threaded.objects.size()) << c.what;
        EXPECT_EQ(one.objects.size(), in_pieces.objects.size()) << c.what;
    }
}

TEST(ObjectScanTest, StreamWhoseEndCannotBeConfirmedIsScannedThrough) {
    // No "endstream" after the data, and object 5 reads whole after it.
    const std::string data =
        HEAD + "4 0 obj\n<< /Length 999 >>\nstream\nabc\n5 0 obj\n(five)\nendobj\n";
    const ObjectScan scan = scan_objects(data);
    ASSERT_EQ(scan.objects.size(), 2u);
    EXPECT_FALSE(scan.objects[0].complete);
    EXPECT_TRUE(scan.objects[1].complete);
    EXPECT_EQ(scan.objects[1].number, 5u);
    EXPECT_TRUE(scan.damaged);
    EXPECT_TRUE(scan.cut_off);
}

struct ObjectEndCase {
    const char* name;
    std::string object;  // object 5, with what follows it
    bool complete;
    std::string rest = "6 0 obj\n(six)\nendobj\n";
    friend void PrintTo(const ObjectEndCase& c, std::ostream* os) { *os << c.name; }
};

class ObjectEndTest : public ::testing::TestWithParam<ObjectEndCase> {};

// Stray tokens that readers pass over with a warning leave an object whole,
// to be written anew; an object cut off, or with what another object leaves
// in its bytes, stays damaged.
TEST_P(ObjectEndTest, StrayTokensLeaveTheObjectWhole) {
    const ObjectEndCase& c = GetParam();
    const ObjectScan scan = scan_objects(HEAD + c.object + c.rest);
    ASSERT_FALSE(scan.objects.empty());
    EXPECT_EQ(scan.objects[0].number, 5u);
    EXPECT_EQ(scan.objects[0].complete, c.complete);
    if (c.complete) {
        EXPECT_TRUE(scan.objects[0].stray_tokens);
    }
    if (!c.rest.empty()) {
        ASSERT_EQ(scan.objects.size(), 2u);
        EXPECT_TRUE(scan.objects[1].complete);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scan, ObjectEndTest,
    ::testing::Values(
        ObjectEndCase{"dictionary_closed_twice", "5 0 obj\n<< /A 1 >> >>\nendobj\n", true},
        ObjectEndCase{"array_closed_twice", "5 0 obj\n[1 2]]\nendobj\n", true},
        ObjectEndCase{"word_before_endobj", "5 0 obj\n<< /A 1 >>\ngarbage\nendobj\n", true},
        ObjectEndCase{"word_then_the_next_header", "5 0 obj\n<< /A 1 >>\ngarbage\n", true},
        ObjectEndCase{"closed_twice_then_the_next_header", "5 0 obj\n<< /A 1 >>>>\n", true},
        ObjectEndCase{"unknown_word_as_a_value", "5 0 obj\n<< /A foo /B 1 >>\nendobj\n", true},
        ObjectEndCase{"parenthesis_as_a_value", "5 0 obj\n<< /A ) /B 1 >>\nendobj\n", true},
        ObjectEndCase{"bracket_as_a_nested_value", "5 0 obj\n<< /A << /F ] >> /B 1 >>\nendobj\n",
                      true},
        // Cut off before the next header, or at the end of the file.
        ObjectEndCase{"cut_inside_an_array", "5 0 obj\n<< /A 1 /B [2 3\n", false},
        ObjectEndCase{"cut_after_a_key", "5 0 obj\n<< /A 1 /B\n", false},
        ObjectEndCase{"cut_after_a_reference", "5 0 obj\n<< /A 1 /B 7 0 R\n", false},
        ObjectEndCase{"stray_tokens_at_the_end_of_the_file", "5 0 obj\n<< /A 1 >> >>\n", false, ""},
        // A name or a number followed by more: the end of a dictionary whose
        // beginning was overwritten.
        ObjectEndCase{"name_then_closers", "5 0 obj\n/Font >> >>\nendobj\n", false},
        ObjectEndCase{"number_then_closer", "5 0 obj\n12 ]\nendobj\n", false},
        // A value after the value: what an object whose header was
        // overwritten leaves.
        ObjectEndCase{"dictionary_after_the_value",
                      "5 0 obj\n<< /A 1 >> ) << /Length 3 >>\nendobj\n", false},
        ObjectEndCase{"stream_after_stray_tokens",
                      "5 0 obj\n<< /A 1 >> >> stream\nabc\nendstream\nendobj\n", false},
        ObjectEndCase{"endstream_after_the_value", "5 0 obj\n<< /A 1 >> endstream\nendobj\n",
                      false},
        ObjectEndCase{"stray_word_then_a_value", "5 0 obj\n<< /A foo 1 >>\nendobj\n", false},
        ObjectEndCase{"frame_word_as_a_value", "5 0 obj\n<< /A endobj\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct LastObjectCase {
    const char* name;
    std::string object;  // object 5, at the end of the data
    bool complete;
    friend void PrintTo(const LastObjectCase& c, std::ostream* os) { *os << c.name; }
};

class LastObjectTest : public ::testing::TestWithParam<LastObjectCase> {};

// The end of the data in "endobj", or just before it, leaves a dictionary or
// an array whole, since its closing delimiter shows it, but not a stream's
// dictionary, whose data are lost, nor what may have lost a digit or a
// letter.
TEST_P(LastObjectTest, CutInItsEndobjIsWholeWhenItsValueShowsIt) {
    const LastObjectCase& c = GetParam();
    const ObjectScan scan = scan_objects(HEAD + "4 0 obj\n(four)\nendobj\n" + c.object);
    ASSERT_EQ(scan.objects.size(), 2u);
    EXPECT_EQ(scan.objects[1].complete, c.complete);
    if (c.complete) {
        EXPECT_TRUE(scan.objects[1].ends_without_endobj);
    }
    EXPECT_TRUE(scan.cut_off);
}

INSTANTIATE_TEST_SUITE_P(
    Scan, LastObjectTest,
    ::testing::Values(LastObjectCase{"dictionary", "5 0 obj\n<< /Type /Catalog >>", true},
                      LastObjectCase{"dictionary_line_end", "5 0 obj\n<< /A 1 >>\r\n", true},
                      LastObjectCase{"array_then_end", "5 0 obj\n[1 2]\nend", true},
                      LastObjectCase{"dictionary_then_endob", "5 0 obj\n<< /A 1 >>endob", true},
                      LastObjectCase{"stream_dictionary", "5 0 obj\n<< /Length 9 >>\n", false},
                      LastObjectCase{"number", "5 0 obj\n12\n", false},
                      LastObjectCase{"name", "5 0 obj\n/Font", false},
                      LastObjectCase{"other_word", "5 0 obj\n<< /A 1 >>\nendx", false},
                      LastObjectCase{"longer_than_endobj", "5 0 obj\n<< /A 1 >>\nendobjx", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The copy defines such an object anew, without the stray tokens and the
// key whose value was one.
TEST(CraftedFileTest, StrayTokensAreLeftOutOfTheNewDefinition) {
    const RepairPlan plan = plan_repair(
        HEAD + CATALOG + PAGES +
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /Rotate foo /MediaBox [0 0 10 10] /Contents 4 0 "
        "R >> >>\nendobj\n" +
        CONTENT + TRAILER);
    ASSERT_TRUE(plan.repaired()) << messages::note_texts(plan).front();
    EXPECT_THAT(plan.suffix, HasSubstr("3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 "
                                       "10] /Contents 4 0 R >>\nendobj\n"));
    EXPECT_EQ(plan.figures.mended, 1u);
}

struct CutTrailerCase {
    const char* name;
    std::string tail;  // after a whole document: the dictionary cut off by the file's end
    // What the last trailer gives: root, info and encrypt numbers (0: none)
    // and /ID; no trailer at all when `trailer` is false.
    bool trailer = true;
    std::uint64_t root = 0;
    std::uint64_t info = 0;
    std::uint64_t encrypt = 0;
    std::string id = "";
    friend void PrintTo(const CutTrailerCase& c, std::ostream* os) { *os << c.name; }
};

class CutTrailerTest : public ::testing::TestWithParam<CutTrailerCase> {};

// A trailer or cross-reference stream dictionary that the file's end cuts
// off gives the keys whose values read whole before the cut.
TEST_P(CutTrailerTest, KeysBeforeTheCutCount) {
    const CutTrailerCase& c = GetParam();
    const ObjectScan scan = scan_objects(HEAD + CATALOG + PAGES + PAGE + CONTENT + c.tail);
    if (!c.trailer) {
        EXPECT_TRUE(scan.trailers.empty());
        return;
    }
    ASSERT_EQ(scan.trailers.size(), 1u);
    const TrailerKeys& keys = scan.trailers.back();
    EXPECT_EQ(keys.root ? keys.root->number : 0, c.root);
    EXPECT_EQ(keys.info ? keys.info->number : 0, c.info);
    EXPECT_EQ(keys.encrypt ? keys.encrypt->number : 0, c.encrypt);
    EXPECT_EQ(keys.id, c.id);
}

INSTANTIATE_TEST_SUITE_P(
    Scan, CutTrailerTest,
    ::testing::Values(
        CutTrailerCase{"cut_inside_the_id",
                       "trailer\n<< /Size 5 /Root 1 0 R /Info 7 0 R /ID [<ab> <c", true, 1, 7},
        CutTrailerCase{"cut_after_the_id",
                       "trailer\n<< /Root 1 0 R /Encrypt 9 0 R /ID [<ab> <cd>] /Size", true, 1, 0,
                       9, "[<ab> <cd>]"},
        CutTrailerCase{"cut_inside_a_reference", "trailer\n<< /Info 7 0 R /Root 1 0", true, 0, 7},
        // "R" at the very end may be the start of a longer word.
        CutTrailerCase{"cut_right_after_a_reference", "trailer\n<< /Info 7 0 R /Root 1 0 R", true,
                       0, 7},
        CutTrailerCase{"repeated_key_before_the_cut", "trailer\n<< /Root 1 0 R /Root 5 /Size 5",
                       true},
        // Damage short of the end is no cut: nothing is taken.
        CutTrailerCase{"damaged_before_the_end", "trailer\n<< /Root 1 0 R /Size ) /ID [<ab>",
                       false},
        CutTrailerCase{"cross_reference_stream_cut_in_its_dictionary",
                       "9 0 obj\n<< /Type /XRef /Root 1 0 R /ID [<ab><cd>] /W [1 2", true, 1, 0, 0,
                       "[<ab><cd>]"},
        CutTrailerCase{"cut_dictionary_without_its_type", "9 0 obj\n<< /Root 1 0 R /W [1 2", false},
        CutTrailerCase{"type_cut_off", "9 0 obj\n<< /Root 1 0 R /Type /XRe", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The data of a stream whose dictionary holds a stray value are checked as
// any other's: here they do not inflate, and the page is lost.
TEST(CraftedFileTest, StreamDataBehindAStrayValueAreChecked) {
    const RepairPlan plan = plan_repair(
        HEAD + CATALOG + PAGES + PAGE +
        stream_object(4, "/Filter /FlateDecode /Stray foo", "no deflate data") + TRAILER);
    ASSERT_FALSE(plan.has_copy());
    EXPECT_EQ(plan.reasons.front(), Reason::data_damaged);
    EXPECT_EQ(plan.figures.damaged_object, 4u);
}

// The record keeps its fields in fewer bits than their types hold: each
// keeps the widest value it may be given.
TEST(ObjectScanTest, RecordsKeepTheirWidestValues) {
    std::string kids;
    constexpr std::uint32_t REFS = 70'000;  // beyond 16 bits
    for (std::uint32_t k = 0; k < REFS; ++k) kids += std::to_string(k + 10) + " 0 R ";
    const std::string data = HEAD + "3 65535 obj\n<< /Type /Pages /Count 3000000000 /Kids [" +
                             kids + "] >>\nendobj\n4 0 obj\n<< /Count -3000000000 >>\nendobj\n";
    const ObjectScan scan = scan_objects(data);
    ASSERT_EQ(scan.objects.size(), 2u);
    const ScannedObject& node = scan.objects[0];
    EXPECT_EQ(node.generation, 65535u);
    EXPECT_EQ(node.offset(), HEAD.size());
    EXPECT_EQ(scan.end_of(node), data.find("\n4 0 obj"));  // after "endobj"
    // From right after "obj" on, past 16 bits.
    EXPECT_EQ(scan.value_begin(node), HEAD.size() + std::string_view("3 65535 obj").size());
    EXPECT_EQ(scan.value_end(node), data.find(" >>\nendobj") + 3);
    ASSERT_EQ(scan.refs_count(node), REFS);
    EXPECT_EQ(scan.refs_of(node)[REFS - 1].number, REFS - 1 + 10);
    EXPECT_EQ(scan.cold(node).count, ObjectRecord::MAX_COUNT);
    EXPECT_EQ(scan.cold(scan.objects[1]).count, ObjectRecord::MIN_COUNT);
}

// A record is kept in its two parts, the cold one only where it needs it;
// every field comes back as it was made, at the edges of what the short
// distances of the first part hold and past them.
TEST(ObjectScanTest, RecordsComeBackFromTheirParts) {
    const auto direct = [](std::uint64_t offset, std::uint64_t value_begin, std::uint64_t value_end,
                           std::uint64_t end) {
        ObjectRecord record;
        record.number = 7;
        record.offset = offset;
        record.value_begin = value_begin;
        record.value_end = value_end;
        record.end_or_place = end;
        record.kind = ValueKind::dictionary;
        record.complete = true;
        return record;
    };
    const auto packed = [](std::uint32_t container, std::uint32_t index, std::uint64_t value_begin,
                           std::uint64_t value_end) {
        ObjectRecord record;
        record.number = MAX_OBJECT_NUMBER;
        record.packed = true;
        record.set_place(container, index);
        record.value_begin = value_begin;
        record.value_end = value_end;
        return record;
    };
    struct Case {
        const char* what;
        ObjectRecord record;
        bool cold;
    };
    std::vector<Case> cases{
        {"a small object", direct(1000, 1008, 1030, 1040), false},
        {"a header alone", direct(1000, 0, 0, 1008), false},
        {"a value 65,535 bytes long", direct(10, 20, 20 + 0xFFFF, 70'000), false},
        {"a value 65,536 bytes long", direct(10, 20, 20 + 0x10000, 70'000), true},
        {"a value 127 bytes after its header", direct(10, 10 + 0x7F, 200, 300), false},
        {"a value 128 bytes after its header", direct(10, 10 + 0x80, 200, 300), true},
        {"an object of 4 GiB", direct(10, 20, 30, 10 + 0xFFFF'FFFFULL), false},
        {"an object past 4 GiB", direct(10, 20, 30, 10 + 0x1'0000'0000ULL), true},
        {"positions at the largest input",
         direct(MAX_INPUT_SIZE - 40, MAX_INPUT_SIZE - 30, MAX_INPUT_SIZE - 20, MAX_INPUT_SIZE),
         false},
        {"a value ending before it begins", direct(10, 20, 19, 40), true},
        {"a packed object",
         packed(static_cast<std::uint32_t>(MAX_OBJECT_NUMBER), (1U << PLACE_INDEX_BITS) - 1,
                MAX_INFLATED_STREAM - 10, MAX_INFLATED_STREAM),
         false},
        {"a packed object's long value", packed(5, 0, 100, 100 + 0x10000), true},
    };
    ObjectRecord rich = direct(MAX_INPUT_SIZE, MAX_INPUT_SIZE, MAX_INPUT_SIZE, MAX_INPUT_SIZE);
    rich.generation = 65535;
    rich.refs_begin = 0xFFFF'FFF0;
    rich.set_refs_count(ObjectRecord::MAX_REFS);
    rich.stream = 0xFFFF'FFFE;
    rich.count = ObjectRecord::MIN_COUNT;
    rich.revision = 255;
    rich.inheritable = HAS_MEDIA_BOX | HAS_ROTATE;
    rich.signature_field = true;
    rich.type = ObjectType::page;
    rich.stray_tokens = true;
    cases.push_back({"every cold field at its widest", rich, true});
    for (const auto& [key, flag] : {std::pair{"references", 0},
                                    {"a stream", 1},
                                    {"/Count", 2},
                                    {"/R", 3},
                                    {"inherited keys", 4},
                                    {"a signature field", 5}}) {
        ObjectRecord record = direct(1000, 1008, 1030, 1040);
        if (flag == 0) record.set_refs_count(1);
        if (flag == 1) record.stream = 0;
        if (flag == 2) record.count = 0;
        if (flag == 3) record.revision = 6;
        if (flag == 4) record.inheritable = HAS_RESOURCES;
        if (flag == 5) record.signature_field = true;
        cases.push_back({key, record, true});
    }
    const auto fields = [](const ObjectRecord& r) {
        return std::tuple{std::uint64_t{r.offset},
                          std::uint64_t{r.end_or_place},
                          std::uint64_t{r.value_begin},
                          std::uint64_t{r.value_end},
                          r.generation,
                          r.number,
                          r.refs_count() == 0 ? 0u : r.refs_begin,
                          r.refs_count(),
                          r.stream,
                          std::int32_t{r.count},
                          r.revision,
                          std::uint8_t{r.inheritable},
                          r.kind,
                          r.type,
                          std::string{r.complete, r.packed, r.has_kids, r.encryption_dictionary,
                                      r.has_filter, r.ends_without_endobj, r.repeated_key,
                                      r.stray_tokens, r.signature_dictionary, r.signature_field}};
    };
    ObjectScan scan;
    for (const Case& c : cases) {
        const std::size_t colds = scan.colds.size();
        scan.add(c.record);
        EXPECT_EQ(scan.colds.size() - colds, c.cold ? 1u : 0u) << c.what;
        const ScannedObject& kept = scan.objects.back();
        EXPECT_EQ(fields(scan.record(kept)), fields(c.record)) << c.what;
        EXPECT_EQ(kept.offset(), c.record.offset) << c.what;
        EXPECT_EQ(scan.end_of(kept), c.record.end()) << c.what;
        EXPECT_EQ(kept.container(), c.record.container()) << c.what;
        EXPECT_EQ(kept.index_in_container(), c.record.index_in_container()) << c.what;
        EXPECT_EQ(kept.has_stream, c.record.stream != NO_STREAM) << c.what;
    }
}

TEST(ObjectScanTest, StringsMayHoldHeaderText) {
    const std::string data = HEAD + "1 0 obj\n(see 2 0 obj in the text)\nendobj\n";
    const ObjectScan scan = scan_objects(data);
    ASSERT_EQ(scan.objects.size(), 1u);
    EXPECT_TRUE(scan.objects[0].complete);
}

// Numbers above the bound are kept aside by the walk: a /Length that names
// one finds that one, and each record keeps its number, up to the largest
// of 32 bits.
TEST(ObjectScanTest, NumbersAboveTheBoundKeepTheirValues) {
    const std::string data = HEAD +
                             "4 0 obj\n<< /Length 4294967296 0 R >>\nstream\nabc\nendstream\n" +
                             "endobj\n4294967296 0 obj\n3\nendobj\n9000000 0 obj\n4\nendobj\n" +
                             "123456789012345678901234 0 obj\n5\nendobj\n";
    const ObjectScan scan = scan_objects(data);
    std::vector<std::uint64_t> numbers;
    for (const ScannedObject& object : scan.objects) numbers.push_back(object.number);
    EXPECT_THAT(numbers, ElementsAre(4u, MAX_RECORD_NUMBER, 9000000u, MAX_RECORD_NUMBER));
    ASSERT_EQ(scan.streams.size(), 1u);
    EXPECT_TRUE(scan.streams[0].length_matches);
}

// Every reference of a value is noted once, under the key of the object's
// own dictionary it stands in, however many containers wait to be read
// (more than the summary keeps in place).
TEST(ObjectScanTest, EveryReferenceOfManyNestedContainersIsNotedOnce) {
    std::string annots;
    std::string fonts;
    for (int k = 0; k < 40; ++k) {
        annots += "<< /AP << /N " + std::to_string(100 + k) + " 0 R >> /Rect [0 0 1 1] >> ";
        fonts += "/F" + std::to_string(k) + " [" + std::to_string(200 + k) + " 0 R] ";
    }
    const std::string data = HEAD + "1 0 obj\n<< /Annots [" + annots + "] /Resources << /Font << " +
                             fonts + ">> >> /Parent 3 0 R >>\nendobj\n";
    const ObjectScan scan = scan_objects(data);
    ASSERT_EQ(scan.objects.size(), 1u);
    const ScannedObject& object = scan.objects[0];
    std::vector<std::pair<std::uint64_t, RefKey>> refs;
    for (std::uint32_t k = 0; k < scan.refs_count(object); ++k) {
        refs.emplace_back(scan.refs_of(object)[k].number, scan.refs_of(object)[k].key);
    }
    std::vector<std::pair<std::uint64_t, RefKey>> expected{{3, RefKey::parent}};
    for (std::uint64_t k = 0; k < 40; ++k) {
        expected.emplace_back(100 + k, RefKey::annots);
        expected.emplace_back(200 + k, RefKey::resources);
    }
    std::sort(refs.begin(), refs.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(refs, expected);
}

struct KeptRecord {
    std::uint64_t number;
    bool complete;
    std::uint64_t offset;  // of its header
    bool encryption_trace = false;
};

struct RepeatedHeaderCase {
    const char* name;
    std::string objects;  // after HEAD
    std::vector<KeptRecord> records;
    friend void PrintTo(const RepeatedHeaderCase& c, std::ostream* os) { *os << c.name; }
};

class RepeatedHeaderTest : public ::testing::TestWithParam<RepeatedHeaderCase> {};

// A header after which nothing reads leaves no record when a later header
// of its number follows: the later one stands for both. Any other record
// stays, and all are in file order.
TEST_P(RepeatedHeaderTest, KeepsWhatLaterStepsRead) {
    const RepeatedHeaderCase& c = GetParam();
    const ObjectScan scan = scan_objects(HEAD + c.objects);
    ASSERT_EQ(scan.objects.size(), c.records.size());
    for (std::size_t k = 0; k < c.records.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(scan.objects[k].number, c.records[k].number);
        EXPECT_EQ(scan.objects[k].complete, c.records[k].complete);
        EXPECT_EQ(scan.objects[k].offset(), HEAD.size() + c.records[k].offset);
        EXPECT_EQ(scan.objects[k].encryption_dictionary, c.records[k].encryption_trace);
    }
    EXPECT_TRUE(scan.damaged);
}

const std::string NINE = "9 0 obj\n";                  // 8 bytes
const std::string FIVE = "5 0 obj\n(five)\nendobj\n";  // 22 bytes
const std::string CUT_HANDLER = "9 0 obj\n<< /Filter /Standard /V 2\n";

INSTANTIATE_TEST_SUITE_P(
    Repeats, RepeatedHeaderTest,
    ::testing::Values(RepeatedHeaderCase{"run_of_bare_headers_keeps_its_last",
                                         NINE + NINE + NINE + FIVE,
                                         {{9, false, 16}, {5, true, 24}}},
                      RepeatedHeaderCase{"whole_definition_after_the_run_replaces_it",
                                         NINE + NINE + "9 0 obj\n(nine)\nendobj\n" + FIVE,
                                         {{9, true, 16}, {5, true, 38}}},
                      RepeatedHeaderCase{"bare_header_redefined_after_another_number",
                                         NINE + FIVE + NINE,
                                         {{5, true, 8}, {9, false, 30}}},
                      RepeatedHeaderCase{"bare_headers_of_two_numbers_in_turn",
                                         NINE + "8 0 obj\n" + NINE + "8 0 obj\n" + FIVE,
                                         {{9, false, 16}, {8, false, 24}, {5, true, 32}}},
                      RepeatedHeaderCase{
                          "last_bare_header_keeps_its_place",
                          NINE + FIVE + "8 0 obj\n" + "6 0 obj\n(six)\nendobj\n",
                          {{9, false, 0}, {5, true, 8}, {8, false, 30}, {6, true, 38}}},
                      RepeatedHeaderCase{"header_whose_value_reads_stays",
                                         "9 0 obj\n(nine)\n" + NINE + FIVE,
                                         {{9, true, 0}, {9, false, 15}, {5, true, 23}}},
                      // A security handler's dictionary cut off by the next header is a
                      // trace of encryption, whatever follows it.
                      RepeatedHeaderCase{"cut_security_handler_stays",
                                         CUT_HANDLER + NINE + FIVE,
                                         {{9, false, 0, true}, {9, false, 34}, {5, true, 42}}}));

}  // namespace
}  // namespace nelvo::detail
