// The object reader: one value from its first byte on, as ISO 32000 writes
// it, with the bounds that keep hostile input linear.
#include "pdf_syntax.h"

#include <gtest/gtest.h>

#include <string>

namespace nelvo::detail {
namespace {

// A value written back in one canonical form, so that a table can say what
// was read: integers and reals as written, /Name (decoded), strings as
// written, [a b], <<k v>>, "N G R".
std::string shown(const ValueArena& arena, const PdfValue& value) {
    // Composite kinds recurse through the arena, because a PdfValue holds only a size and the
    // arena hands out its children by index. The recursion goes as deep as the value is nested,
    // which the reader bounds by MAX_VALUE_DEPTH.
    switch (value.kind) {
        case ValueKind::null:
            return "null";
        case ValueKind::boolean:
            return value.boolean ? "true" : "false";
        case ValueKind::integer:
            // Printed from the parsed number, so lost leading zeros and saturation show up in the
            // tables: 0000000000000000000000042 comes out as 42. A real is printed from its text
            // instead and keeps its spelling, such as "-.002" or "4.".
            return std::to_string(value.integer);
        case ValueKind::real:
            return std::string(value.text);
        case ValueKind::name:
            // The text of a name carries no slash and has its escapes resolved: /A#20B#2f is held
            // as "A B/" and shown as "/A B/".
            return "/" + std::string(value.text);
        case ValueKind::string:
            return std::string(value.text);
        case ValueKind::reference:
            return std::to_string(value.integer) + " " + std::to_string(value.generation) + " R";
        case ValueKind::array: {
            std::string out = "[";
            for (std::uint32_t k = 0; k < value.size; ++k) {
                out += (k ? " " : "") + shown(arena, arena.element(value, k));
            }
            return out + "]";
        }
        case ValueKind::dictionary: {
            std::string out = "<<";
            // The size of a dictionary counts pairs, so one index k serves both the key and its
            // value. <</A 1 /B 2>> has size 2, not 4.
            for (std::uint32_t k = 0; k < value.size; ++k) {
                out += (k ? " " : "") + shown(arena, arena.key(value, k)) + " " +
                       shown(arena, arena.value(value, k));
            }
            return out + ">>";
        }
    }
    // Reached only by a kind that no case handles. The switch has no default, so a compiler that
    // warns about unhandled enumerators can point at a newly added kind.
    return "?";
}

struct ValueCase {
    // Becomes the test's name through the lambda at the end of the table, so it must be unique
    // there and made of letters, digits and underscores, or GoogleTest rejects it.
    const char* name;
    std::string input;
    std::string read;        // empty: no value
    // Left at its default, it demands that the value used up the whole input apart from trailing
    // spaces and line feeds.
    std::string after = "";  // the bytes left after the value, spaces trimmed
};

class ReadValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ReadValueTest, ReadsOneValue) {
    const ValueCase& c = GetParam();
    ValueArena arena;
    ValueReader reader(c.input, 0, c.input.size());
    const auto value = reader.read(arena);
    if (c.read.empty()) {
        // GoogleTest evaluates the streamed operands only when the expectation fails, which here
        // means that a value exists; that is why *value may be dereferenced in the message.
        EXPECT_FALSE(value.has_value()) << shown(arena, arena.at(*value));
        return;
    }
    // ASSERT rather than EXPECT, since the lines below dereference the optional and must not run
    // without a value.
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(shown(arena, arena.at(*value)), c.read);
    std::string rest = c.input.substr(reader.position());
    // When nothing but spaces is left, find_first_not_of gives npos and erase clears the whole
    // string, which then equals the empty default. A carriage return is not trimmed.
    rest.erase(0, rest.find_first_not_of(" \n"));
    EXPECT_EQ(rest, c.after);
}

// Some rows hang on exact bytes. In nul_is_space the literal is split so that the NUL and the
// digit 2 don't merge into one octal escape, and the length 5 keeps the constructor from stopping
// at the NUL. Saturation is symmetric: the negative end is -9223372036854775807, one above the
// smallest int64. "12 0 obj" shows that looking ahead for R must give back the second integer,
// leaving "0 obj".
INSTANTIATE_TEST_SUITE_P(
    Syntax, ReadValueTest,
    ::testing::Values(
        ValueCase{"integer", "42", "42"}, ValueCase{"signed", "-17 +3", "-17", "+3"},
        ValueCase{"reals", "-.002", "-.002"}, ValueCase{"real_point_last", "4.", "4."},
        ValueCase{"two_points_is_no_number", "1.2.3", ""},
        ValueCase{"reference", "12 0 R", "12 0 R"},
        ValueCase{"reference_across_lines", "12\r\n0\nR", "12 0 R"},
        ValueCase{"two_integers_are_no_reference", "12 0 obj", "12", "0 obj"},
        ValueCase{"signed_is_no_reference", "-1 0 R", "-1", "0 R"},
        ValueCase{"name_escapes", "/A#20B#2f", "/A B/"},
        ValueCase{"name_bad_escape_kept", "/A#zz", "/A#zz"},
        ValueCase{"empty_name", "/ 1", "/", "1"},
        ValueCase{"nested_string", "(a (b) c) d", "(a (b) c)", "d"},
        ValueCase{"escaped_parenthesis", "(a \\) b)", "(a \\) b)"},
        ValueCase{"unbalanced_string", "(a (b) c", ""},
        ValueCase{"hex_string", "<48 65>", "<48 65>"},
        ValueCase{"hex_string_bad_digit", "<4G>", ""},
        ValueCase{"array", "[1 /A (s) [true] null]", "[1 /A (s) [true] null]"},
        ValueCase{"dictionary", "<</Type/Page/Kids[3 0 R 4 0 R]>>",
                  "<</Type /Page /Kids [3 0 R 4 0 R]>>"},
        ValueCase{"comments_are_space", "<<%c\n/A%d\r1>>", "<</A 1>>"},
        ValueCase{"nul_is_space",
                  std::string("[1\0"
                              "2]",
                              5),
                  "[1 2]"},
        ValueCase{"odd_dictionary", "<</A>>", ""}, ValueCase{"key_not_a_name", "<<1 2>>", ""},
        ValueCase{"keyword_inside", "<</A 1 0 obj>>", ""},
        ValueCase{"stream_keyword_is_no_value", "stream", ""},
        ValueCase{"mismatched_close", "[1>>", ""},
        ValueCase{"huge_integer_saturates", "99999999999999999999999", "9223372036854775807"},
        ValueCase{"huge_negative_saturates", "-99999999999999999999999", "-9223372036854775807"},
        ValueCase{"leading_zeros_are_no_overflow", "0000000000000000000000042", "42"},
        ValueCase{"largest_int64", "9223372036854775807", "9223372036854775807"},
        ValueCase{"sign_alone_is_no_number", "-", ""},
        ValueCase{"two_signs_is_no_number", "+-5", ""},
        ValueCase{"sign_inside_is_no_number", "5-5", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct StrayValueCase {
    const char* name;
    std::string input;
    std::string read;  // empty: no value
    // Compared only when a value is expected; rows with an empty read return before the check and
    // leave it at 0.
    std::size_t passed_over = 0;
};

class StrayValueTest : public ::testing::TestWithParam<StrayValueCase> {};

// Where a dictionary's value should stand, one stray token before the next
// key or ">>" is passed over with its key; anything else stays no value.
TEST_P(StrayValueTest, KeyOfAStrayValueIsLeftOut) {
    const StrayValueCase& c = GetParam();
    ValueArena arena;
    ValueReader reader(c.input, 0, c.input.size());
    // Has to come before read(), as the tolerant mode is off by default; the strict reader further
    // down relies on that.
    reader.pass_over_stray_values();
    const auto value = reader.read(arena);
    if (c.read.empty()) {
        EXPECT_FALSE(value.has_value()) << shown(arena, arena.at(*value));
        return;
    }
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(shown(arena, arena.at(*value)), c.read);
    EXPECT_EQ(reader.passed_over(), c.passed_over);
    // Read as usual, the same bytes are no value.
    ValueReader strict(c.input, 0, c.input.size());
    // Checks both directions: with a count of 0 the strict reader must accept the input too, so
    // the tolerant mode can't accept something else without counting it.
    EXPECT_EQ(strict.read(arena).has_value(), c.passed_over == 0);
}

// In "braces", { is the stray value of /A and } that of /B, so both keys go and the count is 2. In
// "repeated_key_stray_last", /A is stray twice and its earlier value 1 goes as well, leaving <</B
// 2>>. The key is dropped only from its own dictionary: a stray /A inside /R leaves the outer /A 1
// alone.
INSTANTIATE_TEST_SUITE_P(
    Syntax, StrayValueTest,
    ::testing::Values(StrayValueCase{"unknown_word", "<</A foo /B 1>>", "<</B 1>>", 1},
                      StrayValueCase{"unknown_word_last", "<</B 1 /A foo>>", "<</B 1>>", 1},
                      StrayValueCase{"two_points_is_a_word", "<</A 1.2.3 /B 1>>", "<</B 1>>", 1},
                      StrayValueCase{"closing_parenthesis", "<</A ) /B 1>>", "<</B 1>>", 1},
                      StrayValueCase{"braces", "<</A { /B } /C 1>>", "<</C 1>>", 2},
                      StrayValueCase{"lone_greater_than", "<</A > >>", "<<>>", 1},
                      StrayValueCase{"bracket_in_a_dictionary", "<</A ] /B 1>>", "<</B 1>>", 1},
                      StrayValueCase{"nested_dictionary", "<</R <</F1 foo>> /B [1 <</C nul>>]>>",
                                     "<</R <<>> /B [1 <<>>]>>", 2},
                      StrayValueCase{"nothing_stray", "<</A 1>>", "<</A 1>>", 0},
                      // The last occurrence counts: a stray one hides the earlier ones.
                      StrayValueCase{"repeated_key_stray_last", "<</A 1 /B 2 /A foo /A }>>",
                                     "<</B 2>>", 2},
                      StrayValueCase{"repeated_key_stray_first", "<</A foo /A 1>>", "<</A 1>>", 1},
                      StrayValueCase{"same_key_in_a_nested_dictionary", "<</A 1 /R <</A foo>>>>",
                                     "<</A 1 /R <<>>>>", 1},
                      StrayValueCase{"stray_name_beside_a_number_key", "<<1 2 /1 foo>>", ""},
                      // Where a key should stand, in an array, or alone.
                      StrayValueCase{"word_as_a_key", "<<foo /A 1>>", ""},
                      StrayValueCase{"word_after_a_pair", "<</A /B foo>>", ""},
                      StrayValueCase{"word_in_an_array", "[1 foo 2]", ""},
                      StrayValueCase{"word_alone", "foo", ""},
                      // Followed by no key: more than one token, or a value.
                      StrayValueCase{"two_words", "<</A foo bar /B 1>>", ""},
                      StrayValueCase{"word_then_a_value", "<</A foo 1>>", ""},
                      // Words of the object's frame, a bad hex string, a missing value.
                      StrayValueCase{"endobj_as_a_value", "<</A endobj /B 1>>", ""},
                      StrayValueCase{"stream_as_a_value", "<</A stream /B 1>>", ""},
                      StrayValueCase{"lone_r_as_a_value", "<</A R /B 1>>", ""},
                      StrayValueCase{"trailer_as_a_value", "<</A trailer /B 1>>", ""},
                      StrayValueCase{"bad_hex_string", "<</A <zz> /B 1>>", ""},
                      StrayValueCase{"no_value", "<</A>>", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST belongs to the suite ReadValueTest, while the table's tests run as
// Syntax/ReadValueTest; a filter on one name alone misses the other.
TEST(ReadValueTest, StrayTokensAfterAValue) {
    const std::string input = "<<>> >> ] foo ) } endobj";
    ValueArena arena;
    ValueReader reader(input, 0, input.size());
    ASSERT_TRUE(reader.read(arena).has_value());
    int stray = 0;
    while (reader.skip_stray_token()) ++stray;
    // The five are >>, ], foo, ) and }. The loop ends at endobj, which is refused as a stray token
    // and stays in place for take_keyword.
    EXPECT_EQ(stray, 5);
    EXPECT_TRUE(reader.take_keyword(Keyword::endobj));
    for (const std::string value : {"1", "/A", "(s)", "<<>>", "[]", "obj", "R", "stream"}) {
        ValueReader after(value, 0, value.size());
        EXPECT_FALSE(after.skip_stray_token()) << value;
        // A refusal must not move the reader, so that the caller can still read the token as what
        // it is.
        EXPECT_EQ(after.position(), 0u) << value;
    }
}

TEST(ReadValueTest, RepeatedKeyTheLastWins) {
    const std::string input = "<</A 1 /A 2>>";
    ValueArena arena;
    ValueReader reader(input, 0, input.size());
    const auto value = reader.read(arena);
    ASSERT_TRUE(value.has_value());
    // The key is looked up without its slash, and a null result stands for a missing key, hence
    // the check before the pointer is used.
    const PdfValue* a = arena.find(arena.at(*value), "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->integer, 2);
}

TEST(ReadValueTest, NeverReadsPastItsLimit) {
    const std::string input = "(one 1 0 obj two)";
    ValueArena arena;
    bool hit_limit = false;
    // The limit of 6 ends the view after "(one 1", so the closing parenthesis exists in the buffer
    // but lies out of reach.
    ValueReader reader(input, 0, 6);
    EXPECT_FALSE(reader.read(arena, &hit_limit).has_value());
    // The flag tells a value cut off by the limit from one that is malformed; the same bytes read
    // whole are a valid string.
    EXPECT_TRUE(hit_limit);
    ValueReader whole(input, 0, input.size());
    EXPECT_TRUE(whole.read(arena).has_value());
}

TEST(ReadValueTest, NestingIsBounded) {
    const std::string deep(MAX_VALUE_DEPTH + 1, '[');
    const std::string closed = deep + std::string(MAX_VALUE_DEPTH + 1, ']');
    ValueArena arena;
    ValueReader reader(closed, 0, closed.size());
    EXPECT_FALSE(reader.read(arena).has_value());
    // Strips one bracket from each end, leaving exactly MAX_VALUE_DEPTH nested arrays, so the two
    // reads pin the bound from both sides.
    const std::string fits = closed.substr(1, closed.size() - 2);
    ValueReader within(fits, 0, fits.size());
    EXPECT_TRUE(within.read(arena).has_value());
}

TEST(ReadValueTest, ElementsAreBounded) {
    std::string many = "[";
    // The elements alone reach MAX_OBJECT_VALUES, and the array must already be refused at that
    // count, although it is closed properly.
    for (std::size_t k = 0; k < MAX_OBJECT_VALUES; ++k) many += "0 ";
    many += "]";
    ValueArena arena;
    ValueReader reader(many, 0, many.size());
    EXPECT_FALSE(reader.read(arena).has_value());
}

TEST(ReadValueTest, KeywordsAfterAValue) {
    const std::string input = "<<>>\r\nstream\r\n";
    ValueArena arena;
    ValueReader reader(input, 0, input.size());
    ASSERT_TRUE(reader.read(arena).has_value());
    // Peeking leaves the keyword in place, so the take that follows still finds it. After that
    // only the line end is left, which reads as none.
    EXPECT_EQ(reader.peek_keyword(), Keyword::stream);
    EXPECT_TRUE(reader.take_keyword(Keyword::stream));
    EXPECT_EQ(reader.peek_keyword(), Keyword::none);
}

struct DecodeCase {
    const char* name;
    // Includes the delimiters, since the opening ( or < tells a literal string from a hex one.
    std::string written;
    std::string bytes;
};

class DecodeStringTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeStringTest, BytesOfAString) {
    EXPECT_EQ(decode_string(GetParam().written), GetParam().bytes);
}

// An odd last hex digit is padded with 0: <414> gives the bytes 41 and 40, "A@". The octal row
// passes the length 3 because its expected bytes contain a NUL. A backslash before a line end
// removes both, while a bare CR or CR LF inside the string becomes a single LF.
INSTANTIATE_TEST_SUITE_P(
    Strings, DecodeStringTest,
    ::testing::Values(DecodeCase{"plain", "(abc)", "abc"},
                      DecodeCase{"escapes", "(a\\n\\(\\)\\\\)", "a\n()\\"},
                      DecodeCase{"octal", "(\\101\\0\\7)", std::string("A\0\7", 3)},
                      DecodeCase{"line_continuation", "(a\\\r\nb)", "ab"},
                      DecodeCase{"end_of_line_reads_lf", "(a\r\nb\rc)", "a\nb\nc"},
                      DecodeCase{"hex", "<41 42\n43>", "ABC"},
                      DecodeCase{"hex_odd_digit", "<414>", "A@"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvo::detail
