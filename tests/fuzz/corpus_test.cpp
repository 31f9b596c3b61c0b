// Every committed fuzz case and test fixture, through the repair and the
// invariants of its copy: what the fuzzer once broke stays fixed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "copy_invariants.h"
#include "definitions.h"
#include "encryption.h"
#include "entries_difference.h"
#include "messages.h"
#include "object_entries.h"
#include "object_index.h"
#include "object_scan.h"
#include "object_stream_pdf.h"
#include "page_needs.h"
#include "read_in_pieces.h"
#include "repair_plan.h"
#include "scan_difference.h"
#include "stream_data.h"
#include "xref_table.h"

namespace nelvo::testing {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> corpus_files() {
    std::vector<fs::path> files;
    for (const fs::path& folder :
         {fs::path(NELVO_FUZZ_CORPUS_DIR), fs::path(NELVO_TEST_DATA_DIR),
          fs::path(NELVO_TEST_DATA_DIR) / "objstm", fs::path(NELVO_TEST_DATA_DIR) / "encrypted"}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string test_name(const ::testing::TestParamInfo<fs::path>& info) {
    std::string name =
        info.param.parent_path().filename().string() + "_" + info.param.filename().string();
    std::replace_if(
        name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    return name;
}

// A test of one listed file, its bytes read first.
class ListedFileTest : public ::testing::TestWithParam<fs::path> {
protected:
    void SetUp() override {
        std::ifstream in(GetParam(), std::ios::binary);
        ASSERT_TRUE(in) << GetParam();
        input.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string input;
};

class CorpusTest : public ListedFileTest {};

TEST_P(CorpusTest, RepairKeepsTheInvariantsOfTheCopy) {
    const detail::RepairPlan plan = detail::plan_repair(input);
    EXPECT_EQ(copy_invariant_fault(input, plan), "");
}

// Read through a file's kind of source, in pieces from a few bytes to a few
// KiB, so that values, headers, keywords and searched markers fall across
// the boundaries of the pieces: the plan stays the same.
TEST_P(CorpusTest, ReadInPiecesPlansAsInMemory) {
    const detail::RepairPlan in_memory = detail::plan_repair(input);
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{4099}}) {
        EXPECT_EQ(plan_difference(in_memory, plan_read_in_pieces(input, piece)), "")
            << "pieces of " << piece;
    }
}

// The steps after the scan that share their work out among threads, made to
// do so on every file: what the pages need walked from a few seeds a
// thread, the stream data checked on threads however little there is, the
// entries of the table or the stream written a few a thread. The plan stays
// the same.
TEST_P(CorpusTest, DocumentStepsOnThreadsPlanAsOnOne) {
    const detail::RepairPlan one = detail::plan_repair(input);
    for (const std::size_t few : {std::size_t{1}, std::size_t{2}}) {
        detail::set_reach_seeds_per_thread_for_testing(few);
        detail::set_stream_check_threads_for_testing(true);
        detail::set_table_entries_per_thread_for_testing(few);
        const detail::RepairPlan threaded = detail::plan_repair(input);
        detail::set_reach_seeds_per_thread_for_testing(0);
        detail::set_stream_check_threads_for_testing(false);
        detail::set_table_entries_per_thread_for_testing(0);
        EXPECT_EQ(plan_difference(one, threaded), "") << few << " a thread";
    }
}

INSTANTIATE_TEST_SUITE_P(Committed, CorpusTest, ::testing::ValuesIn(corpus_files()), test_name);

// The scan of `input` read in ranges on threads, ranges from one candidate
// to many (so that objects, stream data and the gaps between objects fall
// across their boundaries), from memory and from a source read in small
// pieces, against the scan on one thread: what differs, or nothing.
std::string scan_on_threads_difference(const std::string& input) {
    const detail::ObjectScan one = detail::scan_objects(input);
    detail::ByteSource pieces;
    pieces.size = input.size();
    pieces.read = [&input](std::uint64_t offset, std::span<char> out) {
        input.copy(out.data(), out.size(), static_cast<std::size_t>(offset));
    };
    // The headers searched on threads too, in ranges of bytes as small.
    for (const std::size_t range :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{64}}) {
        const detail::ScanThreads threads{0, range, 3, 64 * range};
        if (std::string d =
                scan_difference(one, detail::scan_objects(detail::memory_source(input), threads));
            !d.empty()) {
            return "ranges of " + std::to_string(range) + ": " + d;
        }
        detail::set_piece_size_for_testing(7);
        const detail::ObjectScan read_in_pieces = detail::scan_objects(pieces, threads);
        detail::set_piece_size_for_testing(0);
        if (std::string d = scan_difference(one, read_in_pieces); !d.empty()) {
            return "in pieces, ranges of " + std::to_string(range) + ": " + d;
        }
    }
    return {};
}

// Every committed case and every fixture, those of the fixtures' subfolders
// too.
std::vector<fs::path> every_file() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(NELVO_FUZZ_CORPUS_DIR), ec)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(NELVO_TEST_DATA_DIR), ec)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The headers of `input` searched on threads, in ranges of a few bytes (so
// that every header falls across some range's edge), from memory and from a
// source read in pieces, against the search in one pass: the first that
// differs, or nothing.
std::string headers_on_threads_difference(const std::string& input) {
    const auto fields = [](const std::vector<detail::HeaderCandidate>& found) {
        std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t, std::uint32_t>> f;
        for (const detail::HeaderCandidate& c : found) {
            f.emplace_back(c.offset, c.number, c.generation, c.length);
        }
        return f;
    };
    const auto one = fields(detail::find_header_candidates(input));
    detail::ByteSource pieces;
    pieces.size = input.size();
    pieces.read = [&input](std::uint64_t offset, std::span<char> out) {
        input.copy(out.data(), out.size(), static_cast<std::size_t>(offset));
    };
    for (const std::uint64_t range : {std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{64}}) {
        const detail::ScanThreads threads{0, 4096, 3, range};
        const auto in_memory =
            fields(detail::find_header_candidates(detail::memory_source(input), threads));
        // Read in pieces, each range of one byte would read the 4 KiB
        // before it anew: those are searched from memory only.
        detail::set_piece_size_for_testing(7);
        const auto read_in_pieces =
            range == 1 ? in_memory : fields(detail::find_header_candidates(pieces, threads));
        detail::set_piece_size_for_testing(0);
        for (const auto& [found, how] :
             {std::pair{&in_memory, "from memory"}, std::pair{&read_in_pieces, "read in pieces"}}) {
            if (*found == one) continue;
            const auto at = std::mismatch(one.begin(), one.end(), found->begin(), found->end());
            return std::string(how) + ", ranges of " + std::to_string(range) +
                   " bytes: " + std::to_string(found->size()) + " headers against " +
                   std::to_string(one.size()) + ", the first that differs at " +
                   std::to_string(at.first != one.end() ? std::get<0>(*at.first)
                                                        : std::get<0>(*at.second));
        }
    }
    return {};
}

class ScanFileTest : public ListedFileTest {};

TEST_P(ScanFileTest, HeadersSearchedOnThreadsAsInOnePass) {
    EXPECT_EQ(headers_on_threads_difference(input), "");
}

TEST_P(ScanFileTest, ReadOnThreadsScansAsOnOne) {
    EXPECT_EQ(scan_on_threads_difference(input), "");
}

INSTANTIATE_TEST_SUITE_P(Committed, ScanFileTest, ::testing::ValuesIn(every_file()), test_name);

// What one walk carries to the next object, each where a range's walk
// cannot see it: the scan on threads still equals the scan on one.
TEST(ScanOnThreadsTest, WhatTheWalkCarriesAcrossRanges) {
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    const std::string many_headers = [] {
        std::string s;
        for (int i = 0; i < 20; ++i) s += "5 0 obj\n";
        return s;
    }();
    struct Case {
        const char* what;
        std::string input;
    };
    const Case cases[] = {
        {"indirect /Length, defined after its stream",
         "%PDF-1.4\n1 0 obj<</Length 2 0 R>>stream\nabcde\nendstream\nendobj\n"
         "2 0 obj 5 endobj\n3 0 obj<</Length 3 0 R>>stream\nxy\nendstream endobj\ntrailer<<>>\n"},
        {"headers inside stream data",
         "%PDF-1.4\n1 0 obj<</Length 40>>stream\n2 0 obj<</A 1>>endobj 3 0 obj(x)endobj "
         "\nendstream\nendobj\n4 0 obj 1 endobj\n5 0 obj<</B 6 0 R>>endobj\n%%EOF\n"},
        {"stream without its length, \"endstream\" past many headers",
         "%PDF-1.4\n1 0 obj<</Length 900>>stream\n2 0 obj 1 endobj 3 0 obj 2 endobj 4 0 obj 3 "
         "endobj 5 0 obj 4 endobj\nendstream\nendobj\n6 0 obj[7 0 R]endobj\n%%EOF\n"},
        {"no \"endstream\" anywhere",
         "%PDF-1.4\n1 0 obj<</Length 900>>stream\n2 0 obj 1 endobj 3 0 obj 2 endobj 4 0 obj "
         "3 endobj\n"},
        {"compressed data that do not inflate, budget spent across the file",
         "%PDF-1.4\n1 0 obj<</Filter/FlateDecode>>stream\nxyzzy\nendstream endobj\n"
         "2 0 obj<</Filter/FlateDecode/Length 1>>stream\nabc\nendstream endobj\n"
         "3 0 obj<</Filter/FlateDecode>>stream\n\x78\x9c\x03\x00\x00\x00\x00\x01\nendstream "
         "endobj\n%%EOF\n"},
        {"a string that holds a header",
         "%PDF-1.4\n1 0 obj(a 2 0 obj b)endobj\n3 0 obj(c 4 0 obj d\n5 0 obj 1 endobj\n"
         "6 0 obj(e 7 0 obj f)endobj\n%%EOF\n"},
        {"too large, then junk between objects",
         "%PDF-1.4\n1 0 obj " + deep + " endobj\njunk\n2 0 obj 1 endobj\n%%EOF\n"},
        {"junk before any record that is kept",
         "%PDF-1.4\n7 0 obj\n7 0 obj\njunk\n1 0 obj 1 endobj\njunk\n2 0 obj 2 endobj\n"},
        {"junk between whole objects",
         "%PDF-1.4\n1 0 obj 1 endobj\njunk\n2 0 obj 2 endobj\n3 0 obj 3 endobj\n%%EOF\n"},
        {"junk, then damage",
         "%PDF-1.4\n1 0 obj 1 endobj\njunk\n2 0 obj<</A(\n3 0 obj 3 endobj\n%%EOF\n"},
        {"headers of nothing, repeated", "%PDF-1.4\n" + many_headers + "5 0 obj 1 endobj\n" +
                                             many_headers + "trailer<</Root 5 0 R>>\n"},
        {"numbers above the bound, repeated",
         "%PDF-1.4\n99999999 0 obj\n99999999 0 obj\n99999999 0 obj<<>>endobj\n"
         "99999999 0 obj\n1 0 obj 1 endobj\n%%EOF\n"},
        {"trailers and a cross-reference stream between objects",
         "%PDF-1.4\n1 0 obj 1 endobj\ntrailer<</Root 1 0 R/ID[<01><02>]>>\n"
         "2 0 obj<</Type/XRef/Root 1 0 R/Length 0>>stream\n\nendstream endobj\n"
         "trailer<</Root 2 0 R/Info 3 0 R\n3 0 obj<</Type/XRef/Root 1 0 R/Encrypt 4 0 R"},
        {"an object without \"endobj\", stray tokens",
         "%PDF-1.4\n1 0 obj<</A 2 0 R>>\n2 0 obj[1] x y endobj\n3 0 obj<<>> z\n4 0 obj 4\n"},
        {"security handler's dictionary cut off",
         "%PDF-1.4\n1 0 obj 1 endobj\n2 0 obj<</Filter/Standard/V 2/O(abc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scan_on_threads_difference(c.input), "") << c.what;
    }
}

// The entries of `input` with the members of its object streams read on a
// pool of threads, a stream's members read whole there or in parts of one
// member to a few, the rest left to the caller, against the entries with
// everything read on the caller's thread: what differs, in the entries or
// in the scan they add to, or nothing. An encrypted file's streams are
// decrypted with the key of its empty user password, when it has one.
std::string entries_on_threads_difference(
    const std::string& input, unsigned threads = 3,
    std::size_t inflating_bytes = detail::EntriesThreads{}.inflating_bytes) {
    const detail::ByteSource source = detail::memory_source(input);
    const detail::ObjectScan scan = detail::scan_objects(input);
    const detail::IndexedScan indexed = detail::index_objects(scan);
    const detail::Definitions plain(scan, indexed.index, nullptr);
    const detail::EncryptionCheck encryption = detail::check_encryption(plain);
    std::optional<detail::FileKey> key;
    if (encryption.repairable && encryption.encrypt) {
        key = detail::open_object_streams(source, plain, encryption).key;
    }
    const detail::FileKey* key_or_null = key ? &*key : nullptr;

    detail::EntriesThreads alone;
    // No file has that many streams: all of them are read on the caller's
    // thread.
    alone.streams_per_thread = static_cast<std::size_t>(-1);
    detail::ObjectScan one_scan = scan;
    const detail::ObjectEntries one =
        detail::collect_entries(source, one_scan, indexed.index, key_or_null, alone);
    for (const std::size_t member_bytes : {std::size_t{1}, 3 * sizeof(detail::ScannedObject),
                                           detail::EntriesThreads{}.member_bytes}) {
        const detail::EntriesThreads pool{1, threads, member_bytes, inflating_bytes};
        detail::ObjectScan pool_scan = scan;
        const detail::ObjectEntries on_pool =
            detail::collect_entries(source, pool_scan, indexed.index, key_or_null, pool);
        const std::string part =
            "members read " + std::to_string(member_bytes) + " bytes at a time: ";
        if (std::string d = entries_difference(one, on_pool); !d.empty()) return part + d;
        if (std::string d = scan_difference(one_scan, pool_scan); !d.empty()) return part + d;
    }
    return {};
}

TEST_P(ScanFileTest, MembersReadOnThreadsAsOnOne) {
    EXPECT_EQ(entries_on_threads_difference(input), "");
}

// What decides between the members of the streams, and what the members
// read to, each where the pool reads a stream apart from the others: the
// entries on threads still equal the entries on one.
TEST(EntriesOnThreadsTest, WhatDecidesBetweenMembers) {
    struct Case {
        const char* what;
        std::string input;
    };
    const Case cases[] = {
        {"a later stream, a later pair and a later header define a number anew",
         "%PDF-1.5\n" + object_stream(1, {{5, "<</A 6 0 R>>"}, {6, "1"}, {5, "[7 0 R 8 0 R]"}}) +
             object_stream(2, {{6, "<</B 5 0 R>>"}, {7, "(x)"}}) + "7 0 obj 1 endobj\n" +
             object_stream(3, {{8, "[5 0 R]"}})},
        {"numbers that no pair defines: 0, an object stream's, above the bound",
         "%PDF-1.5\n" +
             object_stream(1, {{0, "<</A 1 0 R>>"},
                               {2, "[1 0 R]"},
                               {99999999, "<</C 3 0 R>>"},
                               {3, "<</D 4 0 R>>"}}) +
             object_stream(2, {{4, "[3 0 R]"}, {99999999, "1"}})},
        {"members that do not read, or read with bytes after them",
         "%PDF-1.5\n" +
             object_stream(1, {{2, "<</A 3 0 R"}, {3, "4 0 R 5"}, {4, ")"}, {5, "[6 0 R]endobj"}}) +
             object_stream(6, {{7, ""}, {8, "<</A 2 0 R/A 3 0 R/B[4 0 R]>>"}})},
        {"an old cross-reference stream of a packed number",
         "%PDF-1.5\n3 0 obj<</Type/XRef/Size 4/W[1 1 1]/Length 0>>stream\n\nendstream endobj\n" +
             object_stream(1, {{3, "<</Info 1>>"}, {2, "<</Root 3 0 R>>"}})},
        {"a stream that does not inflate between others",
         "%PDF-1.5\n" + object_stream(1, {{2, "<</A 3 0 R>>"}}) +
             "4 0 obj<</Type/ObjStm/N 1/First 4/Filter/FlateDecode/Length 5>>stream\nxyzzy\n"
             "endstream endobj\n" +
             object_stream(5, {{3, "[2 0 R]"}, {6, "7"}})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entries_on_threads_difference(c.input), "") << c.what;
        // The cases read: each collects packed objects.
        detail::ObjectScan scan = detail::scan_objects(c.input);
        const detail::IndexedScan indexed = detail::index_objects(scan);
        EXPECT_FALSE(detail::collect_entries(c.input, scan, indexed.index).compressed.empty())
            << c.what;
    }
}

// Streams whose data are long enough to inflate to the most one stream may
// (zlib's data end early here, and the bytes after them are ignored): the
// pool reads no more of them at once than its bound lets (six by default,
// here one or two), however many threads it has, and reads them all the
// same.
TEST(EntriesOnThreadsTest, StreamsThatMayInflateToTheMostTakeTurns) {
    std::string input = "%PDF-1.5\n";
    for (std::uint64_t k = 0; k < 10; ++k) {
        std::size_t first = 0;
        const std::uint64_t member = 100 + k;
        const std::string data =
            deflate(pack({{member, "<</A " + std::to_string(member + 1) + " 0 R>>"}}, first)) +
            std::string(40 * 1024, ' ');
        input += std::to_string(k + 1) + " 0 obj\n<< /Type /ObjStm /N 1 /First " +
                 std::to_string(first) + " /Filter /FlateDecode /Length " +
                 std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    }
    for (const std::size_t bound : {std::size_t{1}, 2 * detail::MAX_INFLATED_STREAM,
                                    detail::EntriesThreads{}.inflating_bytes}) {
        EXPECT_EQ(entries_on_threads_difference(input, 12, bound), "") << bound;
    }
    detail::ObjectScan scan = detail::scan_objects(input);
    const detail::IndexedScan indexed = detail::index_objects(scan);
    EXPECT_EQ(detail::collect_entries(input, scan, indexed.index).compressed.size(), 10u);
}

TEST(CorpusTest, HoldsTheHandMadeCases) { EXPECT_GE(corpus_files().size(), 10u); }

// The checker itself: each way a copy can go wrong is caught.
TEST(CopyInvariantsTest, CatchesEveryTamperedCopy) {
    const std::string input =
        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 4 0 R>>endobj\n3 2 obj 7 endobj\n"
        "4 0 obj<</Type/Pages/Kids[5 0 R]/Count 1>>endobj\n5 0 obj<</Type/Page/Parent 4 0 "
        "R>>endobj\n";
    const detail::RepairPlan good = detail::plan_repair(input);
    ASSERT_TRUE(good.repaired());
    ASSERT_EQ(copy_invariant_fault(input, good), "");

    struct Case {
        const char* what;
        void (*tamper)(detail::RepairPlan&);
        const char* fault;
    };
    const Case cases[] = {
        {"offset moved",
         [](detail::RepairPlan& p) {
             p.suffix.replace(p.suffix.find("0000000009"), 10, "0000000010");
         },
         "entry 1"},
        {"generation lost",
         [](detail::RepairPlan& p) { p.suffix.replace(p.suffix.find("00002 n"), 5, "00000"); },
         "entry 3"},
        {"entry dropped",
         [](detail::RepairPlan& p) { p.suffix.erase(p.suffix.find("0000000000 00000 f"), 20); },
         "entry 2"},
        {"run split at a single free number",
         [](detail::RepairPlan& p) {
             p.suffix.replace(p.suffix.find("0000000000 00000 f"), 20, "3 3\n");
             p.suffix.replace(p.suffix.find("xref\n0 6\n"), 9, "xref\n0 2\n");
         },
         "gaps of two or more"},
        {"subsection beginning with a free entry",
         [](detail::RepairPlan& p) {
             p.suffix.replace(p.suffix.find("xref\n0 6\n"), 9, "xref\n0 2\n");
             p.suffix.insert(p.suffix.find("0000000000 00000 f"), "2 4\n");
         },
         "begins with a free entry"},
        {"other root", [](detail::RepairPlan& p) { p.figures.root = 3; }, "/Root"},
        {"startxref off",
         [](detail::RepairPlan& p) {
             char& last_digit = p.suffix[p.suffix.rfind("\n%%EOF") - 1];
             last_digit = last_digit == '9' ? '8' : '9';
         },
         "startxref"},
        {"no line end", [](detail::RepairPlan& p) { p.suffix.insert(0, "\n"); }, "LF"},
        {"prefix written", [](detail::RepairPlan& p) { p.prefix = "%PDF-1.7\n"; }, "prefix"},
        {"notes added",
         [](detail::RepairPlan& p) { p.reasons.insert(p.reasons.end(), 3, Reason::mended); },
         "notes"},
        {"count off", [](detail::RepairPlan& p) { ++p.figures.objects_found; }, "objects_found"},
        {"unrepaired with bytes", [](detail::RepairPlan& p) { p.outcome = Outcome::not_repaired; },
         "unrepaired"},
    };
    for (const Case& c : cases) {
        detail::RepairPlan plan = good;
        c.tamper(plan);
        EXPECT_THAT(copy_invariant_fault(input, plan), ::testing::HasSubstr(c.fault)) << c.what;
    }

    // The same section over a document whose pages are not whole: each bytes
    // of the input changed in place, so that every entry still points at a
    // header of its number.
    struct DocumentCase {
        const char* what;
        std::string from;
        std::string to;
        const char* fault;
    };
    const DocumentCase documents[] = {
        {"root without /Pages", "/Pages 4 0 R>>", "/Pagez 4 0 R>>", "/Pages"},
        {"root no dictionary", "1 0 obj<<", "1 0 obj[<", "/Pages"},
        {"kid loops", "/Kids[5 0 R]", "/Kids[4 0 R]", "loops"},
        {"kid without entry", "/Kids[5 0 R]", "/Kids[6 0 R]", "no entry"},
        {"kid no dictionary", "/Kids[5 0 R]", "/Kids[3 2 R]", "no dictionary"},
        {"no page", "<</Type/Page/Parent 4 0 R>>", "<</Type/Pages/Kids[] /X 1>>", "no page"},
        {"pages names a page", "/Pages 4 0 R>>", "/Pages 5 0 R>>", "no page-tree node"},
    };
    for (const DocumentCase& c : documents) {
        std::string changed = input;
        ASSERT_EQ(c.from.size(), c.to.size()) << c.what;
        changed.replace(changed.find(c.from), c.from.size(), c.to);
        EXPECT_THAT(copy_invariant_fault(changed, good), ::testing::HasSubstr(c.fault)) << c.what;
    }
}

// The checker reads a dictionary with stray tokens as readers do, and no
// more leniently than that: a catalog it reads names /Pages.
TEST(CopyInvariantsTest, ReadsDictionariesWithStrayTokensAsReadersDo) {
    struct Case {
        const char* text;
        bool reads;
    };
    const Case cases[] = {
        {"<< /Type /Catalog /Pages 2 0 R >>", true},
        // A stray word in a value's place: the key goes with it.
        {"<< /Type Rog /Pages 2 0 R >>", true},
        {"<< /Type /Catalog /Pages 2 0 R /Extra ) >>", true},
        // A value in a key's place and a stray word after it.
        {"<< /Type /Catalog 0 Rog /Pages 2 0 R >>", true},
        {"<< /Type /Catalog /Metadata 14 0 R\x13 /Pages 2 0 R >>", true},
        {"<< /Type /Catalog [1] } /Pages 2 0 R >>", true},
        // A value in a key's place and another value after it, or a stray
        // word where a key belongs: the dictionary does not read.
        {"<< /Type /Catalog 0 5 /Pages 2 0 R >>", false},
        {"<< /Type /Catalog 0 (x) /Pages 2 0 R >>", false},
        {"<< /Type /Catalog Rog /Pages 2 0 R >>", false},
        {"<< /Type /Catalog 0 obj /Pages 2 0 R >>", false},
    };
    for (const Case& c : cases) {
        const std::string_view text = c.text;
        std::size_t pos = 0;
        const auto value = invariants::read_value(text, pos);
        const invariants::Value* pages = value ? value->get("Pages") : nullptr;
        EXPECT_EQ(pages != nullptr && pages->kind == invariants::Value::Kind::reference, c.reads)
            << c.text;
    }
}

// The same for a copy that ends in a cross-reference stream: its rows are
// decoded back and each kind of wrong row is caught.
TEST(CopyInvariantsTest, CatchesEveryTamperedStreamRow) {
    const std::string input =
        "%PDF-1.5\n1 0 obj<</Type/ObjStm/N 2/First 9/Length 75>>stream\n"
        "2 0 3 30 <</Type/Catalog/Pages 3 0 R>>\n<</Type/Pages/Kids[4 0 R]/Count 1>>\n"
        "endstream endobj\n4 0 obj<</Type/Page/Parent 3 0 R>>endobj\n";
    const detail::RepairPlan good = detail::plan_repair(input);
    ASSERT_TRUE(good.repaired()) << messages::note_texts(good).front();
    ASSERT_NE(good.suffix.find("/Type /XRef"), std::string::npos);
    ASSERT_EQ(copy_invariant_fault(input, good), "");

    // Rows: 0 free, 1 the object stream, 2 and 3 packed, 4 the page, 5 the
    // new stream; each is 1 + 1 + 2 bytes (the copy is short).
    ASSERT_NE(good.suffix.find("/W [1 1 2]"), std::string::npos);
    const std::size_t rows = good.suffix.find(">>\nstream\n") + 10;
    const auto byte = [rows](std::size_t row, std::size_t field) { return rows + row * 4 + field; };
    struct Case {
        const char* what;
        std::size_t at;
        char value;
        const char* fault;
    };
    const Case cases[] = {
        {"index beyond /N", byte(3, 3), 2, "beyond the stream's /N"},
        {"offset moved", byte(1, 1), 10, "row 1"},
        {"stream named wrong", byte(2, 1), 2, "row 2"},
        {"unknown type", byte(3, 0), 3, "type"},
        {"own row moved", byte(5, 1), 1, "own row"},
        {"page row moved", byte(4, 1), 9, "row 4"},
        {"page row freed", byte(4, 0), 0, "row 4"},
        {"free row not empty", byte(0, 3), 0, "row 0"},
        {"packed row at another place", byte(2, 3), 1, "no pair of that number"},
    };
    for (const Case& c : cases) {
        detail::RepairPlan plan = good;
        plan.suffix[c.at] = c.value;
        EXPECT_THAT(copy_invariant_fault(input, plan), ::testing::HasSubstr(c.fault)) << c.what;
    }
    detail::RepairPlan miscounted = good;
    ++miscounted.figures.objects_found;
    EXPECT_THAT(copy_invariant_fault(input, miscounted), ::testing::HasSubstr("objects_found"));
    detail::RepairPlan other_root = good;
    other_root.figures.root = 3;
    EXPECT_THAT(copy_invariant_fault(input, other_root), ::testing::HasSubstr("/Root"));

    // Packed objects are read from their stream: a page tree there that
    // loops, or reaches no page, is caught as in a direct one.
    const auto with = [&input](const std::string& from, const std::string& to) {
        std::string changed = input;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    EXPECT_THAT(copy_invariant_fault(with("/Kids[4 0 R]", "/Kids[3 0 R]"), good),
                ::testing::HasSubstr("loops"));
    EXPECT_THAT(copy_invariant_fault(with("/Pages 3 0 R>>", "/Pagez 3 0 R>>"), good),
                ::testing::HasSubstr("/Pages"));
    EXPECT_THAT(
        copy_invariant_fault(with("/Type/Page/Parent 3 0 R", "/Type/Pages/Kids[] /X 1"), good),
        ::testing::HasSubstr("no page"));
}

}  // namespace
}  // namespace nelvo::testing
