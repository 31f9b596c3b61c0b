// Damage inside the data of a real producer's streams, with every /Length
// still right: a copy says OK only when every page draws as in the
// original, and a partly recovered copy keeps only pages that draw as the
// original's do. Readers judge: qpdf counts the pages, pdftoppm draws them.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "messages.h"
#include "pdf_repair.h"
#include "readers.h"
#include "temp_dir.h"

namespace nelvo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::readers_available;
using testing::render_pages;
using testing::TempDir;
using testing::write_file;

fs::path fixture(const std::string& name) { return fs::path(NELVO_TEST_DATA_DIR) / name; }

enum class Kind { content, image, font };

// Where the data of the first Flate stream of `kind` lie, found by the
// file's own keywords: the dictionary between "obj" and "stream", the data
// from after the end of line that follows "stream" up to "endstream".
struct StreamData {
    std::size_t begin = 0;
    std::size_t end = 0;
};

std::optional<StreamData> find_stream(const std::string& pdf, Kind kind) {
    for (std::size_t at = pdf.find("endstream"); at != std::string::npos;
         at = pdf.find("endstream", at + 9)) {
        const std::size_t keyword = pdf.rfind("stream", at - 1);
        const std::size_t header = pdf.rfind(" obj", keyword);
        if (keyword == std::string::npos || header == std::string::npos) continue;
        const std::string dict = pdf.substr(header, keyword - header);
        // Object streams, cross-reference streams and metadata draw nothing.
        if (dict.find("Flate") == std::string::npos || dict.find("/ObjStm") != std::string::npos ||
            dict.find("/XRef") != std::string::npos ||
            dict.find("/Metadata") != std::string::npos) {
            continue;
        }
        const bool image = dict.find("Image") != std::string::npos;
        const bool font = dict.find("/Length1") != std::string::npos ||
                          dict.find("/Length2") != std::string::npos ||
                          dict.find("FontFile") != std::string::npos ||
                          dict.find("Type1C") != std::string::npos;
        const Kind found = image ? Kind::image : font ? Kind::font : Kind::content;
        if (found != kind) continue;
        std::size_t begin = keyword + 6;
        if (pdf[begin] == '\r') ++begin;
        if (pdf[begin] == '\n') ++begin;
        if (at - begin < 16) continue;
        return StreamData{begin, at};
    }
    return std::nullopt;
}

struct DamageCase {
    const char* name;
    const char* fixture;
    Kind kind;
};

class StreamDataDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(StreamDataDamageTest, NoCopyShowsAPageThatDiffersFromTheOriginal) {
    if (!readers_available()) GTEST_SKIP() << "qpdf or pdftoppm is not on the PATH";
    const DamageCase& c = GetParam();
    const std::string original = read_file(fixture(c.fixture));
    const auto stream = find_stream(original, c.kind);
    ASSERT_TRUE(stream) << "the fixture has no such stream";
    std::string damaged = original;
    // One byte in the middle of the compressed data, as a bad sector or a
    // flipped bit in a transfer leaves it.
    damaged[(stream->begin + stream->end) / 2] ^= 0x5A;

    TempDir dir;
    const fs::path input = dir / "damaged.pdf";
    const fs::path copy = dir / "copy.pdf";
    write_file(input, damaged);
    const RepairResult result = repair_pdf(input, copy);
    const std::vector<std::string> notes = messages::note_texts(result);
    ASSERT_FALSE(notes.empty());
    EXPECT_FALSE(result.repaired()) << notes.front();
    if (!result.partly_recovered()) return;

    const std::vector<std::string> before = render_pages(dir.path(), fixture(c.fixture));
    const std::vector<std::string> after = render_pages(dir.path(), copy);
    ASSERT_EQ(after.size(), result.figures.pages_kept) << notes.front();
    std::size_t k = 0;
    for (const PageRange& range : result.figures.kept_positions) {
        for (std::uint64_t page = range.first; page <= range.last; ++page, ++k) {
            ASSERT_LE(page, before.size());
            EXPECT_EQ(after[k], before[page - 1]) << "page " << page << " of the copy";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Producers, StreamDataDamageTest,
    ::testing::Values(DamageCase{"cairo_content", "cairo.pdf", Kind::content},
                      DamageCase{"cairo_font", "cairo.pdf", Kind::font},
                      DamageCase{"ghostscript_content", "ghostscript.pdf", Kind::content},
                      DamageCase{"groff_content", "groff.pdf", Kind::content},
                      DamageCase{"mupdf_image", "mupdf.pdf", Kind::image},
                      DamageCase{"qpdf_content", "qpdf.pdf", Kind::content},
                      DamageCase{"qt_content", "qt.pdf", Kind::content},
                      DamageCase{"qt_font", "qt.pdf", Kind::font},
                      DamageCase{"rc4_content", "encrypted/r3_rc4_128.pdf", Kind::content},
                      DamageCase{"aes256_content", "encrypted/r6_aes_256.pdf", Kind::content},
                      DamageCase{"packed_font", "objstm/pdftex.pdf", Kind::font}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvo
