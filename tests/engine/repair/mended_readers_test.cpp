// Objects that read whole but not cleanly are defined anew in the copy:
// qpdf then checks the copy without a warning, and poppler draws its page as
// it draws the same file written cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "messages.h"
#include "pdf_repair.h"
#include "readers.h"
#include "temp_dir.h"

namespace nelvo {
namespace {

namespace fs = std::filesystem;
using testing::qpdf_checks_cleanly;
using testing::readers_available;
using testing::render_page_one;
using testing::TempDir;
using testing::write_file;

const std::string CONTENT = "0 0 m 200 200 l S";

// A one-page file whose content stream (object 4) and page (object 3) are
// written as given.
std::string document(const std::string& page, const std::string& content_object) {
    return "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
           "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n" +
           page + content_object;
}

const std::string PAGE =
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R >>\nendobj\n";

std::string content(const std::string& length) {
    return "4 0 obj\n<< " + length + " >>\nstream\n" + CONTENT + "\nendstream\nendobj\n";
}

struct MendCase {
    const char* name;
    std::string data;
};

class MendedObjectTest : public ::testing::TestWithParam<MendCase> {};

TEST_P(MendedObjectTest, CopyChecksCleanlyAndDrawsTheSamePage) {
    if (!readers_available()) GTEST_SKIP() << "qpdf or pdftoppm is not on the PATH";
    TempDir dir;
    const fs::path clean = dir.path() / "clean.pdf";
    const fs::path clean_copy = dir.path() / "clean-copy.pdf";
    write_file(clean, document(PAGE, content("/Length " + std::to_string(CONTENT.size()))));
    ASSERT_TRUE(repair_pdf(clean, clean_copy).repaired());

    const fs::path input = dir.path() / "damaged.pdf";
    const fs::path copy = dir.path() / "copy.pdf";
    write_file(input, GetParam().data);
    const RepairResult result = repair_pdf(input, copy);
    ASSERT_TRUE(result.repaired()) << messages::note_texts(result).front();
    EXPECT_TRUE(qpdf_checks_cleanly(dir.path(), copy));
    EXPECT_EQ(render_page_one(dir.path(), copy), render_page_one(dir.path(), clean_copy));
}

INSTANTIATE_TEST_SUITE_P(
    Damage, MendedObjectTest,
    ::testing::Values(
        MendCase{"length_missing", document(PAGE, content(""))},
        MendCase{"length_short", document(PAGE, content("/Length 5"))},
        MendCase{"length_long", document(PAGE, content("/Length 400"))},
        MendCase{"length_names_a_lost_object", document(PAGE, content("/Length 9 0 R"))},
        MendCase{"endobj_missing",
                 document("3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] "
                          "/Contents 4 0 R >>\n",
                          content("/Length " + std::to_string(CONTENT.size())))},
        MendCase{"repeated_key",
                 document("3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] "
                          "/MediaBox [0 0 300 300] /Contents 4 0 R >>\nendobj\n",
                          content("/Length " + std::to_string(CONTENT.size())))},
        MendCase{"tree_that_loops_back_to_its_root",
                 "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                 "2 0 obj\n<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 1 >>\nendobj\n" +
                     PAGE + content("/Length " + std::to_string(CONTENT.size())) +
                     "trailer\n<< /Root 1 0 R >>\n"},
        MendCase{"repeated_kid_and_wrong_count",
                 "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                 "2 0 obj\n<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 7 >>\nendobj\n" +
                     PAGE + content("/Length " + std::to_string(CONTENT.size())) +
                     "trailer\n<< /Root 1 0 R >>\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvo
