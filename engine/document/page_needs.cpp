#include "page_needs.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <span>
#include <thread>
#include <unordered_set>

#include "reused_threads.h"
#include "zeroed_array.h"

namespace nelvo::detail {

namespace {

// How an object is reached from a page, which decides which of its
// references the page needs. Bits, since one object may be reached in
// several ways.
enum Role : std::uint8_t {
    PAGE = 1,         // /Contents, /Resources, /Annots, /Group, its boxes
    NODE = 2,         // an ancestor: what the page inherits from it
    ANNOTATIONS = 4,  // the array that /Annots names, or an annotation itself
    ANNOTATION = 8,   // its appearance streams
    DRAWING = 16,     // everything it refers to, links aside
};
// Beside the roles in a walk's marks: the object's stream is listed.
constexpr std::uint8_t STREAM_LISTED = 128;
constexpr std::uint8_t ROLES = PAGE | NODE | ANNOTATIONS | ANNOTATION | DRAWING;

// The role of what a reference leads to, or 0 when the page does not need
// it.
std::uint8_t role_of(std::uint8_t role, const ScannedRef& ref) {
    switch (role) {
        case PAGE:
            switch (ref.key) {
                case RefKey::contents:
                case RefKey::resources:
                case RefKey::group:
                case RefKey::box:
                    return DRAWING;
                case RefKey::annots:
                    return ref.direct ? ANNOTATIONS : ANNOTATION;
                default:
                    return 0;
            }
        case NODE:
            return ref.key == RefKey::resources || ref.key == RefKey::box ? DRAWING : 0;
        case ANNOTATIONS:
            return ANNOTATION;
        case ANNOTATION:
            return ref.key == RefKey::appearance ? DRAWING : 0;
        case DRAWING:
            return DRAWING;
    }
    return 0;
}

// A walk's marks, a byte a number up to the highest defined one, all 0 at
// first and left untouched where no number is marked: a few pages for a
// stray number at the PDF limit, where writing the zeros would take 8 MiB,
// and each of two walks side by side would hold as much.
using Marks = ZeroedArray<std::uint8_t>;

}  // namespace

namespace {

// Who refers to whom on the way, recorded only on a second walk when
// something is lost: (to, from), later sorted by `to`.
struct Edge {
    std::uint64_t to;
    std::uint64_t from;
};

// One walk from some seeds. `marks` holds the roles each number was reached
// in, and whether its stream is listed: a byte a number up to the highest
// defined one (at most MAX_OBJECT_NUMBER, so at most 8 MiB), where a hash
// map takes over 30 bytes for each object reached. A reference to a number
// above it names no object of the file. Walkers on several threads share
// their marks (`shared`), each number's byte set atomically: what one of
// them has reached in a role, the others pass by.
class Walker {
public:
    Walker(const Definitions& definitions, bool missing_is_lost, bool list_streams,
           std::vector<Edge>* edges, Marks& marks, bool shared)
        : definitions_(definitions),
          scan_(definitions.scan()),
          highest_(definitions.highest()),
          missing_is_lost_(missing_is_lost),
          list_streams_(list_streams),
          edges_(edges),
          marks_(marks),
          shared_(shared) {}

    void walk(std::span<const ScannedObject* const> seeds) {
        // Seed by seed, each followed to its end before the next: what
        // waits is then what one page needs, not what all of them do.
        for (const ScannedObject* seed : seeds) {
            // A /Type /Page with /Kids is walked as a page: MuPDF draws it
            // as one, and a page found outside the tree is written as one.
            const std::uint8_t role =
                is_node_dictionary(*seed) && seed->type != ObjectType::page ? NODE : PAGE;
            if (seed->number <= highest_) mark(seed->number, role);
            follow(*seed, role);
            drain();
        }
    }

    std::unordered_set<std::uint64_t> lost;
    std::vector<std::uint64_t> streams;  // each once, in the order reached

private:
    struct Item {
        std::uint64_t number;
        std::uint8_t role;
    };

