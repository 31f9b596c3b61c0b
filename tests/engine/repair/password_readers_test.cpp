// Files protected by a password, damaged: with the user's or the owner's
// password the copy is repaired and opens in qpdf and poppler with that
// password as the original does; a wrong password is asked again and then
// refused; without one, a file with object streams is refused and one with
// a classic table is repaired unchecked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "encrypted_fixtures.h"
#include "messages.h"
#include "pdf_repair.h"
#include "readers.h"
#include "temp_dir.h"
#include "test_pdf.h"

namespace nelvo {
namespace {

namespace fs = std::filesystem;
using testing::EncryptedFixture;
using testing::quoted;
using testing::read_file;
using testing::readers_available;
using testing::run_tool;
using testing::TempDir;
using testing::to_hex;
using testing::with_startxref_past_the_end;
using testing::write_file;

// The fixtures with a user password, as their names say.
std::vector<EncryptedFixture> password_fixtures() {
    std::vector<EncryptedFixture> found;
    for (const EncryptedFixture& fixture : testing::encrypted_fixtures()) {
        if (!fixture.opens()) found.push_back(fixture);
    }
    return found;
}

// The file with its index lost: cut before its last "startxref".
std::string without_index(const std::string& pdf) { return pdf.substr(0, pdf.rfind("startxref")); }

// A source that gives `answers` in turn, then skips; it counts its asks.
struct Answers {
    std::vector<std::string> passwords;
    int asked = 0;
    PasswordSource source() {
        return [this](const PasswordRequest& request) {
            EXPECT_EQ(request.attempt, asked + 1);
            PasswordAnswer answer;
            if (static_cast<std::size_t>(asked) < passwords.size()) {
                answer.password = passwords[static_cast<std::size_t>(asked)];
            }
            ++asked;
            return answer;
        };
    }
};

// qpdf's verdict and poppler's pages, both opening `pdf` with `password`
// (given as hex, so that no shell sees its bytes).
struct Opened {
    bool clean = false;
    std::vector<std::string> pages;
};

Opened open_with(const fs::path& folder, const fs::path& pdf, const std::string& password) {
    Opened opened;
    const fs::path password_file = folder / "password.txt";
    write_file(password_file, password + "\n");
    const testing::ToolRun check = run_tool(
        folder, "qpdf --password-file=" + quoted(password_file) + " --check " + quoted(pdf));
    opened.clean = check.status == 0 && check.output.find("WARNING") == std::string::npos;
    const fs::path pages = folder / (pdf.stem().string() + "-pages");
    fs::create_directories(pages);
    // pdftoppm takes the password as an argument: the tests' own passwords
    // only, never a user's.
    const testing::ToolRun draw =
        run_tool(folder, "pdftoppm -r 20 -gray -upw " + quoted(fs::path(password)) + " " +
                             quoted(pdf) + " " + quoted(pages / "p"));
    std::vector<fs::path> images;
    for (const auto& entry : fs::directory_iterator(pages)) images.push_back(entry.path());
    std::sort(images.begin(), images.end());
    if (draw.status == 0) {
        for (const fs::path& image : images) opened.pages.push_back(read_file(image));
    }
    fs::remove_all(pages);
    return opened;
}

class PasswordFileTest : public ::testing::TestWithParam<EncryptedFixture> {};

TEST_P(PasswordFileTest, UserAndOwnerPasswordEachRepairIt) {
    if (!readers_available()) GTEST_SKIP() << "qpdf or pdftoppm is not on the PATH";
    const EncryptedFixture& fixture = GetParam();
    TempDir dir;
    const fs::path original = testing::ENCRYPTED_FIXTURES / fixture.name;
    const fs::path input = dir.path() / "damaged.pdf";
    write_file(input, without_index(read_file(original)));
    // pdftoppm takes a password of 32 bytes at most.
    const bool drawable = fixture.user_password.size() <= 32;
    const Opened expected = open_with(dir.path(), original, fixture.user_password);
    for (const std::string& password : {fixture.user_password, fixture.owner_password}) {
        SCOPED_TRACE(to_hex(password));
        Answers answers{{password}};
        const fs::path copy = dir.path() / "copy.pdf";
        const RepairResult result = repair_pdf(input, copy, {}, answers.source());
        ASSERT_TRUE(result.repaired()) << messages::note_texts(result).front();
        EXPECT_EQ(answers.asked, 1);
        const Opened opened = open_with(dir.path(), copy, fixture.user_password);
        EXPECT_TRUE(opened.clean);
        if (drawable) {
            ASSERT_FALSE(expected.pages.empty());
            EXPECT_EQ(opened.pages, expected.pages);
        }
    }
}

TEST_P(PasswordFileTest, WrongPasswordIsAskedThreeTimesThenRefused) {
    TempDir dir;
    const fs::path input = dir.path() / "damaged.pdf";
    write_file(input, without_index(read_file(testing::ENCRYPTED_FIXTURES / GetParam().name)));
    Answers answers{{"wrong", "still wrong", "wrong again", "never asked"}};
    const fs::path copy = dir.path() / "copy.pdf";
    const RepairResult result = repair_pdf(input, copy, {}, answers.source());
    EXPECT_EQ(result.reasons, std::vector<Reason>{Reason::wrong_password});
    EXPECT_EQ(answers.asked, 3);
    EXPECT_FALSE(fs::exists(copy));
}

TEST_P(PasswordFileTest, SkippedItIsRefusedForItsObjectStreams) {
    TempDir dir;
    const fs::path input = dir.path() / "damaged.pdf";
    write_file(input, without_index(read_file(testing::ENCRYPTED_FIXTURES / GetParam().name)));
    Answers answers;
    const RepairResult skipped = repair_pdf(input, dir.path() / "a.pdf", {}, answers.source());
    EXPECT_EQ(skipped.reasons, std::vector<Reason>{Reason::needs_password});
    EXPECT_EQ(answers.asked, 1);
    const RepairResult unasked = repair_pdf(input, dir.path() / "b.pdf");
    EXPECT_EQ(unasked.reasons, std::vector<Reason>{Reason::needs_password});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PasswordFileTest, ::testing::ValuesIn(password_fixtures()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             return name.substr(0, name.find('.'));
                         });

// A classic table, encrypted by qpdf with a user password: skipped, its
// structure is repaired and its note says what could not be checked; with
// the password kept for the remaining files, the second file asks nothing.
TEST(ClassicPasswordFileTest, SkippedIsRepairedUncheckedAndAKeptPasswordIsTriedFirst) {
    if (!readers_available()) GTEST_SKIP() << "qpdf or pdftoppm is not on the PATH";
    TempDir dir;
    const fs::path encrypted = dir.path() / "encrypted.pdf";
    const fs::path plain = fs::path(NELVO_TEST_DATA_DIR) / "ghostscript.pdf";
    ASSERT_NE(run_tool(dir.path(), "qpdf --encrypt secret owner 256 -- --object-streams=disable " +
                                       quoted(plain) + " " + quoted(encrypted))
                  .status,
              2);
    const fs::path first = dir.path() / "first.pdf";
    const fs::path second = dir.path() / "second.pdf";
    write_file(first, with_startxref_past_the_end(read_file(encrypted)));
    write_file(second, without_index(read_file(encrypted)));

    Answers skip;
    const RepairResult unchecked =
        repair_pdf(first, dir.path() / "unchecked.pdf", {}, skip.source());
    ASSERT_TRUE(unchecked.repaired()) << messages::note_texts(unchecked).front();
    EXPECT_EQ(unchecked.reasons.back(), Reason::streams_unchecked);

    int asked = 0;
    const PasswordSource keep = [&](const PasswordRequest&) {
        ++asked;
        return PasswordAnswer{std::string("secret"), true};
    };
    const fs::path out = dir.path() / "out";
    const BatchResults results =
        batch_repair({first, second}, out, {}, {}, {}, ExistingFiles::replace, keep);
    ASSERT_EQ(results.size(), 2u);
    for (const auto& [input, result] : results) {
        EXPECT_TRUE(result.repaired());
        EXPECT_EQ(
            std::count(result.reasons.begin(), result.reasons.end(), Reason::streams_unchecked), 0);
        EXPECT_TRUE(open_with(dir.path(), *result.output_path, "secret").clean);
    }
    EXPECT_EQ(asked, 1);
}

// Classic tables, encrypted by qpdf with a user and an owner password, for
// each revision, damaged in three ways: each password repairs the copy, which
// opens with the user password as the original does.
struct ClassicCase {
    const char* name;
    const char* qpdf_options;  // key length and options, after the two passwords
};

// The table's rows cut after the third, the trailer after them kept: the
// trailer holds /Encrypt, without which no copy of an encrypted file opens.
std::string table_cut(const std::string& pdf) {
    const std::size_t table = pdf.rfind("\nxref");
    std::size_t rows = pdf.find('\n', pdf.find('\n', table + 1) + 1);
    for (int row = 0; row < 3; ++row) rows = pdf.find('\n', rows + 1);
    return pdf.substr(0, rows + 1) + pdf.substr(pdf.rfind("trailer"));
}

class ClassicPasswordTest : public ::testing::TestWithParam<ClassicCase> {};

TEST_P(ClassicPasswordTest, EitherPasswordRepairsEachDamage) {
    if (!readers_available()) GTEST_SKIP() << "qpdf or pdftoppm is not on the PATH";
    TempDir dir;
    const fs::path encrypted = dir.path() / "encrypted.pdf";
    const fs::path plain = fs::path(NELVO_TEST_DATA_DIR) / "qt.pdf";
    ASSERT_NE(run_tool(dir.path(), std::string("qpdf --allow-weak-crypto --encrypt user owner ") +
                                       GetParam().qpdf_options + " -- --object-streams=disable " +
                                       quoted(plain) + " " + quoted(encrypted))
                  .status,
              2);
    const std::string data = read_file(encrypted);
    const Opened expected = open_with(dir.path(), encrypted, "user");
    ASSERT_FALSE(expected.pages.empty());
    const std::pair<const char*, std::string> damages[] = {
        {"table_removed",
         data.substr(0, data.rfind("\nxref") + 1) + data.substr(data.rfind("trailer"))},
        {"table_cut", table_cut(data)},
        {"offsets_wrong", with_startxref_past_the_end(data)}};
    for (const auto& [damage, bytes] : damages) {
        for (const char* password : {"user", "owner"}) {
            SCOPED_TRACE(std::string(damage) + " with " + password);
            const fs::path input = dir.path() / "damaged.pdf";
            write_file(input, bytes);
            Answers answers{{password}};
            const fs::path copy = dir.path() / "copy.pdf";
            const RepairResult result = repair_pdf(input, copy, {}, answers.source());
            ASSERT_TRUE(result.has_copy()) << messages::note_texts(result).front();
            EXPECT_TRUE(result.repaired()) << messages::note_texts(result).front();
            EXPECT_EQ(answers.asked, 1);
            const Opened opened = open_with(dir.path(), copy, "user");
            EXPECT_TRUE(opened.clean);
            EXPECT_EQ(opened.pages, expected.pages);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Revisions, ClassicPasswordTest,
                         ::testing::Values(ClassicCase{"r2_rc4_40", "40"},
                                           ClassicCase{"r3_rc4_128", "128 --use-aes=n"},
                                           ClassicCase{"r4_rc4_128", "128 --use-aes=n --force-V4"},
                                           ClassicCase{"r4_aes_128", "128 --use-aes=y"},
                                           ClassicCase{"r5_aes_256", "256 --force-R5"},
                                           ClassicCase{"r6_aes_256", "256"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Revision 6 takes a password after SASLprep, which some writers skip: a
// password typed with a no-break space (U+00A0) opens a file whose writer
// mapped it to a space, and one whose writer took the bytes as typed; a
// password that SASLprep leaves alone opens its file as typed.
struct SaslprepCase {
    const char* name;
    std::string written;  // the bytes the writer encrypted with
    std::string typed;    // what the user types
};

class SaslprepTest : public ::testing::TestWithParam<SaslprepCase> {};

TEST_P(SaslprepTest, TypedPasswordOpensTheFile) {
    if (!readers_available()) GTEST_SKIP() << "qpdf or pdftoppm is not on the PATH";
    TempDir dir;
    const fs::path encrypted = dir.path() / "encrypted.pdf";
    const fs::path plain = fs::path(NELVO_TEST_DATA_DIR) / "ghostscript.pdf";
    // qpdf takes the password's bytes as they are, SASLprep left out.
    ASSERT_NE(run_tool(dir.path(), "qpdf --password-mode=bytes --encrypt '" + GetParam().written +
                                       "' owner 256 -- " + quoted(plain) + " " + quoted(encrypted))
                  .status,
              2);
    const fs::path input = dir.path() / "damaged.pdf";
    write_file(input, without_index(read_file(encrypted)));
    Answers answers{{GetParam().typed}};
    const RepairResult result = repair_pdf(input, dir.path() / "copy.pdf", {}, answers.source());
    EXPECT_TRUE(result.repaired()) << messages::note_texts(result).front();
    EXPECT_EQ(answers.asked, 1);
    // Opened with the password, its data were checked.
    EXPECT_EQ(std::count(result.reasons.begin(), result.reasons.end(), Reason::streams_unchecked),
              0);
}

INSTANTIATE_TEST_SUITE_P(
    Revision6, SaslprepTest,
    ::testing::Values(SaslprepCase{"no_break_space_mapped_by_the_writer", "pass word",
                                   "pass\u00A0word"},
                      SaslprepCase{"no_break_space_as_typed", "pass\u00A0word", "pass\u00A0word"},
                      SaslprepCase{"soft_hyphen_mapped_to_nothing", "password", "pass\u00ADword"},
                      SaslprepCase{"left_alone", "Gr\u00FC\u00DFe", "Gr\u00FC\u00DFe"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvo
