// The file key from the empty user password, checked against the keys that
// qpdf derives for files it encrypted, and the object streams of those files
// decrypted and read; files with a real user password are refused.
#include "security_handler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

// Loads the recorded parameters and keys of encrypted PDF fixtures, runs the engine's key
// derivation on them and decrypts their object streams. load_fixtures parses keys.txt, fixtures()
// keeps the result for the whole run, and the tests either walk that list or copy one fixture's
// parameters and change a value. The recorded key alone decides whether a fixture counts as
// openable, so the expectation does not lean on the code under test. Tests that need stream data
// scan the file, index the scan and then find its object streams, in that order, because each step
// takes the result of the one before.
const fs::path FIXTURES = fs::path(NELVO_TEST_DATA_DIR) / "encrypted";

// Takes two digits per step and drops an odd last one, so "4f0" gives the single byte 0x4F.
// Testing k + 1 against the size also lets empty text and a lone "-" give an empty string. Text
// that is no hex number makes stoi throw.
std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(k, 2)), nullptr, 16));
    }
    return bytes;
}

// Writes lower-case digits, and the tests compare the result as text, so keys.txt must hold its
// keys in lower case too.
std::string to_hex(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    // The loop variable is unsigned so that the shift gives an index from 0 to 15: 0x9C becomes
    // '9' and 'c'. A signed char would be negative there and index before the table.
    for (const unsigned char c : bytes) {
        hex += DIGITS[c >> 4];
        hex += DIGITS[c & 0x0F];
    }
    return hex;
}

// One line of keys.txt: what make_fixtures.sh read from a fixture with qpdf.
struct Fixture {
    // The file's name under FIXTURES, which is also what fixture() looks up.
    std::string name;
    EncryptionParameters parameters;
    std::string key_hex;  // "-" when the empty password does not open it
};

// A line is a file name followed by name=value fields parted by blanks. When the file cannot be
// opened the list is empty, which FixturesCoverEveryRevisionBothWays then reports, since loops
// over an empty list would pass.
std::vector<Fixture> load_fixtures() {
    std::ifstream in(FIXTURES / "keys.txt");
    std::vector<Fixture> fixtures;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Fixture fixture;
        fields >> fixture.name;
        std::map<std::string, std::string> values;
        for (std::string field; fields >> field;) {
            // Splits at the first '=', so a value may hold further ones.
            const std::size_t equals = field.find('=');
            values[field.substr(0, equals)] = field.substr(equals + 1);
        }
        EncryptionParameters& p = fixture.parameters;
        // operator[] yields an empty string for a field that the line lacks, so absent strings
        // read as empty. V, R and P have to be there, because stoll and stol throw on empty text.
        p.filter = values["Filter"];
        p.v = std::stoll(values["V"]);
        p.r = std::stoll(values["R"]);
        // An absent length becomes 0 here instead of making stoll throw.
        p.length = values["Length"].empty() ? 0 : std::stoll(values["Length"]);
        // Narrowing to 32 signed bits makes both spellings of the permissions equal: where long
        // has 64 bits, 4294963392 and -3904 both give -3904.
        p.p = static_cast<std::int32_t>(std::stol(values["P"]));
        // Anything but "false" counts as true, also an absent field, as true is the default in
        // PDF.
        p.encrypt_metadata = values["EncryptMetadata"] != "false";
        // A "-" leaves the member as EncryptionParameters sets it up, which keeps "no such entry"
        // apart from a filter with a name.
        if (values["StmF"] != "-") p.stream_filter = values["StmF"];
        if (values["StrF"] != "-") p.string_filter = values["StrF"];
        p.o = from_hex(values["O"]);
        p.u = from_hex(values["U"]);
        p.oe = from_hex(values["OE"]);
        p.ue = from_hex(values["UE"]);
        p.perms = from_hex(values["Perms"]);
        p.file_id = from_hex(values["ID"]);
        fixture.key_hex = values["key"];
        fixtures.push_back(std::move(fixture));
    }
    return fixtures;
}

// Loads on the first call, inside a test, so that an exception from a bad line is reported as that
// test's failure and not thrown before main. The references handed out stay valid until the
// program ends.
const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> loaded = load_fixtures();
    return loaded;
}

// Returns the first entry of that name. For an unknown name the test is marked as failed but goes
// on, so a default Fixture that lives as long as the program stands in for the missing one.
const Fixture& fixture(std::string_view name) {
    for (const Fixture& f : fixtures()) {
        if (f.name == name) return f;
    }
    ADD_FAILURE() << name << " is not in keys.txt";
    static const Fixture none;
    return none;
}

