// The page tree as readers walk it: real producers' files whose tree lists a
// page twice, names a page with another /Type, loops back on itself or holds
// no page, with their index broken so that every reader rebuilds it. The
// copy shows the pages that poppler shows of the damaged file, and qpdf
// checks it without a warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "expected_notes.h"
#include "messages.h"
#include "pdf_repair.h"
#include "readers.h"
#include "temp_dir.h"
#include "test_pdf.h"

namespace nelvo {
namespace {

namespace fs = std::filesystem;
using testing::qpdf_checks_cleanly;
using testing::quoted;
using testing::read_file;
using testing::readers_available;
using testing::render_pages;
using testing::run_tool;
using testing::TempDir;
using testing::with_startxref_past_the_end;
using testing::write_file;

fs::path fixture(const std::string& name) { return fs::path(NELVO_TEST_DATA_DIR) / name; }

// An object of the file: where "N 0 obj" to "endobj" stands.
struct ObjectText {
    std::uint64_t number = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

std::optional<ObjectText> find_object(const std::string& pdf, std::uint64_t number) {
    const std::regex header("(^|[^0-9])" + std::to_string(number) + " 0 obj");
    std::smatch match;
    if (!std::regex_search(pdf, match, header)) return std::nullopt;
    const std::size_t begin = static_cast<std::size_t>(match.position(0) + match.length(1));
    const std::size_t end = pdf.find("endobj", begin);
    if (end == std::string::npos) return std::nullopt;
    return ObjectText{number, begin, end};
}

// The root node of the page tree, as the catalog names it.
ObjectText tree_root(const std::string& pdf) {
    std::smatch match;
    EXPECT_TRUE(std::regex_search(pdf, match, std::regex("/Pages\\s+([0-9]+)\\s+0\\s+R")));
    const auto root = find_object(pdf, std::stoull(match[1].str()));
    EXPECT_TRUE(root.has_value());
    return *root;
}

std::vector<std::uint64_t> kids_of(const std::string& pdf, const ObjectText& node) {
    const std::string text = pdf.substr(node.begin, node.end - node.begin);
    std::smatch match;
    EXPECT_TRUE(std::regex_search(text, match, std::regex("/Kids\\s*\\[([^\\]]*)\\]")));
    std::vector<std::uint64_t> kids;
    const std::string list = match[1].str();
    const std::regex ref("([0-9]+)\\s+[0-9]+\\s+R");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), ref);
         it != std::sregex_iterator(); ++it) {
        kids.push_back(std::stoull((*it)[1].str()));
    }
    return kids;
}

// The node's /Kids and /Count written anew.
std::string with_kids(const std::string& pdf, const ObjectText& node,
                      const std::vector<std::uint64_t>& kids, std::size_t count) {
    std::string list = "/Kids [";
    for (const std::uint64_t kid : kids) list += std::to_string(kid) + " 0 R ";
    list += "]";
    std::string text = pdf.substr(node.begin, node.end - node.begin);
    text = std::regex_replace(text, std::regex("/Kids\\s*\\[[^\\]]*\\]"), list);
    text =
        std::regex_replace(text, std::regex("/Count\\s+[0-9]+"), "/Count " + std::to_string(count));
    return pdf.substr(0, node.begin) + text + pdf.substr(node.end);
}

// A number that no object of the file has.
std::uint64_t unused_number(const std::string& pdf) {
    std::uint64_t number = 1000;
    while (find_object(pdf, number)) ++number;
    return number;
}

// Damage of the page tree, with the pages poppler shows of the damaged file
// left for poppler to tell.
using TreeDamage = std::function<std::string(const std::string&)>;

std::string repeat_first_kid(const std::string& pdf) {
    const ObjectText root = tree_root(pdf);
    std::vector<std::uint64_t> kids = kids_of(pdf, root);
    kids.push_back(kids.front());
    return with_kids(pdf, root, kids, kids.size());
}

