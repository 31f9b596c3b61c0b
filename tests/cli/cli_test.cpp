// nelvo-pdf-repair-cli started as a process, as a script would: its lines,
// its exit statuses, and Ctrl-C during a batch. The same tests run on Linux
// and, under Wine, on Windows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "expected_notes.h"
#include "messages.h"
#include "path_text.h"
#include "program_run.h"
#include "repair_plan.h"
#include "temp_dir.h"
#include "test_pdf.h"

#ifndef _WIN32
#include <sys/stat.h>

#include <csignal>
#endif

namespace nelvo {
namespace {

namespace fs = std::filesystem;
using testing::argument;
using ::testing::ElementsAre;
using testing::entry_names;
using testing::ProgramArgument;
using testing::ProgramRun;
using testing::read_file;
using ::testing::StartsWith;
using testing::TempDir;
using testing::write_file;
using Lines = std::vector<std::string>;

// Inputs of different sizes have different bytes, which is how the tests tell whose copy landed
// under which name.
std::string repairable(std::size_t size = 1000) { return testing::repairable_with_filler(size); }

const char* const UNREPAIRABLE = "no objects in here\n";

// The plan comes from the same planner the tests link, so this checks that the program writes what
// was planned, with the input's bytes unchanged between prefix and suffix. It does not check
// whether the plan itself is a good one.
std::string expected_copy(const std::string& input) {
    const detail::RepairPlan plan = detail::plan_repair(input);
    return plan.prefix + input + plan.suffix;
}

// The numbers here and in OK_NOTE describe the file that repairable() makes: three objects, with
// object 1 as the root. If that helper changes its objects, both must follow.
const std::string FOUND = "Found 3 object(s); using object 1 as the document root.";
const std::string OK_NOTE = expected::rebuilt_note(3, 1);
const std::string FAIL_NOTE = expected::no_objects_note();
// The line of a repaired copy of repairable(): its one page is there.
std::string ok_line(const std::string& name) {
    // The name may also be a pair, as in "x/report.pdf -> report.pdf", since the text goes into
    // the line as given.
    return "OK  " + name + " -- " + OK_NOTE + " (1 of 1 pages)";
}
// A name outside ASCII, which must reach the file system unchanged (UTF-8).
const std::string WIDE = "r\u00e9sum\u00e9 \u6587.pdf";
// Expected in two places: as the first line of the help on standard output, and as the second line
// of a usage error on standard error.
const std::string USAGE = "Usage: nelvo-pdf-repair-cli -o DIR FILE...";

// The program's lines; on Windows its standard streams are in text mode and
// end each line in CR LF, as Windows programs do.
Lines lines_of(const std::string& printed) {
#ifdef _WIN32
    // Drops a CR only when an LF follows directly. A lone CR stays in the text, so a stray one
    // printed by the program still fails a comparison; the bound on i + 1 covers a CR that is the
    // very last character.
    std::string text;
    for (std::size_t i = 0; i < printed.size(); ++i) {
        if (!(printed[i] == '\r' && i + 1 < printed.size() && printed[i + 1] == '\n')) {
            text += printed[i];
        }
    }
#else
    const std::string& text = printed;
#endif
    Lines lines;
    std::size_t start = 0;
    // An LF ends a line rather than separating two, so a final LF adds no empty entry while a
    // blank line in the middle is kept: "a\n\nb" gives "a", "" and "b". The loop does not run for
    // empty output, which gives no lines at all.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The conversion is needed because an argument's type differs by platform, while the cases are
// written as UTF-8 text.
std::vector<ProgramArgument> arguments_of(const Lines& texts) {
    std::vector<ProgramArgument> arguments;
    for (const std::string& text : texts) arguments.push_back(argument(text));
    return arguments;
}

// Matches whole entries, not parts of them: a line with anything before or after the text does not
// count.
bool contains(const Lines& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The streams are kept apart because the tests hold each to its own lines, most often demanding
// that standard error is empty.
struct Outcome {
    int status = -1;
    Lines out;
    Lines err;
};

class CliTest : public ::testing::Test {
protected:
    TempDir dir;

    // Runs the program in the test's folder, so that the names it prints
    // are the relative ones given.
    Outcome run(const Lines& arguments) {
        const ProgramRun result =
            testing::run_program(NELVO_CLI_PATH, arguments_of(arguments), dir.path());
        return {result.status, lines_of(result.out), lines_of(result.err)};
    }

    // The name goes through a u8string so that it is read as UTF-8 on Windows too, where a plain
    // narrow string would be taken in the system's code page and WIDE would become another name.
    // Missing parent folders are made, so "out/taken.pdf" also puts the output folder there before
    // the program starts.
    void file(const std::string& relative, const std::string& data) {
        const fs::path path =
            dir.path() / fs::path(std::u8string(relative.begin(), relative.end()));
        fs::create_directories(path.parent_path());
        write_file(path, data);
    }

    // Converts as file() does, so that a name outside ASCII is looked up as the one that was
    // written.
    fs::path in_dir(const std::string& relative) const {
        return dir.path() / fs::path(std::u8string(relative.begin(), relative.end()));
    }
};

struct BatchCase {
    const char* label;
    Lines arguments;
    Lines expected;
    int status;
};

// GoogleTest finds this by its name and prints the label for a failing case; otherwise it would
// fall back to dumping the object's bytes.
void PrintTo(const BatchCase& c, std::ostream* out) { *out << c.label; }

class CliBatchTest : public CliTest, public ::testing::WithParamInterface<BatchCase> {};

// The same five files lie in the folder for each case, and the arguments alone decide which are
// touched. Output is compared whole, so a line about a file that was not named would fail.
TEST_P(CliBatchTest, PrintsTheBatchAndAnswersWithItsStatus) {
    const BatchCase& c = GetParam();
    file("a.pdf", repairable());
    file("b.pdf", repairable(2000));
    file("-dash.pdf", repairable());
    file("bad.pdf", UNREPAIRABLE);
    file(WIDE, repairable());

    const Outcome result = run(c.arguments);
    EXPECT_EQ(result.out, c.expected);
    EXPECT_EQ(result.err, Lines{});
    EXPECT_EQ(result.status, c.status);
    if (contains(c.arguments, WIDE)) {
        EXPECT_TRUE(fs::exists(in_dir("out/" + WIDE)));
    }
    // b.pdf has another size than a.pdf, so a copy made from the wrong input would show here.
    if (contains(c.arguments, "b.pdf")) {
        EXPECT_TRUE(read_file(in_dir("out/b.pdf")) == expected_copy(repairable(2000)));
    }
    // Holds in all cases, whether bad.pdf was part of the batch or not: a failed repair leaves its
    // input as it was.
    EXPECT_TRUE(read_file(in_dir("bad.pdf")) == UNREPAIRABLE);
}

// An unrepairable file has no FOUND line, only its start line and its FAIL line. One such file is
// enough for status 1, although the files after it are still repaired.
INSTANTIATE_TEST_SUITE_P(
    Batches, CliBatchTest,
    ::testing::Values(
        BatchCase{
            "EveryFileRepaired",
            {"-o", "out", "a.pdf", "b.pdf"},
            {"Repairing 2 file(s)...", "Repairing a.pdf...", FOUND, ok_line("a.pdf"),
             "Repairing b.pdf...", FOUND, ok_line("b.pdf"), "", "Done. 2 of 2 file(s) repaired."},
            0},
        BatchCase{"OneNotRepairedLongOption",
                  {"--output-dir", "out", "a.pdf", "bad.pdf", "b.pdf"},
                  {"Repairing 3 file(s)...", "Repairing a.pdf...", FOUND, ok_line("a.pdf"),
                   "Repairing bad.pdf...", "FAIL bad.pdf -- " + FAIL_NOTE, "Repairing b.pdf...",
                   FOUND, ok_line("b.pdf"), "", "Done. 2 of 3 file(s) repaired."},
                  1},
        BatchCase{"NoneRepaired",
                  {"-o", "out", "bad.pdf"},
                  {"Repairing 1 file(s)...", "Repairing bad.pdf...", "FAIL bad.pdf -- " + FAIL_NOTE,
                   "", "Done. 0 of 1 file(s) repaired."},
                  1},
        BatchCase{"NameOutsideAscii",
                  {"-o", "out", WIDE},
                  {"Repairing 1 file(s)...", "Repairing " + WIDE + "...", FOUND, ok_line(WIDE), "",
                   "Done. 1 of 1 file(s) repaired."},
                  0},
        BatchCase{"NameLikeAnOptionAfterDoubleDash",
                  {"-o", "out", "--", "-dash.pdf"},
                  {"Repairing 1 file(s)...", "Repairing -dash.pdf...", FOUND, ok_line("-dash.pdf"),
                   "", "Done. 1 of 1 file(s) repaired."},
                  0}),
    [](const auto& info) { return std::string(info.param.label); });

// Two pages, the second of which needs a content stream that the file lost
// (it ends right after the first page's objects).
const std::string PARTLY_LOST =
    "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] >>\nendobj\n"
    "4 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] /Contents 9 0 R >>\nendobj\n";

// A partly recovered file gets a copy, yet it does not count as repaired: the summary lists it
// apart and the status is 1.
TEST_F(CliTest, PartlyRecoveredFileIsAPartLine) {
    file("a.pdf", repairable());
    file("cut.pdf", PARTLY_LOST);
    const Outcome result = run({"-o", "out", "a.pdf", "cut.pdf"});
    EXPECT_EQ(result.status, 1);
    // The line checked is third from the end, before the blank line and the summary. With fewer
    // than three lines the unsigned subtraction below would wrap round to a huge index.
    ASSERT_GE(result.out.size(), 3u);
    EXPECT_EQ(result.out[result.out.size() - 3],
              "PART cut.pdf -- The file is cut off: recovered 1 of its 2 pages; the other 1 are "
              "lost. (1 of 2 pages)");
    EXPECT_EQ(result.out.back(), "Done. 1 of 2 file(s) repaired, 1 partly recovered.");
    EXPECT_TRUE(fs::exists(in_dir("out/cut.pdf")));
}

// Both names in the lines of inputs that share a name, or whose copy's name
// differs from theirs: the input as given, and the copy's name.
TEST_F(CliTest, InputsWithOneNameGetCopiesOfTheirOwn) {
    // Three inputs share the name report.pdf, and their sizes differ so that each copy can be
    // traced back to its input.
    file("x/report.pdf", repairable(1000));
    file("y/report.pdf", repairable(2000));
    file("z/other.pdf", repairable(3000));
    file("bad/report.pdf", UNREPAIRABLE);
    // Stands where the copy of w/taken.pdf would go. With -n it must be left alone, so that copy
    // becomes "taken (2).pdf".
    file("out/taken.pdf", "the user's own file\n");
    file("w/taken.pdf", repairable(4000));
    const Outcome result = run({"-n", "-o", "out", "x/report.pdf", "y/report.pdf", "z/other.pdf",
                                "bad/report.pdf", "w/taken.pdf"});
    // The one file that cannot be repaired sets the status; a renamed copy is no failure.
    EXPECT_EQ(result.status, 1);
    // The start lines show the bare file name, so three of them read alike. The result lines tell
    // them apart: the input as given with an arrow to its copy, or the input alone for
    // bad/report.pdf, which has no copy. other.pdf shares its name with none and keeps it, so its
    // line is the short form.
    EXPECT_EQ(
        result.out,
        (Lines{"Repairing 5 file(s)...", "Repairing report.pdf...", FOUND,
               ok_line("x/report.pdf -> report.pdf"), "Repairing report.pdf...", FOUND,
               ok_line("y/report.pdf -> report (2).pdf"), "Repairing other.pdf...", FOUND,
               ok_line("other.pdf"), "Repairing report.pdf...",
               "FAIL bad/report.pdf -- " + FAIL_NOTE, "Repairing taken.pdf...", FOUND,
               ok_line("w/taken.pdf -> taken (2).pdf"), "", "Done. 4 of 5 file(s) repaired."}));
    // The names come in byte order, where a space sorts before a dot, so "report (2).pdf" stands
    // before "report.pdf". The failed bad/report.pdf has taken no number.
    EXPECT_THAT(entry_names(dir / "out"), ElementsAre("other.pdf", "report (2).pdf", "report.pdf",
                                                      "taken (2).pdf", "taken.pdf"));
    EXPECT_TRUE(read_file(dir / "out" / "report (2).pdf") == expected_copy(repairable(2000)));
}

class CliHelpTest : public CliTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CliHelpTest, HelpAndVersion) {
    const std::string option = GetParam();
    const Outcome result = run({option});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, Lines{});
    // The letter v occurs in "--version" and "-v" but in neither "--help" nor "-h". A further
    // option added to the suite has to keep to that split.
    if (option.find('v') != std::string::npos) {
        // NELVO_VERSION must be a string literal, because the two are joined by the compiler. The
        // version is the only line printed.
        EXPECT_EQ(result.out, Lines{"nelvo-pdf-repair-cli " NELVO_VERSION});
        return;
    }
    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(result.out.front(), USAGE);
    // Joined again so that a phrase can be searched for wherever it stands in the help; a phrase
    // broken over two lines would not be found.
    std::string text;
    for (const std::string& line : result.out) text += line + "\n";
    EXPECT_NE(text.find("-o, --output-dir <DIR>"), std::string::npos) << text;
    EXPECT_NE(text.find("Exit status: 0 when every file was repaired, 1 when some were not"),
              std::string::npos)
        << text;
}

INSTANTIATE_TEST_SUITE_P(Options, CliHelpTest,
                         ::testing::Values("--help", "-h", "--version", "-v"));

struct UsageCase {
    const char* label;
    Lines arguments;
    std::string error;
};

void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.label; }

class CliUsageTest : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

// a.pdf exists in each case, so the refusal comes from the arguments and not from a missing input.
TEST_P(CliUsageTest, UsageErrors) {
    const UsageCase& c = GetParam();
    file("a.pdf", repairable());
    const Outcome result = run(c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, Lines{});
    // Standard error must hold exactly these three lines. They go there while standard output
    // stays empty, so a script reading the output never takes an error for a result.
    EXPECT_EQ(result.err,
              (Lines{c.error, USAGE, "Try 'nelvo-pdf-repair-cli --help' for more information."}));
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// With no arguments both the folder and the files are missing, and the missing folder is the one
// reported. An unknown option is named without its dashes, 'x' for -x and 'bogus' for --bogus.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CliUsageTest,
    ::testing::Values(
        UsageCase{"UnknownShortOption", {"-x", "-o", "out", "a.pdf"}, "ERROR: Unknown option 'x'."},
        UsageCase{"UnknownLongOption",
                  {"--bogus", "-o", "out", "a.pdf"},
                  "ERROR: Unknown option 'bogus'."},
        UsageCase{
            "NoOutputOption", {"a.pdf"}, "ERROR: No output folder given: name one with -o DIR."},
        UsageCase{"EmptyOutputOption",
                  {"-o", "", "a.pdf"},
                  "ERROR: No output folder given: name one with -o DIR."},
        UsageCase{
            "OutputOptionWithoutItsValue", {"a.pdf", "-o"}, "ERROR: Missing value after '-o'."},
        UsageCase{"NoFile", {"-o", "out"}, "ERROR: No file given."},
        UsageCase{"NothingAtAll", {}, "ERROR: No output folder given: name one with -o DIR."}),
    [](const auto& info) { return std::string(info.param.label); });

// An input that cannot be opened or read is that file's FAIL line with the
// reason in words, among good files that are all repaired.
struct UnreadableCase {
    const char* label;
    std::string input;       // as given on the command line
    // Only the last part of the path is shown, so "/dev/zero" appears as "zero".
    std::string shown_name;  // as its lines show it
    std::string reason;      // empty: the platform's words, not compared
};

void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.label; }

