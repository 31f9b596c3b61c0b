// Real readers open the repaired copies: each small PDF of tests/data (made
// by real producers, see tests/data/make_fixtures.sh) is damaged in one of
// four ways, repaired, and then qpdf must check the copy without a warning,
// count the same pages, and poppler must render page 1 exactly as it renders
// the undamaged original.
//
// The readers run as processes; the tests are skipped when they are not on
// the PATH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "messages.h"
#include "pdf_repair.h"
#include "readers.h"
#include "temp_dir.h"

namespace nelvo {
namespace {

namespace fs = std::filesystem;
using testing::page_count;
using testing::qpdf_checks_cleanly;
using testing::read_file;
using testing::readers_available;
using testing::render_page_one;
using testing::TempDir;
using testing::write_file;

struct Fixture {
    const char* name;  // file in tests/data, without ".pdf"
    int pages;
};

constexpr Fixture FIXTURES[] = {
    {"ghostscript", 2}, {"cairo", 1}, {"groff", 2}, {"mupdf", 1}, {"qt", 2}, {"qpdf", 3},
};

// ---- Damage ---------------------------------------------------------------

bool ends_line(const std::string& data, std::size_t pos) {
    return pos == data.size() || data[pos] == '\n' || data[pos] == '\r';
}

// The offset of the last line that holds `word` alone (or begins with it and
// a blank, as in "trailer << ... >>"), or npos.
std::size_t last_line_with(const std::string& data, std::string_view word) {
    for (std::size_t pos = data.rfind(word); pos != std::string::npos && pos > 0;
         pos = data.rfind(word, pos - 1)) {
        const bool starts = data[pos - 1] == '\n' || data[pos - 1] == '\r';
        const std::size_t after = pos + word.size();
        if (starts && (ends_line(data, after) || data[after] == ' ')) return pos;
    }
    return std::string::npos;
}

// Where the last table begins ("xref") and ends ("trailer"); both npos, and a
// failure, when the fixture has none.
std::pair<std::size_t, std::size_t> last_table(const std::string& data) {
    const std::size_t xref = last_line_with(data, "xref");
    const std::size_t trailer = last_line_with(data, "trailer");
    if (xref == std::string::npos || trailer == std::string::npos || trailer < xref) {
        ADD_FAILURE() << "the fixture has no classic table followed by a trailer";
        return {std::string::npos, std::string::npos};
    }
    return {xref, trailer};
}

// Everything from the last "trailer" (or, without one, "startxref") on.
std::string cut_trailer(std::string data) {
    std::size_t cut = data.rfind("trailer");
    if (cut == std::string::npos) cut = data.rfind("startxref");
    if (cut != std::string::npos) data.resize(cut);
    return data;
}

// The last table ends halfway through its entries.
std::string cut_table(std::string data) {
    const auto [xref, trailer] = last_table(data);
    if (xref != std::string::npos) data.resize(xref + (trailer - xref) / 2);
    return data;
}

// Every entry of the last table keeps its length and layout, but each digit
// of its offset is replaced by another one.
std::string scramble_offsets(std::string data) {
    const auto [xref, trailer] = last_table(data);
    if (xref == std::string::npos) return data;
    const auto digits = [&](std::size_t pos, std::size_t count) {
        for (std::size_t i = pos; i < pos + count; ++i) {
            if (data[i] < '0' || data[i] > '9') return false;
        }
        return true;
    };
    int entries = 0;
    for (std::size_t pos = xref; pos + 18 <= trailer; ++pos) {
        // "oooooooooo ggggg n": ten offset digits, five generation digits.
        if (!digits(pos, 10) || data[pos + 10] != ' ' || !digits(pos + 11, 5) ||
            data[pos + 16] != ' ' || (data[pos + 17] != 'n' && data[pos + 17] != 'f')) {
            continue;
        }
        for (std::size_t i = pos; i < pos + 10; ++i) {
            data[i] = static_cast<char>('0' + (data[i] - '0' + 7) % 10);
        }
        pos += 17;
        ++entries;
    }
    EXPECT_GT(entries, 1) << "no table entries found";
    return data;
}

// The first eight bytes, "%PDF-1.x", become other bytes.
std::string overwrite_header(std::string data) {
    EXPECT_TRUE(data.starts_with("%PDF-1.")) << "the fixture has no header to overwrite";
    data.replace(0, 8, "GARBAGE!");
    return data;
}

struct Damage {
    const char* name;
    std::string (*apply)(std::string);
};

constexpr Damage DAMAGES[] = {
    {"TrailerCutOff", cut_trailer},
    {"TableCutShort", cut_table},
    {"OffsetsScrambled", scramble_offsets},
    {"HeaderOverwritten", overwrite_header},
};

// Test names in CTest show these instead of raw bytes.
void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.name; }
void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

fs::path fixture_path(const Fixture& fixture) {
    return fs::path(NELVO_TEST_DATA_DIR) / (std::string(fixture.name) + ".pdf");
}

// A test in its own folder, skipped when the readers are missing.
template <typename Param>
class RealReadersTest : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        if (!readers_available()) {
            GTEST_SKIP() << "qpdf and pdftoppm (poppler-utils) are needed on the PATH";
        }
    }
    TempDir dir;
};

