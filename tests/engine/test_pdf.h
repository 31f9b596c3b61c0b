// Small inputs for the engine's tests, laid out byte by byte.
#pragma once

#include <cstddef>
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

// The worked example: 1,000 bytes with the signature, objects 1, 2 and 4 at
// 15, 120 and 300, object 1 the catalog.
inline std::string worked_example() {
    return layout(1000, {{0, "%PDF-1.4\n%"},
                         {15, "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"},
                         {120, "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"},
                         {300, "4 0 obj\n(x)\nendobj\n"}});
}

// A repairable file of about `size` bytes: catalog and pages as in the worked
// example, then object 4, a stream of binary filler, so that a larger file
// takes a while to repair. Its log line reads "Found 3 object(s); using
// object 1 as the document root."
inline std::string repairable_with_stream(std::size_t size) {
    std::string data =
        layout(300, {{0, "%PDF-1.4\n%"},
                     {15, "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"},
                     {120, "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"}});
    data += "4 0 obj\n<< >>\nstream\n";
    if (size > data.size()) data.append(size - data.size(), '\xA7');
    data += "\nendstream\nendobj\n";
    return data;
}

}  // namespace nelvo::testing
