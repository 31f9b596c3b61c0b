/*
 * Works on the object records of a scanned PDF: it settles which record stands for an object
 * number, picks the document's catalog, and judges whether the encryption information and the page
 * tree have survived. The free functions resolve numbers through Definitions::find, so they agree
 * on which of several records with one number counts. They change nothing in the scan and report
 * through small result structs. check_document needs the catalog's number, which choose_root can
 * supply.
 */
#include "document.h"

#include <unordered_set>
#include <vector>

namespace nelvo::detail {

// A packed entry, when entries_ is set and has the number, wins over the directly indexed object.
// Null means that neither knows the number. The pointer leads into the scan's own object list, so
// it must not outlive the scan.
const ScannedObject* Definitions::find(std::uint64_t number) const {
    if (entries_ != nullptr) {
        if (const CompressedEntry* packed = entries_->compressed.find(number)) {
            return &scan_.objects[packed->record];
        }
    }
    const IndexedObject* direct = index_.find(number);
    return direct == nullptr ? nullptr : &scan_.objects[direct->record];
}

namespace {

// Takes null, so that the result of find can be passed straight in.
bool is_whole_dictionary(const ScannedObject* object) {
    return object != nullptr && object->complete && object->kind == ValueKind::dictionary;
}

// A ref is direct when it is the key's own value, as in /Pages 3 0 R, and not an element of an
// array under that key.
bool has_direct_ref(const ObjectScan& scan, const ScannedObject& object, RefKey key) {
    const ScannedRef* refs = scan.refs_of(object);
    for (std::uint32_t k = 0; k < object.refs_count; ++k) {
        if (refs[k].key == key && refs[k].direct) return true;
    }
    return false;
}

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

}  // namespace

// The first trailer whose root holds up wins. The search through all objects runs only when no
// trailer gives one, and the choice comes back without a root when that fails too.
RootChoice choose_root(const Definitions& definitions) {
    const ObjectScan& scan = definitions.scan();
    RootChoice choice;
    for (const TrailerKeys& trailer : scan.trailers) {
        if (!trailer.root || trailer.root->number == 0) continue;
        // Only noted, since a later trailer may still name a usable root; the flag and a root can
        // therefore be set together.
        if (trailer.root->number > MAX_OBJECT_NUMBER) {
            choice.names_number_beyond_bound = true;
            continue;
        }
        const ScannedObject* object = definitions.find(trailer.root->number);
        if (!is_whole_dictionary(object)) continue;
        // An object that a trailer names may lack its /Type if it has a /Pages reference. The
        // search below has no trailer to lean on and insists on the type.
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

EncryptionCheck check_encryption(const Definitions& definitions) {
    const ObjectScan& scan = definitions.scan();
    EncryptionCheck check;
    bool names_lost_handler = false;
    const ScannedObject* handler = nullptr;
    for (const TrailerKeys& trailer : scan.trailers) {
        if (trailer.encrypt_is_direct) names_lost_handler = true;
        if (!trailer.encrypt || check.encrypt) continue;
        const ScannedObject* object = definitions.find(trailer.encrypt->number);
        if (object == nullptr || !object->complete) {
            // Named, but lost: without it the copy cannot be decrypted.
            names_lost_handler = true;
            continue;
        }
        // Present, but not a security handler's dictionary: the trailer is passed over without
        // counting the handler as lost.
        if (object->kind != ValueKind::dictionary || !object->has_filter ||
            object->stream != NO_STREAM) {
            continue;
        }
        check.encrypt = ObjectRef{object->number, definitions.generation(*object)};
        handler = object;
        if (!trailer.id.empty()) check.file_id = trailer.id;
    }
    // The trailer that named the handler had no /ID, so the first one found in any trailer serves.
    if (check.encrypt && check.file_id.empty()) {
        for (const TrailerKeys& trailer : scan.trailers) {
            if (!trailer.id.empty()) {
                check.file_id = trailer.id;
                break;
            }
        }
    }
    if (!check.encrypt) {
        // A security handler's dictionary that no trailer names: its key
        // information is lost with the trailer.
        bool orphan = names_lost_handler;
        for (const ScannedObject& object : scan.objects) {
            if (object.encryption_dictionary && object.complete && object.stream == NO_STREAM) {
                orphan = true;
            }
        }
        check.repairable = !orphan;
        return check;
    }
    // Revisions 2 to 4 mix the first /ID string into the key; 5 and 6 do
    // not use it, so their copies open without it.
    if (check.file_id.empty() && handler->revision < 5) check.repairable = false;
    return check;
}

// Walks the page tree depth first with its own stack, then, for a damaged scan, follows what the
// pages refer to. Faults of the tree's shape return at once, with check.pages holding only the
// pages counted so far; lost objects are gathered and reported at the end.
DocumentCheck check_document(const Definitions& definitions, std::uint64_t root) {
    const ObjectScan& scan = definitions.scan();
    DocumentCheck check;
    const ScannedObject* catalog = definitions.find(root);
    const auto pages_ref = catalog ? direct_ref(scan, *catalog, RefKey::pages) : std::nullopt;
    if (!pages_ref) {
        check.problem = DocumentProblem::no_page_tree;
        return check;
    }
    // A set, so that an object missed from several places counts once.
    std::unordered_set<std::uint64_t> lost;
    std::unordered_set<std::uint64_t> in_tree;
    // Objects whose references the pages need: the pages, and the nodes
    // above them for what the pages inherit.
    std::vector<const ScannedObject*> needing;
    struct Item {
        std::uint64_t number;
        std::size_t depth;
    };
    std::vector<Item> stack{{pages_ref->number, 1}};
    bool root_node = true;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (item.depth > MAX_PAGE_TREE_DEPTH) {
            check.problem = DocumentProblem::page_tree_depth;
            return check;
        }
        // Catches a node listed twice as well as a true cycle: with kids 5 and 5, the second 5 is
        // already in the set.
        if (!in_tree.insert(item.number).second) {
            check.problem = DocumentProblem::page_tree_loop;
            return check;
        }
        const ScannedObject* node = definitions.find(item.number);
        if (!is_whole_dictionary(node)) {
            // A tree root that is whole but no dictionary means there is no tree; one that is
            // missing or cut short counts as lost.
            if (root_node && node != nullptr && node->complete) {
                check.problem = DocumentProblem::no_page_tree;
                return check;
            }
            lost.insert(item.number);
            root_node = false;
            continue;
        }
        // The type decides first, and /Kids only where the type is neither pages nor page. An
        // untyped dictionary without /Kids thus counts as a page.
        const bool is_node = node->type == ObjectType::pages ||
                             (node->type != ObjectType::page && node->has_kids);
        if (root_node && !is_node) {
            check.problem = DocumentProblem::no_page_tree;
            return check;
        }
        root_node = false;
        needing.push_back(node);
        if (!is_node) {
            ++check.pages;
            continue;
        }
        // The kids in reverse, so that the stack gives them back in order.
        std::vector<std::uint64_t> kids;
        const ScannedRef* refs = scan.refs_of(*node);
        for (std::uint32_t k = 0; k < node->refs_count; ++k) {
            if (refs[k].key != RefKey::kids) continue;
            if (refs[k].direct) {
                // /Kids as a reference to an array object.
                const ScannedObject* array = definitions.find(refs[k].number);
                if (array == nullptr || !array->complete) {
                    lost.insert(refs[k].number);
                    continue;
                }
                const ScannedRef* items = scan.refs_of(*array);
                for (std::uint32_t j = 0; j < array->refs_count; ++j) kids.push_back(items[j].number);
            } else {
                kids.push_back(refs[k].number);
            }
        }
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, item.depth + 1});
    }
    // With something lost, the pages may have hung below it, so that case goes on to be reported
    // as lost objects.
    if (check.pages == 0 && lost.empty()) {
        check.problem = DocumentProblem::no_pages;
        return check;
    }
    // PDF reads a reference to an undefined object as null, so a missing target counts as a loss
    // only where the scan met damage.
    if (scan.damaged) {
        // Everything the pages refer to, through any number of objects.
        std::unordered_set<std::uint64_t> seen = in_tree;
        std::vector<std::uint64_t> pending;
        const auto follow = [&](const ScannedObject& object, bool node) {
            const ScannedRef* refs = scan.refs_of(object);
            for (std::uint32_t k = 0; k < object.refs_count; ++k) {
                // /Parent leads back up the tree, and the walk above has already dealt with a
                // node's kids.
                if (refs[k].key == RefKey::parent || (node && refs[k].key == RefKey::kids)) continue;
                if (seen.insert(refs[k].number).second) pending.push_back(refs[k].number);
            }
        };
        for (const ScannedObject* object : needing) {
            follow(*object, object->type == ObjectType::pages || object->has_kids);
        }
        while (!pending.empty()) {
            const std::uint64_t number = pending.back();
            pending.pop_back();
            const ScannedObject* object = definitions.find(number);
            if (object == nullptr || !object->complete) {
                lost.insert(number);
                continue;
            }
            follow(*object, false);
        }
    }
    if (!lost.empty()) {
        // The page count stays valid beside this: a tree with kids 4 and 5, where only page 4
        // survives, gives one page and one lost object.
        check.problem = DocumentProblem::lost_objects;
        check.lost = lost.size();
    }
    return check;
}

}  // namespace nelvo::detail
