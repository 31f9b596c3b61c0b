// Every committed fuzz case and test fixture, through the repair and the
// invariants of its copy: what the fuzzer once broke stays fixed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "copy_invariants.h"
#include "repair_plan.h"

namespace nelvo::testing {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> corpus_files() {
    std::vector<fs::path> files;
    for (const char* folder : {NELVO_FUZZ_CORPUS_DIR, NELVO_TEST_DATA_DIR}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string test_name(const ::testing::TestParamInfo<fs::path>& info) {
    std::string name =
        info.param.parent_path().filename().string() + "_" + info.param.filename().string();
    std::replace_if(
        name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    return name;
}

class CorpusTest : public ::testing::TestWithParam<fs::path> {};

TEST_P(CorpusTest, RepairKeepsTheInvariantsOfTheCopy) {
    std::ifstream in(GetParam(), std::ios::binary);
    ASSERT_TRUE(in) << GetParam();
    const std::string input(std::istreambuf_iterator<char>(in), {});
    const detail::RepairPlan plan = detail::plan_repair(input);
    EXPECT_EQ(copy_invariant_fault(input, plan), "");
}

INSTANTIATE_TEST_SUITE_P(Committed, CorpusTest, ::testing::ValuesIn(corpus_files()), test_name);

TEST(CorpusTest, HoldsTheHandMadeCases) { EXPECT_GE(corpus_files().size(), 10u); }

// The checker itself: each way a copy can go wrong is caught.
TEST(CopyInvariantsTest, CatchesEveryTamperedCopy) {
    const std::string input = "%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\n3 2 obj 7 endobj\n";
    const detail::RepairPlan good = detail::plan_repair(input);
    ASSERT_TRUE(good.repaired);
    ASSERT_EQ(copy_invariant_fault(input, good), "");

    struct Case {
        const char* what;
        void (*tamper)(detail::RepairPlan&);
        const char* fault;
    };
    const Case cases[] = {
        {"offset moved",
         [](detail::RepairPlan& p) {
             p.suffix.replace(p.suffix.find("0000000009"), 10, "0000000010");
         },
         "entry 1"},
        {"generation lost",
         [](detail::RepairPlan& p) { p.suffix.replace(p.suffix.find("00002 n"), 5, "00000"); },
         "entry 3"},
        {"entry dropped",
         [](detail::RepairPlan& p) { p.suffix.erase(p.suffix.find("0000000000 00000 f"), 20); },
         "entry 2"},
        {"other root", [](detail::RepairPlan& p) { p.root = 3; }, "/Root"},
        {"startxref off",
         [](detail::RepairPlan& p) { p.suffix.replace(p.suffix.rfind("\n%%EOF") - 1, 1, "9"); },
         "startxref"},
        {"no line end", [](detail::RepairPlan& p) { p.suffix.insert(0, "\n"); }, "LF"},
        {"prefix written", [](detail::RepairPlan& p) { p.prefix = "%PDF-1.7\n"; }, "prefix"},
        {"two sentences", [](detail::RepairPlan& p) { p.notes[0] += " Also this."; }, "sentence"},
        {"count off", [](detail::RepairPlan& p) { ++p.objects_found; }, "objects_found"},
        {"unrepaired with bytes", [](detail::RepairPlan& p) { p.repaired = false; }, "unrepaired"},
    };
    for (const Case& c : cases) {
        detail::RepairPlan plan = good;
        c.tamper(plan);
        EXPECT_THAT(copy_invariant_fault(input, plan), ::testing::HasSubstr(c.fault)) << c.what;
    }
}

}  // namespace
}  // namespace nelvo::testing
