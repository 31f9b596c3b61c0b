// batch_repair against the real file system: the order of its calls to the
// log sink, the progress callback and the stop flag, what a stop or a failure
// leaves behind, and the names of the copies when inputs share a name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "expected_notes.h"
#include "messages.h"
#include "pdf_repair.h"
#include "repair_plan.h"
#include "temp_dir.h"
#include "test_pdf.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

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
    // Three objects, numbered 1, 2 and 4, with no cross-reference table and no trailer among them.
    // These give the figures in FOUND_LINE and in the expected notes: 3 objects found, object 1 as
    // the root.
    return layout(
        1000, {{0, "%PDF-1.4\n%"},
               {15, "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"},
               {120, "2 0 obj\n<< /Type /Pages /Kids [4 0 R] /Count 1 >>\nendobj\n"},
               {300, "4 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Tag (" + tag +
                         ") >>\nendobj\n"}});
}

// A case's label as a test's name: letters and digits, the rest "_".
std::string test_name(std::string label) {
    // gtest accepts only letters, digits and underscores in the names of parameterized tests, and
    // they must differ within a suite. "a genuine (2) first" becomes "a_genuine__2__first". The
    // cast is needed because isalnum is undefined for a negative char.
    std::replace_if(
        label.begin(), label.end(),
        [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return label;
}

// The line expected in the log for each input made by `repairable`. An input without objects does
// not produce it, which is how the tests tell the two apart in the recorded calls.
const std::string FOUND_LINE = "Found 3 object(s); using object 1 as the document root.";

// Uses the engine's own plan, so the tests here check that the right bytes reach the right file,
// not whether the plan itself is a good one.
std::string expected_copy(const std::string& input) {
    const detail::RepairPlan plan = detail::plan_repair(input);
    return plan.prefix + input + plan.suffix;
}

// Runs batches with all three callables and records every call in order.
class BatchRepairTest : public ::testing::Test {
protected:
    // Must stay above `out`, whose initializer uses it: members are initialized in the order of
    // declaration.
    TempDir dir;
    const fs::path out = dir / "out";
    std::vector<std::string> calls;
    // Set from inside the batch to play a user who asks for a stop while a
    // given file is under way.
    bool stop_requested = false;
    // The text of the log line at which the stop is asked for, as the batch passes it, without the
    // "log " that the record puts in front.
    std::string stop_while;

    // Writes into one shared folder, so a second call with the same name replaces the first file.
    // Inputs that are to share a name need folders of their own.
    fs::path input(const std::string& name, const std::string& data) {
        fs::create_directories(dir / "in");
        write_file(dir / "in" / name, data);
        return dir / "in" / name;
    }

    BatchResults run(const std::vector<fs::path>& inputs) {
        return batch_repair(
            inputs, out,
            [this](int done, int total) {
                calls.push_back("progress " + std::to_string(done) + "/" + std::to_string(total));
            },
            [this] {
                // Records the answer given at that moment, so the record shows not just that the
                // batch asked but at which point it first saw the request.
                calls.push_back(stop_requested ? "stop? yes" : "stop? no");
                return stop_requested;
            },
            [this](const std::string& line) {
                // The line is recorded before the flag is raised. The stop thus arrives in the
                // middle of a file, and the next "stop?" entry shows when the batch takes notice
                // of it.
                calls.push_back("log " + line);
                if (line == stop_while) stop_requested = true;
            });
    }

    // The bytes read of a large file are told while it is read, on the
    // batch's thread, before the file is done; the last call gives the
    // whole size.
    void expect_progress_rises_within(const std::string& large) {
        const std::vector<fs::path> inputs = {input("large.pdf", large),
                                              input("b.pdf", repairable("b"))};
        // Taken before the batch starts and compared inside the callback. The callback only notes
        // a mismatch, and the check itself follows once the batch is over.
        const std::thread::id batch_thread = std::this_thread::get_id();
        BatchOptions options;
        bool on_other_thread = false;
        options.file_progress = [&](std::uint64_t done, std::uint64_t total) {
            calls.push_back("read " + std::to_string(done) + "/" + std::to_string(total));
            on_other_thread = on_other_thread || std::this_thread::get_id() != batch_thread;
        };
        options.file_done = [&](const fs::path& file, const RepairResult&) {
            calls.push_back("done " + file.filename().string());
        };
        // The three usual callables are left empty, so `calls` holds nothing but the "read" and
        // "done" entries of the options. The checks below rely on that when they go by position.
        const BatchResults results = batch_repair(inputs, out, {}, {}, {}, options);
        ASSERT_EQ(results.size(), 2u);
        EXPECT_TRUE(results[0].second.repaired());
        EXPECT_FALSE(on_other_thread);
        const auto done_large = std::find(calls.begin(), calls.end(), "done large.pdf");
        ASSERT_NE(done_large, calls.end());
        const std::string size = std::to_string(large.size());
        // Calls before the file is done: at least one in the middle, rising,
        // ending with the whole size.
        std::vector<std::uint64_t> read;
        // Everything before "done large.pdf" must be a report on the large file, recognized by its
        // total. "read 4096/9000" is cut after its first five characters, and stoull stops at the
        // slash, which leaves 4096.
        for (auto at = calls.begin(); at != done_large; ++at) {
            ASSERT_TRUE(at->starts_with("read ")) << *at;
            ASSERT_TRUE(at->ends_with("/" + size)) << *at;
            read.push_back(std::stoull(at->substr(5)));
        }
        ASSERT_GE(read.size(), 2u);
        EXPECT_GT(read.front(), 0u);
        // A first report below the whole size is what proves that the progress is told during the
        // file. A single call at the end would otherwise pass the remaining checks.
        EXPECT_LT(read.front(), large.size());
        // Equal neighbours are allowed: a report may repeat the last figure, but it may not fall
        // back.
        EXPECT_TRUE(std::is_sorted(read.begin(), read.end()));
        EXPECT_EQ(read.back(), large.size());
        EXPECT_EQ(calls.back(), "done b.pdf");
        // A small file has to end with its whole size as well, directly before it is reported as
        // done.
        EXPECT_EQ(calls[calls.size() - 2], "read " + std::to_string(repairable("b").size()) + "/" +
                                               std::to_string(repairable("b").size()));
    }
};

TEST_F(BatchRepairTest, FullBatchCallsInOrderAndKeepsInputPaths) {
    const std::vector<fs::path> inputs = {input("a.pdf", repairable("a")),
                                          input("b.pdf", repairable("b")),
                                          input("c.pdf", repairable("c"))};
    const BatchResults results = run(inputs);

    // Each file gives the same four entries: the stop flag, the start line, the line about what
    // was found, and the progress. There is no further question after the last file, as nothing is
    // left to stop.
    EXPECT_THAT(calls, ElementsAre("stop? no", "log Repairing a.pdf...", "log " + FOUND_LINE,
                                   "progress 1/3", "stop? no", "log Repairing b.pdf...",
                                   "log " + FOUND_LINE, "progress 2/3", "stop? no",
                                   "log Repairing c.pdf...", "log " + FOUND_LINE, "progress 3/3"));
    ASSERT_EQ(results.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i].first, inputs[i]);
        EXPECT_TRUE(results[i].second.repaired());
        EXPECT_EQ(results[i].second.output_path, out / inputs[i].filename());
        // The arguments are the objects found and the number of the root object, the same 3 and 1
        // as in FOUND_LINE.
        EXPECT_THAT(messages::note_texts(results[i].second),
                    ElementsAre(expected::rebuilt_note(3, 1)));
    }
    EXPECT_EQ(read_file(out / "b.pdf"), expected_copy(repairable("b")));
    EXPECT_THAT(entry_names(out), ElementsAre("a.pdf", "b.pdf", "c.pdf"));
}

