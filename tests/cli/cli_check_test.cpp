// nelvo-pdf-repair-cli --check started as a process, as a script would: a
// line for each file, whether it is damaged and what a repair would keep,
// the summary and the exit status, and nothing written. And a repair of an
// undamaged file, which says so and writes a copy that qpdf accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "messages.h"
#include "program_run.h"
#include "readers.h"
#include "temp_dir.h"
#include "test_pdf.h"

namespace nelvo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using Lines = std::vector<std::string>;

// The program's lines, without the CR that Windows puts before each LF.
Lines lines_of(const std::string& printed) {
    Lines lines;
    std::string line;
    for (const char c : printed) {
        if (c == '\n') {
            // The CR goes only where it stands right before the LF, so "a\r\n" gives "a" while a
            // CR inside a line stays and fails the comparison. The empty() test comes first
            // because back() on an empty string is undefined.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Text after the last LF still counts as a line, so output cut off in mid-line is compared
    // too. Output that ends in LF adds no empty line here.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The name may lead through a subfolder, as "objstm/pdftex.pdf" does.
std::string fixture(const std::string& name) {
    return read_file(fs::path(NELVO_TEST_DATA_DIR) / name);
}

// The pages are still there and only the way to them is spoilt: qpdf.pdf counts 3 pages as it is,
// and the cases expect a repair of this form to keep all 3.
std::string with_index_lost(const std::string& name) {
    return testing::with_startxref_past_the_end(fixture(name));
}

// Keeps the front half, an odd size rounding down, so whatever stands at the end of the PDF is
// lost. The case that uses it expects the message about a missing end.
std::string cut_in_half(const std::string& name) {
    std::string data = fixture(name);
    data.resize(data.size() / 2);
    return data;
}

struct InputFile {
    const char* name;
    std::string data;
};

// The files written and the names passed are separate lists, so that a case can name a file that
// does not exist, as missing.pdf does.
struct CheckCase {
    const char* what;
    std::vector<InputFile> files;  // checked in this order
    Lines names;                   // the arguments after --check
    Lines out;
    // 0 where each file is undamaged; one file that is damaged, beyond repair or not checked is
    // enough for 1.
    int status;
};

// GoogleTest calls this while it registers the tests, so the fixtures are read before the first
// test body runs.
std::vector<CheckCase> check_cases() {
    const std::string summary_none_damaged =
        "Checked 2 file(s): 2 not damaged, 0 damaged, 0 cannot be repaired.";
    // The words that lead the lines fill ten columns, so the names line up: UNDAMAGED and one
    // space, DAMAGED and three, FAIL and six. The empty string is the blank line before the
    // summary. The count of files not checked appears in the summary only when there are some.
    return {
        {"UndamagedFiles",
         {{"qpdf.pdf", fixture("qpdf.pdf")}, {"pdftex.pdf", fixture("objstm/pdftex.pdf")}},
         {"qpdf.pdf", "pdftex.pdf"},
         {"Checking 2 file(s)...", "UNDAMAGED qpdf.pdf -- The file is not damaged (3 pages).",
          "UNDAMAGED pdftex.pdf -- The file is not damaged (2 pages).", "", summary_none_damaged},
         0},
        {"ADamagedFileAmongUndamagedOnes",
         {{"cairo.pdf", fixture("cairo.pdf")},
          {"lost.pdf", with_index_lost("qpdf.pdf")},
          {"packed.pdf", with_index_lost("objstm/gs_qpdf.pdf")}},
         {"cairo.pdf", "lost.pdf", "packed.pdf"},
         {"Checking 3 file(s)...", "UNDAMAGED cairo.pdf -- The file is not damaged (one page).",
          "DAMAGED   lost.pdf -- A repair would keep all 3 pages.",
          "DAMAGED   packed.pdf -- A repair would keep all 2 pages.", "",
          "Checked 3 file(s): 1 not damaged, 2 damaged, 0 cannot be repaired."},
         1},
        {"FilesThatCannotBeRepaired",
         {{"empty.pdf", ""}, {"notes.pdf", "shopping list\n"}, {"half.pdf", cut_in_half("qt.pdf")}},
         {"empty.pdf", "notes.pdf", "half.pdf"},
         {"Checking 3 file(s)...",
          "FAIL      empty.pdf -- Cannot be repaired. The file is empty (0 bytes).",
          "FAIL      notes.pdf -- Cannot be repaired. This is not a PDF file: it holds no PDF "
          "objects.",
          "FAIL      half.pdf -- Cannot be repaired. The end of the file is missing, as after an "
          "interrupted download; download it again if you can.",
          "", "Checked 3 file(s): 0 not damaged, 0 damaged, 3 cannot be repaired."},
         1},
        {"AProtectedFileWithoutItsPasswordIsNotChecked",
         {{"locked.pdf", fixture("encrypted/r4_password.pdf")},
          {"groff.pdf", fixture("groff.pdf")}},
         {"locked.pdf", "groff.pdf"},
         {"Checking 2 file(s)...",
          "FAIL      locked.pdf -- Not checked. The file is protected by a password; repair it "
          "again and give the password when it is asked for.",
          "UNDAMAGED groff.pdf -- The file is not damaged (2 pages).", "",
          "Checked 2 file(s): 1 not damaged, 0 damaged, 0 cannot be repaired, 1 not checked "
          "without a password."},
         1},
        {"AMissingFileIsThatFilesFailure",
         {{"groff.pdf", fixture("groff.pdf")}},
         {"missing.pdf", "groff.pdf"},
         {"Checking 2 file(s)...",
          // The system's reason follows, in the system's words.
          "FAIL      missing.pdf -- Cannot read this file: *",
          "UNDAMAGED groff.pdf -- The file is not damaged (2 pages).", "",
          "Checked 2 file(s): 1 not damaged, 0 damaged, 1 cannot be repaired."},
         1},
    };
}

class CliCheckTest : public ::testing::TestWithParam<CheckCase> {
protected:
    // GoogleTest builds a new fixture object for each case, so no case sees the files of another.
    TempDir dir;
};

TEST_P(CliCheckTest, PrintsALineForEachFileAndWritesNothing) {
    const CheckCase& c = GetParam();
    for (const InputFile& file : c.files) write_file(dir / file.name, file.data);
    // Taken after the inputs are written and before the program starts, so that the same listing
    // afterwards shows a file added or removed. Changed contents would not show in it; the last
    // loop compares those.
    const Lines before = testing::entry_names(dir.path());
    std::vector<testing::ProgramArgument> arguments = {testing::argument("--check")};
    for (const std::string& name : c.names) arguments.push_back(testing::argument(name));
    const testing::ProgramRun run = testing::run_program(NELVO_CLI_PATH, arguments, dir.path());
    // A line that ends in "*" is compared up to it.
    const Lines out = lines_of(run.out);
    // Must end the test on a mismatch, because the loop below indexes c.out with positions of out.
    ASSERT_EQ(out.size(), c.out.size()) << run.out;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const std::string& expected = c.out[k];
        // The star itself is cut off before the comparison, so the rest of the line may be in
        // whatever words the system uses.
        if (expected.ends_with('*')) {
            EXPECT_TRUE(out[k].starts_with(expected.substr(0, expected.size() - 1))) << out[k];
        } else {
            EXPECT_EQ(out[k], expected);
        }
    }
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(testing::entry_names(dir.path()), before);
    // The comparison is made outside the macro's own printing, so a mismatch does not pour a whole
    // binary PDF into the log.
    for (const InputFile& file : c.files) EXPECT_TRUE(read_file(dir / file.name) == file.data);
}

// The text becomes part of the test's name, so each one must be unique in its suite and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CliCheckTest, ::testing::ValuesIn(check_cases()),
                         [](const auto& info) { return std::string(info.param.what); });

struct UsageCase {
    const char* what;
    Lines arguments;
    const char* error;
};

// No a.pdf is ever written for these cases. The error expected is still the one about the options,
// so they must be judged before any input is opened.
const UsageCase USAGE_CASES[] = {
    {"NoFile", {"--check"}, "ERROR: No file given."},
    {"AnOutputFolder",
     {"--check", "-o", "out", "a.pdf"},
     "ERROR: --check writes no copies: leave out -o and -n."},
    {"NoReplace",
     {"--check", "-n", "a.pdf"},
     "ERROR: --check writes no copies: leave out -o and -n."},
};

class CliCheckUsageTest : public ::testing::TestWithParam<UsageCase> {
protected:
    TempDir dir;
};

TEST_P(CliCheckUsageTest, IsAUsageError) {
    const UsageCase& c = GetParam();
    std::vector<testing::ProgramArgument> arguments;
    for (const std::string& text : c.arguments) arguments.push_back(testing::argument(text));
    const testing::ProgramRun run = testing::run_program(NELVO_CLI_PATH, arguments, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // front() below needs at least one line; without this stop a silent program would lead to
    // undefined behaviour instead of a failure.
    ASSERT_FALSE(lines_of(run.err).empty());
    // Only the first line is held to the case; what follows it on standard error is left open.
    EXPECT_EQ(lines_of(run.err).front(), c.error);
    // For the case with "-o out" this also shows that the folder was not created before the
    // arguments were refused.
    EXPECT_TRUE(testing::entry_names(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CliCheckUsageTest, ::testing::ValuesIn(USAGE_CASES),
                         [](const auto& info) { return std::string(info.param.what); });

// The help names the option and what its exit statuses mean.
TEST(CliCheckHelpTest, TheHelpTellsOfTheCheck) {
    TempDir dir;
    const testing::ProgramRun run =
        testing::run_program(NELVO_CLI_PATH, {testing::argument("--help")}, dir.path());
    EXPECT_NE(run.out.find("--check"), std::string::npos);
    // Only the start of the sentence is looked for, so the rest of the help can be reworded
    // without breaking the test.
    EXPECT_NE(run.out.find("With --check: 0 when no file is damaged"), std::string::npos);
}

// A repair of a file that is not damaged writes its copy all the same; its
// line says that the file was not damaged, and qpdf accepts the copy.
TEST(CliUndamagedRepairTest, SaysSoAndWritesACopyThatQpdfAccepts) {
    TempDir dir;
    write_file(dir / "mupdf.pdf", fixture("mupdf.pdf"));
    const testing::ProgramRun run = testing::run_program(
        NELVO_CLI_PATH,
        {testing::argument("-o"), testing::argument("out"), testing::argument("mupdf.pdf")},
        dir.path());
    EXPECT_EQ(run.status, 0);
    const Lines out = lines_of(run.out);
    // The note leads the line; the pages follow it.
    const std::string line = "OK  mupdf.pdf -- " + messages::note_text(Reason::not_damaged);
    EXPECT_NE(std::find_if(out.begin(), out.end(),
                           [&](const std::string& printed) { return printed.starts_with(line); }),
              out.end())
        << run.out;
    // Checked before the skip below, so that the copy's existence is tested even on a machine
    // without the tools. A failure recorded before a skip still counts as a failure.
    ASSERT_TRUE(fs::exists(dir / "out" / "mupdf.pdf"));
    if (!testing::readers_available()) GTEST_SKIP() << "qpdf and pdftoppm are needed";
    EXPECT_TRUE(testing::qpdf_checks_cleanly(dir.path(), dir / "out" / "mupdf.pdf"));
}

}  // namespace
}  // namespace nelvo
