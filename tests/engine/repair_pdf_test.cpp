// repair_pdf against the real file system: what is written, what is not, and
// the failures, with the input unchanged afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_layer.h"
#include "messages.h"
#include "pdf_repair.h"
#include "repair_plan.h"
#include "temp_dir.h"
#include "test_pdf.h"

namespace nelvo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::read_file;
using testing::entry_names;
using testing::TempDir;
using testing::worked_example;
using testing::write_file;

class RepairPdfTest : public ::testing::Test {
protected:
    TempDir dir;
    std::vector<std::string> lines;
    LogSink sink = [this](const std::string& line) { lines.push_back(line); };
};

TEST_F(RepairPdfTest, WritesInputBytesThenTheNewSection) {
    std::string input = worked_example();
    input.replace(0, 5, "XXXXX");
    write_file(dir / "in.pdf", input);
    const fs::path out = dir / "out" / "deeper" / "in.pdf";

    const RepairResult result = repair_pdf(dir / "in.pdf", out, sink);

    EXPECT_TRUE(result.repaired);
    EXPECT_EQ(result.output_path, out);
    EXPECT_EQ(result.objects_found, 3);
    EXPECT_THAT(result.notes, ElementsAre(messages::rebuilt_note(3, 1), messages::header_note()));
    EXPECT_THAT(lines, ElementsAre("Found 3 object(s); using object 1 as the document root."));
    const detail::RepairPlan plan = detail::plan_repair(input);
    EXPECT_EQ(read_file(out), plan.prefix + input + plan.suffix);
    EXPECT_EQ(read_file(dir / "in.pdf"), input);
    EXPECT_THAT(entry_names(out.parent_path()), ElementsAre("in.pdf"));
}

TEST_F(RepairPdfTest, ReplacesAnExistingCopy) {
    write_file(dir / "in.pdf", worked_example());
    write_file(dir / "old.pdf", "old content");
    ASSERT_TRUE(repair_pdf(dir / "in.pdf", dir / "old.pdf").repaired);
    EXPECT_TRUE(read_file(dir / "old.pdf").starts_with("%PDF-1.4"));
}

TEST_F(RepairPdfTest, PathWithoutFolderWritesIntoTheWorkingFolder) {
    write_file(dir / "in.pdf", worked_example());
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const RepairResult result = repair_pdf("in.pdf", "copy.pdf");
    fs::current_path(before);
    EXPECT_TRUE(result.repaired);
    EXPECT_EQ(result.output_path, fs::path("copy.pdf"));
    EXPECT_TRUE(fs::exists(dir / "copy.pdf"));
}

TEST_F(RepairPdfTest, UnrepairedLeavesNoFileNoFolderNoLogLine) {
    write_file(dir / "in.pdf", "%PDF-1.4\n1 0 obj<<>>endobj\n");
    const RepairResult result = repair_pdf(dir / "in.pdf", dir / "new" / "in.pdf", sink);
    EXPECT_FALSE(result.repaired);
    EXPECT_FALSE(result.output_path.has_value());
    EXPECT_EQ(result.objects_found, 1);
    EXPECT_THAT(result.notes, ElementsAre(messages::no_root_note(1)));
    EXPECT_TRUE(lines.empty());
    EXPECT_THAT(entry_names(dir.path()), ElementsAre("in.pdf"));
}

TEST_F(RepairPdfTest, RefusesToWriteOverTheInputItself) {
    const std::string input = worked_example();
    write_file(dir / "in.pdf", input);
    fs::create_directory(dir / "sub");
    fs::create_hard_link(dir / "in.pdf", dir / "hard.pdf");
    std::vector<fs::path> spellings = {dir / "in.pdf", dir / "sub" / ".." / "in.pdf",
                                       dir / "hard.pdf"};
    std::vector<std::string> names = {"hard.pdf", "in.pdf", "sub"};
#ifndef _WIN32
    // A symbolic link needs a privilege on Windows that a test cannot count
    // on (and Wine offers none); Windows' own spellings of one file are
    // tested in windows_files_test.cpp.
    fs::create_symlink(dir / "in.pdf", dir / "link.pdf");
    spellings.push_back(dir / "link.pdf");
    names = {"hard.pdf", "in.pdf", "link.pdf", "sub"};
#endif
    for (const fs::path& out : spellings) {
        const RepairResult result = repair_pdf(dir / "in.pdf", out, sink);
        EXPECT_FALSE(result.repaired) << out;
        EXPECT_THAT(result.notes, ElementsAre(messages::output_is_input_note()));
        EXPECT_EQ(result.objects_found, 3);
    }
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(read_file(dir / "in.pdf"), input);
    EXPECT_EQ(entry_names(dir.path()), names);
}

