// The entries of a file with object streams: for each object number, the one
// definition that the copy points to, direct (a header in the file) or
// compressed (an object packed in an object stream), and the document root
// among them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "byte_source.h"
#include "object_index.h"
#include "object_scan.h"
#include "object_streams.h"
#include "security_handler.h"

namespace nelvo::detail {

// Stream numbers and indexes fit 32 bits: both lie below MAX_OBJECT_NUMBER
// (a stream of N objects takes at least 4 x N bytes of pairs, and its
// number is an indexed one). Kept small, since a file may pack millions.
struct CompressedEntry {
    std::uint32_t stream = 0;  // the object stream's number
    std::uint32_t index = 0;   // the object's place in that stream
    // The object as read, in ObjectScan::objects.
    std::uint32_t record = 0;
};

// The compressed entries by number: one slot per number up to the highest,
// as in the table they end up in (12 bytes a number at most, where a hash
// map would take several times that). A slot whose stream is 0 is empty:
// no object stream is numbered 0.
class CompressedEntries {
public:
    // `number` is at most MAX_OBJECT_NUMBER; `entry.stream` is not 0.
    void set(std::uint64_t number, const CompressedEntry& entry);
    // Room for numbers up to `highest` (at most MAX_OBJECT_NUMBER).
    void reserve(std::uint64_t highest);
    const CompressedEntry* find(std::uint64_t number) const;
    bool contains(std::uint64_t number) const { return find(number) != nullptr; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The highest number set (0 when empty).
    std::uint64_t highest() const { return highest_; }

    // Calls visit(number, entry) in ascending order of number.
    template <typename Visit>
    void for_each(Visit visit) const {
        for_each_in(0, highest_ + 1, visit);
    }
    // As for_each, for the numbers in [from, to) alone.
    template <typename Visit>
    void for_each_in(std::uint64_t from, std::uint64_t to, Visit visit) const {
        if (size_ == 0) return;
        to = std::min<std::uint64_t>(to, highest_ + 1);
        for (std::size_t number = from; number < to; ++number) {
            if (slots_[number].stream != 0) visit(std::uint64_t{number}, slots_[number]);
        }
    }

private:
    // Empty slots past the highest number set, made ahead within the room
    // reserved: a million numbers in ascending order would otherwise grow
    // the slots one by one.
    std::vector<CompressedEntry> slots_;
    std::size_t size_ = 0;
    std::size_t highest_ = 0;
};

// Why the entries of a file cannot be used.
enum class EntriesProblem {
    none,
    unreadable_stream,  // some object stream cannot be read
};

struct ObjectEntries {
    EntriesProblem problem = EntriesProblem::none;
    // Every directly indexed object that keeps its entry, in index order: not
    // an old cross-reference stream, not replaced by a compressed definition.
    std::vector<DirectObject> direct;
    CompressedEntries compressed;
    // The numbers of the object streams, all of them direct entries.
    std::unordered_set<std::uint64_t> object_streams;
    // The numbers of the old cross-reference streams, which get no entry.
    std::vector<std::uint64_t> xref_streams;
    // How each object stream that was read can be read again (its record in
    // the scan and the most it was inflated to), by its number: its decoded
    // data are dropped once its members are read (they take as much memory
    // again as the objects' records), and the rare packed object that the
    // copy defines anew is read from its stream inflated once more
    // (read_object_stream_again).
    struct StreamRead {
        std::uint32_t record = 0;
        std::size_t limit = 0;
    };
    std::unordered_map<std::uint64_t, StreamRead> streams_read;
    // An encrypted file's key, which decrypts them.
    std::optional<FileKey> key;

    // Packed objects numbered above MAX_OBJECT_NUMBER, left out.
    std::uint64_t beyond_bound = 0;

    // Distinct numbers over all entries.
    std::uint64_t count() const { return direct.size() + compressed.size(); }
    // The highest number of an entry or an old cross-reference stream.
    std::uint64_t highest() const;
};

// The object stream numbered `number` read again as collect_entries read
// it: the same decoded data; nothing when it was not read.
std::optional<ObjectStream> read_object_stream_again(const ByteSource& source,
                                                     const ObjectScan& scan,
                                                     const ObjectEntries& entries,
                                                     std::uint64_t number);

// Indexed objects that are object streams (/Type /ObjStm in the stream's
// own dictionary), in order of offset; object 0 is never one.
std::vector<DirectObject> find_object_streams(const ObjectScan& scan, const ObjectIndex& index);

// The threads collect_entries reads object streams and their members on,
// ahead of the caller, which decides in the order of the streams which
// members win and where their records go, and hands them back to the pool
// to be copied there; the entries and the scan are the same as on one
// thread. Fourteen at most: on a million small objects packed in 9,000
// streams (cut off), on a machine of 15 cores, whole runs took 0.19 s with
// six threads and 0.16 s with twelve, reading the members being most of
// the work; once the threads were kept from step to step, 115 ms with
// fourteen against 120 with twelve, and 132 with fifteen, which left no
// core to the caller's joining. What
// the streams being read hold at once is bounded apart from the threads
// (EntriesThreads::inflating_bytes), so that a hostile file's streams take at
// most 6 x 32 MiB + 64 MiB at once however many threads read them.
inline constexpr unsigned MAX_ENTRIES_THREADS = 14;
struct EntriesThreads {
    // Object streams a thread takes at least: a file of few streams is read
    // on the caller's thread alone.
    std::size_t streams_per_thread = 8;
    unsigned threads = 0;  // as many as the machine has, up to MAX_ENTRIES_THREADS
    // What the records of one stream's members take at most before they join
    // the scan, the rest read after: those of some 58,000 members, far more
    // than a producer packs into one stream, so that a stream of millions of
    // tiny members read ahead holds its decoded data and no more than this
    // (and one member's references past it) beside the scan.
    std::size_t member_bytes = 4 * 1024 * 1024;
    // What the streams being read may hold at once, at most, by the measure
    // of what each may inflate to: as much as six threads read at most,
    // however many there are, so that the streams of a hostile file take no
    // more than 6 x 32 MiB at once, while a real file's streams of a few KiB
    // each (a few MiB at most by this measure) are read by all threads at
    // once. One stream is always read, however large.
    std::size_t inflating_bytes = 6 * MAX_INFLATED_STREAM;
};

// Reads every object stream, adds its members to `scan` as packed objects,
// and decides which definition of each number wins. `index` holds no number
// above MAX_OBJECT_NUMBER.
// `key` decrypts the streams of an encrypted file.
ObjectEntries collect_entries(const ByteSource& source, ObjectScan& scan, const ObjectIndex& index,
                              const FileKey* key = nullptr);
// With the tests' own settings: few streams read on threads too, or none,
// members read in small parts.
ObjectEntries collect_entries(const ByteSource& source, ObjectScan& scan, const ObjectIndex& index,
                              const FileKey* key, const EntriesThreads& threads);
ObjectEntries collect_entries(std::string_view data, ObjectScan& scan, const ObjectIndex& index,
                              const FileKey* key = nullptr);

}  // namespace nelvo::detail
