// The repaired copy as a function of the input's bytes: the section and
// trailer byte for byte, and every outcome that writes nothing.
#include "repair_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>

#include "expected_notes.h"
#include "messages.h"
#include "object_index.h"
#include "test_pdf.h"
#include "xref_table.h"

namespace nelvo::detail {
namespace {

using nelvo::testing::catalog;
using nelvo::testing::layout;
using nelvo::testing::page_dictionary;
using nelvo::testing::page_tree;
using nelvo::testing::worked_example;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(RepairPlanTest, WorkedExampleByteForByte) {
    const RepairPlan plan = plan_repair(worked_example());
    ASSERT_TRUE(plan.repaired());
    EXPECT_EQ(plan.prefix, "");
    const std::string section =
        "xref\n0 5\n"
        "0000000000 65535 f \r"
        "0000000015 00000 n \r"
        "0000000120 00000 n \r"
        "0000000000 00000 f \r"
        "0000000300 00000 n \r"
        "\n";
    const std::string trailer = "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n1000\n%%EOF\n";
    EXPECT_EQ(section.size(), 110u);
    EXPECT_EQ(trailer.size(), 55u);
    EXPECT_EQ(plan.suffix, section + trailer);
    EXPECT_EQ(plan.figures.objects_found, 3u);
    EXPECT_EQ(plan.figures.root, 1u);
    EXPECT_EQ(messages::root_found_line(plan),
              "Found 3 object(s); using object 1 as the document root.");
    EXPECT_THAT(messages::note_texts(plan),
                ElementsAre("Rebuilt the cross-reference table from 3 object(s) found "
                            "in the file, using object 1 as the document root."));
}

TEST(RepairPlanTest, MissingSignatureGetsTheHeaderAndShiftedOffsets) {
    std::string data = worked_example();
    data.replace(0, 5, "GARBA");
    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.repaired());
    EXPECT_EQ(plan.prefix, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    EXPECT_THAT(plan.suffix, HasSubstr("0000000030 00000 n \r0000000135 00000 n \r"
                                       "0000000000 00000 f \r0000000315 00000 n \r\n"));
    EXPECT_THAT(plan.suffix, HasSubstr("startxref\n1015\n"));
    EXPECT_THAT(messages::note_texts(plan),
                ElementsAre(expected::rebuilt_note(3, 1), expected::header_note()));

    // "%PDF-" that does not stand at offset 0 is no signature either.
    const RepairPlan late = plan_repair("  " + worked_example());
    EXPECT_EQ(late.prefix.size(), 15u);
    EXPECT_THAT(late.suffix, HasSubstr("0000000032 00000 n \r"));
}

struct LineEndCase {
    std::string ending;
    std::string added;
};

class LineEndTest : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LineEndTest, BodyEndsInLineFeed) {
    const std::string data = "%PDF-1.4\n" + page_tree(2, 3) +
                             "1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj" + GetParam().ending;
    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.repaired());
    EXPECT_TRUE(plan.suffix.starts_with(GetParam().added + "xref\n"));
    const std::size_t xref = data.size() + GetParam().added.size();
    EXPECT_THAT(plan.suffix, HasSubstr("startxref\n" + std::to_string(xref) + "\n%%EOF\n"));
}

INSTANTIATE_TEST_SUITE_P(Body, LineEndTest,
                         ::testing::Values(LineEndCase{"", "\n"}, LineEndCase{"\r", "\n"},
                                           LineEndCase{"\n", ""}, LineEndCase{"\r\n", ""}));

