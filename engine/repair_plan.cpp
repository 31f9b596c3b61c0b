#include "repair_plan.h"

#include <future>
#include <system_error>

#include "messages.h"
#include "object_entries.h"
#include "object_index.h"
#include "xref_stream.h"
#include "xref_table.h"

namespace nelvo::detail {

namespace {

constexpr std::size_t PARALLEL_SEARCH_SIZE = std::size_t{16} << 20;

RepairPlan unrepaired(std::uint64_t objects_found, std::string note) {
    RepairPlan plan;
    plan.objects_found = objects_found;
    plan.notes.push_back(std::move(note));
    return plan;
}

bool has_signature(std::string_view data) { return data.starts_with("%PDF-"); }

// What the objects' windows show, read in one pass over them.
struct WindowMarkers {
    bool object_stream = false;    // "/Type /ObjStm"
    bool standard_filter = false;  // "/Filter /Standard": a security handler
};

WindowMarkers read_window_markers(std::string_view data, const ObjectIndex& index) {
    WindowMarkers markers;
    for (const IndexedObject& object : index.objects()) {
        const std::string_view window = object_window(data, index, object.offset);
        markers.object_stream = markers.object_stream || holds_object_stream_marker(window);
        markers.standard_filter = markers.standard_filter || holds_standard_filter_marker(window);
        if (markers.object_stream && markers.standard_filter) break;
    }
    return markers;
}

// What an encrypted file needs in its new trailer, or why it cannot have it.
struct EncryptionCheck {
    bool repairable = true;
    std::optional<ObjectRef> encrypt;
    std::string_view file_id;
};

EncryptionCheck check_encryption(std::string_view data, const ObjectIndex& index,
                                 const std::optional<Reference>& reference,
                                 const WindowMarkers& markers) {
    if (!reference) {
        // No reference left, yet a security handler's dictionary survives:
        // without the trailer's /Encrypt the file cannot be decrypted.
        return {!markers.standard_filter, {}, {}};
    }
    const IndexedObject* object =
        reference->number.fits() ? index.find(reference->number.value) : nullptr;
    const auto file_id = find_earliest_file_id(data);
    if (object == nullptr || !file_id) return {false, {}, {}};
    return {true, ObjectRef{object->number, object->generation}, *file_id};
}

// Object streams cannot be read without the key, whether or not the
// trailer that holds it survives.
bool is_encrypted(const KeyReferences& keys, const WindowMarkers& markers) {
    return keys.encrypt.has_value() ||
           markers.standard_filter;
}

// A repaired plan with everything but the section after the body: the header
// prefix when the input lacks the signature, and the body's closing LF.
RepairPlan start_copy(std::string_view data, std::uint64_t count, std::uint64_t root,
                      std::string log_line, std::string rebuilt_note) {
    RepairPlan plan;
    plan.repaired = true;
    plan.objects_found = count;
    plan.root = root;
    plan.log_line = std::move(log_line);
    plan.notes.push_back(std::move(rebuilt_note));
    if (!has_signature(data)) {
        plan.prefix = HEADER_PREFIX;
        plan.notes.push_back(messages::header_note());
    }
    const bool needs_line_end = data.empty() || data.back() != '\n';
    if (needs_line_end) plan.suffix = "\n";
    return plan;
}

// Where the section after the body lands in the copy.
std::uint64_t section_offset(std::string_view data, const RepairPlan& plan) {
    return plan.prefix.size() + data.size() + plan.suffix.size();
}

RepairPlan plan_classic_repair(std::string_view data, const ObjectIndex& index,
                               const KeyReferences& keys, const WindowMarkers& markers) {
    const std::uint64_t count = index.count();
    const auto root = find_root_object(data, index, keys.root);
    if (!root) return unrepaired(count, messages::no_root_note(count));
    const EncryptionCheck encryption = check_encryption(data, index, keys.encrypt, markers);
    if (!encryption.repairable) return unrepaired(count, messages::encrypted_note());

    const std::uint64_t shift = has_signature(data) ? 0 : HEADER_PREFIX.size();
    if (!offsets_fit_entries(index, shift)) {
        return unrepaired(count, messages::offset_digits_note());
    }

    RepairPlan plan = start_copy(data, count, *root, messages::root_log_line(count, *root),
                                 messages::rebuilt_note(count, *root));
    const TrailerFields trailer{ObjectRef{*root, index.find(*root)->generation}, encryption.encrypt,
                                encryption.file_id};
    plan.suffix += build_classic_xref(index, shift, section_offset(data, plan), trailer);
    return plan;
}

// A copy whose new section is a cross-reference stream, which can point into
// object streams. No ten-digit bound applies: its fields grow as needed.
RepairPlan plan_packed_repair(std::string_view data, const ObjectIndex& index,
                              const ObjectEntries& entries, const KeyReferences& keys) {
    const std::uint64_t count = entries.count();
    const std::uint64_t packed = entries.compressed.size();
    const auto root = find_root_entry(data, index, entries, keys.root);
    if (!root) return unrepaired(count, messages::no_root_note(count));
    if (!xref_stream_number(entries)) return unrepaired(count, messages::no_free_number_note());

    RepairPlan plan = start_copy(data, count, root->number,
                                 messages::packed_root_log_line(count, packed, root->number),
                                 messages::packed_rebuilt_note(count, packed, root->number));
    plan.suffix +=
        build_xref_stream(entries, plan.prefix.size(), section_offset(data, plan), *root);
    return plan;
}

}  // namespace

RepairPlan plan_repair(std::string_view data) {
    // The search for the root and encryption references reads the whole
    // data, as the object scan does: on a large file the two passes run side
    // by side. On a small one a thread costs more than it saves.
    std::future<KeyReferences> key_search;
    if (data.size() >= PARALLEL_SEARCH_SIZE) {
        try {
            key_search = std::async(std::launch::async, find_key_references, data);
        } catch (const std::system_error&) {
            // No thread to be had: the search runs after the scan instead.
        }
    }
    const auto key_references = [&] {
        return key_search.valid() ? key_search.get() : find_key_references(data);
    };
    const ObjectIndex index = find_objects(data);
    const std::uint64_t count = index.count();
    if (index.empty()) return unrepaired(0, messages::no_objects_note());
    // A stray huge number would make the table, one entry per number up to
    // the highest, arbitrarily large.
    if (index.exceeds_number_bound()) return unrepaired(count, messages::number_bound_note(count));
    const KeyReferences keys = key_references();
    const WindowMarkers markers = read_window_markers(data, index);
    if (markers.object_stream) {
        if (is_encrypted(keys, markers)) {
            return unrepaired(count, messages::encrypted_object_streams_note());
        }
        const ObjectEntries entries = collect_entries(data, index);
        switch (entries.problem) {
            case EntriesProblem::unreadable_stream:
                return unrepaired(count, messages::object_streams_note());
            case EntriesProblem::number_bound:
                return unrepaired(entries.count(), messages::number_bound_note(entries.count()));
            case EntriesProblem::none:
                break;
        }
        if (!entries.compressed.empty()) return plan_packed_repair(data, index, entries, keys);
        // Every packed object was defined again by a later header: the
        // classic table points to all of them.
    }
    return plan_classic_repair(data, index, keys, markers);
}

}  // namespace nelvo::detail