bool opens(const Fixture& f) { return f.key_hex != "-"; }

// Guards the tests that loop over the fixtures: without an opened and a refused file of a
// revision, those would pass without having tried it.
TEST(SecurityHandlerTest, FixturesCoverEveryRevisionBothWays) {
    std::map<std::int64_t, std::pair<int, int>> by_revision;  // opened, refused
    for (const Fixture& f : fixtures()) {
        auto& [opened, refused] = by_revision[f.parameters.r];
        // The conditional yields one of the two counters itself, not a copy, and both are
        // references into the map, where a new revision starts at zero for each.
        ++(opens(f) ? opened : refused);
    }
    for (std::int64_t r = 2; r <= 6; ++r) {
        EXPECT_GT(by_revision[r].first, 0) << "no fixture of revision " << r << " opens";
        EXPECT_GT(by_revision[r].second, 0) << "no fixture of revision " << r << " is refused";
    }
}

// The trace names the fixture in a failure. A wrong outcome for a file that should open ends the
// whole test, since comparing its key would tell nothing more.
TEST(SecurityHandlerTest, EmptyPasswordGivesTheKeyQpdfDerives) {
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        const KeyOutcome outcome = open_with_empty_password(f.parameters);
        if (opens(f)) {
            ASSERT_EQ(outcome.problem, KeyProblem::none);
            EXPECT_EQ(to_hex(outcome.key.bytes), f.key_hex);
        } else {
            // A real user password: the empty one must not pass the check.
            EXPECT_EQ(outcome.problem, KeyProblem::needs_password);
            // A refusal must come without key bytes, so that nothing can be decrypted with a key
            // that failed its check.
            EXPECT_TRUE(outcome.key.bytes.empty());
        }
    }
}

// The recorded keys are what qpdf reports for the committed files, so that
// keys.txt cannot drift from the fixtures.
TEST(SecurityHandlerTest, RecordedKeysAreWhatQpdfReports) {
    if (!tool_runs("qpdf --version")) GTEST_SKIP() << "qpdf is needed on the PATH";
    TempDir dir;
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        // Success is read from the text that the run printed; its exit status is not looked at
        // here.
        const auto run = run_tool(dir.path(), "qpdf --show-encryption --show-encryption-key " +
                                                  quoted(FIXTURES / f.name));
        if (opens(f)) {
            // The line end belongs to the search: without it, a recorded key that is only the
            // beginning of the reported one would be found as well.
            EXPECT_NE(run.output.find("Encryption key = " + f.key_hex + "\n"), std::string::npos)
                << run.output;
        } else {
            EXPECT_NE(run.output.find("Incorrect password supplied"), std::string::npos)
                << run.output;
        }
    }
}

// The two files of revision 4 show that the revision alone does not settle the method: one gives
// RC4 and the other AES-128.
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

// Where an object stream's data lie, as the scan found them.
struct FoundData {
    // A view into the file's data, which must outlive it.
    std::string_view bytes;
    bool deflated = false;
    std::uint64_t count = 0;
    std::uint64_t first = 0;
};

// The stream's record indexes scan.objects, and that object's stream number indexes scan.streams,
// so `stream` must come from the same scan. An object without a stream, or one whose extent is not
// confirmed, gives nothing.
std::optional<FoundData> stream_data(std::string_view data, const ObjectScan& scan,
                                     const IndexedObject& stream) {
    const ScannedObject& object = scan.objects[stream.record];
    if (object.stream == NO_STREAM) return std::nullopt;
    const StreamExtent& extent = scan.streams[object.stream];
    if (!extent.confirmed) return std::nullopt;
    return FoundData{data.substr(extent.data_begin, extent.data_end - extent.data_begin),
                     extent.filter == StreamFilter::flate, extent.count, extent.first};
}

