// Small inputs for the engine's tests, laid out byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace nelvo::testing {

// `size` bytes of spaces ending in LF, with each text placed at its offset.
inline std::string layout(std::size_t size, const std::map<std::size_t, std::string>& texts) {
    std::string data(size, ' ');
    data.back() = '\n';
    for (const auto& [offset, text] : texts) data.replace(offset, text.size(), text);
    return data;
}

// The page dictionary that readers need at least: its type, its parent and
// its size.
inline std::string page_dictionary(std::uint64_t parent) {
    return "<</Type/Page/Parent " + std::to_string(parent) + " 0 R/MediaBox[0 0 612 792]>>";
}

// The smallest page tree that readers show: node `pages` (generation 0) with
// one kid, the page `page`. Two objects, each ending in LF, for a catalog
// whose /Pages names `pages`.
inline std::string page_tree(std::uint64_t pages, std::uint64_t page) {
    const std::string p = std::to_string(pages);
    const std::string k = std::to_string(page);
    return p + " 0 obj<</Type/Pages/Kids[" + k + " 0 R]/Count 1>>endobj\n" + k + " 0 obj" +
           page_dictionary(pages) + "endobj\n";
}

// A catalog object whose page tree is node `pages`.
inline std::string catalog(std::uint64_t number, std::uint64_t pages) {
    return std::to_string(number) + " 0 obj<</Type/Catalog/Pages " + std::to_string(pages) +
           " 0 R>>endobj\n";
}

// A whole small document: catalog 1, page tree 2, page 3.
inline std::string minimal_document() { return catalog(1, 2) + page_tree(2, 3); }

// The worked example: 1,000 bytes with the signature, objects 1, 2 and 4 at
// 15, 120 and 300: object 1 the catalog, 2 the page tree, 4 its one page.
inline std::string worked_example() {
    return layout(1000, {{0, "%PDF-1.4\n%"},
                         {15, "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"},
                         {120, "2 0 obj\n<< /Type /Pages /Kids [4 0 R] /Count 1 >>\nendobj\n"},
                         {300,
                          "4 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"
                          "\nendobj\n"}});
}

// A repairable file of about `size` bytes: catalog and page tree as in the
// worked example, then object 4, the page, which holds a string of binary
// filler, so that a larger file takes a while to repair. Its log line reads
// "Found 3 object(s); using object 1 as the document root."
inline std::string repairable_with_filler(std::size_t size) {
    std::string data =
        layout(300, {{0, "%PDF-1.4\n%"},
                     {15, "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"},
                     {120, "2 0 obj\n<< /Type /Pages /Kids [4 0 R] /Count 1 >>\nendobj\n"}});
    data += "4 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Filler (";
    if (size > data.size()) data.append(size - data.size(), '\xA7');
    data += ") >>\nendobj\n";
    return data;
}

// The file with its last startxref pointing past the end: the index is
// there, but no reader finds it and each rebuilds it.
inline std::string with_startxref_past_the_end(std::string pdf) {
    std::size_t digit = pdf.find_first_of("0123456789", pdf.rfind("startxref"));
    while (digit < pdf.size() && pdf[digit] >= '0' && pdf[digit] <= '9') pdf[digit++] = '9';
    return pdf;
}

}  // namespace nelvo::testing
