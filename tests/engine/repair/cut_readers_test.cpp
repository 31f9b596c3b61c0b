// Real readers judge the verdicts on damage that the index alone does not
// explain: real producers' files cut off as a broken download leaves them are
// refused, or said to be repaired only when every page renders as in the
// original; an encrypted file whose /ID is lost opens when its revision does
// not need the /ID, and is refused when it does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "expected_notes.h"
#include "messages.h"
#include "pdf_repair.h"
#include "readers.h"
#include "temp_dir.h"

namespace nelvo {
namespace {

namespace fs = std::filesystem;
using testing::page_count;
using testing::qpdf_checks_cleanly;
using testing::quoted;
using testing::read_file;
using testing::readers_available;
using testing::render_page_one;
using testing::run_tool;
using testing::TempDir;
using testing::write_file;

fs::path fixture(const std::string& name) { return fs::path(NELVO_TEST_DATA_DIR) / name; }

// Every page as a grey-scale image at 30 dpi, in order.
std::vector<std::string> render_pages(const fs::path& folder, const fs::path& pdf) {
    const fs::path pages = folder / (pdf.stem().string() + "-pages");
    fs::create_directories(pages);
    const testing::ToolRun run =
        run_tool(folder, "pdftoppm -r 30 -gray " + quoted(pdf) + " " + quoted(pages / "p"));
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(pages)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> images;
    for (const fs::path& file : files) images.push_back(read_file(file));
    return images;
}

// Says which page differs, rather than printing images.
::testing::AssertionResult same_pages(const std::vector<std::string>& copy,
                                      const std::vector<std::string>& original) {
    if (copy.size() != original.size()) {
        return ::testing::AssertionFailure()
               << "the copy shows " << copy.size() << " page(s), the original " << original.size();
    }
    for (std::size_t k = 0; k < copy.size(); ++k) {
        if (copy[k] != original[k]) {
            return ::testing::AssertionFailure() << "page " << k + 1 << " renders differently";
        }
    }
    return ::testing::AssertionSuccess();
}

// The copy's pages are some of the original's, in their order, none of
// them changed.
::testing::AssertionResult pages_in_order(const std::vector<std::string>& copy,
                                          const std::vector<std::string>& original) {
    if (copy.empty()) return ::testing::AssertionFailure() << "the copy shows no page";
    std::size_t next = 0;
    for (std::size_t k = 0; k < copy.size(); ++k) {
        while (next < original.size() && original[next] != copy[k]) ++next;
        if (next == original.size()) {
            return ::testing::AssertionFailure()
                   << "page " << k + 1 << " of the copy is none of the original's later pages";
        }
        ++next;
    }
    return ::testing::AssertionSuccess();
}

// A test's name for the fixture of a producer: its file's name without
// ".pdf".
std::string producer_name(const ::testing::TestParamInfo<const char*>& info) {
    const std::string name = info.param;
    return name.substr(0, name.find('.'));
}

// A fixture's bytes and its pages as readers render them.
struct Original {
    std::string data;
    std::vector<std::string> pages;
};

Original read_original(const fs::path& folder, const char* name) {
    const fs::path path = fixture(name);
    return {read_file(path), render_pages(folder, path)};
}

class CutFileTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CutFileTest, RefusedOrEveryPageAsInTheOriginal) {
    if (!readers_available()) GTEST_SKIP() << "qpdf or pdftoppm is not on the PATH";
    TempDir dir;
    const auto [data, pages] = read_original(dir.path(), GetParam());
    ASSERT_FALSE(pages.empty());
    int repaired = 0;
    for (const int percent : {10, 30, 50, 70, 90, 97}) {
        SCOPED_TRACE(std::to_string(percent) + " %");
        const fs::path cut = dir.path() / ("cut" + std::to_string(percent) + ".pdf");
        write_file(cut, data.substr(0, data.size() * static_cast<std::size_t>(percent) / 100));
        const fs::path copy = dir.path() / ("copy" + std::to_string(percent) + ".pdf");
        const RepairResult result = repair_pdf(cut, copy);
        if (result.partly_recovered()) {
            // Some of the original's pages, in order, each as it was.
            ASSERT_TRUE(fs::exists(copy));
            EXPECT_TRUE(pages_in_order(render_pages(dir.path(), copy), pages));
            continue;
        }
        if (!result.repaired()) {
            EXPECT_FALSE(fs::exists(copy));
            // The cause, and at most one more sentence about it.
            ASSERT_FALSE(result.reasons.empty());
            ASSERT_LE(result.reasons.size(), 2u);
            continue;
        }
        ++repaired;
        EXPECT_TRUE(same_pages(render_pages(dir.path(), copy), pages));
    }
    // A file cut just before its index keeps every object: it is repaired.
    const std::size_t index = data.rfind("xref");
    ASSERT_NE(index, std::string::npos);
    const fs::path cut = dir.path() / "cut-index.pdf";
    write_file(cut, data.substr(0, index));
    const fs::path copy = dir.path() / "copy-index.pdf";
    ASSERT_TRUE(repair_pdf(cut, copy).repaired());
    EXPECT_TRUE(qpdf_checks_cleanly(dir.path(), copy));
    EXPECT_TRUE(same_pages(render_pages(dir.path(), copy), pages));
}

INSTANTIATE_TEST_SUITE_P(Producers, CutFileTest,
                         ::testing::Values("ghostscript.pdf", "cairo.pdf", "groff.pdf", "mupdf.pdf",
                                           "qt.pdf", "qpdf.pdf", "objstm/gs_qpdf.pdf",
                                           "objstm/pdftex.pdf"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (c == '/' || c == '.') c = '_';
                             }
                             return name;
                         });

