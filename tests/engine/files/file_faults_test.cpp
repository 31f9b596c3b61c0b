// Faults of the file system under a repair: a full disk, a folder that may not
// be written, inputs that vanish or change while a batch runs. Each ends in
// FileError naming the path and the reason, or in the copy of what is there;
// no temporary file is left behind, an existing copy stays as it was, and no
// input is changed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "atomic_write.h"
#include "expected_notes.h"
#include "files_testing.h"
#include "input_file.h"
#include "messages.h"
#include "output_names.h"
#include "path_text.h"
#include "pdf_repair.h"
#include "repair_plan.h"
#include "report_lines.h"
#include "temp_dir.h"
#include "test_pdf.h"
#include "unfinished_copies.h"

#ifdef __linux__
#include <sys/mount.h>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#define NELVO_POSIX 1
#endif

namespace nelvo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::entry_names;
using ::testing::HasSubstr;
using testing::read_file;
using ::testing::StartsWith;
using testing::TempDir;
using testing::worked_example;
using testing::write_file;

// A repairable input far larger than the small file system below, and than
// the buffer that copies an input's bytes, without the signature so that the
// copy has all three pieces.
std::string large_input() {
    std::string data = worked_example();
    data.replace(0, 5, "XXXXX");
    data.insert(data.size() - 1, std::string(5 << 19, 'z'));
    return data;
}

// The text a FileError must carry: the quoted path, then the reason.
std::string names_path_and_reason(const fs::path& path, const std::string& reason) {
    return "\"" + detail::path_text(path) + "\": " + reason;
}

// Runs `repair` and returns the FileError's text, or fails the test.
template <typename Repair>
std::string file_error_of(Repair repair, const fs::path& expected_path) {
    try {
        repair();
    } catch (const FileError& error) {
        EXPECT_EQ(error.path(), expected_path);
        return error.what();
    }
    ADD_FAILURE() << "no FileError";
    return {};
}

const std::string OLD_COPY = "an older copy, which must survive a failed write\n";

// ---------------------------------------------------------------------------
// A full file system, the real one where the test may mount a small tmpfs.

#ifdef __linux__
class SmallFileSystem {
public:
    explicit SmallFileSystem(const fs::path& folder) : folder_(folder) {
        fs::create_directory(folder);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0) {
            mounted_ = true;
        } else {
            reason_ = std::strerror(errno);
        }
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }

private:
    fs::path folder_;
    bool mounted_ = false;
    std::string reason_;
};
#endif

TEST(FileFaultsTest, FullFileSystemLeavesNothingAndKeepsTheOldCopy) {
#ifndef __linux__
    GTEST_SKIP() << "mounting a small file system is only done on Linux; the injected write "
                    "failure below covers a full disk";
#else
    TempDir dir;
    const std::string input = large_input();
    write_file(dir / "in.pdf", input);
    const fs::path full = dir / "full";
    const SmallFileSystem tmpfs(full);
    if (!tmpfs.mounted()) {
        GTEST_SKIP() << "cannot mount a 64 KiB tmpfs here (" << tmpfs.reason()
                     << "); the injected write failure covers a full disk";
    }

    for (const bool old_copy : {false, true}) {
        SCOPED_TRACE(old_copy ? "an older copy at the output path" : "no copy yet");
        if (old_copy) write_file(full / "in.pdf", OLD_COPY);
        const fs::path out = full / "in.pdf";
        const std::string text = file_error_of([&] { repair_pdf(dir / "in.pdf", out); }, out);
        EXPECT_THAT(text, HasSubstr(names_path_and_reason(out, "No space left on device")));
        if (old_copy) {
            EXPECT_THAT(entry_names(full), ElementsAre("in.pdf"));
            EXPECT_EQ(read_file(out), OLD_COPY);
        } else {
            EXPECT_THAT(entry_names(full), ElementsAre());
        }
    }
    EXPECT_EQ(read_file(dir / "in.pdf"), input);
#endif
}

