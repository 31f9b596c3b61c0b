#include "object_entries.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "object_streams.h"
#include "pdf_syntax.h"
#include "room_guess.h"
#include "stopping_pool.h"

namespace nelvo::detail {

void CompressedEntries::set(std::uint64_t number, const CompressedEntry& entry) {
    if (number >= slots_.size()) {
        // Within the room, 4,096 slots ahead (48 KiB); past it, by the
        // vector's own growth.
        const std::size_t room = slots_.capacity();
        slots_.resize((number < room ? std::min<std::size_t>(number + 4096, room - 1) : number) +
                      1);
    }
    CompressedEntry& slot = slots_[number];
    if (slot.stream == 0) ++size_;
    slot = entry;
    highest_ = std::max<std::size_t>(highest_, number);
}

void CompressedEntries::reserve(std::uint64_t highest) {
    slots_.reserve(static_cast<std::size_t>(highest) + 1);
}

const CompressedEntry* CompressedEntries::find(std::uint64_t number) const {
    if (number >= slots_.size() || slots_[number].stream == 0) return nullptr;
    return &slots_[number];
}

std::uint64_t ObjectEntries::highest() const {
    std::uint64_t highest = compressed.highest();
    for (const DirectObject& object : direct) highest = std::max(highest, object.number);
    for (const std::uint64_t number : xref_streams) highest = std::max(highest, number);
    return highest;
}

std::vector<DirectObject> find_object_streams(const ObjectScan& scan, const ObjectIndex& index) {
    std::vector<DirectObject> streams;
    for (const std::uint32_t r : index.records()) {
        const ScannedObject& record = scan.objects[r];
        // Row 0 of every table heads the free list, so nothing can point
        // into a stream numbered 0: its members stay unlisted.
        if (record.number == 0) continue;
        if (record.type == ObjectType::object_stream && scan.stream_of(record) != NO_STREAM) {
            streams.push_back(direct_object(r, record));
        }
    }
    std::sort(streams.begin(), streams.end(),
              [](const DirectObject& a, const DirectObject& b) { return a.offset < b.offset; });
    return streams;
}

namespace {

// Which definition of a number a packed object is. The later one in the file
// wins: a direct header after the stream's header keeps the number direct,
// and since streams are read in file order, a later stream replaces an
// earlier one (within one stream, the later pair). An old cross-reference
// stream is no definition of a document object: a packed object of its
// number keeps its entry (one reader's test file packs its /Info so).
// What the rules read of the direct definitions is taken once, before the
// members are read, so that the pool decides as it reads them: the scan's
// records may move while it reads.
class WinningRules {
public:
    WinningRules(const ObjectScan& scan, const ObjectIndex& index, const ObjectEntries& entries)
        : index_(index), object_streams_(entries.object_streams) {
        after_.reserve(index.count());
        for (const std::uint32_t r : index.records()) {
            const ScannedObject& record = scan.objects[r];
            after_.push_back(record.type == ObjectType::xref ? 0 : record.offset() + 1);
        }
    }

    bool wins(std::uint64_t stream_offset, std::uint64_t number) const {
        // Number 0 heads the free list and the stream's own number is the
        // stream: neither is defined by a pair. Nor is any other object
        // stream's number: its members are read through it, so it stays a
        // direct entry (a file that packs a stream's number again is broken
        // either way, and this way every other object still resolves).
        // Every object stream is an indexed object, so that a number without
        // a direct definition is none (looked up first: the index is a
        // table, the streams a hash set).
        if (number == 0) return false;
        const std::uint32_t* direct = index_.find(number);
        if (direct == nullptr) return true;
        if (object_streams_.contains(number)) return false;
        return after_[static_cast<std::size_t>(direct - index_.records().data())] <= stream_offset;
    }

private:
    const ObjectIndex& index_;
    const std::unordered_set<std::uint64_t>& object_streams_;
    // By place in the index: 1 past the offset of the definition's header,
    // or 0 for an old cross-reference stream, which every packed object of
    // its number replaces.
    std::vector<std::uint64_t> after_;
};

// The members of an object stream read as objects, each into a record of
// its own and its references, as the scan would hold them were the scan
// only these: refs_begin counts from the first reference here. Which of
// them win is decided when they join the scan (PackedObjectsJoin), in the
// order of the streams; what a member reads to does not depend on that.
struct MemberRecords {
    // One a member from the first read on, in order; a member numbered above
    // MAX_OBJECT_NUMBER gets its number only, since it is never kept.
    std::vector<ObjectRecord> objects;
    // The refs_begin of a member whose value does not read: it has no
    // references, and its record in the scan keeps refs_begin 0.
    static constexpr std::uint32_t NO_VALUE = 0xFFFF'FFFF;
    ScannedRefs refs;

