/*
 * Runs a program as a child process with its standard streams on pipes, once with the Windows API
 * and once with POSIX calls. The constructor makes the pipes, writes any input and starts the
 * child, then closes the pipe ends that belong to the child, since a reader sees the end of the
 * output only when no writing end is left open. Output gathers in run_ through read_some, which
 * both read_out_until and wait call, so text read early is still in the final result. wait drains
 * the pipes before it asks for the exit status, because a child blocked on a full pipe would not
 * end. The destructor waits too, so no child outlives its object.
 */
#include "program_run.h"

#ifdef _WIN32
#include <windows.h>

#include <thread>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#endif

namespace nelvo::testing {

namespace fs = std::filesystem;

// The char8_t string makes fs::path take the bytes as UTF-8; a plain char string would be read in
// the system's narrow encoding on Windows.
ProgramArgument argument(std::string_view utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end())).native();
}

const std::string& RunningProgram::read_out_until(std::string_view text) {
    // The text is looked for before reading, so text that has already come returns at once. The
    // search covers all of the output each time and so finds text split between two reads. If the
    // program closes its output first, the result lacks the text and the caller has to check.
    while (run_.out.find(text) == std::string::npos && read_some()) {
    }
    return run_.out;
}

ProgramRun run_program(const fs::path& program, const std::vector<ProgramArgument>& arguments,
                       const fs::path& working_folder, const std::optional<std::string>& input) {
    return RunningProgram(program, arguments, working_folder, input).wait();
}

#ifdef _WIN32

namespace {

// One argument quoted so that the C runtime's parser gives it back as it was.
std::wstring quoted(const std::wstring& argument) {
    // An empty argument needs its quotes, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special to the parser only before a quote, so the run is held back until
        // the next character is known. One backslash before a quote becomes 1 * 2 + 1 = 3, which
        // reads back as one backslash and a literal quote; before a letter it stays one.
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    // Backslashes at the end stand before the closing quote and are doubled, so that they do not
    // escape it.
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

// Blocks until something comes; false once the writing ends are closed and the pipe is empty, or
// on an error.
bool read_into(HANDLE pipe, std::string& text) {
    char buffer[4096];
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) return false;
    text.append(buffer, got);
    return true;
}

}  // namespace

struct RunningProgram::Handles {
    HANDLE out = INVALID_HANDLE_VALUE;
    HANDLE err = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION process{};
    // The handles in process are valid only when this is true.
    bool started = false;
};

RunningProgram::RunningProgram(const fs::path& program,
                               const std::vector<ProgramArgument>& arguments,
                               const fs::path& working_folder,
                               const std::optional<std::string>& input)
    : handles_(std::make_unique<Handles>()) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_write, err_write;
    HANDLE in_read = INVALID_HANDLE_VALUE, in_write = INVALID_HANDLE_VALUE;
    if (!CreatePipe(&handles_->out, &out_write, &inherit, 0)) return;
    if (!CreatePipe(&handles_->err, &err_write, &inherit, 0)) return;
    if (input) {
        if (!CreatePipe(&in_read, &in_write, &inherit, 0)) return;
        // If the child inherited this end, its own copy would keep its standard input from ever
        // ending.
        SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    }
    SetHandleInformation(handles_->out, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(handles_->err, HANDLE_FLAG_INHERIT, 0);

    std::wstring command_line = quoted(program.native());
    for (const std::wstring& argument : arguments) command_line += L" " + quoted(argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input ? in_read : GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    // The command line is passed as a writable buffer because CreateProcessW may change it in
    // place. DETACHED_PROCESS leaves the child without a console.
    handles_->started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                       DETACHED_PROCESS, nullptr, working_folder.c_str(), &startup,
                                       &handles_->process) != 0;
    // The child has its own copies by now. While these stay open, ReadFile would wait on even
    // after the child has ended.
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (input) {
        // Small enough for the pipe's buffer: written whole before the
        // program reads.
        DWORD written = 0;
        if (handles_->started) {
            WriteFile(in_write, input->data(), static_cast<DWORD>(input->size()), &written,
                      nullptr);
        }
        CloseHandle(in_read);
        CloseHandle(in_write);
    }
}

RunningProgram::~RunningProgram() {
    if (handles_->started) {
        // Harmless after an earlier wait: the pipes are at their end and the process has ended, so
        // each step returns at once.
        wait();
        CloseHandle(handles_->process.hThread);
        CloseHandle(handles_->process.hProcess);
    }
    if (handles_->out != INVALID_HANDLE_VALUE) CloseHandle(handles_->out);
    if (handles_->err != INVALID_HANDLE_VALUE) CloseHandle(handles_->err);
}

bool RunningProgram::started() const { return handles_->started; }

// Standard error is read only by wait: the programs tested print little there.
bool RunningProgram::read_some() { return handles_->started && read_into(handles_->out, run_.out); }

ProgramRun RunningProgram::wait() {
    if (!handles_->started) return run_;
    // Both pipes block, so they are read at the same time: a child stuck on a full error pipe
    // would never close its output. The thread touches only run_.err while this one fills
    // run_.out, and it is joined before run_ is copied.
    std::thread err_reader([&] {
        while (read_into(handles_->err, run_.err)) {
        }
    });
    while (read_some()) {
    }
    err_reader.join();
    WaitForSingleObject(handles_->process.hProcess, INFINITE);
    DWORD status = 0;
    if (GetExitCodeProcess(handles_->process.hProcess, &status)) {
        run_.status = static_cast<int>(status);
    }
    return run_;
}

