// nelvo-pdf-repair-cli started with file names that are no valid text in the
// platform's own encoding: bytes that are no UTF-8 on POSIX systems, an
// unpaired surrogate on Windows. File systems allow both, and such a name must
// reach the file system exactly as given, never through a decoding that
// would change it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "program_run.h"
#include "repair_plan.h"
#include "temp_dir.h"
#include "test_pdf.h"

namespace nelvo {
namespace {

namespace fs = std::filesystem;
using testing::argument;
using testing::ProgramArgument;
using testing::read_file;
using testing::run_program;
using testing::TempDir;
using testing::write_file;

#ifdef _WIN32
const ProgramArgument INPUT_NAME = L"bro\xD800ken.pdf";
const ProgramArgument OUTPUT_FOLDER = L"out\xDC01";
#else
const ProgramArgument INPUT_NAME = "caf\xE9.pdf";  // Latin-1, no UTF-8
const ProgramArgument OUTPUT_FOLDER = "out-\xFF";
#endif

TEST(CliNamesTest, NameThatIsNoValidTextIsRepairedUnderItsOwnName) {
    const TempDir dir;
    const std::string input = testing::repairable_with_filler(1000);
    const fs::path input_path = dir.path() / fs::path(INPUT_NAME);
    write_file(input_path, input);
    if (read_file(input_path) != input) {
        GTEST_SKIP() << "this file system does not take such a name";
    }

    const testing::ProgramRun run =
        run_program(NELVO_CLI_PATH, {argument("-o"), OUTPUT_FOLDER, INPUT_NAME}, dir.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const detail::RepairPlan plan = detail::plan_repair(input);
    EXPECT_EQ(read_file(dir.path() / fs::path(OUTPUT_FOLDER) / fs::path(INPUT_NAME)),
              plan.prefix + input + plan.suffix);
    EXPECT_EQ(read_file(input_path), input);
    EXPECT_EQ(testing::entry_names(dir.path() / fs::path(OUTPUT_FOLDER)).size(), 1u);
}

}  // namespace
}  // namespace nelvo