// A download cut off in the last keyword before the index, "endobj" of an
// object whose dictionary closed: readers take that object as it reads, and
// so is it taken, whatever it is (the catalog of cairo, the page tree of
// groff and Qt, a page of MuPDF, a font of qpdf, the information
// dictionary of Ghostscript); every page then shows as in the original.
class CutInLastKeywordTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CutInLastKeywordTest, KeepsTheLastObjectAndEveryPage) {
    if (!readers_available()) GTEST_SKIP() << "qpdf or pdftoppm is not on the PATH";
    TempDir dir;
    const auto [data, pages] = read_original(dir.path(), GetParam());
    const std::size_t endobj = data.rfind("endobj", data.rfind("xref"));
    ASSERT_NE(endobj, std::string::npos);
    for (const std::size_t kept : {0, 3}) {
        SCOPED_TRACE(data.substr(endobj, kept));
        const fs::path cut = dir.path() / ("cut" + std::to_string(kept) + ".pdf");
        write_file(cut, data.substr(0, endobj + kept));
        const fs::path copy = dir.path() / ("copy" + std::to_string(kept) + ".pdf");
        const RepairResult result = repair_pdf(cut, copy);
        ASSERT_TRUE(result.repaired()) << messages::note_texts(result).front();
        EXPECT_TRUE(qpdf_checks_cleanly(dir.path(), copy));
        EXPECT_TRUE(same_pages(render_pages(dir.path(), copy), pages));
    }
}

INSTANTIATE_TEST_SUITE_P(Producers, CutInLastKeywordTest,
                         ::testing::Values("cairo.pdf", "groff.pdf", "qt.pdf", "mupdf.pdf",
                                           "qpdf.pdf", "ghostscript.pdf"),
                         producer_name);

// Producers that write the page tree, the catalog or the fonts last (cairo
// writes all three after the page, groff its one page-tree node that holds
// the pages' media box and fonts, Qt the tree and the fonts): cut at 60 %,
// their pages lost what they are drawn with, and the note says where it was.
class WrittenLastTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WrittenLastTest, PagesWhoseResourcesWereAtTheEndAreNotKept) {
    TempDir dir;
    const std::string data = read_file(fixture(GetParam()));
    const fs::path cut = dir.path() / "cut.pdf";
    write_file(cut, data.substr(0, data.size() * 60 / 100));
    const fs::path copy = dir.path() / "copy.pdf";
    const RepairResult result = repair_pdf(cut, copy);
    EXPECT_FALSE(result.has_copy());
    EXPECT_EQ(result.reasons, (std::vector<Reason>{Reason::cut_off, Reason::resources_at_end}));
}

