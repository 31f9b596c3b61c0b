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

// The file cut inside its last cross-reference stream's dictionary, where
// the cut leaves it: the keys before the cut name the root, /ID and, in an
// encrypted file, /Encrypt; the cut object itself gets no entry, so that
// readers never read its bytes.
struct CutDictionaryCase {
    const char* name;
    const char* fixture;
    // Where the cut falls, from the dictionary's "/Type /XRef" on.
    std::size_t (*cut)(const std::string& pdf, std::size_t type);
};

std::size_t inside_the_id(const std::string& pdf, std::size_t type) {
    return pdf.find("/ID", type) + 8;
}
std::size_t after_the_root(const std::string& pdf, std::size_t type) {
    return pdf.find('R', pdf.find("/Root", type) + 5) + 2;
}
std::size_t before_its_end(const std::string& pdf, std::size_t type) {
    return pdf.find(">>\nstream", type);
}

class CutDictionaryTest : public ::testing::TestWithParam<CutDictionaryCase> {
protected:
    void SetUp() override {
        if (!readers_available()) {
            GTEST_SKIP() << "qpdf and pdftoppm (poppler-utils) are needed on the PATH";
        }
    }
    TempDir dir;
};

TEST_P(CutDictionaryTest, RepairedWithTheKeysBeforeTheCut) {
    const fs::path original = FIXTURES / GetParam().fixture;
    const std::string bytes = read_file(original);
    std::size_t type = bytes.rfind("/Type /XRef");
    ASSERT_NE(type, std::string::npos);
    type = bytes.rfind("obj", type);
    const std::size_t cut = GetParam().cut(bytes, type);
    ASSERT_LT(cut, bytes.find("stream", type)) << "the cut is not inside the dictionary";
    const Damage damage{GetParam().name, [cut](std::string pdf) { return pdf.substr(0, cut); }};
    const auto [repaired, result] = repair_damaged(dir, bytes, damage);
    ASSERT_TRUE(result.repaired()) << messages::note_texts(result).front();
    EXPECT_TRUE(qpdf_checks_cleanly(dir.path(), repaired));
    EXPECT_TRUE(testing::render_pages(dir.path(), repaired) ==
                testing::render_pages(dir.path(), original))
        << "the copy shows other pages than the original";
    // /Info stood before the cut in each of them.
    EXPECT_EQ(testing::document_information(dir.path(), repaired),
              testing::document_information(dir.path(), original));
}

INSTANTIATE_TEST_SUITE_P(
    Producers, CutDictionaryTest,
    ::testing::Values(
        CutDictionaryCase{"gs_qpdf_inside_the_id", "objstm/gs_qpdf.pdf", inside_the_id},
        CutDictionaryCase{"gs_qpdf_after_the_root", "objstm/gs_qpdf.pdf", after_the_root},
        CutDictionaryCase{"gs_qpdf_before_its_end", "objstm/gs_qpdf.pdf", before_its_end},
        CutDictionaryCase{"gs_linearized_inside_the_id", "objstm/gs_linearized.pdf", inside_the_id},
        CutDictionaryCase{"cairo_qpdf_after_the_root", "objstm/cairo_qpdf.pdf", after_the_root},
        CutDictionaryCase{"pdftex_inside_the_id", "objstm/pdftex.pdf", inside_the_id},
        // qpdf writes /Encrypt last: a cut before ">>" keeps it.
        CutDictionaryCase{"r2_rc4_40_before_its_end", "encrypted/r2_rc4_40.pdf", before_its_end},
        CutDictionaryCase{"r4_aes_128_before_its_end", "encrypted/r4_aes_128.pdf", before_its_end},
        CutDictionaryCase{"r6_aes_256_before_its_end", "encrypted/r6_aes_256.pdf", before_its_end}),
    [](const auto& info) { return std::string(info.param.name); });

// A cut before /Encrypt reads whole loses the key information: the file is
// refused, as one whose trailer is lost.
TEST(EncryptedObjstmTest, CutInsideTheEncryptReferenceIsRefused) {
    TempDir dir;
    const std::string bytes = read_file(FIXTURES / "encrypted" / "r4_aes_128.pdf");
    const std::size_t encrypt = bytes.rfind("/Encrypt ");
    ASSERT_NE(encrypt, std::string::npos);
    const Damage damage{"encrypt_cut",
                        [encrypt](std::string pdf) { return pdf.substr(0, encrypt + 11); }};
    const auto [repaired, result] = repair_damaged(dir, bytes, damage);
    EXPECT_EQ(messages::note_texts(result), std::vector{expected::encrypted_note()});
    EXPECT_FALSE(fs::exists(repaired));
}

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
