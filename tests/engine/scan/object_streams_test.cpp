// Reading object streams: the dictionary, the extent of the data, inflating,
// and the objects that the pairs of the header point to.
#include "object_streams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "object_entries.h"
#include "object_index.h"
#include "object_scan.h"
#include "object_stream_pdf.h"

namespace nelvo::detail {
namespace {

using nelvo::testing::deflate;
using nelvo::testing::object_stream;
using nelvo::testing::pack;
using nelvo::testing::Packed;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Shared by the helpers and the cases below. FLATE is computed from it during start-up, in the
// order of definition within this file, so MEMBERS has to stay above FLATE.
const std::vector<Packed> MEMBERS = {{2, "<< /Type /Pages /Kids [] /Count 0 >>"}, {4, "(four)"}};

// The offset that pack reports is dropped here; packed_first fetches it in a second call with the
// same MEMBERS, so the /First a case writes fits these bytes.
std::string packed_data() {
    std::size_t first = 0;
    return pack(MEMBERS, first);
}

std::size_t packed_first() {
    std::size_t first = 0;
    pack(MEMBERS, first);
    return first;
}

// An object stream 5 with the given dictionary keys and raw data.
std::string stream_object(const std::string& keys, const std::string& raw,
                          const std::string& line_end = "\n") {
    // No /Length is added here, so a case must put one into keys if it wants one. A line end
    // separates the raw data from "endstream", which makes two lengths end correctly: with and
    // without that byte.
    return "5 0 obj\n<< /Type /ObjStm " + keys + " >>\nstream" + line_end + raw +
           "\nendstream\nendobj\n";
}

// The 2 is the size of MEMBERS and has to change with it, or the header would hold more or fewer
// pairs than /N says.
std::string counts() { return "/N 2 /First " + std::to_string(packed_first()); }

// The length is a parameter rather than FLATE.size(), so that a case can state one that is too
// short or too long.
std::string flate_keys(std::size_t length) {
    return counts() + " /Filter /FlateDecode /Length " + std::to_string(length);
}

// The scan of `data` with the record of its winning object 5, if any.
struct Scanned {
    ObjectScan scan;
    // Points into scan.objects of the same struct, so it is valid only while that scan lives. Null
    // when the index has no object 5.
    const ScannedObject* object = nullptr;
};

Scanned scan_for_5(const std::string& data) {
    // The scan goes into the struct first and the pointer is taken from there afterwards; a
    // pointer into a separate local scan would dangle once this function returns.
    Scanned scanned{scan_objects(data), nullptr};
    const ObjectIndex index = index_objects(scanned.scan).index;
    // The index gives the position of the record within scan.objects, not the record itself. The
    // index ends with this function, so its entry is dereferenced here and not handed out.
    if (const std::uint32_t* record = index.find(5)) {
        scanned.object = &scanned.scan.objects[*record];
    }
    return scanned;
}

// Gives nothing both when object 5 is not found and when its stream cannot be read. The limit caps
// the inflated size, which one test lowers to cut the header short.
std::optional<ObjectStream> read_stream_5(const std::string& data,
                                          std::size_t limit = MAX_INFLATED_STREAM) {
    const Scanned scanned = scan_for_5(data);
    if (scanned.object == nullptr) return std::nullopt;
    return read_object_stream(data, scanned.scan, *scanned.object, limit);
}

// Copies number and bytes of each member, in the stream's order, so that a test can compare them
// with plain strings.
std::vector<std::pair<std::uint64_t, std::string>> members_of(const ObjectStream& stream) {
    std::vector<std::pair<std::uint64_t, std::string>> members;
    for (const PackedObject& member : stream.members) {
        members.emplace_back(member.number, std::string(stream.bytes_of(member)));
    }
    return members;
}

// One stream and whether its members can be read. A readable case must yield exactly MEMBERS,
// whatever its dictionary looks like. The name becomes part of the test's name, so it must be
// unique and made of letters, digits and underscores.
struct ReadCase {
    const char* name;
    std::string data;
    bool readable;
    // GoogleTest finds this by argument-dependent lookup and prints the name; otherwise a failure
    // would show the case as a dump of raw bytes.
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ReadObjectStreamTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadObjectStreamTest, ReadsTheMembersOrNothing) {
    const std::string data = "%PDF-1.5\n" + GetParam().data;
    const auto stream = read_stream_5(data);
    if (!GetParam().readable) {
        EXPECT_FALSE(stream.has_value());
        return;
    }
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(stream->number, 5u);
    // The expected bodies end in a line end because a member's bytes run up to the next offset, or
    // to the end of the data for the last one, and so take in the separator after the object.
    EXPECT_THAT(members_of(*stream),
                ElementsAre(std::pair<std::uint64_t, std::string>{2, MEMBERS[0].body + "\n"},
                            std::pair<std::uint64_t, std::string>{4, MEMBERS[1].body + "\n"}));
}

const std::string FLATE = deflate(packed_data());

// The low four bits of the first byte of zlib data name the compression method and must be 8 for
// deflate. With the byte set to 0, inflating fails at the header, before it gives any output.
std::string corrupt_zlib_header() {
    std::string bytes = FLATE;
    bytes[0] = 0;
    return bytes;
}

// The readable cases show that a wrong or unresolved /Length is no obstacle: the data are then
// bounded by "endstream", and bytes after the compressed end are ignored. The others are refused
// as a whole, with no partial member list: filters or parameters beyond plain /FlateDecode, /N or
// /First missing, or a header that does not fit them. In too_few_pairs, for instance, /N asks for
// 3 pairs where the header has 2.
INSTANTIATE_TEST_SUITE_P(
    Streams, ReadObjectStreamTest,
    ::testing::Values(
        ReadCase{"good", object_stream(5, MEMBERS), true},
        ReadCase{"crlf_after_keyword", stream_object(flate_keys(FLATE.size()), FLATE, "\r\n"),
                 true},
        ReadCase{"cr_after_keyword", stream_object(flate_keys(FLATE.size()), FLATE, "\r"), true},
        ReadCase{"keys_without_spaces",
                 "5 0 obj<</Type/ObjStm/N 2/First " + std::to_string(packed_first()) +
                     "/Filter/FlateDecode/Length " + std::to_string(FLATE.size()) + ">>stream\n" +
                     FLATE + "endstream endobj",
                 true},
        ReadCase{"length_as_reference",
                 stream_object(counts() + " /Filter /FlateDecode /Length 9 0 R", FLATE) +
                     "9 0 obj\n" + std::to_string(FLATE.size()) + "\nendobj\n",
                 true},
        ReadCase{"length_reference_not_indexed",
                 stream_object(counts() + " /Filter /FlateDecode /Length 9 0 R", FLATE), true},
        ReadCase{"length_too_short", stream_object(flate_keys(FLATE.size() - 4), FLATE), true},
        ReadCase{"length_too_long", stream_object(flate_keys(999999), FLATE), true},
        ReadCase{"bytes_after_the_compressed_end",
                 stream_object(flate_keys(FLATE.size() + 6), FLATE + "junk\r\n"), true},
        ReadCase{"no_filter",
                 stream_object(counts() + " /Length " + std::to_string(packed_data().size()),
                               packed_data()),
                 true},
        ReadCase{"filter_array", stream_object(counts() + " /Filter [ /FlateDecode ]", FLATE),
                 true},
        ReadCase{"names_key_before_count",
                 stream_object("/Names 1 0 R " + flate_keys(FLATE.size()), FLATE), true},
        ReadCase{"corrupt_zlib_data",
                 stream_object(flate_keys(FLATE.size()), corrupt_zlib_header()), false},
        ReadCase{
            "decode_parms",
            stream_object(flate_keys(FLATE.size()) + " /DecodeParms << /Predictor 12 >>", FLATE),
            false},
        ReadCase{"other_filter", stream_object(counts() + " /Filter /LZWDecode", FLATE), false},
        ReadCase{"two_filters",
                 stream_object(counts() + " /Filter [/FlateDecode /ASCIIHexDecode]", FLATE), false},
        ReadCase{"missing_count",
                 stream_object("/First " + std::to_string(packed_first()) + " /Filter /FlateDecode",
                               FLATE),
                 false},
        ReadCase{"missing_first", stream_object("/N 2 /Filter /FlateDecode", FLATE), false},
        ReadCase{"too_few_pairs",
                 stream_object("/N 3 /First " + std::to_string(packed_first()), packed_data()),
                 false},
        ReadCase{"pair_that_is_no_number", stream_object("/N 2 /First 10", "2 0 4 x9 ab"), false},
        ReadCase{"offsets_going_back", stream_object("/N 2 /First 9", "2 5 4 0 (a) (b)"), false},
        ReadCase{"first_beyond_data", stream_object("/N 2 /First 500", packed_data()), false},
        ReadCase{"huge_count", stream_object("/N 99999999999999999999 /First 10", packed_data()),
                 false},
        // The dictionary is read whole, however long.
        ReadCase{"long_dictionary", stream_object(counts() + std::string(5000, ' '), packed_data()),
                 true},
        // The file ends inside the data: a stream whose end is not confirmed
        // is never read for members.
        ReadCase{"no_endstream",
                 "5 0 obj\n<< /Type /ObjStm " + flate_keys(FLATE.size()) + " >>\nstream\n" + FLATE,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadObjectStreamTest, TruncatedDataGiveWhatWasInflated) {
    std::string digits;
    // The multiplication modulo 10007 makes the numbers jump (0, 7919, 5831, 3743), so the text
    // does not compress to almost nothing and a cut at half the compressed size falls inside the
    // long array.
    for (int k = 0; digits.size() < 20000; ++k) digits += std::to_string(k * 7919 % 10007) + " ";
    const std::vector<Packed> objects = {{2, "(short)"}, {3, "[" + digits + "]"}};
    std::size_t first = 0;
    const std::string decoded = pack(objects, first);
    const std::string compressed = deflate(decoded);
    // Input that stops early is no failure for inflate_stream: it returns the bytes decoded up to
    // there.
    const auto cut =
        inflate_stream(compressed.substr(0, compressed.size() / 2), MAX_INFLATED_STREAM);
    ASSERT_TRUE(cut.has_value());
    // "(short)" and its line end are 8 bytes, so more than first + 8 means that the header and the
    // whole first object survived the cut.
    EXPECT_GT(cut->size(), first + 8);
    EXPECT_LT(cut->size(), decoded.size());
    EXPECT_TRUE(decoded.starts_with(*cut));
    const auto members = parse_members(*cut, 2, first);
    ASSERT_TRUE(members.has_value());
    // The end of the first member comes from the second pair's offset in the header, so the cut
    // further on does not change it.
    EXPECT_EQ(cut->substr((*members)[0].begin, (*members)[0].end - (*members)[0].begin),
              "(short)\n");
}

TEST(ReadObjectStreamTest, InflatesNoMoreThanTheLimit) {
    const std::string zeros = deflate(std::string(1 << 20, '0'));
    // Reaching the limit is not an error either: of 1048576 zeros the first 1000 come back.
    const auto some = inflate_stream(zeros, 1000);
    ASSERT_TRUE(some.has_value());
    EXPECT_EQ(*some, std::string(1000, '0'));
    // The limit cuts the pairs' header short: the stream cannot be read.
    const std::string data = stream_object(flate_keys(FLATE.size()), FLATE);
    // One byte less than /First leaves the decoded data shorter than the header, which is refused.
    // With exactly /First bytes the header is whole and the stream counts as read, though no
    // object bytes follow it.
    EXPECT_FALSE(read_stream_5("%PDF-1.5\n" + data, packed_first() - 1).has_value());
    EXPECT_TRUE(read_stream_5("%PDF-1.5\n" + data, packed_first()).has_value());
}

// "endstream" inside the data tells the two ways apart: a /Length that is
// used gives the whole data, one that is not stops at that "endstream".
struct LengthCase {
    const char* name;
    // The /Length entry as it stands in the dictionary, or empty for none.
    std::string length_keys;
    std::string after;  // objects after the stream
    // Whether the stated length is expected to set the end of the data, instead of the search for
    // "endstream".
    bool length_used;
    friend void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }
};

class StreamLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(StreamLengthTest, UsesTheLengthOnlyWhenEndstreamFollows) {
    // These are 25 bytes, followed by a line end and the real "endstream". A length of 25 stops at
    // the line end and 26 right at the keyword, so both are accepted; 24 stops before the last
    // letter and 27 inside the keyword, so both are rejected.
    const std::string raw = "endstream inside the data";
    const std::string data = "%PDF-1.5\n" +
                             stream_object(counts() + " " + GetParam().length_keys, raw) +
                             GetParam().after;
    const Scanned scanned = scan_for_5(data);
    ASSERT_NE(scanned.object, nullptr);
    // stream_of gives a position in scan.streams or NO_STREAM, so this check must come before the
    // indexing below.
    ASSERT_NE(scanned.scan.stream_of(*scanned.object), NO_STREAM);
    const StreamExtent& extent = scanned.scan.streams[scanned.scan.stream_of(*scanned.object)];
    const std::string_view bytes =
        std::string_view(data).substr(extent.data_begin, extent.data_end - extent.data_begin);
    // The dictionary holds no "stream" followed by a line end, so the first match is the keyword;
    // its 7 bytes include that line end.
    EXPECT_EQ(extent.data_begin, data.find("stream\n") + 7);
    // Holds for the rejected lengths too, since the search then finds an "endstream" in the data.
    EXPECT_TRUE(extent.confirmed);
    EXPECT_EQ(extent.length_matches, GetParam().length_used);
    // Judged from the extent itself, apart from the length_matches flag. With /Length 26 the
    // extent includes the line end, hence the comparison by size and beginning, not equality. An
    // unused length leaves the extent empty, as the search stops at the first byte of raw.
    const bool length_used = bytes.size() >= raw.size();
    EXPECT_EQ(length_used, GetParam().length_used) << bytes;
    EXPECT_TRUE(length_used ? bytes.starts_with(raw) : bytes.empty());
    EXPECT_EQ(extent.filter, StreamFilter::none);
    EXPECT_TRUE(extent.has_count_and_first);
    EXPECT_EQ(extent.count, 2u);
}

// In the reference cases object 9 stands behind the stream, so its value is found although it
// comes later in the file. Comments around the 25 are skipped, and a carriage return alone ends
// one. A reference to an object that is not there, such as 8 where only 9 exists, counts like a
// missing /Length.
INSTANTIATE_TEST_SUITE_P(
    Lengths, StreamLengthTest,
    ::testing::Values(
        LengthCase{"digits", "/Length 25", "", true},
        LengthCase{"digits_too_short", "/Length 24", "", false},
        LengthCase{"digits_too_long", "/Length 27", "", false},
        // The line end before "endstream" may belong to the data.
        LengthCase{"digits_with_line_end", "/Length 26", "", true},
        LengthCase{"past_the_end_of_the_data", "/Length 99999999999999999999", "", false},
        LengthCase{"reference", "/Length 9 0 R", "9 0 obj\n25\nendobj\n", true},
        LengthCase{"reference_with_comments", "/Length 9 0 R", "9 0 obj%n\n25%bytes\rendobj", true},
        // "25endobj" is one token, no number.
        LengthCase{"reference_run_into_endobj", "/Length 9 0 R", "9 0 obj 25endobj", false},
        LengthCase{"reference_to_no_integer", "/Length 9 0 R", "9 0 obj\n[25]\nendobj\n", false},
        // The object is read as PDF syntax, however much white space it holds.
        LengthCase{"reference_after_long_white_space", "/Length 9 0 R",
                   "9 0 obj" + std::string(200, ' ') + "25 endobj\n", true},
        LengthCase{"reference_not_indexed", "/Length 8 0 R", "9 0 obj 25 endobj\n", false},
        LengthCase{"missing", "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Without any "endstream" after it, a stream's data run to the end of the
// file: its extent is kept, unconfirmed, and the file is cut off.
TEST(StreamLengthTest, UnconfirmedDataRunToTheEnd) {
    const std::string data = "%PDF-1.5\n5 0 obj\n<< /Type /ObjStm " + counts() +
                             " /Length 4 >>\nstream\n" + packed_data();
    const Scanned scanned = scan_for_5(data);
    ASSERT_NE(scanned.object, nullptr);
    ASSERT_NE(scanned.scan.stream_of(*scanned.object), NO_STREAM);
    const StreamExtent& extent = scanned.scan.streams[scanned.scan.stream_of(*scanned.object)];
    EXPECT_FALSE(extent.confirmed);
    EXPECT_FALSE(extent.length_matches);
    // The data are the last thing in the file, so their start is the file size less their own
    // size. The /Length 4 has no influence: no "endstream" follows at that point.
    EXPECT_EQ(extent.data_begin, data.size() - packed_data().size());
    EXPECT_EQ(extent.data_end, data.size());
    EXPECT_FALSE(scanned.object->complete);
    EXPECT_TRUE(scanned.scan.cut_off);
}

// What makes a stream an object stream or a cross-reference stream: /Type in
// the stream's own dictionary, spelt exactly.
struct KindCase {
    const char* name;
    std::string dictionary;
    // ObjectType::none means that no /Type with a name was found in the stream's own dictionary;
    // other means a name that is neither of the two kinds looked for.
    ObjectType type;
    // Whether find_object_streams must list the object; this is checked apart from the recorded
    // type, so the two steps cannot drift apart unnoticed.
    bool object_stream;
    friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
};

class StreamKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(StreamKindTest, TypeOfTheStreamsOwnDictionary) {
    const std::string data =
        "%PDF-1.5\n5 0 obj\n" + GetParam().dictionary + "\nstream\nxx\nendstream\nendobj\n";
    ObjectScan scan = scan_objects(data);
    // Stops the test unless there is exactly one object, because objects[0] is read next.
    ASSERT_EQ(scan.objects.size(), 1u);
    EXPECT_EQ(scan.objects[0].type, GetParam().type);
    const ObjectIndex index = index_objects(scan).index;
    EXPECT_EQ(find_object_streams(scan, index).size(), GetParam().object_stream ? 1u : 0u);
}

// A nested dictionary or a string that contains the key gives none, as does a string as the value.
// ObjStmX and XRefStm begin like known names but are compared whole, so they give other.
INSTANTIATE_TEST_SUITE_P(
    Kinds, StreamKindTest,
    ::testing::Values(
        KindCase{"object_stream", "<< /Type /ObjStm /N 2 >>", ObjectType::object_stream, true},
        KindCase{"without_spaces", "<</Type/ObjStm>>", ObjectType::object_stream, true},
        KindCase{"longer_name", "<< /Type /ObjStmX >>", ObjectType::other, false},
        KindCase{"nested", "<< /A << /Type /ObjStm >> >>", ObjectType::none, false},
        KindCase{"in_a_string", "<< /A (/Type /ObjStm) >>", ObjectType::none, false},
        KindCase{"type_as_a_string", "<< /Type (ObjStm) >>", ObjectType::none, false},
        KindCase{"xref_stream", "<< /Type /XRef /W [1 2 1] >>", ObjectType::xref, false},
        KindCase{"xref_stm_is_no_xref", "<< /Type /XRefStm >>", ObjectType::other, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseMembersTest, ObjectBytesRunToTheNextOffset) {
    // The header "7 0 8 3 9 5 " takes 12 bytes, and offsets count from there: 0, 3 and 5 become
    // 12, 15 and 17. The last object ends with the data, at 20.
    const auto members = parse_members("7 0 8 3 9 5 abcdefgh", 3, 12);
    ASSERT_TRUE(members.has_value());
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (const PackedObject& member : *members) ranges.emplace_back(member.begin, member.end);
    EXPECT_THAT(ranges, ElementsAreArray(
                            {std::pair<std::size_t, std::size_t>{12, 15}, {15, 17}, {17, 20}}));
    // Offsets past the data (a truncated stream) give empty bytes.
    const auto past = parse_members("7 0 8 30 abc", 2, 9);
    // Object 8 would start at 9 + 30 = 39, but the data end at 12. The list is still given, with
    // that member empty.
    ASSERT_TRUE(past.has_value());
    EXPECT_EQ((*past)[1].begin, (*past)[1].end);
    EXPECT_FALSE(parse_members("7 0 8 0 abc", 2, 9).has_value());  // equal offsets
    // No pairs asked for and no data is a valid, empty list, not a failure.
    EXPECT_TRUE(parse_members("", 0, 0).has_value());
}

// Each number of the pairs' header is a run of digits between white space:
// anything else in a run, or a run missing, is no header.
TEST(ParseMembersTest, PairsAreRunsOfDigits) {
    struct Case {
        const char* what;
        std::string header;
        std::uint64_t count;
        // Only the second object number is compared, since the cases vary that one; the first pair
        // is the same throughout.
        std::optional<std::uint64_t> second_number;  // nothing: no header
    };
    // The value decides, not the count of digits: 28 digits with leading zeros still give 8. A
    // number beyond 64 bits does not fail but is held at the largest value.
    const Case cases[] = {
        {"plain", "7 0 8 3", 2, 8},
        {"any white space", "7\r\n0\t8\f3", 2, 8},
        {"leading zeros", "7 0 0000000000000000000000008 3", 2, 8},
        {"too long for 64 bits", "7 0 99999999999999999999999 3", 2,
         std::numeric_limits<std::uint64_t>::max()},
        {"a letter in a number", "7 0 8x 3", 2, std::nullopt},
        {"a sign", "7 0 +8 3", 2, std::nullopt},
        {"a delimiter after a number", "7 0 8/ 3", 2, std::nullopt},
        {"a number missing", "7 0 8", 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = c.header + " abcdefgh";
        // The added space belongs to the header, so /First is one past its size and the offsets 0
        // and 3 fall into "abcdefgh".
        const auto members = parse_members(data, c.count, c.header.size() + 1);
        // Must be an ASSERT: once both sides agree, a present list means that second_number is
        // present too and may be dereferenced below.
        ASSERT_EQ(members.has_value(), c.second_number.has_value());
        if (members) {
            EXPECT_EQ((*members)[1].number, *c.second_number);
        }
    }
}

}  // namespace
}  // namespace nelvo::detail