INSTANTIATE_TEST_SUITE_P(Producers, WrittenLastTest,
                         ::testing::Values("cairo.pdf", "groff.pdf", "qt.pdf"), producer_name);

// Two pages, each with its own font, written as LaTeX writes them: the pages
// first, the second page's font after them, the page tree and the catalog
// last. Cut before that font, the first page is kept, whole, under a new
// catalog, and the second is lost with what it draws with.
TEST(WrittenLastTest, PageWhoseFontSurvivesIsKeptUnderANewCatalog) {
    if (!readers_available()) GTEST_SKIP() << "qpdf or pdftoppm is not on the PATH";
    const auto page = [](int number, int content, int font) {
        return std::to_string(number) +
               " 0 obj\n<< /Type /Page /Parent 20 0 R /MediaBox [0 0 200 " +
               "100] /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> /Contents " +
               std::to_string(content) + " 0 R >>\nendobj\n";
    };
    const auto text = [](int number, const std::string& words) {
        const std::string content = "BT /F1 24 Tf 10 40 Td (" + words + ") Tj ET";
        return std::to_string(number) + " 0 obj\n<< /Length " + std::to_string(content.size()) +
               " >>\nstream\n" + content + "\nendstream\nendobj\n";
    };
    const auto font = [](int number, const std::string& name) {
        return std::to_string(number) + " 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /" +
               name + " >>\nendobj\n";
    };
    const std::string pages_before_font = "%PDF-1.4\n" + font(5, "Helvetica") + page(3, 4, 5) +
                                          text(4, "first page") + page(6, 7, 8) +
                                          text(7, "second page");
    const std::string whole = pages_before_font + font(8, "Times-Roman") +
                              "20 0 obj\n<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>\n"
                              "endobj\n21 0 obj\n<< /Type /Catalog /Pages 20 0 R >>\nendobj\n"
                              "trailer\n<< /Root 21 0 R >>\n%%EOF\n";
    TempDir dir;
    const fs::path original = dir.path() / "original.pdf";
    write_file(original, whole);
    const fs::path cut = dir.path() / "cut.pdf";
    write_file(cut, pages_before_font);
    const fs::path copy = dir.path() / "copy.pdf";
    const RepairResult result = repair_pdf(cut, copy);
    ASSERT_TRUE(result.partly_recovered()) << messages::note_texts(result).front();
    EXPECT_EQ(result.reasons, (std::vector<Reason>{Reason::partly_cut_off, Reason::resources_at_end,
                                                   Reason::rebuilt_table}));
    EXPECT_EQ(result.figures.pages_kept, 1u);
    EXPECT_TRUE(qpdf_checks_cleanly(dir.path(), copy));
    const std::vector<std::string> pages = render_pages(dir.path(), original);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(render_pages(dir.path(), copy), std::vector<std::string>{pages.front()});
}

// cairo.pdf with an incremental update that draws its page anew: its content
// stream, object 4, defined again (a black square), then the update's table
// and a trailer that points back to the original one. `object` and `table`
// are where the new object and the update's table begin.
struct Updated {
    std::string data;
    std::size_t object = 0;
    std::size_t table = 0;
};

Updated with_new_content(const std::string& original) {
    Updated updated;
    const std::size_t startxref = original.rfind("startxref\n");
    const std::string prev =
        original.substr(startxref + 10, original.find('\n', startxref + 10) - (startxref + 10));
    const std::string content = "0 g 0 0 300 300 re f";
    updated.object = original.size();
    updated.data = original + "4 0 obj\n<< /Length " + std::to_string(content.size()) +
                   " >>\nstream\n" + content + "\nendstream\nendobj\n";
    updated.table = updated.data.size();
    std::string offset = std::to_string(updated.object);
    offset.insert(0, 10 - offset.size(), '0');
    updated.data += "xref\n0 1\n0000000000 65535 f \n4 1\n" + offset +
                    " 00000 n \ntrailer\n<< /Size 14 /Root 13 0 R /Prev " + prev +
                    " >>\nstartxref\n" + std::to_string(updated.table) + "\n%%EOF\n";
    return updated;
}

