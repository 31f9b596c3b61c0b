// PDF syntax: white space, comments, tokens and the values built from them
// (numbers, names, strings, arrays, dictionaries, indirect references). The
// scanner reads every object's value once through this and keeps only what
// later steps need; nothing else in the engine reads PDF syntax.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nelvo::detail {

// The class of every byte, looked up once: the tokenizer tests each byte of
// a value, and a table costs one load where the rules cost a chain of
// comparisons.
namespace byte_class {
inline constexpr std::uint8_t SPACE = 1;
inline constexpr std::uint8_t DELIMITER = 2;
// PDF white space: NUL, HT, LF, FF, CR and SP; the delimiters ( ) < > [ ] { } / %.
inline constexpr auto TABLE = [] {
    std::array<std::uint8_t, 256> table{};
    for (const char c : {'\0', '\t', '\n', '\f', '\r', ' '}) {
        table[static_cast<unsigned char>(c)] = SPACE;
    }
    for (const char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) {
        table[static_cast<unsigned char>(c)] = DELIMITER;
    }
    return table;
}();
}  // namespace byte_class

constexpr bool is_pdf_space(unsigned char c) { return byte_class::TABLE[c] == byte_class::SPACE; }

constexpr bool is_pdf_delimiter(unsigned char c) {
    return byte_class::TABLE[c] == byte_class::DELIMITER;
}

constexpr bool is_pdf_regular(unsigned char c) { return byte_class::TABLE[c] == 0; }

// Nesting of arrays and dictionaries within one value. Producers nest a few
// levels (a page's resources, an annotation's appearance); the reader keeps
// its own stack, so the bound is there to refuse hostile input early, not to
// protect the call stack.
inline constexpr std::size_t MAX_VALUE_DEPTH = 256;
// Values within one object. The largest real ones (the /Kids of a flat page
// tree, a number tree's /Nums) hold tens of thousands; the bound keeps one
// hostile object from taking more than about 40 MiB while it is read.
inline constexpr std::size_t MAX_OBJECT_VALUES = 1'000'000;

enum class ValueKind : std::uint8_t {
    null,
    boolean,
    integer,
    real,
    name,
    string,
    array,
    dictionary,
    reference,
};

struct PdfValue {
    ValueKind kind = ValueKind::null;
    bool boolean = false;
    // An integer too long for 64 bits keeps its sign and reads as the
    // largest value, beyond every bound it is checked against.
    std::int64_t integer = 0;      // integer; the object number of a reference
    std::uint32_t generation = 0;  // reference
    // array: elements; dictionary: key and value, alternating.
    std::uint32_t first = 0;
    std::uint32_t size = 0;  // elements, or pairs
    // name: the name without "/", #xx escapes decoded; string: its bytes
    // as written, delimiters included; real: its digits; array and
    // dictionary: every byte from the opening to the closing delimiter.
    std::string_view text;
};

// The values of one object, kept until the next object is read.
class ValueArena {
public:
    const PdfValue& at(std::uint32_t index) const { return values_[index]; }
    // The element or pair index of a container.
    const PdfValue& element(const PdfValue& array, std::uint32_t k) const {
        return values_[children_[array.first + k]];
    }
    const PdfValue& key(const PdfValue& dict, std::uint32_t k) const {
        return values_[children_[dict.first + 2 * k]];
    }
    const PdfValue& value(const PdfValue& dict, std::uint32_t k) const {
        return values_[children_[dict.first + 2 * k + 1]];
    }
    // The value of `name` in `dict`: its last occurrence, as readers take it.
    const PdfValue* find(const PdfValue& dict, std::string_view name) const;
    // Every value read, nested ones and keys included, by index from 0.
    std::size_t size() const { return values_.size(); }

    void clear();

private:
    friend class ValueReader;
    std::vector<PdfValue> values_;
    std::vector<std::uint32_t> children_;
    std::vector<std::uint32_t> pending_;
    std::deque<std::string> decoded_names_;
    // The reader's own while it reads a value: the containers open, and the
    // keys passed over in them. Kept with the values, so that a value read
    // into an arena used before allocates nothing more.
    struct Frame {
        bool dictionary;
        std::size_t pending_start;
        std::size_t begin;
        std::size_t left_out_start;  // into `left_out_`
    };
    struct LeftOut {
        std::string_view key;
        std::size_t at;
    };
    std::vector<Frame> frames_;
    std::vector<LeftOut> left_out_;
};

