#include "repair_plan.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "byte_window.h"
#include "document.h"
#include "encryption.h"
#include "mended_objects.h"
#include "object_entries.h"
#include "object_index.h"
#include "xref_stream.h"
#include "xref_table.h"

namespace nelvo::detail {

namespace {

// No copy, for one reason; `objects_found` for the note that counts them.
RepairPlan refused(Reason reason, std::uint64_t objects_found = 0) {
    Figures figures;
    figures.objects_found = objects_found;
    return {unrepaired(reason, std::move(figures)), {}, {}};
}

// The first and last bytes of the input, which decide what goes around it.
struct InputEdges {
    std::uint64_t size = 0;
    bool has_signature = false;
    bool ends_in_line_feed = false;
};

InputEdges edges_of(const ByteSource& source) {
    InputEdges edges;
    edges.size = source.size;
    edges.has_signature = copy_prefix(source).empty();
    edges.ends_in_line_feed =
        source.size > 0 && read_bytes(source, source.size - 1, source.size) == "\n";
    return edges;
}

// A repaired plan with everything but the section after the body: the header
// prefix when the input lacks the signature, and the body's closing LF.
RepairPlan start_copy(const InputEdges& input, Reason rebuilt, std::uint64_t count,
                      std::uint64_t root) {
    RepairPlan plan;
    plan.outcome = Outcome::repaired;
    plan.figures.objects_found = count;
    plan.figures.root = root;
    plan.reasons.push_back(rebuilt);
    if (!input.has_signature) {
        plan.prefix = HEADER_PREFIX;
        plan.reasons.push_back(Reason::header_added);
    }
    const bool needs_line_end = !input.ends_in_line_feed;
    if (needs_line_end) plan.suffix = "\n";
    return plan;
}

// Where the section after the body lands in the copy.
std::uint64_t section_offset(const InputEdges& input, const RepairPlan& plan) {
    return plan.prefix.size() + input.size + plan.suffix.size();
}

bool has_object_streams(const ObjectScan& scan, const ObjectIndex& index) {
    for (const IndexedObject& object : index.objects()) {
        const ScannedObject& record = scan.objects[object.record];
        if (object.number != 0 && record.type == ObjectType::object_stream &&
            record.stream != NO_STREAM) {
            return true;
        }
    }
    return false;
}

// Why the document behind the new index would not show its pages, if it
// would not.
std::optional<RepairPlan> document_refusal(const ObjectScan& scan, const DocumentCheck& check,
                                           std::uint64_t count) {
    switch (check.problem) {
        case DocumentProblem::none:
            return std::nullopt;
        case DocumentProblem::no_page_tree:
            return refused(Reason::no_page_tree, count);
        case DocumentProblem::page_tree_loop:
            return refused(Reason::page_tree_loop, count);
        case DocumentProblem::page_tree_depth:
            return refused(Reason::page_tree_depth, count);
        case DocumentProblem::no_pages:
            return refused(Reason::no_pages, count);
        case DocumentProblem::lost_objects: {
            RepairPlan plan = refused(scan.cut_off   ? Reason::cut_off
                                      : scan.damaged ? Reason::damaged_objects
                                                     : Reason::missing_objects,
                                      count);
            plan.figures.objects_missing = check.lost;
            return plan;
        }
    }
    return std::nullopt;
}

// The kept pages' places in the document's page order, as ranges.
std::vector<PageRange> kept_positions(const Recovery& recovery) {
    std::vector<std::uint64_t> known;
    for (const KeptPage& page : recovery.kept) {
        if (page.position != 0) known.push_back(page.position);
    }
    std::sort(known.begin(), known.end());
    std::vector<PageRange> ranges;
    for (const std::uint64_t position : known) {
        if (!ranges.empty() && position <= ranges.back().last + 1) {
            ranges.back().last = std::max(ranges.back().last, position);
        } else {
            ranges.push_back({position, position});
        }
    }
    return ranges;
}

// What the new trailer names: the root, and an encrypted file's /Encrypt
// with its /ID, or the one made for it.
TrailerFields trailer_fields(const ObjectRef& root, const EncryptionCheck& encryption,
                             std::string_view made_id) {
    return {root, encryption.encrypt, made_id.empty() ? encryption.file_id : made_id};
}

// The objects that the copy defines anew, gathered in one appended section.
class NewObjects {
public:
    NewObjects(const Definitions& definitions, const ByteSource& source, ObjectEntries* entries)
        : definitions_(definitions),
          scan_(definitions.scan()),
          section_(source, definitions.scan(), entries),
          entries_(entries),
          next_number_(highest_number(definitions.scan(), entries) + 1) {}

    const AppendedSection& section() const { return section_; }

    // A catalog and a page tree of one node that lists `recovery.kept` in
    // order, each kept page with its new /Parent and what it inherited
    // written into it. Returns the copy's root.
    ObjectRef keep_pages(const Recovery& recovery, const std::optional<ObjectRef>& root) {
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
        std::string kids;
        for (const KeptPage& page : recovery.kept) {
            const ScannedObject* object = definitions_.find(page.number);
            if (!kids.empty()) kids += ' ';
            append_reference(kids, page.number, definitions_.generation(*object));
        }
        const std::vector<KeyChange> tree{{"Type", "/Pages"},
                                          {"Kids", "[" + kids + "]"},
                                          {"Count", std::to_string(recovery.kept.size())},
                                          {"Parent", ""}};
        // The old root node keeps what it holds for its pages to inherit.
        const ScannedObject* old_node = definitions_.find(node);
        const bool node_kept = old_node != nullptr && old_node->complete &&
                               old_node->kind == ValueKind::dictionary && redefine(*old_node, tree);
        if (!node_kept) {
            section_.define(node, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                                      std::to_string(recovery.kept.size()) + " >>");
            redefined_.insert(node);
            add_number(node);
        }
        for (const KeptPage& page : recovery.kept) {
            const ScannedObject* object = definitions_.find(page.number);
            std::vector<KeyChange> changes{{"Parent", reference_text(node, 0)}};
            bool inherits = false;
            std::uint8_t have = object->inheritable;
            for (const ScannedObject* ancestor : page.ancestors) {
                if (node_kept && ancestor->number == node) break;  // still its parent
                for (const auto& [key, bit] : INHERITED_KEYS) {
                    if ((have & bit) == 0 && (ancestor->inheritable & bit) != 0) {
                        const std::string value = section_.value_of(*ancestor, key);
                        if (value.empty()) continue;
                        changes.push_back(KeyChange{std::string(key), value});
                        have |= bit;
                        inherits = true;
                    }
                }
            }
            const auto parent = direct_ref(scan_, *object, RefKey::parent);
            if (inherits || !parent || parent->number != node || object->repeated_key) {
                redefine(*object, changes);
            }
        }
        if (catalog != nullptr) {
            const auto pages = direct_ref(scan_, *catalog, RefKey::pages);
            if (!pages || pages->number != node || catalog->repeated_key) {
                redefine(*catalog, {{"Pages", reference_text(node, 0)}});
            }
            return *root;
        }
        const std::uint64_t number = new_number();
        section_.define(number, "<< /Type /Catalog /Pages " + reference_text(node, 0) + " >>");
        redefined_.insert(number);
        add_number(number);
        return ObjectRef{number, 0};
    }

    // New definitions of the objects of the index that read whole but not
    // cleanly: a stream whose /Length does not lead to its end, an object
    // without "endobj", a dictionary that names a key twice. Returns how
    // many were defined anew.
    // In an encrypted file, packed objects stay packed: their strings are
    // not encrypted one by one, as a direct object's must be.
    std::size_t mend_damaged_objects(bool encrypted) {
        std::size_t mended = 0;
        for (std::size_t k = 0; k < scan_.objects.size(); ++k) {
            const ScannedObject& object = scan_.objects[k];
            // Old cross-reference streams have no entry of their own. An
            // object stream whose members were read is mended even when
            // what follows its data is damaged.
            const bool read_object_stream = object.type == ObjectType::object_stream &&
                                            object.stream != NO_STREAM &&
                                            scan_.streams[object.stream].confirmed;
            if ((!object.complete && !read_object_stream) || object.number == 0 ||
                definitions_.find(object.number) != &object || redefined_.contains(object.number) ||
                (encrypted && object.packed) || object.type == ObjectType::xref) {
                continue;
            }
            const bool wrong_length = object.stream != NO_STREAM && !object.packed &&
                                      scan_.streams[object.stream].confirmed &&
                                      !scan_.streams[object.stream].length_matches;
            if (!wrong_length && !object.ends_without_endobj && !object.repeated_key &&
                object.complete) {
                continue;
            }
            if (redefine(object, {})) ++mended;
        }
        return mended;
    }

private:
    static std::uint64_t highest_number(const ObjectScan& scan, const ObjectEntries* entries) {
        std::uint64_t highest = entries ? entries->highest() : 0;
        for (const ScannedObject& object : scan.objects) {
            if (!object.packed && object.number <= MAX_OBJECT_NUMBER) {
                highest = std::max(highest, object.number);
            }
        }
        return highest;
    }

