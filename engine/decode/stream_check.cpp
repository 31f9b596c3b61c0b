#include "stream_check.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "byte_window.h"
#include "pdf_syntax.h"

namespace nelvo::detail {

namespace {

// What is read of the input at a time.
constexpr std::size_t READ_PIECE = 64 * 1024;
// What a filter gathers of its output before the next filter takes it.
constexpr std::size_t OUTPUT_PIECE = 16 * 1024;
// The most bytes the filters of one stream may give, all together: a page's
// images come to a few hundred MiB at most, while a decompression bomb of a
// few MiB inflates to many GiB. Past it the data are taken as whole, for
// what was decoded was whole. No filter needs a bound of its own relative to
// its input: none gives more than about 4 KiB for an input byte (an LZW code
// of 9 bits names at most a 4096-byte string; deflate reaches 1032 to 1), so
// this bound alone bounds the time.
constexpr std::uint64_t MAX_DECODED_BYTES = std::uint64_t{1} << 30;
// Real chains have one filter or two; every filter holds a buffer and calls
// the next from within its own work, so a hostile /Filter array of thousands
// is checked no further than this.
constexpr std::size_t MAX_FILTERS = 16;

// Where the check stands after a filter has taken some bytes.
enum class Flow {
    more,     // give more
    whole,    // the data are whole as far as they can be checked
    damaged,  // a filter met data it cannot decode
};

// A filter of the chain, or its end.
class Sink {
public:
    virtual ~Sink() = default;
    Sink() = default;
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    // Takes the next piece of the filter's input.
    virtual Flow take(std::string_view in) = 0;
    // The input has ended.
    virtual Flow end() = 0;
};

// The end of the chain: what comes out of the last filter is thrown away.
class Discard final : public Sink {
public:
    Flow take(std::string_view) override { return Flow::more; }
    Flow end() override { return Flow::whole; }
};

// What the filters of one stream may still give, together.
struct Budget {
    std::uint64_t left = MAX_DECODED_BYTES;
};

// A filter that decodes its input into pieces for the next one.
class Decoder : public Sink {
public:
    Decoder(Sink& next, Budget& budget) : next_(next), budget_(budget) {}

protected:
    // Hands `bytes` to the next filter.
    Flow emit(std::string_view bytes) {
        if (bytes.empty()) return Flow::more;
        if (bytes.size() > budget_.left) return Flow::whole;
        budget_.left -= bytes.size();
        return next_.take(bytes);
    }
    // Gathers one byte of output.
    Flow put(char c) {
        // Room made by the first byte: a filter that emits its output
        // directly (Flate) never needs it.
        if (out_.empty()) out_.reserve(OUTPUT_PIECE);
        out_ += c;
        return out_.size() < OUTPUT_PIECE ? Flow::more : flush();
    }
    Flow flush() {
        const Flow flow = emit(out_);
        out_.clear();
        return flow;
    }
    // This filter's data have ended, at their end-of-data marker or with
    // the input: what is gathered goes on, and the next filter ends too.
    Flow close() {
        const Flow flow = flush();
        return flow != Flow::more ? flow : next_.end();
    }

private:
    Sink& next_;
    Budget& budget_;
    std::string out_;
};

// FlateDecode ---------------------------------------------------------------

// The first two bytes of zlib data: deflate, a window of at most 32 KiB, and
// a header check that holds.
bool is_zlib_header(unsigned char cmf, unsigned char flg) {
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
}

}  // namespace

// zlib's states that the Flate filters of a thread's checks have finished
// with, each set up once, for the next to reset and use. As many as one
// chain can hold: only one chain of a thread is checked at a time.
struct StreamCheckState::Inflaters {
    Inflaters() = default;
    Inflaters(const Inflaters&) = delete;
    Inflaters& operator=(const Inflaters&) = delete;
    ~Inflaters() {
        for (std::size_t k = 0; k < count; ++k) inflateEnd(free[k].get());
    }

    // A state ready for a new stream, or nothing when zlib cannot set one
    // up (no memory).
    std::unique_ptr<z_stream> take() {
        if (count > 0) {
            std::unique_ptr<z_stream> z = std::move(free[--count]);
            if (inflateReset(z.get()) == Z_OK) return z;
            inflateEnd(z.get());
        }
        auto z = std::make_unique<z_stream>();
        if (inflateInit(z.get()) != Z_OK) return nullptr;
        return z;
    }
    // Keeps `z` for the next stream; ends it where there is no room.
    void give_back(std::unique_ptr<z_stream> z) noexcept {
        if (count < free.size()) {
            free[count++] = std::move(z);
        } else {
            inflateEnd(z.get());
        }
    }

    std::array<std::unique_ptr<z_stream>, MAX_FILTERS> free;
    std::size_t count = 0;
};

StreamCheckState::StreamCheckState() : inflaters_(std::make_unique<Inflaters>()) {}
StreamCheckState::~StreamCheckState() = default;

namespace {

class Inflate final : public Decoder {
public:
    // `inflaters`: where zlib's state is taken from and given back to.
    Inflate(Sink& next, Budget& budget, StreamCheckState::Inflaters& inflaters)
        : Decoder(next, budget), inflaters_(inflaters) {}
    ~Inflate() override {
        if (z_) inflaters_.give_back(std::move(z_));
    }