    // Which of them win (decide_winners): their places among `objects`, in
    // order, and their numbers (apart from the records, so that the thread
    // that gives them their entries reads 4 bytes of each, not the 48 of a
    // record that another thread wrote); the references they hold, and
    // whether one of them is incomplete. Members above MAX_OBJECT_NUMBER
    // that would win are counted, not kept.
    std::size_t first_member = 0;  // the place in its stream of objects[0]
    std::vector<std::uint32_t> winners;
    std::vector<std::uint32_t> winner_numbers;
    std::size_t winners_refs = 0;
    std::size_t winners_colds = 0;  // that need a cold record in the scan
    bool winner_incomplete = false;
    std::uint64_t beyond_bound = 0;

    std::size_t bytes() const {
        return objects.size() * sizeof(ObjectRecord) + refs.size() * sizeof(ScannedRef) +
               winners.size() * 2 * sizeof(std::uint32_t);
    }
};

// Decides which of `records` win, as members of the stream whose header is
// at `stream_offset`. Their places in the scan are given later, in the order
// of the streams; which members win does not depend on it.
void decide_winners(const WinningRules& rules, std::uint64_t stream_offset,
                    MemberRecords& records) {
    records.winners.reserve(records.objects.size());
    records.winner_numbers.reserve(records.objects.size());
    for (std::size_t m = 0; m < records.objects.size(); ++m) {
        const ObjectRecord& member = records.objects[m];
        if (!rules.wins(stream_offset, member.number)) continue;
        // Left out, as a direct object above the bound is: its entry would
        // make the table arbitrarily long.
        if (member.number > MAX_OBJECT_NUMBER) {
            ++records.beyond_bound;
            continue;
        }
        if (!member.complete) records.winner_incomplete = true;
        if (member.refs_begin != MemberRecords::NO_VALUE)
            records.winners_refs += member.refs_count();
        if (needs_cold(member)) ++records.winners_colds;
        records.winners.push_back(static_cast<std::uint32_t>(m));
        records.winner_numbers.push_back(static_cast<std::uint32_t>(member.number));
    }
}

// A member's place keeps its index in PLACE_INDEX_BITS.
static_assert(MAX_INFLATED_STREAM / 4 < (std::size_t{1} << PLACE_INDEX_BITS));

// Reads the members of `stream` from member `from` on into `records`, and
// stops after the member that brings them to `most_bytes` (then a stream of
// very many members is read in parts, each joining the scan before the
// next is read). Reading a member changes nothing but `records`: the arena
// is cleared for each, so members read in any parts read the same.
void read_members(const ObjectStream& stream, std::size_t from, std::size_t most_bytes,
                  MemberRecords& records, ValueArena& arena, SummaryStack& summary) {
    // summarize_value adds the references to a scan, and touches nothing
    // else of it: this one holds them for the records.
    ObjectScan references;
    references.refs = std::move(records.refs);
    records.first_member = from;
    records.objects.reserve(std::min(stream.members.size() - std::min(from, stream.members.size()),
                                     most_bytes / sizeof(ObjectRecord) + 1));
    for (std::size_t k = from; k < stream.members.size(); ++k) {
        const PackedObject& member = stream.members[k];
        ObjectRecord object;
        object.number = ObjectRecord::record_number(member.number);
        object.refs_begin = MemberRecords::NO_VALUE;
        if (member.number <= MAX_OBJECT_NUMBER) {
            object.packed = true;
            object.set_place(static_cast<std::uint32_t>(stream.number),
                             static_cast<std::uint32_t>(k));
            ValueReader reader(stream.decoded, member.begin, member.end);
            const auto value = reader.read(arena);
            object.value_begin = member.begin;
            object.value_end = reader.position();
            if (value) {
                summarize_value(arena, *value, object, references, summary);
                // Nothing but white space (or a stray "endobj") may follow.
                reader.take_keyword(Keyword::endobj);
                object.complete = !reader.skip_space();
            }
        }
        records.objects.push_back(object);
        if (records.objects.size() * sizeof(ObjectRecord) +
                references.refs.size() * sizeof(ScannedRef) >=
            most_bytes) {
            break;
        }
    }
    records.refs = std::move(references.refs);
}

// The winning members of one stream's records, with their places in the
// scan: their records go to the scan's objects from `objects`, those of
// them that need one a cold record to its cold records from `colds`, and
// their references to its references from `refs`, in order. Each is
// copied on whichever thread takes it, into room that nothing else writes.
struct PlacedMembers {
    MemberRecords records;  // with its winners decided
    ScannedObject* objects = nullptr;
    ColdRecord* colds = nullptr;
    std::size_t colds_at = 0;  // the index of `colds` in the scan's cold records
    ScannedRef* refs = nullptr;
    std::size_t refs_at = 0;  // the index of `refs` in the scan's references
};

void copy_placed(const PlacedMembers& placed) {
    ScannedObject* out = placed.objects;
    ColdRecord* colds_out = placed.colds;
    std::size_t colds_at = placed.colds_at;
    ScannedRef* refs_out = placed.refs;
    std::size_t refs_at = placed.refs_at;
    for (const std::uint32_t k : placed.records.winners) {
        ObjectRecord object = placed.records.objects[k];
        if (object.refs_begin == MemberRecords::NO_VALUE) {
            object.refs_begin = 0;
        } else {
            const auto refs = placed.records.refs.begin() + object.refs_begin;
            refs_out = std::copy(refs, refs + object.refs_count(), refs_out);
            object.refs_begin = static_cast<std::uint32_t>(refs_at);
            refs_at += object.refs_count();
        }
        if (needs_cold(object)) {
            *colds_out++ = cold_part(object);
            *out++ = hot_part(object, static_cast<std::uint32_t>(colds_at++));
        } else {
            *out++ = hot_part(object, NO_COLD);
        }
    }
}

// An object stream as it is taken, in order, to join the scan: the members
// read so far, and the stream's decoded data and members while some are
// left to read.
struct TakenStream {
    ObjectStream stream;
    std::size_t decoded_size = 0;
    MemberRecords records;  // of members [0, records.objects.size())

