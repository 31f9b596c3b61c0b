// The lines and the reports of a batch: names shown so that none can break a
// line, the input and the copy named where they differ, and the same records
// in the text and the JSON report.
#include "report_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "batch_report.h"
#include "expected_notes.h"

namespace nelvo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Escaping and validity are checked separately, because neither follows from the other: a line
// feed is valid UTF-8 yet shown as \n, while the two bytes of an accented letter are valid and
// shown unchanged.
TEST(ReportLinesTest, NamesAreShownEscaped) {
    struct Case {
        std::string text;
        std::string shown;
        bool valid_utf8;
    };
    const Case cases[] = {
        {"plain.pdf", "plain.pdf", true},
        {"two\nlines.pdf", "two\\nlines.pdf", true},
        {"cr\r.pdf", "cr\\r.pdf", true},
        {"tab\t.pdf", "tab\\t.pdf", true},
        {"\x1b[31mred.pdf", "\\x1b[31mred.pdf", true},
        {"del\x7f.pdf", "del\\x7f.pdf", true},
        {"back\\slash.pdf", "back\\\\slash.pdf", true},
        {"caf\xe9.pdf", "caf\\xe9.pdf", false},                    // Latin-1
        {"cut\xc3", "cut\\xc3", false},                            // a sequence cut short
        {"over\xc0\xaf.pdf", "over\\xc0\\xaf.pdf", false},         // an overlong "/"
        {"sur\xed\xa0\x80.pdf", "sur\\xed\\xa0\\x80.pdf", false},  // a surrogate
        {"c1\xc2\x85.pdf", "c1\\u0085.pdf", true},                 // NEL, a C1 control
        {"r\xc3\xa9sum\xc3\xa9 \xe6\x96\x87.pdf", "r\xc3\xa9sum\xc3\xa9 \xe6\x96\x87.pdf", true},
        {"emoji\xf0\x9f\x93\x84.pdf", "emoji\xf0\x9f\x93\x84.pdf", true},
    };
    for (const Case& c : cases) {
        // The label is the escaped form, so a failing row does not put raw control bytes into the
        // test's own output.
        EXPECT_EQ(report::shown_text(c.text), c.shown) << c.shown;
        EXPECT_EQ(report::is_valid_utf8(c.text), c.valid_utf8) << c.shown;
    }
    // With the second argument true, backslashes stay single; the same call without it doubles
    // them, as in the row for back\slash.pdf.
    EXPECT_EQ(report::shown_text("C:\\in\\a.pdf", true), "C:\\in\\a.pdf");
    // Here the bad byte is replaced, not escaped: E9 becomes EF BF BD, the UTF-8 form of U+FFFD.
    EXPECT_EQ(report::replace_invalid_utf8("caf\xe9.pdf"), "caf\xef\xbf\xbd.pdf");
}

// Builds a result in memory only; `copy` is a path to report, and no file is written. The outcome
// and its reason both follow from the page counts: 3 of 3 gives repaired with rebuilt_table, 1 of
// 2 gives partly_recovered with partly_cut_off.
RepairResult repaired(const fs::path& copy, std::uint64_t kept, std::uint64_t total) {
    RepairResult result;
    result.outcome = kept == total ? Outcome::repaired : Outcome::partly_recovered;
    result.reasons = {kept == total ? Reason::rebuilt_table : Reason::partly_cut_off};
    // These two figures must agree with expected::rebuilt_note(3, 1) in the line tests below;
    // change them together.
    result.figures.objects_found = 3;
    result.figures.root = 1;
    result.figures.pages_kept = kept;
    result.figures.pages_total = total;
    result.output_path = copy;
    result.input_bytes = 1000;
    return result;
}

// Sets the reason alone. The tests that expect FAIL and a null output rely on the outcome and the
// output path that a new RepairResult starts with.
RepairResult not_repaired(Reason reason) {
    RepairResult result;
    result.reasons = {reason};
    return result;
}