struct UpdateCutCase {
    const char* name;
    std::size_t (*cut)(const Updated&);  // the bytes of the updated file kept
    bool changes_lost;                   // else repaired, and showing the new page
};

class LastUpdateCutTest : public ::testing::TestWithParam<UpdateCutCase> {};

// Cut inside its new content stream, the file is copied as it was before the
// update, and says so: the copy is partial, and readers draw the old page.
// Cut after the whole new object, only the update's index is lost: the copy
// shows the new page and is repaired.
TEST_P(LastUpdateCutTest, CopyShowsTheNewestWholeRevisionAndSaysWhichItIs) {
    if (!readers_available()) GTEST_SKIP() << "qpdf or pdftoppm is not on the PATH";
    TempDir dir;
    const fs::path original = fixture("cairo.pdf");
    const std::string data = read_file(original);
    ASSERT_NE(data.find("/Size 14\n   /Root 13 0 R"), std::string::npos);
    ASSERT_NE(data.find("/Contents 4 0 R"), std::string::npos);
    const Updated updated = with_new_content(data);
    const fs::path whole = dir.path() / "updated.pdf";
    write_file(whole, updated.data);
    ASSERT_TRUE(qpdf_checks_cleanly(dir.path(), whole));
    const std::string old_page = render_page_one(dir.path(), original);
    const std::string new_page = render_page_one(dir.path(), whole);
    ASSERT_NE(old_page, new_page) << "the update draws the page as before";

    const fs::path input = dir.path() / "cut.pdf";
    write_file(input, updated.data.substr(0, GetParam().cut(updated)));
    const fs::path copy = dir.path() / "copy.pdf";
    const RepairResult result = repair_pdf(input, copy);
    ASSERT_TRUE(result.has_copy()) << messages::note_texts(result).front();
    EXPECT_TRUE(qpdf_checks_cleanly(dir.path(), copy));
    EXPECT_EQ(page_count(dir.path(), copy), page_count(dir.path(), original));
    if (!GetParam().changes_lost) {
        EXPECT_TRUE(result.repaired()) << messages::note_texts(result).front();
        EXPECT_TRUE(render_page_one(dir.path(), copy) == new_page) << "the page is not the new one";
        return;
    }
    EXPECT_TRUE(result.partly_recovered());
    EXPECT_EQ(messages::note_texts(result).front(), expected::cut_inside_update_note(1));
    EXPECT_TRUE(render_page_one(dir.path(), copy) == old_page) << "the page is not the old one";
}

