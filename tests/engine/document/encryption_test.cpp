// The /Encrypt dictionary read as PDF syntax: from qpdf's encrypted files it
// must give what qpdf itself reads there, and crafted dictionaries show each
// rule of its strings, numbers and crypt filters.
#include "encryption.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "document.h"
#include "encrypted_fixtures.h"
#include "expected_notes.h"
#include "messages.h"
#include "object_index.h"
#include "object_scan.h"
#include "repair_plan.h"
#include "temp_dir.h"

namespace nelvo::detail {
namespace {

using nelvo::testing::encrypted_fixtures;
using nelvo::testing::ENCRYPTED_FIXTURES;
using nelvo::testing::EncryptedFixture;
using nelvo::testing::read_file;
using nelvo::testing::to_hex;

// The parameters of the handler that the file's trailers name.
std::optional<EncryptionParameters> read_from(std::string_view data) {
    const ObjectScan scan = scan_objects(data);
    const ObjectIndex index = index_objects(scan).index;
    const Definitions definitions(scan, index, nullptr);
    const EncryptionCheck encryption = check_encryption(definitions);
    if (!encryption.encrypt) return std::nullopt;
    const ScannedObject* handler = definitions.find(encryption.encrypt->number);
    if (handler == nullptr) return std::nullopt;
    return read_encryption_parameters(data, scan, *handler, encryption.file_id);
}

void expect_same(const EncryptionParameters& read, const EncryptionParameters& expected) {
    EXPECT_EQ(read.filter, expected.filter);
    EXPECT_EQ(read.v, expected.v);
    EXPECT_EQ(read.r, expected.r);
    EXPECT_EQ(read.length, expected.length);
    EXPECT_EQ(read.p, expected.p);
    EXPECT_EQ(read.encrypt_metadata, expected.encrypt_metadata);
    EXPECT_EQ(read.stream_filter, expected.stream_filter);
    EXPECT_EQ(read.string_filter, expected.string_filter);
    EXPECT_EQ(to_hex(read.o), to_hex(expected.o));
    EXPECT_EQ(to_hex(read.u), to_hex(expected.u));
    EXPECT_EQ(to_hex(read.oe), to_hex(expected.oe));
    EXPECT_EQ(to_hex(read.ue), to_hex(expected.ue));
    EXPECT_EQ(to_hex(read.perms), to_hex(expected.perms));
    EXPECT_EQ(to_hex(read.file_id), to_hex(expected.file_id));
}

TEST(EncryptionParametersTest, ReadAsQpdfReadsThem) {
    ASSERT_FALSE(encrypted_fixtures().empty());
    for (const EncryptedFixture& fixture : encrypted_fixtures()) {
        SCOPED_TRACE(fixture.name);
        const auto read = read_from(read_file(ENCRYPTED_FIXTURES / fixture.name));
        ASSERT_TRUE(read.has_value());
        expect_same(*read, fixture.parameters);
    }
}

// A handler's dictionary as object 4 of a file whose trailer names it.
std::string file_with(const std::string& dictionary, const std::string& id) {
    return "%PDF-1.7\n4 0 obj\n" + dictionary + "\nendobj\ntrailer\n<< /Root 1 0 R /Encrypt 4 0 R" +
           (id.empty() ? "" : " /ID " + id) + " >>\n";
}

struct DictionaryCase {
    const char* name;
    std::string dictionary;
    std::string id;
    std::function<void(EncryptionParameters&)> expected;  // from the defaults
};

class EncryptionDictionaryTest : public ::testing::TestWithParam<DictionaryCase> {};

TEST_P(EncryptionDictionaryTest, ReadsEachEntry) {
    const auto read = read_from(file_with(GetParam().dictionary, GetParam().id));
    ASSERT_TRUE(read.has_value());
    EncryptionParameters expected;
    expected.filter = "Standard";
    GetParam().expected(expected);
    expect_same(*read, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EncryptionDictionaryTest,
    ::testing::Values(
        DictionaryCase{"numbers", "<< /Filter /Standard /V 2 /R 3 /Length 128 /P -3904 >>", "",
                       [](auto& p) {
                           p.v = 2;
                           p.r = 3;
                           p.length = 128;
                           p.p = -3904;
                       }},
        // A stray token in place of a value: that key is left out, as the
        // scan and the copy leave it out.
        DictionaryCase{"stray_value", "<< /Filter /Standard /V 2 /Length foo /R 3 >>", "",
                       [](auto& p) {
                           p.v = 2;
                           p.r = 3;
                       }},
        // Some producers write /P as the unsigned value of its 32 bits.
        DictionaryCase{"unsigned_p", "<< /Filter /Standard /P 4294967292 >>", "",
                       [](auto& p) { p.p = -4; }},
        DictionaryCase{"literal_strings", R"(<< /Filter /Standard /O (\050a\)b\\c\r\101) >>)", "",
                       [](auto& p) { p.o = "(a)b\\c\rA"; }},
        DictionaryCase{"hex_strings", "<< /Filter /Standard /U <41 42 4> /UE <00ff> >>", "",
                       [](auto& p) {
                           p.u = "AB@";
                           p.ue = std::string("\0\xFF", 2);
                       }},
        DictionaryCase{"metadata_in_the_clear", "<< /Filter /Standard /EncryptMetadata false >>",
                       "", [](auto& p) { p.encrypt_metadata = false; }},
        DictionaryCase{"crypt_filters_that_differ",
                       "<< /Filter /Standard /V 4 /StmF /S1 /StrF /S2 /CF << /S1 << /CFM /AESV2 "
                       ">> /S2 << /CFM /V2 >> >> >>",
                       "",
                       [](auto& p) {
                           p.v = 4;
                           p.stream_filter = "AESV2";
                           p.string_filter = "V2";
                       }},
        DictionaryCase{"identity_and_absent",
                       "<< /Filter /Standard /V 5 /StmF /Identity /CF << /Identity << /CFM "
                       "/AESV3 >> >> >>",
                       "", [](auto& p) { p.v = 5; }},
        // A filter that /CF lacks, or that names no method, decrypts nothing.
        DictionaryCase{"filters_without_method",
                       "<< /Filter /Standard /V 4 /StmF /Lost /StrF /Bare /CF << /Bare << "
                       "/Length 16 >> >> >>",
                       "",
                       [](auto& p) {
                           p.v = 4;
                           p.stream_filter = "None";
                           p.string_filter = "None";
                       }},
        DictionaryCase{"hex_id", "<< /Filter /Standard >>", "[<0A1B> <2c3d>]",
                       [](auto& p) { p.file_id = "\x0A\x1B"; }},
        DictionaryCase{"literal_id", "<< /Filter /Standard >>", "[(ab)(cd)]",
                       [](auto& p) { p.file_id = "ab"; }},
        // Values of the wrong kind count as absent.
        DictionaryCase{"wrong_kinds",
                       "<< /Filter /Standard /V (4) /R /Six /O 12 /EncryptMetadata 0 >>", "",
                       [](auto&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the security handler's object lies in one of qpdf's files: from its
// header to the end of its "endobj".
struct HandlerSpan {
    std::size_t begin = 0;
    std::size_t filter = 0;  // of "/Filter /Standard"
    std::size_t end = 0;
};

HandlerSpan handler_span(const std::string& pdf) {
    HandlerSpan span;
    span.filter = pdf.find("/Filter /Standard");
    span.begin = pdf.rfind('\n', pdf.rfind(" obj", span.filter)) + 1;
    span.end = pdf.find("endobj", span.filter) + 6;
    return span;
}

struct KeyLostCase {
    const char* name;
    std::vector<const char*> fixtures;
    std::function<std::string(const std::string&, const HandlerSpan&)> damage;
    friend void PrintTo(const KeyLostCase& c, std::ostream* os) { *os << c.name; }
};

class KeyLostTest : public ::testing::TestWithParam<KeyLostCase> {};

// Every trace of the encryption refuses the file when its key information
// cannot be read whole: a copy without /Encrypt would show each string and
// stream as noise. qpdf writes the handler just before the cross-reference
// stream that names it, so a cut inside the handler loses that stream too.
TEST_P(KeyLostTest, RefusedWithTheKeyLostNote) {
    for (const char* fixture : GetParam().fixtures) {
        SCOPED_TRACE(fixture);
        const std::string pdf = read_file(ENCRYPTED_FIXTURES / fixture);
        const HandlerSpan span = handler_span(pdf);
        ASSERT_NE(span.filter, std::string::npos);
        const RepairPlan plan = plan_repair(GetParam().damage(pdf, span));
        EXPECT_EQ(plan.outcome, Outcome::not_repaired);
        EXPECT_THAT(messages::note_texts(plan), ::testing::ElementsAre(expected::encrypted_note()));
        EXPECT_TRUE(plan.suffix.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Damage, KeyLostTest,
    ::testing::Values(KeyLostCase{"cut_after_the_standard_filter",
                                  {"r3_rc4_128.pdf", "r4_aes_128.pdf"},
                                  [](const std::string& pdf, const HandlerSpan& span) {
                                      return pdf.substr(0, span.filter + 18);
                                  }},
                      // Before /O and /U: what is left of the handler is its filter.
                      KeyLostCase{"cut_inside_the_owner_string",
                                  {"r3_rc4_128.pdf", "r4_aes_128.pdf"},
                                  [](const std::string& pdf, const HandlerSpan& span) {
                                      return pdf.substr(0, pdf.find("/O <", span.filter) + 10);
                                  }},
                      // qpdf writes /CF first: the cut leaves no /Filter.
                      KeyLostCase{"cut_inside_the_crypt_filters",
                                  {"r4_aes_128.pdf"},
                                  [](const std::string& pdf, const HandlerSpan& span) {
                                      return pdf.substr(0, pdf.find("/CFM", span.begin));
                                  }},
                      KeyLostCase{"cut_before_the_handler_ends",
                                  {"r3_rc4_128.pdf", "r4_aes_128.pdf"},
                                  [](const std::string& pdf, const HandlerSpan& span) {
                                      return pdf.substr(0, span.end - 6);
                                  }},
                      KeyLostCase{"cut_after_the_handler",
                                  {"r3_rc4_128.pdf", "r4_aes_128.pdf"},
                                  [](const std::string& pdf, const HandlerSpan& span) {
                                      return pdf.substr(0, span.end + 1);
                                  }},
                      // The cross-reference stream that names it intact.
                      KeyLostCase{"handler_lost",
                                  {"r3_rc4_128.pdf", "r4_aes_128.pdf"},
                                  [](std::string pdf, const HandlerSpan& span) {
                                      return pdf.replace(span.begin, span.end - span.begin,
                                                         std::string(span.end - span.begin, ' '));
                                  }},
                      KeyLostCase{"handler_damaged",
                                  {"r3_rc4_128.pdf", "r4_aes_128.pdf"},
                                  [](std::string pdf, const HandlerSpan& span) {
                                      return pdf.replace(pdf.find("/O <", span.filter), 4, "/O (");
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncryptionParametersTest, NothingWhenTheHandlerIsNoDictionary) {
    const std::string data = "%PDF-1.7\n4 0 obj\n(text)\nendobj\n";
    const ObjectScan scan = scan_objects(data);
    ASSERT_FALSE(scan.objects.empty());
    EXPECT_EQ(read_encryption_parameters(data, scan, scan.objects.front(), ""), std::nullopt);
}

}  // namespace
}  // namespace nelvo::detail
