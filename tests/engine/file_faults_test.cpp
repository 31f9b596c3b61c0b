// Faults of the file system under a repair: a full disk, a folder that may not
// be written, inputs that vanish or change while a batch runs. Each ends in
// FileError naming the path and the reason, or in the copy of what is there;
// no temporary file is left behind, an existing copy stays as it was, and no
// input is changed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "file_layer.h"
#include "pdf_repair.h"
#include "repair_plan.h"
#include "temp_dir.h"
#include "test_pdf.h"

#ifdef __linux__
#include <sys/mount.h>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
// Guards the code that needs fork, setuid and permission bits; without it the locked-folder test
// reports itself as skipped.
#define NELVO_POSIX 1
#endif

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

// A repairable input far larger than the small file system below, without
// the signature so that the copy has all three pieces.
std::string large_input() {
    // Overwriting the first five bytes in place keeps the length, so the later offsets do not
    // move. The 256 KiB of filler goes in before the last byte, which keeps the original ending
    // and makes the input four times the size of the 64 KiB file system.
    std::string data = worked_example();
    data.replace(0, 5, "XXXXX");
    data.insert(data.size() - 1, std::string(256 * 1024, 'z'));
    return data;
}

// The text a FileError must carry: the quoted path, then the reason.
std::string names_path_and_reason(const fs::path& path, const std::string& reason) {
    return "\"" + detail::path_text(path) + "\": " + reason;
}

