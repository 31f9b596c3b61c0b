// The real readers that tests open repaired copies with, run as processes:
// qpdf checks a file and counts its pages, poppler's pdftoppm draws its
// pages and pdfinfo shows its document information.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "temp_dir.h"

namespace nelvo::testing {

namespace fs = std::filesystem;

inline std::string quoted(const fs::path& path) {
    const std::u8string text = path.u8string();
    return '"' + std::string(text.begin(), text.end()) + '"';
}

struct ToolRun {
    int status = -1;
    std::string output;  // standard output and error together
};

// Runs one command line through the shell, its output caught in `folder`.
inline ToolRun run_tool(const fs::path& folder, const std::string& command) {
    const fs::path output = folder / "tool-output.txt";
    const std::string line = command + " > " + quoted(output) + " 2>&1";
    const int raw = std::system(line.c_str());
    ToolRun run;
#ifdef _WIN32
    run.status = raw;
#else
    run.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
    run.output = read_file(output);
    fs::remove(output);
    return run;
}

// qpdf's verdict on a file: clean means exit status 0, no warning, and its
// closing word that it found no error.
inline ::testing::AssertionResult qpdf_checks_cleanly(const fs::path& folder, const fs::path& pdf) {
    const ToolRun run = run_tool(folder, "qpdf --check " + quoted(pdf));
    if (run.status == 0 && run.output.find("WARNING") == std::string::npos &&
        run.output.find("No syntax or stream encoding errors") != std::string::npos) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "qpdf --check " << pdf << " exited with " << run.status << ":\n"
           << run.output;
}

inline int page_count(const fs::path& folder, const fs::path& pdf) {
    const ToolRun run = run_tool(folder, "qpdf --show-npages " + quoted(pdf));
    EXPECT_EQ(run.status, 0) << run.output;
    return std::atoi(run.output.c_str());
}

// Page 1 as a grey-scale image at 50 dpi (PGM bytes).
inline std::string render_page_one(const fs::path& folder, const fs::path& pdf) {
    const fs::path root = folder / (pdf.stem().string() + "-page1");
    const ToolRun run = run_tool(
        folder, "pdftoppm -r 50 -gray -f 1 -l 1 -singlefile " + quoted(pdf) + " " + quoted(root));
    EXPECT_EQ(run.status, 0) << run.output;
    fs::path image = root;
    image += ".pgm";
    std::string bytes = read_file(image);
    EXPECT_GT(bytes.size(), 100u) << "pdftoppm wrote no image for " << pdf;
    return bytes;
}

// Every page as a grey-scale image at 30 dpi (PGM bytes), in page order;
// none when pdftoppm cannot draw the file.
inline std::vector<std::string> render_pages(const fs::path& folder, const fs::path& pdf) {
    const fs::path pages = folder / (pdf.stem().string() + "-pages");
    fs::create_directories(pages);
    const ToolRun run =
        run_tool(folder, "pdftoppm -r 30 -gray " + quoted(pdf) + " " + quoted(pages / "p"));
    std::vector<fs::path> images;
    for (const auto& entry : fs::directory_iterator(pages)) images.push_back(entry.path());
    // pdftoppm pads the page numbers to one width: names sort as pages do.
    std::sort(images.begin(), images.end());
    std::vector<std::string> rendered;
    if (run.status != 0) return rendered;
    for (const fs::path& image : images) rendered.push_back(read_file(image));
    fs::remove_all(pages);
    return rendered;
}

// The document information that poppler's pdfinfo shows (title, author,
// producer, dates and the like), a line each, in its order.
inline std::string document_information(const fs::path& folder, const fs::path& pdf) {
    const ToolRun run = run_tool(folder, "pdfinfo " + quoted(pdf));
    EXPECT_EQ(run.status, 0) << run.output;
    static constexpr std::string_view KEYS[] = {
        "Title:",   "Subject:",  "Keywords:",     "Author:",
        "Creator:", "Producer:", "CreationDate:", "ModDate:"};
    std::string lines;
    std::size_t begin = 0;
    while (begin < run.output.size()) {
        std::size_t end = run.output.find('\n', begin);
        if (end == std::string::npos) end = run.output.size();
        const std::string_view line = std::string_view(run.output).substr(begin, end - begin);
        for (const std::string_view key : KEYS) {
            if (line.starts_with(key)) lines += std::string(line) + "\n";
        }
        begin = end + 1;
    }
    return lines;
}

inline bool tool_runs(const std::string& command) {
    TempDir dir;
    return run_tool(dir.path(), command).status == 0;
}

// qpdf and pdftoppm on the PATH, asked once.
inline bool readers_available() {
    static const bool available = tool_runs("qpdf --version") && tool_runs("pdftoppm -v");
    return available;
}

}  // namespace nelvo::testing
