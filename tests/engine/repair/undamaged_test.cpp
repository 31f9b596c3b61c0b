// Whether a file is damaged: the files of tests/data, as their producers
// wrote them, are not; each of them damaged in one of a few ways is. A check
// says so without writing anything, and a repair of an undamaged file still
// writes a copy that says so and that qpdf accepts.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "messages.h"
#include "object_stream_pdf.h"
#include "pdf_repair.h"
#include "readers.h"
#include "repair_plan.h"
#include "temp_dir.h"
#include "test_pdf.h"

namespace nelvo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Files written by real producers: classic tables, cross-reference streams
// with object streams (one linearized, with two of them), and encrypted
// files whose key the empty user password gives.
constexpr const char* FIXTURES[] = {
    "ghostscript.pdf",
    "cairo.pdf",
    "groff.pdf",
    "mupdf.pdf",
    "qt.pdf",
    "qpdf.pdf",
    "objstm/gs_qpdf.pdf",
    "objstm/gs_linearized.pdf",
    "objstm/cairo_qpdf.pdf",
    "objstm/pdftex.pdf",
    "encrypted/r2_rc4_40.pdf",
    "encrypted/r3_rc4_128.pdf",
    "encrypted/r4_aes_128.pdf",
    "encrypted/r4_aes_cleartext.pdf",
    "encrypted/r5_aes_256.pdf",
    "encrypted/r6_aes_256.pdf",
};

fs::path fixture(const std::string& name) { return fs::path(NELVO_TEST_DATA_DIR) / name; }

// ---- Damage ---------------------------------------------------------------

// Every object moves one byte on: each offset of the index is then wrong.
std::string shift_objects(std::string data) {
    const std::size_t first = data.find(" 0 obj");
    const std::size_t line = data.rfind('\n', first);
    data.insert(line == std::string::npos ? 0 : line + 1, "\n");
    return data;
}

// The last "startxref" points past the end of the file.
std::string startxref_past_the_end(std::string data) {
    return testing::with_startxref_past_the_end(std::move(data));
}

// The file ends in the middle of its last index.
std::string cut_in_the_index(std::string data) {
    const std::size_t startxref = data.rfind("startxref");
    const std::size_t start = std::stoull(data.substr(startxref + 9));
    data.resize(start + (startxref - start) / 2);
    return data;
}

// The first byte of the last "endobj" before the index is gone: that object
// reads no more whole where the index points.
std::string object_cut_short(std::string data) {
    const std::size_t startxref = data.rfind("startxref");
    const std::size_t start = std::stoull(data.substr(startxref + 9));
    const std::size_t endobj = data.rfind("endobj", start);
    data.replace(endobj, 6, "xndobj");
    return data;
}

// "%PDF-1.x" is overwritten.
std::string header_overwritten(std::string data) {
    data.replace(0, 8, "GARBAGE!");
    return data;
}

// Every "/Root N" names another number, of as many digits.
std::string root_misnamed(std::string data) {
    for (std::size_t at = data.find("/Root "); at != std::string::npos;
         at = data.find("/Root ", at + 1)) {
        for (std::size_t k = at + 6;
             k < data.size() && std::isdigit(static_cast<unsigned char>(data[k])); ++k) {
            data[k] = static_cast<char>('0' + (data[k] - '0' + 1) % 10);
        }
    }
    return data;
}

// One byte in the middle of the first Flate stream's data of 64 bytes or
// more changes: its checksum, or its decryption, no longer comes out.
std::string stream_data_changed(std::string data) {
    for (std::size_t at = data.find("stream"); at != std::string::npos;
         at = data.find("stream", at + 6)) {
        if (at > 0 && data[at - 1] == 'd') continue;  // "endstream"
        const std::size_t header = data.rfind(" obj", at);
        const std::size_t begin = data.find('\n', at) + 1;
        const std::size_t end = data.find("endstream", begin);
        if (header == std::string::npos || end == std::string::npos || end - begin < 64) continue;
        if (data.substr(header, at - header).find("/FlateDecode") == std::string::npos) continue;
        data[begin + (end - begin) / 2] ^= 0x10;
        return data;
    }
    return data;
}

// An update appended after the last "%%EOF" was cut off before its index:
// the last "startxref" that is there still leads to a sound one.
std::string update_without_its_index(std::string data) {
    return data + "\n999 0 obj\n<< /Title (Later) >>\nendobj\nxref\n0 1\n";
}

struct Damage {
    const char* name;
    std::string (*apply)(std::string);
};