// ---------------------------------------------------------------------------
// The same failure injected through the file layer, at every point of the copy.

std::size_t bytes_before_failure = 0;
std::size_t bytes_written = 0;

// Writes until `bytes_before_failure` bytes of the copy are out, then fails
// the way a full disk does.
bool fail_part_way(detail::PartialCopy& out, std::string_view piece) {
    const std::size_t room =
        bytes_before_failure > bytes_written ? bytes_before_failure - bytes_written : 0;
    const std::size_t now = std::min(room, piece.size());
    if (!detail::write_to_copy(out, piece.substr(0, now))) return false;
    bytes_written += now;
    if (now == piece.size()) return true;
    errno = ENOSPC;
    return false;
}

class InjectedWriter {
public:
    explicit InjectedWriter(detail::PieceWriter writer) {
        detail::set_piece_writer_for_testing(writer);
    }
    ~InjectedWriter() { detail::set_piece_writer_for_testing(nullptr); }
    InjectedWriter(const InjectedWriter&) = delete;
    InjectedWriter& operator=(const InjectedWriter&) = delete;
};

TEST(FileFaultsTest, WriteFailingPartWayLeavesNothingAndKeepsTheOldCopy) {
    TempDir dir;
    const std::string input = large_input();
    write_file(dir / "in.pdf", input);
    const detail::RepairPlan plan = detail::plan_repair(input);
    const std::size_t copy_size = plan.prefix.size() + input.size() + plan.suffix.size();
    const fs::path out_dir = dir / "out";
    const fs::path out = out_dir / "in.pdf";

    struct Case {
        const char* where;
        std::size_t after;
    };
    const Case cases[] = {
        {"before the first byte", 0},
        {"inside the header prefix", 7},
        {"inside the input's bytes", plan.prefix.size() + 1000},
        {"inside the input's bytes, past the first block", plan.prefix.size() + input.size() / 2},
        {"inside the new section", plan.prefix.size() + input.size() + 30},
        {"at the last byte", copy_size - 1},
    };
    const InjectedWriter injected(fail_part_way);
    for (const Case& c : cases) {
        for (const bool old_copy : {false, true}) {
            SCOPED_TRACE(std::string(c.where) + (old_copy ? ", older copy present" : ""));
            fs::remove_all(out_dir);
            if (old_copy) {
                fs::create_directory(out_dir);
                write_file(out, OLD_COPY);
            }
            bytes_before_failure = c.after;
            bytes_written = 0;
            const std::string text = file_error_of([&] { repair_pdf(dir / "in.pdf", out); }, out);
            EXPECT_THAT(text, HasSubstr(names_path_and_reason(out, "No space left on device")));
            EXPECT_EQ(bytes_written, c.after);
            if (old_copy) {
                EXPECT_THAT(entry_names(out_dir), ElementsAre("in.pdf"));
                EXPECT_EQ(read_file(out), OLD_COPY);
            } else {
                EXPECT_THAT(entry_names(out_dir), ElementsAre());
            }
        }
    }
    EXPECT_EQ(read_file(dir / "in.pdf"), input);

    // With room for the whole copy, the same writer lets it through.
    bytes_before_failure = copy_size;
    bytes_written = 0;
    EXPECT_TRUE(repair_pdf(dir / "in.pdf", out).repaired());
    EXPECT_EQ(read_file(out), plan.prefix + input + plan.suffix);
}

// ---------------------------------------------------------------------------
// A folder the user may not write into.

