#include "page_needs.h"

#include <algorithm>
#include <unordered_set>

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

}  // namespace

Reach reach_from(const Definitions& definitions, const std::vector<const ScannedObject*>& seeds,
                 bool missing_is_lost) {
    const ObjectScan& scan = definitions.scan();
    Reach reach;
    // The roles each number has been reached in, a byte a number up to the
    // highest defined one (at most MAX_OBJECT_NUMBER, so at most 8 MiB),
    // where a hash map takes over 30 bytes for each object reached. A
    // reference to a number above it names no object of the file.
    const std::uint64_t highest = definitions.highest();
    std::vector<std::uint8_t> roles(highest + 1, 0);
    struct Item {
        std::uint64_t number;
        std::uint8_t role;
    };
    std::vector<Item> pending;
    // Who refers to whom on the way, recorded only on a second walk when
    // something is lost: (to, from), later sorted by `to`.
    struct Edge {
        std::uint64_t to;
        std::uint64_t from;
    };
    std::vector<Edge> edges;
    bool record = false;
    const auto follow = [&](const ScannedObject& object, std::uint8_t role) {
        const ScannedRef* refs = scan.refs_of(object);
        for (std::uint32_t k = 0; k < object.refs_count; ++k) {
            const ScannedRef& ref = refs[k];
            if (ref.link) continue;
            // A stream whose end is confirmed does not need its /Length
            // object: the copy measures the data where it has to.
            if (ref.key == RefKey::length && ref.direct && object.stream != NO_STREAM &&
                scan.streams[object.stream].confirmed) {
                continue;
            }
            const std::uint8_t next = role_of(role, ref);
            if (next == 0) continue;
            if (record) edges.push_back({ref.number, object.number});
            if (ref.number > highest) {
                if (missing_is_lost) reach.lost.insert(ref.number);
                continue;
            }
            std::uint8_t& had = roles[ref.number];
            if ((had & next) != 0) continue;
            had |= next;
            pending.push_back({ref.number, next});
        }
    };
    // One bit a number: whether its stream is listed.
    std::vector<bool> stream_listed(highest + 1, false);
    const auto walk = [&] {
        for (const ScannedObject* seed : seeds) {
            const std::uint8_t role = is_node_dictionary(*seed) ? NODE : PAGE;
            if (seed->number <= highest) roles[seed->number] |= role;
            follow(*seed, role);
        }
        while (!pending.empty()) {
            const Item item = pending.back();
            pending.pop_back();
            const ScannedObject* object = definitions.find(item.number);
            if (object == nullptr) {
                if (missing_is_lost) reach.lost.insert(item.number);
                continue;
            }
            if (!definitions.whole(*object)) {
                reach.lost.insert(item.number);
                continue;
            }
            // /Annots names an array of annotations, or (rarely) one itself.
            const std::uint8_t role = item.role == ANNOTATIONS && object->kind != ValueKind::array
                                          ? std::uint8_t{ANNOTATION}
                                          : item.role;
            if (!record && object->stream != NO_STREAM && !stream_listed[item.number]) {
                stream_listed[item.number] = true;
                reach.streams.push_back(item.number);
            }
            follow(*object, role);
        }
    };
    walk();
    for (std::uint64_t number = 0; number < roles.size(); ++number) {
        if (roles[number] != 0) reach.reached.push_back(number);
    }
    if (reach.lost.empty()) return reach;
    // The same walk again, now noting who refers to whom: a lost object is
    // rare, and most walks never need the edges.
    std::fill(roles.begin(), roles.end(), std::uint8_t{0});
    record = true;
    walk();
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
    for (const ScannedObject& object : definitions.scan().objects) {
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
    for (const ScannedObject& object : scan.objects) {
        if (!object.complete || !is_node_dictionary(object)) continue;
        const ScannedRef* refs = scan.refs_of(object);
        for (std::uint32_t k = 0; k < object.refs_count; ++k) {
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

}  // namespace nelvo::detail