TEST_F(RepairPdfTest, FailuresNameThePathAndChangeNothing) {
    const std::string input = worked_example();
    write_file(dir / "in.pdf", input);
    write_file(dir / "blocker", "a file where a folder should be");
    fs::create_directory(dir / "folder.pdf");
    write_file(dir / "folder.pdf" / "keep", "");

    struct Case {
        fs::path input;
        fs::path output;
        std::string text;
    };
    const std::vector<Case> cases = {
        {dir / "missing.pdf", dir / "o.pdf", "Cannot read \"" + (dir / "missing.pdf").string()},
        {dir / "folder.pdf", dir / "o.pdf", "it is a folder, not a file"},
        {dir / "in.pdf", dir / "blocker" / "o.pdf", "Cannot create the folder \""},
        // A folder standing at the output path: the copy cannot take its place.
        {dir / "in.pdf", dir / "folder.pdf", "Cannot write \"" + (dir / "folder.pdf").string()},
    };
    for (const Case& c : cases) {
        try {
            repair_pdf(c.input, c.output, sink);
            ADD_FAILURE() << "no error for " << c.input << " -> " << c.output;
        } catch (const FileError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.text));
        }
    }
    EXPECT_EQ(read_file(dir / "in.pdf"), input);
    EXPECT_EQ(read_file(dir / "blocker"), "a file where a folder should be");
    EXPECT_THAT(entry_names(dir.path()), ElementsAre("blocker", "folder.pdf", "in.pdf"));
    EXPECT_THAT(entry_names(dir / "folder.pdf"), ElementsAre("keep"));
}

}  // namespace
}  // namespace nelvo

namespace nelvo::detail {
namespace {

// Bytes in which no slice of a file looks like another (xorshift32).
std::string random_bytes(std::size_t size) {
    std::string data(size, '\0');
    std::uint32_t state = 2463534242u;
    for (char& c : data) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    return data;
}

// A large file is read in slices on several threads; every byte lands where
// it belongs, also across the slices' edges.
TEST(ReadWholeFileTest, LargeFileArrivesByteForByte) {
    testing::TempDir dir;
    const std::string data = random_bytes((64u << 20) + 3);
    testing::write_file(dir / "large.bin", data);
    const FileBytes bytes = read_whole_file(dir / "large.bin");
    ASSERT_EQ(bytes.size(), data.size());
    EXPECT_TRUE(bytes.view() == data);
}

// A smaller cap on what one system call moves, for one test.
class IoChunk {
public:
    explicit IoChunk(std::size_t bytes) { set_io_chunk_for_testing(bytes); }
    ~IoChunk() { set_io_chunk_for_testing(0); }
    IoChunk(const IoChunk&) = delete;
    IoChunk& operator=(const IoChunk&) = delete;
};

// Reads and writes larger than one system call may move (on Windows 2 GiB,
// so the cap is 1 GiB) go in several calls. With a small cap of an odd size,
// every call's bytes must still land in place, in the slices read side by
// side as in the pieces of a copy.
TEST(ReadWholeFileTest, ReadsAndWritesLargerThanTheCapGoInSeveralCalls) {
    testing::TempDir dir;
    const std::string data = random_bytes((64u << 20) + 3);
    const std::string_view whole = data;
    const IoChunk cap(4099);
    write_file_atomically(dir / "copy.bin", {whole.substr(0, 10000), whole.substr(10000, 7),
                                             whole.substr(10007)});
    EXPECT_TRUE(testing::read_file(dir / "copy.bin") == data);
    const FileBytes bytes = read_whole_file(dir / "copy.bin");
    ASSERT_EQ(bytes.size(), data.size());
    EXPECT_TRUE(bytes.view() == data);
}

}  // namespace
}  // namespace nelvo::detail