    bool all_read() const { return records.objects.size() >= stream.members.size(); }
    // Once every member is read, the decoded data are not needed any more:
    // a packed object defined anew reads its stream again
    // (read_object_stream_again).
    void drop_data_if_read() {
        if (!all_read()) return;
        // Swapped out: an assignment would keep the string's buffer.
        std::string().swap(stream.decoded);
        std::vector<PackedObject>().swap(stream.members);
    }
    std::size_t bytes() const {
        return stream.decoded.size() + stream.members.size() * sizeof(PackedObject) +
               records.bytes();
    }
};

// Reads the object streams of a file ahead of the caller, on a small pool of
// threads, and their members with them: inflating (and decrypting) a
// stream and reading its members is all the work but deciding which
// members win, and each stream is read alone. What a stream and its
// members read to does not depend on the others, so the results are those
// of one stream after another; the members join the scan in order, on the
// caller's thread.
// The pool reads each stream with what is left of the budget when it starts
// on it (set_budget), so that a file of many small bombs takes no longer
// than one stream after another would: once the budget is spent, the pool
// inflates nothing more.
class AheadReader {
public:
    AheadReader(const ByteSource& source, const ObjectScan& scan,
                const std::vector<DirectObject>& streams, const FileKey* key,
                const WinningRules& rules, const EntriesThreads& threads)
        : source_(source),
          key_(key),
          rules_(rules),
          slots_(streams.size()),
          member_bytes_(std::max<std::size_t>(threads.member_bytes, 1)),
          most_inflating_(threads.inflating_bytes) {
        // Copied now: the caller adds to the scan while the pool reads.
        for (std::size_t k = 0; k < streams.size(); ++k) {
            const ScannedObject& object = scan.objects[streams[k].record];
            slots_[k].object = object;
            if (const std::uint32_t extent = scan.stream_of(object); extent != NO_STREAM) {
                slots_[k].extent = scan.streams[extent];
            }
        }
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t most =
            threads.threads != 0 ? threads.threads : std::min(MAX_ENTRIES_THREADS, cores);
        const std::size_t count = std::min<std::size_t>(
            most, streams.size() / std::max<std::size_t>(threads.streams_per_thread, 1));
        // With no thread to be had, the caller reads each stream itself.
        pooled_ = pool_.start(static_cast<unsigned>(count), [this] { work(); });
    }
    AheadReader(const AheadReader&) = delete;
    AheadReader& operator=(const AheadReader&) = delete;

