#include "document.h"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "page_needs.h"

namespace nelvo::detail {

namespace {

bool is_whole_dictionary(const ScannedObject* object) {
    return object != nullptr && object->complete && object->kind == ValueKind::dictionary;
}

bool has_direct_ref(const ObjectScan& scan, const ScannedObject& object, RefKey key) {
    const std::span<const ScannedRef> refs = scan.refs_of(object);
    for (std::uint32_t k = 0; k < refs.size(); ++k) {
        if (refs[k].key == key && refs[k].direct) return true;
    }
    return false;
}

}  // namespace

std::optional<ScannedRef> direct_ref(const ObjectScan& scan, const ScannedObject& object,
                                     RefKey key) {
    const std::span<const ScannedRef> refs = scan.refs_of(object);
    std::optional<ScannedRef> found;
    // The last one, as readers take a repeated key.
    for (std::uint32_t k = 0; k < refs.size(); ++k) {
        if (refs[k].key == key && refs[k].direct) found = refs[k];
    }
    return found;
}

RootChoice choose_root(const Definitions& definitions) {
    const ObjectScan& scan = definitions.scan();
    RootChoice choice;
    for (const TrailerKeys& trailer : scan.trailers) {
        if (!trailer.root || trailer.root->number == 0) continue;
        if (trailer.root->number > MAX_OBJECT_NUMBER) {
            choice.names_number_beyond_bound = true;
            continue;
        }
        const ScannedObject* object = definitions.find(trailer.root->number);
        if (!is_whole_dictionary(object)) continue;
        if (object->type == ObjectType::catalog || has_direct_ref(scan, *object, RefKey::pages)) {
            choice.root = ObjectRef{object->number, definitions.generation(*object)};
            return choice;
        }
    }
    // Direct objects in file order, then packed ones in the order of their
    // streams and places there.
    for (const std::uint32_t record : definitions.notable_records()) {
        const ScannedObject& object = scan.objects[record];
        if (object.number == 0 || object.type != ObjectType::catalog || !object.complete ||
            object.kind != ValueKind::dictionary) {
            continue;
        }
        if (definitions.find(object.number) != &object) continue;  // not the winning one
        choice.root = ObjectRef{object.number, definitions.generation(object)};
        return choice;
    }
    return choice;
}

namespace {

// Whether a reference under /Kids names what readers find nothing at:
// object 0, which is no object (row 0 of every table heads the free list),
// or an object under another generation than the one the copy's index lists
// for it, which readers resolve to null.
bool names_no_kid(const Definitions& definitions, const ScannedRef& ref) {
    if (ref.number == 0) return true;
    const ScannedObject* object = definitions.find(ref.number);
    return object != nullptr && definitions.generation(*object) != ref.generation;
}

// True when a node's /Kids, the array object it names, or a kid listed there
// names no kid (names_no_kid): the copy's tree is then made anew, without
// object 0 and naming every kid under its own generation.
bool lists_no_kid(const Definitions& definitions, const ScannedObject& node) {
    const ObjectScan& scan = definitions.scan();
    const std::span<const ScannedRef> refs = scan.refs_of(node);
    for (std::uint32_t k = 0; k < refs.size(); ++k) {
        if (refs[k].key != RefKey::kids) continue;
        if (names_no_kid(definitions, refs[k])) return true;
        if (!refs[k].direct) continue;
        const ScannedObject* array = definitions.find(refs[k].number);
        if (array == nullptr || !array->complete) continue;
        const std::span<const ScannedRef> items = scan.refs_of(*array);
        for (std::uint32_t j = 0; j < items.size(); ++j) {
            if (names_no_kid(definitions, items[j])) return true;
        }
    }
    return false;
}

// The kids a node lists, in order: from /Kids, or from the array object that
// /Kids names. Numbers of lost arrays go to `lost`. A kid 0 0 R is left out
// as a null kid is: row 0 of every table heads the free list, so readers
// find no page there, and a tree made anew must never list it.
std::vector<std::uint64_t> kids_of(const Definitions& definitions, const ScannedObject& node,
                                   std::unordered_set<std::uint64_t>& lost) {
    const ObjectScan& scan = definitions.scan();
    std::vector<std::uint64_t> kids;
    const std::span<const ScannedRef> refs = scan.refs_of(node);
    for (std::uint32_t k = 0; k < refs.size(); ++k) {
        if (refs[k].key != RefKey::kids || refs[k].number == 0) continue;
        if (!refs[k].direct) {
            kids.push_back(refs[k].number);
            continue;
        }
        // /Kids as a reference to an array object.
        const ScannedObject* array = definitions.find(refs[k].number);
        if (array == nullptr || !array->complete) {
            lost.insert(refs[k].number);
            continue;
        }
        const std::span<const ScannedRef> items = scan.refs_of(*array);
        for (std::uint32_t j = 0; j < items.size(); ++j) {
            if (items[j].number != 0) kids.push_back(items[j].number);
        }
    }
    return kids;
}

}  // namespace

namespace {

// What a kid of the page tree is to readers: a dictionary with /Kids is a
// node and one without is a page, whatever its /Type says (as qpdf, poppler
// and MuPDF take them; MuPDF alone takes a /Type other than /Pages for a
// page even with /Kids). A stream without /Kids is a page to qpdf and
// counts as one to poppler. Anything else is no page, and readers skip it.
enum class KidKind { node, page, other, lost };

KidKind kind_of_kid(const ScannedObject* object) {
    if (object == nullptr || !object->complete) return KidKind::lost;
    if (object->kind != ValueKind::dictionary) return KidKind::other;
    if (!object->has_kids) return KidKind::page;
    return !object->has_stream ? KidKind::node : KidKind::other;
}

// The page tree as readers walk it, from its root node: a page listed twice
// is shown twice, a branch listed in two places is walked in both, and a kid
// that names a node above it (a loop) is skipped where the loop closes.
struct TreeWalk {
    struct Node {
        const ScannedObject* object;
        std::size_t parent;
        std::int64_t pages = 0;  // found below it
    };
    struct Leaf {
        std::uint64_t number;
        const ScannedObject* object;  // null for a lost kid
    };
    static constexpr std::size_t NO_PARENT = static_cast<std::size_t>(-1);
    std::vector<Node> nodes;                 // one for each time a node is walked
    std::vector<Leaf> leaves;                // pages and lost kids, in the order shown
    std::unordered_set<std::uint64_t> lost;  // lost kids and /Kids arrays
    bool loop_cut = false;
    bool other_kids = false;  // kids that are no page, or that name no kid (names_no_kid)
    bool too_deep = false;
    bool too_large = false;
};

TreeWalk walk_tree(const Definitions& definitions, const ScannedObject& root) {
    TreeWalk walk;
    struct Item {
        std::uint64_t number;
        std::size_t depth;
        std::size_t parent;
        bool leaving;  // the node's kids are done: it is no longer above the next
    };
    std::vector<Item> stack{{root.number, 1, TreeWalk::NO_PARENT, false}};
    std::unordered_set<std::uint64_t> above;
    std::size_t kids_walked = 0;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (item.leaving) {
            above.erase(item.number);
            continue;
        }
        if (++kids_walked > MAX_PAGE_TREE_KIDS) {
            walk.too_large = true;
            return walk;
        }
        const ScannedObject* object = definitions.find(item.number);
        switch (kind_of_kid(object)) {
            case KidKind::lost:
                walk.leaves.push_back({item.number, nullptr});
                walk.lost.insert(item.number);
                continue;
            case KidKind::other:
                walk.other_kids = true;
                continue;
            case KidKind::page:
                walk.leaves.push_back({item.number, object});
                if (item.parent != TreeWalk::NO_PARENT) ++walk.nodes[item.parent].pages;
                continue;
            case KidKind::node:
                break;
        }
        if (item.depth > MAX_PAGE_TREE_DEPTH) {
            walk.too_deep = true;
            return walk;
        }
        if (!above.insert(item.number).second) {
            walk.loop_cut = true;
            continue;
        }
        walk.nodes.push_back({object, item.parent});
        const std::size_t here = walk.nodes.size() - 1;
        stack.push_back({item.number, item.depth, here, true});
        const std::vector<std::uint64_t> kids = kids_of(definitions, *object, walk.lost);
        if (lists_no_kid(definitions, *object)) walk.other_kids = true;
        // The kids in reverse, so that the stack gives them back in order.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            stack.push_back({*it, item.depth + 1, here, false});
        }
    }
    // Each node's pages, its branches' included: a node comes before its
    // branches, so adding from the last one up gives each its whole count.
    for (std::size_t k = walk.nodes.size(); k-- > 1;) {
        if (walk.nodes[k].parent != TreeWalk::NO_PARENT) {
            walk.nodes[walk.nodes[k].parent].pages += walk.nodes[k].pages;
        }
    }
    return walk;
}

}  // namespace

