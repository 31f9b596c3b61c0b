#include "encryption.h"

#include <limits>

#include "byte_window.h"
#include "password_text.h"
#include "pdf_syntax.h"

namespace nelvo::detail {

namespace {

class DictionaryView {
public:
    DictionaryView(const ValueArena& arena, const PdfValue& dict) : arena_(arena), dict_(dict) {}

    const PdfValue* find(std::string_view key, ValueKind kind) const {
        const PdfValue* value = arena_.find(dict_, key);
        return value != nullptr && value->kind == kind ? value : nullptr;
    }
    std::string name(std::string_view key) const {
        const PdfValue* value = find(key, ValueKind::name);
        return value != nullptr ? std::string(value->text) : std::string();
    }
    std::int64_t integer(std::string_view key) const {
        const PdfValue* value = find(key, ValueKind::integer);
        return value != nullptr ? value->integer : 0;
    }
    std::string string(std::string_view key) const {
        const PdfValue* value = find(key, ValueKind::string);
        return value != nullptr ? decode_string(value->text) : std::string();
    }
    std::optional<DictionaryView> dictionary(std::string_view key) const {
        const PdfValue* value = find(key, ValueKind::dictionary);
        if (value == nullptr) return std::nullopt;
        return DictionaryView(arena_, *value);
    }

private:
    const ValueArena& arena_;
    const PdfValue& dict_;
};

// The /CFM of the crypt filter that `entry` (/StmF or /StrF) names.
std::string filter_method(const DictionaryView& encrypt, std::string_view entry) {
    const std::string name = encrypt.name(entry);
    if (name.empty() || name == "Identity") return "Identity";
    const auto filters = encrypt.dictionary("CF");
    const auto filter = filters ? filters->dictionary(name) : std::nullopt;
    // A filter that is not there, or names no method, decrypts nothing.
    if (!filter) return "None";
    const std::string method = filter->name("CFM");
    return method.empty() ? "None" : method;
}

std::string first_id_string(std::string_view file_id) {
    ValueArena arena;
    ValueReader reader(file_id, 0, file_id.size());
    const auto value = reader.read(arena);
    if (!value) return {};
    const PdfValue& array = arena.at(*value);
    if (array.kind != ValueKind::array || array.size == 0) return {};
    const PdfValue& first = arena.element(array, 0);
    return first.kind == ValueKind::string ? decode_string(first.text) : std::string();
}

}  // namespace

std::optional<EncryptionParameters> read_encryption_parameters(const ByteSource& source,
                                                               const ObjectScan& scan,
                                                               const ScannedObject& handler,
                                                               std::string_view file_id) {
    ByteWindow window(source);
    const std::string_view bytes = window.view(handler.offset(), scan.end_of(handler));
    ValueArena arena;
    ValueReader reader(bytes, 0, bytes.size());
    // As the scan read it, and as the copy writes it anew.
    reader.pass_over_stray_values();
    // "N G obj", then the dictionary.
    if (!reader.read(arena) || !reader.read(arena) || !reader.take_keyword(Keyword::obj)) {
        return std::nullopt;
    }
    const auto value = reader.read(arena);
    if (!value || arena.at(*value).kind != ValueKind::dictionary) return std::nullopt;
    const DictionaryView encrypt(arena, arena.at(*value));

    EncryptionParameters parameters;
    parameters.filter = encrypt.name("Filter");
    parameters.v = encrypt.integer("V");
    parameters.r = encrypt.integer("R");
    parameters.length = encrypt.integer("Length");
    parameters.o = encrypt.string("O");
    parameters.u = encrypt.string("U");
    parameters.oe = encrypt.string("OE");
    parameters.ue = encrypt.string("UE");
    parameters.perms = encrypt.string("Perms");
    // /P holds 32 bits; some producers write them unsigned (4294967292 for
    // -4). Either way the low 32 bits are the value.
    parameters.p = static_cast<std::int32_t>(static_cast<std::uint32_t>(encrypt.integer("P")));
    if (const PdfValue* flag = encrypt.find("EncryptMetadata", ValueKind::boolean)) {
        parameters.encrypt_metadata = flag->boolean;
    }
    parameters.stream_filter = filter_method(encrypt, "StmF");
    parameters.string_filter = filter_method(encrypt, "StrF");
    parameters.file_id = first_id_string(file_id);
    return parameters;
}

std::optional<EncryptionParameters> read_encryption_parameters(std::string_view data,
                                                               const ObjectScan& scan,
                                                               const ScannedObject& handler,
                                                               std::string_view file_id) {
    return read_encryption_parameters(memory_source(data), scan, handler, file_id);
}

EncryptionCheck check_encryption(const Definitions& definitions) {
    const ObjectScan& scan = definitions.scan();
    EncryptionCheck check;
    bool names_lost_handler = false;
    const ScannedObject* handler = nullptr;
    for (const TrailerKeys& trailer : scan.trailers) {
        if (trailer.encrypt_is_direct) names_lost_handler = true;
        if (!trailer.encrypt || check.encrypt) continue;
        // Object 0 heads the free list: a header of that number is no
        // object a reader reaches.
        const ScannedObject* object =
            trailer.encrypt->number != 0 ? definitions.find(trailer.encrypt->number) : nullptr;
        if (object == nullptr || !object->complete) {
            // Named, but lost: without it the copy cannot be decrypted.
            names_lost_handler = true;
            continue;
        }
        if (object->kind != ValueKind::dictionary || !object->has_filter || object->has_stream) {
            continue;
        }
        check.encrypt = ObjectRef{object->number, definitions.generation(*object)};
        handler = object;
        if (!trailer.id.empty()) check.file_id = trailer.id;
    }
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
        // information is lost with the trailer. So is a handler's that is
        // cut off or damaged, whole or not: the file was encrypted, and a
        // copy without /Encrypt would show its strings and streams as noise.
        const ScannedObject* orphan = nullptr;
        std::size_t traces = 0;
        for (const std::uint32_t record : definitions.notable_records()) {
            const ScannedObject& object = scan.objects[record];
            if (object.encryption_dictionary && !object.has_stream && object.number != 0) {
                orphan = &object;
                ++traces;
            }
        }
        // Revisions 5 and 6 need nothing of the trailer: where no trailer
        // is left at all (the file's end cut off), the one handler whose
        // trace survives, whole, is named anew with a new /ID.
        if (!names_lost_handler && traces == 1 && scan.trailers.empty() && orphan->complete &&
            orphan->kind == ValueKind::dictionary && orphan->has_filter &&
            scan.cold(*orphan).revision >= 5 && definitions.find(orphan->number) == orphan) {
            check.encrypt = ObjectRef{orphan->number, definitions.generation(*orphan)};
            return check;
        }
        check.repairable = !names_lost_handler && traces == 0;
        return check;
    }
    // Revisions 2 to 4 mix the first /ID string into the key; 5 and 6 do
    // not use it, so their copies open without it.
    if (check.file_id.empty() && scan.cold(*handler).revision < 5) check.repairable = false;
    return check;
}

