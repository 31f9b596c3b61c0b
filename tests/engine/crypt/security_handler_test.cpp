// The file key from the empty user password, and from the user's and the
// owner's passwords, checked against the keys that qpdf derives for files it
// encrypted, and the object streams of those files decrypted and read; a
// password that is neither is refused.
#include "security_handler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "encrypted_fixtures.h"
#include "object_entries.h"
#include "object_index.h"
#include "object_scan.h"
#include "object_streams.h"
#include "readers.h"
#include "temp_dir.h"

namespace nelvo::detail {
namespace {

namespace fs = std::filesystem;
using nelvo::testing::quoted;
using nelvo::testing::read_file;
using nelvo::testing::run_tool;
using nelvo::testing::TempDir;
using nelvo::testing::tool_runs;

using Fixture = nelvo::testing::EncryptedFixture;
using nelvo::testing::to_hex;
const fs::path& FIXTURES = nelvo::testing::ENCRYPTED_FIXTURES;

const std::vector<Fixture>& fixtures() { return nelvo::testing::encrypted_fixtures(); }
const Fixture& fixture(std::string_view name) { return nelvo::testing::encrypted_fixture(name); }
bool opens(const Fixture& f) { return f.opens(); }

TEST(SecurityHandlerTest, FixturesCoverEveryRevisionBothWays) {
    std::map<std::int64_t, std::pair<int, int>> by_revision;  // opened, refused
    for (const Fixture& f : fixtures()) {
        auto& [opened, refused] = by_revision[f.parameters.r];
        ++(opens(f) ? opened : refused);
    }
    for (std::int64_t r = 2; r <= 6; ++r) {
        EXPECT_GT(by_revision[r].first, 0) << "no fixture of revision " << r << " opens";
        EXPECT_GT(by_revision[r].second, 0) << "no fixture of revision " << r << " is refused";
    }
}

TEST(SecurityHandlerTest, EmptyPasswordGivesTheKeyQpdfDerives) {
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        const KeyOutcome outcome = open_with_empty_password(f.parameters);
        if (opens(f)) {
            ASSERT_EQ(outcome.problem, KeyProblem::none);
            EXPECT_EQ(to_hex(outcome.key.bytes), f.key_hex);
            EXPECT_EQ(outcome.password, PasswordKind::user);
        } else {
            // A real user password: the empty one must not pass the check.
            EXPECT_EQ(outcome.problem, KeyProblem::needs_password);
            EXPECT_TRUE(outcome.key.bytes.empty());
            EXPECT_EQ(outcome.password, PasswordKind::none);
        }
    }
}

// The recorded keys are what qpdf reports for the committed files and their
// user passwords, so that keys.txt cannot drift from the fixtures.
TEST(SecurityHandlerTest, RecordedKeysAreWhatQpdfReports) {
    if (!tool_runs("qpdf --version")) GTEST_SKIP() << "qpdf is needed on the PATH";
    TempDir dir;
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        // From a file, so that no shell reads the password's bytes.
        const fs::path password = dir.path() / "password.txt";
        std::ofstream(password, std::ios::binary) << f.user_password;
        const auto run =
            run_tool(dir.path(), "qpdf --password-mode=bytes --password-file=" + quoted(password) +
                                     " --show-encryption --show-encryption-key " +
                                     quoted(FIXTURES / f.name));
        EXPECT_NE(run.output.find("Encryption key = " + f.key_hex + "\n"), std::string::npos)
            << run.output;
        if (!opens(f)) {
            const auto empty =
                run_tool(dir.path(), "qpdf --show-encryption " + quoted(FIXTURES / f.name));
            EXPECT_NE(empty.output.find("Incorrect password supplied"), std::string::npos)
                << empty.output;
        }
    }
}

// Each fixture's user password, then its owner password, gives the key qpdf
// derives, and says which of the two it was. Among them: RC4 of 40 and 128
// bits, AES-128 and AES-256 of revisions 5 and 6, passwords of UTF-8 bytes
// beyond ASCII and passwords of over 32 bytes.
TEST(SecurityHandlerTest, EachPasswordGivesTheKeyQpdfDerives) {
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        const KeyOutcome user = open_with_password(f.parameters, f.user_password);
        ASSERT_EQ(user.problem, KeyProblem::none);
        EXPECT_EQ(user.password, PasswordKind::user);
        EXPECT_EQ(to_hex(user.key.bytes), f.key_hex);

        const KeyOutcome owner = open_with_password(f.parameters, f.owner_password);
        ASSERT_EQ(owner.problem, KeyProblem::none);
        EXPECT_EQ(owner.password, PasswordKind::owner);
        EXPECT_EQ(to_hex(owner.key.bytes), f.key_hex);
        EXPECT_EQ(owner.key.streams, user.key.streams);
        EXPECT_EQ(owner.key.strings, user.key.strings);
    }
}

