// Whether stream data decode whole: for each filter the faults that make
// data damaged and the producers' slips that readers accept; every case read
// whole and in small pieces, from memory and through reads, with the same
// verdict. Most whole cases end in Flate, whose Adler-32 then proves that
// the filters before it gave the right bytes.
#include "stream_check.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"
#include "security_handler.h"
#include "stream_decryptor.h"
#include "stream_encoding.h"
#include "syntax_testing.h"
#include "temp_dir.h"

namespace nelvo::detail {
namespace {

using nelvo::testing::ascii85_encode;
using nelvo::testing::ascii_hex_encode;
using nelvo::testing::lzw_encode;
using nelvo::testing::raw_deflate;
using nelvo::testing::run_length_encode;
using nelvo::testing::zlib_compress;

// A content stream's worth of text, repetitive enough for LZW's table to
// fill and clear, with runs of zeros for ASCII85's 'z' and RunLength's
// repeats.
std::string page_text() {
    std::string text;
    for (int k = 0; k < 3000; ++k) {
        text += "BT /F1 12 Tf " + std::to_string(k * 37 % 1000) + " 700 Td (line " +
                std::to_string(k) + ") Tj ET\n";
        if (k % 100 == 0) text.append(9, '\0');
    }
    return text;
}

std::string flipped(std::string data, std::size_t at) {
    data[at] = static_cast<char>(data[at] ^ 0x10);
    return data;
}

// JPEG data -------------------------------------------------------------------

std::string segment(unsigned char marker, std::string_view payload) {
    const std::size_t length = payload.size() + 2;
    std::string out = {'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xFF)};
    return out + std::string(payload);
}

// A grey baseline JPEG of `width` x 8 pixels, one block per 8 pixels: a
// quantisation table of ones, a DC table whose code "0" is a difference of
// 0 and "10" one of 8 bits, an AC table of the end-of-block code "0" alone.
// poppler and MuPDF draw the plain, restart and EXIF images below without
// a warning; the progressive one has only the layout of one.
std::string jpeg(std::uint8_t width, std::string_view entropy, std::string_view app = {},
                 std::string_view restart_interval = {}) {
    using namespace std::string_literals;
    std::string out = "\xFF\xD8"s;
    out += segment(0xE0, "JFIF\0\x01\x01\0\0\x01\0\x01\0\0"s);
    out += app;
    out += segment(0xDB, "\0"s + std::string(64, '\x01'));
    out += segment(0xC0, "\x08\0\x08\0"s + static_cast<char>(width) + "\x01\x01\x11\0"s);
    out += segment(0xC4, "\0\x01\x01"s + std::string(14, '\0') + "\0\x08"s);
    out += segment(0xC4, "\x10\x01"s + std::string(15, '\0') + "\0"s);
    if (!restart_interval.empty()) out += segment(0xDD, restart_interval);
    out += segment(0xDA, "\x01\x01\0\0\x3F\0"s);
    return out + std::string(entropy) + "\xFF\xD9"s;
}

// Five blocks whose fourth has a DC difference of 255: the bits "000000 10
// 11111111 0 00", so that an 0xFF byte stands stuffed in the entropy data.
const std::string STUFFED_SCAN("\x02\xFF\x00\x1F", 4);

std::string plain_jpeg() { return jpeg(40, STUFFED_SCAN); }

// Two blocks with a restart marker between them.
std::string restart_jpeg() {
    return jpeg(16, std::string("\x3F\xFF\xD0\x3F", 4), {}, std::string("\0\x01", 2));
}

// An EXIF segment whose TIFF data point at a thumbnail: a whole JPEG, with
// its own start and end of image.
std::string exif_segment(const std::string& thumbnail) {
    using namespace std::string_literals;
    const auto be32 = [](std::size_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF),
                           static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
    };
    const std::size_t thumbnail_at = 8 + 6 + 2 + 2 * 12 + 4;
    std::string tiff = "MM\0\x2A\0\0\0\x08"s + "\0\0"s + be32(14);  // IFD0, empty
    tiff += "\0\x02"s + "\x02\x01\0\x04"s + be32(1) + be32(thumbnail_at);
    tiff += "\x02\x02\0\x04"s + be32(1) + be32(thumbnail.size()) + be32(0);
    return segment(0xE1, "Exif\0\0"s + tiff + thumbnail);
}

std::string exif_jpeg() { return jpeg(40, STUFFED_SCAN, exif_segment(plain_jpeg())); }

// A progressive JPEG's layout: a frame of SOF2, then scans each with its
// tables before it.
std::string progressive_jpeg() {
    std::string out = plain_jpeg();
    out.replace(out.find("\xFF\xC0"), 2, "\xFF\xC2");
    const std::string second_scan =
        segment(0xC4, std::string("\x10\x01", 2) + std::string(15, '\0') + std::string(1, '\0')) +
        segment(0xDA, std::string("\x01\x01\0\x01\x3F\0", 6)) + "\x3F";
    out.insert(out.size() - 2, second_scan);
    return out;
}

// The plain image with the DC table's second symbol (a difference of 8
// bits) made `category`.
std::string dc_category(std::string jpeg, char category) {
    const std::size_t table = jpeg.find("\xFF\xC4");
    jpeg[table + 4 + 1 + 16 + 1] = category;
    return jpeg;
}

// The plain image with the AC table's only symbol (end of block) made
// `symbol`.
std::string ac_symbol(std::string jpeg, char symbol) {
    const std::size_t table = jpeg.find("\xFF\xC4", jpeg.find("\xFF\xC4") + 2);
    jpeg[table + 4 + 1 + 16] = symbol;
    return jpeg;
}

// The cases ----------------------------------------------------------------

struct Case {
    std::string what;
    std::vector<FilterStep> filters;
    std::string data;
    DataCheck expected;
};

constexpr DataCheck WHOLE = DataCheck::whole;
constexpr DataCheck DAMAGED = DataCheck::damaged;
const FilterStep FLATE{Filter::flate};
const FilterStep LZW{Filter::lzw};
const FilterStep LZW_LATE{Filter::lzw, false};
const FilterStep A85{Filter::ascii85};
const FilterStep AHX{Filter::ascii_hex};
const FilterStep RL{Filter::run_length};
const FilterStep DCT{Filter::dct};
const FilterStep OTHER{Filter::unchecked};

std::vector<Case> flate_cases() {
    const std::string z = zlib_compress(page_text());
    const std::string deflate_only = z.substr(0, z.size() - 4);
    return {
        {"flate whole", {FLATE}, z, WHOLE},
        {"flate with a byte flipped in the middle", {FLATE}, flipped(z, z.size() / 2), DAMAGED},
        {"flate with a wrong Adler-32 alone", {FLATE}, flipped(z, z.size() - 1), DAMAGED},
        {"flate without its Adler-32", {FLATE}, deflate_only, WHOLE},
        {"flate with half its Adler-32", {FLATE}, z.substr(0, z.size() - 2), WHOLE},
        {"flate with bytes after its end", {FLATE}, z + "\r\n\0\0 junk", WHOLE},
        {"flate cut short", {FLATE}, z.substr(0, z.size() / 2), DAMAGED},
        {"flate cut just before its last block ends",
         {FLATE},
         deflate_only.substr(0, deflate_only.size() - 1),
         DAMAGED},
        {"flate without zlib's header", {FLATE}, raw_deflate(page_text()), DAMAGED},
        {"flate with a header byte flipped", {FLATE}, flipped(z, 1), DAMAGED},
        {"flate of no bytes", {FLATE}, "", WHOLE},
        {"flate of a single byte", {FLATE}, z.substr(0, 1), DAMAGED},
    };
}

std::vector<Case> lzw_cases() {
    const std::string z = zlib_compress(page_text());
    const std::string text = page_text();
    // A clear code, 'a' (97), then 300 where the next free code is 258.
    const std::string bad_code("\x80\x18\x65\x80", 4);
    return {
        {"lzw with early change", {LZW, FLATE}, lzw_encode(z, true), WHOLE},
        {"lzw without early change", {LZW_LATE, FLATE}, lzw_encode(z, false), WHOLE},
        {"lzw of text, its table filling and clearing", {LZW}, lzw_encode(text, true), WHOLE},
        {"lzw read with the other early change", {LZW_LATE, FLATE}, lzw_encode(z, true), DAMAGED},
        {"lzw without its end-of-data code", {LZW, FLATE}, lzw_encode(z, true, false), WHOLE},
        {"lzw with a code beyond the table", {LZW}, bad_code, DAMAGED},
        {"lzw whose first code is no byte", {LZW}, std::string("\x80\x40\x80", 3), DAMAGED},
    };
}

std::vector<Case> ascii_cases() {
    const std::string z = zlib_compress(page_text());
    const std::string a85 = ascii85_encode(z);
    const std::string hex = ascii_hex_encode(z);
    return {
        {"ascii85 whole", {A85, FLATE}, a85, WHOLE},
        {"ascii85 with 'z' for zeros", {A85}, ascii85_encode(page_text()), WHOLE},
        {"ascii85 without ~>", {A85, FLATE}, ascii85_encode(z, false), WHOLE},
        {"ascii85 with a character out of range",
         {A85},
         a85.substr(0, 100) + "{" + a85.substr(100),
         DAMAGED},
        {"ascii85 with a group beyond 32 bits", {A85}, "uuuuu~>", DAMAGED},
        {"ascii85 with 'z' inside a group", {A85}, "87cz~>", DAMAGED},
        {"ascii85 with a digit altered", {A85, FLATE}, flipped(a85, a85.size() / 2), DAMAGED},
        {"ascii hex whole", {AHX, FLATE}, hex, WHOLE},
        {"ascii hex in lower case, odd last digit", {AHX}, "48 65\n6c6C 6f2>", WHOLE},
        {"ascii hex without >", {AHX, FLATE}, ascii_hex_encode(z, false), WHOLE},
        {"ascii hex with a character no digit", {AHX}, "4865g6c>", DAMAGED},
        {"ascii hex followed by anything", {AHX, FLATE}, hex + "garbage", WHOLE},
    };
}

std::vector<Case> run_length_cases() {
    const std::string z = zlib_compress(page_text());
    const std::string rl = run_length_encode(page_text());
    return {
        {"run length whole", {RL, FLATE}, run_length_encode(z), WHOLE},
        {"run length of text with runs", {RL}, rl, WHOLE},
        {"run length without its end byte", {RL, FLATE}, run_length_encode(z, false), WHOLE},
        {"run length cut inside a literal run",
         {RL},
         std::string("\x05"
                     "abc"),
         DAMAGED},
        {"run length cut before a repeated byte",
         {RL},
         std::string("\x01"
                     "ab\xFD"),
         DAMAGED},
    };
}

std::vector<Case> dct_cases() {
    const std::string plain = plain_jpeg();
    const std::string exif = exif_jpeg();
    const std::string thumbnail_end = "\xFF\xD9";
    // Cut right after the EXIF segment, whose thumbnail ends with an EOI.
    const std::size_t after_exif = exif.find(thumbnail_end) + 2;
    return {
        {"jpeg whole", {DCT}, plain, WHOLE},
        {"jpeg with restart markers", {DCT}, restart_jpeg(), WHOLE},
        {"jpeg with an EXIF thumbnail", {DCT}, exif, WHOLE},
        {"jpeg in progressive scans", {DCT}, progressive_jpeg(), WHOLE},
        {"jpeg with padding after its end", {DCT}, plain + std::string("\0\xFF\r\n ", 5), WHOLE},
        {"jpeg without its end", {DCT}, plain.substr(0, plain.size() - 2), DAMAGED},
        {"jpeg cut inside a segment", {DCT}, plain.substr(0, 30), DAMAGED},
        {"jpeg cut after its thumbnail's end", {DCT}, exif.substr(0, after_exif), DAMAGED},
        {"jpeg with bytes after its end", {DCT}, plain + "more", DAMAGED},
        {"jpeg with garbage between segments",
         {DCT},
         plain.substr(0, 20) + "x" + plain.substr(20),
         DAMAGED},
        {"no jpeg", {DCT}, "GIF89a", DAMAGED},
        // Damage only a decoding of the entropy data finds.
        {"jpeg with a code no table has", {DCT}, jpeg(8, "\xDF"), DAMAGED},
        {"jpeg with a DC difference of 12 bits", {DCT}, dc_category(plain, 12), DAMAGED},
        {"jpeg with an AC run past its block", {DCT}, ac_symbol(plain, '\xF0'), DAMAGED},
        {"jpeg with fewer blocks than its frame", {DCT}, jpeg(48, STUFFED_SCAN), DAMAGED},
        {"jpeg with a byte beyond its last block",
         {DCT},
         jpeg(40, STUFFED_SCAN + std::string(1, '\0')),
         DAMAGED},
        {"jpeg with a restart marker out of turn",
         {DCT},
         jpeg(16, std::string("\x3F\xFF\xD1\x3F", 4), {}, std::string("\0\x01", 2)),
         DAMAGED},
        {"jpeg with a restart marker but no interval",
         {DCT},
         jpeg(16, std::string("\x3F\xFF\xD0\x3F", 4)),
         DAMAGED},
        {"jpeg with a restart marker lost",
         {DCT},
         jpeg(16, "\x3F\x3F", {}, std::string("\0\x01", 2)),
         DAMAGED},
        {"jpeg compressed", {FLATE, DCT}, zlib_compress(plain), WHOLE},
        {"jpeg compressed, cut short",
         {FLATE, DCT},
         zlib_compress(plain.substr(0, plain.size() - 2)),
         DAMAGED},
    };
}

// Real JPEGs (tests/data/jpeg/README.md says how they were made), each
// read as a reader reads it.
std::string real_jpeg(const std::string& name) {
    const std::string data =
        nelvo::testing::read_file(std::filesystem::path(NELVO_TEST_DATA_DIR) / "jpeg" / name);
    EXPECT_FALSE(data.empty()) << name;
    return data;
}

// Where a JPEG's first scan's entropy data lie: after its scan header, up to
// the first marker that is no restart marker.
std::pair<std::size_t, std::size_t> entropy_data(const std::string& jpeg) {
    const std::size_t sos = jpeg.find("\xFF\xDA");
    const std::size_t begin = sos + 2 +
                              (static_cast<unsigned char>(jpeg[sos + 2]) << 8 |
                               static_cast<unsigned char>(jpeg[sos + 3]));
    std::size_t end = begin;
    for (; end + 1 < jpeg.size(); ++end) {
        const auto next = static_cast<unsigned char>(jpeg[end + 1]);
        if (jpeg[end] == '\xFF' && next != 0x00 && (next < 0xD0 || next > 0xD7)) break;
    }
    return {begin, end};
}

// What damage tests do most: 200 bytes overwritten in the middle of the
// entropy data, by random bytes none of which is 0xFF, so that no marker a
// walk could see appears or goes (restart markers there are overwritten).
std::string overwritten(std::string jpeg) {
    const auto [begin, end] = entropy_data(jpeg);
    if (end - begin < 400) {
        ADD_FAILURE() << "too little entropy data to overwrite";
        return jpeg;
    }
    std::mt19937 random(20240611);
    const std::size_t at = begin + (end - begin) / 2 - 100;
    for (std::size_t k = at; k < at + 200; ++k) jpeg[k] = static_cast<char>(random() % 255);
    return jpeg;
}

// One byte of the entropy data replaced, at a place and by a value a fixed
// seed chooses (none 0xFF). Many such changes still decode to as many
// blocks (Huffman codes fall back into step), and djpeg draws them without
// a word; the seeds below each make a code no table has, or bits left
// before a marker, or too few, which djpeg reports as corrupt data.
std::string one_byte_changed(std::string jpeg, unsigned seed) {
    const auto [begin, end] = entropy_data(jpeg);
    std::mt19937 random(seed);
    const std::size_t at = begin + random() % (end - begin);
    const auto old = static_cast<unsigned char>(jpeg[at]);
    if (old == 0xFF || (at > begin && static_cast<unsigned char>(jpeg[at - 1]) == 0xFF)) {
        ADD_FAILURE() << "the seed chose a marker byte";
    }
    jpeg[at] = static_cast<char>((old + 1 + random() % 254) % 255);
    return jpeg;
}

// Cut in the middle of its entropy data, with an end-of-image marker after
// the cut, as a walk of the markers finds whole.
std::string cut_with_end(const std::string& jpeg) {
    const auto [begin, end] = entropy_data(jpeg);
    std::string cut = jpeg.substr(0, begin + (end - begin) / 2);
    while (!cut.empty() && cut.back() == '\xFF') cut.pop_back();
    return cut + "\xFF\xD9";
}

std::vector<Case> real_jpeg_cases() {
    std::vector<Case> cases;
    // 4:4:4, 4:2:2, 4:2:0 and grey, with and without restart intervals, one
    // with optimised tables, one in a scan per component, one of an
    // extended frame (SOF1) with 16-bit quantisation tables.
    for (const std::string name :
         {"444.jpg", "422.jpg", "420.jpg", "grey.jpg", "444_restart.jpg", "420_restart.jpg",
          "grey_restart.jpg", "420_scans.jpg", "sof1.jpg"}) {
        const std::string jpeg = real_jpeg(name);
        cases.push_back({name + " whole", {DCT}, jpeg, WHOLE});
        cases.push_back({name + " overwritten inside", {DCT}, overwritten(jpeg), DAMAGED});
        cases.push_back({name + " cut, with an end", {DCT}, cut_with_end(jpeg), DAMAGED});
    }
    const struct {
        const char* name;
        unsigned seed;
    } changes[] = {
        {"444.jpg", 1}, {"420.jpg", 11}, {"grey_restart.jpg", 5}, {"grey_restart.jpg", 8}};
    for (const auto& change : changes) {
        cases.push_back({std::string(change.name) + " with one byte changed, seed " +
                             std::to_string(change.seed),
                         {DCT},
                         one_byte_changed(real_jpeg(change.name), change.seed),
                         DAMAGED});
    }
    const std::string grey = real_jpeg("grey.jpg");
    cases.push_back({"jpeg with a real thumbnail",
                     {DCT},
                     grey.substr(0, 2) + exif_segment(real_jpeg("420.jpg")) + grey.substr(2),
                     WHOLE});
    cases.push_back(
        {"jpeg with a damaged thumbnail, walked over",
         {DCT},
         grey.substr(0, 2) + exif_segment(overwritten(real_jpeg("420.jpg"))) + grey.substr(2),
         WHOLE});
    cases.push_back({"progressive jpeg, walked only", {DCT}, real_jpeg("progressive.jpg"), WHOLE});
    cases.push_back({"jpeg compressed, overwritten inside",
                     {FLATE, DCT},
                     zlib_compress(overwritten(real_jpeg("420.jpg"))),
                     DAMAGED});
    // Restart markers out of turn, or one lost.
    std::string restart = real_jpeg("420_restart.jpg");
    const std::size_t rst1 = restart.find("\xFF\xD1");
    std::string swapped = restart;
    swapped[rst1 + 1] = '\xD2';
    cases.push_back({"jpeg with a restart marker out of turn", {DCT}, swapped, DAMAGED});
    cases.push_back({"jpeg with a restart marker lost", {DCT}, restart.erase(rst1, 2), DAMAGED});
    return cases;
}

std::vector<Case> chain_cases() {
    const std::string z = zlib_compress(page_text());
    return {
        {"hex then flate", {AHX, FLATE}, ascii_hex_encode(z), WHOLE},
        {"hex then flate, the flate cut short",
         {AHX, FLATE},
         ascii_hex_encode(z.substr(0, z.size() / 2)),
         DAMAGED},
        // Unchecked filters end the check: what reaches them counts as whole.
        {"flate then an unchecked filter", {FLATE, OTHER}, z, WHOLE},
        {"an unchecked filter first", {OTHER, FLATE}, "garbage", WHOLE},
        {"an image, then a filter after it", {DCT, FLATE}, plain_jpeg(), WHOLE},
        {"no filters", {}, "anything", WHOLE},
    };
}

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (auto&& group : {flate_cases(), lzw_cases(), ascii_cases(), run_length_cases(), dct_cases(),
                         real_jpeg_cases(), chain_cases()}) {
        cases.insert(cases.end(), group.begin(), group.end());
    }
    return cases;
}

// The bytes as a file serves them: through reads, not in place, and within
// a larger input.
struct FileLike {
    std::string bytes;
    ByteSource source;