// Entry 0 always heads the free list, so a trailer naming object 0 points at
// nothing and no reader opens the copy: object 0 counts, but is never the root.
TEST(RepairPlanTest, ObjectZeroCountsButIsNeverTheRoot) {
    // A catalog numbered 0 is as good as lost: its pages are kept under a
    // new one.
    const RepairPlan alone = plan_repair("%PDF-1.4\n" + catalog(0, 2) + page_tree(2, 3));
    EXPECT_FALSE(alone.repaired());
    EXPECT_TRUE(alone.partly_recovered());
    EXPECT_EQ(alone.figures.root, 5u);

    const RepairPlan named = plan_repair("%PDF-1.4\n" + catalog(0, 3) + catalog(2, 3) +
                                         page_tree(3, 4) + "trailer<</Root 0 0 R>>\n");
    ASSERT_TRUE(named.repaired());
    EXPECT_EQ(named.figures.root, 2u);
    EXPECT_EQ(named.figures.objects_found, 4u);

    const RepairPlan among = plan_repair(
        "%PDF-1.4\n0 0 obj 1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n" + page_tree(2, 3));
    ASSERT_TRUE(among.repaired());
    EXPECT_EQ(among.figures.objects_found, 4u);
    EXPECT_THAT(among.suffix, HasSubstr("0 4\n0000000000 65535 f \r0000000017 00000 n \r"
                                        "0000000060 00000 n \r0000000109 00000 n \r\n"));

    // Nor a page or the page tree: a tree numbered 0, and a kid 0 0 R, are
    // lost to readers; the pages below the tree are kept under a new one,
    // and the kid is left out.
    const RepairPlan tree = plan_repair("%PDF-1.4\n" + catalog(1, 0) +
                                        "0 0 obj<</Type/Pages/Kids[0 0 R 3 0 R]/Count 2>>endobj\n" +
                                        "3 0 obj" + page_dictionary(0) + "endobj\n");
    ASSERT_TRUE(tree.partly_recovered()) << messages::note_texts(tree).front();
    EXPECT_EQ(tree.figures.pages_kept, 1u);
    EXPECT_THAT(tree.suffix, HasSubstr("/Kids [3 0 R] /Count 1"));
    EXPECT_THAT(tree.suffix, Not(HasSubstr(" 0 0 R")));

    // A whole file whose tree lists 0 0 R beside its page gets a new tree.
    const RepairPlan kid = plan_repair(
        "%PDF-1.4\n" + catalog(1, 2) + "2 0 obj<</Type/Pages/Kids[0 0 R 3 0 R]/Count 2>>endobj\n" +
        "0 0 obj" + page_dictionary(2) + "endobj\n3 0 obj" + page_dictionary(2) + "endobj\n");
    ASSERT_TRUE(kid.repaired()) << messages::note_texts(kid).front();
    EXPECT_EQ(kid.figures.pages_total, 1u);
    EXPECT_THAT(kid.suffix, HasSubstr("2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>"));
}

// Objects 5 and 3 hold null, so that they are whole and keep their entries.
TEST(RepairPlanTest, KeepsRealGenerations) {
    const RepairPlan plan = plan_repair(
        "%PDF-1.4\n7 1 obj<</Type/Catalog/Pages 1 0 R>>endobj 5 2 obj null endobj 3 99999 obj "
        "null endobj\n" +
        page_tree(1, 2));
    ASSERT_TRUE(plan.repaired());
    EXPECT_THAT(plan.suffix, HasSubstr("0000000072 00000 n \r0000000000 00000 f \r"
                                       "0000000052 00002 n \r0000000000 00000 f \r"
                                       "0000000009 00001 n \r\n"));
    EXPECT_THAT(plan.suffix, HasSubstr("<< /Size 8 /Root 7 1 R >>"));
}

TEST(RepairPlanTest, DropsOldTrailerKeysAndKeepsOldTablesInTheBody) {
    const std::string data =
        "%PDF-1.4\n" + catalog(1, 2) + page_tree(2, 3) +
        "xref\n0 1\n0000000000 65535 f \n"
        "trailer<</Size 9/Root 1 0 R/Info 3 0 R/Prev 77>>\nstartxref\n999\n%%EOF\n";
    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.repaired());
    EXPECT_THAT(plan.suffix, HasSubstr("trailer\n<< /Size 4 /Root 1 0 R >>\n"));
    EXPECT_TRUE(plan.prefix.empty());
}

