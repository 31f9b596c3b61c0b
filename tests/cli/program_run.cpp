#include "program_run.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <thread>
#else
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#endif

namespace nelvo::testing {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

// One argument quoted as CommandLineToArgvW and the C runtime read it back.
std::wstring quoted(const std::wstring& argument) {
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
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

std::string drain(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    return text;
}

}  // namespace

ProgramRun run_program(const fs::path& program, const std::vector<ProgramArgument>& arguments,
                       const fs::path& working_folder) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read, out_write, err_read, err_write;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0)) return {};
    if (!CreatePipe(&err_read, &err_write, &inherit, 0)) return {};
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

    std::wstring command_line = quoted(program.native());
    for (const std::wstring& argument : arguments) command_line += L" " + quoted(argument);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       working_folder.c_str(), &startup, &process);
    CloseHandle(out_write);
    CloseHandle(err_write);
    ProgramRun run;
    if (started) {
        std::thread err_reader([&] { run.err = drain(err_read); });
        run.out = drain(out_read);
        err_reader.join();
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD status = 0;
        if (GetExitCodeProcess(process.hProcess, &status)) run.status = static_cast<int>(status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(out_read);
    CloseHandle(err_read);
    return run;
}

#else

ProgramRun run_program(const fs::path& program, const std::vector<ProgramArgument>& arguments,
                       const fs::path& working_folder) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0) return {};
    if (pipe(err_pipe) != 0) return {};
    std::vector<char*> argv;
    std::string program_text = program.native();
    std::vector<std::string> texts(arguments.begin(), arguments.end());
    argv.push_back(program_text.data());
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        for (const int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        if (chdir(working_folder.c_str()) == 0) execv(program_text.c_str(), argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    ProgramRun run;
    std::array<pollfd, 2> pipes{{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
    std::array<std::string*, 2> texts_read{&run.out, &run.err};
    int open_pipes = 2;
    while (child > 0 && open_pipes > 0) {
        if (poll(pipes.data(), pipes.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t k = 0; k < pipes.size(); ++k) {
            if (pipes[k].fd < 0 || pipes[k].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(pipes[k].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts_read[k]->append(buffer, static_cast<std::size_t>(got));
            } else {
                close(pipes[k].fd);
                pipes[k].fd = -1;
                --open_pipes;
            }
        }
    }
    for (const pollfd& p : pipes) {
        if (p.fd >= 0) close(p.fd);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    return run;
}

#endif

}  // namespace nelvo::testing