    Flow take(std::string_view in) override {
        if (!z_) {
            const std::size_t wanted = 2 - head_.size();
            head_ += in.substr(0, wanted);
            in.remove_prefix(std::min(wanted, in.size()));
            if (head_.size() < 2) return Flow::more;
            // Deflate data without zlib's header (raw deflate) are damage:
            // poppler and MuPDF stop at the header and draw nothing of them.
            if (!is_zlib_header(static_cast<unsigned char>(head_[0]),
                                static_cast<unsigned char>(head_[1]))) {
                return Flow::damaged;
            }
            // zlib could not set itself up (no memory): nothing can be said.
            z_ = inflaters_.take();
            if (!z_) return Flow::whole;
            const Flow flow = run(head_);
            if (flow != Flow::more) return flow;
        }
        return run(in);
    }

    Flow end() override {
        // No data at all: producers write empty streams with a filter, and
        // readers draw nothing from them, as nothing was meant.
        if (head_.empty()) return close();
        // Data that end after the last deflate block lack only (part of) the
        // checksum, which readers do without; data that end before it were
        // cut short.
        return deflate_ended_ ? close() : Flow::damaged;
    }

private:
    Flow run(std::string_view in) {
        // zlib never writes through next_in; its type is merely not const.
        z_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z_->avail_in = static_cast<uInt>(in.size());
        for (;;) {
            z_->next_out = reinterpret_cast<Bytef*>(buffer_.data());
            z_->avail_out = static_cast<uInt>(buffer_.size());
            // Z_BLOCK stops at each block's end, where data_type tells
            // whether it was the last block (64) and its end was reached (128).
            const int status = inflate(z_.get(), Z_BLOCK);
            const std::size_t produced = buffer_.size() - z_->avail_out;
            if ((z_->data_type & 192) == 192) deflate_ended_ = true;
            const Flow flow = emit(std::string_view(buffer_.data(), produced));
            if (flow != Flow::more) return flow;
            // Bytes after the deflate data (a line end before "endstream",
            // or a producer's padding) hold nothing a reader uses.
            if (status == Z_STREAM_END) return close();
            // A wrong checksum ("incorrect data check") is damage too: the
            // data were altered after they were written. A preset
            // dictionary (Z_NEED_DICT) is one no reader has.
            if (status != Z_OK && status != Z_BUF_ERROR) return Flow::damaged;
            // Z_BUF_ERROR: no progress is possible until more input comes.
            if (status == Z_BUF_ERROR || (z_->avail_in == 0 && z_->avail_out != 0)) {
                return Flow::more;
            }
        }
    }

    StreamCheckState::Inflaters& inflaters_;
    // Once the header is read; at one place: zlib's state points back to it.
    std::unique_ptr<z_stream> z_;
    bool deflate_ended_ = false;
    std::string head_;
    // Not cleared: zlib writes each piece before it is read, and a stream's
    // check would otherwise start with clearing 16 KiB, which for many small
    // streams is more than inflating them.
    std::array<char, OUTPUT_PIECE> buffer_;
};

// LZWDecode -----------------------------------------------------------------

class Lzw final : public Decoder {
public:
    Lzw(Sink& next, Budget& budget, bool early_change)
        : Decoder(next, budget),
          early_(early_change ? 1 : 0),
          prefix_(TABLE_SIZE),
          last_(TABLE_SIZE),
          length_(TABLE_SIZE),
          string_(TABLE_SIZE) {
        for (unsigned code = 0; code < 256; ++code) {
            last_[code] = static_cast<char>(code);
            length_[code] = 1;
        }
        clear();
    }

    Flow take(std::string_view in) override {
        for (const char c : in) {
            bits_ = (bits_ << 8) | static_cast<unsigned char>(c);
            held_ += 8;
            while (held_ >= width_) {
                held_ -= width_;
                const unsigned code = (bits_ >> held_) & ((1u << width_) - 1);
                const Flow flow = decode(code);
                if (flow != Flow::more) return flow;
            }
            bits_ &= (1u << held_) - 1;
        }
        return Flow::more;
    }

    // Without the end-of-data code: a producer's fault that readers accept,
    // with nothing lost. The bits left over pad the last byte.
    Flow end() override { return close(); }

private:
    static constexpr unsigned TABLE_SIZE = 4096;  // codes of at most 12 bits
    static constexpr unsigned CLEAR = 256;
    static constexpr unsigned END_OF_DATA = 257;
    static constexpr unsigned FIRST_FREE = 258;
    static constexpr unsigned NONE = TABLE_SIZE;

    void clear() {
        next_ = FIRST_FREE;
        width_ = 9;
        previous_ = NONE;
    }

    Flow decode(unsigned code) {
        if (code == CLEAR) {
            clear();
            return Flow::more;
        }
        if (code == END_OF_DATA) return close();
        if (previous_ == NONE) {
            // The first code after a clear names a single byte.
            if (code >= 256) return Flow::damaged;
            previous_ = code;
            return put(last_[code]);
        }
        // A code may name the string that it adds itself (the string before
        // it and that string's first byte), but none beyond.
        if (code > next_) return Flow::damaged;
        const bool adds_itself = code == next_;
        const unsigned named = adds_itself ? previous_ : code;
        const std::size_t length = length_[named];
        for (unsigned k = named, at = static_cast<unsigned>(length); at > 0; k = prefix_[k]) {
            string_[--at] = last_[k];
        }
        const char first = string_[0];
        // A full table that is not cleared keeps its strings (as GIF and TIFF
        // readers allow); the codes stay 12 bits.
        if (next_ < TABLE_SIZE) {
            prefix_[next_] = static_cast<std::uint16_t>(previous_);
            last_[next_] = first;
            length_[next_] = static_cast<std::uint16_t>(length_[previous_] + 1);
            ++next_;
            // /EarlyChange 1 widens the codes one code sooner.
            while (width_ < 12 && next_ + early_ >= (1u << width_)) ++width_;
        }
        previous_ = code;
        for (std::size_t k = 0; k < length; ++k) {
            const Flow flow = put(string_[k]);
            if (flow != Flow::more) return flow;
        }
        return adds_itself ? put(first) : Flow::more;
    }