TEST(RepairPlanTest, CountsWithThousandsSeparators) {
    std::string data = "%PDF-1.4\n";
    for (int k = 1; k <= 2000; ++k) {
        if (k == 1000) {
            data += catalog(1000, 1001);
        } else if (k == 1001) {
            data += page_tree(1001, 1002);
            ++k;
        } else {
            data += std::to_string(k) + " 0 obj endobj\n";
        }
    }
    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.repaired());
    EXPECT_EQ(messages::root_found_line(plan),
              "Found 2,000 object(s); using object 1000 as the document root.");
    EXPECT_EQ(messages::note_texts(plan).front(), expected::rebuilt_note(2000, 1000));
    EXPECT_THAT(messages::note_texts(plan).front(), HasSubstr("from 2,000 object(s)"));
}

TEST(RepairPlanTest, EncryptedFileKeepsEncryptAndId) {
    const RepairPlan plan = plan_repair("%PDF-1.4\n" + catalog(1, 2) + page_tree(2, 3) +
                                        "6 3 obj<</Filter/Standard/V 2>>endobj\n"
                                        "trailer<</Root 1 0 R/Encrypt 6 3 R/ID[<0A1B> <2c3d>]>>\n");
    ASSERT_TRUE(plan.repaired());
    EXPECT_THAT(plan.suffix,
                HasSubstr("<< /Size 7 /Root 1 0 R /Encrypt 6 3 R /ID [<0A1B> <2c3d>] >>\n"));
}

struct InfoCase {
    const char* name;
    std::string objects;   // after catalog 1 and page tree 2 with page 3
    std::string trailers;  // in file order
    std::string info;      // what the new trailer names after /Root; empty: nothing
    friend void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }
};

class InfoTest : public ::testing::TestWithParam<InfoCase> {};

// The new trailer names the document's information dictionary when the
// input's trailers name one that is whole; the newest one that does counts.
TEST_P(InfoTest, NewTrailerNamesAWholeInformationDictionary) {
    const InfoCase& c = GetParam();
    const RepairPlan plan =
        plan_repair("%PDF-1.4\n" + catalog(1, 2) + page_tree(2, 3) + c.objects + c.trailers);
    ASSERT_TRUE(plan.repaired()) << messages::note_texts(plan).front();
    const std::string keys = c.info.empty() ? " >>\n" : " /Info " + c.info + " >>\n";
    EXPECT_THAT(plan.suffix, HasSubstr("/Root 1 0 R" + keys));
}

const std::string INFO_5 = "5 0 obj<</Producer (five)>>endobj\n";

