#include "output_names.h"
#include "pdf_repair.h"
#include "report_lines.h"

namespace nelvo {

BatchResults batch_repair(const std::vector<std::filesystem::path>& input_paths,
                          const std::filesystem::path& output_dir,
                          const ProgressCallback& progress_callback, const StopFlag& stop_flag,
                          const LogSink& log) {
    BatchResults results;
    detail::OutputNames names;
    const int total = static_cast<int>(input_paths.size());
    for (int i = 0; i < total; ++i) {
        if (stop_flag && stop_flag()) return results;
        const std::filesystem::path& input = input_paths[static_cast<std::size_t>(i)];
        // A later file with an earlier one's name gets a name of its own, so
        // that its copy does not replace the earlier copy.
        const std::filesystem::path output = output_dir / names.reserve(input.filename());
        if (log) log(report::file_start_line(input));
        results.emplace_back(input, repair_pdf(input, output, log));
        if (progress_callback) progress_callback(i + 1, total);
    }
    return results;
}

}  // namespace nelvo