    void drain() {
        while (!pending_.empty()) {
            const Item item = pending_.back();
            pending_.pop_back();
            const ScannedObject* object = definitions_.find(item.number);
            if (object == nullptr) {
                if (missing_is_lost_) lost.insert(item.number);
                continue;
            }
            if (!definitions_.whole(*object)) {
                lost.insert(item.number);
                continue;
            }
            // /Annots names an array of annotations, or (rarely) one itself.
            const std::uint8_t role = item.role == ANNOTATIONS && object->kind != ValueKind::array
                                          ? std::uint8_t{ANNOTATION}
                                          : item.role;
            if (list_streams_ && object->has_stream &&
                (mark(item.number, STREAM_LISTED) & STREAM_LISTED) == 0) {
                streams.push_back(item.number);
            }
            follow(*object, role);
        }
    }

    // Sets `bits` in the number's marks; gives what they were before.
    std::uint8_t mark(std::uint64_t number, std::uint8_t bits) {
        std::uint8_t& marks = marks_[number];
        if (shared_) return std::atomic_ref(marks).fetch_or(bits, std::memory_order_relaxed);
        const std::uint8_t before = marks;
        marks |= bits;
        return before;
    }

    void follow(const ScannedObject& object, std::uint8_t role) {
        const std::span<const ScannedRef> refs = scan_.refs_of(object);
        for (std::uint32_t k = 0; k < refs.size(); ++k) {
            const ScannedRef& ref = refs[k];
            if (ref.link) continue;
            // A stream whose end is confirmed does not need its /Length
            // object: the copy measures the data where it has to.
            if (ref.key == RefKey::length && ref.direct && object.has_stream &&
                scan_.streams[scan_.stream_of(object)].confirmed) {
                continue;
            }
            const std::uint8_t next = role_of(role, ref);
            if (next == 0) continue;
            if (edges_ != nullptr) edges_->push_back({ref.number, object.number});
            if (ref.number > highest_) {
                if (missing_is_lost_) lost.insert(ref.number);
                continue;
            }
            if ((mark(ref.number, next) & next) != 0) continue;
            pending_.push_back({ref.number, next});
        }
    }