    explicit FileLike(std::string_view data) : bytes("head " + std::string(data) + " tail") {
        source.size = bytes.size();
        source.read = [this](std::uint64_t offset, std::span<char> out) {
            ASSERT_LE(offset + out.size(), bytes.size());
            bytes.copy(out.data(), out.size(), static_cast<std::size_t>(offset));
        };
    }
    std::uint64_t begin() const { return 5; }
    std::uint64_t end() const { return bytes.size() - 5; }
};

struct PieceSize {
    explicit PieceSize(std::size_t bytes) { set_piece_size_for_testing(bytes); }
    ~PieceSize() { set_piece_size_for_testing(0); }
};

TEST(StreamCheckTest, VerdictOfEachCaseHoweverTheBytesAreRead) {
    for (const Case& c : all_cases()) {
        SCOPED_TRACE(c.what);
        for (const std::size_t piece : {0, 1, 7, 4099}) {
            SCOPED_TRACE(::testing::Message() << "pieces of " << piece);
            const PieceSize size(piece);
            const ByteSource memory = memory_source(c.data);
            EXPECT_EQ(check_stream_data(memory, 0, c.data.size(), c.filters), c.expected);
            const FileLike file(c.data);
            EXPECT_EQ(check_stream_data(file.source, file.begin(), file.end(), c.filters),
                      c.expected);
        }
    }
}

// One thread's checks share zlib's state from stream to stream: a stream
// that stopped midway (damaged, cut, past its budget) must leave nothing of
// itself to the next, in either order of the cases.
TEST(StreamCheckTest, VerdictOfEachCaseWithTheStateOfTheChecksBefore) {
    std::vector<Case> cases = all_cases();
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "last case first" : "first case first");
        if (reversed) std::reverse(cases.begin(), cases.end());
        StreamCheckState state;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(check_stream_data(memory_source(c.data), 0, c.data.size(), c.filters, nullptr,
                                        state),
                      c.expected);
        }
    }
}