namespace {

StreamKey closed(Reason refusal) {
    StreamKey key;
    key.refusal = refusal;
    return key;
}

StreamKey opened(FileKey file_key) {
    StreamKey key;
    key.key = std::move(file_key);
    return key;
}

}  // namespace

StreamKey open_object_streams(const ByteSource& source, const Definitions& definitions,
                              const EncryptionCheck& encryption, const PasswordTries& tries) {
    // Without its key information the file cannot be decrypted at all.
    if (!encryption.encrypt || !encryption.repairable) {
        return closed(Reason::encrypted_object_streams);
    }
    const ScannedObject* handler = definitions.find(encryption.encrypt->number);
    const auto parameters =
        handler != nullptr
            ? read_encryption_parameters(source, definitions.scan(), *handler, encryption.file_id)
            : std::nullopt;
    if (!parameters) return closed(Reason::encrypted_object_streams);
    if (parameters->filter != "Standard") {
        // The name goes into a note: only its printable ASCII, and not all
        // of a long one.
        constexpr std::size_t MAX_NAME = 64;
        std::string name;
        for (const char c : std::string_view(parameters->filter).substr(0, MAX_NAME)) {
            if (c > 0x20 && c < 0x7F && c != '"') name += c;
        }
        StreamKey key = closed(Reason::other_security_handler);
        key.handler = std::move(name);
        return key;
    }
    KeyOutcome outcome = open_with_empty_password(*parameters);
    switch (outcome.problem) {
        case KeyProblem::none:
            return opened(std::move(outcome.key));
        case KeyProblem::needs_password:
            break;
        case KeyProblem::unsupported:
        case KeyProblem::malformed:
            return closed(Reason::encrypted_object_streams);
    }
    bool tried = false;
    bool skipped = false;
    while (tries) {
        PasswordTry next = tries();
        if (next.kind == PasswordTry::Kind::skipped) {
            skipped = true;
            break;
        }
        if (next.kind == PasswordTry::Kind::no_more) {
            if (tried) return closed(Reason::wrong_password);
            break;
        }
        tried = true;
        // The same text in each form that writers of this revision use.
        for (std::string& form : password_forms(next.password, parameters->r)) {
            outcome = open_with_password(*parameters, form);
            wipe(form);
            if (outcome.problem == KeyProblem::none) {
                wipe(next.password);
                return opened(std::move(outcome.key));
            }
        }
        wipe(next.password);
    }
    StreamKey key = closed(Reason::needs_password);
    key.skipped = skipped;
    return key;
}

std::string new_file_id(const ByteSource& source) {
    // FNV-1a over the size and the first 64 KiB: enough to tell files apart.
    constexpr std::size_t HEAD_BYTES = 64 * 1024;
    std::uint64_t hash = 14695981039346656037ull ^ source.size;
    for (const char c : read_bytes(source, 0, HEAD_BYTES)) {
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

}  // namespace nelvo::detail
