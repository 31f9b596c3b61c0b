// The object scan of the same bytes read on one thread and on several: what
// differs between the two, field by field, or nothing.
#pragma once

#include <cstddef>
#include <string>

#include "object_scan.h"

namespace nelvo::testing {

// Compares two object scans for exact equality and returns a short text naming the first
// difference met, or an empty string when there is none. The scan comparison goes through records,
// references, streams, trailers and then the whole-scan fields, and hands each pair of records to
// the record comparison, whose word it puts after the record's index. Lists are matched by
// position, so the same entries in another order count as a difference.
inline std::string object_difference(const detail::ObjectRecord& a, const detail::ObjectRecord& b) {
    // Ten flags become ten characters of value 0 or 1. The braces pick the initializer-list
    // constructor, so the length is ten even if the first flag is 0, and the comparison does not
    // stop at a zero character.
    const auto bits = [](const detail::ObjectRecord& o) {
        return std::string{o.complete,
                           o.packed,
                           o.has_kids,
                           o.encryption_dictionary,
                           o.has_filter,
                           o.ends_without_endobj,
                           o.repeated_key,
                           o.stray_tokens,
                           o.signature_dictionary,
                           o.signature_field};
    };
    if (a.number != b.number || a.generation != b.generation) return "number";
    if (a.offset != b.offset || a.end_or_place != b.end_or_place) return "extent";
    if (a.value_begin != b.value_begin || a.value_end != b.value_end) return "value";
    if (a.refs_begin != b.refs_begin || a.refs_count() != b.refs_count()) return "refs";
    if (a.stream != b.stream) return "stream";
    if (a.container() != b.container() || a.index_in_container() != b.index_in_container()) {
        return "container";
    }
    if (a.count != b.count || a.kind != b.kind || a.type != b.type || a.revision != b.revision ||
        a.inheritable != b.inheritable) {
        return "keys";
    }
    // Reached only when the fields above agree: records that differ in both packed and container()
    // are told as "container".
    if (bits(a) != bits(b)) return "flags";
    return {};
}

inline std::string scan_difference(const detail::ObjectScan& a, const detail::ObjectScan& b) {
    // Equal sizes make each index valid in both scans; the later loops rest on the same kind of
    // check.
    if (a.objects.size() != b.objects.size()) return "number of records";
    for (std::size_t i = 0; i < a.objects.size(); ++i) {
        // Each record is looked up through its own scan. If only value_end differs at index 2, the
        // result is "record 2: value".
        if (const std::string d = object_difference(a.record(a.objects[i]), b.record(b.objects[i]));
            !d.empty()) {
            return "record " + std::to_string(i) + ": " + d;
        }
    }
    if (a.refs.size() != b.refs.size()) return "number of references";
    for (std::size_t i = 0; i < a.refs.size(); ++i) {
        const detail::ScannedRef& x = a.refs[i];
        const detail::ScannedRef& y = b.refs[i];
        if (x.number != y.number || x.generation != y.generation || x.key != y.key ||
            x.direct != y.direct || x.link != y.link) {
            return "reference " + std::to_string(i);
        }
    }
    if (a.streams.size() != b.streams.size()) return "number of streams";
    for (std::size_t i = 0; i < a.streams.size(); ++i) {
        const detail::StreamExtent& x = a.streams[i];
        const detail::StreamExtent& y = b.streams[i];
        // count and first are compared even when has_count_and_first is false on both sides, so
        // values left in them must agree too.
        if (x.data_begin != y.data_begin || x.data_end != y.data_end ||
            x.confirmed != y.confirmed || x.length_matches != y.length_matches ||
            x.count != y.count || x.first != y.first ||
            x.has_count_and_first != y.has_count_and_first || x.filter != y.filter ||
            x.decode_parms != y.decode_parms) {
            return "stream " + std::to_string(i);
        }
    }
    if (a.trailers.size() != b.trailers.size()) return "number of trailers";
    const auto same_ref = [](const std::optional<detail::ScannedRef>& x,
                             const std::optional<detail::ScannedRef>& y) {
        // Two empty optionals are equal, and one empty against one filled is not. Once has_value()
        // agrees, testing x alone is enough to dereference both.
        return x.has_value() == y.has_value() &&
               (!x || (x->number == y->number && x->generation == y->generation &&
                       x->key == y->key && x->direct == y->direct && x->link == y->link));
    };
    for (std::size_t i = 0; i < a.trailers.size(); ++i) {
        const detail::TrailerKeys& x = a.trailers[i];
        const detail::TrailerKeys& y = b.trailers[i];
        if (x.offset != y.offset || !same_ref(x.root, y.root) || !same_ref(x.info, y.info) ||
            !same_ref(x.encrypt, y.encrypt) || x.encrypt_is_direct != y.encrypt_is_direct ||
            x.id != y.id) {
            return "trailer " + std::to_string(i);
        }
    }
    if (a.damaged != b.damaged) return "damaged";
    if (a.cut_off != b.cut_off) return "cut off";
    if (a.other_damage != b.other_damage) return "other damage";
    if (a.too_large_object != b.too_large_object || a.exceeded_bound != b.exceeded_bound) {
        return "too large";
    }
    return {};
}

}  // namespace nelvo::testing