    const unsigned early_;
    std::vector<std::uint16_t> prefix_;
    std::vector<char> last_;
    std::vector<std::uint16_t> length_;
    std::vector<char> string_;
    unsigned next_ = FIRST_FREE;
    unsigned width_ = 9;
    unsigned previous_ = NONE;
    std::uint32_t bits_ = 0;
    unsigned held_ = 0;
};

// ASCII85Decode -------------------------------------------------------------

class Ascii85 final : public Decoder {
public:
    using Decoder::Decoder;

    Flow take(std::string_view in) override {
        for (const char ch : in) {
            const auto c = static_cast<unsigned char>(ch);
            if (is_pdf_space(c)) continue;
            // "~>" ends the data; readers stop at the '~' whatever follows.
            if (c == '~') return finish();
            if (c == 'z' && count_ == 0) {
                for (int k = 0; k < 4; ++k) {
                    const Flow flow = put('\0');
                    if (flow != Flow::more) return flow;
                }
                continue;
            }
            if (c < '!' || c > 'u') return Flow::damaged;
            value_ = value_ * 85 + (c - '!');
            if (++count_ == 5) {
                const Flow flow = group(4);
                if (flow != Flow::more) return flow;
            }
        }
        return Flow::more;
    }

    // Without "~>": a producer's fault that readers accept.
    Flow end() override { return finish(); }

private:
    // The bytes of a group of five digits, or of fewer padded with 'u'.
    Flow group(int bytes) {
        // Five digits can say more than 32 bits hold; no encoder writes that.
        if (value_ > 0xFFFFFFFFu) return Flow::damaged;
        for (int k = 0; k < bytes; ++k) {
            const Flow flow = put(static_cast<char>((value_ >> (24 - 8 * k)) & 0xFF));
            if (flow != Flow::more) return flow;
        }
        value_ = 0;
        count_ = 0;
        return Flow::more;
    }

    Flow finish() {
        // A last group of n digits gives n - 1 bytes (a lone digit none).
        if (count_ > 0) {
            const int bytes = count_ - 1;
            while (count_ < 5) {
                value_ = value_ * 85 + 84;
                ++count_;
            }
            const Flow flow = group(bytes);
            if (flow != Flow::more) return flow;
        }
        return close();
    }

    std::uint64_t value_ = 0;
    int count_ = 0;
};

// ASCIIHexDecode ------------------------------------------------------------

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class AsciiHex final : public Decoder {
public:
    using Decoder::Decoder;

    Flow take(std::string_view in) override {
        for (const char ch : in) {
            const auto c = static_cast<unsigned char>(ch);
            if (is_pdf_space(c)) continue;
            if (c == '>') return finish();
            const int digit = hex_value(c);
            if (digit < 0) return Flow::damaged;
            if (high_ < 0) {
                high_ = digit;
                continue;
            }
            const Flow flow = put(static_cast<char>(high_ << 4 | digit));
            high_ = -1;
            if (flow != Flow::more) return flow;
        }
        return Flow::more;
    }

    // Without '>': a producer's fault that readers accept.
    Flow end() override { return finish(); }

private:
    Flow finish() {
        // An odd last digit stands for its byte's high half.
        if (high_ >= 0) {
            const Flow flow = put(static_cast<char>(high_ << 4));
            if (flow != Flow::more) return flow;
        }
        return close();
    }

    int high_ = -1;
};

// RunLengthDecode -----------------------------------------------------------

class RunLength final : public Decoder {
public:
    using Decoder::Decoder;

    Flow take(std::string_view in) override {
        for (const char ch : in) {
            const auto c = static_cast<unsigned char>(ch);
            Flow flow = Flow::more;
            if (literal_ > 0) {
                --literal_;
                flow = put(ch);
            } else if (repeat_ > 0) {
                for (; repeat_ > 0 && flow == Flow::more; --repeat_) flow = put(ch);
                repeat_ = 0;
            } else if (c == 128) {
                return close();
            } else if (c < 128) {
                literal_ = c + 1;
            } else {
                repeat_ = 257 - c;
            }
            if (flow != Flow::more) return flow;
        }
        return Flow::more;
    }

    // Without the end-of-data byte a producer's fault that readers accept;
    // but data that end inside a run lost its bytes.
    Flow end() override { return literal_ > 0 || repeat_ > 0 ? Flow::damaged : close(); }

private:
    unsigned literal_ = 0;  // bytes of a literal run still to come
    unsigned repeat_ = 0;   // the count of a repeat whose byte is to come
};

// DCTDecode -----------------------------------------------------------------

// A Huffman table of a DHT segment, as the entropy data are decoded with it:
// the codes by length (the first code of each length, and the last), the
// symbols in code order, and a table that names the codes of up to
// FAST_BITS bits at one look.
class HuffmanTable {
public:
    static constexpr unsigned FAST_BITS = 9;
    static constexpr unsigned MAX_LENGTH = 16;  // no code is longer
    // What decode() gives for bits that hold no code.
    static constexpr int NO_CODE = -1;
    // What decode() gives when the bits held end inside a code.
    static constexpr int SHORT = -2;