    const Definitions& definitions_;
    const ObjectScan& scan_;
    const std::uint64_t highest_;
    const bool missing_is_lost_;
    const bool list_streams_;
    std::vector<Edge>* const edges_;
    Marks& marks_;
    const bool shared_;
    std::vector<Item> pending_;
};

// A walk from many seeds is split among at most this many threads, each
// taking at least SEEDS_PER_THREAD seeds; they share one byte of marks a
// number, and what one of them reached the others do not walk again.
constexpr std::size_t MAX_THREADS = 8;
constexpr std::size_t SEEDS_PER_THREAD = 16 * 1024;
// Only the tests set another, so that small files are walked on threads.
std::atomic<std::size_t> seeds_per_thread{SEEDS_PER_THREAD};

}  // namespace

Reach reach_from(const Definitions& definitions, const std::vector<const ScannedObject*>& seeds,
                 bool missing_is_lost, ReachLists lists) {
    Reach reach;
    const std::uint64_t highest = definitions.highest();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Threads only where the marks stay small beside the objects
    // themselves: not for a few pages under one stray high number.
    const std::size_t threads =
        highest / 4 > definitions.scan().objects.size()
            ? 1
            : std::min<std::size_t>({MAX_THREADS, cores, seeds.size() / seeds_per_thread.load()});
    Marks marks(static_cast<std::size_t>(highest) + 1);
    std::vector<std::unique_ptr<Walker>> walkers;
    for (std::size_t t = 0; t < std::max<std::size_t>(threads, 1); ++t) {
        walkers.push_back(std::make_unique<Walker>(definitions, missing_is_lost, lists.streams,
                                                   nullptr, marks, threads > 1));
    }
    {
        // Each walker takes a slice of the seeds; the results are sets, the
        // same however the seeds are shared out.
        // Where no more threads are to be had, the last walker walks the rest.
        const std::span<const ScannedObject* const> all(seeds);
        const std::size_t walked = run_in_slices(
            all.size(), walkers.size(), [&](std::size_t slice, std::size_t begin, std::size_t end) {
                walkers[slice]->walk(all.subspan(begin, end - begin));
            });
        walkers.resize(walked);
    }
    // Each stream is listed by one walker: in the order reached on one
    // thread; on several, in ascending order, so that the list does not
    // depend on which thread came first.
    for (const auto& walker : walkers) {
        reach.lost.insert(walker->lost.begin(), walker->lost.end());
        if (walkers.size() == 1) {
            reach.streams = std::move(walker->streams);
        } else {
            reach.streams.insert(reach.streams.end(), walker->streams.begin(),
                                 walker->streams.end());
        }
    }
    if (walkers.size() > 1) std::sort(reach.streams.begin(), reach.streams.end());
    for (std::uint64_t number = 0; lists.reached && number <= highest; ++number) {
        if ((marks[number] & ROLES) != 0) reach.reached.push_back(number);
    }
    walkers.clear();
    if (reach.lost.empty()) return reach;
    // The same walk again, now noting who refers to whom: a lost object is
    // rare, and most walks never need the edges.
    std::vector<Edge> edges;
    marks = Marks(static_cast<std::size_t>(highest) + 1);
    Walker(definitions, missing_is_lost, false, &edges, marks, false).walk(seeds);
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.to < b.to; });

    // Back from each lost object to everything that leads to it.
    std::vector<std::uint64_t> back(reach.lost.begin(), reach.lost.end());
    for (const std::uint64_t number : back) reach.tainted.insert(number);
    while (!back.empty()) {
        const std::uint64_t number = back.back();
        back.pop_back();
        auto it = std::lower_bound(edges.begin(), edges.end(), number,
                                   [](const Edge& edge, std::uint64_t n) { return edge.to < n; });
        for (; it != edges.end() && it->to == number; ++it) {
            if (reach.tainted.insert(it->from).second) back.push_back(it->from);
        }
    }
    return reach;
}

std::vector<const ScannedObject*> page_tree_objects(const Definitions& definitions) {
    std::vector<const ScannedObject*> objects;
    for (const std::uint32_t record : definitions.notable_records()) {
        const ScannedObject& object = definitions.scan().objects[record];
        // The record's own fields first: looking the number up costs more,
        // and most objects are no pages.
        if (!object.complete || object.kind != ValueKind::dictionary ||
            (object.type != ObjectType::page && !is_node_dictionary(object)) ||
            definitions.find(object.number) != &object) {
            continue;
        }
        objects.push_back(&object);
    }
    // Kids without /Kids are pages too, whatever their /Type, as readers
    // show them.
    const ObjectScan& scan = definitions.scan();
    std::unordered_set<std::uint64_t> listed;
    for (const std::uint32_t record : definitions.notable_records()) {
        const ScannedObject& object = scan.objects[record];
        if (!object.complete || !is_node_dictionary(object)) continue;
        const std::span<const ScannedRef> refs = scan.refs_of(object);
        for (std::uint32_t k = 0; k < refs.size(); ++k) {
            if (refs[k].key != RefKey::kids) continue;
            const ScannedObject* kid = definitions.find(refs[k].number);
            if (kid != nullptr && kid->complete && kid->kind == ValueKind::dictionary &&
                kid->type != ObjectType::page && !kid->has_kids &&
                listed.insert(kid->number).second) {
                objects.push_back(kid);
            }
        }
    }
    return objects;
}

void set_reach_seeds_per_thread_for_testing(std::size_t seeds) {
    seeds_per_thread.store(seeds != 0 ? seeds : SEEDS_PER_THREAD);
}

}  // namespace nelvo::detail
