// Files protected by a password on the command line: the password from a
// file, from standard input, and typed on a terminal, and never printed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "messages.h"
#include "outcome.h"
#include "program_run.h"
#include "readers.h"
#include "temp_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace nelvo {
namespace {

namespace fs = std::filesystem;
using testing::argument;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ProgramArgument;
using testing::ProgramRun;
using testing::TempDir;

const std::string PASSWORD = "secret";
const std::string NEEDS_PASSWORD = "FAIL enc.pdf -- " + messages::note_text(Reason::needs_password);

// A damaged protected file whose objects lie in object streams, so that
// nothing of it can be read without the password: qpdf's AES-256 copy of a
// fixture, cut before its last "startxref".
class CliPasswordTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::tool_runs("qpdf --version")) GTEST_SKIP() << "qpdf is needed on the PATH";
        const fs::path source = fs::path(NELVO_TEST_DATA_DIR) / "ghostscript.pdf";
        const testing::ToolRun made = testing::run_tool(
            dir_.path(), "qpdf --encrypt " + PASSWORD + " owner 256 -- --object-streams=generate " +
                             testing::quoted(source) + " " +
                             testing::quoted(dir_.path() / "whole.pdf"));
        ASSERT_EQ(made.status, 0) << made.output;
        const std::string whole = testing::read_file(dir_.path() / "whole.pdf");
        const std::size_t cut = whole.rfind("startxref");
        ASSERT_NE(cut, std::string::npos);
        testing::write_file(dir_.path() / "enc.pdf", whole.substr(0, cut));
    }

    ProgramRun run(std::vector<std::string> arguments,
                   const std::optional<std::string>& input = std::nullopt) {
        std::vector<ProgramArgument> native = {argument("-o"), argument("out")};
        for (const std::string& text : arguments) native.push_back(argument(text));
        return testing::run_program(NELVO_CLI_PATH, native, dir_.path(), input);
    }

    TempDir dir_;
};

// Neither stream shows the password, whatever happened.
void expect_password_unprinted(const ProgramRun& result, const std::string& password) {
    EXPECT_THAT(result.out, Not(HasSubstr(password)));
    EXPECT_THAT(result.err, Not(HasSubstr(password)));
}

TEST_F(CliPasswordTest, RepairsWithThePasswordFromAFile) {
    testing::write_file(dir_.path() / "password.txt",
                        PASSWORD + "\r\nthe second line is no part\n");
    const ProgramRun result = run({"--password-file", "password.txt", "enc.pdf"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("\nOK  enc.pdf -- "));
    EXPECT_TRUE(fs::exists(dir_.path() / "out" / "enc.pdf"));
    expect_password_unprinted(result, PASSWORD);
}

TEST_F(CliPasswordTest, RepairsWithThePasswordFromStandardInput) {
    const ProgramRun result = run({"--password-file", "-", "enc.pdf"}, PASSWORD + "\n");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("\nOK  enc.pdf -- "));
    expect_password_unprinted(result, PASSWORD);
}

// Without a terminal to ask again, a wrong password skips each file once,
// with a line that says so, and the file gets the note of a missing one.
TEST_F(CliPasswordTest, AWrongPasswordFileSkipsEachFileWithoutATerminal) {
    fs::copy_file(dir_.path() / "enc.pdf", dir_.path() / "enc2.pdf");
    const std::string wrong = "not-the-password";
    testing::write_file(dir_.path() / "password.txt", wrong + "\n");
    const ProgramRun result = run({"--password-file", "password.txt", "enc.pdf", "enc2.pdf"});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("The password from --password-file is not right for enc.pdf, "
                                      "and there is no terminal to ask for another: it is "
                                      "skipped.\n"));
    EXPECT_THAT(result.out, HasSubstr("\n" + NEEDS_PASSWORD + "\n"));
    EXPECT_THAT(result.out, HasSubstr("\nFAIL enc2.pdf -- " +
                                      messages::note_text(Reason::needs_password) + "\n"));
    EXPECT_FALSE(fs::exists(dir_.path() / "out" / "enc.pdf"));
    expect_password_unprinted(result, wrong);
}

TEST_F(CliPasswordTest, WithoutPasswordOrTerminalTheFileNeedsOne) {
    const ProgramRun result = run({"enc.pdf"});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("\n" + NEEDS_PASSWORD + "\n"));
    EXPECT_THAT(result.out + result.err, Not(HasSubstr("Password for")));
}

// Needs no protected file, so it runs wherever the program does.
TEST(CliPasswordFileTest, AnUnreadablePasswordFileIsAFailureBeforeTheBatch) {
    TempDir dir;
    testing::write_file(dir.path() / "enc.pdf", "%PDF-1.7\n");
    const ProgramRun result =
        testing::run_program(NELVO_CLI_PATH,
                             {argument("-o"), argument("out"), argument("--password-file"),
                              argument("missing.txt"), argument("enc.pdf")},
                             dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, HasSubstr("missing.txt"));
}