    // Sets the table up from its sixteen counts (codes of each length) and
    // its symbols; false when the counts are more codes than their lengths
    // hold. Like libjpeg, which MuPDF and poppler use, a table is refused
    // whose codes of some length would take the all-ones code too: that
    // code is kept free, as the fill before a marker is all ones.
    bool set(std::span<const unsigned char, MAX_LENGTH> counts, std::string_view symbols) {
        std::copy(symbols.begin(), symbols.end(), symbols_.begin());
        fast_.fill(0);
        std::uint32_t code = 0;
        std::uint32_t index = 0;
        for (unsigned length = 1; length <= MAX_LENGTH; ++length) {
            const unsigned count = counts[length - 1];
            // Before the codes go into the look-up table, which has room
            // only for codes that fit their length.
            if (count > 0 && code + count >= (1u << length)) return false;
            first_code_[length] = static_cast<std::int32_t>(code);
            first_index_[length] = static_cast<std::int32_t>(index);
            last_code_[length] = count > 0 ? static_cast<std::int32_t>(code + count - 1) : -1;
            for (unsigned k = 0; k < count && length <= FAST_BITS; ++k) {
                // Every look of FAST_BITS bits that starts with this code.
                const unsigned shift = FAST_BITS - length;
                const std::uint32_t first = (code + k) << shift;
                for (std::uint32_t look = 0; look < (1u << shift); ++look) {
                    fast_[first + look] = static_cast<std::uint16_t>(
                        length << 8 | static_cast<unsigned char>(symbols[index + k]));
                }
            }
            code += count;
            index += count;
            code <<= 1;
        }
        defined_ = true;
        return true;
    }

    bool defined() const { return defined_; }

    // The symbol of the code at the top of the `held` low bits of `bits`,
    // and its length in `length`; NO_CODE or SHORT.
    int decode(std::uint64_t bits, unsigned held, unsigned& length) const {
        if (held >= FAST_BITS) {
            const auto entry = fast_[(bits >> (held - FAST_BITS)) & ((1u << FAST_BITS) - 1)];
            if (entry != 0) {
                length = entry >> 8;
                return entry & 0xFF;
            }
        }
        std::int32_t code = 0;
        for (unsigned l = 1; l <= MAX_LENGTH; ++l) {
            if (l > held) return SHORT;
            code = code << 1 | static_cast<std::int32_t>((bits >> (held - l)) & 1);
            if (code <= last_code_[l]) {
                length = l;
                return static_cast<unsigned char>(
                    symbols_[static_cast<std::size_t>(first_index_[l] + code - first_code_[l])]);
            }
        }
        return NO_CODE;
    }

private:
    std::array<std::int32_t, MAX_LENGTH + 1> first_code_{};
    std::array<std::int32_t, MAX_LENGTH + 1> first_index_{};
    std::array<std::int32_t, MAX_LENGTH + 1> last_code_{};
    std::array<char, 256> symbols_{};
    // The code's length above its symbol; 0 for a look that starts no code
    // of FAST_BITS bits or fewer.
    std::array<std::uint16_t, 1u << FAST_BITS> fast_{};
    bool defined_ = false;
};

// JPEG data walked marker by marker: the segments by their lengths (an EXIF
// segment holds a thumbnail with markers of its own, which a search for
// marker bytes would take for the image's), the entropy-coded data of each
// scan up to the next marker, and an end-of-image marker last.
//
// The entropy data of sequential Huffman-coded frames (SOF0, SOF1), nearly
// every JPEG in a PDF, are decoded up to the coefficients, without the
// inverse DCT: overwritten bytes there hold codes no table has, runs past a
// block's 64 coefficients, restart markers out of turn, or too few or too
// many blocks, where a reader draws a garbled image. Progressive frames
// (SOF2) are walked only: their scans refine coefficients of earlier scans,
// so a check would have to keep a whole image's coefficients, beyond the
// few counters a stream's check may hold. Lossless, hierarchical and
// arithmetic-coded frames are walked only too: no producer of PDFs writes
// them, and MuPDF and poppler (libjpeg) draw none of them anyway.
//
// The time is bounded by the data: every Huffman code is at least one bit
// long and a block takes at least two of them (its DC code and an AC code),
// so however many blocks a hostile frame of 65535 x 65535 pixels and many
// components claims, each decoding step eats at least one bit of input and
// the decoding stops where the data end. What the image decodes to goes
// nowhere, so the chain ends here.
class Jpeg final : public Sink {
public:
    Flow take(std::string_view in) override {
        for (std::size_t at = 0; at < in.size();) {
            const auto c = static_cast<unsigned char>(in[at]);
            switch (state_) {
                case State::start:
                    if (c != 0xFF) return Flow::damaged;
                    state_ = State::start_marker;
                    break;
                case State::start_marker:
                    if (c != SOI) return Flow::damaged;
                    state_ = State::marker;
                    break;
                case State::marker:
                    // Between segments only a marker may stand; readers warn
                    // of other bytes there as corrupt data.
                    if (c != 0xFF) return Flow::damaged;
                    state_ = State::marker_code;
                    break;
                case State::marker_code:
                    if (c == 0xFF) break;  // fill bytes before a marker
                    if (marker(c) == Flow::damaged) return Flow::damaged;
                    break;
                case State::entropy_marker: {
                    if (c == 0xFF) break;  // fill bytes before a marker
                    state_ = State::entropy;
                    if (c == 0x00) {
                        // A stuffed 0xFF byte of the entropy data.
                        if (!entropy_byte(0xFF)) return Flow::damaged;
                    } else if (c >= RST0 && c <= RST7) {
                        if (!restart(c - RST0)) return Flow::damaged;
                    } else {
                        if (!end_of_scan()) return Flow::damaged;
                        if (marker(c) == Flow::damaged) return Flow::damaged;
                    }
                    break;
                }
                case State::length_high:
                    length_ = static_cast<unsigned>(c) << 8;
                    state_ = State::length_low;
                    break;
                case State::length_low:
                    length_ |= c;
                    // The length counts its own two bytes.
                    if (length_ < 2) return Flow::damaged;
                    skip_ = length_ - 2;
                    payload_.clear();
                    if (skip_ == 0 && !segment_read()) return Flow::damaged;
                    if (skip_ > 0) state_ = State::segment;
                    break;
                case State::segment: {
                    const std::size_t taken = std::min<std::size_t>(skip_, in.size() - at);
                    if (keep_payload_) payload_.append(in.substr(at, taken));
                    skip_ -= taken;
                    at += taken;
                    if (skip_ == 0 && !segment_read()) return Flow::damaged;
                    continue;
                }
                case State::entropy: {
                    if (!decoding_) {
                        const std::size_t ff = in.find('\xFF', at);
                        if (ff == std::string_view::npos) return Flow::more;
                        at = ff + 1;
                        state_ = State::entropy_marker;
                        continue;
                    }
                    if (c == 0xFF) {
                        state_ = State::entropy_marker;
                    } else if (!entropy_byte(c)) {
                        return Flow::damaged;
                    }
                    break;
                }
                case State::after_end:
                    // Padding after the image: readers stop at its end.
                    if (c != 0x00 && c != 0xFF && !is_pdf_space(c)) return Flow::damaged;
                    break;
            }
            ++at;
        }
        return Flow::more;
    }

