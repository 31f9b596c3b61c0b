// The file layer on Windows itself: other spellings of one file, a drive that
// is not there, the reasons a copy cannot be put in place, the hidden
// temporary file. Built for Windows only; ./build.sh windows runs it under
// Wine, where N: is a second drive letter for C: (as SUBST makes one).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "atomic_write.h"
#include "expected_notes.h"
#include "file_error.h"
#include "file_identity.h"
#include "files_testing.h"
#include "messages.h"
#include "pdf_repair.h"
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

const std::string OLD_COPY = "an older copy, which must survive a failed write\n";

// `path` (absolute) spelled through the second drive letter that the test
// run names in NELVO_TEST_SECOND_DRIVE for the drive `path` is on.
std::optional<fs::path> on_second_drive(const fs::path& path) {
    const char* drive = std::getenv("NELVO_TEST_SECOND_DRIVE");
    if (drive == nullptr || *drive == '\0') return std::nullopt;
    return fs::path(std::string(drive) + "\\") / path.relative_path();
}

// The text of the FileError that `write` throws, or a failure of the test.
template <typename Write>
std::string file_error_of(Write write) {
    try {
        write();
    } catch (const FileError& error) {
        return error.what();
    }
    ADD_FAILURE() << "no FileError";
    return {};
}

// The input spelled as Windows lets a path be spelled: with the \\?\ prefix
// (no length limit, no parsing), or through another drive letter for the
// same folder. Each is the input itself, and none may be written over.
TEST(WindowsFilesTest, OtherSpellingsOfTheInputAreTheInput) {
    const TempDir dir;
    const std::string input = worked_example();
    const fs::path in = fs::absolute(dir / "in.pdf");
    write_file(in, input);
    write_file(dir / "other.pdf", input);

    std::vector<fs::path> spellings = {fs::path(L"\\\\?\\" + in.native())};
    const auto second = on_second_drive(in);
    if (second) spellings.push_back(*second);
    for (const fs::path& out : spellings) {
        ASSERT_EQ(read_file(out), input) << out << " does not reach the input";
        EXPECT_TRUE(detail::names_same_file(in, out)) << out;
        EXPECT_FALSE(detail::names_same_file(dir / "other.pdf", out)) << out;
        const RepairResult result = repair_pdf(in, out);
        EXPECT_FALSE(result.repaired()) << out;
        EXPECT_THAT(messages::note_texts(result), ElementsAre(expected::output_is_input_note()))
            << out;
    }
    EXPECT_EQ(read_file(in), input);
    EXPECT_THAT(entry_names(dir.path()), ElementsAre("in.pdf", "other.pdf"));
    if (!second) {
        GTEST_SKIP() << "\\\\?\\ tested; for a second drive letter set NELVO_TEST_SECOND_DRIVE "
                        "to one that names the same folders (SUBST N: C:\\)";
    }
}

TEST(WindowsFilesTest, MissingDriveIsNamed) {
    const DWORD drives = GetLogicalDrives();
    char letter = 0;
    for (char c = 'Z'; c >= 'D' && letter == 0; --c) {
        if ((drives & (1u << (c - 'A'))) == 0) letter = c;
    }
    if (letter == 0) GTEST_SKIP() << "every drive letter is in use";
    const fs::path out = std::string(1, letter) + ":\\repaired\\deep\\copy.pdf";
    const std::string text = file_error_of([&] { detail::write_file_atomically(out, {"x"}); });
    EXPECT_THAT(text, HasSubstr("Cannot create the folder"));
    EXPECT_THAT(text, HasSubstr(std::string("the drive ") + letter + ": does not exist"));
}

// Why a copy could not be put in place, in words, with nothing left behind
// and an existing file unchanged.
struct RefusedName {
    const char* label;
    std::wstring name;
    bool hold_open;  // another program has the existing file open
    const char* reason;
};

void PrintTo(const RefusedName& c, std::ostream* out) { *out << c.label; }

class WindowsRefusedNameTest : public ::testing::TestWithParam<RefusedName> {};