#ifdef __linux__
// The program on a pseudo-terminal of its own, as in a terminal window:
// standard input and output are elsewhere, so the prompt can only reach the
// person on the terminal.
class OnATerminal {
public:
    OnATerminal(const fs::path& folder, const std::vector<std::string>& arguments) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const std::string terminal = ptsname(master_);
        int out_pipe[2];
        if (pipe(out_pipe) != 0) return;
        std::string program = NELVO_CLI_PATH;
        std::vector<std::string> texts = arguments;
        std::vector<char*> argv = {program.data()};
        for (std::string& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            const int slave = open(terminal.c_str(), O_RDWR);
            if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
            const int nothing = open("/dev/null", O_RDONLY);
            dup2(nothing, STDIN_FILENO);
            dup2(out_pipe[1], STDOUT_FILENO);
            dup2(out_pipe[1], STDERR_FILENO);
            if (chdir(folder.c_str()) == 0) execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out_pipe[1]);
        out_ = out_pipe[0];
    }

    ~OnATerminal() {
        if (out_ >= 0) close(out_);
        if (master_ >= 0) close(master_);
    }

    // What the terminal showed, read until it holds `text` or closes.
    const std::string& read_terminal_until(const std::string& text) {
        while (shown_.find(text) == std::string::npos) {
            char buffer[256];
            const ssize_t got = read(master_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            shown_.append(buffer, static_cast<std::size_t>(got));
        }
        return shown_;
    }

    void type(const std::string& keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Standard output and error to their end, and the exit status.
    ProgramRun finish() {
        ProgramRun run;
        char buffer[4096];
        for (ssize_t got; (got = read(out_, buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            run.out.append(buffer, static_cast<std::size_t>(got));
        }
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) {
            run.status = WEXITSTATUS(status);
        }
        // The rest of what the terminal showed: the program has ended, so
        // reading stops at once when there is nothing more.
        fcntl(master_, F_SETFL, O_NONBLOCK);
        for (ssize_t got; (got = read(master_, buffer, sizeof buffer)) > 0;) {
            shown_.append(buffer, static_cast<std::size_t>(got));
        }
        return run;
    }

    // Whether the terminal echoes what is typed now.
    bool echoes() const {
        termios mode{};
        return tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
    }

    bool started() const { return pid_ > 0; }
    const std::string& shown() const { return shown_; }

private:
    int master_ = -1;
    int out_ = -1;
    pid_t pid_ = -1;
    std::string shown_;
};

TEST_F(CliPasswordTest, AsksOnTheTerminalWithoutEchoAfterAWrongTry) {
    OnATerminal program(dir_.path(), {"-o", "out", "enc.pdf"});
    ASSERT_TRUE(program.started());
    program.read_terminal_until("Password for enc.pdf: ");
    program.type("wrong-one\n");
    const std::string& shown = program.read_terminal_until(
        messages::note_text(Reason::wrong_password) + "\r\nPassword for enc.pdf: ");
    ASSERT_THAT(shown, HasSubstr("Password for enc.pdf: "));
    program.type(PASSWORD + "\n");
    const ProgramRun result = program.finish();
    EXPECT_EQ(result.status, 0) << result.out << program.shown();
    EXPECT_THAT(result.out, HasSubstr("\nOK  enc.pdf -- "));
    EXPECT_THAT(result.out, Not(HasSubstr("Password for")));
    // Echo was off: neither password shows on the terminal.
    EXPECT_THAT(program.shown(), Not(HasSubstr(PASSWORD)));
    EXPECT_THAT(program.shown(), Not(HasSubstr("wrong-one")));
    expect_password_unprinted(result, PASSWORD);
}

// Ctrl-C while the password is asked for: echo comes back, the file is
// skipped, and the batch stops there.
TEST_F(CliPasswordTest, CtrlCAtThePromptPutsEchoBack) {
    fs::copy_file(dir_.path() / "enc.pdf", dir_.path() / "enc2.pdf");
    OnATerminal program(dir_.path(), {"-o", "out", "enc.pdf", "enc2.pdf"});
    ASSERT_TRUE(program.started());
    program.read_terminal_until("Password for enc.pdf: ");
    EXPECT_FALSE(program.echoes());
    program.type("\x03");
    const ProgramRun result = program.finish();
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_THAT(result.out, HasSubstr("\nStopping...\n"));
    EXPECT_THAT(result.out, HasSubstr("\n" + NEEDS_PASSWORD + "\n"));
    EXPECT_THAT(result.out, Not(HasSubstr("enc2.pdf --")));
    EXPECT_THAT(program.shown(), Not(HasSubstr("Password for enc2.pdf")));
    EXPECT_TRUE(program.echoes());
}

TEST_F(CliPasswordTest, AnEmptyLineOnTheTerminalSkipsTheFile) {
    OnATerminal program(dir_.path(), {"-o", "out", "enc.pdf"});
    ASSERT_TRUE(program.started());
    program.read_terminal_until("Password for enc.pdf: ");
    program.type("\n");
    const ProgramRun result = program.finish();
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_THAT(result.out, HasSubstr("\n" + NEEDS_PASSWORD + "\n"));
}
#endif

}  // namespace
}  // namespace nelvo
