// The document as a reader sees it through the new index: its root, its
// encryption, and its page tree, walked from the root to check that every
// page is there whole before a copy counts as repaired.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "definitions.h"
#include "object_entries.h"
#include "object_index.h"
#include "object_scan.h"

namespace nelvo::detail {

struct RootChoice {
    std::optional<ObjectRef> root;
    // A trailer names a root whose number is above MAX_OBJECT_NUMBER.
    bool names_number_beyond_bound = false;
};

// The value of `key` in `object`'s own dictionary when it is a reference
// (the last, as readers take a repeated key).
std::optional<ScannedRef> direct_ref(const ObjectScan& scan, const ScannedObject& object,
                                     RefKey key);

// The first root reference of a trailer (or cross-reference stream)
// dictionary that names a complete dictionary with /Type /Catalog, or with
// /Pages (a catalog whose /Type is damaged); else the first complete object
// in the file whose own dictionary has /Type /Catalog. Object 0 is never the
// root: entry 0 of every table heads the free list.
RootChoice choose_root(const Definitions& definitions);

enum class DocumentProblem {
    none,
    no_page_tree,     // the catalog names no page-tree node that reads as one
    page_tree_depth,  // deeper than any real tree
    page_tree_size,   // lists more kids, counting each listing, than any real tree
    no_pages,         // the tree holds no page
    lost_objects,     // objects that the pages need are missing or incomplete
};

struct DocumentCheck {
    DocumentProblem problem = DocumentProblem::none;
    std::uint64_t lost = 0;  // distinct numbers, with lost_objects
    // The page tree's root node, and its pages in the order readers show
    // them: a page listed twice is shown twice.
    std::uint64_t tree_root = 0;
    std::vector<std::uint64_t> page_order;
    // A loop, a page listed twice, a kid that is no page or names itself
    // another kind of object, or a wrong /Count: the copy gets a new tree.
    bool tree_needs_rebuild = false;
    // A kid names a node above it: readers, and the copy's tree, stop there.
    bool loop_cut = false;
};

// Page trees are a few levels deep (a balanced tree of a million pages
// needs six); a chain deeper than this is damage or a hostile file.
inline constexpr std::size_t MAX_PAGE_TREE_DEPTH = 256;
// A branch listed in two places is walked in both, as readers walk it: a tree
// that lists its branches again and again would take exponential time, so
// the walk stops past this many kids, four times the pages of the largest
// real documents.
inline constexpr std::size_t MAX_PAGE_TREE_KIDS = 4 * 1024 * 1024;

// A page that survives whole, with the nodes above it (nearest first) from
// which it inherits what its own dictionary lacks.
struct KeptPage {
    std::uint64_t number = 0;
    // Its place (from 1) in the document's page order; 0 when not known.
    std::uint64_t position = 0;
    std::vector<const ScannedObject*> ancestors;
};

struct Recovery {
    std::vector<KeptPage> kept;  // in document order
    // The pages the file had, from its surviving tree root's /Count; 0 when
    // not known.
    std::uint64_t pages_in_file = 0;
    // The number of the catalog's page-tree root, when it names one.
    std::optional<std::uint64_t> tree_root;
    // Some page left out draws with an object (other than its content
    // streams), or inherits from a node, that is nowhere in the file.
    bool needs_objects_not_in_file = false;
    // Distinct objects that the pages left out need and that are missing
    // or incomplete.
    std::uint64_t needs_lost = 0;
};

// The pages of a damaged file that survive whole: the page and everything it
// refers to are there complete, and its media box and resources are known
// from it or from surviving ancestors. In the order of the tree under the
// catalog (a page listed twice kept twice), then of the other surviving
// /Kids arrays, then of the file. With `root_tree_only`, for a document that
// check_document found whole: every page of the tree under the catalog.
Recovery find_whole_pages(const Definitions& definitions, std::optional<std::uint64_t> root,
                          bool root_tree_only = false);

// Walks the document from `root` as a reader would. When the file holds an
// incomplete object, every object that a page refers to (its contents, its
// resources and what they refer to, what it inherits, but not its parent)
// must be there whole; when every object is complete, a reference to a
// missing object is the producer's own (readers take it as null).
DocumentCheck check_document(const Definitions& definitions, std::uint64_t root);

}  // namespace nelvo::detail