TEST_P(WindowsRefusedNameTest, SaysWhyAndLeavesNothing) {
    const RefusedName& c = GetParam();
    const TempDir dir;
    const fs::path out = dir.path() / c.name;
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.hold_open) {
        write_file(out, OLD_COPY);
        // As a PDF viewer holds a document: reading, sharing reading only.
        held = CreateFileW(out.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    const std::string text = file_error_of([&] {
        detail::write_file_atomically(out, {"%PDF-1.4\n", "new copy\n"});
    });
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    EXPECT_THAT(text, HasSubstr("Cannot write"));
    EXPECT_THAT(text, HasSubstr(c.reason));
    if (c.hold_open) {
        EXPECT_EQ(read_file(out), OLD_COPY);
        EXPECT_EQ(entry_names(dir.path()).size(), 1u);
    } else {
        EXPECT_THAT(entry_names(dir.path()), ElementsAre());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, WindowsRefusedNameTest,
    ::testing::Values(RefusedName{"DeviceName", L"CON.pdf", false,
                                  "CON is a name that Windows keeps for a device"},
                      RefusedName{"DeviceNameInOtherCase", L"lpt3.final.pdf", false,
                                  "lpt3 is a name that Windows keeps for a device"},
                      RefusedName{"NameTooLong", std::wstring(300, L'n') + L".pdf", false,
                                  "the name is too long for Windows"},
                      RefusedName{
                          "OpenInAnotherProgram", L"open.pdf", true,
                          "the file is open in another program; close it there and try again"}),
    [](const auto& info) { return std::string(info.param.label); });

// An input that another program has open, for writing and letting others
// only read it (as an editor may): it is read all the same, and what that
// program writes into it after the plan has read it is seen before the copy
// takes its name.
TEST(WindowsFilesTest, InputOpenForWritingInAnotherProgram) {
    const TempDir dir;
    std::string input = worked_example();
    input.replace(0, 5, "XXXXX");
    write_file(dir / "in.pdf", input);
    const HANDLE other =
        CreateFileW((dir / "in.pdf").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);

    const RepairResult repaired = repair_pdf(dir / "in.pdf", dir / "out" / "in.pdf");
    EXPECT_TRUE(repaired.repaired());
    EXPECT_TRUE(read_file(dir / "out" / "in.pdf").find(input) != std::string::npos);

    const auto write_more = [&](const std::string&) {
        SetFilePointer(other, 0, nullptr, FILE_END);
        DWORD wrote = 0;
        WriteFile(other, "more", 4, &wrote, nullptr);
        // A time of its own, as a later write of that program would have.
        FILETIME later{};
        GetFileTime(other, nullptr, nullptr, &later);
        later.dwHighDateTime += 1;
        SetFileTime(other, nullptr, nullptr, &later);
    };
    const RepairResult changed = repair_pdf(dir / "in.pdf", dir / "out2" / "in.pdf", write_more);
    CloseHandle(other);
    EXPECT_FALSE(changed.repaired());
    EXPECT_THAT(messages::note_texts(changed), ElementsAre(expected::input_changed_note()));
    EXPECT_THAT(entry_names(dir / "out2"), ElementsAre());
    EXPECT_EQ(read_file(dir / "in.pdf"), input + "more");
}

// While a copy is written its temporary file has the hidden attribute (the
// leading dot hides nothing on Windows); the copy in place has none.
fs::path folder_being_written;
DWORD temporary_attributes = INVALID_FILE_ATTRIBUTES;

bool note_attributes_then_write(detail::PartialCopy& out, std::string_view piece) {
    for (const auto& entry : fs::directory_iterator(folder_being_written)) {
        temporary_attributes = GetFileAttributesW(entry.path().c_str());
    }
    return detail::write_to_copy(out, piece);
}

TEST(WindowsFilesTest, TemporaryFileIsHiddenAndTheCopyIsNot) {
    const TempDir dir;
    folder_being_written = dir.path();
    detail::set_piece_writer_for_testing(note_attributes_then_write);
    detail::write_file_atomically(dir / "copy.pdf", {"%PDF-1.4\n"});
    detail::set_piece_writer_for_testing(nullptr);

    ASSERT_NE(temporary_attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(temporary_attributes & FILE_ATTRIBUTE_HIDDEN);
    const DWORD copy = GetFileAttributesW((dir / "copy.pdf").c_str());
    ASSERT_NE(copy, INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(copy & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(read_file(dir / "copy.pdf"), "%PDF-1.4\n");
}

}  // namespace
}  // namespace nelvo
