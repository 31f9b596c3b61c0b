#include "pdf_repair.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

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

// How far the reading of one input has come, for a front end's bar within
// the file: how much of it, from its start, has been read on the batch's
// thread, where the scan reads the file from start to end. A read that
// begins beyond that mark (the file's tail, looked at first) or on another
// thread does not move it; the scan tells it instead how far its own
// threads have searched the file from its start. Told only once the mark
// has moved on by PROGRESS_STEP: a call for every piece read would cost a
// front end more than the reading.
class ReadProgress {
public:
    ReadProgress(const FileProgressCallback& callback, std::uint64_t size)
        : callback_(callback), size_(size), thread_(std::this_thread::get_id()) {}

    void read(std::uint64_t offset, std::uint64_t end) {
        if (!callback_ || std::this_thread::get_id() != thread_) return;
        if (offset > mark_ || end <= mark_) return;
        mark_ = end;
        if (mark_ >= told_ + PROGRESS_STEP && mark_ < size_) {
            told_ = mark_;
            callback_(mark_, size_);
        }
    }
    void done() {
        if (callback_) callback_(size_, size_);
    }

private:
    // 4 MiB: a bar of a few hundred pixels moves at most a step per call for
    // files up to about a gigabyte, and a file of a few MiB gets one call.
    static constexpr std::uint64_t PROGRESS_STEP = std::uint64_t{4} << 20;
    const FileProgressCallback& callback_;
    const std::uint64_t size_;
    const std::thread::id thread_;
    std::uint64_t mark_ = 0;
    std::uint64_t told_ = 0;
};

// The plan of the input, read from its file in pieces. Throws InputChanged
// when the file ends sooner than it did at the open.
detail::RepairPlan plan_of(const detail::InputFile& input, const detail::PasswordTries& tries,
                           ReadProgress& progress) {
    const std::uint64_t limit = plan_memory_limit.load();
    if (limit != 0 && input.size() > limit) throw std::bad_alloc();
    detail::ByteSource source = detail::byte_source(input);
    source.read = [&input, &progress](std::uint64_t offset, std::span<char> out) {
        input.read(offset, out);
        progress.read(offset, offset + out.size());
    };
    source.in_place = [&input, &progress](std::uint64_t offset, std::size_t length,
                                          const std::function<void(std::string_view)>& visit) {
        if (!input.visit_in_place(offset, length, visit)) return false;
        progress.read(offset, offset + length);
        return true;
    };
    source.read_through = [&progress](std::uint64_t end) { progress.read(0, end); };
    detail::RepairPlan plan = detail::plan_repair(source, tries);
    progress.done();
    return plan;
}

// From this size on, the input's bytes are copied while the plan reads them:
// for a large file the two take about as long, and side by side (on two
// cores) little longer than the copy alone. Below it the copy takes a few
// milliseconds, and a file that gets no copy has nothing written for it.
constexpr std::uint64_t COPY_WHILE_PLANNING = 1024 * 1024;

// Lets go of `state` on a thread of its own, done when the future is: a
// large file's arrays take milliseconds to hand back to the system, which
// the writing of its copy need not wait for. Without a thread to be had, let
// go at once.
std::future<void> let_go_in_background(std::shared_ptr<const void> state) {
    if (!state) return {};
    try {
        return std::async(std::launch::async,
                          [state = std::move(state)]() mutable { state.reset(); });
    } catch (const std::system_error&) {
        return {};
    }
}

RepairResult repair_opened(const detail::InputFile& input, const detail::PlannedCopy& copy,
                           const LogSink& log, detail::PasswordSession* passwords,
                           const FileProgressCallback& file_progress) {
    using namespace detail;
    // Waited for last, on every way out: the next file's plan starts with
    // this one's memory handed back.
    std::future<void> letting_go;
    RepairPlan plan;
    bool out_of_memory = false;
    const PasswordTries tries = passwords ? passwords->tries_for(input.path()) : PasswordTries{};
    ReadProgress progress(file_progress, input.size());
    const auto make_plan = [&] {
        try {
            plan = plan_of(input, tries, progress);
        } catch (const std::bad_alloc&) {
            // The index of a file with very many objects can need more
            // memory than there is.
            out_of_memory = true;
        }
        letting_go = let_go_in_background(std::move(plan.read_state));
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
                                 const LogSink& log, PasswordSession* passwords,
                                 const FileProgressCallback& file_progress) {
    const InputFile input(input_path);
    RepairResult result;
    try {
        result = repair_opened(input, copy, log, passwords, file_progress);
    } catch (const InputChanged&) {
        // Whatever the plan found or the copy holds would mix two files.
        result = refused(Reason::input_changed);
    }
    result.input_bytes = input.size();
    return result;
}

RepairResult detail::check_file(const std::filesystem::path& input_path, const LogSink& log,
                                PasswordSession* passwords,
                                const FileProgressCallback& file_progress) {
    const InputFile input(input_path);
    RepairResult result;
    try {
        const PasswordTries tries =
            passwords ? passwords->tries_for(input.path()) : PasswordTries{};
        ReadProgress progress(file_progress, input.size());
        try {
            RepairPlan plan = plan_of(input, tries, progress);
            if (plan.has_copy() && log) log(messages::root_found_line(plan));
            result = {std::move(plan), std::nullopt};
        } catch (const std::bad_alloc&) {
            Figures figures;
            figures.input_size = input.size();
            result = refused(Reason::too_large, std::move(figures));
        }
    } catch (const InputChanged&) {
        result = refused(Reason::input_changed);
    }
    result.input_bytes = input.size();
    return result;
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