TEST_F(BatchRepairTest, StopBeforeTheFirstFileDoesNothing) {
    stop_requested = true;
    const BatchResults results = run({input("a.pdf", repairable("a"))});
    EXPECT_THAT(results, IsEmpty());
    EXPECT_THAT(calls, ElementsAre("stop? yes"));
    // The flag is asked before the output folder is made, so a batch stopped at once leaves no
    // empty folder.
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(BatchRepairTest, StopDuringTheSecondOfThreeFinishesThatFile) {
    // The request comes while b.pdf is under way and is seen only at the question before c.pdf.
    // The file in hand is therefore finished and counted, and its copy is complete.
    stop_while = "Repairing b.pdf...";
    const BatchResults results =
        run({input("a.pdf", repairable("a")), input("b.pdf", repairable("b")),
             input("c.pdf", repairable("c"))});

    EXPECT_THAT(calls, ElementsAre("stop? no", "log Repairing a.pdf...", "log " + FOUND_LINE,
                                   "progress 1/3", "stop? no", "log Repairing b.pdf...",
                                   "log " + FOUND_LINE, "progress 2/3", "stop? yes"));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[1].second.repaired());
    EXPECT_EQ(read_file(out / "b.pdf"), expected_copy(repairable("b")));
    EXPECT_THAT(entry_names(out), ElementsAre("a.pdf", "b.pdf"));
}

TEST_F(BatchRepairTest, StopDuringTheLastFileChangesNothing) {
    // With a single input this line belongs to the last file. The flag is then set but not asked
    // again, so the result cannot be told from that of a batch nobody stopped.
    stop_while = FOUND_LINE;
    const BatchResults results = run({input("a.pdf", repairable("a"))});
    EXPECT_THAT(calls, ElementsAre("stop? no", "log Repairing a.pdf...", "log " + FOUND_LINE,
                                   "progress 1/1"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_THAT(entry_names(out), ElementsAre("a.pdf"));
}

// An input that cannot be opened or read is that file's result, with the
// system's reason in its note; the batch goes on to the next file.
TEST_F(BatchRepairTest, UnreadableInputsAreResultsAndTheBatchGoesOn) {
    struct Case {
        const char* what;
        // Run once per case to put the bad input in place and return its path. The missing file is
        // the exception: its case creates nothing and just names a path.
        std::function<fs::path()> make;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"missing", [&] { return dir / "in" / "missing.pdf"; }, "No such file or directory"},
        {"a folder",
         [&] {
             fs::create_directories(dir / "in" / "folder.pdf");
             return dir / "in" / "folder.pdf";
         },
         "it is a folder, not a file"},
    };
#ifndef _WIN32
    // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
    // does so here. The kind of file has to be found out before such an open, or this test would
    // hang.
    cases.push_back({"a FIFO",
                     [&] {
                         fs::create_directories(dir / "in");
                         const fs::path fifo = dir / "in" / "pipe.pdf";
                         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                         return fifo;
                     },
                     "it is not a regular file (a device, a pipe or a socket), so it is not read"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        // The cases share one temporary folder; copies left from the case before would hide a copy
        // missing from this one.
        fs::remove_all(out);
        const fs::path bad = c.make();
        const std::vector<fs::path> inputs = {input("a.pdf", repairable("a")), bad,
                                              input("c.pdf", repairable("c"))};
        const BatchResults results = run(inputs);
        // The bad input is announced and counted in the progress like the others. What is absent
        // is the line about found objects, since its content was not read.
        const std::string bad_line = "log Repairing " + bad.filename().string() + "...";
        EXPECT_THAT(calls,
                    ElementsAre("stop? no", "log Repairing a.pdf...", "log " + FOUND_LINE,
                                "progress 1/3", "stop? no", bad_line, "progress 2/3", "stop? no",
                                "log Repairing c.pdf...", "log " + FOUND_LINE, "progress 3/3"));
        ASSERT_EQ(results.size(), 3u);
        EXPECT_EQ(results[1].first, bad);
        EXPECT_EQ(results[1].second.outcome, Outcome::not_repaired);
        EXPECT_THAT(results[1].second.reasons, ElementsAre(Reason::input_unreadable));
        // The figure holds the bare reason of the system, while the note checked below puts it
        // into a sentence.
        EXPECT_EQ(results[1].second.figures.system_reason, c.reason);
        EXPECT_EQ(results[1].second.output_path, std::nullopt);
        EXPECT_THAT(messages::note_texts(results[1].second),
                    ElementsAre("Cannot read this file: " + c.reason + "."));
        EXPECT_TRUE(results[2].second.repaired());
        EXPECT_THAT(entry_names(out), ElementsAre("a.pdf", "c.pdf"));
    }
}

// An output folder that cannot be created fails the batch before its first
// file: nothing is read, nothing is logged.
TEST_F(BatchRepairTest, OutputFolderThatCannotBeCreatedFailsBeforeTheFirstFile) {
    write_file(dir / "blocker", "a file where a folder would go\n");
    // The parent of this path is a regular file, so the folder cannot be created whatever
    // permissions the user has, root included.
    const fs::path blocked = dir / "blocker" / "out";
    const std::vector<fs::path> inputs = {input("a.pdf", repairable("a"))};
    try {
        batch_repair(
            inputs, blocked, [this](int, int) { calls.push_back("progress"); },
            [this] {
                calls.push_back("stop? no");
                return false;
            },
            [this](const std::string& line) { calls.push_back("log " + line); });
        ADD_FAILURE() << "no FileError";
    } catch (const BatchFailed& error) {
        // BatchFailed gets a handler of its own, placed first, because it stands for a failure
        // after the batch has begun and carries results. Here a plain FileError is wanted.
        ADD_FAILURE() << "the check comes before any file: " << error.what();
    } catch (const FileError& error) {
        EXPECT_EQ(error.path(), blocked);
        EXPECT_THAT(error.what(), ::testing::StartsWith("Cannot create the folder \"" +
                                                        blocked.string() + "\": "));
    }
    // The single question is allowed because the flag is asked before the folder is made. A "log"
    // or "progress" entry would mean that a file had been started.
    EXPECT_THAT(calls, ElementsAre("stop? no"));
    EXPECT_THROW(check_output_folder(blocked), FileError);
}

// The check leaves nothing behind: no file in the folder, and no folder
// that was not there before.
TEST_F(BatchRepairTest, CheckOfTheOutputFolderLeavesNothing) {
    // Two levels are missing here, so a check that creates folders to try them out has to remove
    // both again, not just the innermost.
    check_output_folder(dir / "new" / "deeper");
    EXPECT_FALSE(fs::exists(dir / "new"));
    fs::create_directories(out);
    check_output_folder(out);
    EXPECT_THAT(entry_names(out), IsEmpty());
}

// A failure of the output side ends the batch, and the failure carries the
// results of the files finished before it.
TEST_F(BatchRepairTest, OutputFailureCarriesTheResultsSoFar) {
    const std::vector<fs::path> inputs = {input("a.pdf", repairable("a")),
                                          input("b.pdf", repairable("b")),
                                          input("c.pdf", repairable("c"))};
    // After the first copy, a file takes the place of the output folder.
    const ProgressCallback block_output = [&](int done, int) {
        // Acts once, between the copy of a.pdf and the start of b.pdf. A regular file under the
        // folder's name then makes the next copy impossible.
        if (done != 1) return;
        fs::remove_all(out);
        write_file(out, "no folder\n");
    };
    try {
        batch_repair(inputs, out, block_output);
        ADD_FAILURE() << "no BatchFailed";
    } catch (const BatchFailed& error) {
        ASSERT_EQ(error.results().size(), 1u);
        EXPECT_EQ(error.results()[0].first, inputs[0]);
        // The result still names the copy although the callback has deleted it: results tell what
        // the batch did, not what is on the disk now.
        EXPECT_EQ(error.results()[0].second.output_path, out / "a.pdf");
    }
}

TEST_F(BatchRepairTest, FileProgressRisesWithinALargeFile) {
    std::string large = repairable("a");
    // 40 MiB of spaces, put in before the last byte so that the ending stays as it was. The
    // objects are unchanged; only the amount to be read grows.
    large.insert(large.size() - 1, std::string(40 << 20, ' '));
    expect_progress_rises_within(large);
}

// The headers of a large file searched on threads, whose reads do not tell
// the progress: the scan tells how far they have come.
TEST_F(BatchRepairTest, FileProgressRisesWithinAFileOfManyObjects) {
    std::string large = repairable("a");
    // Numbering starts at 10 to keep clear of objects 1, 2 and 4. An entry takes 28 bytes at first
    // and 36 once the numbers have six digits, so 16 MiB come to more than 400,000 objects.
    for (int n = 10; large.size() < (16u << 20); ++n) {
        large += std::to_string(n) + " 0 obj\n<< /N " + std::to_string(n) + " >>\nendobj\n";
    }
    expect_progress_rises_within(large);
}

TEST_F(BatchRepairTest, UnrepairableFileInTheMiddleIsRecordedAndTheNextFollows) {
    const BatchResults results =
        run({input("a.pdf", repairable("a")), input("b.pdf", "no objects at all\n"),
             input("c.pdf", repairable("c"))});

    // b.pdf has no line about found objects, yet it counts in the progress: 2/3 means two files
    // dealt with, not two copies written.
    EXPECT_THAT(calls, ElementsAre("stop? no", "log Repairing a.pdf...", "log " + FOUND_LINE,
                                   "progress 1/3", "stop? no", "log Repairing b.pdf...",
                                   "progress 2/3", "stop? no", "log Repairing c.pdf...",
                                   "log " + FOUND_LINE, "progress 3/3"));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(results[1].second.repaired());
    EXPECT_EQ(results[1].second.output_path, std::nullopt);
    EXPECT_THAT(messages::note_texts(results[1].second), ElementsAre(expected::no_objects_note()));
    EXPECT_THAT(entry_names(out), ElementsAre("a.pdf", "c.pdf"));
}

TEST_F(BatchRepairTest, EmptyListCallsNothing) {
    EXPECT_THAT(run({}), IsEmpty());
    // Not even the stop flag is asked, since the question belongs to a file and there is none.
    EXPECT_THAT(calls, IsEmpty());
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(BatchRepairTest, FailureOfACallablePassesUnchanged) {
    // A type local to this test, which the engine cannot know. EXPECT_THROW would fail if the
    // batch wrapped the exception in one of its own.
    struct Refused : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    const std::vector<fs::path> inputs = {input("a.pdf", repairable("a")),
                                          input("b.pdf", repairable("b"))};
    EXPECT_THROW(batch_repair(inputs, out, [](int, int) { throw Refused("no"); }), Refused);
    // The callable throws at its first call, which comes after the first file. That copy is
    // complete and stays, and b.pdf is not begun.
    EXPECT_THAT(entry_names(out), ElementsAre("a.pdf"));
}

TEST_F(BatchRepairTest, WithoutCallablesResultsAndCopiesAreTheSame) {
    // Two inputs share a name, so the renaming is covered too.
    fs::create_directories(dir / "other");
    write_file(dir / "other" / "a.pdf", repairable("other a"));
    const std::vector<fs::path> inputs = {input("a.pdf", repairable("a")),
                                          input("b.pdf", "no objects at all\n"),
                                          dir / "other" / "a.pdf"};
    const BatchResults with = run(inputs);
    // A folder of its own, since copies of the first run in a shared one could influence the names
    // chosen in the second.
    const fs::path bare_out = dir / "bare";
    const BatchResults without = batch_repair(inputs, bare_out);

    ASSERT_EQ(without.size(), with.size());
    for (std::size_t i = 0; i < with.size(); ++i) {
        // The two runs may differ only in the folder of their copies. The expected result is
        // therefore the first run's with that folder exchanged, and all its other fields are
        // compared as they are.
        RepairResult expected = with[i].second;
        if (expected.output_path)
            expected.output_path = bare_out / expected.output_path->filename();
        EXPECT_EQ(without[i].first, with[i].first);
        EXPECT_EQ(without[i].second, expected);
    }
    // Asserted rather than expected, because the loop below reads each name from both folders.
    ASSERT_THAT(entry_names(bare_out), ElementsAreArray(entry_names(out)));
    for (const std::string& name : entry_names(out)) {
        EXPECT_EQ(read_file(bare_out / name), read_file(out / name)) << name;
    }
}

// Inputs that share a base name: each case lists the inputs (folder/name),
// whether each can be repaired, and the copy each is expected to get (empty
// for none).
struct NameCase {
    const char* label;
    std::vector<std::string> inputs;
    // Runs parallel to `inputs`, as does `copies`: entry i of each list is about the same file, so
    // the three must be equally long.
    std::vector<bool> repairable;
    std::vector<std::string> copies;
};

#ifdef _WIN32
// On Windows names that differ only in letter case mean the same file, so the second input has to
// be renamed there. Its copy keeps the input's own spelling before the number.
const std::vector<std::string> CASE_COPIES = {"Report.pdf", "report (2).pdf"};
#else
const std::vector<std::string> CASE_COPIES = {"Report.pdf", "report.pdf"};
#endif

// The number is raised until a name is free, counting names already given out in this batch. For
// report.pdf, report (2).pdf, report.pdf the third finds both names taken and gets (3). If the
// genuine "report (2).pdf" comes last, its name is gone, and it is numbered from its own stem:
// "report (2) (2).pdf". A file that fails still uses up its name, so the ones after it are
// numbered the same whether or not it could be repaired.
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
        // The log names the input, not the copy: the second report.pdf is announced as "Repairing
        // report.pdf..." although its copy is "report (2).pdf".
        expected_lines.push_back("Repairing " + path.filename().string() + "...");
    }

    std::vector<std::string> lines;
    const BatchResults results = batch_repair(inputs, out, {}, {}, [&](const std::string& line) {
        // Dropping the line about found objects leaves one line per input, repairable or not, to
        // compare with the expected list.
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
        // The expected bytes come from the input as it is on disk. That matters for the same path
        // listed twice: the second write above replaced the first, and both copies show the later
        // content.
        EXPECT_EQ(read_file(out / c.copies[i]), expected_copy(read_file(inputs[i]))) << i;
        written.push_back(c.copies[i]);
    }
    // The names were gathered in the order of the inputs, while the folder listing is compared
    // position by position in sorted order. "report (2).pdf" sorts before "report.pdf", as a space
    // comes before a dot.
    std::sort(written.begin(), written.end());
    EXPECT_THAT(entry_names(out), ElementsAreArray(written));
}

INSTANTIATE_TEST_SUITE_P(Cases, DuplicateNameTest, ::testing::ValuesIn(NAME_CASES),
                         [](const auto& info) { return test_name(info.param.label); });

// A batch whose inputs stand where its copies would go. Each case lists the
// files there before the batch (folder/name, each with content of its own),
// the inputs as spelled on the command line, the output folder, and the copy
// each input is expected to get. Every file present before the batch must
// come out of it unchanged.
struct InputClashCase {
    const char* label;
    std::vector<std::string> files;
    std::vector<std::string> inputs;
    std::string output_dir;
    // Relative to the temporary folder and including the output folder, unlike the bare names in
    // NameCase.
    std::vector<std::string> copies;
};

// A name held by an input is as good as taken, even if that input's turn comes later. In the first
// case d2/a.pdf is the second input, so the first copy becomes (2) and the second (3). In the
// third case x/a.pdf gets the free a.pdf, y/a.pdf passes over (2), which is an input, and takes
// (3), and the last is numbered from its own name. The final two cases reach the same file by
// different paths, so comparing path texts would not find the clash.
const InputClashCase INPUT_CLASH_CASES[] = {
    {"a later input in the output folder",
     {"d1/a.pdf", "d2/a.pdf"},
     {"d1/a.pdf", "d2/a.pdf"},
     "d2",
     {"d2/a (2).pdf", "d2/a (3).pdf"}},
    {"the input's own folder", {"d1/a.pdf"}, {"d1/a.pdf"}, "d1", {"d1/a (2).pdf"}},
    {"a later input named like an earlier renamed copy",
     {"x/a.pdf", "y/a.pdf", "d2/a (2).pdf"},
     {"x/a.pdf", "y/a.pdf", "d2/a (2).pdf"},
     "d2",
     {"d2/a.pdf", "d2/a (3).pdf", "d2/a (2) (2).pdf"}},
    {"the output folder spelled another way",
     {"d1/a.pdf", "d2/a.pdf"},
     {"d1/a.pdf", "d2/./a.pdf"},
     "d1/../d2/",
     {"d2/a (2).pdf", "d2/a (3).pdf"}},
    {"an input reached through a link",
     {"d1/a.pdf", "d2/a.pdf"},
     {"d1/a.pdf", "link/a.pdf"},
     "d2",
     {"d2/a (2).pdf", "d2/a (3).pdf"}},
};

// Lets gtest show the label for a failed case instead of the raw bytes of the struct.
void PrintTo(const InputClashCase& c, std::ostream* out) { *out << c.label; }

class InputClashTest : public ::testing::TestWithParam<InputClashCase> {};

TEST_P(InputClashTest, NoCopyIsWrittenOntoAnyInput) {
    const InputClashCase& c = GetParam();
    TempDir dir;
    std::vector<std::pair<fs::path, std::string>> before;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        const fs::path path = dir / c.files[i];
        fs::create_directories(path.parent_path());
        write_file(path, repairable("file " + std::to_string(i)));
        before.emplace_back(path, read_file(path));
    }
    // The link is made just for the case that uses it, so a system that refuses links skips that
    // case and still runs the rest. Its target d2 exists by now, created with the files above.
    if (std::any_of(c.inputs.begin(), c.inputs.end(),
                    [](const std::string& input) { return input.starts_with("link/"); })) {
        std::error_code ec;
        fs::create_directory_symlink(dir / "d2", dir / "link", ec);
        // Windows lets only some users make links.
        if (ec) GTEST_SKIP() << "no link can be made here: " << ec.message();
    }
    std::vector<fs::path> inputs;
    for (const std::string& input : c.inputs) inputs.push_back(dir / input);

    const BatchResults results = batch_repair(inputs, dir / c.output_dir);

    ASSERT_EQ(results.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(c.inputs[i]);
        EXPECT_EQ(results[i].first, inputs[i]);
        // Asserted, together with the path below, because the path is dereferenced in the checks
        // that follow.
        ASSERT_TRUE(results[i].second.repaired());
        const fs::path expected = dir / c.copies[i];
        ASSERT_TRUE(results[i].second.output_path);
        // Compares the files rather than the paths: the result may spell the folder as "d1/../d2/"
        // where the table says "d2". The name itself is checked apart, since it is what the
        // numbering decides.
        EXPECT_TRUE(fs::equivalent(*results[i].second.output_path, expected));
        EXPECT_EQ(results[i].second.output_path->filename(), expected.filename());
        EXPECT_EQ(read_file(expected), expected_copy(read_file(inputs[i])));
    }
    // The rule behind all the cases. The loop above takes its expected bytes from the inputs after
    // the batch, so an overwritten input might go unnoticed there; this compares with the content
    // saved before.
    for (const auto& [path, content] : before) EXPECT_EQ(read_file(path), content) << path;
}

INSTANTIATE_TEST_SUITE_P(Cases, InputClashTest, ::testing::ValuesIn(INPUT_CLASH_CASES),
                         [](const auto& info) { return test_name(info.param.label); });

// Files already in the output folder under a copy's name, with either
// answer to the question whether to replace them. `kind` is what stands at
// out/a.pdf before the batch; the batch repairs in/a.pdf and in/b.pdf.
enum class Standing { writable_file, read_only_file, folder };
// `found` does not depend on `answer`: the count is taken before the user is asked, so cases with
// the same `standing` expect the same figures.
struct ExistingCase {
    const char* label;
    Standing standing;
    ExistingFiles answer;
    std::string copy_of_a;  // empty: no copy, the result's note says why
    ExistingCopies found;
};

// The pair at the end is the number of files that would be replaced, then the number that are
// read-only. A folder counts as neither: it cannot be replaced by a copy, so even with `replace`
// the copy moves to "a (2).pdf". A read-only file with `replace` is the one combination that
// leaves a.pdf without a copy.
const ExistingCase EXISTING_CASES[] = {
    {"replace a file", Standing::writable_file, ExistingFiles::replace, "a.pdf", {1, 0}},
    {"keep both beside a file",
     Standing::writable_file,
     ExistingFiles::keep_both,
     "a (2).pdf",
     {1, 0}},
    {"a read-only file is never replaced",
     Standing::read_only_file,
     ExistingFiles::replace,
     "",
     {0, 1}},
    {"keep both beside a read-only file",
     Standing::read_only_file,
     ExistingFiles::keep_both,
     "a (2).pdf",
     {0, 1}},
    {"a folder is left alone", Standing::folder, ExistingFiles::replace, "a (2).pdf", {0, 0}},
    {"a folder, keeping both", Standing::folder, ExistingFiles::keep_both, "a (2).pdf", {0, 0}},
};

void PrintTo(const ExistingCase& c, std::ostream* out) { *out << c.label; }

class ExistingFilesTest : public ::testing::TestWithParam<ExistingCase> {};

TEST_P(ExistingFilesTest, ReplacedOnlyWhenTheUserSaidSo) {
    const ExistingCase& c = GetParam();
    TempDir dir;
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    write_file(dir / "in" / "a.pdf", repairable("a"));
    write_file(dir / "in" / "b.pdf", repairable("b"));
    const std::string old = "a file of the user's, unrelated to the batch\n";
    const fs::path standing = dir / "out" / "a.pdf";
    if (c.standing == Standing::folder) {
        fs::create_directory(standing);
    } else {
        write_file(standing, old);
        if (c.standing == Standing::read_only_file) {
            // Replaces all the permission bits, which takes the write permission from everyone,
            // the owner included.
            fs::permissions(standing, fs::perms::owner_read | fs::perms::group_read);
        }
    }
    const std::vector<fs::path> inputs = {dir / "in" / "a.pdf", dir / "in" / "b.pdf"};

    // Counted before the batch runs, because afterwards the copies of the batch itself would stand
    // there. b.pdf has nothing in its way, so the figures are about a.pdf alone.
    const ExistingCopies found = find_existing_copies(inputs, dir / "out");
    EXPECT_EQ(found.replaced, c.found.replaced);
    EXPECT_EQ(found.read_only, c.found.read_only);

    const BatchResults results = batch_repair(inputs, dir / "out", {}, {}, {}, c.answer);

    ASSERT_EQ(results.size(), 2u);
    const RepairResult& a = results[0].second;
    if (c.copy_of_a.empty()) {
        EXPECT_FALSE(a.repaired());
        EXPECT_EQ(a.output_path, std::nullopt);
        EXPECT_THAT(messages::note_texts(a), ElementsAre(expected::read_only_output_note("a.pdf")));
        // The refusal concerns the output only. The input has been searched by then, and its
        // figures are kept in the result.
        EXPECT_EQ(a.figures.objects_found, 3);
    } else {
        EXPECT_TRUE(a.repaired());
        EXPECT_EQ(a.output_path, dir / "out" / c.copy_of_a);
        EXPECT_EQ(read_file(dir / "out" / c.copy_of_a), expected_copy(repairable("a")));
    }
    // The user's file must be unchanged unless the copy took its very name. The folder is left out
    // because it has no content to read back.
    if (c.copy_of_a != "a.pdf" && c.standing != Standing::folder) {
        EXPECT_EQ(read_file(standing), old);
    }
    // The other file goes on as ever.
    EXPECT_TRUE(results[1].second.repaired());
    EXPECT_EQ(read_file(dir / "out" / "b.pdf"), expected_copy(repairable("b")));
    // A read-only file can stand in the way of clearing the temporary folder, on Windows for one.
    // Adding the bits, instead of setting them, leaves the others as they are.
    fs::permissions(standing, fs::perms::owner_all, fs::perm_options::add);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExistingFilesTest, ::testing::ValuesIn(EXISTING_CASES),
                         [](const auto& info) { return test_name(info.param.label); });

TEST(ExistingFilesTest, InputsInTheOutputFolderAreNeverCountedAsReplaced) {
    TempDir dir;
    fs::create_directories(dir / "out");
    write_file(dir / "out" / "a.pdf", repairable("a"));
    write_file(dir / "out" / "b.pdf", "an unrelated file\n");
    // out/a.pdf is itself an input, which the batch will not write onto, so it is not counted. The
    // copy of b.pdf would meet the unrelated out/b.pdf, which makes the 1. The input b.pdf is not
    // created here: the count needs its name, not its content.
    const ExistingCopies found =
        find_existing_copies({dir / "out" / "a.pdf", dir / "b.pdf"}, dir / "out");
    EXPECT_EQ(found.replaced, 1u);
    EXPECT_EQ(found.read_only, 0u);
}

TEST(ExistingFilesTest, QuestionTextCountsBothKinds) {
    // Three forms of the text: files to replace alone, both kinds, and read-only files alone. The
    // sentence about read-only files is shorter when it follows the first one, to which its "such
    // names" refers, and is worded in full when it stands by itself.
    EXPECT_EQ(messages::existing_files_text(2, 0),
              "The output folder already holds 2 file(s) with the names of repaired copies; "
              "replacing them discards their content.");
    EXPECT_EQ(messages::existing_files_text(1, 3),
              "The output folder already holds 1 file(s) with the names of repaired copies; "
              "replacing them discards their content. It also holds 3 read-only file(s) with "
              "such names, which are never replaced: those copies fail unless you keep both.");
    EXPECT_EQ(messages::existing_files_text(0, 1),
              "The output folder already holds 1 read-only file(s) with the names of repaired "
              "copies, which are never replaced: those copies fail unless you keep both.");
}

}  // namespace
}  // namespace nelvo