    // What is left of the budget of inflated bytes.
    void set_budget(std::size_t budget) { budget_.store(budget); }
    // What the members of a stream are read into at a time.
    std::size_t member_bytes() const { return member_bytes_; }

    // Stream k read with `limit`, in order, each once: as the pool read it
    // when it read it with that limit, else read again here (its members
    // then left to the caller). Rethrows what reading it threw.
    std::optional<TakenStream> take(std::size_t k, std::size_t limit) {
        if (!pooled_) return read(k, limit);
        std::unique_lock lock(mutex_);
        waiting_for_ = k;
        while (!slots_[k].done) {
            if (!copy_one(lock)) done_.wait(lock);
        }
        waiting_for_ = NOBODY;
        Slot& slot = slots_[k];
        std::optional<TakenStream> stream = std::move(slot.stream);
        const std::exception_ptr failure = slot.failure;
        const std::size_t used = slot.limit;
        held_ -= slot.held;
        ++taken_;
        // The pool sleeps until half its room is free again: a wake for
        // each stream taken would cost more than reading it.
        const bool wake = next_ - taken_ <= MAX_AHEAD / 2 && held_ <= MAX_HELD / 2;
        lock.unlock();
        if (wake) more_.notify_all();
        if (used != limit) return read(k, limit);
        if (failure) std::rethrow_exception(failure);
        return stream;
    }

    // Copies `placed` into the scan, on the pool or before returning, in
    // any order.
    void copy(std::vector<PlacedMembers>&& placed) {
        if (placed.empty()) return;
        if (!pooled_) {
            for (const PlacedMembers& members : placed) copy_placed(members);
            return;
        }
        std::size_t bytes = 0;
        for (const PlacedMembers& members : placed) bytes += members.records.bytes();
        std::unique_lock lock(mutex_);
        copies_.push_back(Copies{std::move(placed), bytes});
        copies_bytes_ += bytes;
        lock.unlock();
        more_.notify_one();
        // Copies hold their records a second time until made: past this
        // much, the caller makes them itself before going on.
        lock.lock();
        while (copies_bytes_ > MAX_COPIES_BYTES && copy_one(lock)) {
        }
    }
    // Nothing more will be taken: the threads leave once no copy is left,
    // while the caller goes on.
    void done_reading() {
        if (!pooled_) return;
        {
            const std::lock_guard lock(mutex_);
            done_reading_ = true;
        }
        more_.notify_all();
    }
    // Returns once every copy handed over is done, helping with them.
    void finish_copies() {
        if (!pooled_) return;
        std::unique_lock lock(mutex_);
        while (!copies_.empty() || copying_ > 0) {
            if (!copy_one(lock)) copied_.wait(lock);
        }
    }

private:
    // Streams read ahead and not yet taken, and the bytes they hold (decoded
    // data not yet read and the records of members read), at most (past
    // these the pool waits): the bytes held are at most MAX_HELD plus one
    // stream a thread, each at most MAX_INFLATED_STREAM and
    // EntriesThreads::member_bytes of records (and one member's references
    // past that), well below the MAX_INFLATED_TOTAL that all decoded
    // streams were once kept in.
    static constexpr std::size_t MAX_AHEAD = 256;
    static constexpr std::size_t MAX_HELD = 64 * 1024 * 1024;
    static constexpr std::size_t NOBODY = static_cast<std::size_t>(-1);
    // Records waiting to be copied into the scan, at most (beyond the ones
    // being copied): the pool takes copies before it reads on, so that they
    // wait only while every thread is reading.
    static constexpr std::size_t MAX_COPIES_BYTES = 16 * 1024 * 1024;

