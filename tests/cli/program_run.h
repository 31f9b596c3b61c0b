// Starts a program as a process with arguments exactly as the platform
// passes them (bytes on POSIX systems, UTF-16 on Windows), reads what it
// prints and waits for its exit status, as a script would. Needs no Qt, so
// that the command line's tests run on Windows too.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <memory>
#endif

namespace nelvo::testing {

using ProgramArgument = std::filesystem::path::string_type;

// An argument given as UTF-8 text, in the platform's own form.
ProgramArgument argument(std::string_view utf8);

struct ProgramRun {
    int status = -1;  // -1 when the program could not be started or did not end normally
    int signal = 0;   // the signal that ended it, if one did (POSIX)
    std::string out;
    std::string err;
};

class RunningProgram {
public:
    // Starts `program` with `arguments` (not counting the program itself)
    // in `working_folder`, with `input` on its standard input if given (else
    // the caller's). It has no terminal: a test must never wait for one.
    RunningProgram(const std::filesystem::path& program,
                   const std::vector<ProgramArgument>& arguments,
                   const std::filesystem::path& working_folder,
                   const std::optional<std::string>& input = std::nullopt);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool started() const;
    // Reads standard output until it holds `text` or the program closes it;
    // returns all of standard output read so far.
    const std::string& read_out_until(std::string_view text);
#ifndef _WIN32
    // Sends SIGINT, as Ctrl-C in a terminal does.
    void interrupt();
    // Sends a signal, and returns once the program has taken it (on Linux;
    // elsewhere after a moment): two signals sent back to back would
    // otherwise arrive as one.
    void send_signal(int signal_number);
    // Fills the pipe of the program's standard output (on Linux; elsewhere
    // nothing happens), so that its next line waits until wait() reads on:
    // until then the program cannot end, however slowly the test runs.
    void hold_output();
#endif
    // Reads the rest of the output and waits for the program to end.
    ProgramRun wait();

private:
    bool read_some();

    ProgramRun run_;
#ifdef _WIN32
    struct Handles;
    std::unique_ptr<Handles> handles_;
#else
    int pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int out_holder_ = -1;  // a second writing end of the output's pipe
#endif
};

// Runs `program` to its end.
ProgramRun run_program(const std::filesystem::path& program,
                       const std::vector<ProgramArgument>& arguments,
                       const std::filesystem::path& working_folder,
                       const std::optional<std::string>& input = std::nullopt);

}  // namespace nelvo::testing