    std::uint64_t new_number() { return next_number_++; }

    // A new number must count in the cross-reference stream's own number
    // and /Size; its row is the appended definition's.
    void add_number(std::uint64_t number) {
        if (entries_ != nullptr) entries_->direct.push_back(IndexedObject{number, 0, 0, 0});
    }

    bool redefine(const ScannedObject& object, const std::vector<KeyChange>& changes) {
        if (!section_.redefine(object, definitions_.generation(object), changes)) return false;
        redefined_.insert(object.number);
        return true;
    }

    const Definitions& definitions_;
    const ObjectScan& scan_;
    AppendedSection section_;
    ObjectEntries* entries_;
    std::uint64_t next_number_;
    std::unordered_set<std::uint64_t> redefined_;
};

}  // namespace

RepairPlan plan_repair(const ByteSource& source) {
    const InputEdges input = edges_of(source);
    ObjectScan scan = scan_objects(source);
    const IndexedScan indexed = index_objects(scan);
    const ObjectIndex& index = indexed.index;
    if (index.empty()) {
        if (indexed.beyond_bound > 0) {
            return refused(Reason::numbers_beyond_bound, indexed.beyond_bound);
        }
        return refused(Reason::no_objects);
    }

    std::optional<ObjectEntries> entries;
    std::uint64_t count = index.count();
    if (has_object_streams(scan, index)) {
        // Object streams cannot be read without the key: an encrypted file
        // needs its key information and a user password that is empty.
        const Definitions plain(scan, index, nullptr);
        const EncryptionCheck encryption = check_encryption(plain);
        std::optional<FileKey> key;
        if (encryption.encrypt || !encryption.repairable) {
            StreamKey opened = open_object_streams(source, plain, encryption);
            if (!opened.key) return refused(opened.refusal, count);
            key = std::move(opened.key);
        }
        entries = collect_entries(source, scan, index, key ? &*key : nullptr);
        switch (entries->problem) {
            case EntriesProblem::unreadable_stream:
                return refused(Reason::object_streams_unreadable, count);
            case EntriesProblem::none:
                break;
        }
        // Every packed object may have been defined again by a later header:
        // then the classic table points to all of them.
        if (entries->compressed.empty()) {
            entries.reset();
        } else {
            count = entries->count();
        }
    }
    const Definitions definitions(scan, index, entries ? &*entries : nullptr);

    const RootChoice root = choose_root(definitions);
    if (!root.root && (!scan.damaged || root.names_number_beyond_bound)) {
        if (root.names_number_beyond_bound) return refused(Reason::numbers_beyond_bound, count);
        return refused(Reason::no_root, count);
    }
    const EncryptionCheck encryption = check_encryption(definitions);
    if (!encryption.repairable) return refused(Reason::encryption_key_lost, count);

    // New definitions after the body: a new page tree when the old one
    // loops, repeats or miscounts; the whole pages of a file whose other
    // pages are lost; mended objects.
    NewObjects added{definitions, source, entries ? &*entries : nullptr};
    std::optional<ObjectRef> copy_root = root.root;
    std::optional<Recovery> part;
    std::optional<DocumentCheck> document;
    if (root.root) document = check_document(definitions, root.root->number);
    // An encrypted file's strings are encrypted with their own object's key:
    // moved into another object, or out of an object stream, they would no
    // longer read. Its tree is not rebuilt, and its pages not kept apart.
    const bool encrypted = encryption.encrypt.has_value();
    if (encrypted) {
        if (!document) return refused(Reason::no_root, count);
        if (auto refusal = document_refusal(scan, *document, count)) return std::move(*refusal);
        if (document->tree_needs_rebuild) return refused(Reason::page_tree_loop, count);
    } else if (!document || document->problem == DocumentProblem::lost_objects) {
        Recovery recovery = find_whole_pages(
            definitions, root.root ? std::optional(root.root->number) : std::nullopt);
        if (recovery.kept.empty()) {
            if (!document) return refused(Reason::no_root, count);
            return std::move(*document_refusal(scan, *document, count));
        }
        copy_root = added.keep_pages(recovery, root.root);
        part = std::move(recovery);
    } else if (auto refusal = document_refusal(scan, *document, count)) {
        return std::move(*refusal);
    } else if (document->tree_needs_rebuild) {
        // The new tree must list exactly the pages that the walk found.
        const Recovery all = find_whole_pages(definitions, root.root->number);
        if (all.kept.size() != document->page_order.size()) {
            return refused(Reason::page_tree_loop, count);
        }
        added.keep_pages(all, root.root);
    }
    added.mend_damaged_objects(encrypted);
    const std::size_t mended = added.section().objects().size();

    const std::string made_id =
        encryption.encrypt && encryption.file_id.empty() ? new_file_id(source) : std::string();
    RepairPlan plan;
    if (entries && !xref_stream_number(*entries)) return refused(Reason::no_free_number, count);
    const std::uint64_t root_number = copy_root->number;
    if (entries) {
        const std::uint64_t packed = entries->compressed.size();
        plan = start_copy(input, Reason::rebuilt_stream, count, root_number);
        plan.figures.packed = packed;
        const std::uint64_t appended_at = section_offset(input, plan);
        plan.suffix += added.section().text();
        plan.suffix += build_xref_stream(*entries, plan.prefix.size(), section_offset(input, plan),
                                         trailer_fields(*copy_root, encryption, made_id),
                                         added.section().objects(), appended_at);
    } else {
        const std::uint64_t shift = input.has_signature ? 0 : HEADER_PREFIX.size();
        // Only the offsets the table lists must fit its ten digits: the
        // input's objects, and the appended ones when there are any. The
        // new section itself may begin further on ("startxref" has no width).
        if (!offsets_fit_entries(index, shift) ||
            (!added.section().empty() &&
             input.size + shift + added.section().text().size() + 1 > MAX_ENTRY_OFFSET)) {
            return refused(Reason::offsets_too_long, count);
        }
        plan = start_copy(input, Reason::rebuilt_table, count, root_number);
        const std::uint64_t appended_at = section_offset(input, plan);
        plan.suffix += added.section().text();
        append_classic_xref(plan.suffix, index, shift, section_offset(input, plan),
                            trailer_fields(*copy_root, encryption, made_id),
                            added.section().objects(), appended_at);
    }
    if (part) {
        plan.outcome = Outcome::partly_recovered;
        plan.reasons.insert(plan.reasons.begin(), scan.cut_off   ? Reason::partly_cut_off
                                                  : scan.damaged ? Reason::partly_damaged
                                                                 : Reason::partly_missing);
        plan.figures.pages_kept = part->kept.size();
        plan.figures.pages_total = part->pages_in_file;
        plan.figures.kept_positions = kept_positions(*part);
    } else if (document) {
        plan.figures.pages_total = document->page_order.size();
        plan.figures.pages_kept = document->page_order.size();
        if (!document->page_order.empty()) {
            plan.figures.kept_positions = {{1, document->page_order.size()}};
        }
    }
    if (mended > 0 && !part) {
        plan.reasons.push_back(Reason::mended);
        plan.figures.mended = mended;
    }
    const std::uint64_t left_out = indexed.beyond_bound + (entries ? entries->beyond_bound : 0);
    if (left_out > 0) {
        plan.reasons.push_back(Reason::left_out_beyond_bound);
        plan.figures.left_out = left_out;
    }
    return plan;
}

RepairPlan plan_repair(std::string_view data) { return plan_repair(memory_source(data)); }

std::string_view copy_prefix(const ByteSource& source) {
    constexpr std::string_view SIGNATURE = "%PDF-";
    return read_bytes(source, 0, SIGNATURE.size()) == SIGNATURE ? std::string_view{}
                                                                : HEADER_PREFIX;
}

}  // namespace nelvo::detail