class CliUnreadableInputTest : public CliTest,
                               public ::testing::WithParamInterface<UnreadableCase> {};

// The input under test stands between two good files, which shows both that the one before it was
// completed and that the batch went on to the one after it.
TEST_P(CliUnreadableInputTest, IsAFailLineAndTheBatchGoesOn) {
    const UnreadableCase& c = GetParam();
    file("a.pdf", repairable());
    file("b.pdf", repairable(2000));
    // A folder whose name ends like a PDF's, so that the name alone does not give it away.
    fs::create_directories(dir / "folder.pdf");
#ifndef _WIN32
    // Nobody ever opens this pipe for writing. Opening it for reading in the usual way would
    // block, so a program that did not look at the file's kind first would hang here.
    ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
    if (c.input == "locked.pdf") {
        // Permission bits do not stop root from reading, so the failure this case waits for would
        // not come.
        if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
        file("locked.pdf", repairable());
        fs::permissions(dir / "locked.pdf", fs::perms::none);
    }
#endif
    Outcome result = run({"-o", "out", "a.pdf", c.input, "b.pdf"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Lines{});
    // Eleven lines: the header, three for a.pdf, two for the failing input, three for b.pdf, the
    // blank line and the summary. That puts the FAIL line at index 5, which the checks below rely
    // on.
    ASSERT_EQ(result.out.size(), 11u) << ::testing::PrintToString(result.out);
    const std::string fail = "FAIL " + c.shown_name + " -- Cannot read this file: ";
    EXPECT_THAT(result.out[5], StartsWith(fail));
    if (!c.reason.empty()) {
        // The full stop is added by the program after the reason, which is why the reasons in the
        // table have none.
        EXPECT_EQ(result.out[5], fail + c.reason + ".");
    }
    // The FAIL line has been checked by now. A fixed text takes its place so that the whole output
    // can be compared in one piece, even where the reason is in the platform's own words.
    result.out[5] = "(fail line)";
    EXPECT_EQ(result.out,
              (Lines{"Repairing 3 file(s)...", "Repairing a.pdf...", FOUND, ok_line("a.pdf"),
                     "Repairing " + c.shown_name + "...", "(fail line)", "Repairing b.pdf...",
                     FOUND, ok_line("b.pdf"), "", "Done. 2 of 3 file(s) repaired."}));
    EXPECT_THAT(entry_names(dir / "out"), ElementsAre("a.pdf", "b.pdf"));
    EXPECT_TRUE(read_file(dir / "out" / "b.pdf") == expected_copy(repairable(2000)));
#ifndef _WIN32
    if (c.input == "locked.pdf") fs::permissions(dir / "locked.pdf", fs::perms::owner_all);
#endif
}

#ifdef _WIN32
const char* const NO_SUCH_FILE = "";
#else
// The system's text for the error ENOENT.
const char* const NO_SUCH_FILE = "No such file or directory";
#endif
const char* const NOT_REGULAR =
    "it is not a regular file (a device, a pipe or a socket), so it is not read";

// The two devices go wrong in different ways if they are read: /dev/zero never comes to an end,
// and /dev/null ends at once and would look like an empty file. Both have to be recognised by
// their kind before any reading.
const UnreadableCase UNREADABLE_CASES[] = {
    {"Missing", "missing.pdf", "missing.pdf", NO_SUCH_FILE},
    {"Folder", "folder.pdf", "folder.pdf", "it is a folder, not a file"},
#ifndef _WIN32
    {"Fifo", "pipe.pdf", "pipe.pdf", NOT_REGULAR},
    {"Device", "/dev/zero", "zero", NOT_REGULAR},
    {"NullDevice", "/dev/null", "null", NOT_REGULAR},
    {"NoPermission", "locked.pdf", "locked.pdf", "Permission denied"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Inputs, CliUnreadableInputTest, ::testing::ValuesIn(UNREADABLE_CASES),
                         [](const auto& info) { return std::string(info.param.label); });

// A failure of the output side ends the batch: the lines of the files done
// before it, one ERROR line on standard error, the copies written named
// after it, no summary, status 2. An output folder that cannot be made is
// found before any file is started.
struct OutputFailureCase {
    const char* label;
    Lines arguments;  // after the program's path (and the write limit)
    // Selects another build of the program as well, one that takes the number of bytes it may
    // write as an extra first argument.
    bool full_disk;   // writes fail after the first copy
    Lines expected_out;
    std::string error;
    std::string copies;  // the line after the error; none when empty
};

void PrintTo(const OutputFailureCase& c, std::ostream* out) { *out << c.label; }

class CliOutputFailureTest : public CliTest,
                             public ::testing::WithParamInterface<OutputFailureCase> {};

// Status 2 sets this apart from a file that cannot be repaired, which gives 1 and lets the batch
// continue.
TEST_P(CliOutputFailureTest, EndsTheBatchAndNamesTheCopiesWritten) {
    const OutputFailureCase& c = GetParam();
    file("a.pdf", repairable());
    file("b.pdf", repairable(2000));
    file("c.pdf", repairable(3000));
    Lines arguments = c.arguments;
    // The limit is the exact size of the copy of a.pdf, so that copy just fits and the write of
    // b.pdf's copy is the one that fails.
    if (c.full_disk) {
        // Room for the first copy alone.
        arguments.insert(arguments.begin(), std::to_string(expected_copy(repairable()).size()));
    }
    const ProgramRun run_result =
        testing::run_program(c.full_disk ? NELVO_CLI_WITH_FULL_DISK_PATH : NELVO_CLI_PATH,
                             arguments_of(arguments), dir.path());
    const Lines out = lines_of(run_result.out);
    const Lines err = lines_of(run_result.err);
    EXPECT_EQ(run_result.status, 2);
    EXPECT_EQ(out, c.expected_out);
    // The line that lists the copies appears only when there is a copy to list, so standard error
    // has one line or two.
    ASSERT_EQ(err.size(), c.copies.empty() ? 1u : 2u) << run_result.err;
    // Only the start is compared, since the system's own reason ends the line.
    EXPECT_THAT(err[0], StartsWith(c.error));
    if (!c.copies.empty()) {
        EXPECT_EQ(err[1], c.copies);
    }
    if (c.full_disk) {
        EXPECT_THAT(err[0], ::testing::HasSubstr("No space left on device"));
        // The copy that failed must leave nothing behind, neither a short b.pdf nor a temporary
        // file.
        EXPECT_THAT(entry_names(dir / "out"), ElementsAre("a.pdf"));
        EXPECT_TRUE(read_file(dir / "out" / "a.pdf") == expected_copy(repairable()));
    }
    // In the blocked case a.pdf is the very file that stands in the way of the folder, and it must
    // not be removed to make room.
    EXPECT_TRUE(read_file(dir / "a.pdf") == repairable());
}

// The folder "a.pdf/out" cannot be made because a.pdf is a file, and nothing is printed before
// that is found. On the full disk b.pdf gets as far as its FOUND line, has no result line, and
// c.pdf is never named.
INSTANTIATE_TEST_SUITE_P(
    Failures, CliOutputFailureTest,
    ::testing::Values(OutputFailureCase{"OutputFolderBlockedByAFile",
                                        {"-o", "a.pdf/out", "b.pdf"},
                                        false,
                                        {},
                                        "ERROR: Cannot create the folder \"a.pdf/out\": ",
                                        ""},
                      OutputFailureCase{"FullDiskAfterTheFirstCopy",
                                        {"-o", "out", "a.pdf", "b.pdf", "c.pdf"},
                                        true,
                                        {"Repairing 3 file(s)...", "Repairing a.pdf...", FOUND,
                                         ok_line("a.pdf"), "Repairing b.pdf...", FOUND},
                                        "ERROR: Cannot write \"out",
                                        "Copies written before the error: a.pdf."}),
    [](const auto& info) { return std::string(info.param.label); });

// --json: standard output holds JSON Lines alone, one object per file as it
// is done and the summary last, each read back here by a JSON parser.
struct JsonFileCase {
    std::string input;
    // Without a value the record must hold a JSON null: the key is present even when no copy was
    // written.
    std::optional<std::string> output;
    std::string outcome;
    std::string reason;
    // An empty list means that only the first reason is checked, against the field above.
    std::vector<std::string> reasons;
    std::uint64_t pages_kept;
    std::uint64_t pages_total;
    // 0 means that the count is not compared.
    std::uint64_t objects_found;
    // The size of the input, not of its copy; 0 for an input that could not be read.
    std::uint64_t bytes;
};

// A blank line is no valid JSON either, so the empty line that stands before the summary in the
// plain output would fail here. GoogleTest reports the exception as a failure of the test.
std::vector<nlohmann::json> json_lines(const std::string& printed) {
    std::vector<nlohmann::json> records;
    for (const std::string& line : lines_of(printed)) {
        records.push_back(nlohmann::json::parse(line));  // throws on anything else
    }
    return records;
}

TEST_F(CliTest, JsonGivesEachFileAndTheSummaryFieldByField) {
    file("a.pdf", repairable());
    file("cut.pdf", PARTLY_LOST);
    file("bad.pdf", UNREPAIRABLE);
    const Lines arguments = {"--json", "-o", "out", "a.pdf", "cut.pdf", "bad.pdf", "missing.pdf"};
    const ProgramRun result =
        testing::run_program(NELVO_CLI_PATH, arguments_of(arguments), dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    const std::vector<nlohmann::json> records = json_lines(result.out);
    // Four files and the summary. The loop and the checks after it index records by position, so a
    // wrong count must end the test here.
    ASSERT_EQ(records.size(), 5u) << result.out;

    // The expected outputs are joined as paths, so that they carry the platform's own separator.
    const fs::path out = "out";
    const JsonFileCase cases[] = {
        {"a.pdf",
         detail::path_text(out / "a.pdf"),
         "repaired",
         "rebuilt_table",
         {"rebuilt_table"},
         1,
         1,
         3,
         repairable().size()},
        {"cut.pdf",
         detail::path_text(out / "cut.pdf"),
         "partly_recovered",
         "partly_cut_off",
         {},
         1,
         2,
         0,
         std::string(PARTLY_LOST).size()},
        {"bad.pdf",
         std::nullopt,
         "not_repaired",
         "no_objects",
         {"no_objects"},
         0,
         0,
         0,
         std::string(UNREPAIRABLE).size()},
        {"missing.pdf",
         std::nullopt,
         "not_repaired",
         "input_unreadable",
         {"input_unreadable"},
         0,
         0,
         0,
         0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const JsonFileCase& c = cases[i];
        const nlohmann::json& record = records[i];
        // Adds the input's name to each failure message of this round; the checks are the same for
        // all four files and could not be told apart otherwise.
        SCOPED_TRACE(c.input);
        EXPECT_EQ(record.at("type"), "file");
        EXPECT_EQ(record.at("input"), c.input);
        if (c.output) {
            EXPECT_EQ(record.at("output"), *c.output);
        } else {
            EXPECT_TRUE(record.at("output").is_null());
        }
        EXPECT_EQ(record.at("outcome"), c.outcome);
        EXPECT_EQ(record.at("reason"), c.reason);
        const auto reasons = record.at("reasons").get<std::vector<std::string>>();
        ASSERT_FALSE(reasons.empty());
        // The single reason is the first of the list, so a reader of the records that wants just
        // one can take it without looking at the list.
        EXPECT_EQ(reasons.front(), c.reason);
        if (!c.reasons.empty()) {
            EXPECT_EQ(reasons, c.reasons);
        }
        const auto notes = record.at("notes").get<std::vector<std::string>>();
        // One note for each reason, so the two lists can be read side by side.
        EXPECT_EQ(notes.size(), reasons.size());
        EXPECT_TRUE(record.at("plain").is_string());
        EXPECT_FALSE(record.at("plain").get<std::string>().empty());
        EXPECT_EQ(record.at("pages_kept"), c.pages_kept);
        EXPECT_EQ(record.at("pages_total"), c.pages_total);
        if (c.objects_found != 0) {
            EXPECT_EQ(record.at("objects_found"), c.objects_found);
        }
        EXPECT_EQ(record.at("bytes"), c.bytes);
        // The names here are valid UTF-8, and the fields with bytes in hex must then be absent,
        // not empty.
        EXPECT_FALSE(record.contains("input_hex"));
        EXPECT_FALSE(record.contains("output_hex"));
    }
    EXPECT_EQ(records[0].at("notes"), nlohmann::json::array({OK_NOTE}));
#ifndef _WIN32
    EXPECT_EQ(records[3].at("notes"),
              nlohmann::json::array({expected::input_unreadable_note(NO_SUCH_FILE)}));
#endif

    const nlohmann::json& summary = records[4];
    // The objects are compared whole, so a key too many, such as "error", fails as well. The
    // counts add up to the files: 1 repaired, 1 partly recovered, 2 not repaired and 0 not started
    // make 4.
    EXPECT_EQ(summary, nlohmann::json({{"type", "summary"},
                                       {"files", 4},
                                       {"repaired", 1},
                                       {"partly_recovered", 1},
                                       {"not_repaired", 2},
                                       {"not_started", 0}}));
    EXPECT_THAT(entry_names(dir / "out"), ElementsAre("a.pdf", "cut.pdf"));
}

// A failure of the output side under --json: the files done before it, then
// a summary that carries the error; the error's lines go to standard error.
TEST_F(CliTest, JsonSummaryCarriesTheErrorThatEndedTheBatch) {
    file("a.pdf", repairable());
    file("b.pdf", repairable(2000));
    // The leading number is the write limit, again the exact size of the first copy, and is not
    // one of the program's own options.
    const Lines arguments = {std::to_string(expected_copy(repairable()).size()),
                             "--json",
                             "-o",
                             "out",
                             "a.pdf",
                             "b.pdf"};
    const ProgramRun result =
        testing::run_program(NELVO_CLI_WITH_FULL_DISK_PATH, arguments_of(arguments), dir.path());
    EXPECT_EQ(result.status, 2);
    const std::vector<nlohmann::json> records = json_lines(result.out);
    // b.pdf, during which the disk filled up, gets no record of its own. It is counted as not
    // started, which is why the summary below says 1.
    ASSERT_EQ(records.size(), 2u) << result.out;
    EXPECT_EQ(records[0].at("input"), "a.pdf");
    EXPECT_EQ(records[0].at("outcome"), "repaired");
    const nlohmann::json& summary = records[1];
    EXPECT_EQ(summary.at("type"), "summary");
    EXPECT_EQ(summary.at("repaired"), 1);
    EXPECT_EQ(summary.at("not_started"), 1);
    ASSERT_TRUE(summary.contains("error"));
    EXPECT_THAT(summary.at("error").get<std::string>(),
                ::testing::HasSubstr("No space left on device"));
    const Lines err = lines_of(result.err);
    ASSERT_EQ(err.size(), 2u);
    // The text is the same in both places, so a script can take it from the summary alone; only
    // the "ERROR: " in front belongs to the stream.
    EXPECT_EQ(err[0], "ERROR: " + summary.at("error").get<std::string>());
    EXPECT_EQ(err[1], "Copies written before the error: a.pdf.");
}

#ifndef _WIN32
// A name that is no valid UTF-8: replacement characters in the name, and
// its bytes in hex beside it.
TEST_F(CliTest, JsonNameThatIsNoUtf8HasItsBytesInHex) {
    // The byte E9 opens a sequence of three bytes in UTF-8, but a dot follows, which cannot
    // continue it. The dot also ends the hex escape in this literal, as it is no hex digit.
    const std::string name = "caf\xe9.pdf";
    write_file(dir.path() / fs::path(name), repairable());
    const ProgramRun result = testing::run_program(
        NELVO_CLI_PATH, arguments_of({"--json", "-o", "out", name}), dir.path());
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<nlohmann::json> records = json_lines(result.out);
    ASSERT_EQ(records.size(), 2u);
    // EF BF BD is U+FFFD, the replacement character: one stands for the one bad byte, and the
    // letters around it are kept.
    EXPECT_EQ(records[0].at("input"), "caf\xef\xbf\xbd.pdf");
    // Two digits for each byte of the whole name, not just the bad one: 63 61 66 is "caf", then
    // e9, then 2e 70 64 66 for ".pdf".
    EXPECT_EQ(records[0].at("input_hex"), "636166e92e706466");
    EXPECT_EQ(records[0].at("output"), "out/caf\xef\xbf\xbd.pdf");
    // The path as a whole is in hex, so it begins with 6f 75 74 2f for "out/".
    EXPECT_EQ(records[0].at("output_hex"), "6f75742f636166e92e706466");
}
#endif

#ifndef _WIN32
// Names that would break a line, or a terminal, are shown escaped in every
// line that names them; the copies keep the names as they are.
struct EscapeCase {
    const char* label;
    std::string name;
    std::string shown;
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.label; }

class CliEscapedNameTest : public CliTest, public ::testing::WithParamInterface<EscapeCase> {};

// Each name is used twice, once for a file that is repaired and once behind "bad" for one that is
// not, so that the start, OK and FAIL lines are all covered.
TEST_P(CliEscapedNameTest, NamesAreShownEscaped) {
    const EscapeCase& c = GetParam();
    write_file(dir.path() / fs::path(c.name), repairable());
    write_file(dir.path() / fs::path("bad" + c.name), UNREPAIRABLE);
    const Outcome result = run({"-o", "out", c.name, "bad" + c.name});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, (Lines{"Repairing 2 file(s)...", "Repairing " + c.shown + "...", FOUND,
                                 ok_line(c.shown), "Repairing bad" + c.shown + "...",
                                 "FAIL bad" + c.shown + " -- " + FAIL_NOTE, "",
                                 "Done. 1 of 2 file(s) repaired."}));
    // Looked up under the raw name: the escaping is for the printed lines and must not reach the
    // file system.
    EXPECT_TRUE(read_file(dir / "out" / fs::path(c.name)) == expected_copy(repairable()));
}

// The backslash is escaped too. Otherwise a name that holds a backslash and an n would be shown
// just like one that holds a line feed.
INSTANTIATE_TEST_SUITE_P(
    Names, CliEscapedNameTest,
    ::testing::Values(EscapeCase{"LineFeed", "two\nlines.pdf", "two\\nlines.pdf"},
                      EscapeCase{"Escape", "\x1b[31mred.pdf", "\\x1b[31mred.pdf"},
                      EscapeCase{"Backslash", "back\\slash.pdf", "back\\\\slash.pdf"},
                      EscapeCase{"NoUtf8", "caf\xe9.pdf", "caf\\xe9.pdf"}),
    [](const auto& info) { return std::string(info.param.label); });
#endif

// The second input stands where the first one's copy would go, and a third
// is named like the first one's renamed copy would be.
TEST_F(CliTest, CopiesNeverLandOnInputs) {
    file("d1/a.pdf", repairable(1000));
    file("d2/a.pdf", repairable(2000));
    file("x/a.pdf", repairable(3000));
    // The output folder is also the folder of the second input. The copy of d1/a.pdf cannot take
    // "a.pdf", which is that input, and becomes "a (2).pdf". The second input may not be
    // overwritten by its own copy either, which becomes "a (3).pdf", and x/a.pdf is left with "a
    // (4).pdf".
    const Outcome result = run({"-o", "d2", "d1/a.pdf", "d2/a.pdf", "x/a.pdf"});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(contains(result.out, "Done. 3 of 3 file(s) repaired."));
    EXPECT_THAT(entry_names(dir / "d2"),
                ElementsAre("a (2).pdf", "a (3).pdf", "a (4).pdf", "a.pdf"));
    // The second input is still the damaged original, not a repaired copy.
    EXPECT_TRUE(read_file(dir / "d2" / "a.pdf") == repairable(2000));
    EXPECT_TRUE(read_file(dir / "d2" / "a (2).pdf") == expected_copy(repairable(1000)));
    EXPECT_TRUE(read_file(dir / "d2" / "a (3).pdf") == expected_copy(repairable(2000)));
    EXPECT_TRUE(read_file(dir / "d2" / "a (4).pdf") == expected_copy(repairable(3000)));
}

// A file of the user's already in the output folder: replaced by default,
// kept with -n, never replaced when read-only.
struct ExistingCase {
    const char* label;
    Lines options;
    bool read_only;
    // The whole listing of the output folder afterwards, in sorted order, the file that was there
    // before included.
    Lines copies;
    int status;
};

void PrintTo(const ExistingCase& c, std::ostream* out) { *out << c.label; }

class CliExistingTest : public CliTest, public ::testing::WithParamInterface<ExistingCase> {};

TEST_P(CliExistingTest, ReplacedOnlyAsTheUserSaid) {
    const ExistingCase& c = GetParam();
    file("in/a.pdf", repairable());
    file("in/b.pdf", repairable(2000));
    const std::string theirs = "the user's own file\n";
    file("out/a.pdf", theirs);
    if (c.read_only) fs::permissions(dir / "out" / "a.pdf", fs::perms::owner_read);

    Lines arguments = c.options;
    arguments.insert(arguments.end(), {"-o", "out", "in/a.pdf", "in/b.pdf"});
    const Outcome result = run(arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(entry_names(dir / "out"), c.copies);
    // No case both gives an option and expects a replacement: either the option or the read-only
    // mark is enough to keep the old file.
    const bool replaced = c.options.empty() && !c.read_only;
    EXPECT_TRUE(read_file(dir / "out" / "a.pdf") ==
                (replaced ? expected_copy(repairable()) : theirs));
    // With -n the copy goes to "a (2).pdf" and never meets the read-only file, so the FAIL line is
    // expected only without an option.
    if (c.read_only && c.options.empty()) {
        EXPECT_TRUE(
            contains(result.out, "FAIL a.pdf -- " + expected::read_only_output_note("a.pdf")));
    }
    fs::permissions(dir / "out" / "a.pdf", fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(
    Options, CliExistingTest,
    ::testing::Values(
        ExistingCase{"Replaced", {}, false, {"a.pdf", "b.pdf"}, 0},
        ExistingCase{"KeptWithN", {"-n"}, false, {"a (2).pdf", "a.pdf", "b.pdf"}, 0},
        ExistingCase{
            "KeptWithNoReplace", {"--no-replace"}, false, {"a (2).pdf", "a.pdf", "b.pdf"}, 0},
        ExistingCase{"ReadOnlyNeverReplaced", {}, true, {"a.pdf", "b.pdf"}, 1},
        ExistingCase{"ReadOnlyKeptWithN", {"-n"}, true, {"a (2).pdf", "a.pdf", "b.pdf"}, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// An input whose plan needs more memory than there is: a FAIL line with its
// size, and the next file follows. The program is started with the plan's
// memory limited for files above a size, as if the machine had less.
TEST_F(CliTest, InputTooLargeForTheMemoryIsAFailLine) {
    const std::string large = repairable(200'000);
    file("large.pdf", large);
    file("small.pdf", repairable());
    // The first argument is the size above which the memory is limited. One byte less than
    // large.pdf puts that file just over it, while small.pdf stays far below.
    const std::vector<ProgramArgument> arguments =
        arguments_of({std::to_string(large.size() - 1), "-o", "out", "large.pdf", "small.pdf"});
    const ProgramRun result =
        testing::run_program(NELVO_CLI_WITH_PLAN_MEMORY_LIMIT_PATH, arguments, dir.path());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
    const Lines lines = lines_of(result.out);
    // Only the lines that matter are looked for, not the whole output.
    EXPECT_TRUE(contains(lines, "FAIL large.pdf -- " + expected::too_large_note(large.size())))
        << result.out;
    EXPECT_TRUE(contains(lines, ok_line("small.pdf"))) << result.out;
    EXPECT_THAT(entry_names(dir / "out"), ElementsAre("small.pdf"));
    EXPECT_EQ(read_file(dir / "out" / "small.pdf"), expected_copy(repairable()));
}

#ifndef _WIN32
// Standard output piped into a program that ends after the first line: the
// batch goes on to its end and writes every copy.
TEST_F(CliTest, AClosedOutputPipeDoesNotEndTheBatch) {
    const Lines names = {"a.pdf", "b.pdf", "c.pdf"};
    // Large files keep the program at work after head has gone, so that its later lines meet a
    // closed pipe.
    for (const std::string& name : names) file(name, repairable(8'000'000));
    // With -c, bash takes the first argument after the script as $0 and the rest as $@, so names
    // pass through without being split or quoted again. PIPESTATUS[0] is the program's own status;
    // the pipeline's would be that of head.
    std::vector<ProgramArgument> arguments = {
        "-c", R"sh("$0" "$@" | head -n 1; exit ${PIPESTATUS[0]})sh", NELVO_CLI_PATH, "-o", "out"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    const ProgramRun result = testing::run_program("/bin/bash", arguments, dir.path());
    EXPECT_EQ(result.out, "Repairing 3 file(s)...\n");
    EXPECT_EQ(result.err, "");
    // Had the closed pipe ended the program through SIGPIPE, bash would report 128 + 13 = 141
    // here.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(entry_names(dir / "out"), names);
    for (const std::string& name : names) {
        EXPECT_TRUE(read_file(dir / "out" / name) == expected_copy(repairable(8'000'000)));
    }
}

// A signal while the first of five larger files is written: "Stopping..."
// once, the file under way finished, the rest not started, the summary
// counting only the files processed. A second signal ends the program at
// once, as that signal does, and leaves no partial copy behind.
struct SignalCase {
    const char* label;
    int signal_number;
    bool twice;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.label; }

class CliSignalTest : public CliTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(CliSignalTest, StopsBetweenFilesOrAtOnce) {
    const SignalCase& c = GetParam();
    const Lines names = {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"};
    // 32 million bytes make a copy take long enough that the signal arrives while the batch is
    // still going on.
    const std::string input = repairable(32'000'000);
    for (const std::string& name : names) file(name, input);

    Lines arguments = {"-o", "out"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    testing::RunningProgram program(NELVO_CLI_PATH, arguments_of(arguments), dir.path());
    ASSERT_TRUE(program.started());
    // The line comes just before the first copy is written.
    ASSERT_NE(program.read_out_until("Found").find("Found"), std::string::npos);
    // Twice: with its output held up, the program cannot finish the file
    // under way and end before the second signal comes.
    if (c.twice) program.hold_output();
    program.send_signal(c.signal_number);
    if (c.twice) program.send_signal(c.signal_number);
    const ProgramRun result = program.wait();
    EXPECT_EQ(result.err, "");

    // Whatever is in the output folder is a whole copy under its own name:
    // no temporary file, nothing cut short.
    const Lines written = entry_names(dir / "out");
    // Ends the test before names[i] below could go past the five names.
    ASSERT_LE(written.size(), names.size());
    const std::string copy = expected_copy(input);
    for (std::size_t i = 0; i < written.size(); ++i) {
        // Sorted order and batch order are the same for these names, so the copies present must be
        // the first ones of the batch without a gap.
        EXPECT_EQ(written[i], names[i]);
        EXPECT_TRUE(read_file(dir / "out" / written[i]) == copy) << written[i];
    }
    if (c.twice) {
        // The program must really die of the signal, so that a shell that started it sees an
        // interruption and not an ordinary exit status.
        EXPECT_EQ(result.signal, c.signal_number);
        // None or one copy: the first file may have been completed just before the second signal
        // took effect, but no later one.
        EXPECT_LT(written.size(), 2u) << "the second signal did not end the batch at once";
        return;
    }

    EXPECT_EQ(result.signal, 0);
    Lines lines = lines_of(result.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Stopping..."), 1);
    const auto stopping = std::find(lines.begin(), lines.end(), "Stopping...");
    ASSERT_NE(stopping, lines.end());
    EXPECT_GT(stopping, std::find(lines.begin(), lines.end(), FOUND));
    // Where this line falls among the others depends on the moment the signal came. Once its count
    // and its place after the first FOUND line are checked, it is taken out so that the rest can
    // be compared as a whole.
    lines.erase(stopping);

    // One character stands before ".pdf", so the start line of each file matches and the header
    // "Repairing 5 file(s)..." does not.
    const std::regex file_start("^Repairing .\\.pdf\\.\\.\\.$");
    const std::size_t done = static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& line) { return std::regex_match(line, file_start); }));
    // How many files were done depends on timing and is read from the output. It must be at least
    // the first and fewer than all five, or the signal would have stopped nothing.
    ASSERT_TRUE(done >= 1 && done < names.size()) << result.out;
    Lines expected = {"Repairing 5 file(s)..."};
    for (std::size_t i = 0; i < done; ++i) {
        expected.push_back("Repairing " + names[i] + "...");
        expected.push_back(FOUND);
        expected.push_back(ok_line(names[i]));
    }
    expected.push_back("");
    // Both numbers are the files processed, not the five given. With one file done the lines read
    // "Done. 1 of 1 file(s) repaired." and "4 file(s) not started."
    expected.push_back("Done. " + std::to_string(done) + " of " + std::to_string(done) +
                       " file(s) repaired.");
    expected.push_back(std::to_string(names.size() - done) + " file(s) not started.");
    EXPECT_EQ(lines, expected);
    // Every file that was started has been repaired, yet the files left over make the status 1.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(written.size(), done);
}

// All three signals are held to the same behaviour, so the hang-up sent when a terminal closes
// also lets the file under way finish.
INSTANTIATE_TEST_SUITE_P(Signals, CliSignalTest,
                         ::testing::Values(SignalCase{"SigintOnce", SIGINT, false},
                                           SignalCase{"SigintTwice", SIGINT, true},
                                           SignalCase{"SigtermOnce", SIGTERM, false},
                                           SignalCase{"SigtermTwice", SIGTERM, true},
                                           SignalCase{"SighupOnce", SIGHUP, false},
                                           SignalCase{"SighupTwice", SIGHUP, true}),
                         [](const auto& info) { return std::string(info.param.label); });
#endif

}  // namespace
}  // namespace nelvo
