#include "stream_data.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "byte_window.h"
#include "page_needs.h"
#include "pdf_syntax.h"
#include "reused_threads.h"
#include "stream_check.h"
#include "stream_decryptor.h"

namespace nelvo::detail {

namespace {

// Filter chains longer than this are not written by any producer; a longer
// one is taken as it is rather than decoded eight times over.
constexpr std::size_t MAX_FILTERS = 8;

// A stream's filters as its dictionary names them, with /EarlyChange of an
// LZW filter from its /DecodeParms; nothing when they cannot be known (an
// indirect /Filter, a name that is no name): then the data are taken as
// they are.
// What the check of one stream after another reads with: a window of its
// own for each stream would read (and allocate) a piece of the file for
// each, and an arena of its own would allocate its arrays again.
struct StreamReading {
    explicit StreamReading(const ByteSource& source) : window(source) {}
    ByteWindow window;
    ValueArena arena;
    StreamCheckState check;
};

std::optional<std::vector<FilterStep>> filters_of(StreamReading& reading, const ObjectScan& scan,
                                                  const ScannedObject& object) {
    const std::string_view bytes =
        reading.window.view(scan.value_begin(object), scan.value_end(object));
    ValueArena& arena = reading.arena;
    ValueReader reader(bytes, 0, bytes.size());
    // As the scan read it, and as the copy writes it anew.
    reader.pass_over_stray_values();
    const auto value = reader.read(arena);
    if (!value || arena.at(*value).kind != ValueKind::dictionary) return std::nullopt;
    const PdfValue& dict = arena.at(*value);
    const PdfValue* filter = arena.find(dict, "Filter");
    const PdfValue* parms = arena.find(dict, "DecodeParms");
    std::vector<FilterStep> steps;
    if (filter == nullptr || filter->kind == ValueKind::null) return steps;
    const auto parms_at = [&](std::uint32_t k) -> const PdfValue* {
        if (parms == nullptr) return nullptr;
        if (parms->kind == ValueKind::dictionary) return k == 0 ? parms : nullptr;
        if (parms->kind == ValueKind::array && k < parms->size) {
            const PdfValue& p = arena.element(*parms, k);
            return p.kind == ValueKind::dictionary ? &p : nullptr;
        }
        return nullptr;
    };
    const auto add = [&](const PdfValue& name, std::uint32_t k) {
        // A /Crypt filter names the stream's own way of encryption (an
        // /Identity one leaves it plain); such data are taken as they are.
        if (name.kind != ValueKind::name || name.text == "Crypt") return false;
        FilterStep step;
        step.filter = filter_named(name.text);
        if (const PdfValue* p = parms_at(k)) {
            if (const PdfValue* early = arena.find(*p, "EarlyChange");
                early && early->kind == ValueKind::integer) {
                step.early_change = early->integer != 0;
            }
        }
        steps.push_back(step);
        return true;
    };
    if (filter->kind == ValueKind::name) {
        if (!add(*filter, 0)) return std::nullopt;
        return steps;
    }
    if (filter->kind != ValueKind::array || filter->size > MAX_FILTERS) return std::nullopt;
    for (std::uint32_t k = 0; k < filter->size; ++k) {
        if (!add(arena.element(*filter, k), k)) return std::nullopt;
    }
    return steps;
}

// Stream data up to this size are read through the window that reads the
// dictionaries; larger ones in pieces of their own.
constexpr std::uint64_t SMALL_DATA_BYTES = 64 * 1024;

// Whether the data of `object` decode whole.
bool decodes_whole(const ByteSource& source, StreamReading& reading, const Definitions& definitions,
                   const ScannedObject& object, const FileKey* key) {
    // Data without a filter, and not encrypted, are what they are: the
    // dictionary is not read again (the scan noted /Filter as this reading
    // finds it), which on a hundred thousand plain content streams took
    // more than all the rest of the check.
    if (key == nullptr && !object.has_filter) return true;
    const ObjectScan& scan = definitions.scan();
    const StreamExtent& extent = scan.streams[scan.stream_of(object)];
    const auto filters = filters_of(reading, scan, object);
    if (!filters) return true;
    std::optional<StreamDecryptor> decryptor;
    if (key != nullptr) decryptor.emplace(*key, object.number, definitions.generation(object));
    StreamDecryptor* const decrypt = decryptor ? &*decryptor : nullptr;
    // Small data are read through the window, with the dictionary before
    // them and the next streams after them: a read of the file for each of
    // a hundred thousand small content streams would cost more than
    // checking them.
    if (extent.data_end > extent.data_begin &&
        extent.data_end - extent.data_begin <= SMALL_DATA_BYTES) {
        const std::string_view bytes = reading.window.view(extent.data_begin, extent.data_end);
        if (bytes.size() == extent.data_end - extent.data_begin) {
            return check_stream_data(memory_source(bytes), 0, bytes.size(), *filters, decrypt,
                                     reading.check) == DataCheck::whole;
        }
    }
    return check_stream_data(source, extent.data_begin, extent.data_end, *filters, decrypt,
                             reading.check) == DataCheck::whole;
}

// What checking a stream costs beyond its data, counted as bytes of data:
// reading its dictionary and starting its decoders take about as long as
// inflating a few KiB, so that a hundred thousand small content streams
// are as much work as 400 MB of data, not as their few MB.
constexpr std::uint64_t STREAM_COST_BYTES = 4 * 1024;
// Below this much work in all, the check runs on the calling thread:
// starting threads would cost more than they save.
constexpr std::uint64_t PARALLEL_FROM_BYTES = 4 * 1024 * 1024;
// Each thread takes at least this much work, so that a few small streams
// never wake a dozen threads.
constexpr std::uint64_t BYTES_PER_THREAD = 1024 * 1024;
// Only the tests set it: every check of two streams or more on threads.
std::atomic<bool> threads_for_small_work{false};
// Small streams that a thread takes at a time, one after another in the
// file: enough that taking them costs little beside checking them, few
// enough that the threads end together.
constexpr std::size_t SMALL_RUN = 64;
// Threads at most: the data come from one file, which more readers than
// this do not read faster.
constexpr unsigned MAX_THREADS = 16;

// A stream to check, with where its data lie, looked up once: the orders
// of the check compare them a million times for a hundred thousand
// streams, which looked up each time took longer than checking them.
struct Candidate {
    const ScannedObject* object;
    std::uint64_t begin;
    std::uint64_t size;
};

// Numbers looked up on one thread at most: finding a hundred thousand
// streams' records and extents takes some 4 ms, a thread a fraction of one.
constexpr std::size_t NUMBERS_PER_THREAD = 16 * 1024;

// The streams among `numbers` whose data are to be checked, in the order
// of `numbers`, looked up on threads when there are many.
std::vector<Candidate> streams_to_check(const Definitions& definitions, const FileKey* key,
                                        const std::vector<std::uint64_t>& numbers) {
    const ObjectScan& scan = definitions.scan();
    const auto collect = [&](std::size_t begin, std::size_t end, std::vector<Candidate>& out) {
        for (std::size_t k = begin; k < end; ++k) {
            const ScannedObject* object = definitions.find(numbers[k]);
            if (object == nullptr || object->packed || !object->has_stream) continue;
            const StreamExtent& extent = scan.streams[scan.stream_of(*object)];
            if (!extent.confirmed || object->type == ObjectType::object_stream ||
                object->type == ObjectType::xref) {
                continue;
            }
            // Data without a filter, and not encrypted, are what they are
            // (decodes_whole): nothing to check, nor threads to start for
            // them.
            if (key == nullptr && !object->has_filter) continue;
            out.push_back({object, extent.data_begin, extent.data_end - extent.data_begin});
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads =
        std::min<std::size_t>({MAX_THREADS, cores, numbers.size() / NUMBERS_PER_THREAD});
    // Slices in order, joined in order: the same list as from one thread.
    std::vector<std::vector<Candidate>> parts(std::max<std::size_t>(threads, 1));
    run_in_slices(numbers.size(), threads,
                  [&](std::size_t slice, std::size_t begin, std::size_t end) {
                      collect(begin, end, parts[slice]);
                  });
    if (parts.size() == 1) return std::move(parts.front());
    std::vector<Candidate> streams;
    std::size_t count = 0;
    for (const auto& part : parts) count += part.size();
    streams.reserve(count);
    for (const auto& part : parts) streams.insert(streams.end(), part.begin(), part.end());
    return streams;
}

// Which of `numbers` are streams whose data do not decode whole. With
// `or_plain`, data that do not decode once decrypted count as whole when
// they decode as they are: a file encrypted with /EncryptMetadata false
// keeps its metadata stream unencrypted.
std::unordered_set<std::uint64_t> damaged_among(const ByteSource& source,
                                                const Definitions& definitions, const FileKey* key,
                                                const std::vector<std::uint64_t>& numbers,
                                                bool or_plain = false) {
    std::unordered_set<std::uint64_t> damaged;
    const std::vector<Candidate> streams = streams_to_check(definitions, key, numbers);
    std::uint64_t total = 0;  // the work, in bytes
    for (const Candidate& stream : streams) total += stream.size + STREAM_COST_BYTES;
    std::vector<char> whole(streams.size(), 1);
    const auto check = [&](std::size_t k, StreamReading& reading) {
        const ScannedObject& object = *streams[k].object;
        whole[k] = decodes_whole(source, reading, definitions, object, key) ||
                           (or_plain && key != nullptr &&
                            decodes_whole(source, reading, definitions, object, nullptr))
                       ? 1
                       : 0;
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const bool small_on_threads = threads_for_small_work.load();
    const std::uint64_t per_thread = small_on_threads ? 1 : BYTES_PER_THREAD;
    const auto threads = static_cast<unsigned>(
        std::min<std::uint64_t>({cores, MAX_THREADS, total / per_thread, streams.size()}));
    // The large streams first, the largest of them first, so that no
    // thread is left with a long stream at the end; then the small ones in
    // file order (in runs of SMALL_RUN on threads): a window then reads on
    // through the file, where small streams taken in any order would cost a
    // read of the file each.
    const auto is_large = [&](std::size_t k) { return streams[k].size > SMALL_DATA_BYTES; };
    std::vector<std::size_t> order(streams.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    const auto small = std::partition(order.begin(), order.end(), is_large);
    std::sort(order.begin(), small,
              [&](std::size_t a, std::size_t b) { return streams[a].size > streams[b].size; });
    // Mostly in file order already: the pages' streams are listed by number.
    const auto in_file_order = [&](std::size_t a, std::size_t b) {
        return streams[a].begin < streams[b].begin;
    };
    if (!std::is_sorted(small, order.end(), in_file_order)) {
        std::sort(small, order.end(), in_file_order);
    }
    const auto large_count = static_cast<std::size_t>(small - order.begin());
    if ((total < PARALLEL_FROM_BYTES && !small_on_threads) || threads < 2) {
        StreamReading reading(source);
        for (const std::size_t k : order) check(k, reading);
    } else {
        std::atomic<std::size_t> next_large{0};
        std::atomic<std::size_t> next_small{large_count};
        std::exception_ptr failure;
        std::mutex failure_lock;
        const auto work = [&] {
            try {
                StreamReading reading(source);
                for (std::size_t k; (k = next_large.fetch_add(1)) < large_count;) {
                    check(order[k], reading);
                }
                for (std::size_t k; (k = next_small.fetch_add(SMALL_RUN)) < order.size();) {
                    const std::size_t end = std::min(order.size(), k + SMALL_RUN);
                    for (; k < end; ++k) check(order[k], reading);
                }
            } catch (...) {
                // A read that fails (the file changed, or cannot be read)
                // ends every thread's work, and passes to the caller.
                const std::lock_guard lock(failure_lock);
                if (!failure) failure = std::current_exception();
                next_large = large_count;
                next_small = order.size();
            }
        };
        std::vector<ReusedThread> pool;
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
        for (ReusedThread& thread : pool) thread.join();
        if (failure) std::rethrow_exception(failure);
    }
    for (std::size_t k = 0; k < streams.size(); ++k) {
        if (!whole[k]) damaged.insert(streams[k].object->number);
    }
    return damaged;
}

}  // namespace

std::vector<std::uint64_t> streams_pages_need(const Definitions& definitions, const FileKey* key,
                                              bool encrypted) {
    // Without its key an encrypted file's stream data read as noise.
    if (encrypted && key == nullptr) return {};
    return reach_from(definitions, page_tree_objects(definitions), false, {.streams = true})
        .streams;
}

std::unordered_set<std::uint64_t> find_damaged_needed_data(const ByteSource& source,
                                                           const Definitions& definitions,
                                                           const std::vector<std::uint64_t>& needed,
                                                           const FileKey* key) {
    return damaged_among(source, definitions, key, needed);
}

std::unordered_set<std::uint64_t> find_damaged_other_stream_data(
    const ByteSource& source, const Definitions& definitions,
    const std::vector<std::uint64_t>& needed_streams, const FileKey* key, bool encrypted) {
    if (encrypted && key == nullptr) return {};
    const std::unordered_set<std::uint64_t> needed(needed_streams.begin(), needed_streams.end());
    std::vector<std::uint64_t> others;
    const ObjectScan& scan = definitions.scan();
    for (const ScannedObject& object : scan.objects) {
        if (object.packed) break;  // the direct ones come first
        if (!object.has_stream || needed.contains(object.number) ||
            definitions.find(object.number) != &object) {
            continue;
        }
        others.push_back(object.number);
    }
    return damaged_among(source, definitions, key, others, true);
}

void set_stream_check_threads_for_testing(bool small_work_too) {
    threads_for_small_work.store(small_work_too);
}

}  // namespace nelvo::detail