TEST(StreamCheckTest, EncryptedDataAreDecryptedFirst) {
    FileKey key;
    key.bytes = std::string(16, '\x42');
    key.streams = CryptMethod::aes_128;
    const std::string z = zlib_compress(page_text());
    const std::string data =
        nelvo::testing::encrypt(key.streams, object_key(key, key.streams, 7, 0), z);
    const struct {
        const char* what;
        std::string data;
        std::vector<FilterStep> filters;
        DataCheck expected;
    } cases[] = {
        {"whole", data, {FLATE}, WHOLE},
        {"a byte flipped inside", flipped(data, data.size() / 2), {FLATE}, DAMAGED},
        {"the padding altered, the data unfiltered", flipped(data, data.size() - 1), {}, DAMAGED},
        {"cut to its IV", data.substr(0, 16), {FLATE}, DAMAGED},
        {"empty, without an IV", "", {FLATE}, WHOLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::size_t piece : {0, 1, 7}) {
            const PieceSize size(piece);
            StreamDecryptor decryptor(key, 7, 0);
            EXPECT_EQ(
                check_stream_data(memory_source(c.data), 0, c.data.size(), c.filters, &decryptor),
                c.expected);
        }
    }
}

// Deflate data of `mebibytes` MiB of zeros, cut before their last block:
// zlib's header, then the same byte-aligned block of 1 MiB of zeros again
// and again (a full flush makes each stand alone), and no end.
std::string endless_zeros(std::size_t mebibytes) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
    const std::string zeros(std::size_t{1} << 20, '\0');
    std::string block(deflateBound(&z, static_cast<uLong>(zeros.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = static_cast<uInt>(block.size());
    EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    block.resize(z.total_out);
    deflateEnd(&z);
    const std::string header = block.substr(0, 2);
    block.erase(0, 2);
    std::string data = header;
    for (std::size_t k = 0; k < mebibytes; ++k) data += block;
    return data;
}

// A decompression bomb is decoded no further than the bound on a stream's
// decoded bytes, and what was decoded counts as whole; short of the bound,
// the same data are found cut short.
TEST(StreamCheckTest, DecodingStopsAtItsBound) {
    const std::vector<FilterStep> flate = {FLATE};
    const std::string short_of_it = endless_zeros(8);
    EXPECT_EQ(check_stream_data(memory_source(short_of_it), 0, short_of_it.size(), flate), DAMAGED);
    const std::string beyond_it = endless_zeros(1100);
    EXPECT_EQ(check_stream_data(memory_source(beyond_it), 0, beyond_it.size(), flate), WHOLE);
}

TEST(StreamCheckTest, FilterNames) {
    const struct {
        std::string_view name;
        Filter filter;
    } cases[] = {
        {"FlateDecode", Filter::flate},
        {"Fl", Filter::flate},
        {"LZWDecode", Filter::lzw},
        {"LZW", Filter::lzw},
        {"ASCII85Decode", Filter::ascii85},
        {"A85", Filter::ascii85},
        {"ASCIIHexDecode", Filter::ascii_hex},
        {"AHx", Filter::ascii_hex},
        {"RunLengthDecode", Filter::run_length},
        {"RL", Filter::run_length},
        {"DCTDecode", Filter::dct},
        {"DCT", Filter::dct},
        {"CCITTFaxDecode", Filter::unchecked},
        {"JBIG2Decode", Filter::unchecked},
        {"JPXDecode", Filter::unchecked},
        {"Crypt", Filter::unchecked},
        {"flatedecode", Filter::unchecked},
        {"", Filter::unchecked},
    };
    for (const auto& c : cases) EXPECT_EQ(filter_named(c.name), c.filter) << c.name;
}

}  // namespace
}  // namespace nelvo::detail