    // An image without its end-of-image marker was cut short.
    Flow end() override { return state_ == State::after_end ? Flow::whole : Flow::damaged; }

private:
    static constexpr unsigned char SOI = 0xD8;
    static constexpr unsigned char EOI = 0xD9;
    static constexpr unsigned char SOS = 0xDA;
    static constexpr unsigned char DQT = 0xDB;
    static constexpr unsigned char DNL = 0xDC;
    static constexpr unsigned char DRI = 0xDD;
    static constexpr unsigned char DHT = 0xC4;
    static constexpr unsigned char SOF0 = 0xC0;
    static constexpr unsigned char SOF1 = 0xC1;
    static constexpr unsigned char RST0 = 0xD0;
    static constexpr unsigned char RST7 = 0xD7;
    static constexpr unsigned char TEM = 0x01;
    // libjpeg, which MuPDF and poppler decode with, takes no more components
    // in a frame; a frame of more is refused there.
    static constexpr unsigned MAX_COMPONENTS = 10;
    // A scan names at most four components, and an interleaved scan's MCU
    // at most ten blocks: beyond them readers refuse the scan.
    static constexpr unsigned MAX_SCAN_COMPONENTS = 4;
    static constexpr unsigned MAX_MCU_BLOCKS = 10;

    enum class State {
        start,
        start_marker,
        marker,
        marker_code,
        length_high,
        length_low,
        segment,
        entropy,
        entropy_marker,
        after_end,
    };

    struct Component {
        unsigned id = 0;
        unsigned h = 1;  // sampling factors
        unsigned v = 1;
        unsigned quantisation = 0;
    };

    Flow marker(unsigned char code) {
        if (code == EOI) {
            // An image needs a frame and a scan to have anything to show.
            if (!frame_ || !scan_) return Flow::damaged;
            state_ = State::after_end;
            return Flow::more;
        }
        // A second start of image, or 0xFF 0x00 outside a scan: no JPEG
        // data, but garbage.
        if (code == SOI || code == 0x00) return Flow::damaged;
        // Markers that stand alone, without a segment.
        if (code == TEM || (code >= RST0 && code <= RST7)) {
            state_ = State::marker;
            return Flow::more;
        }
        // SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC).
        if (code >= 0xC0 && code <= 0xCF && code != DHT && code != 0xC8 && code != 0xCC) {
            // A second frame in one image: readers stop at it.
            if (frame_) return Flow::damaged;
            frame_ = true;
            sequential_ = code == SOF0 || code == SOF1;
        }
        if (code == SOS) {
            if (!frame_) return Flow::damaged;
            scan_ = true;
        }
        segment_code_ = code;
        // The segments whose contents the decoding needs, at most 65533
        // bytes each; the others are skipped. Tables may come before the
        // frame, so they are read whatever the frame turns out to be.
        keep_payload_ = code == SOS || code == DHT || code == DQT || code == DRI || code == DNL ||
                        frame_segment(code);
        state_ = State::length_high;
        return Flow::more;
    }

    static bool frame_segment(unsigned char code) { return code == SOF0 || code == SOF1; }