    struct Slot {
        ScannedObject object;
        StreamExtent extent;
        std::optional<TakenStream> stream;
        std::exception_ptr failure;
        std::size_t limit = 0;  // what it was read with
        std::size_t held = 0;   // its bytes
        bool done = false;
    };

    std::optional<TakenStream> read(std::size_t k, std::size_t limit) const {
        auto stream = read_object_stream(source_, slots_[k].extent, slots_[k].object, limit, key_);
        if (!stream) return std::nullopt;
        const std::size_t decoded_size = stream->decoded.size();
        return TakenStream{std::move(*stream), decoded_size, {}};
    }

    // The most that reading stream k with `limit` holds at once: its decoded
    // data, which zlib makes at most about 1032 times as long as its input,
    // and in an encrypted file the data decrypted.
    std::size_t inflation_of(std::size_t k, std::size_t limit) const {
        const StreamExtent& extent = slots_[k].extent;
        const std::uint64_t data = std::max(extent.data_end, extent.data_begin) - extent.data_begin;
        std::uint64_t most = std::min<std::uint64_t>(limit, data * 1032 + 64 * 1024);
        if (key_ != nullptr) most += std::min<std::uint64_t>(data, limit + limit / 8 + 64 * 1024);
        return static_cast<std::size_t>(most);
    }

    // Takes copies waiting, if any, and makes them with `lock` released;
    // false when none waits.
    bool copy_one(std::unique_lock<std::mutex>& lock) {
        if (copies_.empty()) return false;
        Copies copies = std::move(copies_.front());
        copies_.pop_front();
        copies_bytes_ -= copies.bytes;
        ++copying_;
        lock.unlock();
        for (const PlacedMembers& members : copies.placed) copy_placed(members);
        copies = {};  // the records go before the lock is taken again
        lock.lock();
        --copying_;
        if (copies_.empty() && copying_ == 0) copied_.notify_all();
        return true;
    }

