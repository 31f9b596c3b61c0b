// batch_repair against the real file system: the order of its calls to the
// log sink, the progress callback and the stop flag, what a stop or a failure
// leaves behind, and the names of the copies when inputs share a name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "messages.h"
#include "pdf_repair.h"
#include "repair_plan.h"
#include "temp_dir.h"
#include "test_pdf.h"

namespace nelvo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::entry_names;
using ::testing::IsEmpty;
using testing::layout;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A repairable file whose object 4, its page, holds `tag`, so that copies of
// different inputs differ.
std::string repairable(const std::string& tag) {
    // The objects are 1, 2 and 4, with no 3, so a count of three is not the same as the highest
    // number. The text has no /Root reference, which leaves the catalog, object 1, to be found as
    // the root.
    return layout(
        1000, {{0, "%PDF-1.4\n%"},
               {15, "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"},
               {120, "2 0 obj\n<< /Type /Pages /Kids [4 0 R] /Count 1 >>\nendobj\n"},
               {300, "4 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Tag (" + tag +
                         ") >>\nendobj\n"}});
}

// Follows from repairable: three objects with the catalog in object 1. A change to that layout
// changes this line and the rebuilt_note(3, 1) expected below.
const std::string FOUND_LINE = "Found 3 object(s); using object 1 as the document root.";

// The plan comes from the engine itself, so a comparison with this shows that the batch wrote the
// whole plan around the right input, not that the plan is a good one.
std::string expected_copy(const std::string& input) {
    const detail::RepairPlan plan = detail::plan_repair(input);
    return plan.prefix + input + plan.suffix;
}

// Runs batches with all three callables and records every call in order.
class BatchRepairTest : public ::testing::Test {
protected:
    TempDir dir;
    // Not created here, so that a test can tell whether the batch made the folder. It is built
    // from dir and must stay declared after it.
    const fs::path out = dir / "out";
    std::vector<std::string> calls;
    // Set from inside the batch to play a user who asks for a stop while a
    // given file is under way.
    bool stop_requested = false;
    // Compared with whole log lines, so it has to match one exactly, dots included.
    std::string stop_while;

    // Writes the file and returns its path. A second call with the same name replaces the first
    // file.
    fs::path input(const std::string& name, const std::string& data) {
        fs::create_directories(dir / "in");
        write_file(dir / "in" / name, data);
        return dir / "in" / name;
    }

    // The three callables share one list, which is what lets a test check their order relative to
    // each other and not only within each kind.
    BatchResults run(const std::vector<fs::path>& inputs) {
        return batch_repair(
            inputs, out,
            [this](int done, int total) {
                calls.push_back("progress " + std::to_string(done) + "/" + std::to_string(total));
            },
            [this] {
                calls.push_back(stop_requested ? "stop? yes" : "stop? no");
                return stop_requested;
            },
            [this](const std::string& line) {
                // The line is recorded before the flag is set, so the stop falls after the file's
                // work has begun, and it shows in the list only when the batch next asks.
                calls.push_back("log " + line);
                if (line == stop_while) stop_requested = true;
            });
    }
};

TEST_F(BatchRepairTest, FullBatchCallsInOrderAndKeepsInputPaths) {
    const std::vector<fs::path> inputs = {input("a.pdf", repairable("a")),
                                          input("b.pdf", repairable("b")),
                                          input("c.pdf", repairable("c"))};
    const BatchResults results = run(inputs);

    // Each file gives the same group of four calls: the stop question, its name, what was found,
    // then the progress. Progress counts files that are done, so it runs from 1/3 to 3/3 and never
    // reports 0.
    EXPECT_THAT(calls, ElementsAre("stop? no", "log Repairing a.pdf...", "log " + FOUND_LINE,
                                   "progress 1/3", "stop? no", "log Repairing b.pdf...",
                                   "log " + FOUND_LINE, "progress 2/3", "stop? no",
                                   "log Repairing c.pdf...", "log " + FOUND_LINE, "progress 3/3"));
    ASSERT_EQ(results.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i].first, inputs[i]);
        EXPECT_TRUE(results[i].second.repaired);
        // The names differ, so each copy keeps its input's name.
        EXPECT_EQ(results[i].second.output_path, out / inputs[i].filename());
        EXPECT_THAT(results[i].second.notes, ElementsAre(messages::rebuilt_note(3, 1)));
    }
    EXPECT_EQ(read_file(out / "b.pdf"), expected_copy(repairable("b")));
    EXPECT_THAT(entry_names(out), ElementsAre("a.pdf", "b.pdf", "c.pdf"));
}

