/*
 * Turns the object of an /Encrypt dictionary into an EncryptionParameters record. The bytes of the
 * object are viewed through a window and parsed into an arena, and a DictionaryView over the
 * parsed dictionary then looks up each key by name and expected kind. Crypt filter names are
 * resolved through /CF to their methods, while the /ID text is parsed separately for its first
 * string. Only a failure to read the object header or the dictionary yields nothing; missing or
 * mistyped entries fall back to defaults.
 */
#include "encryption_parameters.h"

#include <limits>

#include "byte_window.h"
#include "pdf_syntax.h"

namespace nelvo::detail {

namespace {

// Holds references only, so the arena and the dictionary value must both outlive the view and
// every nested view taken from it.
class DictionaryView {
public:
    DictionaryView(const ValueArena& arena, const PdfValue& dict) : arena_(arena), dict_(dict) {}

    const PdfValue* find(std::string_view key, ValueKind kind) const {
        const PdfValue* value = arena_.find(dict_, key);
        // A value of the wrong kind counts as absent, so the getters below need no kind check of
        // their own.
        return value != nullptr && value->kind == kind ? value : nullptr;
    }
    std::string name(std::string_view key) const {
        const PdfValue* value = find(key, ValueKind::name);
        return value != nullptr ? std::string(value->text) : std::string();
    }
    std::int64_t integer(std::string_view key) const {
        const PdfValue* value = find(key, ValueKind::integer);
        // A missing number and a written 0 look the same to the caller.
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
    // With /StmF /StdCF and /CF << /StdCF << /CFM /AESV2 >> >>, the result is "AESV2". A missing
    // /StmF gives "Identity", but a name that /CF does not hold gives "None".
    const std::string name = encrypt.name(entry);
    if (name.empty() || name == "Identity") return "Identity";
    const auto filters = encrypt.dictionary("CF");
    const auto filter = filters ? filters->dictionary(name) : std::nullopt;
    // A filter that is not there, or names no method, decrypts nothing.
    if (!filter) return "None";
    const std::string method = filter->name("CFM");
    return method.empty() ? "None" : method;
}

// Unreadable text, a value that is not an array, an empty array or a first element that is not a
// string all give an empty result.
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
                                                               const ScannedObject& handler,
                                                               std::string_view file_id) {
    ByteWindow window(source);
    const std::string_view bytes = window.view(handler.offset, handler.end);
    ValueArena arena;
    ValueReader reader(bytes, 0, bytes.size());
    // "N G obj", then the dictionary.
    if (!reader.read(arena) || !reader.read(arena) || !reader.take_keyword(Keyword::obj)) {
        return std::nullopt;
    }
    // The two numbers and the keyword have to be consumed first, so that this read starts at the
    // object's value.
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
    // Without a boolean here the field keeps the default that EncryptionParameters gives it.
    if (const PdfValue* flag = encrypt.find("EncryptMetadata", ValueKind::boolean)) {
        parameters.encrypt_metadata = flag->boolean;
    }
    parameters.stream_filter = filter_method(encrypt, "StmF");
    parameters.string_filter = filter_method(encrypt, "StrF");
    parameters.file_id = first_id_string(file_id);
    return parameters;
}

std::optional<EncryptionParameters> read_encryption_parameters(std::string_view data,
                                                               const ScannedObject& handler,
                                                               std::string_view file_id) {
    // The temporary source lives until the call returns, which covers all reading through the
    // window.
    return read_encryption_parameters(memory_source(data), handler, file_id);
}

}  // namespace nelvo::detail
