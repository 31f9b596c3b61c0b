// The writer of PDF syntax: names that must read back as the same bytes,
// references and object headers as the new section and its table spell
// them, and values written anew with each key once.
#include "pdf_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace nelvo::detail {
namespace {

// One row of the escaping table. `bytes` is a std::string and not a C string, so that a case can
// hold a NUL byte; `name` becomes part of the test's name.
struct NameCase {
    const char* name;
    std::string bytes;
    std::string written;
};

class WriteNameTest : public ::testing::TestWithParam<NameCase> {};

// The output starts out non-empty, so a writer that cleared or overwrote it instead of appending
// would fail too.
TEST_P(WriteNameTest, EscapesWhatIsNoRegularPrintableByte) {
    std::string out = "<<";
    append_name(out, GetParam().bytes);
    EXPECT_EQ(out, "<<" + GetParam().written);
}

// The bounds are tested from both sides: 0x21 and 0x7E stay as they are, while 0x20 and 0x7F
// become #20 and #7F. The number sign is escaped although it is printable, because it opens an
// escape itself. Hex digits are expected in upper case.
const NameCase NAME_CASES[] = {
    {"plain", "MediaBox", "/MediaBox"},
    {"empty", "", "/"},
    {"printable_edges", "!~", "/!~"},
    {"space", "A B", "/A#20B"},
    {"number_sign", "a#b", "/a#23b"},
    {"delimiters", "()<>[]{}/%", "/#28#29#3C#3E#5B#5D#7B#7D#2F#25"},
    {"white_space", std::string("\0\t\n\f\r", 5), "/#00#09#0A#0C#0D"},
    {"del_and_high_bytes", "\x7F\x80\xFF", "/#7F#80#FF"},
};

// The generator's result goes into the test's name, so each `name` must be unique and hold only
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, WriteNameTest, ::testing::ValuesIn(NAME_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever byte a name holds, the reader takes the written name back as the
// same bytes, and as nothing more: a byte left unescaped that ends or
// splits a name would show here.
TEST(WriteNameTest, EveryByteReadsBack) {
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int byte = 0; byte < 256; ++byte) {
        // The byte stands between two letters, so that a name ended too early would lose its "b".
        const std::string name = std::string("a") + static_cast<char>(byte) + "b";
        std::string written;
        append_name(written, name);
        // The array gives the name a delimiter to end at, and its size shows whether the name was
        // read as one element.
        const std::string data = "[" + written + "]";
        ValueArena arena;
        ValueReader reader(data, 0, data.size());
        const auto value = reader.read(arena);
        ASSERT_TRUE(value) << "byte " << byte;
        const PdfValue& array = arena.at(*value);
        // This must stop the test on failure, since the lines below read element 0.
        ASSERT_EQ(array.size, 1u) << "byte " << byte;
        EXPECT_EQ(arena.element(array, 0).kind, ValueKind::name) << "byte " << byte;
        EXPECT_EQ(arena.element(array, 0).text, name) << "byte " << byte;
    }
}

struct NumberedCase {
    std::uint64_t number;
    std::uint64_t generation;
    std::string reference;
    std::string header;
};

class WriteNumberedTest : public ::testing::TestWithParam<NumberedCase> {};

TEST_P(WriteNumberedTest, ReferenceAndHeader) {
    const NumberedCase& c = GetParam();
    EXPECT_EQ(reference_text(c.number, c.generation), c.reference);
    // The prefix brings its own trailing space: the exact comparison shows that append_reference
    // puts no separator in front.
    std::string out = "[1 0 R ";
    append_reference(out, c.number, c.generation);
    EXPECT_EQ(out, "[1 0 R " + c.reference);
    out = "%%EOF\n";
    append_object_header(out, c.number, c.generation);
    EXPECT_EQ(out, "%%EOF\n" + c.header);
}

// The last row has the largest 64-bit number and the largest 32-bit generation, so a narrowing on
// the way to the digits would show.
INSTANTIATE_TEST_SUITE_P(Cases, WriteNumberedTest,
                         ::testing::Values(NumberedCase{0, 0, "0 0 R", "0 0 obj\n"},
                                           NumberedCase{10, 100, "10 100 R", "10 100 obj\n"},
                                           NumberedCase{8'388'607, 65'535, "8388607 65535 R",
                                                        "8388607 65535 obj\n"},
                                           NumberedCase{std::numeric_limits<std::uint64_t>::max(),
                                                        std::numeric_limits<std::uint32_t>::max(),
                                                        "18446744073709551615 4294967295 R",
                                                        "18446744073709551615 4294967295 obj\n"}));

TEST(WriteObjectTest, StreamAndEndKeepTheirEndsOfLine) {
    std::string out;
    // The caller writes the dictionary itself; the line feeds around "stream" and before
    // "endstream" come from the helpers. /Length 2 counts only "xy", not the line feed after it.
    append_object_header(out, 3, 0);
    out += "<< /Length 2 >>";
    append_stream_start(out);
    out += "xy";
    append_stream_end(out);
    append_object_end(out);
    EXPECT_EQ(out, "3 0 obj\n<< /Length 2 >>\nstream\nxy\nendstream\nendobj\n");
}

struct ValueCase {
    const char* name;
    std::string input;
    // Each change pairs a key with its new text: an empty text drops the key, and a key that the
    // dictionary lacks is added at its end.
    std::vector<KeyChange> changes;
    std::string written;
};

class WriteValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(WriteValueTest, WritesEachKeyOnce) {
    const ValueCase& c = GetParam();
    ValueArena arena;
    ValueReader reader(c.input, 0, c.input.size());
    const auto value = reader.read(arena);
    ASSERT_TRUE(value);
    std::string out = "1 0 obj\n";
    append_value(out, arena, arena.at(*value), c.changes);
    EXPECT_EQ(out, "1 0 obj\n" + c.written);
}

// A repeated key keeps the place of its last occurrence as well as its value: in A 1, B 2, A 3 the
// first A is passed over, so B comes before A 3. In the second case /Parent is likewise written
// once, with the changed text, /Length goes and /Rotate follows the rest.
const ValueCase VALUE_CASES[] = {
    {"last_occurrence_wins", "<</A 1/B 2/A 3>>", {}, "<< /B 2 /A 3 >>"},
    {"changes_replace_drop_and_add",
     "<</Type/Page/Parent 4 0 R/Length 9/Parent 5 0 R>>",
     {{"Parent", "7 0 R"}, {"Length", ""}, {"Rotate", "90"}},
     "<< /Type /Page /Parent 7 0 R /Rotate 90 >>"},
    {"nested_values_as_written",
     "[1 0 R/N#20x(s\\))<</K/V/K/W>> true null -1.5 <0A>[]<<>>]",
     {},
     "[1 0 R /N#20x (s\\)) << /K /W >> true null -1.5 <0A> [] << >>]"},
    {"changes_only_for_the_outermost",
     "<</R<</N 1/N 2>>>>",
     {{"N", "3"}},
     "<< /R << /N 2 >> /N 3 >>"},
    {"no_changes_inside_an_array", "[<</A 1>>]", {{"A", "2"}}, "[<< /A 1 >>]"},
    // Numbers too long for what the reader holds keep their digits, and
    // name no object, as in the input.
    {"reference_numbers_too_long_keep_their_digits",
     "[5555555555555555555555555555555555555555 0 R 9223372036854775806 0 R 9223372036854775807 "
     "% c 1\n 0 R 7 99999999999 R 7 4294967294 R 00012 0 R]",
     {},
     "[5555555555555555555555555555555555555555 0 R 9223372036854775806 0 R "
     "9223372036854775807 0 R 7 99999999999 R 7 4294967294 R 12 0 R]"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WriteValueTest, ::testing::ValuesIn(VALUE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvo::detail