// Each object stream of each fixture, decrypted with its object's key, must
// inflate to a header of number pairs that points to its objects.
TEST(SecurityHandlerTest, ObjectStreamsDecryptToPairsOfNumbers) {
    for (const Fixture& f : fixtures()) {
        if (!opens(f)) continue;
        SCOPED_TRACE(f.name);
        const std::string data = read_file(FIXTURES / f.name);
        const FileKey key = open_with_empty_password(f.parameters).key;
        const ObjectScan scan = scan_objects(data);
        const ObjectIndex index = index_objects(scan).index;
        const std::vector<IndexedObject> streams = find_object_streams(scan, index);
        // Without this, a fixture in which no object stream was found would pass unread.
        ASSERT_FALSE(streams.empty());
        for (const IndexedObject& stream : streams) {
            const auto found = stream_data(data, scan, stream);
            ASSERT_TRUE(found.has_value());
            ASSERT_TRUE(found->deflated);
            // Still encrypted, the data are no zlib stream.
            const auto raw = inflate_stream(found->bytes, MAX_INFLATED_STREAM);
            // Fails only when the encrypted bytes both inflate and parse. Bytes that happen to
            // inflate are tolerated as long as no members come out of them.
            EXPECT_FALSE(raw && parse_members(*raw, found->count, found->first));

            const auto plain = decrypt_stream(key, stream.number, stream.generation, found->bytes);
            ASSERT_TRUE(plain.has_value());
            // Decryption comes before inflating, because a PDF writer compresses a stream first
            // and encrypts the result.
            const auto decoded = inflate_stream(*plain, MAX_INFLATED_STREAM);
            ASSERT_TRUE(decoded.has_value());
            const auto members = parse_members(*decoded, found->count, found->first);
            ASSERT_TRUE(members.has_value());
            EXPECT_EQ(members->size(), found->count);
            // With a count of zero the comparison of sizes above would hold without a single pair
            // read.
            EXPECT_GT(found->count, 0u);
        }
    }
}

// The AES data of the first object stream of a fixture, and its plain text.
struct AesSample {
    FileKey key;
    // Kept beside the file key so that the tests can call decrypt directly with damaged data.
    std::string object_key;
    // Begins with the 16-byte IV, followed by the encrypted blocks.
    std::string cipher;
    std::string plain;
};

// Follows the same steps as the test above, but for one stream. A fixture without object streams
// makes at(0) throw, and data that do not decrypt make value() throw; both end the calling test as
// failed.
AesSample aes_sample(const char* name) {
    const Fixture& f = fixture(name);
    const std::string data = read_file(FIXTURES / f.name);
    AesSample sample;
    sample.key = open_with_empty_password(f.parameters).key;
    const ObjectScan scan = scan_objects(data);
    const ObjectIndex index = index_objects(scan).index;
    const IndexedObject stream = find_object_streams(scan, index).at(0);
    // Copied, because the view points into `data`, which ends with this function.
    sample.cipher = std::string(stream_data(data, scan, stream)->bytes);
    sample.object_key =
        object_key(sample.key, sample.key.streams, stream.number, stream.generation);
    sample.plain = decrypt(sample.key.streams, sample.object_key, sample.cipher).value();
    return sample;
}

TEST(SecurityHandlerTest, AesDataOfDamagedStreams) {
    for (const char* name : {"r4_aes_128.pdf", "r6_aes_256.pdf"}) {
        SCOPED_TRACE(name);
        const AesSample s = aes_sample(name);
        // Behind the IV there must be whole blocks, or cutting 16 bytes off below would not end at
        // a block.
        ASSERT_EQ((s.cipher.size() - 16) % 16, 0u);
        // Padding is 1 to 16 bytes, and removed.
        EXPECT_LT(s.plain.size(), s.cipher.size() - 16);
        // As an example, 20 plain bytes are padded to 32 and make 48 with the IV: 20 is below 48 -
        // 16 = 32 and not below 48 - 32 = 16.
        EXPECT_GE(s.plain.size(), s.cipher.size() - 32);
        const CryptMethod method = s.key.streams;
        // A stream that ran up to "endstream" with its line end: the bytes
        // past the last whole block are not read.
        EXPECT_EQ(decrypt(method, s.object_key, s.cipher + "\r\n"), s.plain);
        // Cut short at a block: what is there decrypts, with no padding to
        // remove (the last plain byte of that block is no count of its own).
        const std::string cut = s.cipher.substr(0, s.cipher.size() - 16);
        // With those 20 plain bytes, the cut leaves the IV and one block, whose 16 bytes are the
        // first 16 of the plain text. The comparison below takes the length from the result, so it
        // asks for a prefix.
        const auto partial = decrypt(method, s.object_key, cut);
        ASSERT_TRUE(partial.has_value());
        EXPECT_EQ(s.plain.substr(0, partial->size()), *partial);
        // The IV alone is an empty stream; less than an IV is no AES data.
        EXPECT_EQ(decrypt(method, s.object_key, s.cipher.substr(0, 16)), std::string());
        EXPECT_EQ(decrypt(method, s.object_key, s.cipher.substr(0, 15)), std::nullopt);
        EXPECT_EQ(decrypt(method, s.object_key, ""), std::nullopt);
    }
}

