#include "pdf_repair.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "atomic_write.h"
#include "files_testing.h"
#include "input_file.h"
#include "messages.h"
#include "output_names.h"
#include "password_session.h"
#include "path_text.h"
#include "repair_plan.h"

namespace nelvo {

namespace {

RepairResult refused(Reason reason, Figures figures = {}) {
    return {unrepaired(reason, std::move(figures)), std::nullopt};
}

// Zero: no limit. Only the tests set one.
std::atomic<std::uint64_t> plan_memory_limit{0};

// The plan of the input, read from its file in pieces. Throws InputChanged
// when the file ends sooner than it did at the open.
detail::RepairPlan plan_of(const detail::InputFile& input, const detail::PasswordTries& tries) {
    const std::uint64_t limit = plan_memory_limit.load();
    if (limit != 0 && input.size() > limit) throw std::bad_alloc();
    return detail::plan_repair(detail::byte_source(input), tries);
}

// From this size on, the input's bytes are copied while the plan reads them:
// for a large file the two take about as long, and side by side (on two
// cores) little longer than the copy alone. Below it the copy takes a few
// milliseconds, and a file that gets no copy has nothing written for it.
constexpr std::uint64_t COPY_WHILE_PLANNING = 1024 * 1024;

RepairResult repair_opened(const detail::InputFile& input, const detail::PlannedCopy& copy,
                           const LogSink& log, detail::PasswordSession* passwords) {
    using namespace detail;
    RepairPlan plan;
    bool out_of_memory = false;
    const PasswordTries tries = passwords ? passwords->tries_for(input.path()) : PasswordTries{};
    const auto make_plan = [&] {
        try {
            plan = plan_of(input, tries);
        } catch (const std::bad_alloc&) {
            // The index of a file with very many objects can need more
            // memory than there is.
            out_of_memory = true;
        }
    };
    const auto copy_wanted = [&] { return !out_of_memory && plan.has_copy(); };
    // Why no copy may go where it is to go, if none may.
    const auto output_refusal = [&]() -> std::optional<RepairResult> {
        if (names_same_file(input.path(), copy.path)) return refused(Reason::output_is_input);
        if (copy.existing == ExistingFile::replace &&
            entry_kind(copy.path) == EntryKind::read_only_file) {
            Figures figures;
            figures.file_name = path_text(copy.path.filename());
            return refused(Reason::read_only_output, std::move(figures));
        }
        return std::nullopt;
    };
    // The body goes from the input file to the copy: the input is never held
    // in memory.
    const InputRange body{&input, 0, input.size()};
    bool written = false;
    if (input.size() >= COPY_WHILE_PLANNING && !output_refusal()) {
        const std::string_view prefix = copy_prefix(byte_source(input));
        written = write_file_while(
            copy.path, {prefix, body},
            [&]() -> std::optional<std::string_view> {
                make_plan();
                if (!copy_wanted()) return std::nullopt;
                if (log) log(messages::root_found_line(plan));
                return std::string_view(plan.suffix);
            },
            copy.existing, input.permissions());
    } else {
        make_plan();
    }
    if (out_of_memory) {
        Figures figures;
        figures.input_size = input.size();
        return refused(Reason::too_large, std::move(figures));
    }
    if (!copy_wanted()) return {std::move(plan), std::nullopt};
    if (!written) {
        if (auto refusal = output_refusal()) {
            refusal->figures.objects_found = plan.figures.objects_found;
            return std::move(*refusal);
        }
        if (log) log(messages::root_found_line(plan));
        write_file_atomically(copy.path, {plan.prefix, body, plan.suffix}, copy.existing,
                              input.permissions());
    }
    return {std::move(plan), copy.path};
}

}  // namespace

RepairResult detail::repair_into(const std::filesystem::path& input_path, const PlannedCopy& copy,
                                 const LogSink& log, PasswordSession* passwords) {
    const InputFile input(input_path);
    try {
        return repair_opened(input, copy, log, passwords);
    } catch (const InputChanged&) {
        // Whatever the plan found or the copy holds would mix two files.
        return refused(Reason::input_changed);
    }
}

RepairResult detail::check_file(const std::filesystem::path& input_path, const LogSink& log,
                                PasswordSession* passwords) {
    const InputFile input(input_path);
    try {
        const PasswordTries tries =
            passwords ? passwords->tries_for(input.path()) : PasswordTries{};
        RepairPlan plan;
        try {
            plan = plan_of(input, tries);
        } catch (const std::bad_alloc&) {
            Figures figures;
            figures.input_size = input.size();
            return refused(Reason::too_large, std::move(figures));
        }
        if (plan.has_copy() && log) log(messages::root_found_line(plan));
        return {std::move(plan), std::nullopt};
    } catch (const InputChanged&) {
        return refused(Reason::input_changed);
    }
}

void detail::set_plan_memory_limit_for_testing(std::optional<std::uint64_t> bytes) {
    plan_memory_limit.store(bytes ? std::max<std::uint64_t>(*bytes, 1) : 0);
}

RepairResult repair_pdf(const std::filesystem::path& input_path,
                        const std::filesystem::path& output_path, const LogSink& log,
                        const PasswordSource& passwords) {
    detail::PasswordSession session(passwords);
    return detail::repair_into(input_path, {output_path, detail::ExistingFile::replace}, log,
                               &session);
}

RepairResult check_pdf(const std::filesystem::path& input_path, const LogSink& log,
                       const PasswordSource& passwords) {
    detail::PasswordSession session(passwords);
    return detail::check_file(input_path, log, &session);
}

}  // namespace nelvo