INSTANTIATE_TEST_SUITE_P(
    Trailer, InfoTest,
    ::testing::Values(
        InfoCase{"whole_dictionary", INFO_5, "trailer<</Root 1 0 R/Info 5 0 R>>\n", "5 0 R"},
        InfoCase{"generation_of_its_header", "5 2 obj<</Title (t)>>endobj\n",
                 "trailer<</Root 1 0 R/Info 5 0 R>>\n", "5 2 R"},
        InfoCase{"cut_trailer", INFO_5, "trailer<</Info 5 0 R/Root 1 0 R/Size", "5 0 R"},
        InfoCase{"newest_trailer_first", INFO_5 + "6 0 obj<</Producer (six)>>endobj\n",
                 "trailer<</Root 1 0 R/Info 5 0 R>>\ntrailer<</Root 1 0 R/Info 6 0 R>>\n", "6 0 R"},
        InfoCase{"newest_whole_one", INFO_5 + "6 0 obj<</Producer (six>>endobj\n",
                 "trailer<</Root 1 0 R/Info 5 0 R>>\ntrailer<</Root 1 0 R/Info 6 0 R>>\n", "5 0 R"},
        InfoCase{"missing_object", "", "trailer<</Root 1 0 R/Info 5 0 R>>\n", ""},
        InfoCase{"object_zero", "0 0 obj<</Producer (zero)>>endobj\n",
                 "trailer<</Root 1 0 R/Info 0 0 R>>\n", ""},
        InfoCase{"no_dictionary", "5 0 obj(five)endobj\n", "trailer<</Root 1 0 R/Info 5 0 R>>\n",
                 ""},
        InfoCase{"a_stream", "5 0 obj<</Length 1>>stream\nx\nendstream endobj\n",
                 "trailer<</Root 1 0 R/Info 5 0 R>>\n", ""},
        InfoCase{"the_page", "", "trailer<</Root 1 0 R/Info 3 0 R>>\n", ""},
        InfoCase{"the_catalog", "", "trailer<</Root 1 0 R/Info 1 0 R>>\n", ""},
        InfoCase{"no_reference", INFO_5, "trailer<</Root 1 0 R/Info<</Producer (x)>>>>\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The file cut off inside its trailer, after /Encrypt and /ID: the copy
// keeps them.
TEST(RepairPlanTest, TrailerCutAfterItsKeyInformation) {
    const RepairPlan plan = plan_repair("%PDF-1.4\n" + catalog(1, 2) + page_tree(2, 3) +
                                        "6 3 obj<</Filter/Standard/V 2/R 3>>endobj\n"
                                        "trailer<</Root 1 0 R/Encrypt 6 3 R/ID[<0A1B> <2c3d>]/Si");
    ASSERT_TRUE(plan.repaired()) << messages::note_texts(plan).front();
    EXPECT_THAT(plan.suffix, HasSubstr("/Root 1 0 R /Encrypt 6 3 R /ID [<0A1B> <2c3d>] >>\n"));
}

struct RefusalCase {
    const char* name;
    std::string data;
    std::string note;
    std::uint64_t objects_found;
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, WritesNothingAndSaysWhy) {
    const RepairPlan plan = plan_repair(GetParam().data);
    EXPECT_FALSE(plan.repaired());
    EXPECT_THAT(messages::note_texts(plan), ElementsAre(GetParam().note));
    EXPECT_EQ(plan.figures.objects_found, GetParam().objects_found);
    EXPECT_EQ(plan.outcome, Outcome::not_repaired);
    EXPECT_TRUE(plan.suffix.empty());
}

// Catalog 1, page tree 2 and page 3.
const std::string DOCUMENT = nelvo::testing::minimal_document();
// A security handler's dictionary, as object 4.
const std::string HANDLER = "4 0 obj<</Filter/Standard/V 2/R 3/O(o)/U(u)>>endobj\n";

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RefusalTest,
    ::testing::Values(
        RefusalCase{"no_objects", "%PDF-1.4\nnothing here\n", expected::no_objects_note(), 0},
        RefusalCase{"empty_file", "", expected::no_objects_note(), 0},
        RefusalCase{"no_root", "%PDF-1.4\n1 0 obj<<>>endobj 2 0 obj<<>>endobj\n",
                    expected::no_root_note(2), 2},
        // A stray number above the bound is left out; a root above it fails.
        RefusalCase{
            "root_beyond_number_bound",
            "%PDF-1.4\n" + catalog(8388608, 2) + page_tree(2, 3) + "trailer<</Root 8388608 0 R>>\n",
            expected::number_bound_note(2), 2},
        // An object stream in a form this program cannot read; one that is
        // merely cut off loses its members (see the packed tests).
        RefusalCase{"object_streams",
                    DOCUMENT + "4 0 obj<</Type /ObjStm /N 3 /First 6 /Filter /LZWDecode "
                               "/Length 2>>stream\nxx\nendstream\nendobj\n",
                    expected::object_streams_note(), 4},
        // Revisions 2 to 4 need the /ID to decrypt.
        RefusalCase{"encrypt_without_id",
                    DOCUMENT + HANDLER + "trailer<</Root 1 0 R/Encrypt 4 0 R>>",
                    expected::encrypted_note(), 4},
        RefusalCase{"encrypt_not_indexed", DOCUMENT + "trailer<</Encrypt 5 0 R/ID[<00><00>]>>",
                    expected::encrypted_note(), 3},
        RefusalCase{"standard_filter_without_reference", DOCUMENT + HANDLER,
                    expected::encrypted_note(), 4},
        // Traces of a handler that no trailer names: its filter alone, or the
        // part before a cut, before /O and /U.
        RefusalCase{"standard_filter_alone", DOCUMENT + "4 0 obj<</Filter/Standard>>endobj\n",
                    expected::encrypted_note(), 4},
        RefusalCase{"handler_cut_after_its_filter",
                    DOCUMENT + "4 0 obj<</Filter/Standard/V 2/R 3/O(o", expected::encrypted_note(),
                    4},
        RefusalCase{"handler_cut_inside_its_crypt_filters",
                    DOCUMENT + "4 0 obj<</CF<</StdCF<</CFM/AESV", expected::encrypted_note(), 4}),
    [](const auto& info) { return std::string(info.param.name); });

// Rules whose old form refused these files: a stray number above the bound
// is left out of the index with a note, and /Encrypt that names no security
// handler's dictionary is no encryption.
TEST(RepairPlanTest, RepairsBesideAStrayNumberOrAFalseEncrypt) {
    const RepairPlan stray = plan_repair(DOCUMENT + "8388608 0 obj<<>>endobj\n");
    ASSERT_TRUE(stray.repaired());
    EXPECT_EQ(stray.figures.objects_found, 3u);
    EXPECT_THAT(messages::note_texts(stray),
                ElementsAre(expected::rebuilt_note(3, 1), expected::header_note(),
                            expected::beyond_bound_note(1)));
    EXPECT_THAT(stray.suffix, HasSubstr("xref\n0 4\n"));

    const RepairPlan plain =
        plan_repair(DOCUMENT + "4 0 obj<</V 2>>endobj trailer<</Root 1 0 R/Encrypt 4 0 R>>");
    ASSERT_TRUE(plain.repaired());
    EXPECT_THAT(plain.suffix, HasSubstr("trailer\n<< /Size 5 /Root 1 0 R >>\n"));
}

TEST(RepairPlanTest, BoundIsCheckedBeforeObjectStreamsAndRoot) {
    const RepairPlan plan = plan_repair("9999999999 0 obj<</Type/ObjStm>>endobj");
    EXPECT_THAT(messages::note_texts(plan), ElementsAre(expected::number_bound_note(1)));
}

TEST(ObjectIndexTest, LeavesNumbersAboveTheBoundOut) {
    const ObjectScan scan = scan_objects(
        "8388607 0 obj null endobj 8388608 0 obj null endobj "
        "9000000 0 obj null endobj 8388608 0 obj null endobj");
    const IndexedScan indexed = index_objects(scan);
    ASSERT_EQ(indexed.index.count(), 1u);
    EXPECT_EQ(scan.objects[indexed.index.records().front()].number, 8388607u);
    EXPECT_EQ(indexed.beyond_bound, 2u);  // distinct numbers
}

TEST(XrefTableTest, OffsetsMustFitTenDigits) {
    ObjectScan scan;
    ObjectRecord record;
    record.number = 1;
    record.offset = MAX_ENTRY_OFFSET - 15;
    scan.add(record);
    ObjectIndex index;
    index.add(scan.objects[0], 0, true);
    EXPECT_TRUE(offsets_fit_entries(scan, index, 15));
    EXPECT_FALSE(offsets_fit_entries(scan, index, 16));
}

}  // namespace
}  // namespace nelvo::detail

