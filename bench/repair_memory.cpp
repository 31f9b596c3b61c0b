// Peak memory of one whole repair_pdf of a 200 MB file, in a process of its
// own so that the peak belongs to the repair alone. repair_memory.sh runs it
// twice: once to write the file, once to repair it.
//
//     repair_memory make FILE        writes the benchmark PDF (binary_pdf.h)
//     repair_memory repair IN OUT    repairs IN into OUT, prints the figures
//
// The target: at most the input's size, plus the new table, plus 32 MiB.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#define NELVO_HAS_RUSAGE 1
#endif

#include "binary_pdf.h"
#include "pdf_repair.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t PDF_SIZE = 200'000'000;
constexpr double MIB = 1024.0 * 1024.0;

// The process's peak resident memory so far in bytes, or -1 where unknown.
double peak_memory() {
#ifdef NELVO_HAS_RUSAGE
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return -1;
#ifdef __APPLE__
    return static_cast<double>(usage.ru_maxrss);  // bytes there
#else
    return static_cast<double>(usage.ru_maxrss) * 1024.0;  // KiB here
#endif
#else
    return -1;
#endif
}

int make(const fs::path& path) {
    const std::string pdf = nelvo::bench::make_binary_pdf(PDF_SIZE);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        return 1;
    }
    return 0;
}

int repair(const fs::path& input, const fs::path& output) {
    const double before = peak_memory();
    const auto start = std::chrono::steady_clock::now();
    const nelvo::RepairResult result = nelvo::repair_pdf(input, output);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double peak = peak_memory();
    if (!result.repaired) {
        std::fprintf(stderr, "not repaired: %s\n",
                     result.notes.empty() ? "" : result.notes.front().c_str());
        return 1;
    }
    const double input_size = static_cast<double>(fs::file_size(input));
    // What the copy adds to the input: the table and its trailer.
    const double table_size = static_cast<double>(fs::file_size(output)) - input_size;
    const double target = input_size + table_size + 32 * MIB;
    std::printf("repair of %.1f MB (%lld objects): %.2f s\n", input_size / 1e6,
                result.objects_found, elapsed.count());
    if (peak < 0) {
        std::printf("peak memory: not measured on this platform\n");
        return 0;
    }
    std::printf("peak memory: %.1f MiB (%.1f MiB before the repair); target: input %.1f MiB "
                "+ table %.1f KiB + 32 MiB = %.1f MiB -- %s\n",
                peak / MIB, before / MIB, input_size / MIB, table_size / 1024.0, target / MIB,
                peak <= target ? "met" : "MISSED");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "make" && argc == 3) return make(argv[2]);
        if (mode == "repair" && argc == 4) return repair(argv[2], argv[3]);
        std::fprintf(stderr, "usage: repair_memory make FILE | repair_memory repair IN OUT\n");
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
