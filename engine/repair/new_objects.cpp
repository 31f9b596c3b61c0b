#include "new_objects.h"

#include <algorithm>

#include "page_needs.h"
#include "pdf_writer.h"

namespace nelvo::detail {

NewObjects::NewObjects(const Definitions& definitions, const ByteSource& source,
                       ObjectEntries* entries, bool encrypted, const FileKey* key)
    : definitions_(definitions),
      scan_(definitions.scan()),
      section_(source, definitions.scan(), entries),
      entries_(entries),
      encrypted_(encrypted),
      key_(key),
      // Above every number defined, direct (every direct one up to the
      // bound is indexed) or packed, and above every old cross-reference
      // stream's.
      next_number_(definitions.highest() + 1) {}

std::optional<ObjectRef> NewObjects::keep_pages(const Recovery& recovery,
                                                const std::optional<ObjectRef>& root) {
    const ScannedObject* catalog = root ? definitions_.find(root->number) : nullptr;
    // The tree takes the number that the catalog names for it, unless
    // that number holds some other whole object (an object stream, say).
    std::uint64_t node = recovery.tree_root.value_or(0);
    if (const ScannedObject* held = node != 0 ? definitions_.find(node) : nullptr;
        held != nullptr && (held->type == ObjectType::object_stream ||
                            (entries_ != nullptr && entries_->object_streams.contains(node)) ||
                            !(held->kind == ValueKind::dictionary &&
                              (held->type == ObjectType::pages ||
                               (held->type == ObjectType::none && held->has_kids))))) {
        node = 0;
    }
    if (node == 0) node = new_number();
    // A number that the catalog names but no object holds is the tree's
    // now: no copy of a page may take it.
    next_number_ = std::max(next_number_, node + 1);
    // The number under which the tree lists each kept page. A page listed
    // again gets a copy of its dictionary under a new number, as qpdf makes
    // one, its contents and resources shared. So does a kid whose /Type
    // names another kind of object (a template, a font, the catalog):
    // readers show it as a page, and the object itself stays as it is for
    // whatever else uses it.
    std::vector<std::uint64_t> shown;
    shown.reserve(recovery.kept.size());
    std::unordered_set<std::uint64_t> placed;
    std::string kids;
    for (const KeptPage& page : recovery.kept) {
        const ScannedObject* object = definitions_.find(page.number);
        const bool own = says_page(*object) &&
                         (catalog == nullptr || page.number != catalog->number) &&
                         placed.insert(page.number).second;
        shown.push_back(own ? page.number : new_number());
        if (!kids.empty()) kids += ' ';
        append_reference(kids, shown.back(), own ? definitions_.generation(*object) : 0);
    }
    if (next_number_ > MAX_OBJECT_NUMBER + 1) return std::nullopt;
    const std::vector<KeyChange> tree{{"Type", "/Pages"},
                                      {"Kids", "[" + kids + "]"},
                                      {"Count", std::to_string(recovery.kept.size())},
                                      {"Parent", ""}};
    // The old root node keeps what it holds for its pages to inherit, unless
    // a kept page that did not inherit from it (one whose parent is lost,
    // or another tree's) would then take from it something it lacked.
    const ScannedObject* old_node = definitions_.find(node);
    const auto inherits_rightly = [&](const KeptPage& page) {
        std::uint8_t have = scan_.cold(*definitions_.find(page.number)).inheritable;
        for (const ScannedObject* ancestor : page.ancestors) {
            if (ancestor->number == node) return true;
            have |= scan_.cold(*ancestor).inheritable;
        }
        return (scan_.cold(*old_node).inheritable & ~have) == 0;
    };
    const bool node_kept =
        old_node != nullptr && old_node->complete && old_node->kind == ValueKind::dictionary &&
        std::all_of(recovery.kept.begin(), recovery.kept.end(), inherits_rightly) &&
        redefine(*old_node, tree);
    if (!node_kept) {
        section_.define(node, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                                  std::to_string(recovery.kept.size()) + " >>");
        redefined_.insert(node);
        add_number(node);
    }
    // The pages and the catalog name the node under the generation it is
    // defined with: readers take a reference under another one for null.
    const std::uint32_t node_generation = node_kept ? definitions_.generation(*old_node) : 0;
    const std::string node_ref = reference_text(node, node_generation);
    const auto names_node = [&](const std::optional<ScannedRef>& ref) {
        return ref && ref->number == node && ref->generation == node_generation;
    };
    for (std::size_t k = 0; k < recovery.kept.size(); ++k) {
        const KeptPage& page = recovery.kept[k];
        const ScannedObject* object = definitions_.find(page.number);
        std::vector<KeyChange> changes{{"Parent", node_ref}};
        bool inherits = false;
        std::uint8_t have = scan_.cold(*object).inheritable;
        for (const ScannedObject* ancestor : page.ancestors) {
            if (node_kept && ancestor->number == node) break;  // still its parent
            for (const auto& [key, bit] : INHERITED_KEYS) {
                if ((have & bit) == 0 && (scan_.cold(*ancestor).inheritable & bit) != 0) {
                    const std::string value = section_.value_of(*ancestor, key);
                    if (value.empty()) continue;
                    changes.push_back(KeyChange{std::string(key), value});
                    have |= bit;
                    inherits = true;
                }
            }
        }
        // A kept page that holds /Kids as well (an empty array, say) is a
        // page to readers that go by its /Type and a node to those that go
        // by /Kids: the copy leaves /Kids out, so that every reader shows
        // the page.
        const bool kids = object->has_kids;
        if (kids) changes.push_back(KeyChange{"Kids", ""});
        if (shown[k] != page.number) {
            changes.push_back(KeyChange{"Type", "/Page"});
            if (!copy_page(*object, shown[k], changes)) return std::nullopt;
            continue;
        }
        // A page without /Type is written anew with it, as readers take it.
        const bool untyped = object->type == ObjectType::none;
        if (untyped) changes.push_back(KeyChange{"Type", "/Page"});
        if (inherits || untyped || kids ||
            !names_node(direct_ref(scan_, *object, RefKey::parent)) || object->repeated_key) {
            redefine(*object, changes);
        }
    }
    if (catalog != nullptr) {
        if (!names_node(direct_ref(scan_, *catalog, RefKey::pages)) || catalog->repeated_key) {
            redefine(*catalog, {{"Pages", node_ref}});
        }
        return *root;
    }
    const std::uint64_t number = new_number();
    section_.define(number, "<< /Type /Catalog /Pages " + node_ref + " >>");
    redefined_.insert(number);
    add_number(number);
    return ObjectRef{number, 0};
}

std::size_t NewObjects::mend_damaged_objects(bool encrypted,
                                             const std::unordered_set<std::uint64_t>* only) {
    std::size_t mended = 0;
    for (std::size_t k = 0; k < scan_.objects.size(); ++k) {
        const ScannedObject& object = scan_.objects[k];
        // Old cross-reference streams have no entry of their own. An
        // object stream whose members were read is mended even when
        // what follows its data is damaged.
        const bool wrong_length = object.has_stream && !object.packed &&
                                  scan_.streams[scan_.stream_of(object)].confirmed &&
                                  !scan_.streams[scan_.stream_of(object)].length_matches;
        // What the record itself tells first: most objects need no mending,
        // and looking their number up costs more.
        if (!wrong_length && !object.ends_without_endobj && !object.repeated_key &&
            !object.stray_tokens && object.complete) {
            continue;
        }
        const bool read_object_stream = object.type == ObjectType::object_stream &&
                                        object.has_stream &&
                                        scan_.streams[scan_.stream_of(object)].confirmed;
        if ((!object.complete && !read_object_stream) || object.number == 0 ||
            definitions_.find(object.number) != &object || redefined_.contains(object.number) ||
            (encrypted && object.packed) || object.type == ObjectType::xref ||
            (only != nullptr && !only->contains(object.number))) {
            continue;
        }
        if (redefine(object, {})) ++mended;
    }
    return mended;
}

void NewObjects::add_number(std::uint64_t number) {
    if (entries_ != nullptr) entries_->direct.push_back(DirectObject{number, 0, 0, 0});
}

bool NewObjects::mend_key_entry(const ScannedObject& handler, const KeyEntry& entry) {
    std::string value;
    append_hex_string(value, entry.bytes);
    return redefine(handler, {{std::string(entry.key), value}});
}

bool NewObjects::redefine(const ScannedObject& object, const std::vector<KeyChange>& changes) {
    const std::uint32_t generation = definitions_.generation(object);
    // A packed object's strings are not encrypted one by one: written out
    // of its object stream, they are.
    std::optional<StringCoder> coder;
    if (encrypted_ && object.packed) {
        if (key_ == nullptr) return false;
        coder = strings_for(object, ObjectId{object.number, generation});
    }
    if (!section_.redefine(object, generation, changes, coder ? &*coder : nullptr)) return false;
    redefined_.insert(object.number);
    return true;
}

bool NewObjects::copy_page(const ScannedObject& page, std::uint64_t number,
                           const std::vector<KeyChange>& changes) {
    std::optional<StringCoder> coder;
    if (encrypted_) {
        if (key_ == nullptr) return false;
        coder = strings_for(page, ObjectId{number, 0});
    }
    if (!section_.define_copy(page, number, 0, changes, coder ? &*coder : nullptr)) return false;
    add_number(number);
    return true;
}

StringCoder NewObjects::strings_for(const ScannedObject& object, const ObjectId& to) const {
    const ObjectId from{object.number, definitions_.generation(object)};
    const bool plain = object.packed;
    const FileKey& key = *key_;
    // A string that does not decrypt (AES data without a whole IV) is
    // damage that readers show as it is: it is kept so.
    return [&key, from, plain, to, ordinal = std::uint64_t{0}](std::string_view bytes) mutable {
        return reencrypt_string(key, from, plain, to, ordinal++, bytes)
            .value_or(std::string(bytes));
    };
}

}  // namespace nelvo::detail