// ---- Tests --------------------------------------------------------------------

using RealReadersOriginalTest = RealReadersTest<Fixture>;

// The originals themselves open cleanly, so that every complaint about a
// repaired copy is the repair's.
TEST_P(RealReadersOriginalTest, OpensCleanly) {
    const Fixture& fixture = GetParam();
    const fs::path pdf = fixture_path(fixture);
    ASSERT_TRUE(fs::exists(pdf)) << pdf;
    EXPECT_TRUE(qpdf_checks_cleanly(dir.path(), pdf));
    EXPECT_EQ(page_count(dir.path(), pdf), fixture.pages);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealReadersOriginalTest, ::testing::ValuesIn(FIXTURES),
                         [](const auto& info) { return std::string(info.param.name); });

using RealReadersRepairTest = RealReadersTest<std::tuple<Fixture, Damage>>;

TEST_P(RealReadersRepairTest, CopyOpensLikeTheOriginal) {
    const auto& [fixture, damage] = GetParam();
    const fs::path original = fixture_path(fixture);
    const std::string bytes = read_file(original);
    ASSERT_FALSE(bytes.empty()) << original;

    const std::string damaged_bytes = damage.apply(bytes);
    ASSERT_TRUE(damaged_bytes != bytes) << "the damage changed nothing";
    const fs::path damaged = dir / "damaged.pdf";
    write_file(damaged, damaged_bytes);
    // The damage is real: qpdf has to recover from it.
    EXPECT_FALSE(qpdf_checks_cleanly(dir.path(), damaged));

    const fs::path copy = dir / "out" / "repaired.pdf";
    const RepairResult result = repair_pdf(damaged, copy);
    ASSERT_TRUE(result.repaired())
        << (messages::note_texts(result).empty() ? "" : messages::note_texts(result).front());
    EXPECT_TRUE(read_file(damaged) == damaged_bytes) << "the input was changed";

    EXPECT_TRUE(qpdf_checks_cleanly(dir.path(), copy));
    EXPECT_EQ(page_count(dir.path(), copy), fixture.pages);
    // Compared as a whole; the bytes of two images say nothing when printed.
    const bool same_rendering =
        render_page_one(dir.path(), copy) == render_page_one(dir.path(), original);
    EXPECT_TRUE(same_rendering) << "page 1 of the copy renders differently from the original";
}

INSTANTIATE_TEST_SUITE_P(FixturesAndDamages, RealReadersRepairTest,
                         ::testing::Combine(::testing::ValuesIn(FIXTURES),
                                            ::testing::ValuesIn(DAMAGES)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

using RealReadersInfoTest = RealReadersTest<std::tuple<Fixture, Damage>>;

// Damage that leaves the trailer whole: the copy's trailer names the same
// information dictionary, and poppler shows the same title, producer and
// dates as for the original.
TEST_P(RealReadersInfoTest, CopyKeepsTheDocumentInformation) {
    const auto& [fixture, damage] = GetParam();
    const fs::path original = fixture_path(fixture);
    const fs::path damaged = dir / "damaged.pdf";
    write_file(damaged, damage.apply(read_file(original)));
    const fs::path copy = dir / "out" / "repaired.pdf";
    ASSERT_TRUE(repair_pdf(damaged, copy).repaired());
    EXPECT_EQ(testing::document_information(dir.path(), copy),
              testing::document_information(dir.path(), original));
}

constexpr Damage TRAILER_KEPT[] = {
    {"OffsetsScrambled", scramble_offsets},
    {"HeaderOverwritten", overwrite_header},
};

INSTANTIATE_TEST_SUITE_P(FixturesAndDamages, RealReadersInfoTest,
                         ::testing::Combine(::testing::ValuesIn(FIXTURES),
                                            ::testing::ValuesIn(TRAILER_KEPT)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace nelvo