DocumentCheck check_document(const Definitions& definitions, std::uint64_t root) {
    const ObjectScan& scan = definitions.scan();
    DocumentCheck check;
    const ScannedObject* catalog = definitions.find(root);
    const auto pages_ref = catalog ? direct_ref(scan, *catalog, RefKey::pages) : std::nullopt;
    if (!pages_ref) {
        check.problem = DocumentProblem::no_page_tree;
        return check;
    }
    check.tree_root = pages_ref->number;
    // Row 0 heads the free list: a tree there is lost to every reader,
    // whatever object 0 holds (its pages may be kept under a new tree).
    if (pages_ref->number == 0) {
        check.problem = DocumentProblem::lost_objects;
        check.lost = 1;
        return check;
    }
    const ScannedObject* tree = definitions.find(pages_ref->number);
    switch (kind_of_kid(tree)) {
        case KidKind::lost:
            check.problem = DocumentProblem::lost_objects;
            check.lost = 1;
            return check;
        case KidKind::other:
        case KidKind::page:
            check.problem = DocumentProblem::no_page_tree;
            return check;
        case KidKind::node:
            break;
    }
    TreeWalk walk = walk_tree(definitions, *tree);
    if (walk.too_deep || walk.too_large) {
        check.problem =
            walk.too_deep ? DocumentProblem::page_tree_depth : DocumentProblem::page_tree_size;
        return check;
    }
    std::unordered_set<std::uint64_t> lost = std::move(walk.lost);
    check.loop_cut = walk.loop_cut;
    // A catalog that names its tree under another generation than the
    // tree's own has none to readers: the copy names it anew.
    check.tree_needs_rebuild =
        walk.loop_cut || walk.other_kids || names_no_kid(definitions, *pages_ref);
    // Objects whose references the pages need, each once: the pages, and the
    // nodes above them for what the pages inherit.
    std::vector<const ScannedObject*> needing;
    needing.reserve(walk.nodes.size() + walk.leaves.size());
    check.page_order.reserve(walk.leaves.size());
    // One bit a number, each one defined (a hash set took 40 bytes a page).
    std::vector<bool> seeded_bits(definitions.highest() + 1, false);
    const auto seed = [&seeded_bits](std::uint64_t number) {
        if (seeded_bits[number]) return false;
        seeded_bits[number] = true;
        return true;
    };
    for (const TreeWalk::Node& node : walk.nodes) {
        if (scan.cold(*node.object).count != node.pages) check.tree_needs_rebuild = true;
        if (seed(node.object->number)) {
            needing.push_back(node.object);
        } else {
            // A branch listed twice: the copy's tree lists each object once.
            check.tree_needs_rebuild = true;
        }
    }
    for (const TreeWalk::Leaf& leaf : walk.leaves) {
        if (leaf.object == nullptr) continue;
        check.page_order.push_back(leaf.number);
        if (seed(leaf.number)) {
            needing.push_back(leaf.object);
            if (!says_page(*leaf.object)) check.tree_needs_rebuild = true;
        } else {
            // Listed again: the copy shows it through a page object of its own.
            check.tree_needs_rebuild = true;
        }
    }
    if (check.page_order.empty() && lost.empty()) {
        check.problem = DocumentProblem::no_pages;
        return check;
    }
    // What the walk found is in the pages' order and the seeds now: its
    // lists (16 bytes a page) go before the walk of what the pages need.
    std::vector<TreeWalk::Leaf>().swap(walk.leaves);
    std::vector<TreeWalk::Node>().swap(walk.nodes);
    if (scan.damaged || definitions.has_damaged_data()) {
        // A page inherits through its /Parent, which readers follow, not
        // through the path the walk took to it: the nodes of that chain
        // count too, where they differ.
        const std::size_t pages_and_nodes = needing.size();
        for (std::size_t k = 0; k < pages_and_nodes; ++k) {
            const ScannedObject* page = needing[k];
            if (page->has_kids) continue;
            std::optional<ScannedRef> parent = direct_ref(scan, *page, RefKey::parent);
            for (std::size_t depth = 0; parent && depth < MAX_PAGE_TREE_DEPTH; ++depth) {
                const ScannedObject* node = definitions.find(parent->number);
                if (!is_whole_dictionary(node) || !seed(node->number)) break;
                needing.push_back(node);
                parent = direct_ref(scan, *node, RefKey::parent);
            }
        }
        const Reach reach = reach_from(definitions, needing, scan.damaged);
        lost.insert(reach.lost.begin(), reach.lost.end());
    }
    if (!lost.empty()) {
        check.problem = DocumentProblem::lost_objects;
        check.lost = lost.size();
    }
    return check;
}

