// Files with object streams: which definition of a number wins, the root
// among direct and packed objects, the cross-reference stream byte for byte,
// and the outcomes and texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "expected_notes.h"
#include "messages.h"
#include "object_entries.h"
#include "object_index.h"
#include "object_stream_pdf.h"
#include "repair_plan.h"
#include "xref_stream.h"
#include "xref_table.h"

namespace nelvo::detail {
namespace {

using nelvo::testing::object_stream;
using nelvo::testing::Packed;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The catalog names page tree 2; its one page is object 10, unless a case
// names another kid.
const std::string CATALOG = "<< /Type /Catalog /Pages 2 0 R >>";
// /Count is fixed at 1 to agree with the single kid. Tests that place the page at object 4 call
// this with 4 instead of using PAGES.
std::string pages_naming(std::uint64_t kid) {
    return "<< /Type /Pages /Kids [" + std::to_string(kid) + " 0 R] /Count 1 >>";
}
const std::string PAGES = pages_naming(10);
// /Parent is fixed at 2, so this body suits cases whose page tree is object 2. The object-zero
// test keeps its tree in object 3 and therefore writes its own page.
const std::string PAGE = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";

// Gives the object with a line feed at its end, so that pieces can be joined and the next header
// starts a line. Tests also use the length of the result to work out offsets, so a change to this
// layout moves the expected rows with it.
std::string direct(std::uint64_t number, const std::string& body, std::uint32_t generation = 0) {
    return std::to_string(number) + " " + std::to_string(generation) + " obj\n" + body +
           "\nendobj\n";
}

// An old cross-reference stream as producers write it: it carries the trailer.
std::string old_xref_stream(std::uint64_t number, const std::string& keys = "") {
    // The data is one row for /W [1 2 1]: type 1, offset 0x0109 = 265, generation 1. That makes
    // the four bytes that /Length states. The extra keys land inside the dictionary, which is how
    // a case supplies /Root, /Info or /Encrypt without a trailer.
    return direct(number, "<< /Type /XRef /W [1 2 1] /Size 9" + keys +
                              " /Length 4 >>\nstream\n\x01\x01\x09\x01\nendstream");
}

using Compressed = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;  // number, stream, k

struct WinnerCase {
    const char* name;
    std::string body;
    // Numbers in the order of their place in the file, not sorted: a stream 9 written before a
    // stream 5 is expected as {9, 5}. The matcher compares the order too.
    std::vector<std::uint64_t> direct;
    // Listed in the order in which for_each visits the entries, here by rising object number. The
    // third value is the member's position in its stream, counted from 0.
    std::vector<Compressed> compressed;
    // GoogleTest finds this by argument-dependent lookup and prints the name for a failed case,
    // rather than a dump of the body with its stream bytes.
    friend void PrintTo(const WinnerCase& c, std::ostream* os) { *os << c.name; }
};

class WhichDefinitionWinsTest : public ::testing::TestWithParam<WinnerCase> {};

// Runs the three steps by hand, scan, index, then entries, each on the result of the one before,
// so that the winners can be checked without writing a cross-reference.
TEST_P(WhichDefinitionWinsTest, LaterDefinitionInTheFile) {
    const std::string data = "%PDF-1.5\n" + GetParam().body;
    ObjectScan scan = scan_objects(data);
    const IndexedScan indexed = index_objects(scan);
    const ObjectEntries entries = collect_entries(data, scan, indexed.index);
    ASSERT_EQ(entries.problem, EntriesProblem::none);
    std::vector<std::uint64_t> direct_numbers;
    for (const DirectObject& object : entries.direct) direct_numbers.push_back(object.number);
    EXPECT_THAT(direct_numbers, ElementsAreArray(GetParam().direct));
    std::vector<Compressed> compressed;
    entries.compressed.for_each([&compressed](std::uint64_t number, const CompressedEntry& entry) {
        compressed.emplace_back(number, entry.stream, entry.index);
    });
    EXPECT_THAT(compressed, ElementsAreArray(GetParam().compressed));
    // A number must be counted once, as direct or as packed. In direct_after_stream the direct 5
    // and 3 and the packed 4 make 3, although object 3 is defined twice.
    EXPECT_EQ(entries.count(), GetParam().direct.size() + GetParam().compressed.size());
}

// Place in the file decides, not the stream's number: stream 9 comes first, so the member of
// stream 5 replaces its object 3. Within one stream the later member wins, hence index 1 for the
// repeated 3. Skipped members still use up a position: after 0 and the stream's own 5, object 3
// keeps index 2. Streams 5 and 6 each pack the other's number, yet both stay direct, because a
// reader has to reach a stream by offset before it can open what is inside.
INSTANTIATE_TEST_SUITE_P(
    Entries, WhichDefinitionWinsTest,
    ::testing::Values(
        WinnerCase{"direct_after_stream",
                   object_stream(5, {{3, "(packed)"}, {4, "(four)"}}) + direct(3, "(direct)"),
                   {5, 3},
                   {{4, 5, 1}}},
        WinnerCase{"stream_after_direct",
                   direct(3, "(direct)") + object_stream(5, {{3, "(packed)"}, {4, "(four)"}}),
                   {5},
                   {{3, 5, 0}, {4, 5, 1}}},
        WinnerCase{
            "two_streams",
            object_stream(5, {{3, "(old)"}}) + object_stream(6, {{3, "(new)"}, {7, "(seven)"}}),
            {5, 6},
            {{3, 6, 0}, {7, 6, 1}}},
        WinnerCase{"later_stream_with_lower_number_wins",
                   object_stream(9, {{3, "(old)"}}) + object_stream(5, {{3, "(new)"}}),
                   {9, 5},
                   {{3, 5, 0}}},
        WinnerCase{"same_number_twice_in_one_stream",
                   object_stream(5, {{3, "(old)"}, {3, "(new)"}}),
                   {5},
                   {{3, 5, 1}}},
        WinnerCase{"number_zero_and_own_number_skipped",
                   object_stream(5, {{0, "(zero)"}, {5, "(self)"}, {3, "(three)"}}),
                   {5},
                   {{3, 5, 2}}},
        WinnerCase{"old_xref_stream_gets_no_entry",
                   object_stream(5, {{3, "(three)"}}) + old_xref_stream(9, " /Root 3 0 R"),
                   {5},
                   {{3, 5, 0}}},
        WinnerCase{
            "object_stream_numbers_stay_direct",
            object_stream(5, {{6, "(six)"}}) + object_stream(6, {{5, "(five)"}, {7, "(seven)"}}),
            {5, 6},
            {{7, 6, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RootCase {
    const char* name;
    std::string body;
    std::uint64_t root;
    // The generation matters here: a direct root keeps its own, as in "7 3 R", while a packed
    // object has generation 0 by the format.
    std::string trailer_root;  // as named in the stream's dictionary
    friend void PrintTo(const RootCase& c, std::ostream* os) { *os << c.name; }
};

class PackedRootTest : public ::testing::TestWithParam<RootCase> {};

TEST_P(PackedRootTest, ChoosesTheRoot) {
    const RepairPlan plan = plan_repair("%PDF-1.5\n" + GetParam().body);
    // The streamed text is evaluated only when the assertion fails, so front() is not called on a
    // successful plan.
    ASSERT_TRUE(plan.repaired()) << messages::note_texts(plan).front();
    EXPECT_EQ(plan.figures.root, GetParam().root);
    // The " /W" at the end shows that nothing stands between the root and the widths, which is
    // where /Info, /Encrypt and /ID would go.
    EXPECT_THAT(plan.suffix, HasSubstr("/Root " + GetParam().trailer_root + " /W"));
}

// An uncompressed object stream: its data show its members' keys in plain text.
std::string plain_object_stream(std::uint64_t number, const std::vector<Packed>& objects) {
    // pack fills in first, the offset of the first member's body after the number and offset
    // pairs, so it has to run before /First is written below.
    std::size_t first = 0;
    const std::string data = nelvo::testing::pack(objects, first);
    return std::to_string(number) + " 0 obj\n<< /Type /ObjStm /N " +
           std::to_string(objects.size()) + " /First " + std::to_string(first) + " /Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

// A usable /Root comes before any search: object 1 wins without a /Type although 3 is a typed
// catalog, and 7 keeps its generation 3. A /Root that names the old cross-reference stream 9 leads
// to no entry, so the catalogs are searched. There a direct one wins even when it stands later, as
// 8 does over the packed 1. Among packed ones the earlier stream comes first, then the lower
// index: 4 at index 1 beats 3 at index 2. Stream 5 shows a catalog's keys in its plain data and
// must still not be taken for one.
INSTANTIATE_TEST_SUITE_P(
    Roots, PackedRootTest,
    ::testing::Values(
        RootCase{
            "reference_to_packed_object",
            object_stream(5, {{1, "<< /Pages 2 0 R >>"}, {2, PAGES}, {3, CATALOG}, {10, PAGE}}) +
                old_xref_stream(9, " /Root 1 0 R"),
            1, "1 0 R"},
        RootCase{"reference_to_direct_object",
                 object_stream(5, {{1, CATALOG}, {2, PAGES}, {10, PAGE}}) +
                     direct(7, "<< /Pages 2 0 R >>", 3) + "trailer << /Root 7 3 R >>\n",
                 7, "7 3 R"},
        RootCase{"reference_without_entry_falls_back",
                 object_stream(5, {{1, "(one)"}, {3, CATALOG}, {2, PAGES}, {10, PAGE}}) +
                     old_xref_stream(9, " /Root 9 0 R"),
                 3, "3 0 R"},
        RootCase{"direct_catalog_before_packed",
                 object_stream(5, {{1, CATALOG}, {2, PAGES}, {10, PAGE}}) + direct(8, CATALOG, 2),
                 8, "8 2 R"},
        RootCase{"object_stream_is_never_the_root",
                 plain_object_stream(5, {{1, "(one)"}, {3, CATALOG}, {2, PAGES}, {10, PAGE}}), 3,
                 "3 0 R"},
        RootCase{"packed_in_order_of_stream_offset",
                 object_stream(9, {{4, CATALOG}}) + object_stream(5, {{3, CATALOG}}) +
                     direct(2, PAGES) + direct(10, PAGE),
                 4, "4 0 R"},
        RootCase{
            "packed_in_order_of_index",
            object_stream(5, {{6, "(six)"}, {4, CATALOG}, {3, CATALOG}, {2, PAGES}, {10, PAGE}}), 4,
            "4 0 R"}),
    [](const auto& info) { return std::string(info.param.name); });

// One row as the stream should hold it: a type byte, the second field in width bytes with the high
// byte first, and a third field of two bytes, so 3 + width bytes in all. For example, row(1, 300,
// 2, 0) gives 01 01 2C 00 00.
std::string row(unsigned char type, std::uint64_t second, int width, std::uint64_t third) {
    std::string bytes(1, static_cast<char>(type));
    for (int i = width - 1; i >= 0; --i) bytes += static_cast<char>((second >> (8 * i)) & 0xFF);
    bytes += static_cast<char>((third >> 8) & 0xFF);
    bytes += static_cast<char>(third & 0xFF);
    return bytes;
}

// The new stream's dictionary names /Info after /Root, as a trailer does,
// packed or not.
TEST(XrefStreamTest, NamesTheInformationDictionary) {
    const std::string data =
        "%PDF-1.5\n" + direct(1, CATALOG) +
        object_stream(3, {{2, pages_naming(4)}, {4, PAGE}, {5, "<< /Producer (p) >>"}}) +
        old_xref_stream(6, " /Root 1 0 R /Info 5 0 R");
    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.repaired()) << messages::note_texts(plan).front();
    // The old cross-reference stream 6 is the highest number in the file, so the new stream is 7
    // and /Size is 8. /Info may point to object 5 although that one is packed.
    EXPECT_THAT(plan.suffix, HasSubstr("/Size 8 /Root 1 0 R /Info 5 0 R /W"));
}

TEST(XrefStreamTest, SmallCopyByteForByte) {
    const std::string catalog = direct(1, CATALOG);
    const std::string data = "%PDF-1.5\n" + catalog +
                             object_stream(3, {{2, pages_naming(4)}, {4, PAGE}}) +
                             old_xref_stream(6, " /Root 1 0 R");
    // The header line "%PDF-1.5\n" is 9 bytes long, so object 1 starts at 9 and stream 3 right
    // after it.
    const std::uint64_t stream_3 = 9 + catalog.size();
    // The data end in a line feed and no prefix is added, so the new stream starts exactly at the
    // old end of the file. The same value serves as its own row's offset and as startxref.
    const std::uint64_t x = data.size();
    // x is the largest value of the second field, so it sets the width: 255 fits one byte, 256
    // needs two. The width is worked out because the length of the packed stream decides x. The
    // two choices hold as long as the data stay below 65,536 bytes.
    const int w = x < 256 ? 1 : 2;

    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.repaired());
    EXPECT_EQ(plan.prefix, "");
    // Object 6, the old cross-reference stream, has no entry (rows 5 and 6
    // are not listed: the stream lists 0 to 4 and then its own 7), yet the
    // new stream takes the number above it, not that of the highest entry.
    const std::string rows = row(0, 0, w, 65535) + row(1, 9, w, 0) + row(2, 3, w, 0) +
                             row(1, stream_3, w, 0) + row(2, 3, w, 1) + row(1, x, w, 0);
    // Six rows are listed, five from 0 and one from 7, so with two-byte offsets /Length is 6 * (3
    // + 2) = 30. The line feed before endstream is not part of that length.
    EXPECT_EQ(plan.suffix,
              "7 0 obj\n<< /Type /XRef /Size 8 /Root 1 0 R /W [1 " + std::to_string(w) +
                  " 2] /Index [0 5 7 1] /Length " + std::to_string(6 * (3 + w)) + " >>\nstream\n" +
                  rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(x) + "\n%%EOF\n");
    // Counts 1 and 3 as direct and 2 and 4 as packed. Neither the old cross-reference stream 6 nor
    // the new 7 is included.
    EXPECT_EQ(plan.figures.objects_found, 4u);
    EXPECT_EQ(messages::root_found_line(plan),
              "Found 4 object(s), 2 of them inside object streams; using object 1 as the "
              "document root.");
    EXPECT_THAT(messages::note_texts(plan),
                ElementsAre("Rebuilt the cross-reference stream from 4 object(s) "
                            "found in the file, 2 of them inside object streams, "
                            "using object 1 as the document root."));
}

TEST(XrefStreamTest, MissingSignatureShiftsDirectOffsets) {
    const std::string body =
        direct(1, CATALOG) + object_stream(3, {{2, pages_naming(4)}, {4, PAGE}});
    const std::string data = "garbage\n" + body;  // no LF needed: it ends in one
    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.repaired());
    EXPECT_EQ(plan.prefix, HEADER_PREFIX);
    EXPECT_THAT(messages::note_texts(plan),
                ElementsAre(expected::packed_rebuilt_note(4, 2, 1), expected::header_note()));
    // The copy is prefix, data, suffix, and the prefix takes 15 bytes, so each offset into the
    // data grows by 15. Object 1, behind the 8 bytes of "garbage\n", lands at 23.
    const std::uint64_t x = 15 + data.size();
    const int w = x < 256 ? 1 : 2;
    // The shift applies to type 1 rows only. Type 2 rows hold a stream number and an index, which
    // do not move with the bytes.
    const std::string rows = row(0, 0, w, 65535) + row(1, 15 + 8, w, 0) + row(2, 3, w, 0) +
                             row(1, 15 + 8 + direct(1, CATALOG).size(), w, 0) + row(2, 3, w, 1) +
                             row(1, x, w, 0);
    // Numbers 0 to 5 are listed without a gap, so /Index is left out and /Length follows /W
    // directly. The format's default then covers every number below /Size.
    EXPECT_THAT(plan.suffix,
                HasSubstr("/W [1 " + std::to_string(w) + " 2] /Length " +
                          std::to_string(6 * (3 + w)) + " >>\nstream\n" + rows + "\nendstream"));
    EXPECT_THAT(plan.suffix, HasSubstr("startxref\n" + std::to_string(x) + "\n"));
}

// An encrypted file's key information goes into the new stream's
// dictionary.
TEST(XrefStreamTest, EncryptedFileKeepsEncryptAndId) {
    // The entries are built by hand, so the dictionary can be checked without a real encrypted
    // file. The direct objects are in order of offset, 1, 6, 5, while the rows have to go by
    // number.
    ObjectEntries entries;
    entries.direct.push_back(DirectObject{1, 9, 0});
    entries.direct.push_back(DirectObject{6, 40, 0});
    entries.direct.push_back(DirectObject{5, 80, 0});
    entries.object_streams.insert(5);
    entries.compressed.set(2, CompressedEntry{5, 0, 0});
    const std::string out = build_xref_stream(
        entries, 0, 200, TrailerFields{ObjectRef{1, 0}, ObjectRef{6, 0}, "[<0A1B> <2c3d>]", {}});
    // Objects 0 to 2 and 5 to 7, the new stream being 7, give the two /Index ranges. Offset 200
    // still fits one byte, so the six rows of 1 + 1 + 2 bytes make 24. The /ID text has to come
    // through unchanged, with its spacing and its mixed-case digits.
    EXPECT_THAT(out,
                HasSubstr("<< /Type /XRef /Size 8 /Root 1 0 R /Encrypt 6 0 R /ID "
                          "[<0A1B> <2c3d>] /W [1 1 2] /Index [0 3 5 3] /Length 24 >>\nstream\n"));
}

struct WidthCase {
    std::uint64_t stream_offset;
    std::uint64_t direct_offset;
    // A type 2 row stores this number in the field where a type 1 row stores an offset, so a high
    // stream number can widen that field by itself.
    std::uint64_t stream_number;
    std::uint64_t index;
    std::string widths;
};

class XrefWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(XrefWidthTest, FewestBytesThatHoldEveryField) {
    const WidthCase& c = GetParam();
    ObjectEntries entries;
    entries.direct.push_back(DirectObject{1, c.direct_offset, 0});
    entries.direct.push_back(DirectObject{c.stream_number, 10, 0});
    entries.object_streams.insert(c.stream_number);
    entries.compressed.set(2, CompressedEntry{static_cast<std::uint32_t>(c.stream_number),
                                              static_cast<std::uint32_t>(c.index), 0});
    const std::string out =
        build_xref_stream(entries, 0, c.stream_offset, TrailerFields{ObjectRef{1, 0}, {}, {}, {}});
    EXPECT_THAT(out, HasSubstr("/W [" + c.widths + "]"));
    // The rows listed: every number below the size, or what /Index lists.
    std::uint64_t size = xref_stream_size(entries);
    // With stream 3 the numbers 0 to 4 have no gap and the size stands as the row count. With
    // stream 65536 the rows are 0 to 2 and 65536 to 65537, so the counts in /Index are added up to
    // 5. The 8 is the length of "/Index [".
    if (const std::size_t index = out.find("/Index ["); index != std::string::npos) {
        std::istringstream pairs(out.substr(index + 8, out.find(']', index) - index - 8));
        size = 0;
        for (std::uint64_t first = 0, count = 0; pairs >> first >> count;) size += count;
    }
    int row_size = 0;
    // Adds up the widths digit by digit, "1 3 2" giving 6. This relies on each width being a
    // single digit.
    for (const char digit : c.widths) {
        if (digit != ' ') row_size += digit - '0';
    }
    EXPECT_THAT(out, HasSubstr("/Length " + std::to_string(size * row_size) + " >>"));
    // The first "stream\n" is the keyword after the dictionary, and 7 steps over it. Finding the
    // 11 bytes of "\nendstream\n" right behind the rows proves that the data are as long as
    // /Length says.
    const std::size_t rows = out.find("stream\n") + 7;
    EXPECT_EQ(out.substr(rows + size * row_size, 11), "\nendstream\n");
}

// The cases sit on the edges of the fields. 255 fits one byte and 256 needs two; 70000 and stream
// number 65536 each need three, and 2^32 needs five. The third field does not go below two bytes,
// since row 0 holds 65535 there; index 65535 still fits, and 65536 widens it to three.
INSTANTIATE_TEST_SUITE_P(
    Widths, XrefWidthTest,
    ::testing::Values(WidthCase{255, 9, 3, 0, "1 1 2"}, WidthCase{256, 9, 3, 0, "1 2 2"},
                      WidthCase{300, 70000, 3, 0, "1 3 2"}, WidthCase{300, 9, 1u << 16, 0, "1 3 2"},
                      WidthCase{std::uint64_t{1} << 32, 9, 3, 0, "1 5 2"},
                      WidthCase{300, 9, 3, 65535, "1 2 2"}, WidthCase{300, 9, 3, 65536, "1 2 3"}));

// A file that uses the highest number a PDF may have: the new stream cannot
// go above it, so it takes the highest free number below, and the copy can
// itself be repaired again.
TEST(PackedRepairTest, StreamNumberStaysWithinTheBoundAndTheCopyRepairsAgain) {
    const std::string data = "%PDF-1.5\n" +
                             object_stream(5, {{1, CATALOG}, {2, PAGES}, {10, PAGE}}) +
                             direct(8388606, "(next to last)") + direct(8388607, "(last)");
    ObjectScan scan = scan_objects(data);
    const ObjectIndex index = index_objects(scan).index;
    const ObjectEntries entries = collect_entries(data, scan, index);
    // 8388607 and 8388606 are both taken, so the search downwards stops at 8388605.
    EXPECT_EQ(xref_stream_number(entries), 8388605u);
    // The size follows the highest number in use, 8388607 + 1, and not the lower number of the new
    // stream.
    EXPECT_EQ(xref_stream_size(entries), 8388608u);

    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.repaired());
    EXPECT_THAT(plan.suffix, ::testing::StartsWith("8388605 0 obj\n<< /Type /XRef /Size 8388608 "));
    const std::string copy = plan.prefix + data + plan.suffix;
    // The number 8388605 counts as used on the second run even though an old cross-reference
    // stream gets no entry. /Size stays the same, because 8388607 is still the highest.
    const RepairPlan again = plan_repair(copy);
    ASSERT_TRUE(again.repaired()) << messages::note_texts(again).front();
    // The first copy's stream is an old one now: the next takes the number below.
    EXPECT_THAT(again.suffix,
                ::testing::StartsWith("8388604 0 obj\n<< /Type /XRef /Size 8388608 "));
}

TEST(PackedRepairTest, ObjectZeroIsNoObjectStream) {
    // Row 0 heads the free list: a packed entry could not name stream 0.
    const std::string data =
        "%PDF-1.5\n" + object_stream(0, {{1, CATALOG}}) +
        direct(2, "<< /Type /Catalog /Pages 3 0 R >>") + direct(3, pages_naming(4)) +
        direct(4, "<< /Type /Page /Parent 3 0 R >>") + "trailer << /Root 2 0 R >>\n";
    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.repaired());
    // A classic table, not a stream, proves that nothing was taken as packed: the catalog inside
    // object 0 is ignored. The five rows are numbers 0 to 4.
    EXPECT_TRUE(plan.suffix.starts_with("xref\n0 5\n"));
    EXPECT_EQ(messages::root_found_line(plan), expected::root_log_line(4, 2));
}

TEST(PackedRepairTest, NothingPackedLeftGivesTheClassicTable) {
    // Object 1 was packed, then defined again directly in an update; the old
    // cross-reference stream gets a free entry here, as in a copy with a
    // stream, and the table ends before it.
    const std::string data = "%PDF-1.5\n" + object_stream(3, {{1, "(old)"}}) + old_xref_stream(6) +
                             direct(1, CATALOG) + direct(2, pages_naming(4)) + direct(4, PAGE);
    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.repaired());
    const ObjectScan scan = scan_objects(data);
    const ObjectIndex index = index_objects(scan).index;
    // Indexed by object number, so it needs 7 places to reach object 6, the one number marked to
    // be written as free.
    FreeNumbers xref_stream(7, false);
    xref_stream[6] = true;
    EXPECT_EQ(plan.suffix,
              build_classic_xref(scan, index, 0, data.size(), TrailerFields{{1, 0}, {}, {}, {}}, {},
                                 0, xref_stream));
    EXPECT_THAT(plan.suffix, HasSubstr("xref\n0 5\n"));
    EXPECT_EQ(plan.figures.freed, 1u);
    // Objects 1, 2, 3, 4 and 6. With the classic table the old cross-reference stream counts as
    // found, unlike in the copy that gets a new stream.
    EXPECT_EQ(plan.figures.objects_found, 5u);
    EXPECT_EQ(messages::root_found_line(plan), expected::root_log_line(5, 1));
    EXPECT_THAT(messages::note_texts(plan), ElementsAre(expected::rebuilt_note(5, 1)));
}

struct PackedRefusalCase {
    const char* name;
    std::string body;
    std::string note;
    // The figures are filled in on a refusal as well, so each case also pins how many objects were
    // counted before the plan was given up.
    std::uint64_t objects_found;
    friend void PrintTo(const PackedRefusalCase& c, std::ostream* os) { *os << c.name; }
};

class PackedRefusalTest : public ::testing::TestWithParam<PackedRefusalCase> {};

TEST_P(PackedRefusalTest, WritesNothingAndSaysWhy) {
    const RepairPlan plan = plan_repair("%PDF-1.5\n" + GetParam().body);
    EXPECT_FALSE(plan.repaired());
    // Exactly one note is expected: a second reason beside the first would fail the case.
    EXPECT_THAT(messages::note_texts(plan), ElementsAre(GetParam().note));
    EXPECT_EQ(plan.figures.objects_found, GetParam().objects_found);
    EXPECT_EQ(plan.outcome, Outcome::not_repaired);
    EXPECT_TRUE(plan.suffix.empty());
    EXPECT_TRUE(plan.prefix.empty());
}

// Leaves out page 10, which PAGES names; the cut-off case depends on that gap. It is built from
// CATALOG and PAGES during static initialisation, so it has to stay below both in this file.
const std::string GOOD_STREAM = object_stream(5, {{1, CATALOG}, {2, PAGES}});

// The counts differ with the reason. The first three cases count just what is written directly,
// such as 5, 6 and 9, because the packed objects are not listed. The last two include the members
// of stream 5: 5, 7, 1 and 2 make 4 for the cut-off stream, and 5, 1 and 2 make 3 where no catalog
// exists.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PackedRefusalTest,
    ::testing::Values(
        // Even with its /Encrypt and /ID intact: a handler's dictionary
        // without revision or method gives no key to the packed objects.
        PackedRefusalCase{"encryption_reference",
                          GOOD_STREAM + direct(6, "<< /Filter /Standard >>") +
                              old_xref_stream(9, " /Encrypt 6 0 R /ID [<00><00>]"),
                          expected::encrypted_object_streams_note(), 3},
        // Its key information lost with the trailer, as without object
        // streams.
        PackedRefusalCase{"standard_filter_without_reference",
                          GOOD_STREAM + direct(6, "<< /Filter /Standard /V 4 /O (o) /U (u) >>"),
                          expected::encrypted_note(), 2},
        PackedRefusalCase{"stream_in_an_unreadable_form",
                          GOOD_STREAM + "7 0 obj\n<< /Type /ObjStm /N 1 /First 4 /Filter "
                                        "/DCTDecode /Length 2 >>\nstream\nxx\nendstream\nendobj\n",
                          expected::object_streams_note(), 2},
        // Cut off, its members are lost: here the page that the tree names.
        PackedRefusalCase{"cut_off_stream_holding_the_page",
                          GOOD_STREAM + "7 0 obj\n<< /Type /ObjStm /N 1 >>\nstream\nxx\nendstream",
                          expected::lost_objects_note(1, true, true), 4},
        PackedRefusalCase{"no_catalog_anywhere", object_stream(5, {{1, "(one)"}, {2, PAGES}}),
                          expected::no_root_note(3), 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A packed object numbered above the bound is left out, as a direct one is.
TEST(PackedRepairTest, PackedNumberAboveTheBoundIsLeftOut) {
    // 8388608 is one above the highest number allowed. The four objects found are stream 5 and its
    // members 1, 2 and 10.
    const std::string data =
        "%PDF-1.5\n" + object_stream(5, {{1, CATALOG}, {8388608, "(big)"}, {2, PAGES}, {10, PAGE}});
    const RepairPlan plan = plan_repair(data);
    ASSERT_TRUE(plan.repaired()) << messages::note_texts(plan).front();
    EXPECT_EQ(plan.figures.objects_found, 4u);
    // Stops the test before the index below could reach past the end. The note on the number left
    // out comes second, after the one on the rebuilding.
    ASSERT_EQ(messages::note_texts(plan).size(), 2u);
    EXPECT_EQ(messages::note_texts(plan)[1], expected::beyond_bound_note(1));
}

// Other tests compare the program's texts with these helpers, so the wording is spelled out here
// once, including the comma in "2,000". A change of text has to be made here too.
TEST(PackedRepairTest, NotesAreOneSentenceEach) {
    EXPECT_EQ(expected::packed_root_log_line(2000, 1500, 3),
              "Found 2,000 object(s), 1,500 of them inside object streams; using object 3 as the "
              "document root.");
    EXPECT_EQ(expected::encrypted_object_streams_note(),
              "This file is encrypted and keeps objects in compressed object streams (\"/Type "
              "/ObjStm\"), which cannot be read without its key -- no copy was written.");
    EXPECT_EQ(expected::object_streams_note(),
              "This file keeps objects in compressed object streams (\"/Type /ObjStm\"), and one "
              "of them is damaged or in a form this program cannot read -- the objects inside it "
              "cannot be listed, so no copy was written.");
}

}  // namespace
}  // namespace nelvo::detail