TEST_F(BatchRepairTest, StopBeforeTheFirstFileDoesNothing) {
    stop_requested = true;
    const BatchResults results = run({input("a.pdf", repairable("a"))});
    EXPECT_THAT(results, IsEmpty());
    // The question comes before the first log line, and the answer alone ends the batch: no
    // progress call follows and the output folder is not created.
    EXPECT_THAT(calls, ElementsAre("stop? yes"));
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(BatchRepairTest, StopDuringTheSecondOfThreeFinishesThatFile) {
    stop_while = "Repairing b.pdf...";
    const BatchResults results =
        run({input("a.pdf", repairable("a")), input("b.pdf", repairable("b")),
             input("c.pdf", repairable("c"))});

    // The flag is set at the log line of b.pdf, yet that file is still found, written and counted.
    // The answer is yes only at the question before c.pdf, which therefore has neither a log line
    // nor a result.
    EXPECT_THAT(calls, ElementsAre("stop? no", "log Repairing a.pdf...", "log " + FOUND_LINE,
                                   "progress 1/3", "stop? no", "log Repairing b.pdf...",
                                   "log " + FOUND_LINE, "progress 2/3", "stop? yes"));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[1].second.repaired);
    EXPECT_EQ(read_file(out / "b.pdf"), expected_copy(repairable("b")));
    EXPECT_THAT(entry_names(out), ElementsAre("a.pdf", "b.pdf"));
}