    // A segment's payload has been read: what it says, when the decoding
    // needs it. False when it is garbled.
    bool segment_read() {
        state_ = segment_code_ == SOS ? State::entropy : State::marker;
        if (!keep_payload_) return true;
        const auto* p = reinterpret_cast<const unsigned char*>(payload_.data());
        const std::size_t n = payload_.size();
        switch (segment_code_) {
            case SOF0:
            case SOF1:
                return read_frame(p, n);
            case DHT:
                return read_huffman(p, n);
            case DQT:
                return read_quantisation(p, n);
            case DRI:
                if (n != 2) return false;
                restart_interval_ = static_cast<unsigned>(p[0] << 8 | p[1]);
                return true;
            case DNL:
                return n == 2;
            case SOS:
                decoding_ = false;
                return !sequential_ || read_scan(p, n);
            default:
                return true;
        }
    }

    bool read_frame(const unsigned char* p, std::size_t n) {
        if (n < 6) return false;
        precision_ = p[0];
        height_ = static_cast<unsigned>(p[1] << 8 | p[2]);
        width_ = static_cast<unsigned>(p[3] << 8 | p[4]);
        component_count_ = p[5];
        // 8-bit samples, or 12-bit ones of an extended frame; an image of no
        // width, or of no components, has nothing to draw.
        if (precision_ != 8 && precision_ != 12) return false;
        if (width_ == 0 || component_count_ == 0 || component_count_ > MAX_COMPONENTS) {
            return false;
        }
        if (n != 6 + 3 * std::size_t{component_count_}) return false;
        for (unsigned k = 0; k < component_count_; ++k) {
            Component& c = components_[k];
            c.id = p[6 + 3 * k];
            c.h = p[7 + 3 * k] >> 4;
            c.v = p[7 + 3 * k] & 0x0F;
            c.quantisation = p[8 + 3 * k];
            if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quantisation > 3) return false;
            for (unsigned j = 0; j < k; ++j) {
                if (components_[j].id == c.id) return false;
            }
            max_h_ = std::max(max_h_, c.h);
            max_v_ = std::max(max_v_, c.v);
        }
        return true;
    }

    bool read_huffman(const unsigned char* p, std::size_t n) {
        // One segment may define several tables, one after the other.
        for (std::size_t at = 0; at < n;) {
            if (n - at < 17) return false;
            const unsigned table_class = p[at] >> 4;
            const unsigned id = p[at] & 0x0F;
            if (table_class > 1 || id > 3) return false;
            std::array<unsigned char, HuffmanTable::MAX_LENGTH> counts{};
            std::size_t symbols = 0;
            for (unsigned l = 0; l < HuffmanTable::MAX_LENGTH; ++l) {
                counts[l] = p[at + 1 + l];
                symbols += counts[l];
            }
            at += 17;
            if (symbols > 256 || n - at < symbols) return false;
            HuffmanTable& table = table_class == 0 ? dc_tables_[id] : ac_tables_[id];
            const std::string_view values(reinterpret_cast<const char*>(p + at), symbols);
            if (!table.set(counts, values)) return false;
            at += symbols;
        }
        return true;
    }

    bool read_quantisation(const unsigned char* p, std::size_t n) {
        for (std::size_t at = 0; at < n;) {
            const unsigned precision = p[at] >> 4;
            const unsigned id = p[at] & 0x0F;
            const std::size_t size = precision == 0 ? 64 : 128;
            if (precision > 1 || id > 3 || n - at - 1 < size) return false;
            quantisation_defined_ |= 1u << id;
            at += 1 + size;
        }
        return true;
    }

    bool read_scan(const unsigned char* p, std::size_t n) {
        if (n < 1) return false;
        const unsigned count = p[0];
        if (count < 1 || count > MAX_SCAN_COMPONENTS || n != 4 + 2 * std::size_t{count}) {
            return false;
        }
        // Readers decode a sequential frame with the bounds of a sequential
        // scan alone: all 64 coefficients at full precision.
        if (p[1 + 2 * count] != 0 || p[2 + 2 * count] != 63 || p[3 + 2 * count] != 0) {
            return false;
        }
        // A frame of no height has it in a DNL segment after the first scan
        // (which libjpeg refuses); its blocks are not counted, only walked.
        decoding_ = height_ != 0;
        mcu_blocks_ = 0;
        unsigned used = 0;
        for (unsigned k = 0; k < count; ++k) {
            const unsigned id = p[1 + 2 * k];
            const unsigned dc = p[2 + 2 * k] >> 4;
            const unsigned ac = p[2 + 2 * k] & 0x0F;
            unsigned index = 0;
            while (index < component_count_ && components_[index].id != id) ++index;
            if (index == component_count_ || (used & (1u << index)) != 0) return false;
            used |= 1u << index;
            const Component& c = components_[index];
            // Tables a scan names must have been defined before it.
            if (dc > 3 || ac > 3 || !dc_tables_[dc].defined() || !ac_tables_[ac].defined()) {
                return false;
            }
            if ((quantisation_defined_ & (1u << c.quantisation)) == 0) return false;
            // A scan of one component has an MCU of one block; an
            // interleaved scan's MCU has each component's h x v blocks.
            const unsigned blocks = count == 1 ? 1 : c.h * c.v;
            if (mcu_blocks_ + blocks > MAX_MCU_BLOCKS) return false;
            for (unsigned b = 0; b < blocks; ++b) {
                block_dc_[mcu_blocks_] = &dc_tables_[dc];
                block_ac_[mcu_blocks_] = &ac_tables_[ac];
                ++mcu_blocks_;
            }
        }
        if (count == 1) {
            // The component's own size in blocks, from its share of the
            // samples.
            const Component& c = components_[std::countr_zero(used)];
            const std::uint64_t columns = ceil_div(std::uint64_t{width_} * c.h, max_h_);
            const std::uint64_t rows = ceil_div(std::uint64_t{height_} * c.v, max_v_);
            mcus_ = ceil_div(columns, 8) * ceil_div(rows, 8);
        } else {
            mcus_ = ceil_div(width_, 8 * std::uint64_t{max_h_}) *
                    ceil_div(height_, 8 * std::uint64_t{max_v_});
        }
        mcus_done_ = 0;
        interval_done_ = 0;
        block_ = 0;
        coefficient_ = 0;
        bits_ = 0;
        held_ = 0;
        next_restart_ = 0;
        return true;
    }

