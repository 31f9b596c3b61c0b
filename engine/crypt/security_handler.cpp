#include "security_handler.h"

#include <gcrypt.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "cipher.h"

namespace nelvo::detail {

namespace {

// The 32 bytes that pad a password in revisions 2 to 4; the empty password
// is these bytes alone.
constexpr char PADDING_BYTES[] =
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A";
constexpr std::string_view PASSWORD_PADDING(PADDING_BYTES, sizeof PADDING_BYTES - 1);
static_assert(PASSWORD_PADDING.size() == 32);

// Revisions 2 to 4 read the first 32 bytes of /O and /U; revisions 5 and 6
// read 48 bytes of /O and /U (a hash, a validation salt and a key salt) and 32
// of /OE and /UE. Longer strings occur (some producers pad them to 127 bytes)
// and their tails mean nothing; shorter ones cannot be checked.
constexpr std::size_t OWNER_USER_SIZE = 32;
constexpr std::size_t OWNER_USER_SIZE_AES_256 = 48;
constexpr std::size_t HASH_SIZE = 32;
constexpr std::size_t SALT_SIZE = 8;
constexpr std::size_t ENCRYPTED_KEY_SIZE = 32;
// What Algorithm 5 compares of /U: the rest is arbitrary padding.
constexpr std::size_t USER_CHECK_SIZE = 16;
// RC4 keys of 40 to 128 bits, in whole bytes; an object's key is the file
// key plus five bytes, and MD5 gives no more than 16.
constexpr std::size_t MIN_RC4_KEY = 5;
constexpr std::size_t MAX_KEY = 16;
constexpr std::size_t AES_BLOCK = 16;
constexpr std::size_t AES_256_KEY = 32;
constexpr std::string_view AES_SALT = "sAlT";

enum class Direction { encrypt, decrypt };

// Runs `data` through the cipher in place.
bool run_cipher(const Cipher& cipher, Direction direction, std::string& data) {
    if (!cipher) return false;
    char* bytes = data.data();
    const gcry_error_t error =
        direction == Direction::encrypt
            ? gcry_cipher_encrypt(cipher.get(), bytes, data.size(), nullptr, 0)
            : gcry_cipher_decrypt(cipher.get(), bytes, data.size(), nullptr, 0);
    return error == 0;
}

// RC4 is its own inverse.
std::optional<std::string> rc4(std::string_view key, std::string_view data) {
    std::string out(data);
    if (!run_cipher(open_cipher(GCRY_CIPHER_ARCFOUR, GCRY_CIPHER_MODE_STREAM, key),
                    Direction::decrypt, out)) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> aes_cbc(Direction direction, std::string_view key, std::string_view iv,
                                   std::string_view data) {
    const int algorithm = key.size() == AES_256_KEY ? GCRY_CIPHER_AES256 : GCRY_CIPHER_AES128;
    std::string out(data);
    if (!run_cipher(open_cipher(algorithm, GCRY_CIPHER_MODE_CBC, key, iv), direction, out)) {
        return std::nullopt;
    }
    return out;
}

std::optional<CryptMethod> method_named(std::string_view name, std::int64_t v) {
    // A method of None leaves the data as the producer wrote them, as
    // Identity does: the standard handler has nothing behind it.
    if (name == "Identity" || name == "None") return CryptMethod::identity;
    if (v == 4 && name == "V2") return CryptMethod::rc4;
    if (v == 4 && name == "AESV2") return CryptMethod::aes_128;
    if (v == 5 && name == "AESV3") return CryptMethod::aes_256;
    return std::nullopt;
}

// Revisions 2 to 4 -------------------------------------------------------

// The key's length in bytes, or nothing when /Length is no whole number of
// bytes from 40 to 128 bits.
std::optional<std::size_t> rc4_key_size(const EncryptionParameters& parameters) {
    // Revision 2 and /V 1 know 40 bits only, whatever /Length says.
    if (parameters.r == 2 || parameters.v == 1) return MIN_RC4_KEY;
    // /Length defaults to 40 bits; crypt filters (/V 4) came with 128.
    const std::int64_t bits = parameters.length != 0 ? parameters.length
                              : parameters.v == 4    ? 128
                                                     : 40;
    if (bits % 8 != 0 || bits < 40 || bits > 128) return std::nullopt;
    return static_cast<std::size_t>(bits / 8);
}

// A password of revisions 2 to 4: its first 32 bytes, filled up to 32 with
// the padding.
std::string padded_password(std::string_view password) {
    std::string padded(password.substr(0, PASSWORD_PADDING.size()));
    padded += PASSWORD_PADDING.substr(0, PASSWORD_PADDING.size() - padded.size());
    return padded;
}

// The MD5 hash of `input`, hashed again 50 times from revision 3 on. Each
// round hashes the key's length of the previous hash only, as qpdf does;
// for keys of 128 bits that is the whole hash.
std::string rc4_hash(const EncryptionParameters& parameters, std::string_view input,
                     std::size_t size) {
    std::string hash = md5(input);
    if (parameters.r >= 3) {
        for (int round = 0; round < 50; ++round) hash = md5(std::string_view(hash).substr(0, size));
    }
    return hash.substr(0, size);
}

// Algorithm 2 for a padded user password.
std::string rc4_file_key(const EncryptionParameters& parameters, std::size_t size,
                         std::string_view padded_user) {
    std::string input(padded_user);
    input += parameters.o.substr(0, OWNER_USER_SIZE);
    const auto p = static_cast<std::uint32_t>(parameters.p);
    for (int shift = 0; shift < 32; shift += 8) input += static_cast<char>((p >> shift) & 0xFF);
    input += parameters.file_id;
    if (parameters.r >= 4 && !parameters.encrypt_metadata) input += "\xFF\xFF\xFF\xFF";
    return rc4_hash(parameters, input, size);
}

// Revision 3 on runs RC4 twenty times, the key's bytes XORed with each
// round's number; `rounds` counts up (1 to 19 after a first pass with the key
// itself) to encrypt and down (19 to 0) to decrypt.
std::optional<std::string> rc4_rounds(std::string_view key, std::string value,
                                      const std::array<int, 20>& rounds) {
    std::string round_key(key);
    for (const int round : rounds) {
        for (std::size_t k = 0; k < key.size(); ++k) {
            round_key[k] = static_cast<char>(static_cast<unsigned char>(key[k]) ^ round);
        }
        auto next = rc4(round_key, value);
        if (!next) return std::nullopt;
        value = std::move(*next);
    }
    return value;
}

constexpr std::array<int, 20> ROUNDS_UP = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                           10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
constexpr std::array<int, 20> ROUNDS_DOWN = {19, 18, 17, 16, 15, 14, 13, 12, 11, 10,
                                             9,  8,  7,  6,  5,  4,  3,  2,  1,  0};

// Algorithms 4 and 5: /U as the key would have made it.
bool rc4_user_matches(const EncryptionParameters& parameters, std::string_view key) {
    const std::string_view u = std::string_view(parameters.u).substr(0, OWNER_USER_SIZE);
    if (parameters.r == 2) {
        const auto expected = rc4(key, PASSWORD_PADDING);
        return expected && *expected == u;
    }
    const auto value =
        rc4_rounds(key, md5(std::string(PASSWORD_PADDING) + parameters.file_id), ROUNDS_UP);
    return value && *value == u.substr(0, USER_CHECK_SIZE);
}

// Algorithm 7: the padded user password that /O holds, encrypted with a key
// from the owner password.
std::optional<std::string> user_password_in_owner(const EncryptionParameters& parameters,
                                                  std::size_t size, std::string_view owner) {
    const std::string key = rc4_hash(parameters, padded_password(owner), size);
    const std::string o = parameters.o.substr(0, OWNER_USER_SIZE);
    if (parameters.r == 2) return rc4(key, o);
    return rc4_rounds(key, o, ROUNDS_DOWN);
}

KeyOutcome open_revision_2_to_4(const EncryptionParameters& parameters, FileKey key,
                                std::string_view password) {
    if (parameters.o.size() < OWNER_USER_SIZE || parameters.u.size() < OWNER_USER_SIZE) {
        return {KeyProblem::malformed, {}};
    }
    const auto size = rc4_key_size(parameters);
    if (!size) return {KeyProblem::malformed, {}};
    // AES-128 takes an object key of 16 bytes, which a shorter file key
    // cannot give.
    const bool uses_aes =
        key.streams == CryptMethod::aes_128 || key.strings == CryptMethod::aes_128;
    if (uses_aes && *size != MAX_KEY) return {KeyProblem::malformed, {}};

    std::string file_key = rc4_file_key(parameters, *size, padded_password(password));
    PasswordKind kind = PasswordKind::user;
    if (!rc4_user_matches(parameters, file_key)) {
        // The owner password opens the file through the user password it
        // recovers from /O, which is already padded.
        const auto user = user_password_in_owner(parameters, *size, password);
        if (!user) return {KeyProblem::needs_password, {}};
        file_key = rc4_file_key(parameters, *size, *user);
        if (!rc4_user_matches(parameters, file_key)) return {KeyProblem::needs_password, {}};
        kind = PasswordKind::owner;
    }
    key.bytes = std::move(file_key);
    return {KeyProblem::none, std::move(key), kind};
}

// Revisions 5 and 6 ------------------------------------------------------

// Revisions 5 and 6 hash no more than the first 127 bytes of a password.
constexpr std::size_t MAX_PASSWORD_AES_256 = 127;

// Algorithm 2.B: rounds of AES-128 and SHA-2 over the password, the hash so
// far and `user_data` (the 48 bytes of /U for the owner password, nothing
// for the user's), until the last byte of a round's output allows an end.
std::optional<std::string> revision_6_hash(std::string_view password, std::string_view salt,
                                           std::string_view user_data) {
    std::string k =
        digest(GCRY_MD_SHA256, std::string(password) + std::string(salt) + std::string(user_data));
    // At least 64 rounds; after that a round ends the loop when its output's
    // last byte is at most the round's number less 32. That byte is at most
    // 255, so no more than 288 rounds are ever run. Each round encrypts 64
    // copies of the password (127 bytes at most), a hash (64 at most) and
    // the user data (48 at most): 15 KiB at most.
    for (int round = 1;; ++round) {
        const std::string block = std::string(password) + k + std::string(user_data);
        std::string repeated;
        repeated.reserve(64 * block.size());
        for (int copy = 0; copy < 64; ++copy) repeated += block;
        const std::string_view hash(k);
        const auto e = aes_cbc(Direction::encrypt, hash.substr(0, AES_BLOCK),
                               hash.substr(AES_BLOCK, AES_BLOCK), repeated);
        if (!e) return std::nullopt;
        // The first 16 bytes as a number modulo 3: as 256 leaves 1 modulo 3,
        // the sum of the bytes does.
        unsigned sum = 0;
        for (std::size_t i = 0; i < AES_BLOCK; ++i) sum += static_cast<unsigned char>((*e)[i]);
        constexpr std::array<int, 3> HASHES = {GCRY_MD_SHA256, GCRY_MD_SHA384, GCRY_MD_SHA512};
        k = digest(HASHES[sum % 3], *e);
        const int last = static_cast<unsigned char>(e->back());
        if (round >= 64 && last <= round - 32) break;
    }
    return k.substr(0, HASH_SIZE);
}

// The hash of a password with a salt from /U or /O, and for the owner the 48
// bytes of /U: SHA-256 in revision 5, Algorithm 2.B in revision 6.
std::optional<std::string> password_hash(std::int64_t revision, std::string_view password,
                                         std::string_view salt, std::string_view user_data) {
    if (revision == 5) {
        return digest(GCRY_MD_SHA256,
                      std::string(password) + std::string(salt) + std::string(user_data));
    }
    return revision_6_hash(password, salt, user_data);
}

// What Algorithm 2.A reads of one of the two passwords: /U and /UE for the
// user, /O and /OE for the owner, who hashes /U along.
struct AesPasswordEntries {
    std::string_view hashed;     // /U or /O: hash, validation salt, key salt
    std::string_view encrypted;  // /UE or /OE: the file key
    std::string_view user_data;  // nothing, or the 48 bytes of /U
};

// The key salt's hash of `password`, which encrypts the file key into /UE or
// /OE (with no IV).
std::optional<std::string> intermediate_key(std::int64_t revision, std::string_view password,
                                            const AesPasswordEntries& entries) {
    return password_hash(revision, password,
                         entries.hashed.substr(HASH_SIZE + SALT_SIZE, SALT_SIZE),
                         entries.user_data);
}

enum class PasswordCheck { matches, differs, failed };

// Checks `password` against one entry's hash and, when it matches, decrypts
// the file key from the other.
PasswordCheck open_aes_256_entry(std::int64_t revision, std::string_view password,
                                 const AesPasswordEntries& entries, std::string& file_key) {
    const std::string_view validation_salt = entries.hashed.substr(HASH_SIZE, SALT_SIZE);
    const auto check = password_hash(revision, password, validation_salt, entries.user_data);
    if (!check) return PasswordCheck::failed;
    if (*check != entries.hashed.substr(0, HASH_SIZE)) return PasswordCheck::differs;

    const auto intermediate = intermediate_key(revision, password, entries);
    // The key is one pair of AES blocks, encrypted with no IV.
    const std::string zero_iv(AES_BLOCK, '\0');
    const auto decrypted = intermediate ? aes_cbc(Direction::decrypt, *intermediate, zero_iv,
                                                  entries.encrypted.substr(0, ENCRYPTED_KEY_SIZE))
                                        : std::nullopt;
    if (!decrypted) return PasswordCheck::failed;
    file_key = *decrypted;
    return PasswordCheck::matches;
}

// Whether `file_key` decrypts /Perms (one AES-256 block) to its marker
// "adb" (Algorithm 13).
bool perms_confirm(std::string_view perms, std::string_view file_key) {
    if (perms.size() < AES_BLOCK || file_key.size() != AES_256_KEY) return false;
    std::string block(perms.substr(0, AES_BLOCK));
    if (!run_cipher(open_cipher(GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_ECB, file_key),
                    Direction::decrypt, block)) {
        return false;
    }
    return block.substr(9, 3) == "adb";
}

// Where `password` opens the file through both entries and they give two
// keys: the one that /Perms confirms, with the other entry's encrypted key
// made anew from it. Readers take either password first (qpdf and pdf.js
// the owner's), and each must reach the key the data are encrypted with.
// Nothing when the keys agree, or when /Perms confirms neither or both.
std::optional<std::pair<std::string, KeyEntry>> confirmed_of_two(
    const EncryptionParameters& parameters, std::string_view password,
    const AesPasswordEntries& user, const AesPasswordEntries& owner, const std::string& user_key) {
    std::string owner_key;
    if (open_aes_256_entry(parameters.r, password, owner, owner_key) != PasswordCheck::matches ||
        owner_key == user_key) {
        return std::nullopt;
    }
    const bool user_right = perms_confirm(parameters.perms, user_key);
    if (user_right == perms_confirm(parameters.perms, owner_key)) return std::nullopt;
    const std::string& right = user_right ? user_key : owner_key;
    const AesPasswordEntries& wrong = user_right ? owner : user;
    const auto intermediate = intermediate_key(parameters.r, password, wrong);
    const std::string zero_iv(AES_BLOCK, '\0');
    const auto encrypted =
        intermediate ? aes_cbc(Direction::encrypt, *intermediate, zero_iv, right) : std::nullopt;
    if (!encrypted) return std::nullopt;
    return std::pair{right, KeyEntry{user_right ? "OE" : "UE", *encrypted}};
}

// Algorithm 2.A: the password checked against the validation salt of /U,
// then of /O.
KeyOutcome open_revision_5_or_6(const EncryptionParameters& parameters, FileKey key,
                                std::string_view password) {
    if (parameters.u.size() < OWNER_USER_SIZE_AES_256 ||
        parameters.ue.size() < ENCRYPTED_KEY_SIZE) {
        return {KeyProblem::malformed, {}};
    }
    password = password.substr(0, MAX_PASSWORD_AES_256);
    const std::string_view u = std::string_view(parameters.u).substr(0, OWNER_USER_SIZE_AES_256);
    PasswordCheck check =
        open_aes_256_entry(parameters.r, password, {u, parameters.ue, {}}, key.bytes);
    PasswordKind kind = PasswordKind::user;
    // An /O or /OE too short to check leaves the owner password untried:
    // the user password still opens such a file.
    const bool owner_entries = parameters.o.size() >= OWNER_USER_SIZE_AES_256 &&
                               parameters.oe.size() >= ENCRYPTED_KEY_SIZE;
    if (check == PasswordCheck::differs && owner_entries) {
        check =
            open_aes_256_entry(parameters.r, password, {parameters.o, parameters.oe, u}, key.bytes);
        kind = PasswordKind::owner;
    }
    if (check == PasswordCheck::failed) return {KeyProblem::unsupported, {}};
    if (check == PasswordCheck::differs) return {KeyProblem::needs_password, {}};
    if (kind == PasswordKind::user && owner_entries) {
        if (auto confirmed = confirmed_of_two(parameters, password, {u, parameters.ue, {}},
                                              {parameters.o, parameters.oe, u}, key.bytes)) {
            key.bytes = std::move(confirmed->first);
            key.mended_entry = std::move(confirmed->second);
        }
    }
    return {KeyProblem::none, std::move(key), kind};
}

}  // namespace

KeyOutcome open_with_password(const EncryptionParameters& parameters, std::string_view password) {
    ensure_library();
    if (parameters.filter != "Standard") return {KeyProblem::unsupported, {}};
    FileKey key;
    const std::int64_t v = parameters.v;
    const std::int64_t r = parameters.r;
    if ((v == 1 || v == 2) && (r == 2 || r == 3)) {
        key.streams = key.strings = CryptMethod::rc4;
    } else if ((v == 4 && r == 4) || (v == 5 && (r == 5 || r == 6))) {
        const auto streams = method_named(parameters.stream_filter, v);
        const auto strings = method_named(parameters.string_filter, v);
        if (!streams || !strings) return {KeyProblem::unsupported, {}};
        key.streams = *streams;
        key.strings = *strings;
    } else {
        // /V 3 was never published; other values are unknown.
        return {KeyProblem::unsupported, {}};
    }
    return r <= 4 ? open_revision_2_to_4(parameters, std::move(key), password)
                  : open_revision_5_or_6(parameters, std::move(key), password);
}

KeyOutcome open_with_empty_password(const EncryptionParameters& parameters) {
    return open_with_password(parameters, "");
}

std::string object_key(const FileKey& key, CryptMethod method, std::uint64_t number,
                       std::uint64_t generation) {
    if (method != CryptMethod::rc4 && method != CryptMethod::aes_128) return key.bytes;
    std::string input = key.bytes;
    for (int shift = 0; shift < 24; shift += 8)
        input += static_cast<char>((number >> shift) & 0xFF);
    for (int shift = 0; shift < 16; shift += 8) {
        input += static_cast<char>((generation >> shift) & 0xFF);
    }
    if (method == CryptMethod::aes_128) input += AES_SALT;
    return md5(input).substr(0, std::min(key.bytes.size() + 5, MAX_KEY));
}

std::optional<std::string> decrypt(CryptMethod method, std::string_view object_key,
                                   std::string_view data) {
    switch (method) {
        case CryptMethod::identity:
            return std::string(data);
        case CryptMethod::rc4:
            return rc4(object_key, data);
        case CryptMethod::aes_128:
        case CryptMethod::aes_256:
            break;
    }
    if (data.size() < AES_BLOCK) return std::nullopt;
    // Bytes past the last whole block are no cipher text: a stream whose
    // length was lost runs up to "endstream" and may take the line end
    // before it along.
    const std::size_t blocks = (data.size() - AES_BLOCK) / AES_BLOCK * AES_BLOCK;
    auto plain = aes_cbc(Direction::decrypt, object_key, data.substr(0, AES_BLOCK),
                         data.substr(AES_BLOCK, blocks));
    if (!plain) return std::nullopt;
    // PKCS#5 padding: 1 to 16 bytes, each holding their count. Data cut short
    // end without it, and keep all they have.
    if (!plain->empty()) {
        const std::size_t pad = static_cast<unsigned char>(plain->back());
        const bool padded =
            pad >= 1 && pad <= AES_BLOCK && pad <= plain->size() &&
            std::all_of(plain->end() - static_cast<std::ptrdiff_t>(pad), plain->end(),
                        [pad](char c) { return static_cast<unsigned char>(c) == pad; });
        if (padded) plain->resize(plain->size() - pad);
    }
    return plain;
}

std::optional<std::string> encrypt(CryptMethod method, std::string_view object_key,
                                   std::string_view data, std::string_view iv) {
    switch (method) {
        case CryptMethod::identity:
            return std::string(data);
        case CryptMethod::rc4:
            return rc4(object_key, data);
        case CryptMethod::aes_128:
        case CryptMethod::aes_256:
            break;
    }
    ensure_library();
    // The IV goes in front, then the data with PKCS#5 padding of 1 to 16
    // bytes.
    std::string fresh;
    if (iv.size() != AES_BLOCK) {
        fresh.resize(AES_BLOCK);
        gcry_create_nonce(fresh.data(), fresh.size());
        iv = fresh;
    }
    std::string padded(data);
    const std::size_t pad = AES_BLOCK - padded.size() % AES_BLOCK;
    padded.append(pad, static_cast<char>(pad));
    auto cipher_text = aes_cbc(Direction::encrypt, object_key, iv, padded);
    if (!cipher_text) return std::nullopt;
    return std::string(iv) + *cipher_text;
}

std::optional<std::string> reencrypt_string(const FileKey& key, const ObjectId& from,
                                            bool from_plain, const ObjectId& to,
                                            std::uint64_t ordinal, std::string_view bytes) {
    const CryptMethod method = key.strings;
    std::optional<std::string> plain =
        from_plain ? std::string(bytes)
                   : decrypt(method, object_key(key, method, from.number, from.generation), bytes);
    if (!plain) return std::nullopt;
    const std::string to_key = object_key(key, method, to.number, to.generation);
    // The IV of each string is its own, and the same input gives the same
    // copy: it is hashed from the key, the string and its place, which no
    // one without the key can foresee.
    std::string seed = to_key + *plain;
    for (int shift = 0; shift < 64; shift += 8) {
        seed += static_cast<char>((ordinal >> shift) & 0xFF);
    }
    return encrypt(method, to_key, *plain, md5(seed));
}

std::optional<std::string> decrypt_stream(const FileKey& key, std::uint64_t number,
                                          std::uint64_t generation, std::string_view data) {
    return decrypt(key.streams, object_key(key, key.streams, number, generation), data);
}

}  // namespace nelvo::detail