TEST_F(BatchRepairTest, StopDuringTheLastFileChangesNothing) {
    stop_while = FOUND_LINE;
    const BatchResults results = run({input("a.pdf", repairable("a"))});
    // No question follows the last file, so the request is never seen and the list has no "stop?
    // yes". The results are those of a batch that ran to its end.
    EXPECT_THAT(calls, ElementsAre("stop? no", "log Repairing a.pdf...", "log " + FOUND_LINE,
                                   "progress 1/1"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_THAT(entry_names(out), ElementsAre("a.pdf"));
}

TEST_F(BatchRepairTest, MissingSecondInputEndsTheBatchAndKeepsTheFirstCopy) {
    const std::vector<fs::path> inputs = {input("a.pdf", repairable("a")), dir / "in" / "b.pdf",
                                          input("c.pdf", repairable("c"))};
    // b.pdf is never written to the input folder. Its name is logged before the failure, but no
    // progress follows and c.pdf is not reached. The exception takes the results with it, so the
    // copy of a.pdf on disk is what remains of the work.
    EXPECT_THROW(run(inputs), FileError);
    EXPECT_THAT(calls, ElementsAre("stop? no", "log Repairing a.pdf...", "log " + FOUND_LINE,
                                   "progress 1/3", "stop? no", "log Repairing b.pdf..."));
    EXPECT_THAT(entry_names(out), ElementsAre("a.pdf"));
}

TEST_F(BatchRepairTest, UnrepairableFileInTheMiddleIsRecordedAndTheNextFollows) {
    const BatchResults results =
        run({input("a.pdf", repairable("a")), input("b.pdf", "no objects at all\n"),
             input("c.pdf", repairable("c"))});

    // A file without objects is a result and not an error. It gets no line about what was found,
    // but it still counts as done, so the progress reaches 3/3.
    EXPECT_THAT(calls, ElementsAre("stop? no", "log Repairing a.pdf...", "log " + FOUND_LINE,
                                   "progress 1/3", "stop? no", "log Repairing b.pdf...",
                                   "progress 2/3", "stop? no", "log Repairing c.pdf...",
                                   "log " + FOUND_LINE, "progress 3/3"));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(results[1].second.repaired);
    EXPECT_EQ(results[1].second.output_path, std::nullopt);
    EXPECT_THAT(results[1].second.notes, ElementsAre(messages::no_objects_note()));
    EXPECT_THAT(entry_names(out), ElementsAre("a.pdf", "c.pdf"));
}

TEST_F(BatchRepairTest, EmptyListCallsNothing) {
    // With no file to ask about, not even the stop question is put.
    EXPECT_THAT(run({}), IsEmpty());
    EXPECT_THAT(calls, IsEmpty());
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(BatchRepairTest, FailureOfACallablePassesUnchanged) {
    // A type that the engine cannot know: the test fails if the exception is swallowed or turned
    // into another type on its way out.
    struct Refused : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    const std::vector<fs::path> inputs = {input("a.pdf", repairable("a")),
                                          input("b.pdf", repairable("b"))};
    // Progress is called after a file is finished, so the throw comes when a.pdf is already
    // written and b.pdf has not been started.
    EXPECT_THROW(batch_repair(inputs, out, [](int, int) { throw Refused("no"); }), Refused);
    EXPECT_THAT(entry_names(out), ElementsAre("a.pdf"));
}

TEST_F(BatchRepairTest, WithoutCallablesResultsAndCopiesAreTheSame) {
    // Two inputs share a name, so the renaming is covered too.
    fs::create_directories(dir / "other");
    // The third input has the same name as the first, so its copy gets a number in both runs.
    write_file(dir / "other" / "a.pdf", repairable("other a"));
    const std::vector<fs::path> inputs = {input("a.pdf", repairable("a")),
                                          input("b.pdf", "no objects at all\n"),
                                          dir / "other" / "a.pdf"};
    const BatchResults with = run(inputs);
    const fs::path bare_out = dir / "bare";
    const BatchResults without = batch_repair(inputs, bare_out);

    ASSERT_EQ(without.size(), with.size());
    for (std::size_t i = 0; i < with.size(); ++i) {
        // The two runs write to different folders, so the folder of the expected path is swapped
        // and everything else in the result has to be equal.
        RepairResult expected = with[i].second;
        if (expected.output_path)
            expected.output_path = bare_out / expected.output_path->filename();
        EXPECT_EQ(without[i].first, with[i].first);
        EXPECT_EQ(without[i].second, expected);
    }
    // An assertion, because the loop below reads each name from both folders.
    ASSERT_THAT(entry_names(bare_out), ElementsAreArray(entry_names(out)));
    for (const std::string& name : entry_names(out)) {
        EXPECT_EQ(read_file(bare_out / name), read_file(out / name)) << name;
    }
}

// Inputs that share a base name: each case lists the inputs (folder/name),
// whether each can be repaired, and the copy each is expected to get (empty
// for none).
struct NameCase {
    // Also becomes the test's name, so labels must still differ once their spaces and signs are
    // replaced.
    const char* label;
    std::vector<std::string> inputs;
    // Runs parallel to inputs, as copies does: entry i of each describes the same file.
    std::vector<bool> repairable;
    std::vector<std::string> copies;
};

#ifdef _WIN32
// On Windows the two names mean one file, so the second copy is numbered and keeps its own letter
// case. Elsewhere they are two files and both names stay.
const std::vector<std::string> CASE_COPIES = {"Report.pdf", "report (2).pdf"};
#else
const std::vector<std::string> CASE_COPIES = {"Report.pdf", "report.pdf"};
#endif

const NameCase NAME_CASES[] = {
    {"distinct names stay", {"a/x.pdf", "b/y.pdf"}, {true, true}, {"x.pdf", "y.pdf"}},
    {"second of two",
     {"a/report.pdf", "b/report.pdf"},
     {true, true},
     {"report.pdf", "report (2).pdf"}},
    {"three alike",
     {"a/report.pdf", "b/report.pdf", "c/report.pdf"},
     {true, true, true},
     {"report.pdf", "report (2).pdf", "report (3).pdf"}},
    {"the same path twice",
     {"a/report.pdf", "a/report.pdf"},
     {true, true},
     {"report.pdf", "report (2).pdf"}},
    {"a genuine (2) before the clash",
     {"a/report.pdf", "b/report (2).pdf", "c/report.pdf"},
     {true, true, true},
     {"report.pdf", "report (2).pdf", "report (3).pdf"}},
    {"a genuine (2) after the clash",
     {"a/report.pdf", "b/report.pdf", "c/report (2).pdf"},
     {true, true, true},
     {"report.pdf", "report (2).pdf", "report (2) (2).pdf"}},
    {"a genuine (2) first",
     {"a/report (2).pdf", "b/report.pdf", "c/report.pdf"},
     {true, true, true},
     {"report (2).pdf", "report.pdf", "report (3).pdf"}},
    {"an unrepaired file keeps its name taken",
     {"a/report.pdf", "b/report.pdf", "c/report.pdf"},
     {false, true, true},
     {"", "report (2).pdf", "report (3).pdf"}},
    {"no extension", {"a/notes", "b/notes"}, {true, true}, {"notes", "notes (2)"}},
    {"only the last extension moves",
     {"a/x.tar.pdf", "b/x.tar.pdf"},
     {true, true},
     {"x.tar.pdf", "x.tar (2).pdf"}},
    {"letter case as the file system has it",
     {"a/Report.pdf", "b/report.pdf"},
     {true, true},
     CASE_COPIES},
};

class DuplicateNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(DuplicateNameTest, LaterFilesNeverReplaceEarlierCopies) {
    const NameCase& c = GetParam();
    TempDir dir;
    const fs::path out = dir / "out";
    std::vector<fs::path> inputs;
    std::vector<std::string> expected_lines;
    for (std::size_t i = 0; i < c.inputs.size(); ++i) {
        const fs::path path = dir / c.inputs[i];
        fs::create_directories(path.parent_path());
        // Each input differs, so each copy shows whose it is.
        write_file(path, c.repairable[i] ? repairable("input " + std::to_string(i))
                                         : "no objects at all\n");
        inputs.push_back(path);
        // The log shows the input's own name, also when its copy is given another.
        expected_lines.push_back("Repairing " + path.filename().string() + "...");
    }

    std::vector<std::string> lines;
    const BatchResults results = batch_repair(inputs, out, {}, {}, [&](const std::string& line) {
        // Left out because it appears only for inputs that can be repaired; the rest is one line
        // for each input.
        if (line != FOUND_LINE) lines.push_back(line);
    });

    EXPECT_THAT(lines, ElementsAreArray(expected_lines));
    ASSERT_EQ(results.size(), inputs.size());
    std::vector<std::string> written;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const RepairResult& result = results[i].second;
        EXPECT_EQ(results[i].first, inputs[i]);
        if (c.copies[i].empty()) {
            EXPECT_EQ(result.output_path, std::nullopt) << i;
            continue;
        }
        EXPECT_EQ(result.output_path, out / c.copies[i]) << i;
        // The input is read back from disk and not rebuilt from i: where a case lists one path
        // twice, the second write has replaced the first, and both copies hold "input 1".
        EXPECT_EQ(read_file(out / c.copies[i]), expected_copy(read_file(inputs[i]))) << i;
        written.push_back(c.copies[i]);
    }
    // The copies were gathered in input order, while the folder's names are compared position by
    // position. The comparison also shows that no other file was left in the folder.
    std::sort(written.begin(), written.end());
    EXPECT_THAT(entry_names(out), ElementsAreArray(written));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DuplicateNameTest, ::testing::ValuesIn(NAME_CASES), [](const auto& info) {
        // Test names may hold only letters, digits and underscores: "a genuine (2) first" becomes
        // a_genuine__2__first. The cast is needed because isalnum is undefined for negative char
        // values.
        std::string name = info.param.label;
        std::replace_if(
            name.begin(), name.end(),
            [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

}  // namespace
}  // namespace nelvo
