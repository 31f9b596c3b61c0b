#include "pdf_repair.h"

#include "file_layer.h"
#include "messages.h"
#include "repair_plan.h"

namespace nelvo {

RepairResult repair_pdf(const std::filesystem::path& input_path,
                        const std::filesystem::path& output_path, const LogSink& log) {
    const detail::FileBytes bytes = detail::read_whole_file(input_path);
    const std::string_view data = bytes.view();
    detail::RepairPlan plan = detail::plan_repair(data);

    RepairResult result;
    result.objects_found = static_cast<long long>(plan.objects_found);
    if (plan.repaired && detail::names_same_file(input_path, output_path)) {
        result.notes.push_back(messages::output_is_input_note());
        return result;
    }
    if (!plan.repaired) {
        result.notes = std::move(plan.notes);
        return result;
    }
    if (log) log(plan.log_line);
    // The body is written from the input's own buffer: the input is never
    // held twice.
    detail::write_file_atomically(output_path, {plan.prefix, data, plan.suffix});
    result.repaired = true;
    result.output_path = output_path;
    result.notes = std::move(plan.notes);
    return result;
}

}  // namespace nelvo