TEST(ReportLinesTest, ResultLinesNameTheInputAndTheCopyWhereTheyDiffer) {
    const std::string ok = expected::rebuilt_note(3, 1);
    const std::string no_objects = expected::no_objects_note();
    struct Case {
        const char* what;
        fs::path input;
        RepairResult result;
        // Handed in by the caller, since result_line gets a single file and cannot see whether
        // another one in the batch has the same name.
        bool shares_name;
        std::string line;
    };
    // The full input path and the arrow appear when the name is shared or when the copy's name
    // differs: "report (2).pdf" brings them out although shares_name is false. Without a copy
    // there is no arrow, and a shared name only lengthens the input's side.
    const Case cases[] = {
        {"same name", "d1/report.pdf", repaired("out/report.pdf", 3, 3), false,
         "OK  report.pdf -- " + ok + " (3 of 3 pages)"},
        {"shares its name", "d1/report.pdf", repaired("out/report.pdf", 3, 3), true,
         "OK  d1/report.pdf -> report.pdf -- " + ok + " (3 of 3 pages)"},
        {"copy renamed", "d2/report.pdf", repaired("out/report (2).pdf", 2000, 2000), false,
         "OK  d2/report.pdf -> report (2).pdf -- " + ok + " (2,000 of 2,000 pages)"},
        {"partly", "cut.pdf", repaired("out/cut.pdf", 1, 2), false,
         "PART cut.pdf -- " + expected::partly_recovered_note(1, 2, true, false) +
             " (1 of 2 pages)"},
        {"no copy", "d1/bad.pdf", not_repaired(Reason::no_objects), false,
         "FAIL bad.pdf -- " + no_objects},
        {"no copy, shares its name", "d1/bad.pdf", not_repaired(Reason::no_objects), true,
         "FAIL d1/bad.pdf -- " + no_objects},
        {"escaped", "d\n1/a\x1b.pdf", repaired("out/a\x1b (2).pdf", 1, 1), false,
         "OK  d\\n1/a\\x1b.pdf -> a\\x1b (2).pdf -- " + ok + " (1 of 1 pages)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(report::result_line(c.input, c.result, c.shares_name), c.line) << c.what;
    }
    // The directory is dropped here, so its line feed does not show; the one in the file name is
    // escaped.
    EXPECT_EQ(report::file_start_line("d\n1/a\nb.pdf"), "Repairing a\\nb.pdf...");
    EXPECT_EQ(report::error_line("Cannot read \"a\nb.pdf\": gone"),
              "ERROR: Cannot read \"a\\nb.pdf\": gone");
}

TEST(ReportLinesTest, SharedNamesStopsAndErrors) {
    // Flags come back in input order and compare last path components only: the x.pdf in
    // "x.pdf/z.pdf" is a directory, so that entry is not shared.
    EXPECT_THAT(report::shared_base_names({"a/x.pdf", "b/y.pdf", "c/x.pdf", "x.pdf/z.pdf"}),
                ElementsAre(true, false, true, false));
    EXPECT_EQ(report::not_started_line(0), "");
    EXPECT_EQ(report::not_started_line(3), "3 file(s) not started.");
    const BatchResults done = {{"a.pdf", repaired("out/a.pdf", 1, 1)},
                               {"b.pdf", not_repaired(Reason::no_objects)},
                               {"d/a.pdf", repaired("out/a (2).pdf", 1, 1)}};
    // Lists copies by their own file names, in batch order: the third input's copy appears as "a
    // (2).pdf", and b.pdf, which has none, is passed over.
    EXPECT_EQ(report::copies_written_line(done),
              "Copies written before the error: a.pdf, a (2).pdf.");
    EXPECT_EQ(report::copies_written_line({{"b.pdf", not_repaired(Reason::no_objects)}}),
              "No copy was written before the error.");
}

// The JSON report: one record per file and the summary, which the text
// report tells too.
TEST(ReportLinesTest, ReportsHoldEveryFileAndHowTheBatchEnded) {
    const BatchResults results = {{"d1/a.pdf", repaired("out/a.pdf", 2, 2)},
                                  {"d2/a.pdf", repaired("out/a (2).pdf", 1, 2)},
                                  {"bad.pdf", not_repaired(Reason::no_objects)}};
    // The first value is the number of files the batch was given. With three results, 5 - 3 = 2
    // were not started.
    const report::BatchEnd end{5, std::string("Cannot write \"out/c.pdf\": the disk is full")};

    std::vector<nlohmann::json> records;
    // The report holds one JSON value per line, so a raw line break inside a record would make
    // parse throw. Three files and the summary give four records.
    std::istringstream lines(report::json_report(results, end));
    for (std::string line; std::getline(lines, line);)
        records.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1].at("input"), "d2/a.pdf");
    EXPECT_EQ(records[1].at("output"), std::string("out/a (2).pdf"));
    EXPECT_EQ(records[1].at("outcome"), "partly_recovered");
    EXPECT_EQ(records[1].at("pages_kept"), 1);
    EXPECT_EQ(records[1].at("bytes"), 1000);
    // The key is present with a null value; at() would throw if it were left out.
    EXPECT_TRUE(records[2].at("output").is_null());
    EXPECT_EQ(records[2].at("reasons"), nlohmann::json::array({"no_objects"}));
    EXPECT_EQ(records[3], nlohmann::json::parse(report::summary_json(results, end)));
    EXPECT_EQ(records[3].at("not_started"), 2);
    EXPECT_EQ(records[3].at("error"), *end.error);
    const std::string all = report::json_report(results, end);
    // Compares raw text, unlike the parsed comparison of the summary above, so the first line must
    // match file_json byte for byte.
    EXPECT_EQ(all.substr(0, all.find('\n')), report::file_json("d1/a.pdf", results[0].second));

    const std::string text = report::text_report(results, end);
    // Both inputs are called a.pdf, so the report has to work out the shared name itself and show
    // the paths.
    EXPECT_THAT(text, HasSubstr("OK  d1/a.pdf -> a.pdf -- "));
    EXPECT_THAT(text, HasSubstr("PART d2/a.pdf -> a (2).pdf -- "));
    EXPECT_THAT(text, HasSubstr("FAIL bad.pdf -- " + expected::no_objects_note()));
    EXPECT_THAT(text, HasSubstr("    Pages kept: 1 of 2\n"));
    EXPECT_THAT(text, HasSubstr("    Copy: " + std::string("out/a (2).pdf") + "\n"));
    EXPECT_THAT(text, HasSubstr("    No copy was written.\n"));
    // The total is the three files with a result, not the five given, and the partly recovered one
    // is counted apart from the repaired one.
    EXPECT_THAT(text, HasSubstr("Done. 1 of 3 file(s) repaired, 1 partly recovered.\n"));
    EXPECT_THAT(text, HasSubstr("ERROR: " + *end.error + "\n"));

    const std::string stopped = report::text_report(results, {5, std::nullopt});
    EXPECT_THAT(stopped, HasSubstr("\n2 file(s) not started.\n"));
}