// A second node, a kid of the root, lists the root's first page again.
std::string repeat_first_kid_in_another_node(const std::string& pdf) {
    const ObjectText root = tree_root(pdf);
    std::vector<std::uint64_t> kids = kids_of(pdf, root);
    const std::uint64_t first = kids.front();
    const std::uint64_t node = unused_number(pdf);
    kids.push_back(node);
    std::string damaged = with_kids(pdf, root, kids, kids.size());
    damaged += std::to_string(node) + " 0 obj\n<< /Type /Pages /Parent " +
               std::to_string(root.number) + " 0 R /Kids [" + std::to_string(first) +
               " 0 R] /Count 1 >>\nendobj\n";
    return damaged;
}

std::string loop_after_two_pages(const std::string& pdf) {
    const ObjectText root = tree_root(pdf);
    std::vector<std::uint64_t> kids = kids_of(pdf, root);
    const std::size_t pages = kids.size();
    kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, pages)),
                root.number);
    return with_kids(pdf, root, kids, pages);
}

std::string first_page_typed_as_template(const std::string& pdf) {
    return std::regex_replace(pdf, std::regex("/Type\\s*/Page(?![A-Za-z])"), "/Type /Template",
                              std::regex_constants::format_first_only);
}

std::string no_pages(const std::string& pdf) { return with_kids(pdf, tree_root(pdf), {}, 0); }

struct TreeCase {
    const char* name;
    TreeDamage damage;
    std::vector<Reason> notes_after_rebuilt;
};

const char* const PRODUCERS[] = {"ghostscript.pdf", "cairo.pdf", "groff.pdf",
                                 "mupdf.pdf",       "qt.pdf",    "qpdf.pdf"};

class PageTreeTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(PageTreeTest, CopyShowsThePagesPopplerShowsOfTheDamagedFile) {
    if (!readers_available()) GTEST_SKIP() << "qpdf or pdftoppm is not on the PATH";
    for (const char* producer : PRODUCERS) {
        SCOPED_TRACE(producer);
        TempDir dir;
        const fs::path input = dir.path() / "damaged.pdf";
        const fs::path copy = dir.path() / "copy.pdf";
        write_file(input,
                   with_startxref_past_the_end(GetParam().damage(read_file(fixture(producer)))));
        const RepairResult result = repair_pdf(input, copy);
        ASSERT_TRUE(result.repaired()) << messages::note_texts(result).front();
        std::vector<Reason> expected{Reason::rebuilt_table};
        expected.insert(expected.end(), GetParam().notes_after_rebuilt.begin(),
                        GetParam().notes_after_rebuilt.end());
        std::vector<Reason> notes = result.reasons;
        std::erase(notes, Reason::mended);
        EXPECT_EQ(notes, expected);
        EXPECT_TRUE(qpdf_checks_cleanly(dir.path(), copy));
        const std::vector<std::string> shown = render_pages(dir.path(), input);
        EXPECT_EQ(render_pages(dir.path(), copy), shown);
        EXPECT_EQ(result.figures.pages_kept, shown.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Producers, PageTreeTest,
    ::testing::Values(
        TreeCase{"page_listed_twice_in_one_node", repeat_first_kid, {}},
        TreeCase{"page_listed_again_in_another_node", repeat_first_kid_in_another_node, {}},
        TreeCase{"kid_with_another_type", first_page_typed_as_template, {}},
        TreeCase{"loop_after_two_pages", loop_after_two_pages, {Reason::page_tree_cut}},
        TreeCase{"no_pages", no_pages, {Reason::empty_document}}),
    [](const auto& info) { return std::string(info.param.name); });

// The catalog names the tree's root under generation 3; its objects are all
// of generation 0.
std::string tree_named_under_another_generation(const std::string& pdf) {
    return std::regex_replace(pdf, std::regex("/Pages\\s+([0-9]+)\\s+0\\s+R"), "/Pages $1 3 R",
                              std::regex_constants::format_first_only);
}

// The root node's first kid is named under generation 2.
std::string kid_named_under_another_generation(const std::string& pdf) {
    const ObjectText root = tree_root(pdf);
    std::string text = pdf.substr(root.begin, root.end - root.begin);
    const std::size_t kids = text.find("/Kids");
    const std::regex first("([0-9]+)\\s+0\\s+R");
    std::smatch match;
    EXPECT_TRUE(std::regex_search(text.cbegin() + static_cast<std::ptrdiff_t>(kids), text.cend(),
                                  match, first));
    const std::size_t at = kids + static_cast<std::size_t>(match.position(0));
    text.replace(at, static_cast<std::size_t>(match.length(0)), match[1].str() + " 2 R");
    return pdf.substr(0, root.begin) + text + pdf.substr(root.end);
}

struct GenerationCase {
    const char* name;
    TreeDamage damage;
    friend void PrintTo(const GenerationCase& c, std::ostream* os) { *os << c.name; }
};

class OtherGenerationTest : public ::testing::TestWithParam<GenerationCase> {};

// Readers take a reference under another generation than its object's for
// null: such a file shows no page, or misses one, even with its index
// whole. The copy names the tree and its pages rightly and shows every
// page of the original; it is no undamaged file.
TEST_P(OtherGenerationTest, CopyNamesTheTreeRightlyAndShowsEveryPage) {
    if (!readers_available()) GTEST_SKIP() << "qpdf or pdftoppm is not on the PATH";
    for (const char* producer : PRODUCERS) {
        for (const bool index_whole : {true, false}) {
            SCOPED_TRACE(std::string(producer) + (index_whole ? ", index whole" : ""));
            TempDir dir;
            const std::string original = read_file(fixture(producer));
            const std::string damaged = GetParam().damage(original);
            ASSERT_NE(damaged, original);
            const fs::path input = dir.path() / "damaged.pdf";
            write_file(input, index_whole ? damaged : with_startxref_past_the_end(damaged));
            const fs::path copy = dir.path() / "copy.pdf";
            const RepairResult result = repair_pdf(input, copy);
            ASSERT_TRUE(result.repaired()) << messages::note_texts(result).front();
            EXPECT_EQ(std::count(result.reasons.begin(), result.reasons.end(), Reason::not_damaged),
                      0);
            EXPECT_TRUE(qpdf_checks_cleanly(dir.path(), copy));
            EXPECT_EQ(render_pages(dir.path(), copy), render_pages(dir.path(), fixture(producer)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Producers, OtherGenerationTest,
    ::testing::Values(GenerationCase{"tree", tree_named_under_another_generation},
                      GenerationCase{"first_kid", kid_named_under_another_generation}),
    [](const auto& info) { return std::string(info.param.name); });

// A one-page-twice document whose pages carry a string each, for the
// encrypted cases: the copy of a page listed again must carry its string
// encrypted for its own number.
const std::string LABELLED =
    "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R 5 0 R 3 0 R] /Count 3 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
    "/Label (first page) >>\nendobj\n"
    "4 0 obj\n<< /Length 17 >>\nstream\n0 0 m 200 200 l S\nendstream\nendobj\n"
    "5 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R "
    "/Label (second page) >>\nendobj\n"
    "6 0 obj\n<< /Length 17 >>\nstream\n0 200 m 200 0 l S\nendstream\nendobj\n"
    "trailer\n<< /Root 1 0 R /Size 7 >>\n";

// How many times `text` stands in the copy once qpdf has decrypted it and
// written every string plainly.
std::size_t decrypted_count(const fs::path& folder, const fs::path& pdf, const std::string& text) {
    const fs::path plain = folder / "decrypted.pdf";
    const testing::ToolRun run = run_tool(folder, "qpdf --decrypt --qdf --object-streams=disable " +
                                                      quoted(pdf) + " " + quoted(plain));
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string bytes = read_file(plain);
    std::size_t count = 0;
    for (std::size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1))
        ++count;
    return count;
}

struct EncryptionCase {
    const char* name;
    const char* qpdf_options;  // between --encrypt and --
};

class EncryptedPageTreeTest : public ::testing::TestWithParam<EncryptionCase> {};

TEST_P(EncryptedPageTreeTest, PageListedAgainIsACopyWithItsStringsEncryptedForIt) {
    if (!readers_available()) GTEST_SKIP() << "qpdf or pdftoppm is not on the PATH";
    for (const char* layout : {"--object-streams=disable", "--object-streams=generate"}) {
        SCOPED_TRACE(layout);
        TempDir dir;
        const fs::path plain = dir.path() / "plain.pdf";
        const fs::path encrypted = dir.path() / "encrypted.pdf";
        write_file(plain, LABELLED);
        const testing::ToolRun run =
            run_tool(dir.path(), std::string("qpdf --allow-weak-crypto --encrypt ") +
                                     GetParam().qpdf_options + " -- " + layout + " " +
                                     quoted(plain) + " " + quoted(encrypted));
        ASSERT_NE(run.status, 2) << run.output;
        const fs::path input = dir.path() / "damaged.pdf";
        write_file(input, with_startxref_past_the_end(read_file(encrypted)));
        const fs::path copy = dir.path() / "copy.pdf";
        const RepairResult result = repair_pdf(input, copy);
        ASSERT_TRUE(result.repaired()) << messages::note_texts(result).front();
        EXPECT_EQ(result.figures.pages_kept, 3u);
        EXPECT_TRUE(qpdf_checks_cleanly(dir.path(), copy));
        // poppler rebuilds no index of packed objects: the file as qpdf
        // wrote it is the measure.
        const std::vector<std::string> shown = render_pages(dir.path(), encrypted);
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_EQ(render_pages(dir.path(), copy), shown);
        // The page and its copy both read "first page" once decrypted.
        EXPECT_EQ(decrypted_count(dir.path(), copy, "(first page)"), 2u);
        EXPECT_EQ(decrypted_count(dir.path(), copy, "(second page)"), 1u);
        // The same file gives the same copy, AES strings' IVs included.
        const fs::path again = dir.path() / "again.pdf";
        ASSERT_TRUE(repair_pdf(input, again).repaired());
        EXPECT_EQ(read_file(again), read_file(copy));
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, EncryptedPageTreeTest,
                         ::testing::Values(EncryptionCase{"rc4_40", "'' '' 40"},
                                           EncryptionCase{"rc4_128", "'' '' 128 --use-aes=n"},
                                           EncryptionCase{"aes_128", "'' '' 128 --use-aes=y"},
                                           EncryptionCase{"aes_256", "'' '' 256"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EncryptedPageTreeTest, WithoutTheKeyNoCopyAndTheNoteSaysWhy) {
    if (!readers_available()) GTEST_SKIP() << "qpdf or pdftoppm is not on the PATH";
    TempDir dir;
    const fs::path plain = dir.path() / "plain.pdf";
    const fs::path encrypted = dir.path() / "encrypted.pdf";
    write_file(plain, LABELLED);
    ASSERT_NE(run_tool(dir.path(), "qpdf --encrypt user owner 256 -- --object-streams=disable " +
                                       quoted(plain) + " " + quoted(encrypted))
                  .status,
              2);
    const fs::path input = dir.path() / "damaged.pdf";
    write_file(input, with_startxref_past_the_end(read_file(encrypted)));
    const fs::path copy = dir.path() / "copy.pdf";
    const RepairResult result = repair_pdf(input, copy);
    EXPECT_EQ(result.reasons, std::vector<Reason>{Reason::page_tree_needs_key});
    EXPECT_FALSE(fs::exists(copy));
}

}  // namespace
}  // namespace nelvo