// The tokens that end or follow a value.
enum class Keyword : std::uint8_t { none, obj, endobj, stream, endstream, trailer, other };

// Reads tokens and values from `data`, never past `limit`.
class ValueReader {
public:
    ValueReader(std::string_view data, std::size_t pos, std::size_t limit)
        : data_(data), pos_(pos), limit_(limit < data.size() ? limit : data.size()) {}

    std::size_t position() const { return pos_; }
    void set_position(std::size_t pos) { pos_ = pos; }
    std::size_t limit() const { return limit_; }
    // The bytes from the position to the limit, for a token that no value
    // reading takes alone (the "<<" of a dictionary that does not read whole).
    std::string_view rest() const { return data_.substr(pos_, limit_ - pos_); }

    // Skips white space and comments; true when a token follows before the
    // limit.
    bool skip_space();
    // The keyword at the position (after white space), without consuming it.
    Keyword peek_keyword();
    // Consumes `keyword` when it is next.
    bool take_keyword(Keyword keyword);

    // Reads one value into `arena` (cleared first); its index, or nothing
    // when the bytes do not read as a value before the limit. `hit_limit`
    // tells whether reading failed by running into the limit.
    std::optional<std::uint32_t> read(ValueArena& arena, bool* hit_limit = nullptr);

    // True once some reading looked for a byte at the limit: the data read
    // so far would then have read differently had they gone on.
    bool touched_limit() const { return touched_limit_; }

    // The bound that the last read ran into (MAX_OBJECT_VALUES or
    // MAX_VALUE_DEPTH), 0 when none: such a value is refused although its
    // bytes may be whole.
    std::size_t exceeded_bound() const { return exceeded_bound_; }

    // A stray token is one that is no value and no part of an object's
    // frame: a bare word that PDF does not know ("foo"), or a delimiter that
    // opens or closes nothing where it stands (")", "{", "}", a lone ">", a
    // "]" or ">>" outside an array or dictionary). The words of the frame
    // and of the index (obj, endobj, stream, endstream, R, xref, trailer,
    // startxref) are never stray: where one of them stands, the object
    // ended there or was cut.

    // From now on, where a dictionary's value should stand, one stray token
    // followed by the next key or ">>" is passed over and its key left out,
    // as a null value would be: readers read past such a token with a
    // warning, taking it as null (a delimiter) or as a string of its bytes
    // (a word). Asked for only where an object's own value is read, and
    // where it is read again to be written anew.
    void pass_over_stray_values() { pass_over_stray_values_ = true; }
    // The keys left out so by the last read.
    std::size_t passed_over() const { return passed_over_; }

    // Consumes the next token (after white space) when it is a stray one.
    bool skip_stray_token();

private:
    struct Token {
        enum class Kind : std::uint8_t {
            end,    // the limit reached
            error,  // bytes that are no token
            integer,
            real,
            name,
            string,
            array_open,
            array_close,
            dict_open,
            dict_close,
            word,  // true, false, null, R and the keywords
        };
        // The wide fields first and the narrow ones together after them:
        // a token is copied for every integer read (put back when it is no
        // reference), in moves that then match those that stored it.
        std::string_view text;
        std::size_t begin = 0;
        std::int64_t integer = 0;
        Kind kind = Kind::end;
        bool unsigned_integer = false;
        bool escaped = false;  // a name with a "#" in it
    };
    // The next token from the position: the one put back when it was read
    // from there.
    bool next_token(Token& token);
    bool read_token(Token& token);
    // Goes back to `from`, before `token`, which the next token read from
    // there then is without reading its bytes again.
    void put_back(std::size_t from, const Token& token);
    // "]" and ">>" count as stray: the caller knows where they close nothing.
    bool is_stray(const Token& token) const;
    std::string_view regular_run(std::size_t from);

    std::string_view data_;
    std::size_t pos_;
    std::size_t limit_;
    bool touched_limit_ = false;
    std::size_t exceeded_bound_ = 0;
    bool pass_over_stray_values_ = false;
    std::size_t passed_over_ = 0;
    struct PutBack {
        std::size_t from = 0;
        Token token;
        bool has_token = false;
    };
    PutBack put_back_;
};

// The bytes a literal "(...)" or hex "<...>" string stands for.
std::string decode_string(std::string_view written);

// A value's integer when it is a non-negative integer that fits `max`.
std::optional<std::uint64_t> small_integer(const PdfValue& value, std::uint64_t max);

}  // namespace nelvo::detail
