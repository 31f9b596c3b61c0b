#include "repair_plan.h"

#include "messages.h"
#include "object_index.h"
#include "xref_table.h"

namespace nelvo::detail {

namespace {

RepairPlan unrepaired(std::uint64_t objects_found, std::string note) {
    RepairPlan plan;
    plan.objects_found = objects_found;
    plan.notes.push_back(std::move(note));
    return plan;
}

bool has_signature(std::string_view data) { return data.starts_with("%PDF-"); }

bool any_window_holds(std::string_view data, const ObjectIndex& index,
                      bool (*marker)(std::string_view)) {
    for (const IndexedObject& object : index.objects()) {
        if (marker(object_window(data, index, object.offset))) return true;
    }
    return false;
}

// What an encrypted file needs in its new trailer, or why it cannot have it.
struct EncryptionCheck {
    bool repairable = true;
    std::optional<ObjectRef> encrypt;
    std::string_view file_id;
};

EncryptionCheck check_encryption(std::string_view data, const ObjectIndex& index) {
    const auto reference = find_earliest_reference(data, "/Encrypt");
    if (!reference) {
        // No reference left, yet a security handler's dictionary survives:
        // without the trailer's /Encrypt the file cannot be decrypted.
        return {!any_window_holds(data, index, holds_standard_filter_marker), {}, {}};
    }
    const IndexedObject* object =
        reference->number.fits() ? index.find(reference->number.value) : nullptr;
    const auto file_id = find_earliest_file_id(data);
    if (object == nullptr || !file_id) return {false, {}, {}};
    return {true, ObjectRef{object->number, object->generation}, *file_id};
}

}  // namespace

RepairPlan plan_repair(std::string_view data) {
    const ObjectIndex index = find_objects(data);
    const std::uint64_t count = index.count();
    if (index.empty()) return unrepaired(0, messages::no_objects_note());
    // A stray huge number would make the table, one entry per number up to
    // the highest, arbitrarily large.
    if (index.exceeds_number_bound()) return unrepaired(count, messages::number_bound_note(count));
    if (any_window_holds(data, index, holds_object_stream_marker)) {
        return unrepaired(count, messages::object_streams_note());
    }
    const auto root = find_root_object(data, index);
    if (!root) return unrepaired(count, messages::no_root_note(count));
    const EncryptionCheck encryption = check_encryption(data, index);
    if (!encryption.repairable) return unrepaired(count, messages::encrypted_note());

    const bool signature = has_signature(data);
    const std::uint64_t shift = signature ? 0 : HEADER_PREFIX.size();
    if (!offsets_fit_entries(index, shift)) return unrepaired(count, messages::offset_digits_note());

    RepairPlan plan;
    plan.repaired = true;
    plan.objects_found = count;
    plan.root = *root;
    plan.log_line = messages::root_log_line(count, *root);
    plan.notes.push_back(messages::rebuilt_note(count, *root));
    if (!signature) {
        plan.prefix = HEADER_PREFIX;
        plan.notes.push_back(messages::header_note());
    }
    const bool needs_line_end = data.empty() || data.back() != '\n';
    if (needs_line_end) plan.suffix = "\n";
    const std::uint64_t xref_offset = shift + data.size() + plan.suffix.size();
    const TrailerFields trailer{ObjectRef{*root, index.find(*root)->generation},
                                encryption.encrypt, encryption.file_id};
    plan.suffix += build_classic_xref(index, shift, xref_offset, trailer);
    return plan;
}

}  // namespace nelvo::detail