Recovery find_whole_pages(const Definitions& definitions, std::optional<std::uint64_t> root,
                          bool root_tree_only) {
    const ObjectScan& scan = definitions.scan();
    Recovery recovery;
    std::unordered_set<std::uint64_t> ignored_lost;
    std::unordered_set<std::uint64_t> listed;
    std::vector<const ScannedObject*> candidates;
    // Where each candidate stands in the document's page order: known for
    // the pages under the tree's root, where each leaf that a surviving node
    // lists takes one place, whole or not; 0 for the others.
    std::vector<std::uint64_t> positions;
    if (root) {
        if (const ScannedObject* catalog = definitions.find(*root)) {
            // Row 0 heads the free list, and numbers above the bound have
            // no row: neither can hold the new tree.
            if (const auto pages = direct_ref(scan, *catalog, RefKey::pages);
                pages && pages->number != 0 && pages->number <= MAX_OBJECT_NUMBER) {
                recovery.tree_root = pages->number;
                listed.insert(pages->number);
                const ScannedObject* node = definitions.find(pages->number);
                switch (kind_of_kid(node)) {
                    case KidKind::node: {
                        if (scan.cold(*node).count > 0) {
                            recovery.pages_in_file =
                                static_cast<std::uint64_t>(scan.cold(*node).count);
                        }
                        // As readers walk it, a page listed twice kept twice.
                        const TreeWalk walk = walk_tree(definitions, *node);
                        for (const TreeWalk::Node& branch : walk.nodes) {
                            listed.insert(branch.object->number);
                        }
                        for (std::size_t k = 0; k < walk.leaves.size(); ++k) {
                            listed.insert(walk.leaves[k].number);
                            if (walk.leaves[k].object == nullptr) continue;
                            candidates.push_back(walk.leaves[k].object);
                            positions.push_back(k + 1);
                        }
                        break;
                    }
                    case KidKind::page:
                        candidates.push_back(node);
                        positions.push_back(1);
                        break;
                    case KidKind::lost:
                    case KidKind::other:
                        break;
                }
            }
        }
    }
    // Pages of other trees, each once, in the order of their /Kids arrays.
    const auto walk_other_tree = [&](std::uint64_t start) {
        struct Item {
            std::uint64_t number;
            std::size_t depth;
        };
        std::vector<Item> stack{{start, 1}};
        while (!stack.empty()) {
            const Item item = stack.back();
            stack.pop_back();
            if (item.depth > MAX_PAGE_TREE_DEPTH || !listed.insert(item.number).second) continue;
            const ScannedObject* object = definitions.find(item.number);
            switch (kind_of_kid(object)) {
                case KidKind::page:
                    candidates.push_back(object);
                    positions.push_back(0);
                    continue;
                case KidKind::lost:
                case KidKind::other:
                    continue;
                case KidKind::node:
                    break;
            }
            const std::vector<std::uint64_t> kids = kids_of(definitions, *object, ignored_lost);
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                stack.push_back({*it, item.depth + 1});
        }
    };
    if (!root_tree_only) {
        std::unordered_set<std::uint64_t> listed_by_nodes;
        for (const std::uint32_t record : definitions.notable_records()) {
            const ScannedObject& object = scan.objects[record];
            if (!object.complete || !is_node_dictionary(object) ||
                definitions.find(object.number) != &object) {
                continue;
            }
            const std::vector<std::uint64_t> kids = kids_of(definitions, object, ignored_lost);
            listed_by_nodes.insert(kids.begin(), kids.end());
        }
        // Only a node that says it is one (/Type /Pages) roots such a walk:
        // name and number trees have /Kids too, and their leaves are no pages.
        for (const std::uint32_t record : definitions.notable_records()) {
            const ScannedObject& object = scan.objects[record];
            if (object.complete && object.type == ObjectType::pages &&
                definitions.find(object.number) == &object &&
                !listed_by_nodes.contains(object.number)) {
                walk_other_tree(object.number);
            }
        }
        // Then the pages that no surviving node lists, in the order of the
        // file: those whose parent is lost. A page whose parent survives and
        // does not list it was taken out of the document (by a later
        // update, say).
        for (const std::uint32_t record : definitions.notable_records()) {
            const ScannedObject& object = scan.objects[record];
            if (object.number == 0 || object.type != ObjectType::page || !object.complete ||
                object.kind != ValueKind::dictionary ||
                definitions.find(object.number) != &object || listed.contains(object.number)) {
                continue;
            }
            const auto parent = direct_ref(scan, object, RefKey::parent);
            const ScannedObject* node = parent ? definitions.find(parent->number) : nullptr;
            if (node != nullptr && node->complete) continue;
            listed.insert(object.number);
            candidates.push_back(&object);
            positions.push_back(0);
        }
    }

    // What each candidate inherits, through its /Parent chain: once for a
    // page listed several times.
    std::vector<const ScannedObject*> seeds;
    struct Chain {
        std::vector<const ScannedObject*> ancestors;  // up to the one that completes it
        bool broken = false;                          // a lost ancestor was needed
        bool media_box = false;
    };
    std::unordered_map<std::uint64_t, Chain> chains;
    for (const ScannedObject* page : candidates) {
        if (chains.contains(page->number)) continue;
        seeds.push_back(page);
        Chain chain;
        std::uint8_t have = scan.cold(*page).inheritable;
        std::optional<ScannedRef> parent = direct_ref(scan, *page, RefKey::parent);
        std::unordered_set<std::uint64_t> seen{page->number};
        // Only what the page still lacks is looked for; /MediaBox and
        // /Resources are the ones it cannot be shown without.
        constexpr std::uint8_t ALL = HAS_MEDIA_BOX | HAS_CROP_BOX | HAS_RESOURCES | HAS_ROTATE;
        constexpr std::uint8_t NEEDED = HAS_MEDIA_BOX | HAS_RESOURCES;
        while (parent && (have & ALL) != ALL && chain.ancestors.size() < MAX_PAGE_TREE_DEPTH &&
               seen.insert(parent->number).second) {
            const ScannedObject* node = definitions.find(parent->number);
            if (!is_whole_dictionary(node)) {
                if ((have & NEEDED) != NEEDED) {
                    chain.broken = true;
                    // What it inherits was in a node that is nowhere in
                    // the file.
                    if (node == nullptr) recovery.needs_objects_not_in_file = true;
                }
                break;
            }
            if ((scan.cold(*node).inheritable & ~have) != 0) {
                chain.ancestors.push_back(node);
                seeds.push_back(node);
            }
            have |= scan.cold(*node).inheritable;
            parent = direct_ref(scan, *node, RefKey::parent);
        }
        chain.media_box = (have & HAS_MEDIA_BOX) != 0;
        chains.emplace(page->number, std::move(chain));
    }
    // In a file whose objects are all complete, a reference to a missing
    // object is the producer's own (readers take it as null), and a page
    // without a media box gets the reader's default, as in the original.
    // Stream data that do not decode leave out the pages that draw with
    // them, in any file.
    // The tree under the root of a document that the check found whole
    // keeps every page it lists.
    const bool strict = scan.damaged && !root_tree_only;
    const Reach reach =
        strict || definitions.has_damaged_data() ? reach_from(definitions, seeds, strict) : Reach{};
    // The pages' own content streams do not count: what the note tells of
    // is what they draw with.
    std::unordered_set<std::uint64_t> contents;
    for (const ScannedObject* page : candidates) {
        const std::span<const ScannedRef> refs = scan.refs_of(*page);
        for (std::uint32_t k = 0; k < refs.size(); ++k) {
            if (refs[k].key == RefKey::contents) contents.insert(refs[k].number);
        }
    }
    recovery.needs_objects_not_in_file =
        recovery.needs_objects_not_in_file ||
        std::any_of(reach.lost.begin(), reach.lost.end(), [&](std::uint64_t number) {
            return definitions.find(number) == nullptr && !contents.contains(number);
        });
    recovery.needs_lost = reach.lost.size();
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const Chain& chain = chains.at(candidates[k]->number);
        bool whole = (!strict || (!chain.broken && chain.media_box)) &&
                     !reach.tainted.contains(candidates[k]->number);
        for (const ScannedObject* node : chain.ancestors) {
            whole = whole && !reach.tainted.contains(node->number);
        }
        if (!whole) continue;
        KeptPage kept{candidates[k]->number, positions[k], chain.ancestors};
        recovery.kept.push_back(std::move(kept));
    }
    return recovery;
}

}  // namespace nelvo::detail