// Compares derived keys with each other, not with recorded ones: which inputs change the key,
// which do not, and how long it is.
TEST(SecurityHandlerTest, ObjectKeysTakeNumberGenerationAndSalt) {
    const FileKey rc4 = open_with_empty_password(fixture("r3_rc4_128.pdf").parameters).key;
    const FileKey rc4_40 = open_with_empty_password(fixture("r2_rc4_40.pdf").parameters).key;
    const FileKey aes_256 = open_with_empty_password(fixture("r6_aes_256.pdf").parameters).key;
    // The file key plus five bytes, at most 16.
    EXPECT_EQ(object_key(rc4_40, CryptMethod::rc4, 7, 0).size(), 10u);
    // 16 bytes and five would be 21, so the limit of 16 applies here, while the 40-bit key above
    // gives 5 + 5 = 10.
    EXPECT_EQ(object_key(rc4, CryptMethod::rc4, 7, 0).size(), 16u);
    // Only the low three bytes of the number and two of the generation count.
    EXPECT_EQ(object_key(rc4, CryptMethod::rc4, 7, 0),
              object_key(rc4, CryptMethod::rc4, 7 + (std::uint64_t{1} << 24), 0));
    // 3 + 65536 is 0x10003, whose low two bytes are again 3.
    EXPECT_EQ(object_key(rc4, CryptMethod::rc4, 7, 3),
              object_key(rc4, CryptMethod::rc4, 7, 3 + (1 << 16)));
    EXPECT_NE(object_key(rc4, CryptMethod::rc4, 7, 0), object_key(rc4, CryptMethod::rc4, 8, 0));
    EXPECT_NE(object_key(rc4, CryptMethod::rc4, 7, 0), object_key(rc4, CryptMethod::rc4, 7, 1));
    // Number and generation are the same, so the difference comes from the salt that AES adds to
    // the hashed bytes.
    EXPECT_NE(object_key(rc4, CryptMethod::rc4, 7, 0), object_key(rc4, CryptMethod::aes_128, 7, 0));
    // AES-256 uses the file key for every object.
    EXPECT_EQ(object_key(aes_256, CryptMethod::aes_256, 7, 0), aes_256.bytes);
    EXPECT_EQ(object_key(aes_256, CryptMethod::aes_256, 9, 2), aes_256.bytes);
}

TEST(SecurityHandlerTest, IdentityFiltersLeaveDataAsTheyAre) {
    // Streams through /Identity while strings stay AES-encrypted: the key is
    // the same, and stream data pass unchanged.
    EncryptionParameters parameters = fixture("r4_aes_128.pdf").parameters;
    // Changes the local copy; the shared fixture keeps its own filter and still serves the other
    // tests.
    parameters.stream_filter = "Identity";
    KeyOutcome outcome = open_with_empty_password(parameters);
    ASSERT_EQ(outcome.problem, KeyProblem::none);
    EXPECT_EQ(to_hex(outcome.key.bytes), fixture("r4_aes_128.pdf").key_hex);
    EXPECT_EQ(outcome.key.streams, CryptMethod::identity);
    EXPECT_EQ(outcome.key.strings, CryptMethod::aes_128);
    // The space after \x9c ends the escape; a hex digit in its place would be read as part of it.
    EXPECT_EQ(decrypt_stream(outcome.key, 5, 0, "x\x9c stays"), "x\x9c stays");

    parameters = fixture("r6_aes_256.pdf").parameters;
    // The other way round, with strings left alone and streams still encrypted; "None" has the
    // same effect as "Identity".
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
        // Applied to a copy of the fixture's parameters, so the cases do not affect each other.
        std::function<void(EncryptionParameters&)> change;
        KeyProblem problem;
    };
    // Each case changes one value of a fixture that opens unchanged, so the problem reported can
    // be put down to that value. A length of 100 bits, for instance, is 12.5 bytes and so
    // malformed, while another P has a valid form and fails only when the derived key is checked.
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
        // The RC4 fixture has no /UE, and it must stay empty there: filling it up would add a
        // string that the file does not have.
        parameters.ue.resize(parameters.ue.empty() ? 0 : 127, '\0');
        const KeyOutcome outcome = open_with_empty_password(parameters);
        ASSERT_EQ(outcome.problem, KeyProblem::none);
        EXPECT_EQ(to_hex(outcome.key.bytes), fixture(name).key_hex);
    }
}

}  // namespace
}  // namespace nelvo::detail