// A check's report says what a repair would do, with no copy and no pages
// kept; its JSON says which files are not damaged.
TEST(ReportLinesTest, ACheckReportsWhatARepairWouldDo) {
    RepairResult whole;
    whole.outcome = Outcome::repaired;
    whole.reasons = {Reason::not_damaged, Reason::rebuilt_table};
    whole.figures.pages_kept = whole.figures.pages_total = 3;
    RepairResult cut = repaired("out/b.pdf", 1, 2);
    // The helper sets a copy's path, but a check writes none.
    cut.output_path.reset();
    const BatchResults results = {
        {"a.pdf", whole}, {"b.pdf", cut}, {"c.pdf", not_repaired(Reason::no_objects)}};
    const report::BatchEnd end{3, std::nullopt, true};
    const std::string text = report::text_report(results, end);
    // The verdicts are padded to ten characters, so the names line up: UNDAMAGED takes one space,
    // DAMAGED three and FAIL six.
    EXPECT_THAT(text, HasSubstr("UNDAMAGED a.pdf -- The file is not damaged (3 pages).\n"));
    EXPECT_THAT(text, HasSubstr("DAMAGED   b.pdf -- A repair would keep 1 of 2 pages; the others "
                                "are lost.\n"));
    EXPECT_THAT(text, HasSubstr("FAIL      c.pdf -- Cannot be repaired. "));
    EXPECT_THAT(text, Not(HasSubstr("OK  ")));
    EXPECT_THAT(text, Not(HasSubstr("Pages kept")));
    EXPECT_THAT(text, Not(HasSubstr("    Copy: ")));
    EXPECT_THAT(text, HasSubstr("Checked 3 file(s): 1 not damaged, 1 damaged, 1 cannot be "
                                "repaired.\n"));

    std::vector<nlohmann::json> records;
    std::istringstream lines(report::json_report(results, end));
    for (std::string line; std::getline(lines, line);)
        records.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].at("undamaged"), true);
    EXPECT_EQ(records[1].at("undamaged"), false);
    EXPECT_TRUE(records[1].at("output").is_null());
    EXPECT_EQ(records[3].at("checked_only"), true);
    // For a repair the key is absent, not false.
    EXPECT_FALSE(nlohmann::json::parse(report::summary_json(results, {3, std::nullopt}))
                     .contains("checked_only"));
}