namespace nelvo::detail {
namespace {

// A trailer far behind the objects, after megabytes of other bytes, counts as
// one beside them does.
TEST(RepairPlanTest, LargeInputUsesTheReferencesAsASmallOneDoes) {
    const std::string filler(17u << 20, '\x01');
    const std::string head = "%PDF-1.4\n" + catalog(1, 3) + catalog(2, 3) + page_tree(3, 4);
    const RepairPlan named = plan_repair(head + filler + "\ntrailer<</Root 2 0 R>>\n");
    ASSERT_TRUE(named.repaired());
    EXPECT_EQ(named.figures.root, 2u);

    const RepairPlan encrypted =
        plan_repair(head + "5 0 obj<</Filter/Standard/V 2/R 3/O(o)/U(u)>>endobj\n" + filler +
                    "\ntrailer<</Root 2 0 R/Encrypt 5 0 R>>\n");
    EXPECT_FALSE(encrypted.repaired());
    EXPECT_THAT(messages::note_texts(encrypted), ElementsAre(expected::encrypted_note()));

    EXPECT_FALSE(plan_repair(filler).repaired());
}

// An input past what ten-digit offsets reach (10 GB), read as a file is:
// through a source that is not memory, here one that makes its bytes as they
// are read, so that no test needs the disk or the memory for them. Its objects
// lie before a stream of 10 GB; the table lists only them, and the new section
// may begin beyond ten digits. An object defined anew after the input would
// need an offset that the table cannot hold: that copy is refused.
TEST(RepairPlanTest, InputBeyondTenDigitOffsetsIsRepairedWhenItsEntriesFit) {
    constexpr std::uint64_t DATA = 10'000'000'000;
    struct Case {
        const char* what;
        std::string catalog;
        bool repaired;
    };
    const Case cases[] = {
        {"whole objects", "1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n", true},
        {"a catalog to mend", "1 0 obj<</Type/Catalog/Pages 2 0 R/Pages 2 0 R>>endobj\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string head =
            "%PDF-1.7\n" + c.catalog +
            "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
            "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 9 9]/Contents 4 0 R>>endobj\n"
            "4 0 obj<</Length " +
            std::to_string(DATA) + ">>stream\n";
        const std::string tail = "\nendstream\nendobj\nxref\n0 5\n0000000000 65535 f \n00";
        ByteSource source;
        source.size = head.size() + DATA + tail.size();
        source.read = [&](std::uint64_t offset, std::span<char> out) {
            // Each part of the input: where it begins, and its bytes (none: zeros).
            const std::uint64_t tail_at = head.size() + DATA;
            for (std::size_t k = 0; k < out.size();) {
                const std::uint64_t at = offset + k;
                std::size_t n = 0;
                if (at < head.size()) {
                    n = std::min<std::uint64_t>(out.size() - k, head.size() - at);
                    head.copy(out.data() + k, n, at);
                } else if (at < tail_at) {
                    n = std::min<std::uint64_t>(out.size() - k, tail_at - at);
                    std::fill_n(out.data() + k, n, '\0');
                } else {
                    n = tail.copy(out.data() + k, out.size() - k, at - tail_at);
                }
                k += n;
            }
        };
        const RepairPlan plan = plan_repair(source);
        EXPECT_EQ(plan.repaired(), c.repaired);
        if (!c.repaired) {
            EXPECT_THAT(messages::note_texts(plan), ElementsAre(expected::offset_digits_note()));
            continue;
        }
        EXPECT_THAT(plan.suffix, HasSubstr("0000000009 00000 n \r"));
        EXPECT_THAT(plan.suffix, HasSubstr("startxref\n" + std::to_string(source.size + 1) + "\n"));
    }
}

// The records keep positions in 48 bits: a larger input is refused with its
// size before a byte of it is read.
TEST(RepairPlanTest, InputBeyondTheRecordsPositionsIsRefusedUnread) {
    std::uint64_t bytes_read = 0;
    ByteSource source;
    source.read = [&](std::uint64_t, std::span<char> out) {
        bytes_read += out.size();
        std::fill(out.begin(), out.end(), ' ');
    };
    source.size = MAX_INPUT_SIZE + 1;
    const RepairPlan plan = plan_repair(source);
    EXPECT_FALSE(plan.repaired());
    EXPECT_EQ(bytes_read, 0u);
    EXPECT_EQ(plan.figures.input_size, MAX_INPUT_SIZE + 1);
    EXPECT_THAT(messages::note_texts(plan),
                ElementsAre(AllOf(HasSubstr("281,474,976,710,656 bytes"), HasSubstr("256 TiB"))));
    EXPECT_EQ(plan.summary, Summary::beyond_limits);
}

}  // namespace
}  // namespace nelvo::detail