    void work() {
        ValueArena arena;
        SummaryStack summary;
        std::unique_lock lock(mutex_);
        while (true) {
            std::size_t limit = 0;
            std::size_t inflation = 0;
            const auto room_for_next = [&] {
                if (next_ >= slots_.size() || next_ - taken_ >= MAX_AHEAD || held_ >= MAX_HELD) {
                    return false;
                }
                limit = std::min(budget_.load(), MAX_INFLATED_STREAM);
                inflation = inflation_of(next_, limit);
                if (inflating_ == 0 || inflating_ + inflation <= most_inflating_) return true;
                room_wanted_ = true;
                return false;
            };
            more_.wait(lock, [&] {
                return stopping_ || done_reading_ || !copies_.empty() || room_for_next();
            });
            // Copies first, also when stopping: they write into the scan,
            // whose records must all be written by the time the pool goes.
            if (copy_one(lock)) continue;
            if (stopping_ || done_reading_) return;
            const std::size_t k = next_++;
            inflating_ += inflation;
            lock.unlock();
            std::optional<TakenStream> stream;
            std::exception_ptr failure;
            try {
                stream = read(k, limit);
                if (stream) {
                    read_members(stream->stream, 0, member_bytes_, stream->records, arena, summary);
                    decide_winners(rules_, slots_[k].object.offset(), stream->records);
                    stream->drop_data_if_read();
                }
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            inflating_ -= inflation;
            if (room_wanted_) {
                room_wanted_ = false;
                more_.notify_all();
            }
            Slot& slot = slots_[k];
            slot.held = stream ? stream->bytes() : 0;
            held_ += slot.held;
            slot.stream = std::move(stream);
            slot.failure = failure;
            slot.limit = limit;
            slot.done = true;
            if (waiting_for_ == k) done_.notify_one();
        }
    }

    const ByteSource& source_;
    const FileKey* key_;
    const WinningRules& rules_;
    std::vector<Slot> slots_;
    const std::size_t member_bytes_;
    const std::size_t most_inflating_;  // EntriesThreads::inflating_bytes
    std::mutex mutex_;
    std::condition_variable more_;    // for the pool: room to read ahead
    std::condition_variable done_;    // for the caller: its stream is read
    std::condition_variable copied_;  // for the caller: no copy is left
    struct Copies {
        std::vector<PlacedMembers> placed;
        std::size_t bytes = 0;
    };
    std::deque<Copies> copies_;
    std::size_t copies_bytes_ = 0;  // of the records in copies_
    std::size_t copying_ = 0;       // copies taken and not yet made
    std::size_t inflating_ = 0;     // by the streams being read
    bool room_wanted_ = false;      // some thread waits for inflating_ to fall
    bool done_reading_ = false;
    std::size_t next_ = 0;   // the next stream a thread reads
    std::size_t taken_ = 0;  // streams taken by the caller
    std::size_t held_ = 0;   // bytes read and not yet taken
    std::size_t waiting_for_ = NOBODY;
    bool stopping_ = false;
    std::atomic<std::size_t> budget_{MAX_INFLATED_TOTAL};
    // Last: stopped and joined before what its threads use goes.
    StoppingPool pool_{mutex_, more_, stopping_};
    bool pooled_ = false;
};

// Joins the members of the object streams to the scan in the order of the
// streams: decides which of them win, gives those their entries and their
// places after the records so far, and hands their records to the pool to
// be copied there. The scan's records and references grow by exactly the
// winners', so that they end as they would added one by one.
class PackedObjectsJoin {
public:
    PackedObjectsJoin(ObjectScan& scan, ObjectEntries& entries, AheadReader& ahead,
                      std::size_t streams)
        : scan_(scan),
          entries_(entries),
          ahead_(ahead),
          streams_(streams),
          objects_before_(scan.objects.size()),
          colds_before_(scan.colds.size()),
          refs_before_(scan.refs.size()) {}

