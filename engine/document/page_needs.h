// What a page needs to be shown whole: the objects reached from it through
// the keys that draw it (/Contents, /Resources and everything below it,
// /Annots with each annotation's /AP, /Group, and what it inherits), never
// through a key that only links elsewhere (/Parent, /Dest, /A, ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "definitions.h"

namespace nelvo::detail {

// A page-tree node as readers take one: a dictionary with /Kids, whatever
// its /Type says; one without /Kids is a page.
inline bool is_node_dictionary(const ScannedObject& object) {
    return object.kind == ValueKind::dictionary && !object.has_stream && object.has_kids;
}

// A page whose own dictionary says it is a page, or says nothing: any
// other /Type makes the copy show it through a page object of its own.
inline bool says_page(const ScannedObject& object) {
    return object.type == ObjectType::page || object.type == ObjectType::none;
}

struct Reach {
    // Needed numbers that are incomplete or whose stream data are damaged;
    // and, with `missing_is_lost`, those that are not in the file.
    std::unordered_set<std::uint64_t> lost;
    // Every object from which one of them can be reached, the lost included.
    std::unordered_set<std::uint64_t> tainted;
    // The whole objects reached that hold stream data, each once: listed
    // only when asked for.
    std::vector<std::uint64_t> streams;
    // Every number reached, the seeds included, each once, in ascending
    // order: listed only when asked for.
    std::vector<std::uint64_t> reached;
};

// What a walk lists besides the lost and the tainted: each list takes 8
// bytes for each object in it, a megabyte for the content streams of
// 100,000 pages, which the walks that only look for what is lost never read.
struct ReachLists {
    bool streams = false;
    bool reached = false;
};

// What `seeds` need: a seed that is a page-tree node contributes what its
// pages inherit from it, any other seed is taken as a page. In a file whose
// objects are all complete, a reference to a missing object is the
// producer's own (readers take it as null): `missing_is_lost` is false then.
Reach reach_from(const Definitions& definitions, const std::vector<const ScannedObject*>& seeds,
                 bool missing_is_lost, ReachLists lists = {});

// The seeds each thread of a walk takes at least; 0 restores the program's
// own. Only the tests set one, to walk small files on threads.
void set_reach_seeds_per_thread_for_testing(std::size_t seeds);

// Every whole page and page-tree node that the file defines: the seeds of
// everything any page of it may need.
std::vector<const ScannedObject*> page_tree_objects(const Definitions& definitions);

}  // namespace nelvo::detail
