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

}  // namespace nelvo::testing