// The bytes past the most that a revision hashes (32 in revisions 2 to 4,
// 127 in 5 and 6) change nothing: a user who typed more still gets in.
TEST(SecurityHandlerTest, PasswordsCountUpToTheirLimit) {
    struct Case {
        const char* name;
        const char* fixture;
        bool owner;
        std::size_t kept;
    };
    const std::vector<Case> cases = {
        {"revision 4 user, 32 bytes", "r4_long_password.pdf", false, 32},
        {"revision 4 owner, 32 bytes", "r4_long_password.pdf", true, 32},
        {"revision 6 user, 127 bytes", "r6_long_password.pdf", false, 127},
        {"revision 6 owner, 127 bytes", "r6_long_password.pdf", true, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fixture& f = fixture(c.fixture);
        const std::string& password = c.owner ? f.owner_password : f.user_password;
        ASSERT_GE(password.size(), c.kept);
        const std::string longer = password.substr(0, c.kept) + " and a tail that does not count";
        const KeyOutcome outcome = open_with_password(f.parameters, longer);
        ASSERT_EQ(outcome.problem, KeyProblem::none);
        EXPECT_EQ(outcome.password, c.owner ? PasswordKind::owner : PasswordKind::user);
        EXPECT_EQ(to_hex(outcome.key.bytes), f.key_hex);
    }
}

TEST(SecurityHandlerTest, OtherPasswordsNeedTheRightOne) {
    struct Case {
        const char* name;
        const char* fixture;
        std::string password;
    };
    const std::string& long_4 = fixture("r4_long_password.pdf").user_password;
    const std::string& long_6 = fixture("r6_long_password.pdf").owner_password;
    const std::vector<Case> cases = {
        {"revision 2, empty", "r2_password.pdf", ""},
        {"revision 2, owner's case changed", "r2_password.pdf", "Owner"},
        {"revision 3, one letter more", "r3_password.pdf", "secrets"},
        {"revision 4 RC4, user password on a file without one", "r4_rc4_128.pdf", "secret"},
        {"revision 4 AES, the user's less a letter", "r4_password.pdf", "secre"},
        {"revision 4, the first 31 bytes of a long one", "r4_long_password.pdf",
         long_4.substr(0, 31)},
        {"revision 5, empty", "r5_password.pdf", ""},
        {"revision 5, one letter changed", "r5_password.pdf", "secreT"},
        {"revision 6, the owner's with a space", "r6_password.pdf", "owner "},
        {"revision 6, user password on a file without one", "r6_aes_256.pdf", "secret"},
        // The same text in Latin-1: bytes are compared, never texts.
        {"revision 6, UTF-8 text in other bytes", "r6_utf8_password.pdf",
         "Gr\xFC\xDF"
         "e, \xE6\x97\xA5\xE6\x9C\xAC"},
        {"revision 6, the first 126 bytes of a long one", "r6_long_password.pdf",
         long_6.substr(0, 126)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyOutcome outcome = open_with_password(fixture(c.fixture).parameters, c.password);
        EXPECT_EQ(outcome.problem, KeyProblem::needs_password);
        EXPECT_EQ(outcome.password, PasswordKind::none);
        EXPECT_TRUE(outcome.key.bytes.empty());
    }
}

// An /O or /OE of revision 6 cut short cannot check the owner password, and
// does not keep the user password out.
TEST(SecurityHandlerTest, ShortOwnerEntriesLeaveTheUserPassword) {
    const Fixture& f = fixture("r6_password.pdf");
    for (const auto& cut : std::vector<std::function<void(EncryptionParameters&)>>{
             [](auto& p) { p.o.resize(32); }, [](auto& p) { p.oe.resize(16); }}) {
        EncryptionParameters parameters = f.parameters;
        cut(parameters);
        EXPECT_EQ(open_with_password(parameters, f.owner_password).problem,
                  KeyProblem::needs_password);
        const KeyOutcome user = open_with_password(parameters, f.user_password);
        ASSERT_EQ(user.problem, KeyProblem::none);
        EXPECT_EQ(to_hex(user.key.bytes), f.key_hex);
    }
}

TEST(SecurityHandlerTest, MethodsFollowTheCryptFilters) {
    struct Case {
        const char* fixture;
        CryptMethod method;
    };
    for (const Case& c :
         {Case{"r2_rc4_40.pdf", CryptMethod::rc4}, Case{"r3_rc4_128.pdf", CryptMethod::rc4},
          Case{"r4_rc4_128.pdf", CryptMethod::rc4}, Case{"r4_aes_128.pdf", CryptMethod::aes_128},
          Case{"r5_aes_256.pdf", CryptMethod::aes_256},
          Case{"r6_aes_256.pdf", CryptMethod::aes_256}}) {
        SCOPED_TRACE(c.fixture);
        const KeyOutcome outcome = open_with_empty_password(fixture(c.fixture).parameters);
        ASSERT_EQ(outcome.problem, KeyProblem::none);
        EXPECT_EQ(outcome.key.streams, c.method);
        EXPECT_EQ(outcome.key.strings, c.method);
    }
}

// An object stream of a fixture, its data still encrypted.
struct RawStream {
    std::uint64_t number = 0;
    std::uint32_t generation = 0;
    std::string bytes;
    std::uint64_t count = 0;  // /N
    std::uint64_t first = 0;  // /First
    bool deflated = false;
};

std::vector<RawStream> raw_object_streams(std::string_view data) {
    const ObjectScan scan = scan_objects(data);
    const ObjectIndex index = index_objects(scan).index;
    std::vector<RawStream> streams;
    for (const DirectObject& object : find_object_streams(scan, index)) {
        const StreamExtent& extent = scan.streams[scan.stream_of(scan.objects[object.record])];
        streams.push_back(RawStream{
            object.number, object.generation,
            std::string(data.substr(extent.data_begin, extent.data_end - extent.data_begin)),
            extent.count, extent.first, extent.filter == StreamFilter::flate});
    }
    return streams;
}

// Each object stream of each fixture, decrypted with its object's key from
// the user password, must inflate to a header of number pairs that points to
// its objects.
TEST(SecurityHandlerTest, ObjectStreamsDecryptToPairsOfNumbers) {
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        const FileKey key = open_with_password(f.parameters, f.user_password).key;
        const std::vector<RawStream> streams = raw_object_streams(read_file(FIXTURES / f.name));
        ASSERT_FALSE(streams.empty());
        for (const RawStream& stream : streams) {
            ASSERT_TRUE(stream.deflated);
            // Still encrypted, the data are no zlib stream.
            const auto raw = inflate_stream(stream.bytes, MAX_INFLATED_STREAM);
            EXPECT_FALSE(raw && parse_members(*raw, stream.count, stream.first));

            const auto plain = decrypt_stream(key, stream.number, stream.generation, stream.bytes);
            ASSERT_TRUE(plain.has_value());
            const auto decoded = inflate_stream(*plain, MAX_INFLATED_STREAM);
            ASSERT_TRUE(decoded.has_value());
            const auto members = parse_members(*decoded, stream.count, stream.first);
            ASSERT_TRUE(members.has_value());
            EXPECT_EQ(members->size(), stream.count);
            EXPECT_GT(stream.count, 0u);
        }
    }
}

// The AES data of the first object stream of a fixture, and its plain text.
struct AesSample {
    FileKey key;
    std::string object_key;
    std::string cipher;
    std::string plain;
};

AesSample aes_sample(const char* name) {
    const Fixture& f = fixture(name);
    AesSample sample;
    sample.key = open_with_empty_password(f.parameters).key;
    const RawStream stream = raw_object_streams(read_file(FIXTURES / f.name)).at(0);
    sample.cipher = stream.bytes;
    sample.object_key =
        object_key(sample.key, sample.key.streams, stream.number, stream.generation);
    sample.plain = decrypt(sample.key.streams, sample.object_key, sample.cipher).value();
    return sample;
}

TEST(SecurityHandlerTest, AesDataOfDamagedStreams) {
    for (const char* name : {"r4_aes_128.pdf", "r6_aes_256.pdf"}) {
        SCOPED_TRACE(name);
        const AesSample s = aes_sample(name);
        ASSERT_EQ((s.cipher.size() - 16) % 16, 0u);
        // Padding is 1 to 16 bytes, and removed.
        EXPECT_LT(s.plain.size(), s.cipher.size() - 16);
        EXPECT_GE(s.plain.size(), s.cipher.size() - 32);
        const CryptMethod method = s.key.streams;
        // A stream that ran up to "endstream" with its line end: the bytes
        // past the last whole block are not read.
        EXPECT_EQ(decrypt(method, s.object_key, s.cipher + "\r\n"), s.plain);
        // Cut short at a block: what is there decrypts, with no padding to
        // remove (the last plain byte of that block is no count of its own).
        const std::string cut = s.cipher.substr(0, s.cipher.size() - 16);
        const auto partial = decrypt(method, s.object_key, cut);
        ASSERT_TRUE(partial.has_value());
        EXPECT_EQ(s.plain.substr(0, partial->size()), *partial);
        // The IV alone is an empty stream; less than an IV is no AES data.
        EXPECT_EQ(decrypt(method, s.object_key, s.cipher.substr(0, 16)), std::string());
        EXPECT_EQ(decrypt(method, s.object_key, s.cipher.substr(0, 15)), std::nullopt);
        EXPECT_EQ(decrypt(method, s.object_key, ""), std::nullopt);
    }
}

TEST(SecurityHandlerTest, ObjectKeysTakeNumberGenerationAndSalt) {
    const FileKey rc4 = open_with_empty_password(fixture("r3_rc4_128.pdf").parameters).key;
    const FileKey rc4_40 = open_with_empty_password(fixture("r2_rc4_40.pdf").parameters).key;
    const FileKey aes_256 = open_with_empty_password(fixture("r6_aes_256.pdf").parameters).key;
    // The file key plus five bytes, at most 16.
    EXPECT_EQ(object_key(rc4_40, CryptMethod::rc4, 7, 0).size(), 10u);
    EXPECT_EQ(object_key(rc4, CryptMethod::rc4, 7, 0).size(), 16u);
    // Only the low three bytes of the number and two of the generation count.
    EXPECT_EQ(object_key(rc4, CryptMethod::rc4, 7, 0),
              object_key(rc4, CryptMethod::rc4, 7 + (std::uint64_t{1} << 24), 0));
    EXPECT_EQ(object_key(rc4, CryptMethod::rc4, 7, 3),
              object_key(rc4, CryptMethod::rc4, 7, 3 + (1 << 16)));
    EXPECT_NE(object_key(rc4, CryptMethod::rc4, 7, 0), object_key(rc4, CryptMethod::rc4, 8, 0));
    EXPECT_NE(object_key(rc4, CryptMethod::rc4, 7, 0), object_key(rc4, CryptMethod::rc4, 7, 1));
    EXPECT_NE(object_key(rc4, CryptMethod::rc4, 7, 0), object_key(rc4, CryptMethod::aes_128, 7, 0));
    // AES-256 uses the file key for every object.
    EXPECT_EQ(object_key(aes_256, CryptMethod::aes_256, 7, 0), aes_256.bytes);
    EXPECT_EQ(object_key(aes_256, CryptMethod::aes_256, 9, 2), aes_256.bytes);
}

TEST(SecurityHandlerTest, IdentityFiltersLeaveDataAsTheyAre) {
    // Streams through /Identity while strings stay AES-encrypted: the key is
    // the same, and stream data pass unchanged.
    EncryptionParameters parameters = fixture("r4_aes_128.pdf").parameters;
    parameters.stream_filter = "Identity";
    KeyOutcome outcome = open_with_empty_password(parameters);
    ASSERT_EQ(outcome.problem, KeyProblem::none);
    EXPECT_EQ(to_hex(outcome.key.bytes), fixture("r4_aes_128.pdf").key_hex);
    EXPECT_EQ(outcome.key.streams, CryptMethod::identity);
    EXPECT_EQ(outcome.key.strings, CryptMethod::aes_128);
    EXPECT_EQ(decrypt_stream(outcome.key, 5, 0, "x\x9c stays"), "x\x9c stays");

    parameters = fixture("r6_aes_256.pdf").parameters;
    parameters.string_filter = "None";
    outcome = open_with_empty_password(parameters);
    ASSERT_EQ(outcome.problem, KeyProblem::none);
    EXPECT_EQ(outcome.key.streams, CryptMethod::aes_256);
    EXPECT_EQ(outcome.key.strings, CryptMethod::identity);
}

TEST(SecurityHandlerTest, ParametersThatDoNotFit) {
    struct Case {
        const char* name;
        const char* fixture;
        std::function<void(EncryptionParameters&)> change;
        KeyProblem problem;
    };
    const std::vector<Case> cases = {
        {"another handler", "r3_rc4_128.pdf", [](auto& p) { p.filter = "Adobe.PubSec"; },
         KeyProblem::unsupported},
        {"no filter", "r3_rc4_128.pdf", [](auto& p) { p.filter.clear(); }, KeyProblem::unsupported},
        {"unpublished V 3", "r3_rc4_128.pdf", [](auto& p) { p.v = 3; }, KeyProblem::unsupported},
        {"revision 7", "r6_aes_256.pdf", [](auto& p) { p.r = 7; }, KeyProblem::unsupported},
        {"revision 6 with V 4", "r6_aes_256.pdf", [](auto& p) { p.v = 4; },
         KeyProblem::unsupported},
        {"revision 4 with V 2", "r4_rc4_128.pdf", [](auto& p) { p.v = 2; },
         KeyProblem::unsupported},
        {"AESV3 under V 4", "r4_aes_128.pdf", [](auto& p) { p.stream_filter = "AESV3"; },
         KeyProblem::unsupported},
        {"AESV2 under V 5", "r6_aes_256.pdf", [](auto& p) { p.string_filter = "AESV2"; },
         KeyProblem::unsupported},
        {"unknown method", "r4_aes_128.pdf", [](auto& p) { p.stream_filter = "Rot13"; },
         KeyProblem::unsupported},
        {"short U", "r3_rc4_128.pdf", [](auto& p) { p.u.resize(31); }, KeyProblem::malformed},
        {"short O", "r2_rc4_40.pdf", [](auto& p) { p.o.resize(20); }, KeyProblem::malformed},
        {"U of revision 6 without salts", "r6_aes_256.pdf", [](auto& p) { p.u.resize(32); },
         KeyProblem::malformed},
        {"short UE", "r5_aes_256.pdf", [](auto& p) { p.ue.resize(16); }, KeyProblem::malformed},
        {"length not whole bytes", "r3_rc4_128.pdf", [](auto& p) { p.length = 100; },
         KeyProblem::malformed},
        {"length above 128", "r3_rc4_128.pdf", [](auto& p) { p.length = 256; },
         KeyProblem::malformed},
        {"AES with a 40-bit key", "r4_aes_128.pdf", [](auto& p) { p.length = 40; },
         KeyProblem::malformed},
        // Wrong values that the check against /U catches.
        {"another P", "r3_rc4_128.pdf", [](auto& p) { p.p = -3904; }, KeyProblem::needs_password},
        {"another ID", "r4_aes_128.pdf", [](auto& p) { p.file_id = "0123456789abcdef"; },
         KeyProblem::needs_password},
        {"ID lost", "r2_rc4_40.pdf", [](auto& p) { p.file_id.clear(); },
         KeyProblem::needs_password},
        {"metadata flag changed", "r4_aes_cleartext.pdf",
         [](auto& p) { p.encrypt_metadata = true; }, KeyProblem::needs_password},
        {"revision 5 read as 6", "r5_aes_256.pdf", [](auto& p) { p.r = 6; },
         KeyProblem::needs_password},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncryptionParameters parameters = fixture(c.fixture).parameters;
        c.change(parameters);
        const KeyOutcome outcome = open_with_empty_password(parameters);
        EXPECT_EQ(outcome.problem, c.problem);
        EXPECT_TRUE(outcome.key.bytes.empty());
    }
}

TEST(SecurityHandlerTest, LongerStringsAreReadToTheirSize) {
    // Some producers pad /O, /U and /UE to 127 bytes; only the head counts.
    for (const char* name : {"r3_rc4_128.pdf", "r6_aes_256.pdf"}) {
        SCOPED_TRACE(name);
        EncryptionParameters parameters = fixture(name).parameters;
        parameters.o.resize(127, '\0');
        parameters.u.resize(127, '\0');
        parameters.ue.resize(parameters.ue.empty() ? 0 : 127, '\0');
        const KeyOutcome outcome = open_with_empty_password(parameters);
        ASSERT_EQ(outcome.problem, KeyProblem::none);
        EXPECT_EQ(to_hex(outcome.key.bytes), fixture(name).key_hex);
    }
}

}  // namespace
}  // namespace nelvo::detail
