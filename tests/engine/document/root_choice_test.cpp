// Which object is the document root, and what a trailer's /ID reads as: the
// keys as PDF syntax spells them, read from dictionaries only.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "document.h"
#include "object_index.h"
#include "object_scan.h"

namespace nelvo::detail {
namespace {

using namespace std::string_literals;

std::optional<std::uint64_t> root_of(const std::string& data) {
    const ObjectScan scan = scan_objects(data);
    const ObjectIndex index = index_objects(scan).index;
    const RootChoice choice = choose_root(Definitions(scan, index, nullptr));
    if (!choice.root) return std::nullopt;
    return choice.root->number;
}

struct RootCase {
    const char* name;
    std::string data;
    std::optional<std::uint64_t> root;
    friend void PrintTo(const RootCase& c, std::ostream* os) { *os << c.name; }
};

class RootChoiceTest : public ::testing::TestWithParam<RootCase> {};

TEST_P(RootChoiceTest, ChoosesTheRoot) { EXPECT_EQ(root_of(GetParam().data), GetParam().root); }

// Object 3 is a catalog whose /Type is lost: only a trailer can make it the root.
const std::string UNTYPED = "3 0 obj<</Pages 4 0 R>>endobj\n";

INSTANTIATE_TEST_SUITE_P(
    Keys, RootChoiceTest,
    ::testing::Values(
        RootCase{"reference_with_line_breaks", UNTYPED + "trailer<</Root\n3\r\n0\nR>>", 3},
        RootCase{"reference_leading_zeros", UNTYPED + "trailer<</Root 03 0 R>>", 3},
        RootCase{"reference_before_slash", UNTYPED + "trailer<</Root 3 0 R/Info 5 0 R>>", 3},
        RootCase{"no_space_after_key", UNTYPED + "trailer<</Root3 0 R>>", std::nullopt},
        // Vertical tab is no PDF white space: "/Root\v3" is one name.
        RootCase{"vertical_tab_is_no_space", UNTYPED + "trailer<</Root\v3 0 R>>", std::nullopt},
        RootCase{"word_after_r", UNTYPED + "trailer<</Root 3 0 Rx>>", std::nullopt},
        RootCase{"outside_a_trailer", UNTYPED + "/Root 3 0 R", std::nullopt},
        RootCase{"first_trailer_names_a_missing_object",
                 UNTYPED + "trailer<</Root 7 0 R>>\ntrailer<</Root 3 0 R>>", 3},
        RootCase{"reference_wins_over_catalog",
                 "1 0 obj<</Type/Catalog/Pages 4 0 R>>endobj " + UNTYPED + "trailer<</Root 3 0 R>>",
                 3},
        RootCase{"object_stops_at_the_next_header",
                 "1 0 obj<</Type/Pages>>\n2 0 obj<</Type /Catalog>>endobj", 2},
        RootCase{"catalog_with_line_break", "1 0 obj<</Type\r\n/Catalog>>endobj", 1},
        // NUL is PDF white space.
        RootCase{"nul_between_key_and_name", "1 0 obj<</Type\0"s + "/Catalog>>endobj", 1},
        RootCase{"catalogue_is_no_catalog", "1 0 obj<</Type /Catalogue>>endobj", std::nullopt},
        RootCase{"lower_case_is_no_catalog", "1 0 obj<</type /catalog>>endobj", std::nullopt},
        RootCase{"catalog_in_a_nested_dictionary", "1 0 obj<</A<</Type/Catalog>>>>endobj",
                 std::nullopt},
        // A catalog cut off at the end of the file is incomplete: no root.
        RootCase{"catalog_cut_off", "1 0 obj<</Type /Catalog", std::nullopt},
        // The first catalog in the file among the definitions that win.
        RootCase{"file_order_of_winning_definitions",
                 "9 0 obj<<>>endobj 3 0 obj<</Type/Catalog>>endobj "
                 "9 0 obj<</Type/Catalog>>endobj",
                 3},
        RootCase{"replaced_catalog_is_no_root",
                 "3 0 obj<</Type/Catalog>>endobj 9 0 obj<</Type/Catalog>>endobj "
                 "3 0 obj<<>>endobj",
                 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrailerKeysTest, FileIdIsAnArrayOfTwoStrings) {
    const auto id_of = [](const std::string& trailer) {
        // The scan points into the data: it must outlive the scan.
        const std::string data = "1 0 obj<<>>endobj\ntrailer" + trailer;
        const ObjectScan scan = scan_objects(data);
        return scan.trailers.empty() ? std::string("no trailer") : std::string(scan.trailers[0].id);
    };
    EXPECT_EQ(id_of("<</Encrypt 9 0 R /ID [ <AB12> <cd 34> ] /Size 3>>"), "[ <AB12> <cd 34> ]");
    EXPECT_EQ(id_of("<</ID [<AB> (x)]>>"), "[<AB> (x)]");
    EXPECT_EQ(id_of("<</ID [<AB>]>>"), "");
    EXPECT_EQ(id_of("<</ID [<AB> <CD> <EF>]>>"), "");
    EXPECT_EQ(id_of("<</ID [<AB> 5]>>"), "");
    // Not a value at all: no trailer dictionary either.
    EXPECT_EQ(id_of("<</ID [<AG><00>]>>"), "no trailer");
    // The last /ID, as readers take a repeated key.
    EXPECT_EQ(id_of("<</ID [<01><02>] /ID [<03><04>]>>"), "[<03><04>]");
}

}  // namespace
}  // namespace nelvo::detail