constexpr Damage DAMAGES[] = {
    {"ObjectsShifted", shift_objects},          {"StartxrefPastTheEnd", startxref_past_the_end},
    {"CutInTheIndex", cut_in_the_index},        {"ObjectCutShort", object_cut_short},
    {"HeaderOverwritten", header_overwritten},  {"RootMisnamed", root_misnamed},
    {"StreamDataChanged", stream_data_changed}, {"UpdateWithoutItsIndex", update_without_its_index},
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

std::string test_name(const std::string& file) {
    std::string name;
    for (const char c : file) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// ---- Tests ----------------------------------------------------------------

class UndamagedFixtureTest : public ::testing::TestWithParam<const char*> {
protected:
    TempDir dir;
};

// A check finds what a repair would do, writes nothing, and finds the file
// undamaged: that is the leading note, and the plain sentence says so.
TEST_P(UndamagedFixtureTest, CheckFindsItUndamagedAndWritesNothing) {
    const fs::path input = fixture(GetParam());
    ASSERT_TRUE(fs::exists(input)) << input;
    const fs::path copy = dir / "copy.pdf";
    write_file(dir / "input.pdf", read_file(input));
    const RepairResult result = check_pdf(dir / "input.pdf");
    EXPECT_TRUE(result.repaired());
    EXPECT_TRUE(result.undamaged()) << messages::note_texts(result).front();
    ASSERT_FALSE(result.reasons.empty());
    EXPECT_EQ(result.reasons.front(), Reason::not_damaged);
    EXPECT_EQ(result.summary, Summary::undamaged);
    EXPECT_FALSE(result.output_path);
    EXPECT_EQ(testing::entry_names(dir.path()), std::vector<std::string>{"input.pdf"});
}

// A repair of it writes its copy all the same, which a reader accepts.
TEST_P(UndamagedFixtureTest, RepairWritesACopyThatSaysSo) {
    if (!testing::readers_available()) GTEST_SKIP() << "qpdf and pdftoppm are needed";
    const fs::path input = fixture(GetParam());
    const fs::path copy = dir / "copy.pdf";
    const RepairResult result = repair_pdf(input, copy);
    ASSERT_TRUE(result.repaired());
    ASSERT_TRUE(result.output_path);
    EXPECT_EQ(messages::note_texts(result).front(), messages::note_text(Reason::not_damaged));
    EXPECT_TRUE(testing::qpdf_checks_cleanly(dir.path(), copy));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, UndamagedFixtureTest, ::testing::ValuesIn(FIXTURES),
                         [](const auto& info) { return test_name(info.param); });

class DamagedFixtureTest : public ::testing::TestWithParam<std::tuple<const char*, Damage>> {};

// Each damage makes the file damaged, whatever a repair then makes of it.
TEST_P(DamagedFixtureTest, IsDamaged) {
    const auto& [name, damage] = GetParam();
    const std::string bytes = read_file(fixture(name));
    ASSERT_FALSE(bytes.empty());
    const std::string damaged = damage.apply(bytes);
    ASSERT_NE(damaged, bytes);
    const detail::RepairPlan plan = detail::plan_repair(damaged);
    EXPECT_FALSE(plan.undamaged()) << messages::note_texts(plan).front();
    EXPECT_NE(plan.summary, Summary::undamaged);
    // The same file as it was is not damaged: the damage alone made it so.
    EXPECT_TRUE(detail::plan_repair(bytes).undamaged());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DamagedFixtureTest,
                         ::testing::Combine(::testing::ValuesIn(FIXTURES),
                                            ::testing::ValuesIn(DAMAGES)),
                         [](const auto& info) {
                             return test_name(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

// Small files laid out by hand, each with the one fault that makes it
// damaged, beside the same file whole.
struct HandMade {
    const char* name;
    std::string (*make)();
    bool undamaged;
};

// A whole file: catalog 1, page tree 2, page 3, a table and a trailer with
// the given entries (the offsets found in the file when empty).
std::string with_table(const std::string& body, const std::string& rows,
                       const std::string& trailer_extra = "") {
    std::string data = "%PDF-1.4\n" + body;
    std::string table = rows;
    if (table.empty()) {
        table = "0000000000 65535 f \n";
        for (const char* header : {"1 0 obj", "2 0 obj", "3 0 obj"}) {
            const std::string offset = std::to_string(data.find(header));
            table += std::string(10 - offset.size(), '0') + offset + " 00000 n \n";
        }
    }
    const std::size_t xref = data.size();
    data += "xref\n0 4\n" + table + "trailer\n<< /Size 4 /Root 1 0 R" + trailer_extra +
            " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return data;
}

std::string whole() { return with_table(testing::minimal_document(), ""); }

std::string wrong_generation() {
    std::string data = whole();
    const std::size_t row = data.find(" 00000 n", data.find("xref"));
    data.replace(row, 6, " 00001");
    return data;
}

std::string prev_loops() {
    // The trailer names its own table as the one before it.
    const std::string body = testing::minimal_document();
    const std::size_t xref = std::string("%PDF-1.4\n").size() + body.size();
    return with_table(body, "", " /Prev " + std::to_string(xref));
}

std::string prev_past_the_end() {
    return with_table(testing::minimal_document(), "", " /Prev 999999");
}

std::string no_eof() {
    std::string data = whole();
    data.resize(data.rfind("%%EOF"));
    return data;
}

// A trailer longer than the first view it is read from.
std::string long_trailer() {
    return with_table(testing::minimal_document(), "", " /Note (" + std::string(20000, 'a') + ")");
}

// The trailer's /Root names the page tree, not the catalog.
std::string root_not_the_catalog() {
    std::string data = whole();
    const std::size_t root = data.find("/Root 1 0 R");
    data.replace(root, 11, "/Root 2 0 R");
    return data;
}

std::string no_size() {
    std::string data = whole();
    const std::size_t size = data.find("/Size 4");
    data.replace(size, 7, "       ");
    return data;
}

// Object 3 is defined again after its first definition, which the table
// names: readers show the first, a copy without the old table the second.
std::string unindexed_redefinition() {
    return with_table(
        testing::minimal_document() +
            "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>\nendobj\n",
        "");
}

// The page tree's root node does not say that it is one.
std::string untyped_tree() {
    std::string body = testing::minimal_document();
    const std::size_t type = body.find("/Type/Pages");
    body.replace(type, 11, "/Kind/Pages");
    return with_table(body, "");
}

std::string empty_file() { return {}; }

constexpr HandMade HAND_MADE[] = {
    {"Whole", whole, true},
    {"WrongGeneration", wrong_generation, false},
    {"PrevLoops", prev_loops, false},
    {"PrevPastTheEnd", prev_past_the_end, false},
    {"NoEndMarker", no_eof, false},
    {"LongTrailer", long_trailer, true},
    {"RootNotTheCatalog", root_not_the_catalog, false},
    {"TrailerWithoutSize", no_size, false},
    {"UnindexedRedefinition", unindexed_redefinition, false},
    {"UntypedPageTree", untyped_tree, false},
    {"Empty", empty_file, false},
};

class HandMadeTest : public ::testing::TestWithParam<HandMade> {};

TEST_P(HandMadeTest, IsDamagedExactlyWhenItHasItsFault) {
    const HandMade& file = GetParam();
    const detail::RepairPlan plan = detail::plan_repair(file.make());
    EXPECT_EQ(plan.undamaged(), file.undamaged)
        << (plan.reasons.empty() ? "" : messages::note_texts(plan).front());
}

INSTANTIATE_TEST_SUITE_P(Files, HandMadeTest, ::testing::ValuesIn(HAND_MADE),
                         [](const auto& info) { return std::string(info.param.name); });

// Files indexed by a cross-reference stream, its rows coded as producers
// code them: plain, deflated, and deflated after a PNG predictor of each
// filter type (Paeth's too), with enough objects that the rows run across
// the parts the data are inflated in. The stream is read as readers read it,
// row by row; the faults are in its rows.
enum class RowFault { none, data_one_byte_short, one_row_too_many, wrong_offset_of_last_object };

struct XrefStreamCase {
    const char* name;
    int png_filter;  // -1: no predictor
    bool deflated;
    std::size_t extra_objects;
    RowFault fault;
    bool undamaged;
};

std::string png_coded(const std::vector<std::string>& rows, int filter) {
    std::string out;
    std::string previous(rows.front().size(), '\0');
    for (const std::string& row : rows) {
        out += static_cast<char>(filter);
        for (std::size_t k = 0; k < row.size(); ++k) {
            const int left = k > 0 ? static_cast<unsigned char>(row[k - 1]) : 0;
            const int up = static_cast<unsigned char>(previous[k]);
            const int up_left = k > 0 ? static_cast<unsigned char>(previous[k - 1]) : 0;
            int predicted = 0;
            if (filter == 1) predicted = left;
            if (filter == 2) predicted = up;
            if (filter == 3) predicted = (left + up) / 2;
            if (filter == 4) {
                const int p = left + up - up_left;
                const int pa = std::abs(p - left);
                const int pb = std::abs(p - up);
                const int pc = std::abs(p - up_left);
                predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : up_left;
            }
            out += static_cast<char>((static_cast<unsigned char>(row[k]) - predicted) & 0xFF);
        }
        previous = row;
    }
    return out;
}

std::string with_xref_stream(const XrefStreamCase& c) {
    std::string data = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::uint64_t> offsets = {0};
    const auto add = [&](const std::string& object) {
        offsets.push_back(data.size());
        data += object;
    };
    add(testing::catalog(1, 2));
    const std::string tree = testing::page_tree(2, 3);
    const std::size_t page = tree.find("3 0 obj");
    add(tree.substr(0, page));
    add(tree.substr(page));
    for (std::size_t k = 0; k < c.extra_objects; ++k) {
        const std::string n = std::to_string(offsets.size());
        add(n + " 0 obj<</N " + n + ">>endobj\n");
    }
    const std::uint64_t number = offsets.size();
    offsets.push_back(data.size());
    const auto row = [](int type, std::uint64_t second, std::uint64_t third) {
        std::string out(7, '\0');
        out[0] = static_cast<char>(type);
        for (int b = 0; b < 4; ++b)
            out[1 + b] = static_cast<char>((second >> (8 * (3 - b))) & 0xFF);
        out[5] = static_cast<char>((third >> 8) & 0xFF);
        out[6] = static_cast<char>(third & 0xFF);
        return out;
    };
    std::vector<std::string> rows = {row(0, 0, 65535)};
    for (std::uint64_t n = 1; n <= number; ++n) rows.push_back(row(1, offsets[n], 0));
    if (c.fault == RowFault::wrong_offset_of_last_object)
        rows[number - 1] = row(1, offsets[number - 1] + 1, 0);
    if (c.fault == RowFault::one_row_too_many) rows.push_back(row(1, offsets[1], 0));
    std::string stream;
    for (const std::string& r : rows) stream += r;
    if (c.png_filter >= 0) stream = png_coded(rows, c.png_filter);
    if (c.fault == RowFault::data_one_byte_short) stream.pop_back();
    std::string keys = "/Type/XRef/Size " + std::to_string(number + 1) + "/Root 1 0 R/W[1 4 2]";
    if (c.png_filter >= 0) keys += "/DecodeParms<</Predictor 12/Columns 7>>";
    if (c.deflated) {
        stream = testing::deflate(stream);
        keys += "/Filter/FlateDecode";
    }
    data += std::to_string(number) + " 0 obj<<" + keys + "/Length " +
            std::to_string(stream.size()) + ">>stream\n" + stream + "\nendstream\nendobj\n";
    return data + "startxref\n" + std::to_string(offsets[number]) + "\n%%EOF\n";
}

constexpr XrefStreamCase XREF_STREAMS[] = {
    {"Plain", -1, false, 0, RowFault::none, true},
    {"PlainOfManyObjects", -1, false, 12000, RowFault::none, true},
    {"Deflated", -1, true, 0, RowFault::none, true},
    {"DeflatedOfManyObjects", -1, true, 12000, RowFault::none, true},
    {"PngNone", 0, true, 0, RowFault::none, true},
    {"PngSub", 1, true, 12000, RowFault::none, true},
    {"PngUp", 2, true, 12000, RowFault::none, true},
    {"PngAverage", 3, true, 12000, RowFault::none, true},
    {"PngPaeth", 4, true, 12000, RowFault::none, true},
    {"PlainDataOneByteShort", -1, false, 0, RowFault::data_one_byte_short, false},
    {"PngDataOneByteShort", 2, true, 12000, RowFault::data_one_byte_short, false},
    {"PlainOneRowTooMany", -1, false, 0, RowFault::one_row_too_many, false},
    {"PngOneRowTooMany", 4, true, 12000, RowFault::one_row_too_many, false},
    {"PlainWrongOffsetInTheLastRow", -1, false, 12000, RowFault::wrong_offset_of_last_object,
     false},
    {"PngWrongOffsetInTheLastRow", 4, true, 12000, RowFault::wrong_offset_of_last_object, false},
};

class OwnIndexStreamTest : public ::testing::TestWithParam<XrefStreamCase> {};

TEST_P(OwnIndexStreamTest, IsDamagedExactlyWhenItsRowsAreWrong) {
    const XrefStreamCase& c = GetParam();
    const detail::RepairPlan plan = detail::plan_repair(with_xref_stream(c));
    ASSERT_EQ(plan.outcome, Outcome::repaired);
    EXPECT_EQ(plan.undamaged(), c.undamaged)
        << (plan.reasons.empty() ? "" : messages::note_texts(plan).front());
}

INSTANTIATE_TEST_SUITE_P(Files, OwnIndexStreamTest, ::testing::ValuesIn(XREF_STREAMS),
                         [](const auto& info) { return std::string(info.param.name); });

// The summary that the engine chooses for what it found, where the reasons
// alone do not tell it: an empty file from one without objects, a skipped
// password from one that nobody was asked for.
struct SummaryCase {
    const char* name;
    std::string bytes;
    PasswordSource passwords;
    Summary summary;
};

std::vector<SummaryCase> summary_cases() {
    const std::string protected_file = read_file(fixture("encrypted/r2_password.pdf"));
    std::string half = read_file(fixture("qt.pdf"));
    half.resize(half.size() / 2);
    const auto answer = [](std::optional<std::string> password) -> PasswordSource {
        return [password](const PasswordRequest&) { return PasswordAnswer{password, false}; };
    };
    return {
        {"Empty", "", {}, Summary::empty_file},
        {"Words", "just words, no PDF here\n", {}, Summary::not_pdf},
        {"CutInHalf", half, {}, Summary::cut_off},
        {"IndexLost",
         testing::with_startxref_past_the_end(read_file(fixture("qpdf.pdf"))),
         {},
         Summary::repaired},
        {"Whole", read_file(fixture("qpdf.pdf")), {}, Summary::undamaged},
        {"PasswordNotAsked", protected_file, {}, Summary::password_needed},
        {"PasswordSkipped", protected_file, answer(std::nullopt), Summary::password_skipped},
        {"PasswordWrong", protected_file, answer("wrong"), Summary::password_wrong},
        {"PasswordRight", protected_file, answer("secret"), Summary::undamaged},
    };
}

class SummaryTest : public ::testing::TestWithParam<SummaryCase> {
protected:
    TempDir dir;
};

TEST_P(SummaryTest, IsChosenFromWhatTheFileHolds) {
    const SummaryCase& c = GetParam();
    write_file(dir / "input.pdf", c.bytes);
    const RepairResult checked = check_pdf(dir / "input.pdf", {}, c.passwords);
    EXPECT_EQ(summary_name(checked.summary), summary_name(c.summary));
    const RepairResult repaired = repair_pdf(dir / "input.pdf", dir / "out.pdf", {}, c.passwords);
    EXPECT_EQ(summary_name(repaired.summary), summary_name(c.summary));
    EXPECT_EQ(repaired.has_copy(), fs::exists(dir / "out.pdf"));
}

INSTANTIATE_TEST_SUITE_P(Files, SummaryTest, ::testing::ValuesIn(summary_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A check of a batch writes nothing, creates no output folder, and gives
// each file's result as a repair would, in input order.
TEST(CheckBatchTest, ChecksEachFileAndWritesNothing) {
    TempDir dir;
    write_file(dir / "whole.pdf", read_file(fixture("qpdf.pdf")));
    write_file(dir / "cut.pdf", cut_in_the_index(read_file(fixture("qpdf.pdf"))));
    write_file(dir / "text.pdf", "just some words\n");
    BatchOptions options;
    options.check_only = true;
    std::vector<std::string> lines;
    int done = 0;
    options.file_done = [&](const fs::path&, const RepairResult&) { ++done; };
    const BatchResults results = batch_repair(
        {dir / "whole.pdf", dir / "cut.pdf", dir / "text.pdf"}, dir / "out", {}, {},
        [&](const std::string& line) { lines.push_back(line); }, options);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(done, 3);
    EXPECT_TRUE(results[0].second.undamaged());
    EXPECT_TRUE(results[1].second.has_copy());
    EXPECT_FALSE(results[1].second.undamaged());
    EXPECT_EQ(results[2].second.summary, Summary::not_pdf);
    for (const auto& [input, result] : results) EXPECT_FALSE(result.output_path) << input;
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_EQ(testing::entry_names(dir.path()),
              (std::vector<std::string>{"cut.pdf", "text.pdf", "whole.pdf"}));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Checking whole.pdf...");
}

}  // namespace
}  // namespace nelvo
