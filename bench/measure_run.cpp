// Runs one command as a child process and writes what it cost: its exit
// status, wall time, user and system time, and its peak resident memory, as
// the kernel counted them for that child alone (wait4). The benchmark
// scripts use it to time and weigh whole runs of the command line.
//
//     measure_run RESULT_FILE COMMAND [ARGUMENT...]
//
// The child keeps this process's standard input, output and error. The
// figures go to RESULT_FILE as one line of name=value pairs:
//
//     status=0 wall_s=0.183 user_s=0.021 sys_s=0.160 peak_kib=9876
//
// status is the child's exit status, or 128 plus the signal that ended it.
// measure_run exits with that status too, or 127 when the command could not
// be started.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: measure_run RESULT_FILE COMMAND [ARGUMENT...]\n");
        return 2;
    }
    const char* result_path = argv[1];
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "measure_run: fork: %s\n", std::strerror(errno));
        return 127;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "measure_run: %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }
    int wait_status = 0;
    rusage usage{};
    pid_t waited;
    do {
        waited = wait4(child, &wait_status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    if (waited < 0) {
        std::fprintf(stderr, "measure_run: wait4: %s\n", std::strerror(errno));
        return 127;
    }
    int status = 127;
    if (WIFEXITED(wait_status)) status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) status = 128 + WTERMSIG(wait_status);

    std::FILE* result = std::fopen(result_path, "w");
    if (result == nullptr) {
        std::fprintf(stderr, "measure_run: %s: %s\n", result_path, std::strerror(errno));
        return 127;
    }
    // ru_maxrss is in KiB on Linux.
    std::fprintf(result, "status=%d wall_s=%.4f user_s=%.4f sys_s=%.4f peak_kib=%ld\n", status,
                 wall.count(), seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss);
    if (std::fclose(result) != 0) return 127;
    return status;
}
