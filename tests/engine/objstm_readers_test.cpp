// Real producers' files with object streams, damaged in four ways, repaired,
// and opened by real readers: qpdf must find nothing to warn about, and
// poppler must see the same pages and draw page 1 exactly as from the
// undamaged original.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

const fs::path FIXTURES = fs::path(NELVO_TEST_DATA_DIR) / "objstm";

// The old cross-reference stream's data: [begin, end) in `pdf`.
std::pair<std::size_t, std::size_t> old_xref_data(const std::string& pdf) {
    // Takes the last cross-reference stream in the file, trying the spelling with a space first.
    // The file must contain one of the two spellings, since the later searches start from this
    // position.
    std::size_t type = pdf.rfind("/Type /XRef");
    if (type == std::string::npos) type = pdf.rfind("/Type/XRef");
    const std::size_t keyword = pdf.find("stream", type);
    // Steps over the six letters of "stream" and then its line end, either CR LF or a bare LF:
    // with the keyword at 100 and CR LF after it, the data begins at 108.
    std::size_t begin = keyword + 6;
    if (pdf[begin] == '\r') ++begin;
    if (pdf[begin] == '\n') ++begin;
    // A line end written before "endstream" counts as part of the range.
    const std::size_t end = pdf.find("endstream", begin);
    return {begin, end};
}

// `apply` takes the bytes by value, so each damage starts from the intact original and they never
// add up.
struct Damage {
    const char* name;
    std::function<std::string(std::string)> apply;
};

const std::vector<Damage> DAMAGES = {
    {"trailer_cut_off", [](std::string pdf) { return pdf.substr(0, pdf.rfind("startxref")); }},
    {"xref_stream_cut_short",
     [](std::string pdf) {
         // Keeps the first half of the data and drops all that follows: for [1000, 1201) the file
         // ends after 1100 bytes, without "endstream" or "startxref".
         const auto [begin, end] = old_xref_data(pdf);
         return pdf.substr(0, begin + (end - begin) / 2);
     }},
    {"xref_stream_scrambled",
     [](std::string pdf) {
         const auto [begin, end] = old_xref_data(pdf);
         // XOR with a nonzero value changes every byte but not the length, so nothing else in the
         // file moves.
         for (std::size_t k = begin; k < end; ++k) pdf[k] = static_cast<char>(pdf[k] ^ 0x5A);
         return pdf;
     }},
    {"header_overwritten",
     [](std::string pdf) {
         // Overwrites the first line in place, up to its newline, so that object offsets stay
         // right and only the header is lost.
         const std::size_t line_end = pdf.find('\n');
         for (std::size_t k = 0; k < line_end; ++k) pdf[k] = 'X';
         return pdf;
     }},
};

class ObjstmReadersTest : public ::testing::TestWithParam<const char*> {
protected:
    // A skip in SetUp keeps the test body from running at all.
    void SetUp() override {
        if (!readers_available()) {
            GTEST_SKIP() << "qpdf and pdftoppm (poppler-utils) are needed on the PATH";
        }
    }
    TempDir dir;
};

TEST_P(ObjstmReadersTest, RepairedCopiesOpenLikeTheOriginal) {
    const fs::path original = FIXTURES / GetParam();
    const std::string bytes = read_file(original);
    ASSERT_NE(bytes.find("/ObjStm"), std::string::npos) << original;
    // The original must pass first, or a later warning could not be blamed on the repair.
    ASSERT_TRUE(qpdf_checks_cleanly(dir.path(), original));
    const int expected_pages = page_count(dir.path(), original);
    const std::string expected_render = render_page_one(dir.path(), original);

    for (const Damage& damage : DAMAGES) {
        SCOPED_TRACE(damage.name);
        const fs::path damaged = dir / (std::string(damage.name) + ".pdf");
        write_file(damaged, damage.apply(bytes));
        const fs::path repaired = dir / "out" / damaged.filename();

        const RepairResult result = repair_pdf(damaged, repaired);
        ASSERT_TRUE(result.repaired) << result.notes.front();
        EXPECT_NE(result.notes.front().find("inside object streams"), std::string::npos);

        EXPECT_TRUE(qpdf_checks_cleanly(dir.path(), repaired));
        EXPECT_EQ(page_count(dir.path(), repaired), expected_pages);
        // Compared inside EXPECT_TRUE so that a failure does not print the image bytes.
        EXPECT_TRUE(render_page_one(dir.path(), repaired) == expected_render)
            << "page 1 is drawn differently";
    }
}

INSTANTIATE_TEST_SUITE_P(Producers, ObjstmReadersTest,
                         ::testing::Values("gs_qpdf.pdf", "gs_linearized.pdf", "cairo_qpdf.pdf",
                                           "pdftex.pdf"),
                         [](const auto& info) {
                             // Test names may not contain a dot, so "gs_qpdf.pdf" becomes
                             // "gs_qpdf".
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace nelvo
