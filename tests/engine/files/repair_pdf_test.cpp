// repair_pdf against the real file system: what is written, what is not, and
// the failures, with the input unchanged afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "atomic_write.h"
#include "expected_notes.h"
#include "files_testing.h"
#include "input_file.h"
#include "messages.h"
#include "pdf_repair.h"
#include "repair_plan.h"
#include "temp_dir.h"
#include "test_pdf.h"

namespace nelvo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::entry_names;
using ::testing::HasSubstr;
using testing::read_file;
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

    EXPECT_TRUE(result.repaired());
    EXPECT_EQ(result.output_path, out);
    EXPECT_EQ(result.figures.objects_found, 3);
    EXPECT_THAT(messages::note_texts(result),
                ElementsAre(expected::rebuilt_note(3, 1), expected::header_note()));
    EXPECT_THAT(lines, ElementsAre("Found 3 object(s); using object 1 as the document root."));
    const detail::RepairPlan plan = detail::plan_repair(input);
    EXPECT_EQ(read_file(out), plan.prefix + input + plan.suffix);
    EXPECT_EQ(read_file(dir / "in.pdf"), input);
    EXPECT_THAT(entry_names(out.parent_path()), ElementsAre("in.pdf"));
}

TEST_F(RepairPdfTest, ReplacesAnExistingCopy) {
    write_file(dir / "in.pdf", worked_example());
    write_file(dir / "old.pdf", "old content");
    ASSERT_TRUE(repair_pdf(dir / "in.pdf", dir / "old.pdf").repaired());
    EXPECT_TRUE(read_file(dir / "old.pdf").starts_with("%PDF-1.4"));
}

TEST_F(RepairPdfTest, PathWithoutFolderWritesIntoTheWorkingFolder) {
    write_file(dir / "in.pdf", worked_example());
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const RepairResult result = repair_pdf("in.pdf", "copy.pdf");
    fs::current_path(before);
    EXPECT_TRUE(result.repaired());
    EXPECT_EQ(result.output_path, fs::path("copy.pdf"));
    EXPECT_TRUE(fs::exists(dir / "copy.pdf"));
}