#ifdef NELVO_POSIX
// Runs `repair` as the unprivileged user "nobody" in a child process when the
// test runs as root (root writes anywhere); returns the FileError's text, or
// "skip: ..." when privileges cannot be dropped here.
template <typename Repair>
std::string file_error_as_unprivileged_user(Repair repair) {
    const auto run = [&]() -> std::string {
        try {
            repair();
        } catch (const FileError& error) {
            return error.what();
        } catch (const std::exception& error) {
            return std::string("other exception: ") + error.what();
        }
        return "no error";
    };
    if (::geteuid() != 0) return run();

    int channel[2];
    if (::pipe(channel) != 0) return "skip: no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "skip: cannot fork";
    if (child == 0) {
        ::close(channel[0]);
        constexpr uid_t NOBODY = 65534;
        const std::string text =
            ::setgroups(0, nullptr) == 0 && ::setgid(NOBODY) == 0 && ::setuid(NOBODY) == 0
                ? run()
                : "skip: cannot drop root's privileges here";
        [[maybe_unused]] const ssize_t sent = ::write(channel[1], text.data(), text.size());
        ::_exit(0);  // no destructors: the folders belong to the parent
    }
    ::close(channel[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}
#endif

TEST(FileFaultsTest, FolderWithoutWritePermission) {
#ifndef NELVO_POSIX
    GTEST_SKIP() << "permission bits are tested on POSIX systems only";
#else
    TempDir dir;
    const std::string input = worked_example();
    write_file(dir / "in.pdf", input);
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    write_file(locked / "in.pdf", OLD_COPY);
    fs::permissions(locked / "in.pdf", fs::perms::all);  // the copy itself may be written
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);

    struct Case {
        fs::path output;
        std::string text;
    };
    const Case cases[] = {
        // Replacing the copy needs a new file beside it, which the folder refuses.
        {locked / "in.pdf",
         "Cannot write " + names_path_and_reason(locked / "in.pdf", "Permission denied")},
        {locked / "new.pdf",
         "Cannot write " + names_path_and_reason(locked / "new.pdf", "Permission denied")},
        {locked / "sub" / "in.pdf",
         "Cannot create the folder " + names_path_and_reason(locked / "sub", "Permission denied")},
    };
    for (const Case& c : cases) {
        const std::string text =
            file_error_as_unprivileged_user([&] { repair_pdf(dir / "in.pdf", c.output); });
        if (text.starts_with("skip: ")) GTEST_SKIP() << "running as root, and " << text.substr(6);
        EXPECT_THAT(text, HasSubstr(c.text)) << c.output;
    }
    EXPECT_THAT(entry_names(locked), ElementsAre("in.pdf"));
    EXPECT_EQ(read_file(locked / "in.pdf"), OLD_COPY);
    EXPECT_EQ(read_file(dir / "in.pdf"), input);
    fs::permissions(locked, fs::perms::owner_all);
#endif
}

// ---------------------------------------------------------------------------
// Inputs removed or replaced while a batch runs.

TEST(FileFaultsTest, InputChangedWhileTheBatchRuns) {
    const std::string first = worked_example();
    const std::string replacement =
        "%PDF-1.3\n" + testing::catalog(7, 8) + testing::page_tree(8, 9);
    const std::string third = "third";

    enum class Change { removed, replaced, made_a_folder };
    enum class Moment { after_progress, on_start_line };
    struct Case {
        const char* what;
        Change change;
        Moment moment;
        const char* reason;  // empty: the batch completes
    };
    const Case cases[] = {
        {"removed after the first file", Change::removed, Moment::after_progress,
         "No such file or directory"},
        {"removed once announced", Change::removed, Moment::on_start_line,
         "No such file or directory"},
        {"replaced after the first file", Change::replaced, Moment::after_progress, ""},
        {"replaced once announced", Change::replaced, Moment::on_start_line, ""},
        {"a folder in its place", Change::made_a_folder, Moment::on_start_line,
         "it is a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path a = dir / "a.pdf", b = dir / "b.pdf", c3 = dir / "c.pdf";
        write_file(a, first);
        write_file(b, first);
        write_file(c3, third);
        const fs::path out = dir / "out";

        bool changed = false;
        const auto change = [&] {
            if (changed) return;
            changed = true;
            fs::remove(b);
            if (c.change == Change::replaced) write_file(b, replacement);
            if (c.change == Change::made_a_folder) fs::create_directory(b);
        };
        std::vector<std::string> lines;
        const LogSink log = [&](const std::string& line) {
            lines.push_back(line);
            if (c.moment == Moment::on_start_line && line == "Repairing b.pdf...") change();
        };
        const ProgressCallback progress = [&](int done, int) {
            if (c.moment == Moment::after_progress && done == 1) change();
        };
        const auto run = [&] { return batch_repair({a, b, c3}, out, progress, {}, log); };

        if (*c.reason != '\0') {
            // That file's result, and the batch goes on.
            const BatchResults results = run();
            ASSERT_EQ(results.size(), 3u);
            EXPECT_THAT(results[1].second.reasons, ElementsAre(Reason::input_unreadable));
            EXPECT_EQ(results[1].second.figures.system_reason, c.reason);
            EXPECT_EQ(lines.back(), "Repairing c.pdf...");
            EXPECT_THAT(entry_names(out), ElementsAre("a.pdf"));
        } else {
            const BatchResults results = run();
            ASSERT_EQ(results.size(), 3u);
            EXPECT_TRUE(results[1].second.repaired());
            const detail::RepairPlan plan = detail::plan_repair(replacement);
            EXPECT_EQ(read_file(out / "b.pdf"), plan.prefix + replacement + plan.suffix);
            EXPECT_EQ(read_file(b), replacement);
            EXPECT_THAT(entry_names(out), ElementsAre("a.pdf", "b.pdf"));
        }
        const detail::RepairPlan plan = detail::plan_repair(first);
        EXPECT_EQ(read_file(out / "a.pdf"), plan.prefix + first + plan.suffix);
        EXPECT_EQ(read_file(a), first);
        EXPECT_EQ(read_file(c3), third);
    }
}

// ---------------------------------------------------------------------------
// Inputs that are no regular file: refused before anything could block.

#ifdef NELVO_POSIX
TEST(FileFaultsTest, OnlyRegularFilesAreRead) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (dir / "socket.pdf").string();
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    fs::create_directory(dir / "folder.pdf");
    fs::create_symlink("/dev/zero", dir / "zero.pdf");

    struct Case {
        fs::path input;
        std::string reason;
    };
    const std::string not_regular =
        "it is not a regular file (a device, a pipe or a socket), so it is not read";
    const Case cases[] = {
        {dir / "pipe.pdf", not_regular}, {dir / "socket.pdf", not_regular},
        {"/dev/zero", not_regular},      {"/dev/null", not_regular},
        {dir / "zero.pdf", not_regular}, {dir / "folder.pdf", "it is a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.string());
        auto repair = std::async(std::launch::async, [&] {
            return file_error_of([&] { repair_pdf(c.input, dir / "out" / "copy.pdf"); }, c.input);
        });
        if (repair.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Let a reader blocked on the pipe go, so that the test can end.
            const int writer = ::open((dir / "pipe.pdf").c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            repair.wait();
            ADD_FAILURE() << "the read blocked";
            continue;
        }
        EXPECT_EQ(repair.get(), "Cannot read " + names_path_and_reason(c.input, c.reason));
    }
    ::close(listener);
    EXPECT_FALSE(fs::exists(dir / "out"));
}
#endif

// ---------------------------------------------------------------------------
// The copy's permission bits, and its temporary file while it is written.

#ifdef NELVO_POSIX
fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions(); }

std::vector<std::string> names_seen_while_writing;
std::vector<fs::perms> modes_seen_while_writing;
fs::path folder_being_written;

bool look_at_the_folder(detail::PartialCopy& out, std::string_view piece) {
    for (const auto& entry : fs::directory_iterator(folder_being_written)) {
        names_seen_while_writing.push_back(entry.path().filename().string());
        modes_seen_while_writing.push_back(entry.status().permissions());
    }
    return detail::write_to_copy(out, piece);
}

TEST(FileFaultsTest, CopyTakesTheInputsPermissionBits) {
    TempDir dir;
    const mode_t umask_before = ::umask(077);
    using fs::perms;
    const perms cases[] = {
        perms::owner_read | perms::owner_write,
        perms::owner_read | perms::owner_write | perms::group_read | perms::others_read,
        perms::owner_all | perms::group_read | perms::group_exec,
        perms::owner_read | perms::group_read | perms::others_read,
    };
    int i = 0;
    for (const perms mode : cases) {
        const fs::path input = dir / ("in" + std::to_string(i) + ".pdf");
        const fs::path copy = dir / "out" / ("in" + std::to_string(i++) + ".pdf");
        write_file(input, worked_example());
        fs::permissions(input, mode);
        ASSERT_TRUE(repair_pdf(input, copy).repaired());
        EXPECT_EQ(mode_of(copy), mode) << copy;
    }
    ::umask(umask_before);
}

TEST(FileFaultsTest, TemporaryFileSaysWhatItIsAndIsPrivate) {
    TempDir dir;
    write_file(dir / "in.pdf", worked_example());
    fs::permissions(dir / "in.pdf", fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::others_read);
    folder_being_written = dir / "out";
    fs::create_directory(folder_being_written);
    names_seen_while_writing.clear();
    modes_seen_while_writing.clear();
    {
        const InjectedWriter injected(look_at_the_folder);
        ASSERT_TRUE(repair_pdf(dir / "in.pdf", dir / "out" / "in.pdf").repaired());
    }
    ASSERT_FALSE(names_seen_while_writing.empty());
    const std::string prefix = ".nelvo-unfinished-copy-" + std::to_string(::getpid()) + "-";
    for (std::size_t k = 0; k < names_seen_while_writing.size(); ++k) {
        EXPECT_THAT(names_seen_while_writing[k], StartsWith(prefix));
        EXPECT_EQ(modes_seen_while_writing[k], fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_THAT(entry_names(dir / "out"), ElementsAre("in.pdf"));
}

// A process id that no process has now: a child that has ended.
pid_t gone_process_id() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(FileFaultsTest, TemporaryFilesOfKilledRunsGoWhenTheNextBatchWritesThere) {
    TempDir dir;
    write_file(dir / "in.pdf", worked_example());
    fs::create_directory(dir / "out");
    const std::string gone = std::to_string(gone_process_id());
    const std::string running = std::to_string(::getppid());  // the test's parent lives
    const std::vector<std::string> left = {
        ".nelvo-unfinished-copy-" + gone + "-17.tmp",
        ".nelvo-unfinished-copy-" + running + "-18.tmp",
        ".nelvo-unfinished-copy-" + std::to_string(::getpid()) + "-19.tmp",
        ".nelvo-unfinished-copy-x-20.tmp",
        "notes.tmp",
    };
    for (const std::string& name : left) write_file(dir / "out" / name, "partial");
    fs::create_directory(dir / "out" / (".nelvo-unfinished-copy-" + gone + "-21.tmp"));

    // A batch stopped before its first file writes nothing, and so removes
    // nothing.
    EXPECT_TRUE(batch_repair({dir / "in.pdf"}, dir / "out", {}, [] { return true; }).empty());
    EXPECT_EQ(entry_names(dir / "out").size(), left.size() + 1);

    ASSERT_EQ(batch_repair({dir / "in.pdf"}, dir / "out").size(), 1u);
    std::vector<std::string> expected(left.begin() + 1, left.end());
    expected.push_back(".nelvo-unfinished-copy-" + gone + "-21.tmp");
    expected.push_back("in.pdf");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entry_names(dir / "out"), expected);
}

// ---------------------------------------------------------------------------
// A second signal: the copy being written goes at once.

TEST(FileFaultsTest, UnfinishedCopyCanBeRemovedFromASignalHandler) {
    TempDir dir;
    write_file(dir / "in.pdf", worked_example());
    folder_being_written = dir / "out";
    fs::create_directory(folder_being_written);
    names_seen_while_writing.clear();
    const auto remove_then_write = [](detail::PartialCopy& out, std::string_view piece) {
        detail::remove_unfinished_copy_now();
        names_seen_while_writing.push_back("removed");
        return detail::write_to_copy(out, piece);
    };
    {
        const InjectedWriter injected(remove_then_write);
        // The rename finds no temporary file any more.
        EXPECT_THROW(repair_pdf(dir / "in.pdf", dir / "out" / "in.pdf"), FileError);
    }
    EXPECT_FALSE(names_seen_while_writing.empty());
    EXPECT_THAT(entry_names(dir / "out"), ElementsAre());
    detail::remove_unfinished_copy_now();  // with nothing being written: nothing happens
    detail::resume_copies_for_testing();
}

// A handler on another thread than the writer's, at any moment of the write:
// once it has removed the copy under way, no temporary file appears any more,
// not even one the writer was creating just then.
TEST(FileFaultsTest, UnfinishedCopyRemovedFromAnotherThreadStaysGone) {
    TempDir dir;
    const fs::path copy = dir / "copy.pdf";
    const std::string data(64 * 1024, 'x');
    const auto temporary_files = [&] {
        std::vector<std::string> names = entry_names(dir.path());
        std::erase(names, "copy.pdf");
        return names;
    };
    for (int round = 0; round < 200; ++round) {
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            while (!stop.load()) {
                try {
                    detail::write_file_atomically(copy, {data});
                } catch (const FileError&) {
                    // the temporary file was removed before its rename
                }
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(round * 7 % 300));
        detail::remove_unfinished_copy_now();
        // Time for a writer that raced with the removal to create its file.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::vector<std::string> left = temporary_files();
        stop.store(true);
        detail::resume_copies_for_testing();
        writer.join();
        ASSERT_THAT(left, ElementsAre()) << "round " << round;
    }
}
#endif

// ---------------------------------------------------------------------------
// An input that changes while it is repaired: another program writes to it
// or puts another file in its place after the plan has read it, before its
// copy has its name.

TEST(FileFaultsTest, InputChangedDuringItsRepairIsAFailLineAndTheBatchGoesOn) {
    const std::string input = large_input();
    enum class Change { grown, shrunk, touched, renamed_over };
    struct Case {
        const char* what;
        Change change;
    };
    const Case cases[] = {
        {"grown", Change::grown},
        {"shrunk", Change::shrunk},
        {"a new time of last change", Change::touched},
#ifndef _WIN32
        // Windows may keep the name of a file open in a program from going to
        // another file (Wine always does); InputFileTest shows that the
        // change is seen where it is let happen.
        {"another file renamed over it", Change::renamed_over},
#endif
    };
    for (const Case& c : cases) {
        for (const bool buffered : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (buffered ? ", buffered copy" : ""));
            detail::set_buffered_copy_for_testing(buffered);
            TempDir dir;
            const fs::path a = dir / "a.pdf", b = dir / "b.pdf", c3 = dir / "c.pdf";
            for (const fs::path& path : {a, b, c3}) write_file(path, input);
            const fs::path out = dir / "out";
            fs::create_directory(out);
            write_file(out / "b.pdf", OLD_COPY);

            // Changed once its plan is made, as the line before its copy is
            // logged.
            const auto change = [&] {
                switch (c.change) {
                    case Change::grown: {
                        std::ofstream(b, std::ios::binary | std::ios::app) << "more bytes\n";
                        break;
                    }
                    case Change::shrunk:
                        fs::resize_file(b, input.size() / 3);
                        break;
                    case Change::touched:
                        fs::last_write_time(b, fs::last_write_time(b) + std::chrono::seconds(3));
                        break;
                    case Change::renamed_over:
                        write_file(dir / "new.pdf", input);
                        fs::last_write_time(dir / "new.pdf", fs::last_write_time(b));
                        fs::rename(dir / "new.pdf", b);
                        break;
                }
            };
            std::vector<std::string> lines;
            bool on_b = false;
            const LogSink log = [&](const std::string& line) {
                lines.push_back(line);
                if (line.starts_with("Repairing ")) on_b = line == "Repairing b.pdf...";
                if (on_b && line == expected::root_log_line(3, 1)) change();
            };
            const BatchResults results =
                batch_repair({a, b, c3}, out, {}, {}, log, ExistingFiles::replace);
            detail::set_buffered_copy_for_testing(false);

            ASSERT_EQ(results.size(), 3u);
            EXPECT_TRUE(results[0].second.repaired());
            EXPECT_FALSE(results[1].second.repaired());
            EXPECT_FALSE(results[1].second.output_path);
            EXPECT_THAT(messages::note_texts(results[1].second),
                        ElementsAre(expected::input_changed_note()));
            EXPECT_EQ(report::result_line(b, results[1].second),
                      "FAIL b.pdf -- " + expected::input_changed_note());
            EXPECT_TRUE(results[2].second.repaired());
            const detail::RepairPlan plan = detail::plan_repair(input);
            EXPECT_EQ(read_file(out / "a.pdf"), plan.prefix + input + plan.suffix);
            EXPECT_EQ(read_file(out / "b.pdf"), OLD_COPY);
            EXPECT_EQ(read_file(out / "c.pdf"), plan.prefix + input + plan.suffix);
            EXPECT_THAT(entry_names(out), ElementsAre("a.pdf", "b.pdf", "c.pdf"));
            EXPECT_THAT(lines, ElementsAre("Repairing a.pdf...", expected::root_log_line(3, 1),
                                           "Repairing b.pdf...", expected::root_log_line(3, 1),
                                           "Repairing c.pdf...", expected::root_log_line(3, 1)));
        }
    }
}

// A file shortened while its bytes are seen in place, where they are mapped
// rather than read: the bytes that went would end the process with SIGBUS.
// It is a FAIL line like any other change, whether the copy was being
// written meanwhile (a large input) or not yet (a small one).
fs::path shortened_in_place;
std::atomic<bool> shorten_once{false};

[[maybe_unused]] void shorten_now() {  // not on Windows, where nothing is mapped
    if (shorten_once.exchange(false)) fs::resize_file(shortened_in_place, 100);
}

TEST(FileFaultsTest, InputShortenedWhileSeenInPlaceIsAFailLine) {
#ifdef _WIN32
    GTEST_SKIP() << "inputs are only read, never mapped, on Windows";
#else
    const std::string large = large_input();
    const std::string small = testing::repairable_with_filler(300'000);
    for (const std::string* input : {&large, &small}) {
        SCOPED_TRACE(input == &large ? "a large input" : "a small input");
        TempDir dir;
        const fs::path a = dir / "a.pdf", b = dir / "b.pdf";
        write_file(a, *input);
        write_file(b, *input);
        const fs::path out = dir / "out";
        shortened_in_place = a;
        shorten_once = true;
        detail::set_in_place_hook_for_testing(shorten_now);
        const BatchResults results = batch_repair({a, b}, out);
        detail::set_in_place_hook_for_testing(nullptr);

        ASSERT_EQ(results.size(), 2u);
        EXPECT_FALSE(shorten_once);
        EXPECT_THAT(messages::note_texts(results[0].second),
                    ElementsAre(expected::input_changed_note()));
        EXPECT_FALSE(results[0].second.output_path);
        EXPECT_TRUE(results[1].second.repaired());
        EXPECT_THAT(entry_names(out), ElementsAre("b.pdf"));
    }
#endif
}

// A large input's copy is begun before its plan is done. When the plan then
// finds nothing to repair, nothing of that copy stays: no temporary file, no
// folder made for it, and no failure of the writing either (a full disk
// does not turn a FAIL line into an error).
TEST(FileFaultsTest, CopyBegunForAnInputThatGetsNoneLeavesNothing) {
    TempDir dir;
    // Objects, but none that is a document's root, nor pages to keep.
    std::string unrepairable = large_input();
    for (const std::string_view word : {"Catalog", "Pages", "Page"}) {
        for (std::size_t at = unrepairable.find(word); at != std::string::npos;
             at = unrepairable.find(word, at + 1)) {
            unrepairable[at] = 'Q';
        }
    }
    ASSERT_GE(unrepairable.size(), 2u << 20);
    write_file(dir / "in.pdf", unrepairable);
    const detail::RepairPlan plan = detail::plan_repair(unrepairable);
    ASSERT_FALSE(plan.repaired() || plan.partly_recovered());

    const fs::path deep = dir / "new" / "deeper" / "in.pdf";
    const RepairResult result = repair_pdf(dir / "in.pdf", deep);
    EXPECT_EQ(messages::note_texts(result), messages::note_texts(plan));
    EXPECT_FALSE(result.output_path);
    EXPECT_FALSE(fs::exists(dir / "new"));
    EXPECT_THAT(entry_names(dir.path()), ElementsAre("in.pdf"));
#ifdef __linux__
    const fs::path full = dir / "full";
    const SmallFileSystem tmpfs(full);
    if (!tmpfs.mounted())
        GTEST_SKIP() << "cannot mount a 64 KiB tmpfs here (" << tmpfs.reason() << ")";
    const RepairResult on_full = repair_pdf(dir / "in.pdf", full / "sub" / "in.pdf");
    EXPECT_EQ(messages::note_texts(on_full), messages::note_texts(plan));
    EXPECT_THAT(entry_names(full), ElementsAre());
#endif
    EXPECT_EQ(read_file(dir / "in.pdf"), unrepairable);
}

// ---------------------------------------------------------------------------
// An input larger than the memory available.

class PlanMemoryLimit {
public:
    explicit PlanMemoryLimit(std::uint64_t bytes) {
        detail::set_plan_memory_limit_for_testing(bytes);
    }
    ~PlanMemoryLimit() { detail::set_plan_memory_limit_for_testing(std::nullopt); }
    PlanMemoryLimit(const PlanMemoryLimit&) = delete;
    PlanMemoryLimit& operator=(const PlanMemoryLimit&) = delete;
};

TEST(FileFaultsTest, InputTooLargeForTheMemoryIsAFailLineAndTheBatchGoesOn) {
    TempDir dir;
    const std::string large = large_input();
    write_file(dir / "large.pdf", large);
    write_file(dir / "small.pdf", worked_example());
    std::vector<std::string> lines;
    const PlanMemoryLimit limit(large.size() - 1);
    const BatchResults results =
        batch_repair({dir / "large.pdf", dir / "small.pdf"}, dir / "out", {}, {},
                     [&](const std::string& line) { lines.push_back(line); });
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].second.repaired());
    EXPECT_THAT(messages::note_texts(results[0].second),
                ElementsAre(expected::too_large_note(large.size())));
    EXPECT_THAT(expected::too_large_note(large.size()),
                HasSubstr(messages::format_count(large.size()) + " bytes"));
    EXPECT_TRUE(results[1].second.repaired());
    EXPECT_THAT(lines, ElementsAre("Repairing large.pdf...", "Repairing small.pdf...",
                                   expected::root_log_line(3, 1)));
    EXPECT_THAT(entry_names(dir / "out"), ElementsAre("small.pdf"));
}

}  // namespace
}  // namespace nelvo