    // The members in `records`, their winners decided, of the stream
    // numbered `stream`, the k-th of the streams (from 0).
    void add(std::uint64_t stream, std::size_t k, MemberRecords&& records) {
        entries_.beyond_bound += records.beyond_bound;
        if (records.winners.empty()) return;
        if (records.winner_incomplete) scan_.damaged = true;
        const std::size_t objects_at = scan_.objects.size();
        const std::size_t colds_at = scan_.colds.size();
        const std::size_t refs_at = scan_.refs.size();
        const std::size_t objects_end = objects_at + records.winners.size();
        const std::size_t colds_end = colds_at + records.winners_colds;
        const std::size_t refs_end = refs_at + records.winners_refs;
        std::size_t record = objects_at;
        for (std::size_t w = 0; w < records.winners.size(); ++w) {
            entries_.compressed.set(records.winner_numbers[w],
                                    CompressedEntry{static_cast<std::uint32_t>(stream),
                                                    static_cast<std::uint32_t>(
                                                        records.first_member + records.winners[w]),
                                                    static_cast<std::uint32_t>(record++)});
        }
        if (objects_end > scan_.objects.capacity() || colds_end > scan_.colds.capacity() ||
            refs_end > scan_.refs.capacity()) {
            // Moved to more room, the records must all be there, and no copy
            // write into the old room.
            finish();
            // The guesses are kept to four references and one cold record a
            // number: room of some 820 MiB at most, untouched until used.
            make_room_by_guess(scan_.refs, refs_end, refs_before_, k + 1, streams_,
                               MAX_OBJECT_NUMBER * 4);
            make_room_by_guess(scan_.colds, colds_end, colds_before_, k + 1, streams_,
                               MAX_OBJECT_NUMBER + 1);
            if (objects_end > scan_.objects.capacity()) {
                scan_.objects.reserve(std::max(objects_end, 2 * scan_.objects.capacity()));
            }
        }
        {
            const GrowingUnset<ScannedObject> objects_unset;
            const GrowingUnset<ColdRecord> colds_unset;
            const GrowingUnset<ScannedRef> refs_unset;
            scan_.objects.resize(objects_end);
            scan_.colds.resize(colds_end);
            scan_.refs.resize(refs_end);
        }
        PlacedMembers placed;
        placed.objects = scan_.objects.data() + objects_at;
        placed.colds = scan_.colds.data() + colds_at;
        placed.colds_at = colds_at;
        placed.refs = scan_.refs.data() + refs_at;
        placed.refs_at = refs_at;
        placed.records = std::move(records);
        batch_bytes_ += placed.records.bytes();
        batch_.push_back(std::move(placed));
        if (batch_bytes_ >= BATCH_BYTES) hand_over();
    }

    // Returns once every record added is in the scan.
    void finish() {
        hand_over();
        ahead_.finish_copies();
    }

    // After a failure: the scan keeps none of the members, as some of their
    // records were never written.
    void abandon() noexcept {
        batch_.clear();
        batch_bytes_ = 0;
        ahead_.finish_copies();
        scan_.objects.resize(objects_before_);
        scan_.colds.resize(colds_before_);
        scan_.refs.resize(refs_before_);
    }

private:
    // Records handed to the pool at a time: a wake of a thread for each
    // stream's few KiB would cost more than copying them.
    static constexpr std::size_t BATCH_BYTES = 256 * 1024;

    void hand_over() {
        ahead_.copy(std::move(batch_));
        batch_.clear();
        batch_bytes_ = 0;
    }