// Runs `repair` and returns the FileError's text, or fails the test.
template <typename Repair>
std::string file_error_of(Repair repair, const fs::path& expected_path) {
    // Only FileError is caught: an exception of another type leaves this helper and fails the test
    // through gtest. When nothing is thrown the returned text is empty, so the caller's substring
    // check fails as well.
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
        // Mounting needs privileges that a test run often lacks, so a refusal is kept as text for
        // the skip message. errno is read at once, before another call can overwrite it.
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0) {
            mounted_ = true;
        } else {
            reason_ = std::strerror(errno);
        }
    }
    // The guard must be declared after the TempDir that holds the mount point: it is then
    // destroyed first, and the folder is an ordinary one again when its parent goes. MNT_DETACH
    // takes the mount out of the tree even if something still has it open.
    ~SmallFileSystem() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time.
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

    // The order matters: the first round must leave the folder empty, and the second then places
    // its older copy there. That short text fits in 64 KiB, while the repaired copy of the large
    // input cannot.
    for (const bool old_copy : {false, true}) {
        SCOPED_TRACE(old_copy ? "an older copy at the output path" : "no copy yet");
        if (old_copy) write_file(full / "in.pdf", OLD_COPY);
        const fs::path out = full / "in.pdf";
        const std::string text = file_error_of([&] { repair_pdf(dir / "in.pdf", out); }, out);
        EXPECT_THAT(text, HasSubstr(names_path_and_reason(out, "No space left on device")));
        if (old_copy) {
            // Listing the whole folder, rather than looking for one name, also catches a temporary
            // file left beside the copy under whatever name it was given.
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
// Running total over all pieces of one copy. It must be set back to 0 before each repair, or the
// limit would count bytes of the one before.
std::size_t bytes_written = 0;

// Writes until `bytes_before_failure` bytes of the copy are out, then fails
// the way a full disk does.
bool fail_part_way(std::ostream& out, std::string_view piece) {
    // The comparison comes before the subtraction because the values are unsigned and would wrap
    // around. With a limit of 7, a first piece of 5 bytes passes whole; of a second piece of 100
    // bytes, 2 are written and the call fails with the total at exactly 7.
    const std::size_t room =
        bytes_before_failure > bytes_written ? bytes_before_failure - bytes_written : 0;
    const std::size_t now = std::min(room, piece.size());
    out.write(piece.data(), static_cast<std::streamsize>(now));
    bytes_written += now;
    if (now == piece.size()) return true;
    // Set after the write, since stream output may change errno itself. The tests expect this
    // value back as the text "No space left on device".
    errno = ENOSPC;
    return false;
}

// Puts a writer in place for one scope. The setting is global to the process, so the destructor
// clears it even when an assertion leaves the test early, and later tests do not inherit the
// failing writer.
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
    // The same plan the repair is expected to follow gives the sizes of the three pieces, from
    // which the failure points below are worked out.
    const detail::RepairPlan plan = detail::plan_repair(input);
    const std::size_t copy_size = plan.prefix.size() + input.size() + plan.suffix.size();
    const fs::path out_dir = dir / "out";
    const fs::path out = out_dir / "in.pdf";

    struct Case {
        const char* where;
        std::size_t after;
    };
    // One limit for each piece of the copy plus both ends. Half of the input's size falls within
    // the filler, and `copy_size - 1` leaves out a single byte, so a copy that is complete but for
    // its end must be thrown away too.
    const Case cases[] = {
        {"before the first byte", 0},
        {"inside the header prefix", 7},
        {"inside the input's bytes", plan.prefix.size() + input.size() / 2},
        {"inside the new section", plan.prefix.size() + input.size() + 30},
        {"at the last byte", copy_size - 1},
    };
    const InjectedWriter injected(fail_part_way);
    for (const Case& c : cases) {
        for (const bool old_copy : {false, true}) {
            SCOPED_TRACE(std::string(c.where) + (old_copy ? ", older copy present" : ""));
            // Starts every round without the output folder, so that what is found there afterwards
            // comes from this round alone.
            fs::remove_all(out_dir);
            if (old_copy) {
                fs::create_directory(out_dir);
                write_file(out, OLD_COPY);
            }
            bytes_before_failure = c.after;
            bytes_written = 0;
            const std::string text = file_error_of([&] { repair_pdf(dir / "in.pdf", out); }, out);
            EXPECT_THAT(text, HasSubstr(names_path_and_reason(out, "No space left on device")));
            // The count shows that the failure came at the intended place; a smaller one would
            // mean that the repair had failed for another reason before the limit was reached.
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
    // The last round above left an older copy at the output path, so this success also shows that
    // copy being replaced. The limit equals the size of the copy: the final piece fits exactly and
    // counts as written.
    bytes_written = 0;
    EXPECT_TRUE(repair_pdf(dir / "in.pdf", out).repaired);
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
    // Turns each outcome into text, because a string can cross the pipe from the child while an
    // exception cannot. gtest checks made in the child would be lost to the parent, so the caller
    // compares the text instead.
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
    // An ordinary user is already refused by the permission bits, so no child process is needed.
    if (::geteuid() != 0) return run();

    int channel[2];
    if (::pipe(channel) != 0) return "skip: no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "skip: cannot fork";
    if (child == 0) {
        ::close(channel[0]);
        constexpr uid_t NOBODY = 65534;
        // The order is fixed: the supplementary groups and the group id can only be changed while
        // still root, so the user id goes last. If one step fails, `repair` is not run at all, as
        // root would write into the folder regardless.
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
    // The read returns 0 once no write end is left open, which is why the parent has closed its
    // own above; otherwise this loop would wait forever. Reading comes before waitpid so that the
    // child cannot block on a full pipe. A child that dies early yields an empty text, which fails
    // the caller's check.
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

    // The message is expected to name what could not be made: for the path below `sub` that is the
    // folder, not the file that would go into it.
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
    // Without the write permission a user other than root could not delete the copy inside, and
    // the temporary folder could not be cleared away.
    fs::permissions(locked, fs::perms::owner_all);
#endif
}

// ---------------------------------------------------------------------------
// Inputs removed or replaced while a batch runs.

TEST(FileFaultsTest, InputChangedWhileTheBatchRuns) {
    const std::string first = worked_example();
    // Other object numbers than in the first input, so that a copy made from content read before
    // the change would differ from the expected one.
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
        // Both callables may reach this more than once; the flag lets the change happen a single
        // time. Removing the file first also makes room for the folder that takes its name in the
        // last case.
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
            // The start line is the latest moment the test can act before b.pdf is read: the
            // change happens inside the sink, and the batch goes on only after it returns.
            if (c.moment == Moment::on_start_line && line == "Repairing b.pdf...") change();
        };
        const ProgressCallback progress = [&](int done, int) {
            if (c.moment == Moment::after_progress && done == 1) change();
        };
        const auto run = [&] { return batch_repair({a, b, c3}, out, progress, {}, log); };

        if (*c.reason != '\0') {
            const std::string text = file_error_of(run, b);
            EXPECT_THAT(text, HasSubstr(names_path_and_reason(b, c.reason)));
            EXPECT_EQ(lines.back(), "Repairing b.pdf...");
            EXPECT_THAT(entry_names(out), ElementsAre("a.pdf"));
        } else {
            const BatchResults results = run();
            ASSERT_EQ(results.size(), 3u);
            EXPECT_TRUE(results[1].second.repaired);
            // Planned from the replacement, not from the content the batch was started with: the
            // copy must match what stood at the path when its turn came.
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

}  // namespace
}  // namespace nelvo