    static std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

    // The MCUs the data must hold before the next marker are decoded.
    bool interval_done() const {
        return mcus_done_ == mcus_ ||
               (restart_interval_ != 0 && interval_done_ == restart_interval_);
    }

    // Takes a byte of entropy data, and decodes as far as the bits held
    // surely hold whole codes and their bits. False on damage.
    bool entropy_byte(unsigned char c) {
        if (!decoding_) return true;
        // Bytes beyond the last MCU before a marker: readers skip them
        // with a warning of corrupt data.
        if (interval_done()) return false;
        bits_ = bits_ << 8 | c;
        held_ += 8;
        // A step takes a code of at most 16 bits and at most 15 bits after
        // it (a DC difference of 12-bit samples): with 32 bits held it
        // never runs out.
        while (held_ >= 32) {
            if (!step()) return false;
            if (interval_done()) return held_ < 8;
        }
        return true;
    }

    // The entropy data up to a marker have come: the bits held must finish
    // the MCUs due before it, leaving less than a byte of padding.
    bool finish_interval() {
        if (!decoding_) return true;
        while (!interval_done()) {
            if (!step()) return false;
        }
        return held_ < 8;
    }

    bool restart(unsigned number) {
        if (!decoding_) return true;
        if (!finish_interval()) return false;
        if (mcus_done_ == mcus_) return true;
        // Restart markers count 0 to 7 and again; one out of turn means
        // intervals were lost or their bytes overwritten. One after the
        // last MCU is read past by readers.
        if (restart_interval_ == 0 || number != next_restart_) return false;
        next_restart_ = (next_restart_ + 1) % 8;
        interval_done_ = 0;
        // The bits of the next interval start at its first byte.
        bits_ = 0;
        held_ = 0;
        return true;
    }

    bool end_of_scan() {
        if (!finish_interval()) return false;
        // The scan ends only after its last MCU.
        return !decoding_ || mcus_done_ == mcus_;
    }

    // Decodes one code and the bits after it. False when the bits hold no
    // code of the table, run out before the MCU ends, or say more than a
    // block holds. The coefficients' values are not kept: nothing they
    // could be is wrong, only their codes can be.
    bool step() {
        const bool dc = coefficient_ == 0;
        const HuffmanTable& table = dc ? *block_dc_[block_] : *block_ac_[block_];
        unsigned length = 0;
        const int symbol = table.decode(bits_, held_, length);
        if (symbol < 0) return false;
        held_ -= length;
        unsigned size = 0;
        if (dc) {
            // A DC difference of 8-bit samples has at most 11 bits.
            size = static_cast<unsigned>(symbol);
            if (size > precision_ + 3) return false;
            coefficient_ = 1;
        } else {
            const unsigned run = static_cast<unsigned>(symbol) >> 4;
            size = static_cast<unsigned>(symbol) & 0x0F;
            if (size == 0) {
                // 0xF0 is a run of sixteen zeros; any other code of no size
                // ends the block (readers take all of them so).
                coefficient_ = run == 15 ? coefficient_ + 16 : 64;
                if (coefficient_ > 64) return false;
            } else {
                // An AC coefficient of 8-bit samples has at most 10 bits.
                if (size > precision_ + 2) return false;
                coefficient_ += run;
                if (coefficient_ > 63) return false;
                ++coefficient_;
            }
        }
        if (size > held_) return false;
        held_ -= size;
        bits_ &= held_ == 0 ? 0 : (std::uint64_t{1} << held_) - 1;
        if (coefficient_ == 64) {
            coefficient_ = 0;
            if (++block_ == mcu_blocks_) {
                block_ = 0;
                ++mcus_done_;
                ++interval_done_;
            }
        }
        return true;
    }

    State state_ = State::start;
    unsigned length_ = 0;
    std::size_t skip_ = 0;
    bool frame_ = false;
    bool scan_ = false;
    unsigned char segment_code_ = 0;
    bool keep_payload_ = false;
    std::string payload_;

    // The frame.
    bool sequential_ = false;
    unsigned precision_ = 8;
    unsigned width_ = 0;
    unsigned height_ = 0;
    unsigned component_count_ = 0;
    unsigned max_h_ = 1;
    unsigned max_v_ = 1;
    std::array<Component, MAX_COMPONENTS> components_{};
    std::array<HuffmanTable, 4> dc_tables_{};
    std::array<HuffmanTable, 4> ac_tables_{};
    unsigned quantisation_defined_ = 0;
    unsigned restart_interval_ = 0;

