#include "page_needs.h"

#include <unordered_map>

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
    std::unordered_map<std::uint64_t, std::uint8_t> roles;
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> referred_by;
    struct Item {
        std::uint64_t number;
        std::uint8_t role;
    };
    std::vector<Item> pending;
    std::unordered_set<std::uint64_t> streams;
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
            referred_by[ref.number].push_back(object.number);
            std::uint8_t& had = roles[ref.number];
            if ((had & next) != 0) continue;
            had |= next;
            pending.push_back({ref.number, next});
        }
    };
    for (const ScannedObject* seed : seeds) {
        const std::uint8_t role = is_node_dictionary(*seed) ? NODE : PAGE;
        roles[seed->number] |= role;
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
        if (object->stream != NO_STREAM && streams.insert(item.number).second) {
            reach.streams.push_back(item.number);
        }
        follow(*object, role);
    }
    reach.reached.reserve(roles.size());
    for (const auto& [number, role] : roles) reach.reached.push_back(number);
    // Back from each lost object to everything that leads to it.
    std::vector<std::uint64_t> back(reach.lost.begin(), reach.lost.end());
    for (const std::uint64_t number : back) reach.tainted.insert(number);
    while (!back.empty()) {
        const std::uint64_t number = back.back();
        back.pop_back();
        const auto it = referred_by.find(number);
        if (it == referred_by.end()) continue;
        for (const std::uint64_t from : it->second) {
            if (reach.tainted.insert(from).second) back.push_back(from);
        }
    }
    return reach;
}

std::vector<const ScannedObject*> page_tree_objects(const Definitions& definitions) {
    std::vector<const ScannedObject*> objects;
    for (const ScannedObject& object : definitions.scan().objects) {
        if (!object.complete || object.kind != ValueKind::dictionary ||
            definitions.find(object.number) != &object) {
            continue;
        }
        if (object.type == ObjectType::page || is_node_dictionary(object)) {
            objects.push_back(&object);
        }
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