    ObjectScan& scan_;
    ObjectEntries& entries_;
    AheadReader& ahead_;
    const std::size_t streams_;
    const std::size_t objects_before_;
    const std::size_t colds_before_;
    const std::size_t refs_before_;
    std::vector<PlacedMembers> batch_;
    std::size_t batch_bytes_ = 0;
};

}  // namespace

std::optional<ObjectStream> read_object_stream_again(const ByteSource& source,
                                                     const ObjectScan& scan,
                                                     const ObjectEntries& entries,
                                                     std::uint64_t number) {
    const auto read = entries.streams_read.find(number);
    if (read == entries.streams_read.end()) return std::nullopt;
    return read_object_stream(source, scan, scan.objects[read->second.record], read->second.limit,
                              entries.key ? &*entries.key : nullptr);
}

ObjectEntries collect_entries(const ByteSource& source, ObjectScan& scan, const ObjectIndex& index,
                              const FileKey* key, const EntriesThreads& threads) {
    ObjectEntries entries;
    if (key != nullptr) entries.key = *key;
    const std::vector<DirectObject> streams = find_object_streams(scan, index);
    for (const DirectObject& stream : streams) entries.object_streams.insert(stream.number);

    std::size_t budget = MAX_INFLATED_TOTAL;
    const WinningRules rules(scan, index, entries);
    AheadReader ahead(source, scan, streams, key, rules, threads);
    // Room for the packed objects at once, as many as the streams' /N say,
    // made while the pool reads the first streams (it reads nothing of the
    // scan). Grown one stream after another, the records were copied over and
    // over, each time into fresh memory. A guess, no bound: the streams may
    // hold fewer (damaged, or defined again by direct headers) or more.
    // A hostile /N is taken at most as what its stream can hold (each
    // member takes 4 bytes of pairs, and zlib inflates its data at most
    // about 1032 times), and all together as many records as there are
    // numbers (600 MiB of room, untouched until used).
    std::uint64_t packed = 0;
    for (const DirectObject& stream : streams) {
        const StreamExtent& extent = scan.streams[scan.stream_of(scan.objects[stream.record])];
        const std::uint64_t data = std::max(extent.data_end, extent.data_begin) - extent.data_begin;
        const std::uint64_t most = std::min<std::uint64_t>(
            MAX_INFLATED_STREAM / 4, std::min(data, MAX_INFLATED_STREAM / 258) * 258 + 1);
        packed = std::min(packed + std::min(extent.count, most), MAX_OBJECT_NUMBER + 1);
    }
    scan.objects.reserve(scan.objects.size() + static_cast<std::size_t>(packed));
    entries.compressed.reserve(std::min(index.count() + packed, MAX_OBJECT_NUMBER));
    PackedObjectsJoin join(scan, entries, ahead, streams.size());
    ValueArena arena;
    SummaryStack summary;
    try {
        for (std::size_t k = 0; k < streams.size(); ++k) {
            const DirectObject& indexed = streams[k];
            // Packed objects are never read as object streams themselves:
            // the format keeps streams out of object streams, and following
            // them would let a file nest streams without end.
            const std::size_t limit = std::min(budget, MAX_INFLATED_STREAM);
            auto stream = ahead.take(k, limit);
            if (!stream) {
                // A stream cut off, or whose compressed data are damaged,
                // loses its members: the document check then finds what they
                // held missing. One in a form this program cannot read at
                // all is another matter: nothing can be said of what it
                // holds.
                const ScannedObject& record = scan.objects[indexed.record];
                const std::uint32_t stream_index = scan.stream_of(record);
                const StreamExtent* extent =
                    stream_index != NO_STREAM ? &scan.streams[stream_index] : nullptr;
                const bool readable_form = extent != nullptr && extent->has_count_and_first &&
                                           !extent->decode_parms &&
                                           extent->filter != StreamFilter::other;
                if (record.complete && !readable_form) {
                    entries.problem = EntriesProblem::unreadable_stream;
                    break;
                }
                scan.damaged = true;
                continue;
            }
            budget -= stream->decoded_size;
            ahead.set_budget(budget);
            std::size_t next = stream->records.objects.size();
            join.add(stream->stream.number, k, std::move(stream->records));
            // The members the pool left: those of a stream it did not read
            // with this limit, or past what it reads of one stream's members.
            while (next < stream->stream.members.size()) {
                MemberRecords rest;
                read_members(stream->stream, next, ahead.member_bytes(), rest, arena, summary);
                decide_winners(rules, stream->stream.offset, rest);
                next += rest.objects.size();
                join.add(stream->stream.number, k, std::move(rest));
            }
            entries.streams_read.emplace(stream->stream.number,
                                         ObjectEntries::StreamRead{indexed.record, limit});
        }
        join.finish();
        ahead.done_reading();
    } catch (...) {
        join.abandon();
        throw;
    }

    entries.direct.reserve(index.count());
    for (const std::uint32_t r : index.records()) {
        const ScannedObject& record = scan.objects[r];
        if (entries.compressed.contains(record.number)) continue;
        // An old cross-reference stream is index data, often the very part
        // that is damaged, not part of the document.
        if (record.type == ObjectType::xref && !entries.object_streams.contains(record.number)) {
            entries.xref_streams.push_back(record.number);
            continue;
        }
        entries.direct.push_back(direct_object(r, record));
    }
    return entries;
}

ObjectEntries collect_entries(const ByteSource& source, ObjectScan& scan, const ObjectIndex& index,
                              const FileKey* key) {
    return collect_entries(source, scan, index, key, EntriesThreads{});
}

ObjectEntries collect_entries(std::string_view data, ObjectScan& scan, const ObjectIndex& index,
                              const FileKey* key) {
    return collect_entries(memory_source(data), scan, index, key);
}

}  // namespace nelvo::detail
