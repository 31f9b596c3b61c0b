// The encrypted fixtures in tests/data/encrypted/ and what keys.txt records
// of each: its /Encrypt dictionary and /ID as qpdf reads them, its two
// passwords, and the file key that qpdf derives from them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "security_handler.h"

namespace nelvo::testing {

// Turns each line of keys.txt into a fixture whose hex fields are decoded to raw bytes, and hands
// fixtures out by name. A lookup goes through a list that is loaded on first use and then shared
// by all callers in the process, so the file is parsed once. The key alone stays in hex, so a test
// compares it with the hex form of the key it computed.
inline const std::filesystem::path ENCRYPTED_FIXTURES =
    std::filesystem::path(NELVO_TEST_DATA_DIR) / "encrypted";

// Takes two digits at a time, so "4e" gives the one byte 0x4E. Empty text gives no bytes, and a
// last digit without a partner is dropped.
inline std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(k, 2)), nullptr, 16));
    }
    return bytes;
}

inline std::string to_hex(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    // The unsigned type matters: a plain char can be negative from 0x80 up, and its shift would
    // then index before DIGITS.
    for (const unsigned char c : bytes) {
        hex += DIGITS[c >> 4];
        hex += DIGITS[c & 0x0F];
    }
    return hex;
}

// One line of keys.txt.
struct EncryptedFixture {
    std::string name;
    detail::EncryptionParameters parameters;
    std::string user_password;   // bytes; empty for the empty password
    std::string owner_password;  // bytes
    std::string key_hex;

    // Whether the empty password opens it, as every reader tries.
    bool opens() const { return user_password.empty(); }
};

inline std::vector<EncryptedFixture> load_encrypted_fixtures() {
    std::ifstream in(ENCRYPTED_FIXTURES / "keys.txt");
    std::vector<EncryptedFixture> fixtures;
    // If the file can't be opened, the loop never runs and the list is empty, so the failure shows
    // up at the first lookup by name.
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        EncryptedFixture fixture;
        fields >> fixture.name;
        std::map<std::string, std::string> values;
        for (std::string field; fields >> field;) {
            const std::size_t equals = field.find('=');
            values[field.substr(0, equals)] = field.substr(equals + 1);
        }
        detail::EncryptionParameters& p = fixture.parameters;
        p.filter = values["Filter"];
        p.v = std::stoll(values["V"]);
        p.r = std::stoll(values["R"]);
        // A key absent from the line reads as empty text. Length then becomes 0, while V, R and P
        // must be present, because the number parsers throw on empty text.
        p.length = values["Length"].empty() ? 0 : std::stoll(values["Length"]);
        p.p = static_cast<std::int32_t>(std::stol(values["P"]));
        p.encrypt_metadata = values["EncryptMetadata"] != "false";
        // A "-" leaves the filter as EncryptionParameters initialises it.
        if (values["StmF"] != "-") p.stream_filter = values["StmF"];
        if (values["StrF"] != "-") p.string_filter = values["StrF"];
        p.o = from_hex(values["O"]);
        p.u = from_hex(values["U"]);
        p.oe = from_hex(values["OE"]);
        p.ue = from_hex(values["UE"]);
        p.perms = from_hex(values["Perms"]);
        p.file_id = from_hex(values["ID"]);
        fixture.user_password = from_hex(values["UserPassword"]);
        fixture.owner_password = from_hex(values["OwnerPassword"]);
        fixture.key_hex = values["key"];
        fixtures.push_back(std::move(fixture));
    }
    return fixtures;
}

inline const std::vector<EncryptedFixture>& encrypted_fixtures() {
    static const std::vector<EncryptedFixture> loaded = load_encrypted_fixtures();
    return loaded;
}

inline const EncryptedFixture& encrypted_fixture(std::string_view name) {
    for (const EncryptedFixture& f : encrypted_fixtures()) {
        if (f.name == name) return f;
    }
    // This marks the test as failed without stopping it, so the caller still needs a valid
    // reference: it gets an empty fixture, for which opens() is true.
    ADD_FAILURE() << name << " is not in keys.txt";
    static const EncryptedFixture none;
    return none;
}

}  // namespace nelvo::testing
