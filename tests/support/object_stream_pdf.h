// Object streams for the engine's tests, packed the way producers pack them.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nelvo::testing {

inline std::string deflate(std::string_view raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(raw.data()),
                 static_cast<uLong>(raw.size())) != Z_OK) {
        throw std::runtime_error("compress failed");
    }
    out.resize(size);
    return out;
}

struct Packed {
    std::uint64_t number;
    std::string body;
};

// The decoded data of an object stream: the pairs, then each object's bytes
// with one LF after it. `first` receives the length of the pairs.
inline std::string pack(const std::vector<Packed>& objects, std::size_t& first) {
    std::string pairs;
    std::string bodies;
    for (const Packed& object : objects) {
        pairs += std::to_string(object.number) + " " + std::to_string(bodies.size()) + " ";
        bodies += object.body + "\n";
    }
    first = pairs.size();
    return pairs + bodies;
}

// "{number} 0 obj" ... "endobj" LF of a deflated object stream. `keys` go
// into the dictionary after the usual ones.
inline std::string object_stream(std::uint64_t number, const std::vector<Packed>& objects,
                                 std::string_view keys = "") {
    std::size_t first = 0;
    const std::string data = deflate(pack(objects, first));
    return std::to_string(number) + " 0 obj\n<< /Type /ObjStm /N " +
           std::to_string(objects.size()) + " /First " + std::to_string(first) +
           " /Filter /FlateDecode /Length " + std::to_string(data.size()) + std::string(keys) +
           " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

}  // namespace nelvo::testing