#else

RunningProgram::RunningProgram(const fs::path& program,
                               const std::vector<ProgramArgument>& arguments,
                               const fs::path& working_folder,
                               const std::optional<std::string>& input) {
    int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
    if (pipe(out_pipe) != 0) return;
    if (pipe(err_pipe) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return;
    }
    if (input && pipe(in_pipe) != 0) {
        for (const int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        return;
    }
    // Small enough for the pipe's buffer, and written while its reading end
    // is still open here, so that the write can neither block nor fail.
    for (std::size_t done = 0; input && done < input->size();) {
        const ssize_t wrote = write(in_pipe[1], input->data() + done, input->size() - done);
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
    // Built before the fork and left unchanged after it, because argv points into these strings.
    std::string program_text = program.native();
    std::vector<std::string> texts(arguments.begin(), arguments.end());
    std::vector<char*> argv = {program_text.data()};
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ == 0) {
        // A session of its own: no controlling terminal to ask on.
        setsid();
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        if (input) dup2(in_pipe[0], STDIN_FILENO);
        // The duplicates on descriptors 0 to 2 remain. A leftover writing end of the input pipe
        // would keep the program from seeing the end of its input.
        for (const int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        if (input) {
            close(in_pipe[0]);
            close(in_pipe[1]);
        }
        // The folder changes first, so a relative program path is looked up from working_folder.
        // If either call fails the child ends with status 127, while started() is still true here.
        if (chdir(working_folder.c_str()) == 0) execv(program_text.c_str(), argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (input) {
        close(in_pipe[0]);
        close(in_pipe[1]);
    }
    out_ = out_pipe[0];
    err_ = err_pipe[0];
}

RunningProgram::~RunningProgram() {
    if (pid_ > 0) wait();
    if (out_holder_ >= 0) close(out_holder_);
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
}

bool RunningProgram::started() const { return pid_ > 0; }

void RunningProgram::interrupt() {
    // The check matters: pid_ is -1 before a start and after wait, and kill with -1 signals every
    // process the user may reach.
    if (pid_ > 0) kill(pid_, SIGINT);
}

void RunningProgram::send_signal(int signal_number) {
    if (pid_ <= 0) return;
    kill(pid_, signal_number);
#ifdef __linux__
    // Taken once it no longer shows among the process's pending signals.
    const std::string status_path = "/proc/" + std::to_string(pid_) + "/status";
    for (int tries = 0; tries < 10000; ++tries) {
        std::ifstream status(status_path);
        std::string line;
        bool pending = false;
        while (std::getline(status, line)) {
            if (!line.starts_with("ShdPnd:")) continue;
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            // Signal n is bit n - 1 of the mask, so SIGINT, 2, is 0x2. If the file cannot be read,
            // nothing counts as pending and the call returns.
            pending = (mask & (1ull << (signal_number - 1))) != 0;
        }
        if (!pending) return;
        usleep(100);
    }
#else
    usleep(2000);
#endif
}

void RunningProgram::hold_output() {
#ifdef __linux__
    if (pid_ <= 0 || out_holder_ >= 0) return;
    // Opening through /proc gives a separate open description, so O_NONBLOCK does not affect the
    // program's own writes. O_CLOEXEC keeps the end out of programs started later.
    out_holder_ = open(("/proc/" + std::to_string(pid_) + "/fd/1").c_str(),
                       O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (out_holder_ < 0) return;
    // Writes of up to PIPE_BUF bytes go whole or not at all: single bytes
    // at the end leave no room even for the shortest line.
    static const std::string filler(4096, '\n');
    // The newlines written here are read back later and become part of run_.out.
    while (write(out_holder_, filler.data(), filler.size()) > 0) {
    }
    while (write(out_holder_, filler.data(), 1) > 0) {
    }
#endif
}

// Reads what either pipe has; false once both are closed.
bool RunningProgram::read_some() {
    std::array<pollfd, 2> pipes{{{out_, POLLIN, 0}, {err_, POLLIN, 0}}};
    std::array<std::string*, 2> texts{&run_.out, &run_.err};
    if (out_ < 0 && err_ < 0) return false;
    // An interrupted poll counts as progress, so the caller simply tries again. Descriptors of -1
    // are skipped by poll.
    if (poll(pipes.data(), pipes.size(), -1) < 0) return errno == EINTR;
    for (std::size_t k = 0; k < pipes.size(); ++k) {
        if (pipes[k].fd < 0 || pipes[k].revents == 0) continue;
        char buffer[4096];
        const ssize_t got = read(pipes[k].fd, buffer, sizeof buffer);
        if (got > 0) {
            texts[k]->append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            // The -1 marks the pipe as closed for later calls and for the destructor.
            close(pipes[k].fd);
            (k == 0 ? out_ : err_) = -1;
        }
    }
    return true;
}

ProgramRun RunningProgram::wait() {
    if (pid_ <= 0) return run_;
    // This writing end must go first, or the output would never reach its end and the loop below
    // would not finish.
    if (out_holder_ >= 0) {
        close(out_holder_);
        out_holder_ = -1;
    }
    while (read_some()) {
    }
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) {
        if (WIFEXITED(status)) run_.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) run_.signal = WTERMSIG(status);
    }
    // The child is reaped and its id may be reused, so later calls return the saved result and
    // send no signals.
    pid_ = -1;
    return run_;
}

#endif

}  // namespace nelvo::testing
