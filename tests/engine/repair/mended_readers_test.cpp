// Objects that read whole but not cleanly are defined anew in the copy:
// qpdf then checks the copy without a warning, and poppler draws its page as
// it draws the same file written cleanly. Real producers' files with stray
// tokens in a page or a resource, or a content stream without /Length, are
// repaired so and show the pages of the undamaged original; one whose page
// is cut off in the middle is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "messages.h"
#include "pdf_repair.h"
#include "readers.h"
#include "temp_dir.h"

namespace nelvo {
namespace {

namespace fs = std::filesystem;
using testing::qpdf_checks_cleanly;
using testing::read_file;
using testing::readers_available;
using testing::render_page_one;
using testing::render_pages;
using testing::TempDir;
using testing::write_file;

const std::string CONTENT = "0 0 m 200 200 l S";

// A one-page file whose content stream (object 4) and page (object 3) are
// written as given.
std::string document(const std::string& page, const std::string& content_object) {
    return "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
           "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n" +
           page + content_object;
}

const std::string PAGE =
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R >>\nendobj\n";

std::string content(const std::string& length) {
    return "4 0 obj\n<< " + length + " >>\nstream\n" + CONTENT + "\nendstream\nendobj\n";
}

struct MendCase {
    const char* name;
    std::string data;
};

class MendedObjectTest : public ::testing::TestWithParam<MendCase> {};

TEST_P(MendedObjectTest, CopyChecksCleanlyAndDrawsTheSamePage) {
    if (!readers_available()) GTEST_SKIP() << "qpdf or pdftoppm is not on the PATH";
    TempDir dir;
    const fs::path clean = dir.path() / "clean.pdf";
    const fs::path clean_copy = dir.path() / "clean-copy.pdf";
    write_file(clean, document(PAGE, content("/Length " + std::to_string(CONTENT.size()))));
    ASSERT_TRUE(repair_pdf(clean, clean_copy).repaired());

    const fs::path input = dir.path() / "damaged.pdf";
    const fs::path copy = dir.path() / "copy.pdf";
    write_file(input, GetParam().data);
    const RepairResult result = repair_pdf(input, copy);
    ASSERT_TRUE(result.repaired()) << messages::note_texts(result).front();
    EXPECT_TRUE(qpdf_checks_cleanly(dir.path(), copy));
    EXPECT_EQ(render_page_one(dir.path(), copy), render_page_one(dir.path(), clean_copy));
}

INSTANTIATE_TEST_SUITE_P(
    Damage, MendedObjectTest,
    ::testing::Values(
        MendCase{"length_missing", document(PAGE, content(""))},
        MendCase{"length_short", document(PAGE, content("/Length 5"))},
        MendCase{"length_long", document(PAGE, content("/Length 400"))},
        MendCase{"length_names_a_lost_object", document(PAGE, content("/Length 9 0 R"))},
        MendCase{"endobj_missing",
                 document("3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] "
                          "/Contents 4 0 R >>\n",
                          content("/Length " + std::to_string(CONTENT.size())))},
        MendCase{"repeated_key",
                 document("3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] "
                          "/MediaBox [0 0 300 300] /Contents 4 0 R >>\nendobj\n",
                          content("/Length " + std::to_string(CONTENT.size())))},
        MendCase{"tree_that_loops_back_to_its_root",
                 "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                 "2 0 obj\n<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 1 >>\nendobj\n" +
                     PAGE + content("/Length " + std::to_string(CONTENT.size())) +
                     "trailer\n<< /Root 1 0 R >>\n"},
        MendCase{"repeated_kid_and_wrong_count",
                 "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                 "2 0 obj\n<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 7 >>\nendobj\n" +
                     PAGE + content("/Length " + std::to_string(CONTENT.size())) +
                     "trailer\n<< /Root 1 0 R >>\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Real producers' files ----------------------------------------------------

// One object of a fixture: its header, where its value begins, and its
// "endobj".
struct ObjectSpan {
    std::size_t header = 0;
    std::size_t value = 0;
    std::size_t endobj = 0;
};

// The objects of a fixture in file order; a header inside the bytes of an
// object (its stream data) is passed over.
std::vector<ObjectSpan> objects_of(const std::string& data) {
    static const std::regex HEADER(R"((^|[^0-9])([0-9]+) 0 obj)");
    std::vector<ObjectSpan> objects;
    for (auto it = std::sregex_iterator(data.begin(), data.end(), HEADER);
         it != std::sregex_iterator(); ++it) {
        const auto header = static_cast<std::size_t>(it->position(2));
        if (!objects.empty() && header < objects.back().endobj) continue;
        const auto value = static_cast<std::size_t>(it->position(0) + it->length(0));
        const std::size_t endobj = data.find("endobj", value);
        if (endobj == std::string::npos) break;
        objects.push_back({header, value, endobj});
    }
    return objects;
}

// The first object whose own bytes match `pattern`.
std::optional<ObjectSpan> first_object(const std::string& data, const std::string& pattern) {
    const std::regex wanted(pattern);
    for (const ObjectSpan& object : objects_of(data)) {
        if (std::regex_search(data.begin() + static_cast<std::ptrdiff_t>(object.value),
                              data.begin() + static_cast<std::ptrdiff_t>(object.endobj), wanted)) {
            return object;
        }
    }
    return std::nullopt;
}

// Where a fault goes: the first page's own object, a font, or the first
// page's content stream.
enum class Target { page, font, content };

std::optional<ObjectSpan> target_object(const std::string& data, Target target) {
    const std::optional<ObjectSpan> page = first_object(data, R"(/Type\s*/Page[^s])");
    if (target == Target::font) return first_object(data, R"(/Type\s*/Font[\s/>])");
    if (target == Target::page || !page) return page;
    std::smatch contents;
    const std::string own = data.substr(page->value, page->endobj - page->value);
    if (!std::regex_search(own, contents, std::regex(R"(/Contents\s*\[?\s*([0-9]+) 0 R)"))) {
        return std::nullopt;
    }
    for (const ObjectSpan& object : objects_of(data)) {
        if (data.compare(object.header, contents[1].length() + 1, contents[1].str() + " ") == 0) {
            return object;
        }
    }
    return std::nullopt;
}

// The fault built into a fixture's bytes at `object`; nothing when it does
// not fit there.
using Fault = std::optional<std::string> (*)(std::string data, const ObjectSpan& object);

// A dictionary closed once too often.
std::optional<std::string> stray_closer_before_endobj(std::string data, const ObjectSpan& object) {
    data.insert(object.endobj, ">>\n");
    return data;
}

// "endobj" overwritten by a word, the next header after it.
std::optional<std::string> junk_then_next_header(std::string data, const ObjectSpan& object) {
    static const std::regex HEADER(R"(\s*[0-9]+ 0 obj)");
    const auto after = data.cbegin() + static_cast<std::ptrdiff_t>(object.endobj + 6);
    if (!std::regex_search(after, data.cend(), HEADER, std::regex_constants::match_continuous)) {
        return std::nullopt;
    }
    data.replace(object.endobj, 6, "junk!!");
    return data;
}

// A key whose value is `token`, first in the object's dictionary.
std::optional<std::string> stray_value(std::string data, const ObjectSpan& object,
                                       const std::string& token) {
    const std::size_t open = data.find("<<", object.value);
    if (open == std::string::npos || open > object.endobj) return std::nullopt;
    data.insert(open + 2, " /Stray " + token);
    return data;
}

std::optional<std::string> unknown_word_as_a_value(std::string data, const ObjectSpan& object) {
    return stray_value(std::move(data), object, "foo");
}

std::optional<std::string> stray_delimiter_as_a_value(std::string data, const ObjectSpan& object) {
    return stray_value(std::move(data), object, ")");
}

// A stream's /Length taken out of its dictionary.
std::optional<std::string> stream_without_length(std::string data, const ObjectSpan& object) {
    std::smatch length;
    const auto begin = data.cbegin() + static_cast<std::ptrdiff_t>(object.value);
    const auto end = data.cbegin() + static_cast<std::ptrdiff_t>(object.endobj);
    if (!std::regex_search(begin, end, length, std::regex(R"(/Length\s+[0-9]+(\s+[0-9]+\s+R)?)")) ||
        data.find("stream", object.value) > object.endobj) {
        return std::nullopt;
    }
    data.erase(static_cast<std::size_t>(length[0].first - data.cbegin()),
               static_cast<std::size_t>(length.length(0)));
    return data;
}

struct ToleratedCase {
    std::string fixture;  // in tests/data
    std::string fault_name;
    Fault fault;
    Target target;
    std::string name;
};

void PrintTo(const ToleratedCase& c, std::ostream* out) { *out << c.name; }

std::vector<ToleratedCase> tolerated_cases() {
    const struct {
        const char* name;
        Fault fault;
        std::vector<Target> targets;
    } faults[] = {
        {"stray_closer_before_endobj", stray_closer_before_endobj, {Target::page, Target::font}},
        {"junk_then_next_header", junk_then_next_header, {Target::page, Target::font}},
        {"unknown_word_as_a_value", unknown_word_as_a_value, {Target::page, Target::content}},
        {"stray_delimiter_as_a_value", stray_delimiter_as_a_value, {Target::page, Target::font}},
        {"stream_without_length", stream_without_length, {Target::content}},
    };
    const char* const target_names[] = {"page", "font", "content"};
    std::vector<ToleratedCase> cases;
    for (const char* fixture : {"cairo", "ghostscript", "groff", "mupdf", "qpdf", "qt"}) {
        for (const auto& fault : faults) {
            for (const Target target : fault.targets) {
                // mupdf.pdf's one page is its last object: no header follows it.
                if (std::string(fixture) == "mupdf" && fault.fault == junk_then_next_header &&
                    target == Target::page) {
                    continue;
                }
                cases.push_back({std::string(fixture) + ".pdf", fault.name, fault.fault, target,
                                 std::string(fixture) + "_" + fault.name + "_in_" +
                                     target_names[static_cast<int>(target)]});
            }
        }
    }
    return cases;
}

// Every page of `pdf` as poppler draws it, drawn once a file.
const std::vector<std::string>& pages_of(const fs::path& folder, const fs::path& pdf) {
    static std::map<fs::path, std::vector<std::string>> drawn;
    auto it = drawn.find(pdf);
    if (it == drawn.end()) it = drawn.emplace(pdf, render_pages(folder, pdf)).first;
    return it->second;
}

fs::path fixture_path(const std::string& name) { return fs::path(NELVO_TEST_DATA_DIR) / name; }

class ToleratedFaultTest : public ::testing::TestWithParam<ToleratedCase> {};

// Readers read these objects with a warning; the copy defines them anew
// without the fault, so qpdf finds nothing to warn about, and every page
// is there as poppler shows the original's.
TEST_P(ToleratedFaultTest, RepairedCopyChecksCleanlyAndShowsThePagesOfTheOriginal) {
    if (!readers_available()) GTEST_SKIP() << "qpdf or pdftoppm is not on the PATH";
    const ToleratedCase& c = GetParam();
    TempDir dir;
    const fs::path original = fixture_path(c.fixture);
    const std::string data = read_file(original);
    const std::optional<ObjectSpan> object = target_object(data, c.target);
    ASSERT_TRUE(object) << "the fixture has no such object";
    const std::optional<std::string> damaged = c.fault(data, *object);
    ASSERT_TRUE(damaged) << "the fault does not fit the object";

    const fs::path input = dir.path() / "damaged.pdf";
    const fs::path copy = dir.path() / "copy.pdf";
    write_file(input, *damaged);
    const RepairResult result = repair_pdf(input, copy);
    ASSERT_TRUE(result.repaired()) << messages::note_texts(result).front();
    EXPECT_NE(std::find(result.reasons.begin(), result.reasons.end(), Reason::mended),
              result.reasons.end());
    EXPECT_TRUE(qpdf_checks_cleanly(dir.path(), copy));
    const std::vector<std::string>& pages = pages_of(dir.path(), original);
    ASSERT_FALSE(pages.empty());
    EXPECT_TRUE(render_pages(dir.path(), copy) == pages)
        << "the copy shows other pages than the original";
}

INSTANTIATE_TEST_SUITE_P(Producers, ToleratedFaultTest, ::testing::ValuesIn(tolerated_cases()),
                         [](const auto& info) { return info.param.name; });

struct CutObjectCase {
    const char* name;
    const char* fixture;
    Target target;
};

class CutObjectTest : public ::testing::TestWithParam<CutObjectCase> {};

// An object whose bytes end in the middle of its dictionary, the next header
// right after them, stays damaged however leniently it is read: the pages
// that need it are lost, so the file is refused or only partly recovered,
// and those kept are some of the original's, in order.
TEST_P(CutObjectTest, ObjectCutInTheMiddleStaysDamaged) {
    if (!readers_available()) GTEST_SKIP() << "qpdf or pdftoppm is not on the PATH";
    const CutObjectCase& c = GetParam();
    TempDir dir;
    std::string data = read_file(fixture_path(c.fixture));
    const std::optional<ObjectSpan> object = target_object(data, c.target);
    ASSERT_TRUE(object) << "the fixture has no such object";
    const std::size_t next = data.find(" 0 obj", object->endobj);
    const std::size_t next_header = data.find_last_not_of("0123456789", next - 1) + 1;
    ASSERT_NE(next, std::string::npos);
    const std::size_t middle = object->value + (object->endobj - object->value) / 2;
    data.erase(middle, next_header - middle);

    const fs::path input = dir.path() / "cut.pdf";
    const fs::path copy = dir.path() / "copy.pdf";
    write_file(input, data);
    const RepairResult result = repair_pdf(input, copy);
    EXPECT_FALSE(result.repaired()) << "the cut object was taken as whole";
    if (!result.partly_recovered()) return;
    const std::vector<std::string>& original = pages_of(dir.path(), fixture_path(c.fixture));
    const std::vector<std::string> kept = render_pages(dir.path(), copy);
    ASSERT_FALSE(kept.empty());
    EXPECT_LT(kept.size(), original.size());
    std::size_t at = 0;
    for (const std::string& page : kept) {
        while (at < original.size() && original[at] != page) ++at;
        ASSERT_LT(at, original.size()) << "a kept page is none of the original's, in order";
        ++at;
    }
}

INSTANTIATE_TEST_SUITE_P(Producers, CutObjectTest,
                         ::testing::Values(CutObjectCase{"cairo_page", "cairo.pdf", Target::page},
                                           CutObjectCase{"ghostscript_page", "ghostscript.pdf",
                                                         Target::page},
                                           CutObjectCase{"groff_font", "groff.pdf", Target::font},
                                           CutObjectCase{"qt_page", "qt.pdf", Target::page},
                                           CutObjectCase{"qpdf_font", "qpdf.pdf", Target::font}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvo
