// Load run of the engine, timed as whole runs (never part of the tests):
//   1. one input of 1 GiB: peak memory stays within 64 MiB plus 24 bytes per
//      object found (the input is read in pieces, never held whole);
//   2. a batch of 2,000 small files: the log holds exactly one line per file
//      and event;
//   3. inputs built to defeat the scanner: the time per byte stays the same
//      when the input grows fourfold (no quadratic corner).
// Files go into a temporary folder (the first argument, else the system's),
// removed afterwards. Exits non-zero when a target is missed.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_repair.h"
#include "repair_plan.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Sizes are kept in 64 bits, so 1024 * MIB = 1,073,741,824 and the byte counts built on it cannot
// wrap even where size_t has 32 bits.
constexpr std::uint64_t MIB = 1024 * 1024;

// Peak resident memory of this process so far, in bytes; 0 when unknown.
std::uint64_t peak_rss() {
#if defined(__unix__) || defined(__APPLE__)
    // Starts zeroed, so a call that fills nothing in reads as 0, the value for unknown.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
#ifdef __APPLE__
    // macOS reports ru_maxrss in bytes, so it is returned unscaled.
    return static_cast<std::uint64_t>(usage.ru_maxrss);
#else
    // Linux counts ru_maxrss in KiB: 9,876 there means 10,113,024 bytes. Without the factor the
    // memory target would be met at a thousandth of the real figure.
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
#endif
#else
    return 0;
#endif
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Targets missed so far, over all three parts. check adds to it and main turns it into the exit
// status.
int failures = 0;

// A missed target is counted and the run goes on, so one run reports every target it reaches.
void check(bool ok, const std::string& what) {
    std::printf("  %s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++failures;
}

// Owns the folder that holds the input and output files of parts 1 and 2, and deletes it with its
// contents when it goes out of scope.
class ScratchFolder {
public:
    explicit ScratchFolder(const fs::path& parent) {
        std::random_device random;
        // The random suffix keeps two runs under the same parent apart. create_directories also
        // makes a missing parent, which stays behind afterwards because only path_ is removed.
        path_ = parent / ("nelvo-load-" + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        // The overload with an error code reports a failure without throwing. An exception leaving
        // a destructor would end the program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would delete the same folder a second time, and perhaps while the other object still
    // uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Keeps each log line in the order the engine sends it, so that number, text and order can be
// checked after the batch.
struct LogCount {
    std::vector<std::string> lines;
    nelvo::LogSink sink() {
        // The sink holds a pointer to this object, so the LogCount must stay alive and in place
        // until the batch has returned.
        return [this](const std::string& line) { lines.push_back(line); };
    }
};

// Counts the log lines for one file: its start line, and the root line when
// it was repaired; both exactly once, in that order.
bool log_has_one_line_per_event(const std::vector<std::string>& lines,
                                const nelvo::BatchResults& results) {
    // Index of the next line not yet accounted for. Results are walked in order and each takes one
    // or two lines: a repaired file followed by one that was not needs start, "Found ", start, so
    // it ends at 3.
    std::size_t at = 0;
    for (const auto& [input, result] : results) {
        const std::string start = "Repairing " + input.filename().string() + "...";
        // The bound is tested first, so a log that is too short returns false before at++ reads
        // past its end.
        if (at >= lines.size() || lines[at++] != start) return false;
        if (result.repaired()) {
            if (at >= lines.size() || !lines[at++].starts_with("Found ")) return false;
        }
    }
    // Lines left over mean that an event was logged twice or unexpectedly, which fails as surely
    // as a missing line.
    return at == lines.size();
}

// --- 1. One input of 1 GiB --------------------------------------------------

void one_large_file(const fs::path& folder) {
    constexpr std::uint64_t SIZE = 1024 * MIB;
    constexpr std::size_t OBJECT_BYTES = 64 * 1024;  // one stream object per 64 KiB
    std::printf("one file of %llu MiB\n", static_cast<unsigned long long>(SIZE / MIB));
    const fs::path input = folder / "large.pdf";
    {
        // The inner scope closes the stream, so that everything is on disk before file_size and
        // the repair look at the file.
        std::ofstream out(input, std::ios::binary);
        // A fixed seed gives the same bytes in each run, which keeps timings and object counts
        // comparable.
        std::mt19937_64 random(42);
        std::string chunk;
        out << "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
               "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
               "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n";
        // Counts the bytes of the three opening objects, so the loop's limit applies to the whole
        // file. The loop stops after the object that reaches SIZE, so the file ends slightly above
        // 1 GiB.
        std::uint64_t written = static_cast<std::uint64_t>(out.tellp());
        for (std::uint64_t number = 4; written < SIZE; ++number) {
            chunk = std::to_string(number) + " 0 obj\n<< /Length " + std::to_string(OBJECT_BYTES) +
                    " >>\nstream\n";
            const std::size_t head = chunk.size();
            chunk.resize(head + OBJECT_BYTES);
            // Fills the stream with 65,536 / 8 = 8,192 random words. memcpy is needed because head
            // depends on the digits of the object number and need not be a multiple of 8.
            for (std::size_t i = head; i + 8 <= chunk.size(); i += 8) {
                const std::uint64_t bits = random();
                std::memcpy(chunk.data() + i, &bits, 8);
            }
            chunk += "\nendstream\nendobj\n";
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            written += chunk.size();
        }
        out << "trailer\n<< /Root 1 0 R >>\n";
    }
    const std::uint64_t input_size = fs::file_size(input);
    // The peak only ever rises, so this figure shows how much of the later one was already reached
    // before the repair began.
    const std::uint64_t before = peak_rss();

    LogCount log;
    const auto start = Clock::now();
    const nelvo::BatchResults results =
        nelvo::batch_repair({input}, folder / "out", {}, {}, log.sink());
    const double took = seconds_since(start);
    const std::uint64_t peak = peak_rss();
    const std::uint64_t copy_size = fs::file_size(folder / "out" / "large.pdf");
    // The copy is the input with something added, so the difference in size is what the repair
    // wrote.
    const std::uint64_t table = copy_size - input_size;
    const long long objects = results.empty() ? 0LL : results[0].second.figures.objects_found;
    // With about 16,370 objects of 64 KiB each, the second term is under 0.4 MiB. The target
    // therefore stays near 64 MiB for an input of 1,024 MiB, and holding the input whole would
    // miss it by far.
    const std::uint64_t target = 64 * MIB + 24 * static_cast<std::uint64_t>(objects);

    std::printf("  repaired in %.2f s (%.0f MiB/s), %lld objects, table and trailer %.2f MiB\n",
                took, static_cast<double>(input_size) / MIB / took, objects,
                static_cast<double>(table) / MIB);
    std::printf("  peak RSS %.1f MiB (%.1f MiB before the repair), target %.1f MiB\n",
                static_cast<double>(peak) / MIB, static_cast<double>(before) / MIB,
                static_cast<double>(target) / MIB);
    check(results.size() == 1 && results[0].second.repaired(), "the file is repaired");
    // A peak of 0 means that the platform gives no figure, and the target is then not judged.
    check(peak == 0 || peak <= target, "peak memory within 64 MiB + 24 bytes per object");
    check(log.lines.size() == 2 && log_has_one_line_per_event(log.lines, results),
          "the log holds one start line and one root line");
    // Frees the 2 GiB taken by the input and its copy before the next part writes its files.
    fs::remove(input);
    fs::remove_all(folder / "out");
}

// --- 2. A batch of 2,000 small files --------------------------------------------

void many_small_files(const fs::path& folder) {
    constexpr int FILES = 2000;
    std::printf("a batch of %d small files\n", FILES);
    const fs::path inputs = folder / "small";
    fs::create_directories(inputs);
    std::vector<fs::path> paths;
    for (int i = 0; i < FILES; ++i) {
        // Varies the files by index: every seventh has no PDF header, every tenth no catalog or
        // page tree, and i % 40 sets the number of streams. File 49 has all of these at once:
        // "garbage", no catalog, and the nine objects 4 to 12.
        std::string data = i % 7 == 0 ? "garbage" : "%PDF-1.4\n";
        if (i % 10 != 9) {
            data +=
                "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n";
        }
        for (int k = 4; k < 4 + i % 40; ++k) {
            data += std::to_string(k) + " 0 obj\n<< /Length 40 >>\nstream\n" +
                    std::string(40, static_cast<char>('a' + k % 26)) + "\nendstream\nendobj\n";
        }
        paths.push_back(inputs / ("file-" + std::to_string(i) + ".pdf"));
        // The temporary stream is closed at the end of this statement, so each file is complete
        // before the batch starts.
        std::ofstream(paths.back(), std::ios::binary) << data;
    }

    LogCount log;
    int progress_calls = 0;
    const auto start = Clock::now();
    const nelvo::BatchResults results = nelvo::batch_repair(
        paths, folder / "small-out", [&](int, int) { ++progress_calls; }, {}, log.sink());
    const double took = seconds_since(start);
    std::size_t repaired = 0;
    for (const auto& pair : results) repaired += pair.second.repaired() ? 1 : 0;

    std::printf("  %zu of %d repaired in %.2f s (%.0f files/s), %zu log lines, peak RSS %.1f MiB\n",
                repaired, FILES, took, FILES / took, log.lines.size(),
                static_cast<double>(peak_rss()) / MIB);
    check(results.size() == FILES && progress_calls == FILES, "every file processed once");
    // One start line per file plus one root line per repaired file: with 1,800 repaired, 3,800
    // lines. The count alone would miss a doubled line that makes up for a lost one, so the order
    // is checked too.
    check(log.lines.size() == FILES + repaired && log_has_one_line_per_event(log.lines, results),
          "the log holds exactly one line per file and event");
    fs::remove_all(inputs);
    fs::remove_all(folder / "small-out");
}

// --- 3. Inputs built against the scanner ------------------------------------

std::string repeated(std::string_view unit, std::size_t size) {
    std::string data;
    // The data ends on a whole unit and may pass size by almost one, hence the extra room. 1,900
    // bytes of the 6-byte "/Type " become 317 units, 1,902 bytes. An empty unit would never reach
    // size.
    data.reserve(size + unit.size());
    while (data.size() < size) data += unit;
    return data;
}

// Like repeated, but each unit is made from its index, counted from 1, so that units can differ.
// The function must return at least one character, or the loop does not end.
std::string numbered(const std::function<std::string(std::size_t)>& unit, std::size_t size) {
    std::string data;
    for (std::size_t i = 1; data.size() < size; ++i) data += unit(i);
    return data;
}

// Fastest of three runs, in seconds per MiB.
double time_per_mib(const std::string& data) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        const nelvo::detail::RepairPlan plan = nelvo::detail::plan_repair(data);
        // Other load on the machine can only slow a run down, so the fastest is nearest to the
        // real cost. The plan is freed after the clock is read and is not part of the time.
        best = std::min(best, seconds_since(start));
        if (plan.figures.objects_found == 0) best = 1e9;  // every pattern holds a header
    }
    // Divides by the real length, since the patterns overshoot the size asked for or, with closing
    // brackets added, double it.
    return best / (static_cast<double>(data.size()) / MIB);
}

void adversarial_inputs() {
    std::printf("inputs built against the scanner (time per MiB at 16 and 64 MiB)\n");
    const std::string digits(1000, '7');
    const std::string blanks(1000, ' ');
    const std::string hex(1000, 'a');
    const std::string types = repeated("/Type ", 1900);
    // A catalog, so that every search after the scan runs over everything.
    const std::string object = "1 0 obj<</Type/Catalog>>endobj\n";
    // Holds a catalog and an /Encrypt reference to an empty dictionary. The /ID pattern starts
    // with it, as the file identifier matters to an encrypted file.
    const std::string encrypted = "1 0 obj<</Type/Catalog>>endobj 2 0 obj<<>>endobj /Encrypt 2 0 R";
    // Holds a function, not the data, so that each input is built only when it is timed.
    struct Pattern {
        const char* name;
        std::function<std::string(std::size_t)> make;
    };
    const Pattern patterns[] = {
        {"\"/Root\" with long digit runs",
         [&](std::size_t n) {
             // Two numbers follow each "/Root", but the "R" that would complete the reference
             // never comes.
             return object + repeated("/Root " + digits + " " + digits + " ", n);
         }},
        {"\"/Root\" with long white space",
         [&](std::size_t n) {
             return object + repeated("/Root" + blanks + "1" + blanks + "0" + blanks, n);
         }},
        {"\"obj\" after long blank runs",
         [&](std::size_t n) { return repeated("1" + blanks + "0" + blanks + "obj" + blanks, n); }},
        {"long number runs before \"obj\"",
         [&](std::size_t n) { return repeated(digits + " " + digits + " obj ", n); }},
        {"headers whose windows are full of \"/Type\"",
         [&](std::size_t n) {
             return numbered([&](std::size_t i) { return std::to_string(i) + " 0 obj" + types; },
                             n);
         }},
        {"\"/ID [\" with long hex strings",
         [&](std::size_t n) {
             // The second hex string has no ">" and runs on into the next unit, so no array is
             // ever complete.
             return encrypted + repeated("/ID [<" + hex + "> <" + hex + " ", n);
         }},
        {"\"/Encrypt\" without its \"R\"",
         [&](std::size_t n) { return object + repeated("/Encrypt " + digits + " 0 ", n); }},
        {"\"obj\" runs without boundaries",
         [&](std::size_t n) { return object + repeated("1 0 objobjobjobj", n); }},
        {"many distinct huge numbers",
         [&](std::size_t n) {
             return numbered([&](std::size_t i) { return std::to_string(i) + digits + " 0 obj\n"; },
                             n);
         }},
        {"headers inside strings that never close",
         [&](std::size_t n) { return object + repeated("7 0 obj (" + blanks + " (", n); }},
        {"headers inside strings that close at the end",
         [&](std::size_t n) { return object + repeated("7 0 obj (", n) + repeated(")", n); }},
        {"streams without \"endstream\"",
         [&](std::size_t n) {
             // The stated length lies past the end at both sizes, as even 64 MiB is only
             // 67,108,864 bytes, and no "endstream" follows to fall back on.
             return object + repeated("7 0 obj << /Length 99999999 >> stream\n" + blanks, n);
         }},
        {"streams whose \"endstream\" is past whole objects",
         [&](std::size_t n) {
             // One "endstream" at the very end serves all the streams, so a search started afresh
             // from each of them would cover the rest of the file every time.
             return object + repeated("7 0 obj <<>> stream\n8 0 obj (x) endobj ", n) + "endstream";
         }},
        {"compressed streams found by \"endstream\" only",
         [&](std::size_t n) {
             // No /Length is given, so the end of a stream can come from its "endstream" alone.
             return object + repeated("7 0 obj <</Filter/FlateDecode>> stream\nx\x9c" + blanks +
                                          "\nendstream endobj ",
                                      n);
         }},
        {"arrays nested past the bound",
         [&](std::size_t n) { return object + repeated("7 0 obj " + std::string(300, '['), n); }},
        {"millions of tiny objects (a long table)",
         [&](std::size_t n) {
             // Each object is only a header, about 1.3 million of them at 16 MiB and 4.9 million
             // at 64 MiB, so the numbers do not come round to 0 again.
             return "/Root 1 0 R" +
                    numbered(
                        [](std::size_t i) { return std::to_string(i % 8'000'000) + " 0 obj "; }, n);
         }},
    };
    for (const Pattern& pattern : patterns) {
        // The input is a temporary, freed at the end of the statement, so the 16 and 64 MiB
        // versions are not held together.
        const double small = time_per_mib(pattern.make(16 * MIB));
        const double large = time_per_mib(pattern.make(64 * MIB));
        const double growth = large / small;
        std::printf("  %-44s %7.2f ms/MiB %7.2f ms/MiB  x%.2f\n", pattern.name, small * 1e3,
                    large * 1e3, growth);
        // Fourfold input, same time per byte; a quadratic corner would show x4.
        check(growth < 2.0, "linear in the input's size");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    {
        const ScratchFolder folder(parent);
        std::printf("load run in %s\n", folder.path().string().c_str());
        // Has to run first: the peak covers the whole life of the process, and the 64 MiB strings
        // of the last part would hide what this repair needs.
        one_large_file(folder.path());
        many_small_files(folder.path());
    }
    adversarial_inputs();
    // The first format has no conversion, and printf ignores the argument left over.
    std::printf(failures == 0 ? "all targets met\n" : "%d target(s) missed\n", failures);
    return failures == 0 ? 0 : 1;
}
