#include "document.h"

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
    const ScannedRef* refs = scan.refs_of(object);
    for (std::uint32_t k = 0; k < object.refs_count; ++k) {
        if (refs[k].key == key && refs[k].direct) return true;
    }
    return false;
}

}  // namespace

std::optional<ScannedRef> direct_ref(const ObjectScan& scan, const ScannedObject& object,
                                     RefKey key) {
    const ScannedRef* refs = scan.refs_of(object);
    std::optional<ScannedRef> found;
    // The last one, as readers take a repeated key.
    for (std::uint32_t k = 0; k < object.refs_count; ++k) {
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
    for (const ScannedObject& object : scan.objects) {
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

// True when a node's /Kids (or the array object it names) lists object 0,
// which is no object: the copy's tree is then made anew without it.
bool lists_object_zero(const Definitions& definitions, const ScannedObject& node) {
    const ObjectScan& scan = definitions.scan();
    const ScannedRef* refs = scan.refs_of(node);
    for (std::uint32_t k = 0; k < node.refs_count; ++k) {
        if (refs[k].key != RefKey::kids) continue;
        if (refs[k].number == 0) return true;
        if (!refs[k].direct) continue;
        const ScannedObject* array = definitions.find(refs[k].number);
        if (array == nullptr || !array->complete) continue;
        const ScannedRef* items = scan.refs_of(*array);
        for (std::uint32_t j = 0; j < array->refs_count; ++j) {
            if (items[j].number == 0) return true;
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
    const ScannedRef* refs = scan.refs_of(node);
    for (std::uint32_t k = 0; k < node.refs_count; ++k) {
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
        const ScannedRef* items = scan.refs_of(*array);
        for (std::uint32_t j = 0; j < array->refs_count; ++j) {
            if (items[j].number != 0) kids.push_back(items[j].number);
        }
    }
    return kids;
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
    std::unordered_set<std::uint64_t> lost;
    std::unordered_set<std::uint64_t> in_tree;
    // Objects whose references the pages need: the pages, and the nodes
    // above them for what the pages inherit.
    std::vector<const ScannedObject*> needing;
    // The nodes met, each with its parent's place here and the pages found
    // below it, to check each /Count.
    struct Node {
        const ScannedObject* object;
        std::size_t parent;
        std::int64_t pages;
    };
    constexpr std::size_t NO_PARENT = static_cast<std::size_t>(-1);
    std::vector<Node> nodes;
    struct Item {
        std::uint64_t number;
        std::size_t depth;
        std::size_t parent;
    };
    std::vector<Item> stack{{pages_ref->number, 1, NO_PARENT}};
    bool root_node = true;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (item.depth > MAX_PAGE_TREE_DEPTH) {
            check.problem = DocumentProblem::page_tree_depth;
            return check;
        }
        if (!in_tree.insert(item.number).second) {
            // A loop, or a page listed twice: the copy lists each page once.
            check.tree_needs_rebuild = true;
            continue;
        }
        const ScannedObject* node = definitions.find(item.number);
        if (!is_whole_dictionary(node)) {
            if (root_node && node != nullptr && node->complete) {
                check.problem = DocumentProblem::no_page_tree;
                return check;
            }
            lost.insert(item.number);
            root_node = false;
            continue;
        }
        const bool is_node = is_node_dictionary(*node);
        if (root_node && !is_node) {
            check.problem = DocumentProblem::no_page_tree;
            return check;
        }
        root_node = false;
        if (!is_node && node->type != ObjectType::page && node->type != ObjectType::none) {
            // A kid that is some other kind of object (a catalog, a font):
            // no page, and the copy's tree leaves it out.
            check.tree_needs_rebuild = true;
            continue;
        }
        needing.push_back(node);
        if (!is_node) {
            check.page_order.push_back(item.number);
            for (std::size_t up = item.parent; up != NO_PARENT; up = nodes[up].parent) {
                ++nodes[up].pages;
            }
            continue;
        }
        nodes.push_back(Node{node, item.parent, 0});
        const std::size_t here = nodes.size() - 1;
        const std::vector<std::uint64_t> kids = kids_of(definitions, *node, lost);
        if (lists_object_zero(definitions, *node)) check.tree_needs_rebuild = true;
        // The kids in reverse, so that the stack gives them back in order.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            stack.push_back({*it, item.depth + 1, here});
        }
    }
    for (const Node& node : nodes) {
        if (node.object->count != node.pages) check.tree_needs_rebuild = true;
    }
    if (check.page_order.empty() && lost.empty()) {
        check.problem = DocumentProblem::no_pages;
        return check;
    }
    if (scan.damaged || definitions.has_damaged_data()) {
        // A page inherits through its /Parent, which readers follow, not
        // through the path the walk took to it: the nodes of that chain
        // count too, where they differ.
        std::unordered_set<std::uint64_t> seeded;
        for (const ScannedObject* object : needing) seeded.insert(object->number);
        for (const std::uint64_t number : check.page_order) {
            std::optional<ScannedRef> parent =
                direct_ref(scan, *definitions.find(number), RefKey::parent);
            for (std::size_t depth = 0; parent && depth < MAX_PAGE_TREE_DEPTH; ++depth) {
                const ScannedObject* node = definitions.find(parent->number);
                if (!is_whole_dictionary(node) || !seeded.insert(node->number).second) break;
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

Recovery find_whole_pages(const Definitions& definitions, std::optional<std::uint64_t> root) {
    const ObjectScan& scan = definitions.scan();
    Recovery recovery;
    std::unordered_set<std::uint64_t> ignored_lost;
    std::unordered_set<std::uint64_t> listed;
    std::vector<const ScannedObject*> candidates;
    // Where each candidate stands in the document's page order: known for
    // the pages under the tree's root, where each leaf that a surviving node
    // lists takes one place, whole or not; 0 for the others.
    std::vector<std::uint64_t> positions;
    std::uint64_t leaves_under_root = 0;
    // Pages in the order of the surviving /Kids arrays: from the tree's root
    // when it survives, then from every other node that no node lists.
    const auto walk = [&](std::uint64_t start, bool under_root) {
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
            const bool node = is_whole_dictionary(object) && is_node_dictionary(*object);
            if (!node && under_root) ++leaves_under_root;
            if (!is_whole_dictionary(object)) continue;
            if (!node) {
                if (object->type == ObjectType::page || object->type == ObjectType::none) {
                    candidates.push_back(object);
                    positions.push_back(under_root ? leaves_under_root : 0);
                }
                continue;
            }
            const std::vector<std::uint64_t> kids = kids_of(definitions, *object, ignored_lost);
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                stack.push_back({*it, item.depth + 1});
        }
    };
    if (root) {
        if (const ScannedObject* catalog = definitions.find(*root)) {
            // Row 0 heads the free list, and numbers above the bound have
            // no row: neither can hold the new tree.
            if (const auto pages = direct_ref(scan, *catalog, RefKey::pages);
                pages && pages->number != 0 && pages->number <= MAX_OBJECT_NUMBER) {
                recovery.tree_root = pages->number;
                if (const ScannedObject* node = definitions.find(pages->number);
                    is_whole_dictionary(node) && node->count > 0) {
                    recovery.pages_in_file = static_cast<std::uint64_t>(node->count);
                }
                walk(pages->number, true);
            }
        }
    }
    std::unordered_set<std::uint64_t> listed_by_nodes;
    for (const ScannedObject& object : scan.objects) {
        if (!object.complete || !is_node_dictionary(object) ||
            definitions.find(object.number) != &object) {
            continue;
        }
        const std::vector<std::uint64_t> kids = kids_of(definitions, object, ignored_lost);
        listed_by_nodes.insert(kids.begin(), kids.end());
    }
    // Only a node that says it is one (/Type /Pages) roots such a walk: name
    // and number trees have /Kids too, and their leaves are no pages.
    for (const ScannedObject& object : scan.objects) {
        if (object.complete && object.type == ObjectType::pages &&
            definitions.find(object.number) == &object &&
            !listed_by_nodes.contains(object.number)) {
            walk(object.number, false);
        }
    }
    // Then the pages that no surviving node lists, in the order of the file:
    // those whose parent is lost. A page whose parent survives and does not
    // list it was taken out of the document (by a later update, say).
    for (const ScannedObject& object : scan.objects) {
        if (object.number == 0 || object.type != ObjectType::page || !object.complete ||
            object.kind != ValueKind::dictionary || definitions.find(object.number) != &object ||
            listed.contains(object.number)) {
            continue;
        }
        const auto parent = direct_ref(scan, object, RefKey::parent);
        const ScannedObject* node = parent ? definitions.find(parent->number) : nullptr;
        if (node != nullptr && node->complete) continue;
        listed.insert(object.number);
        candidates.push_back(&object);
        positions.push_back(0);
    }

    // What each candidate inherits, through its /Parent chain.
    std::vector<const ScannedObject*> seeds = candidates;
    struct Chain {
        std::vector<const ScannedObject*> ancestors;  // up to the one that completes it
        bool broken = false;                          // a lost ancestor was needed
        bool media_box = false;
    };
    std::vector<Chain> chains;
    for (const ScannedObject* page : candidates) {
        Chain chain;
        std::uint8_t have = page->inheritable;
        chain.media_box = (have & HAS_MEDIA_BOX) != 0;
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
                if ((have & NEEDED) != NEEDED) chain.broken = true;
                break;
            }
            if ((node->inheritable & ~have) != 0) {
                chain.ancestors.push_back(node);
                seeds.push_back(node);
            }
            have |= node->inheritable;
            parent = direct_ref(scan, *node, RefKey::parent);
        }
        chain.media_box = (have & HAS_MEDIA_BOX) != 0;
        chains.push_back(std::move(chain));
    }
    // In a file whose objects are all complete, a reference to a missing
    // object is the producer's own (readers take it as null), and a page
    // without a media box gets the reader's default, as in the original.
    // Stream data that do not decode leave out the pages that draw with
    // them, in any file.
    const bool strict = scan.damaged;
    const Reach reach =
        strict || definitions.has_damaged_data() ? reach_from(definitions, seeds, strict) : Reach{};
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const Chain& chain = chains[k];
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
