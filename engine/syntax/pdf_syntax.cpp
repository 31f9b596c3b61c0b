/*
 * Reads PDF bytes into tokens and builds from them, without recursion, one value at a time in an
 * arena. `read` pulls tokens through `next_token`, pushes a frame for an opening delimiter and
 * gathers finished values in `pending_`; a closing delimiter moves its share of them into
 * `children_` and makes the container itself a value. Names without escapes, strings and reals are
 * views of the input, so an arena is good only while those bytes stay and until its next `read` or
 * `clear`. Strings are kept as written, and `decode_string` turns them into bytes on request.
 * `touched_limit_`, `hit_limit` and `exceeded_bound_` let a caller tell input that ended too soon
 * from input that is damaged or refused.
 */
#include "pdf_syntax.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "byte_rules.h"

namespace nelvo::detail {

namespace {

// The value 0 to 15 of a hex digit in either case, or -1 for another byte; callers test the sign,
// so a non-digit must stay negative.
constexpr int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// An empty word gives `none`, which is what `peek_keyword` sees at a delimiter such as "<<" as
// well as at the limit; a number or an unknown word gives `other`.
Keyword keyword_of(std::string_view word) {
    if (word == "obj") return Keyword::obj;
    if (word == "endobj") return Keyword::endobj;
    if (word == "stream") return Keyword::stream;
    if (word == "endstream") return Keyword::endstream;
    if (word == "trailer") return Keyword::trailer;
    return word.empty() ? Keyword::none : Keyword::other;
}

// Words that frame an object or stand in the index: never stray bytes.
bool is_frame_word(std::string_view word) {
    static constexpr std::string_view FRAME_WORDS[] = {"obj", "endobj", "stream",  "endstream",
                                                       "R",   "xref",   "trailer", "startxref"};
    for (const std::string_view frame : FRAME_WORDS) {
        if (word == frame) return true;
    }
    return false;
}

}  // namespace

// A linear scan that goes on after a match, so the last of several equal keys wins: in << /A 1 /A
// 2 >> the result for "A" is 2. Names are compared with their escapes decoded. The pointer leads
// into `values_`, so it must not be kept past the next read into this arena. Anything but a
// dictionary gives null, the same as a missing key.
const PdfValue* ValueArena::find(const PdfValue& dict, std::string_view name) const {
    if (dict.kind != ValueKind::dictionary) return nullptr;
    const PdfValue* found = nullptr;
    for (std::uint32_t k = 0; k < dict.size; ++k) {
        if (key(dict, k).text == name) found = &value(dict, k);
    }
    return found;
}

// `frames_` and `left_out_` are not emptied here: they mean something only during a read, and
// `read` clears them itself.
void ValueArena::clear() {
    values_.clear();
    children_.clear();
    pending_.clear();
    decoded_names_.clear();
}

// A comment is skipped up to its line end but not over it; the line end then goes as white space
// on the next turn. A comment that runs to the limit ends in the first test of the loop, and so
// counts as having touched the limit.
bool ValueReader::skip_space() {
    for (;;) {
        if (pos_ >= limit_) {
            touched_limit_ = true;
            return false;
        }
        const auto c = static_cast<unsigned char>(data_[pos_]);
        if (is_pdf_space(c)) {
            ++pos_;
        } else if (c == '%') {
            while (pos_ < limit_ && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
        } else {
            return true;
        }
    }
}

// Does not move the position. A run that ends at the limit sets `touched_limit_`, since with more
// bytes "end" might have gone on to be "endobj".
std::string_view ValueReader::regular_run(std::size_t from) {
    std::size_t end = from;
    while (end < limit_ && is_pdf_regular(static_cast<unsigned char>(data_[end]))) ++end;
    if (end >= limit_) touched_limit_ = true;
    return data_.substr(from, end - from);
}

// The word is left in place, but the white space and comments before it are consumed.
Keyword ValueReader::peek_keyword() {
    if (!skip_space()) return Keyword::none;
    return keyword_of(regular_run(pos_));
}

// The whole regular run has to match, so "endobj7" is not taken as `endobj`. When another word
// stands here, the position has still moved over the white space before it.
bool ValueReader::take_keyword(Keyword keyword) {
    if (peek_keyword() != keyword) return false;
    pos_ += regular_run(pos_).size();
    return true;
}

bool ValueReader::is_stray(const Token& token) const {
    using Kind = Token::Kind;
    switch (token.kind) {
        case Kind::word:
            return token.text != "true" && token.text != "false" && token.text != "null" &&
                   !is_frame_word(token.text);
        case Kind::error: {
            // Not a "<" that begins a hex string with a byte no hex digit:
            // that is damage inside a value, not a token too many.
            const char c = data_[token.begin];
            return c == ')' || c == '{' || c == '}' || c == '>';
        }
        case Kind::array_close:
        case Kind::dict_close:
            return true;
        default:
            return false;
    }
}

// On failure the position goes back to where it was, before any white space, so a caller can try
// another reading from the same place.
bool ValueReader::skip_stray_token() {
    const std::size_t before = pos_;
    Token token;
    if (next_token(token) && is_stray(token)) return true;
    pos_ = before;
    return false;
}

// The token put back is matched by position alone, so going elsewhere through `set_position`
// merely leaves it unused. A token's text runs from its first byte to where reading it stopped,
// which is why its end can be worked out again from `begin` and the size.
bool ValueReader::next_token(Token& token) {
    if (put_back_.has_token && put_back_.from == pos_) {
        token = put_back_.token;
        pos_ = token.begin + token.text.size();
        return true;
    }
    return read_token(token);
}

void ValueReader::put_back(std::size_t from, const Token& token) {
    pos_ = from;
    put_back_.from = from;
    put_back_.token = token;
    put_back_.has_token = true;
}

// False means the limit came before a whole token: nothing but space was left, or a string was not
// closed. Bytes that form no token still return true, with the kind `error`, so that the caller
// can tell damage from missing input.
bool ValueReader::read_token(Token& token) {
    token = Token{};
    if (!skip_space()) return false;
    token.begin = pos_;
    const auto c = static_cast<unsigned char>(data_[pos_]);
    using Kind = Token::Kind;
    const auto finish = [&](Kind kind, std::size_t end) {
        token.kind = kind;
        token.text = data_.substr(token.begin, end - token.begin);
        pos_ = end;
        return true;
    };
    switch (c) {
        case '(': {
            // Balanced parentheses nest; a backslash takes the next byte
            // literally.
            std::size_t depth = 0;
            // The opening parenthesis is counted on the first turn, so `depth` is at least 1
            // whenever a ")" is met and cannot wrap below zero. In "(a\)b)" the backslash steps
            // over the first ")", and the string ends at the second.
            for (std::size_t at = pos_; at < limit_; ++at) {
                const char b = data_[at];
                if (b == '\\') {
                    ++at;
                } else if (b == '(') {
                    ++depth;
                } else if (b == ')' && --depth == 0) {
                    return finish(Kind::string, at + 1);
                }
            }
            pos_ = limit_;
            touched_limit_ = true;
            return false;
        }
        case '<': {
            // A "<" as the last byte could be the start of "<<" or of a hex string, so the limit
            // counts as touched.
            if (pos_ + 1 >= limit_) touched_limit_ = true;
            if (pos_ + 1 < limit_ && data_[pos_ + 1] == '<')
                return finish(Kind::dict_open, pos_ + 2);
            for (std::size_t at = pos_ + 1; at < limit_; ++at) {
                const auto b = static_cast<unsigned char>(data_[at]);
                if (b == '>') return finish(Kind::string, at + 1);
                // The error token ends before the offending byte, so that byte is read afresh as
                // the start of the next token. It holds at least the "<", so reading still moves
                // forward.
                if (hex_value(b) < 0 && !is_pdf_space(b)) return finish(Kind::error, at);
            }
            pos_ = limit_;
            touched_limit_ = true;
            return false;
        }
        case '>':
            if (pos_ + 1 >= limit_) touched_limit_ = true;
            if (pos_ + 1 < limit_ && data_[pos_ + 1] == '>')
                return finish(Kind::dict_close, pos_ + 2);
            return finish(Kind::error, pos_ + 1);
        case '[':
            return finish(Kind::array_open, pos_ + 1);
        case ']':
            return finish(Kind::array_close, pos_ + 1);
        case '/': {
            // The run read here rather than by regular_run: whether it holds
            // a "#" is known as it goes, where a search of each name after
            // it was a call for every key.
            std::size_t end = pos_ + 1;
            bool escaped = false;
            for (; end < limit_; ++end) {
                const auto b = static_cast<unsigned char>(data_[end]);
                if (!is_pdf_regular(b)) break;
                escaped |= b == '#';
            }
            // The name is returned all the same, but more bytes could have made it longer.
            if (end >= limit_) touched_limit_ = true;
            token.escaped = escaped;
            return finish(Kind::name, end);
        }
        case ')':
        case '{':
        case '}':
            return finish(Kind::error, pos_ + 1);
        default:
            break;
    }
    // The regular run from here, read once: whether it is a number ("+17",
    // "-98", "34.5", "-.002", "4.": a sign, digits and at most one point),
    // and an integer's value as run_value gives it, as it goes.
    const std::size_t digits_begin = (c == '+' || c == '-') ? pos_ + 1 : pos_;
    std::size_t end = digits_begin;
    std::uint64_t magnitude = 0;  // of the first SAFE_DIGITS digits
    std::size_t digits = 0;
    bool point = false;
    bool number = true;
    for (; end < limit_; ++end) {
        const auto b = static_cast<unsigned char>(data_[end]);
        if (!is_pdf_regular(b)) break;
        if (is_digit(b)) {
            if (++digits <= SAFE_DIGITS) magnitude = magnitude * 10 + (b - '0');
        } else if (b == '.' && !point) {
            point = true;
        } else {
            number = false;
        }
    }
    if (end >= limit_) touched_limit_ = true;
    // "--5" and "1.2.3" are words, as a second sign or point is no part of a number; so are a lone
    // "-" and ".", which have no digit.
    if (!number || digits == 0) return finish(Kind::word, end);
    if (point) return finish(Kind::real, end);
    // A longer run is read again, as number_value reads it. Saturated at the
    // largest int64, as a value too long for 64 bits.
    if (digits > SAFE_DIGITS)
        magnitude = number_value(data_.substr(digits_begin, end - digits_begin));
    token.integer = static_cast<std::int64_t>(
        std::min<std::uint64_t>(magnitude, std::numeric_limits<std::int64_t>::max()));
    // The magnitude is at most the largest int64, so negating it cannot overflow.
    if (c == '-') token.integer = -token.integer;
    // Only a number written without a sign may begin a reference or be its generation: "+5 0 R"
    // does not read as one.
    token.unsigned_integer = c != '-' && c != '+';
    return finish(Kind::integer, end);
}

// Builds the value bottom up: a container gets its index only when it closes, so children come
// before their parent and the outermost value is the last in `values_`. On success the position is
// just after the value. On failure the arena may hold parts of it, which belong to no result.
std::optional<std::uint32_t> ValueReader::read(ValueArena& arena, bool* hit_limit) {
    arena.clear();
    if (hit_limit != nullptr) *hit_limit = false;
    exceeded_bound_ = 0;
    using Frame = ValueArena::Frame;
    using LeftOut = ValueArena::LeftOut;
    std::vector<Frame>& frames = arena.frames_;
    frames.clear();
    // The keys passed over in the open dictionaries, innermost last, each
    // with the place in `pending_` where it stood: an earlier pair of such a
    // key goes too, as a null value hides it for a reader that takes the
    // last.
    std::vector<LeftOut>& left_out = arena.left_out_;
    left_out.clear();
    const auto fail_at_limit = [&]() -> std::optional<std::uint32_t> {
        if (hit_limit != nullptr) *hit_limit = true;
        return std::nullopt;
    };
    using Kind = Token::Kind;
    // A stray token where a dictionary's value should stand, with the next
    // key or the dictionary's end after it: the key read last is left out.
    // Anything else after it (a value, a word of the frame) leaves the
    // dictionary damaged, as a cut or overwritten one is.
    const auto passes_over = [&](const Token& token) {
        // An odd number of pending entries since the frame opened means that a key waits for its
        // value. A stray token where a key should stand is therefore not passed over, and a ">>"
        // in the value's place is left to fail as a key without a value.
        if (!pass_over_stray_values_ || frames.empty() || !frames.back().dictionary ||
            (arena.pending_.size() - frames.back().pending_start) % 2 == 0 ||
            token.kind == Kind::dict_close || !is_stray(token)) {
            return false;
        }
        const std::size_t after = pos_;
        Token next;
        if (!next_token(next)) {
            pos_ = after;
            return false;
        }
        // Put back whether or not the stray token is passed over, so that the main loop takes this
        // token next without reading its bytes again.
        put_back(after, next);
        if (next.kind != Kind::name && next.kind != Kind::dict_close) return false;
        // The place is noted before the key is popped, so the next key lands in the same place.
        // The key's value stays in `values_`, linked from no container but still counted against
        // `MAX_OBJECT_VALUES`.
        left_out.push_back(
            LeftOut{arena.values_[arena.pending_.back()].text, arena.pending_.size() - 1});
        arena.pending_.pop_back();
        ++passed_over_;
        return true;
    };
    // Drops the earlier pairs of the keys passed over from the dictionary
    // that `frame` opened: once a dictionary, so that it stays linear.
    const auto drop_left_out_keys = [&](const Frame& frame) {
        // Entries of dictionaries nested inside this one were removed when those closed, so what
        // lies from `left_out_start` on belongs to this frame alone.
        if (left_out.size() == frame.left_out_start) return;
        // Each key with the last place it was passed over.
        std::unordered_map<std::string_view, std::size_t> last;
        for (std::size_t k = frame.left_out_start; k < left_out.size(); ++k) {
            // Places only grow within a dictionary, so overwriting leaves the last one.
            last[left_out[k].key] = left_out[k].at;
        }
        left_out.resize(frame.left_out_start);
        std::size_t kept = frame.pending_start;
        for (std::size_t k = frame.pending_start; k + 1 < arena.pending_.size(); k += 2) {
            const auto it = last.find(arena.values_[arena.pending_[k]].text);
            // A pair goes only when it stands before the last place its key was passed over. In <<
            // /A 1 /A foo /A 2 >> the pairs start at 0 and 2 and the key was passed over at 2: the
            // pair at 0 is dropped, the one at 2 stays, and /A is 2.
            if (it != last.end() && it->second > k) continue;
            arena.pending_[kept++] = arena.pending_[k];
            arena.pending_[kept++] = arena.pending_[k + 1];
        }
        arena.pending_.resize(kept);
    };
    passed_over_ = 0;
    Token token;
    for (;;) {
        if (!next_token(token)) return fail_at_limit();
        // Checked before the token is used, so at most `MAX_OBJECT_VALUES` values are ever stored,
        // the outermost container among them.
        if (arena.values_.size() >= MAX_OBJECT_VALUES) {
            exceeded_bound_ = MAX_OBJECT_VALUES;
            return std::nullopt;
        }
        if (passes_over(token)) continue;
        PdfValue value;
        switch (token.kind) {
            case Kind::end:
                return fail_at_limit();
            case Kind::error:
                return std::nullopt;
            case Kind::integer: {
                value.kind = ValueKind::integer;
                value.integer = token.integer;
                value.text = token.text;
                // "N G R" is one value: try the two tokens after it.
                if (token.unsigned_integer) {
                    // The place to return to when no reference follows. In [1 2 3 R] the try at 1
                    // finds 3 where R should be and goes back to 2, which then reads as the
                    // reference "2 3 R".
                    const std::size_t after = pos_;
                    Token generation;
                    Token r;
                    if (!next_token(generation)) {
                        // The limit came before a second token, so the integer stands as it is;
                        // `touched_limit_` is set by then and tells that more input might have
                        // made it a reference.
                        pos_ = after;
                    } else if (generation.kind == Kind::integer && generation.unsigned_integer &&
                               next_token(r) && r.kind == Kind::word && r.text == "R") {
                        value.kind = ValueKind::reference;
                        // A generation too large for 32 bits is held at the largest value instead
                        // of wrapping round to a small one that could look real.
                        value.generation = static_cast<std::uint32_t>(
                            std::min<std::int64_t>(generation.integer, 0xFFFF'FFFF));
                        value.text = data_.substr(token.begin, pos_ - token.begin);
                    } else {
                        // Most integers are no reference: the token after
                        // one is read next anyway.
                        put_back(after, generation);
                    }
                }
                break;
            }
            case Kind::real:
                value.kind = ValueKind::real;
                value.text = token.text;
                break;
            case Kind::string:
                value.kind = ValueKind::string;
                value.text = token.text;
                break;
            case Kind::name: {
                value.kind = ValueKind::name;
                const std::string_view raw = token.text.substr(1);
                if (!token.escaped) {
                    value.text = raw;
                    break;
                }
                // The name's text is a view into this string. A deque does not move its elements
                // when it grows at the end, so views of earlier names stay valid, which a vector
                // of strings would not ensure.
                std::string& decoded = arena.decoded_names_.emplace_back();
                for (std::size_t i = 0; i < raw.size(); ++i) {
                    // A "#" without two hex digits after it is kept as an ordinary byte. "/A#42"
                    // gives "AB", since 4 * 16 + 2 is 66, while "/A#4" stays "A#4".
                    const bool escape = raw[i] == '#' && i + 2 < raw.size() &&
                                        hex_value(static_cast<unsigned char>(raw[i + 1])) >= 0 &&
                                        hex_value(static_cast<unsigned char>(raw[i + 2])) >= 0;
                    if (!escape) {
                        decoded.push_back(raw[i]);
                        continue;
                    }
                    decoded.push_back(
                        static_cast<char>(hex_value(static_cast<unsigned char>(raw[i + 1])) * 16 +
                                          hex_value(static_cast<unsigned char>(raw[i + 2]))));
                    i += 2;
                }
                value.text = decoded;
                break;
            }
            case Kind::word:
                if (token.text == "true" || token.text == "false") {
                    value.kind = ValueKind::boolean;
                    value.boolean = token.text == "true";
                } else if (token.text == "null") {
                    value.kind = ValueKind::null;
                } else {
                    // obj, endobj, stream, a lone R: no value of an object.
                    pos_ = token.begin;
                    return std::nullopt;
                }
                break;
            case Kind::array_open:
            case Kind::dict_open:
                if (frames.size() >= MAX_VALUE_DEPTH) {
                    exceeded_bound_ = MAX_VALUE_DEPTH;
                    return std::nullopt;
                }
                // No value is stored yet: the frame notes where the container's entries begin in
                // `pending_` and where its bytes begin, and both are used when it closes.
                frames.push_back(Frame{token.kind == Kind::dict_open, arena.pending_.size(),
                                       token.begin, left_out.size()});
                continue;
            case Kind::array_close:
            case Kind::dict_close: {
                const bool dictionary = token.kind == Kind::dict_close;
                // A closing delimiter must match the innermost open container, so "[ 1 >>" is
                // refused.
                if (frames.empty() || frames.back().dictionary != dictionary) return std::nullopt;
                const Frame frame = frames.back();
                frames.pop_back();
                if (dictionary) {
                    if ((arena.pending_.size() - frame.pending_start) % 2 != 0) return std::nullopt;
                    // Keys stand at the even places from the frame's start. They are checked
                    // before `drop_left_out_keys`, which compares the keys by their text alone.
                    for (std::size_t k = frame.pending_start; k < arena.pending_.size(); k += 2) {
                        if (arena.values_[arena.pending_[k]].kind != ValueKind::name) {
                            return std::nullopt;
                        }
                    }
                    drop_left_out_keys(frame);
                }
                const std::size_t count = arena.pending_.size() - frame.pending_start;
                value.kind = dictionary ? ValueKind::dictionary : ValueKind::array;
                // Each container's children lie side by side in `children_`, the inner container's
                // run first. For [1 [2 3]] the values are 1, 2, 3, the inner and the outer array,
                // at 0 to 4; `children_` becomes 1, 2, 0, 3, so the inner array has `first` 0 and
                // the outer one `first` 2. The bound on values keeps these numbers well within 32
                // bits.
                value.first = static_cast<std::uint32_t>(arena.children_.size());
                value.size = static_cast<std::uint32_t>(dictionary ? count / 2 : count);
                arena.children_.insert(
                    arena.children_.end(),
                    arena.pending_.begin() + static_cast<std::ptrdiff_t>(frame.pending_start),
                    arena.pending_.end());
                // Removes this container's entries only; those of the container around it stay,
                // and the finished value is added to them below.
                arena.pending_.resize(frame.pending_start);
                value.text = data_.substr(frame.begin, pos_ - frame.begin);
                break;
            }
        }
        const auto index = static_cast<std::uint32_t>(arena.values_.size());
        arena.values_.push_back(value);
        if (frames.empty()) return index;
        arena.pending_.push_back(index);
    }
}

// Expects the delimiters to be there, as `read` leaves them in a string's text: the first and last
// bytes are dropped unseen, and the first alone tells hex from literal.
std::string decode_string(std::string_view written) {
    std::string out;
    if (written.size() < 2) return out;
    const std::string_view body = written.substr(1, written.size() - 2);
    if (written.front() == '<') {
        // The first digit of a pair while it waits for the second, -1 when none waits. Bytes that
        // are no hex digit are skipped and do not break a pair, so "<4 8>" is the one byte 0x48.
        int high = -1;
        for (const char c : body) {
            const int digit = hex_value(static_cast<unsigned char>(c));
            if (digit < 0) continue;
            if (high < 0) {
                high = digit;
            } else {
                out.push_back(static_cast<char>(high * 16 + digit));
                high = -1;
            }
        }
        // An odd last digit stands as if followed by 0.
        if (high >= 0) out.push_back(static_cast<char>(high * 16));
        return out;
    }
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c == '\r') {
            // Any end of line in a literal string reads as LF.
            if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
            out.push_back('\n');
            continue;
        }
        // A backslash that is the last byte of the body has nothing to escape and is kept.
        if (c != '\\' || i + 1 >= body.size()) {
            out.push_back(c);
            continue;
        }
        c = body[++i];
        switch (c) {
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case '\r':
                if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
                break;  // a line continuation
            case '\n':
                break;
            default:
                if (c >= '0' && c <= '7') {
                    int code = c - '0';
                    // At most two more octal digits after the first: "\101" is 65, and "\0534" is
                    // the byte 43 followed by the character "4". Three digits can reach 511, of
                    // which the low eight bits are kept, so "\400" gives 0.
                    for (int k = 0;
                         k < 2 && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7';
                         ++k) {
                        code = code * 8 + (body[++i] - '0');
                    }
                    out.push_back(static_cast<char>(code & 0xFF));
                } else {
                    out.push_back(c);  // \( \) \\ and any other byte
                }
        }
    }
    return out;
}

// A reference is refused by its kind, although its object number stands in the same field. The
// sign is tested before the cast, which would turn a negative number into a huge one.
std::optional<std::uint64_t> small_integer(const PdfValue& value, std::uint64_t max) {
    if (value.kind != ValueKind::integer || value.integer < 0) return std::nullopt;
    const auto v = static_cast<std::uint64_t>(value.integer);
    if (v > max) return std::nullopt;
    return v;
}

}  // namespace nelvo::detail
