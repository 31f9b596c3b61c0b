// The scanner's byte rules: object headers, root references, markers and the
// confined window of an object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "object_index.h"

namespace nelvo::detail {
namespace {

using ::testing::ElementsAreArray;

// What a test checks of an indexed object. The offset is that of the first digit of the object's
// number, so "x7 0 obj" gives 1.
struct Found {
    std::uint64_t number;
    std::uint64_t offset;
    std::uint32_t generation;
    friend bool operator==(const Found&, const Found&) = default;
};

// Keeps the order of the index, in which a number stands where it first appeared but carries the
// offset and generation of its last header.
std::vector<Found> scan(std::string_view data) {
    std::vector<Found> found;
    const ObjectIndex index = find_objects(data);
    for (const IndexedObject& object : index.objects()) {
        found.push_back({object.number, object.offset, object.generation});
    }
    return found;
}

struct HeaderCase {
    const char* name;
    std::string data;
    std::vector<Found> expected;
    // Makes a failing test print the case's name instead of its data, which may hold NUL and other
    // unprintable bytes.
    friend void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }
};

class ObjectHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ObjectHeaderTest, FindsExactlyTheHeaders) {
    EXPECT_THAT(scan(GetParam().data), ElementsAreArray(GetParam().expected));
}

using namespace std::string_literals;