TEST_F(RepairPdfTest, UnrepairedLeavesNoFileNoFolderNoLogLine) {
    write_file(dir / "in.pdf", "%PDF-1.4\n1 0 obj<<>>endobj\n");
    const RepairResult result = repair_pdf(dir / "in.pdf", dir / "new" / "in.pdf", sink);
    EXPECT_FALSE(result.repaired());
    EXPECT_FALSE(result.output_path.has_value());
    EXPECT_EQ(result.figures.objects_found, 1);
    EXPECT_THAT(messages::note_texts(result), ElementsAre(expected::no_root_note(1)));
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
        EXPECT_FALSE(result.repaired()) << out;
        EXPECT_THAT(messages::note_texts(result), ElementsAre(expected::output_is_input_note()));
        EXPECT_EQ(result.figures.objects_found, 3);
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

// A smaller cap on what one system call moves, for one test.
class IoChunk {
public:
    explicit IoChunk(std::size_t bytes) { set_io_chunk_for_testing(bytes); }
    ~IoChunk() { set_io_chunk_for_testing(0); }
    IoChunk(const IoChunk&) = delete;
    IoChunk& operator=(const IoChunk&) = delete;
};

// The copy of an input's ranges through the buffer instead of the system.
class BufferedCopy {
public:
    BufferedCopy() { set_buffered_copy_for_testing(true); }
    ~BufferedCopy() { set_buffered_copy_for_testing(false); }
    BufferedCopy(const BufferedCopy&) = delete;
    BufferedCopy& operator=(const BufferedCopy&) = delete;
};

// Reads larger than one system call may move (on Windows 2 GiB, so the cap
// is 1 GiB) go in several calls. With the plain cap and with a small one of
// an odd size, every piece read from the file, at any offset and across the
// calls' edges, holds the file's bytes there.
TEST(InputFileTest, PiecesArriveByteForByte) {
    testing::TempDir dir;
    const std::string data = random_bytes((8u << 20) + 3);
    testing::write_file(dir / "large.bin", data);
    for (const std::size_t cap : {std::size_t{0}, std::size_t{4099}}) {
        SCOPED_TRACE(cap == 0 ? "plain cap" : "small cap");
        const IoChunk chunk(cap);
        const InputFile input(dir / "large.bin");
        const ByteSource source = byte_source(input);
        ASSERT_EQ(source.size, data.size());
        EXPECT_FALSE(source.memory);
        std::string whole(data.size(), '\0');
        source.read(0, whole);
        EXPECT_TRUE(whole == data);
        struct Piece {
            std::size_t offset, length;
        };
        for (const Piece piece : {Piece{0, 1}, Piece{4098, 3}, Piece{12345, 1 << 20},
                                  Piece{data.size() - 5, 5}, Piece{data.size(), 0}}) {
            std::string bytes(piece.length, '\0');
            source.read(piece.offset, bytes);
            EXPECT_TRUE(bytes == data.substr(piece.offset, piece.length)) << piece.offset;
        }
        EXPECT_TRUE(input.unchanged());
    }
}

// A read beyond where the file now ends: it was cut short meanwhile.
TEST(InputFileTest, ReadPastANewEndIsAChange) {
    testing::TempDir dir;
    const std::string data = random_bytes(100'000);
    testing::write_file(dir / "in.bin", data);
    const InputFile input(dir / "in.bin");
    fs::resize_file(dir / "in.bin", 60'000);
    std::string bytes(50'000, '\0');
    input.read(0, bytes);
    EXPECT_TRUE(bytes == data.substr(0, 50'000));
    EXPECT_THROW(input.read(50'000, bytes), InputChanged);
    EXPECT_FALSE(input.unchanged());
}

// Every change that unchanged() tells, each on a file of its own; reading
// it and a change of its permission bits are none.
TEST(InputFileTest, UnchangedUntilTheFileChanges) {
    testing::TempDir dir;
    const std::string data = random_bytes(10'000);
    enum class Change { none, read, permissions, grown, shrunk, touched, renamed_over, removed };
    struct Case {
        const char* what;
        Change change;
        bool unchanged;
    };
    const Case cases[] = {
        {"nothing", Change::none, true},
        {"read", Change::read, true},
        {"its permission bits", Change::permissions, true},
        {"grown", Change::grown, false},
        {"shrunk", Change::shrunk, false},
        {"a new time of last change", Change::touched, false},
        {"another file with the same bytes renamed over it", Change::renamed_over, false},
#ifndef _WIN32
        // Windows takes the name away at once, or refuses to open it for
        // the look by name; Wine shows the file under its name as before
        // until the last program that has it open closes it.
        {"removed", Change::removed, false},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir / "in.bin";
        testing::write_file(path, data);
        const InputFile input(path);
        std::string bytes(data.size(), '\0');
        switch (c.change) {
            case Change::none:
                break;
            case Change::read:
                input.read(0, bytes);
                break;
            case Change::permissions:
                fs::permissions(path, fs::perms::owner_read);
                break;
            case Change::grown:
                fs::resize_file(path, data.size() + 1);
                break;
            case Change::shrunk:
                fs::resize_file(path, data.size() - 1);
                break;
            case Change::touched:
                fs::last_write_time(path, fs::last_write_time(path) - std::chrono::seconds(5));
                break;
            case Change::renamed_over: {
                const fs::path other = dir / "other.bin";
                testing::write_file(other, data);
                // The same time of last change too: only its identity tells.
                fs::last_write_time(other, fs::last_write_time(path));
                std::error_code refused;
                fs::rename(other, path, refused);
#ifdef _WIN32
                // Windows may keep the name of a file open in a program (here
                // this one) from going to another file: then nothing changed.
                if (refused) {
                    EXPECT_TRUE(input.unchanged());
                    continue;
                }
#endif
                ASSERT_FALSE(refused) << refused.message();
                break;
            }
            case Change::removed:
                fs::remove(path);
                break;
        }
        EXPECT_EQ(input.unchanged(), c.unchanged);
        EXPECT_EQ(input.size(), data.size());
        std::error_code ignored;  // the file may be gone
        fs::permissions(path, fs::perms::owner_all, ignored);
    }
}

// A copy's body comes from its input file, through the system's own copy
// where it offers one (Linux) and through the buffer where it does not or a
// test says so; with the plain cap on one call, and with a small one that
// makes each path take many calls. Ranges start and end anywhere, also
// beyond the first block of the buffer.
TEST(WriteFileAtomicallyTest, RangesOfAnInputLandByteForByte) {
    testing::TempDir dir;
    const std::string data = random_bytes((5u << 20) + 7);
    testing::write_file(dir / "in.bin", data);
    const InputFile input(dir / "in.bin");
    const std::string prefix = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    const std::string suffix = "\nxref\n0 1\n0000000000 65535 f \ntrailer\n";
    for (const bool buffered : {false, true}) {
        for (const std::size_t cap : {std::size_t{0}, std::size_t{4099}}) {
            SCOPED_TRACE(std::string(buffered ? "buffered" : "system's copy") +
                         (cap == 0 ? ", plain cap" : ", small cap"));
            std::optional<BufferedCopy> buffer;
            if (buffered) buffer.emplace();
            const IoChunk chunk(cap);
            const std::uint64_t before = system_copied_bytes_for_testing();
            const fs::path copy = dir / "out" / "copy.bin";
            write_file_atomically(copy, {prefix, InputRange{&input, 0, data.size()}, suffix});
            EXPECT_TRUE(testing::read_file(copy) == prefix + data + suffix);
            const std::size_t middle = (1u << 20) + 11;
            write_file_atomically(
                copy, {InputRange{&input, 3, middle}, "|", InputRange{&input, data.size() - 2, 2},
                       InputRange{&input, 0, 0}, suffix});
            EXPECT_TRUE(testing::read_file(copy) ==
                        data.substr(3, middle) + "|" + data.substr(data.size() - 2) + suffix);
            const std::uint64_t by_system = system_copied_bytes_for_testing() - before;
#ifdef __linux__
            EXPECT_EQ(by_system, buffered ? 0 : data.size() + middle + 2);
#else
            EXPECT_EQ(by_system, 0u);
#endif
            EXPECT_THAT(entry_names(dir / "out"), ElementsAre("copy.bin"));
        }
    }
    EXPECT_TRUE(input.unchanged());
    EXPECT_TRUE(testing::read_file(dir / "in.bin") == data);
}

// An input that changes under its copy: no copy is left, and an existing
// file at the path stays.
TEST(WriteFileAtomicallyTest, AnInputChangedUnderItsCopyLeavesNoCopy) {
    testing::TempDir dir;
    const std::string data = random_bytes(3u << 20);
    const fs::path in = dir / "in.bin";
    const fs::path copy = dir / "out" / "copy.bin";
    for (const bool buffered : {false, true}) {
        for (const bool shrunk : {false, true}) {
            SCOPED_TRACE(std::string(buffered ? "buffered" : "system's copy") +
                         (shrunk ? ", shrunk" : ", grown"));
            std::optional<BufferedCopy> buffer;
            if (buffered) buffer.emplace();
            testing::write_file(in, data);
            fs::create_directories(copy.parent_path());
            testing::write_file(copy, "older copy");
            const InputFile input(in);
            fs::resize_file(in, shrunk ? data.size() / 2 : data.size() * 2);
            EXPECT_THROW(
                write_file_atomically(copy, {"head", InputRange{&input, 0, data.size()}, "tail"}),
                InputChanged);
            EXPECT_THAT(entry_names(dir / "out"), ElementsAre("copy.bin"));
            EXPECT_EQ(testing::read_file(copy), "older copy");
        }
    }
}

}  // namespace
}  // namespace nelvo::detail
