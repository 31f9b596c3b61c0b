// The object scan against the fastest pass over the same bytes: one memchr
// for a byte that does not occur. Both read a 200 MB PDF made mostly of
// binary stream data; the scan should run at least half as fast as memchr.
// After the table of results, the ratio of the two speeds is printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "binary_pdf.h"
#include "object_index.h"
#include "repair_plan.h"

namespace {

constexpr std::size_t PDF_SIZE = 200'000'000;

const std::string& binary_pdf() {
    static const std::string pdf = nelvo::bench::make_binary_pdf(PDF_SIZE);
    return pdf;
}

std::size_t scanned_objects(const std::string& pdf) {
    return nelvo::detail::index_objects(nelvo::detail::scan_objects(pdf)).index.count();
}

void BM_ScanObjects(benchmark::State& state) {
    const std::string& pdf = binary_pdf();
    for (auto _ : state) benchmark::DoNotOptimize(scanned_objects(pdf));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pdf.size()));
    state.counters["objects"] = static_cast<double>(scanned_objects(pdf));
}
BENCHMARK(BM_ScanObjects)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memchr(benchmark::State& state) {
    const std::string& pdf = binary_pdf();
    if (std::memchr(pdf.data(), nelvo::bench::ABSENT_BYTE, pdf.size()) != nullptr) {
        state.SkipWithError("the byte searched for occurs in the data");
        return;
    }
    for (auto _ : state) {
        const void* hit = std::memchr(pdf.data(), nelvo::bench::ABSENT_BYTE, pdf.size());
        benchmark::DoNotOptimize(hit);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pdf.size()));
}
BENCHMARK(BM_Memchr)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole repair in memory: scan, windows, root, table.
void BM_PlanRepair(benchmark::State& state) {
    const std::string& pdf = binary_pdf();
    for (auto _ : state) {
        const nelvo::detail::RepairPlan plan = nelvo::detail::plan_repair(pdf);
        benchmark::DoNotOptimize(plan.suffix.data());
        if (!plan.repaired()) state.SkipWithError("the benchmark PDF was not repaired");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pdf.size()));
}
BENCHMARK(BM_PlanRepair)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console table, and the real time per iteration of each benchmark for
// the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }

    void print_ratio() const {
        const auto scan = seconds_.find("BM_FindObjects");
        const auto memchr = seconds_.find("BM_Memchr");
        if (scan == seconds_.end() || memchr == seconds_.end()) return;
        const double ratio = memchr->second / scan->second;
        std::printf("object scan speed / memchr speed = %.2f (target: at least 0.50) -- %s\n",
                    ratio, ratio >= 0.5 ? "met" : "MISSED");
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio();
    benchmark::Shutdown();
    return 0;
}
