#include "repair_plan.h"

#include <optional>

#include "document.h"
#include "encryption_parameters.h"
#include "messages.h"
#include "object_entries.h"
#include "object_index.h"
#include "xref_stream.h"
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
std::optional<std::string> document_refusal(const ObjectScan& scan, const DocumentCheck& check) {
    switch (check.problem) {
        case DocumentProblem::none:
            return std::nullopt;
        case DocumentProblem::no_page_tree:
            return messages::no_page_tree_note();
        case DocumentProblem::page_tree_loop:
            return messages::page_tree_loop_note();
        case DocumentProblem::page_tree_depth:
            return messages::page_tree_depth_note();
        case DocumentProblem::no_pages:
            return messages::no_pages_note();
        case DocumentProblem::lost_objects:
            return messages::lost_objects_note(check.lost, scan.cut_off, scan.damaged);
    }
    return std::nullopt;
}

// A new file identifier for an encrypted file whose /ID is lost, from its
// bytes: revisions 5 and 6 do not use it, yet a trailer of an encrypted file
// must have one.
std::string new_file_id(std::string_view data) {
    // FNV-1a over the size and the first 64 KiB: enough to tell files apart.
    std::uint64_t hash = 14695981039346656037ull ^ data.size();
    for (const char c : data.substr(0, 64 * 1024)) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string half;
    for (int k = 0; k < 2; ++k) {
        for (int shift = 60; shift >= 0; shift -= 4) half += HEX[(hash >> shift) & 0xF];
        hash = hash * 1099511628211ull + 1;
    }
    return "[<" + half + "> <" + half + ">]";
}

// What the new trailer names: the root, and an encrypted file's /Encrypt
// with its /ID, or the one made for it.
TrailerFields trailer_fields(const ObjectRef& root, const EncryptionCheck& encryption,
                             std::string_view made_id) {
    return {root, encryption.encrypt, made_id.empty() ? encryption.file_id : made_id};
}

// The key that opens the object streams of an encrypted file with the empty
// user password, or the note that says why they stay closed.
struct StreamKey {
    std::optional<FileKey> key;
    std::string refusal;
};

StreamKey open_object_streams(std::string_view data, const Definitions& definitions,
                              const EncryptionCheck& encryption) {
    // Without its key information the file cannot be decrypted at all.
    if (!encryption.encrypt || !encryption.repairable) {
        return {std::nullopt, messages::encrypted_object_streams_note()};
    }
    const ScannedObject* handler = definitions.find(encryption.encrypt->number);
    const auto parameters = handler != nullptr
                                ? read_encryption_parameters(data, *handler, encryption.file_id)
                                : std::nullopt;
    if (!parameters) return {std::nullopt, messages::encrypted_object_streams_note()};
    KeyOutcome outcome = open_with_empty_password(*parameters);
    switch (outcome.problem) {
        case KeyProblem::none:
            return {std::move(outcome.key), {}};
        case KeyProblem::needs_password:
            return {std::nullopt, messages::needs_password_note()};
        case KeyProblem::unsupported:
        case KeyProblem::malformed:
            break;
    }
    return {std::nullopt, messages::encrypted_object_streams_note()};
}

}  // namespace

RepairPlan plan_repair(std::string_view data) {
    ObjectScan scan = scan_objects(data);
    const IndexedScan indexed = index_objects(scan);
    const ObjectIndex& index = indexed.index;
    if (index.empty()) {
        if (indexed.beyond_bound > 0) {
            return unrepaired(indexed.beyond_bound, messages::number_bound_note(indexed.beyond_bound));
        }
        return unrepaired(0, messages::no_objects_note());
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
            StreamKey opened = open_object_streams(data, plain, encryption);
            if (!opened.key) return unrepaired(count, std::move(opened.refusal));
            key = std::move(opened.key);
        }
        entries = collect_entries(data, scan, index, key ? &*key : nullptr);
        switch (entries->problem) {
            case EntriesProblem::unreadable_stream:
                return unrepaired(count, messages::object_streams_note());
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
    if (!root.root) {
        if (root.names_number_beyond_bound) return unrepaired(count, messages::number_bound_note(count));
        return unrepaired(count, messages::no_root_note(count));
    }
    const EncryptionCheck encryption = check_encryption(definitions);
    if (!encryption.repairable) return unrepaired(count, messages::encrypted_note());
    const DocumentCheck document = check_document(definitions, root.root->number);
    if (auto refusal = document_refusal(scan, document)) return unrepaired(count, std::move(*refusal));

    const std::string made_id =
        encryption.encrypt && encryption.file_id.empty() ? new_file_id(data) : std::string();
    RepairPlan plan;
    if (entries && !xref_stream_number(*entries)) {
        return unrepaired(count, messages::no_free_number_note());
    }
    if (entries) {
        const std::uint64_t packed = entries->compressed.size();
        plan = start_copy(data, count, root.root->number,
                          messages::packed_root_log_line(count, packed, root.root->number),
                          messages::packed_rebuilt_note(count, packed, root.root->number));
        plan.suffix += build_xref_stream(*entries, plan.prefix.size(), section_offset(data, plan),
                                         trailer_fields(*root.root, encryption, made_id));
    } else {
        const std::uint64_t shift = has_signature(data) ? 0 : HEADER_PREFIX.size();
        if (!offsets_fit_entries(index, shift)) {
            return unrepaired(count, messages::offset_digits_note());
        }
        plan = start_copy(data, count, root.root->number,
                          messages::root_log_line(count, root.root->number),
                          messages::rebuilt_note(count, root.root->number));
        plan.suffix += build_classic_xref(index, shift, section_offset(data, plan),
                                          trailer_fields(*root.root, encryption, made_id));
    }
    const std::uint64_t left_out = indexed.beyond_bound + (entries ? entries->beyond_bound : 0);
    if (left_out > 0) plan.notes.push_back(messages::beyond_bound_note(left_out));
    return plan;
}

}  // namespace nelvo::detail