// Only blanks and tabs may part a header's three pieces, and no letter, digit or underscore may
// follow obj. The number and generation are the two nearest to obj: "5 6 7 obj" is object 6,
// generation 7, at offset 2. In "1 0 obj2 0 obj" the digit 2 spoils the first header and begins
// the second, at offset 7. A generation above 65535 is read as 0. The s suffix keeps the NUL in
// the data, and the literal is split after \x80 so that the digit 5 is not taken into the escape.
INSTANTIATE_TEST_SUITE_P(
    ByteRules, ObjectHeaderTest,
    ::testing::Values(
        HeaderCase{"plain", "12 0 obj", {{12, 0, 0}}},
        HeaderCase{"letter_before", "x7 0 obj", {{7, 1, 0}}},
        HeaderCase{"minus_before", "-3 0 obj", {{3, 1, 0}}},
        HeaderCase{"tabs", "1\t0\tobj", {{1, 0, 0}}},
        HeaderCase{"several_blanks", "1  0   obj", {{1, 0, 0}}},
        HeaderCase{"line_break_inside", "1\n0 obj 1 0\nobj", {}},
        HeaderCase{"three_numbers", "5 6 7 obj", {{6, 2, 7}}},
        HeaderCase{"five_parts", "1 0 2 0 obj", {{2, 4, 0}}},
        HeaderCase{"word_after", "1 0 objx 1 0 obj_ 1 0 obj0", {}},
        HeaderCase{"non_word_after",
                   "1 0 obj<<2 0 obj\n3 0 obj\0"s + "4 0 obj\x80" + "5 0 obj",
                   {{1, 0, 0}, {2, 9, 0}, {3, 17, 0}, {4, 25, 0}, {5, 33, 0}}},
        HeaderCase{"first_fails_boundary", "1 0 obj2 0 obj", {{2, 7, 0}}},
        HeaderCase{"upper_case", "1 0 Obj", {}},
        HeaderCase{"leading_zeros", "007 0 obj 1 00 obj", {{7, 0, 0}, {1, 10, 0}}},
        HeaderCase{"endobj_is_no_header", "1 0 obj\nendobj 2 endobj", {{1, 0, 0}}},
        HeaderCase{"last_header_wins", "5 0 obj 3 0 obj 5 2 obj", {{5, 16, 2}, {3, 8, 0}}},
        HeaderCase{
            "generation_above_limit", "4 65536 obj 5 0000065535 obj", {{4, 0, 0}, {5, 12, 65535}}},
        HeaderCase{"nothing", "%PDF-1.7 no objects at all", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ObjectIndexTest, CountsHugeNumbersAsDistinctAndFlagsTheBound) {
    const ObjectIndex index = find_objects(
        "1 0 obj 99999999999999999999999 0 obj 99999999999999999999998 0 obj "
        "0099999999999999999999999 0 obj");
    // The long numbers have 23 digits and do not fit in 64 bits, yet the two that differ only in
    // their last digit are counted apart. The last header is the first long number again with
    // leading zeros, so four headers give three objects.
    EXPECT_EQ(index.count(), 3u);
    EXPECT_TRUE(index.exceeds_number_bound());
    // 8388607 is the highest number within the bound, and 8388608 is the first beyond it.
    EXPECT_FALSE(find_objects("8388607 0 obj").exceeds_number_bound());
    EXPECT_TRUE(find_objects("8388608 0 obj").exceeds_number_bound());
}

// Long inputs are scanned many bytes at a time: a header must be found, and a
// near miss passed over, wherever it stands against those blocks, also when
// it straddles two of them or sits in the last bytes.
TEST(ObjectIndexTest, FindsHeadersAtEveryPositionOfALongInput) {
    // Two headers, the second 8 bytes after the first, then three near misses: a letter after obj,
    // a blank inside it and a line break between the numbers. The padding of b and j repeats
    // letters of obj, so it offers false starts of its own.
    const std::string headers = "1 0 obj 22 3 obj\n5 0 objx 6 0 ob j 7\n0 obj bjbj";
    // Steps through every position in two 64-byte blocks and some of a third. With nothing after
    // them the headers lie at the very end of the data; 70 bytes more put a whole block behind
    // them.
    for (std::size_t before = 0; before < 140; ++before) {
        for (const std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{70}}) {
            const std::string data = std::string(before, 'b') + headers + std::string(after, 'j');
            SCOPED_TRACE("before " + std::to_string(before) + ", after " + std::to_string(after));
            EXPECT_THAT(scan(data),
                        ElementsAreArray(std::vector<Found>{{1, before, 0}, {22, before + 8, 3}}));
        }
    }
}

struct RootCase {
    const char* name;
    std::string data;
    // Empty when no root should be found.
    std::optional<std::uint64_t> root;
    friend void PrintTo(const RootCase& c, std::ostream* os) { *os << c.name; }
};

class RootChoiceTest : public ::testing::TestWithParam<RootCase> {};

TEST_P(RootChoiceTest, ChoosesTheRoot) {
    const std::string& data = GetParam().data;
    // The same bytes go to both calls, as the index holds offsets into them.
    EXPECT_EQ(find_root_object(data, find_objects(data)), GetParam().root);
}

// The earliest well-formed /Root reference decides. If its object exists it wins, even over a
// catalog elsewhere. If it names a missing object, later references are not tried and the search
// turns to catalog markers: "/Root 7 0 R" without an object 7 gives 3 only where object 3 is a
// catalog. A broken reference such as "/Root x" does not count as the earliest and is passed over.
// Catalogs are tried in index order, so object 9, seen first, comes before object 3 although its
// last header stands later.
INSTANTIATE_TEST_SUITE_P(
    ByteRules, RootChoiceTest,
    ::testing::Values(
        RootCase{"reference_with_line_breaks", "3 0 obj<<>>endobj /Root\n3\r\n0\vR", 3},
        RootCase{"reference_leading_zeros", "3 0 obj<<>>endobj /Root 03 0 R>>", 3},
        RootCase{"reference_before_slash", "3 0 obj<<>>endobj /Root 3 0 R/Info", 3},
        RootCase{"no_space_after_key", "3 0 obj<<>>endobj /Root3 0 R", std::nullopt},
        RootCase{"nul_is_no_whitespace", "3 0 obj<<>>endobj /Root\0"s + "3 0 R", std::nullopt},
        RootCase{"word_after_r", "3 0 obj<<>>endobj /Root 3 0 Rx", std::nullopt},
        RootCase{"earliest_names_missing_object",
                 "/Root 7 0 R 3 0 obj<</Type/Catalog>>endobj /Root 3 0 R", 3},
        RootCase{"earliest_missing_no_catalog", "/Root 7 0 R 3 0 obj<<>>endobj /Root 3 0 R",
                 std::nullopt},
        RootCase{"reference_wins_over_catalog",
                 "1 0 obj<</Type/Catalog>>endobj 2 0 obj<<>>endobj /Root 2 0 R", 2},
        RootCase{"passes_over_broken_reference",
                 "/Root x 2 0 obj<<>>endobj 4 0 obj<</Type /Catalog>>endobj /Root 2 0 R", 2},
        // The window ends at the next header: object 1 does not take in the
        // catalog marker of object 2.
        RootCase{"window_stops_at_next_header",
                 "1 0 obj<</Type/Pages>>\n2 0 obj<</Type /Catalog>>endobj", 2},
        RootCase{"window_stops_at_endobj",
                 "1 0 obj<<>>endobj<</Type/Catalog>> 2 0 obj<</Type/Catalog>>endobj", 2},
        RootCase{"catalog_with_line_break", "1 0 obj<</Type\r\n/Catalog>>endobj", 1},
        RootCase{"catalogue_is_no_catalog", "1 0 obj<</Type /Catalogue>>endobj", std::nullopt},
        RootCase{"lower_case_is_no_catalog", "1 0 obj<</type /catalog>>endobj", std::nullopt},
        RootCase{"nul_in_marker", "1 0 obj<</Type\0"s + "/Catalog>>endobj", std::nullopt},
        RootCase{"marker_at_end_of_data", "1 0 obj<</Type /Catalog", 1},
        // Index order, not file order of the last headers.
        RootCase{"index_order",
                 "9 0 obj<<>>endobj 3 0 obj<</Type/Catalog>>endobj "
                 "9 0 obj<</Type/Catalog>>endobj",
                 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ObjectWindowTest, EndsAtTheEarliestLimit) {
    const std::string far(3000, 'x');
    const std::string data = "1 0 obj" + far;
    const ObjectIndex index = find_objects(data);
    EXPECT_EQ(object_window(data, index, 0).size(), CATALOG_WINDOW);

    // A marker that begins 2000 bytes after the header is out of reach.
    const std::string late = "1 0 obj" + std::string(1993, ' ') + "/Type/Catalog";
    // The header is 7 bytes and the blanks are 1993, so the marker's first byte is at 2000, just
    // past the window.
    EXPECT_EQ(find_root_object(late, find_objects(late)), std::nullopt);
    // One that ends right at the window's end counts, whatever follows.
    const std::string edge = "1 0 obj" + std::string(1993 - 13, ' ') + "/Type/Catalogue";
    // The 13 is the length of "/Type/Catalog". The marker starts at 7 + 1980 = 1987 and ends at
    // 2000, so the letters "ue" lie outside the window and cannot spoil the match.
    EXPECT_EQ(find_root_object(edge, find_objects(edge)), 1u);
}

TEST(ReferenceTest, FindsEncryptionReferenceAndFileId) {
    const std::string data =
        "/EncryptMetadata true /Encrypt 9 0 R /ID [ <AB12> <cd 34> ] /ID[<00><11>]";
    // /EncryptMetadata begins with the same letters but is not the key, so the reference found is
    // the one to object 9.
    const auto reference = find_earliest_reference(data, "/Encrypt");
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(reference->number.value, 9u);
    // The first of the two ids is returned exactly as written, brackets and blanks included.
    EXPECT_EQ(find_earliest_file_id(data), "[ <AB12> <cd 34> ]");
    // A part in parentheses is not a hex string, so the search goes on to the next /ID. Empty
    // strings and a line break between them are accepted.
    EXPECT_EQ(find_earliest_file_id("/ID [<AB> (x)] /ID[<>\n<>]"), "[<>\n<>]");
    // G is not a hex digit, and no other id follows.
    EXPECT_EQ(find_earliest_file_id("/ID [<AG><00>]"), std::nullopt);
}

}  // namespace
}  // namespace nelvo::detail

namespace nelvo::detail {
namespace {

// Two empty results are equal, and an empty one never equals a found one. Otherwise offset, number
// and generation must all agree, so a later reference to the same object does not pass for the
// earlier one.
bool same_reference(const std::optional<Reference>& a, const std::optional<Reference>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->offset == b->offset && a->number.value == b->number.value &&
                  a->generation == b->generation);
}

// The one-pass search for both keys finds what two separate searches find,
// wherever the keys stand relative to the scanner's 64-byte blocks.
TEST(KeyReferencesTest, MatchesSeparateSearchesAtEveryPosition) {
    // Besides plain references, these hold broken ones before good ones, a longer key that starts
    // with /Root, and pieces of keys that stop at the end of the data, where a search could read
    // too far or give up too soon.
    const std::vector<std::string> texts = {
        "/Root 3 0 R", "/Encrypt 9 1 R", "/Root x /Root 4 0 R /Encrypt 2 0 R",
        "/Encrypt 5 0 Rx /Root 6 0 R /Encrypt 7 0 R", "/RootX 1 0 R /E/R/Enc", "/"};
    for (const std::string& text : texts) {
        for (std::size_t at = 0; at < 140; ++at) {
            // The blanks after the text run from none to six as the position moves, so the end of
            // the data shifts too. At positions divisible by 7 the text is the last thing in it.
            const std::string data = std::string(at, 'x') + text + std::string(at % 7, ' ');
            const KeyReferences keys = find_key_references(data);
            EXPECT_TRUE(same_reference(keys.root, find_earliest_reference(data, "/Root")))
                << text << " at " << at;
            EXPECT_TRUE(same_reference(keys.encrypt, find_earliest_reference(data, "/Encrypt")))
                << text << " at " << at;
        }
    }
}

}  // namespace
}  // namespace nelvo::detail
