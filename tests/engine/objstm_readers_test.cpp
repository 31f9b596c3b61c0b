// Real producers' files with object streams, damaged in four ways, repaired,
// and opened by real readers: qpdf must find nothing to warn about, and
// poppler must see the same pages and draw page 1 exactly as from the
// undamaged original.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pdf_repair.h"
#include "temp_dir.h"

namespace nelvo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const fs::path FIXTURES = fs::path(NELVO_TEST_DATA_DIR) / "objstm";

struct ProcessRun {
    int status = -1;
    std::string output;  // stdout and stderr together
};

// Runs a reader as a process, each path quoted for the shell.
ProcessRun run(const std::string& program, const std::vector<fs::path>& paths,
               const std::string& options, const fs::path& output_file) {
    std::string command = program + " " + options;
    for (const fs::path& path : paths) command += " \"" + path.string() + "\"";
    command += " > \"" + output_file.string() + "\" 2>&1";
    const int status = std::system(command.c_str());
    return {status, read_file(output_file)};
}

// The readers run through the POSIX shell, as on every machine that runs
// these tests.
bool available(const std::string& program) {
    return std::system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0;
}

// The old cross-reference stream's data: [begin, end) in `pdf`.
std::pair<std::size_t, std::size_t> old_xref_data(const std::string& pdf) {
    std::size_t type = pdf.rfind("/Type /XRef");
    if (type == std::string::npos) type = pdf.rfind("/Type/XRef");
    const std::size_t keyword = pdf.find("stream", type);
    std::size_t begin = keyword + 6;
    if (pdf[begin] == '\r') ++begin;
    if (pdf[begin] == '\n') ++begin;
    const std::size_t end = pdf.find("endstream", begin);
    return {begin, end};
}

struct Damage {
    const char* name;
    std::function<std::string(std::string)> apply;
};

const std::vector<Damage> DAMAGES = {
    {"trailer_cut_off", [](std::string pdf) { return pdf.substr(0, pdf.rfind("startxref")); }},
    {"xref_stream_cut_short",
     [](std::string pdf) {
         const auto [begin, end] = old_xref_data(pdf);
         return pdf.substr(0, begin + (end - begin) / 2);
     }},
    {"xref_stream_scrambled",
     [](std::string pdf) {
         const auto [begin, end] = old_xref_data(pdf);
         for (std::size_t k = begin; k < end; ++k) pdf[k] = static_cast<char>(pdf[k] ^ 0x5A);
         return pdf;
     }},
    {"header_overwritten",
     [](std::string pdf) {
         const std::size_t line_end = pdf.find('\n');
         for (std::size_t k = 0; k < line_end; ++k) pdf[k] = 'X';
         return pdf;
     }},
};

class ObjstmReadersTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        for (const char* program : {"qpdf", "pdfinfo", "pdftoppm"}) {
            if (!available(program)) GTEST_SKIP() << program << " is not installed";
        }
    }

    std::string pages_line(const fs::path& pdf) {
        const ProcessRun info = run("pdfinfo", {pdf}, "", dir / "info.txt");
        EXPECT_EQ(info.status, 0) << info.output;
        const std::size_t at = info.output.find("Pages:");
        return at == std::string::npos ? ""
                                       : info.output.substr(at, info.output.find('\n', at) - at);
    }

    std::string page_one(const fs::path& pdf, const std::string& name) {
        const ProcessRun render = run("pdftoppm", {pdf, dir / name},
                                      "-r 20 -gray -f 1 -l 1 -singlefile", dir / "render.txt");
        EXPECT_EQ(render.status, 0) << render.output;
        return read_file(dir / (name + ".pgm"));
    }

    TempDir dir;
};

TEST_P(ObjstmReadersTest, RepairedCopiesOpenLikeTheOriginal) {
    const fs::path original = FIXTURES / GetParam();
    const std::string bytes = read_file(original);
    ASSERT_NE(bytes.find("/ObjStm"), std::string::npos) << original;
    const std::string expected_pages = pages_line(original);
    const std::string expected_render = page_one(original, "original");
    ASSERT_FALSE(expected_pages.empty());
    ASSERT_FALSE(expected_render.empty());

    for (const Damage& damage : DAMAGES) {
        SCOPED_TRACE(damage.name);
        const fs::path damaged = dir / (std::string(damage.name) + ".pdf");
        write_file(damaged, damage.apply(bytes));
        const fs::path repaired = dir / "out" / damaged.filename();

        const RepairResult result = repair_pdf(damaged, repaired);
        ASSERT_TRUE(result.repaired) << result.notes.front();
        EXPECT_NE(result.notes.front().find("inside object streams"), std::string::npos);

        const ProcessRun check = run("qpdf", {repaired}, "--check", dir / "check.txt");
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
        EXPECT_NE(check.output.find("No syntax or stream encoding errors"), std::string::npos)
            << check.output;
        EXPECT_EQ(pages_line(repaired), expected_pages);
        EXPECT_TRUE(page_one(repaired, "repaired") == expected_render)
            << "page 1 is drawn differently";
    }
}

INSTANTIATE_TEST_SUITE_P(Producers, ObjstmReadersTest,
                         ::testing::Values("gs_qpdf.pdf", "gs_linearized.pdf", "cairo_qpdf.pdf",
                                           "pdftex.pdf"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace nelvo
