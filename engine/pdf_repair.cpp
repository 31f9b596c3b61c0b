#include "pdf_repair.h"

#include <new>

#include "file_layer.h"
#include "messages.h"
#include "output_names.h"
#include "repair_plan.h"

namespace nelvo {

namespace {

RepairResult unrepaired(long long objects_found, std::string note) {
    RepairResult result;
    result.objects_found = objects_found;
    result.notes.push_back(std::move(note));
    return result;
}

}  // namespace

RepairResult detail::repair_into(const std::filesystem::path& input_path, const PlannedCopy& copy,
                                 const LogSink& log) {
    std::optional<FileBytes> bytes;
    try {
        bytes.emplace(read_whole_file(input_path));
    } catch (const InputTooLarge& too_large) {
        return unrepaired(0, messages::too_large_note(too_large.size));
    }
    const std::string_view data = bytes->view();
    RepairPlan plan;
    try {
        plan = plan_repair(data);
    } catch (const std::bad_alloc&) {
        // The index of a file with very many objects can need more memory
        // than is left beside the file's own bytes.
        return unrepaired(0, messages::too_large_note(data.size()));
    }
    const auto objects_found = static_cast<long long>(plan.objects_found);
    if (!plan.repaired) {
        RepairResult result;
        result.objects_found = objects_found;
        result.notes = std::move(plan.notes);
        return result;
    }
    if (names_same_file(input_path, copy.path)) {
        return unrepaired(objects_found, messages::output_is_input_note());
    }
    if (copy.existing == ExistingFile::replace &&
        entry_kind(copy.path) == EntryKind::read_only_file) {
        return unrepaired(objects_found, messages::read_only_output_note(copy.path.filename()));
    }
    if (log) log(plan.log_line);
    // The body is written from the input's own buffer: the input is never
    // held twice.
    write_file_atomically(copy.path, {plan.prefix, data, plan.suffix}, copy.existing,
                          bytes->permissions);
    RepairResult result;
    result.repaired = true;
    result.objects_found = objects_found;
    result.output_path = copy.path;
    result.notes = std::move(plan.notes);
    return result;
}

RepairResult repair_pdf(const std::filesystem::path& input_path,
                        const std::filesystem::path& output_path, const LogSink& log) {
    return detail::repair_into(input_path, {output_path, detail::ExistingFile::replace}, log);
}

}  // namespace nelvo
