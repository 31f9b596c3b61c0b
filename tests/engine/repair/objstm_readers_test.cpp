// Real producers' files with object streams, damaged in four ways, repaired,
// and opened by real readers: qpdf must find nothing to warn about, and
// poppler must see the same pages and draw page 1 exactly as from the
// undamaged original. Encrypted files whose user password is empty count
// among them; those with a real user password are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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
using testing::read_file;
using testing::readers_available;
using testing::render_page_one;
using testing::TempDir;
using testing::write_file;

const fs::path FIXTURES = fs::path(NELVO_TEST_DATA_DIR);

// The old cross-reference stream's data: [begin, end) in `pdf`.
std::pair<std::size_t, std::size_t> old_xref_data(const std::string& pdf) {
    std::size_t type = pdf.rfind("/Type /XRef");
    if (type == std::string::npos) type = pdf.rfind("/Type/XRef");
    const std::size_t keyword = pdf.find("stream", type);
    std::size_t begin = keyword + 6;
    if (pdf[begin] == '\r') ++begin;
    if (pdf[begin] == '\n') ++begin;
    const std::size_t end = pdf.find("endstream", begin);
    return {begin, end};
}

struct Damage {
    const char* name;
    std::function<std::string(std::string)> apply;
};

const std::vector<Damage> DAMAGES = {
    {"trailer_cut_off", [](std::string pdf) { return pdf.substr(0, pdf.rfind("startxref")); }},
    {"xref_stream_cut_short",
     [](std::string pdf) {
         const auto [begin, end] = old_xref_data(pdf);
         return pdf.substr(0, begin + (end - begin) / 2);
     }},
    {"xref_stream_scrambled",
     [](std::string pdf) {
         const auto [begin, end] = old_xref_data(pdf);
         for (std::size_t k = begin; k < end; ++k) pdf[k] = static_cast<char>(pdf[k] ^ 0x5A);
         return pdf;
     }},
    {"header_overwritten",
     [](std::string pdf) {
         const std::size_t line_end = pdf.find('\n');
         for (std::size_t k = 0; k < line_end; ++k) pdf[k] = 'X';
         return pdf;
     }},
};

// The copy's path and the outcome of repairing `bytes` damaged by `damage`.
struct DamagedRepair {
    fs::path repaired;
    RepairResult result;
};

DamagedRepair repair_damaged(const TempDir& dir, const std::string& bytes, const Damage& damage) {
    const fs::path damaged = dir / (std::string(damage.name) + ".pdf");
    write_file(damaged, damage.apply(bytes));
    const fs::path repaired = dir / "out" / damaged.filename();
    return {repaired, repair_pdf(damaged, repaired)};
}

class ObjstmReadersTest : public ::testing::TestWithParam<const char*> {
protected:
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
    ASSERT_TRUE(qpdf_checks_cleanly(dir.path(), original));
    const int expected_pages = page_count(dir.path(), original);
    const std::string expected_render = render_page_one(dir.path(), original);

    for (const Damage& damage : DAMAGES) {
        SCOPED_TRACE(damage.name);
        const auto [repaired, result] = repair_damaged(dir, bytes, damage);
        ASSERT_TRUE(result.repaired()) << messages::note_texts(result).front();
        EXPECT_NE(messages::note_texts(result).front().find("inside object streams"),
                  std::string::npos);

        EXPECT_TRUE(qpdf_checks_cleanly(dir.path(), repaired));
        EXPECT_EQ(page_count(dir.path(), repaired), expected_pages);
        EXPECT_TRUE(render_page_one(dir.path(), repaired) == expected_render)
            << "page 1 is drawn differently";
    }
}

std::string fixture_name(const ::testing::TestParamInfo<const char*>& info) {
    return fs::path(info.param).stem().string();
}

INSTANTIATE_TEST_SUITE_P(Producers, ObjstmReadersTest,
                         ::testing::Values("objstm/gs_qpdf.pdf", "objstm/gs_linearized.pdf",
                                           "objstm/cairo_qpdf.pdf", "objstm/pdftex.pdf"),
                         fixture_name);

// Encrypted with the empty user password, as most files that only restrict
// printing or copying are: the copy keeps the encryption as it was.
INSTANTIATE_TEST_SUITE_P(Encrypted, ObjstmReadersTest,
                         ::testing::Values("encrypted/r2_rc4_40.pdf", "encrypted/r3_rc4_128.pdf",
                                           "encrypted/r4_rc4_128.pdf", "encrypted/r4_aes_128.pdf",
                                           "encrypted/r4_aes_cleartext.pdf",
                                           "encrypted/r5_aes_256.pdf", "encrypted/r6_aes_256.pdf"),
                         fixture_name);

// /ID lost with the trailer: revisions 5 and 6 do not use it and open with a
// new one; the key of revisions 2 to 4 is made from it, so they are refused.
TEST(EncryptedObjstmTest, IdLostOnlyFromRevisionFive) {
    if (!readers_available()) GTEST_SKIP() << "qpdf and pdftoppm (poppler-utils) are needed";
    TempDir dir;
    const Damage id_lost{"id_lost", [](std::string pdf) {
                             for (std::size_t at = pdf.find("/ID ["); at != std::string::npos;
                                  at = pdf.find("/ID [", at)) {
                                 pdf.replace(at, 3, "/XD");
                             }
                             return pdf;
                         }};
    for (const char* name : {"r5_aes_256.pdf", "r6_aes_256.pdf", "r4_aes_128.pdf"}) {
        SCOPED_TRACE(name);
        const fs::path original = FIXTURES / "encrypted" / name;
        const auto [repaired, result] = repair_damaged(dir, read_file(original), id_lost);
        if (std::string_view(name) == "r4_aes_128.pdf") {
            EXPECT_FALSE(result.repaired());
            EXPECT_EQ(messages::note_texts(result), std::vector{expected::encrypted_note()});
            continue;
        }
        ASSERT_TRUE(result.repaired()) << messages::note_texts(result).front();
        EXPECT_TRUE(qpdf_checks_cleanly(dir.path(), repaired));
        EXPECT_TRUE(render_page_one(dir.path(), repaired) == render_page_one(dir.path(), original))
            << "page 1 is drawn differently";
    }
}

// A real user password: without it the object streams cannot be read, and
// the note says what the file needs.
TEST(EncryptedObjstmTest, RealUserPasswordIsRefused) {
    TempDir dir;
    for (const char* name : {"r2_password.pdf", "r3_password.pdf", "r4_password.pdf",
                             "r5_password.pdf", "r6_password.pdf"}) {
        SCOPED_TRACE(name);
        const std::string bytes = read_file(FIXTURES / "encrypted" / name);
        for (const Damage& damage : DAMAGES) {
            SCOPED_TRACE(damage.name);
            const auto [repaired, result] = repair_damaged(dir, bytes, damage);
            EXPECT_FALSE(result.repaired());
            EXPECT_EQ(messages::note_texts(result), std::vector{expected::needs_password_note()});
            EXPECT_FALSE(fs::exists(repaired));
        }
    }
}

}  // namespace
}  // namespace nelvo