INSTANTIATE_TEST_SUITE_P(
    Cairo, LastUpdateCutTest,
    ::testing::Values(
        UpdateCutCase{"cut_inside_the_new_content", [](const Updated& u) { return u.object + 40; },
                      true},
        UpdateCutCase{"cut_after_the_new_content", [](const Updated& u) { return u.table; }, false},
        UpdateCutCase{"whole", [](const Updated& u) { return u.data.size(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The trailer's /ID blanked out, and the table's offsets made useless, so
// that the copy's own index is what readers go by.
std::string without_id_and_table(std::string data) {
    const std::size_t trailer = data.rfind("trailer");
    const std::size_t id = data.find("/ID", trailer);
    if (trailer == std::string::npos || id == std::string::npos) return {};
    const std::size_t end = data.find(']', id);
    data.replace(id, end + 1 - id, std::string(end + 1 - id, ' '));
    const std::size_t xref = data.rfind("xref", trailer);
    for (std::size_t pos = data.find('\n', xref) + 1; pos < trailer; ++pos) {
        if (data[pos] >= '1' && data[pos] <= '9') data[pos] = '9';
    }
    return data;
}

// The file up to its table: the trailer, with /Encrypt and /ID, is lost.
std::string without_table_and_trailer(std::string data) {
    const std::size_t xref = data.rfind("\nxref");
    return xref == std::string::npos ? std::string() : data.substr(0, xref + 1);
}

struct EncryptionCase {
    const char* name;
    const char* options;  // qpdf's key length and options: 128 with AES is revision 4, 256 is 6
    bool opens_without_id;
};

class EncryptedWithoutIdTest : public ::testing::TestWithParam<EncryptionCase> {};

// With its /ID blanked and its table damaged, or with its table and trailer
// cut off (then the handler's dictionary is found among the objects).
TEST_P(EncryptedWithoutIdTest, RepairedOnlyWhenTheRevisionDoesNotUseTheId) {
    if (!readers_available()) GTEST_SKIP() << "qpdf or pdftoppm is not on the PATH";
    TempDir dir;
    const fs::path encrypted = dir.path() / "encrypted.pdf";
    const testing::ToolRun made =
        run_tool(dir.path(), std::string("qpdf --encrypt \"\" owner ") + GetParam().options +
                                 " -- --object-streams=disable " +
                                 quoted(fixture("ghostscript.pdf")) + " " + quoted(encrypted));
    ASSERT_EQ(made.status, 0) << made.output;
    for (const auto damage : {without_id_and_table, without_table_and_trailer}) {
        const std::string damaged = damage(read_file(encrypted));
        ASSERT_FALSE(damaged.empty());
        const fs::path input = dir.path() / "damaged.pdf";
        write_file(input, damaged);
        const fs::path copy = dir.path() / "copy.pdf";
        fs::remove(copy);
        const RepairResult result = repair_pdf(input, copy);
        ASSERT_EQ(result.repaired(), GetParam().opens_without_id)
            << (messages::note_texts(result).empty() ? "" : messages::note_texts(result).front());
        if (!result.repaired()) {
            EXPECT_EQ(result.reasons, std::vector<Reason>{Reason::encryption_key_lost});
            continue;
        }
        EXPECT_TRUE(qpdf_checks_cleanly(dir.path(), copy));
        EXPECT_EQ(page_count(dir.path(), copy), 2);
        EXPECT_EQ(render_page_one(dir.path(), copy),
                  render_page_one(dir.path(), fixture("ghostscript.pdf")));
    }
}

INSTANTIATE_TEST_SUITE_P(Revisions, EncryptedWithoutIdTest,
                         ::testing::Values(EncryptionCase{"aes128_revision4", "128 --use-aes=y",
                                                          false},
                                           EncryptionCase{"aes256_revision6", "256", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file of revision 6 whose owner password is empty as its user password
// is, with one encrypted key of the two damaged (/OE or /UE): the empty
// password opens it through both, to two keys. Readers that take the owner
// first (qpdf) or the user first get the wrong one when it is theirs; the
// copy makes that entry anew from the key /Perms confirms, and every reader
// opens it as the original.
class DamagedKeyEntryTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DamagedKeyEntryTest, IsMadeAnewFromTheKeyThatPermsConfirms) {
    if (!readers_available()) GTEST_SKIP() << "qpdf or pdftoppm is not on the PATH";
    TempDir dir;
    const fs::path encrypted = dir.path() / "encrypted.pdf";
    const testing::ToolRun made =
        run_tool(dir.path(), "qpdf --encrypt \"\" \"\" 256 -- --object-streams=disable " +
                                 quoted(fixture("ghostscript.pdf")) + " " + quoted(encrypted));
    ASSERT_EQ(made.status, 0) << made.output;
    std::string damaged = read_file(encrypted);
    const std::size_t entry = damaged.find(std::string("/") + GetParam() + " <");
    ASSERT_NE(entry, std::string::npos);
    char& digit = damaged[entry + 5];
    digit = digit == '0' ? '1' : '0';
    const fs::path input = dir.path() / "damaged.pdf";
    write_file(input, damaged);
    const fs::path copy = dir.path() / "copy.pdf";
    const RepairResult result = repair_pdf(input, copy);
    ASSERT_TRUE(result.repaired()) << messages::note_texts(result).front();
    EXPECT_EQ(std::count(result.reasons.begin(), result.reasons.end(), Reason::not_damaged), 0);
    EXPECT_TRUE(qpdf_checks_cleanly(dir.path(), copy));
    EXPECT_EQ(render_pages(dir.path(), copy), render_pages(dir.path(), fixture("ghostscript.pdf")));
}

INSTANTIATE_TEST_SUITE_P(Entries, DamagedKeyEntryTest, ::testing::Values("OE", "UE"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace nelvo
