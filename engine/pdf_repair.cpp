#include "pdf_repair.h"

#include <algorithm>
#include <atomic>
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

// Zero: no limit. Only the tests set one.
std::atomic<std::uint64_t> plan_memory_limit{0};

// The plan of the input, read from its file in pieces. Throws InputChanged
// when the file ends sooner than it did at the open.
detail::RepairPlan plan_of(const detail::InputFile& input) {
    const std::uint64_t limit = plan_memory_limit.load();
    if (limit != 0 && input.size() > limit) throw std::bad_alloc();
    return detail::plan_repair(detail::byte_source(input));
}

RepairResult repair_opened(const detail::InputFile& input, const detail::PlannedCopy& copy,
                           const LogSink& log) {
    using namespace detail;
    RepairPlan plan;
    try {
        plan = plan_of(input);
    } catch (const std::bad_alloc&) {
        // The index of a file with very many objects can need more memory
        // than there is.
        return unrepaired(0, messages::too_large_note(input.size()));
    }
    const auto objects_found = static_cast<long long>(plan.objects_found);
    if (!plan.repaired && !plan.partly_recovered) {
        RepairResult result;
        result.objects_found = objects_found;
        result.notes = std::move(plan.notes);
        return result;
    }
    if (names_same_file(input.path(), copy.path)) {
        return unrepaired(objects_found, messages::output_is_input_note());
    }
    if (copy.existing == ExistingFile::replace &&
        entry_kind(copy.path) == EntryKind::read_only_file) {
        return unrepaired(objects_found, messages::read_only_output_note(copy.path.filename()));
    }
    if (log) log(plan.log_line);
    // The body goes from the input file to the copy: the input is never held
    // in memory.
    write_file_atomically(copy.path,
                          {plan.prefix, InputRange{&input, 0, input.size()}, plan.suffix},
                          copy.existing, input.permissions());
    RepairResult result;
    result.repaired = plan.repaired;
    result.partly_recovered = plan.partly_recovered;
    result.objects_found = objects_found;
    result.output_path = copy.path;
    result.notes = std::move(plan.notes);
    return result;
}

}  // namespace

RepairResult detail::repair_into(const std::filesystem::path& input_path, const PlannedCopy& copy,
                                 const LogSink& log) {
    const InputFile input(input_path);
    try {
        return repair_opened(input, copy, log);
    } catch (const InputChanged&) {
        // Whatever the plan found or the copy holds would mix two files.
        return unrepaired(0, messages::input_changed_note());
    }
}

void detail::set_plan_memory_limit_for_testing(std::optional<std::uint64_t> bytes) {
    plan_memory_limit.store(bytes ? std::max<std::uint64_t>(*bytes, 1) : 0);
}

RepairResult repair_pdf(const std::filesystem::path& input_path,
                        const std::filesystem::path& output_path, const LogSink& log) {
    return detail::repair_into(input_path, {output_path, detail::ExistingFile::replace}, log);
}

}  // namespace nelvo