// A signed file's records name each signature and whether it still matches,
// in the JSON and in the text report alike.
TEST(ReportLinesTest, ReportsNameTheSignatures) {
    RepairResult result = repaired("out/signed.pdf", 1, 1);
    // The four flags are positional, so swapping two still compiles. The second is digest_checked:
    // it is the only false one in the timestamp's row.
    result.signatures = {
        {"Approval", "Ann Smith", SignatureKind::signature, true, true, true, true},
        {"", "", SignatureKind::timestamp, true, false, true, true},
        {"Later", "", SignatureKind::signature, false, true, false, false},
    };
    const nlohmann::json record = nlohmann::json::parse(report::file_json("signed.pdf", result));
    const nlohmann::json& signatures = record.at("signatures");
    ASSERT_EQ(signatures.size(), 3u);
    EXPECT_EQ(signatures[0].at("field"), "Approval");
    EXPECT_EQ(signatures[0].at("signer"), "Ann Smith");
    EXPECT_EQ(signatures[0].at("kind"), "signature");
    EXPECT_EQ(signatures[0].at("valid_in_copy"), true);
    EXPECT_TRUE(signatures[1].at("field").is_null());
    EXPECT_EQ(signatures[1].at("kind"), "timestamp");
    EXPECT_EQ(signatures[1].at("digest_checked"), false);
    EXPECT_EQ(signatures[2].at("byte_range_ok"), false);
    EXPECT_EQ(signatures[2].at("valid_before"), false);
    // An unsigned file still has the key, with an empty array.
    EXPECT_TRUE(nlohmann::json::parse(report::file_json("a.pdf", repaired("out/a.pdf", 1, 1)))
                    .at("signatures")
                    .empty());

    const std::string text = report::text_report({{"signed.pdf", result}}, {1, std::nullopt});
    // Numbers count positions in the list from 1, across both kinds, hence Timestamp 2 and
    // Signature 3. An empty field or signer is left out of the brackets, and the brackets go when
    // both are empty.
    EXPECT_THAT(text,
                HasSubstr("    Signature 1 (field Approval, signed by Ann Smith): matches in the "
                          "copy\n"));
    EXPECT_THAT(text, HasSubstr("    Timestamp 2: its byte ranges are kept; its digest was not "
                                "checked\n"));
    EXPECT_THAT(text, HasSubstr("    Signature 3 (field Later): did not match the damaged file "
                                "already\n"));
}

}  // namespace
}  // namespace nelvo