    // The scan: its blocks' tables in MCU order, and where the decoding is.
    bool decoding_ = false;
    unsigned mcu_blocks_ = 0;
    std::array<const HuffmanTable*, MAX_MCU_BLOCKS> block_dc_{};
    std::array<const HuffmanTable*, MAX_MCU_BLOCKS> block_ac_{};
    std::uint64_t mcus_ = 0;
    std::uint64_t mcus_done_ = 0;
    std::uint64_t interval_done_ = 0;
    unsigned block_ = 0;
    unsigned coefficient_ = 0;
    unsigned next_restart_ = 0;
    std::uint64_t bits_ = 0;
    unsigned held_ = 0;
};

// The chain ------------------------------------------------------------------

// The filters of one stream, each feeding the next, up to the first that is
// not checked.
class Chain {
public:
    Chain(std::span<const FilterStep> filters, StreamCheckState::Inflaters& inflaters)
        : inflaters_(inflaters) {
        // Sinks are built from the last to the first, each knowing its next.
        std::size_t checked = 0;
        while (checked < filters.size() && checked < MAX_FILTERS &&
               filters[checked].filter != Filter::unchecked &&
               (checked == 0 || filters[checked - 1].filter != Filter::dct)) {
            ++checked;
        }
        Sink* next = &discard_;
        for (std::size_t k = checked; k-- > 0;) {
            sinks_.push_back(make(filters[k], *next));
            next = sinks_.back().get();
        }
        first_ = next;
    }

    // Nothing is checked: neither decoding nor decryption could find fault.
    bool empty() const { return sinks_.empty(); }
    Flow take(std::string_view in) { return in.empty() ? Flow::more : first_->take(in); }
    Flow end() { return first_->end(); }

private:
    std::unique_ptr<Sink> make(const FilterStep& step, Sink& next) {
        switch (step.filter) {
            case Filter::flate:
                return std::make_unique<Inflate>(next, budget_, inflaters_);
            case Filter::lzw:
                return std::make_unique<Lzw>(next, budget_, step.early_change);
            case Filter::ascii85:
                return std::make_unique<Ascii85>(next, budget_);
            case Filter::ascii_hex:
                return std::make_unique<AsciiHex>(next, budget_);
            case Filter::run_length:
                return std::make_unique<RunLength>(next, budget_);
            case Filter::dct:
                return std::make_unique<Jpeg>();
            case Filter::unchecked:
                break;
        }
        return std::make_unique<Discard>();
    }

    StreamCheckState::Inflaters& inflaters_;
    Budget budget_;
    Discard discard_;
    // From the last filter to the first.
    std::vector<std::unique_ptr<Sink>> sinks_;
    Sink* first_ = nullptr;
};

DataCheck verdict(Flow flow) {
    return flow == Flow::damaged ? DataCheck::damaged : DataCheck::whole;
}

}  // namespace

Filter filter_named(std::string_view name) {
    if (name == "FlateDecode" || name == "Fl") return Filter::flate;
    if (name == "LZWDecode" || name == "LZW") return Filter::lzw;
    if (name == "ASCII85Decode" || name == "A85") return Filter::ascii85;
    if (name == "ASCIIHexDecode" || name == "AHx") return Filter::ascii_hex;
    if (name == "RunLengthDecode" || name == "RL") return Filter::run_length;
    if (name == "DCTDecode" || name == "DCT") return Filter::dct;
    // CCITTFaxDecode and JBIG2Decode carry no integrity a reader could check
    // (their codes resynchronise on garbage), JPXDecode would need a whole
    // JPEG 2000 decoder, which the engine does not have, and Crypt filters
    // and unknown names are not decoded by the engine.
    return Filter::unchecked;
}

DataCheck check_stream_data(const ByteSource& source, std::uint64_t begin, std::uint64_t end,
                            std::span<const FilterStep> filters, StreamDecryptor* decryptor,
                            StreamCheckState& state) {
    end = std::min(end, source.size);
    begin = std::min(begin, end);
    Chain chain(filters, *state.inflaters_);
    // Without a filter to check and a padding to check, nothing could fail.
    if (chain.empty() && decryptor == nullptr) return DataCheck::whole;
    const std::size_t piece = piece_size(READ_PIECE);
    std::string buffer;
    std::string plain;
    for (std::uint64_t pos = begin; pos < end;) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(piece, end - pos));
        std::string_view bytes;
        if (source.memory) {
            bytes = source.memory->substr(static_cast<std::size_t>(pos), length);
        } else {
            buffer.resize(length);
            source.read(pos, buffer);
            bytes = buffer;
        }
        pos += length;
        if (decryptor != nullptr) {
            plain.clear();
            if (!decryptor->update(bytes, plain)) return DataCheck::damaged;
            bytes = plain;
        }
        const Flow flow = chain.take(bytes);
        if (flow != Flow::more) return verdict(flow);
    }
    // Producers that encrypt write empty streams empty, without an IV:
    // there is nothing to decrypt.
    if (decryptor != nullptr && end > begin) {
        plain.clear();
        // A bad padding: the last block was altered, or the data cut short.
        if (!decryptor->finish(plain)) return DataCheck::damaged;
        const Flow flow = chain.take(plain);
        if (flow != Flow::more) return verdict(flow);
    }
    return verdict(chain.end());
}

DataCheck check_stream_data(const ByteSource& source, std::uint64_t begin, std::uint64_t end,
                            std::span<const FilterStep> filters, StreamDecryptor* decryptor) {
    StreamCheckState state;
    return check_stream_data(source, begin, end, filters, decryptor, state);
}

}  // namespace nelvo::detail
