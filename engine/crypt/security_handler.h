// The standard security handler of encrypted PDF files: the file key from a
// password, tried as the user password and then as the owner password. Most
// encrypted files are encrypted only to restrict printing or copying, and
// every reader opens them without asking, since their key follows from the
// empty user password and the /Encrypt dictionary; the others need the user's
// password or the owner's. With that key the data of a stream (an object
// stream's above all) can be decrypted.
//
// This piece reads no PDF syntax: the caller hands in what the /Encrypt
// dictionary and the trailer hold. The cryptography is libgcrypt's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nelvo::detail {

// What an /Encrypt dictionary and the trailer give. Strings are raw bytes, as
// they stand in the file once their escapes or hex digits are read (strings
// of the /Encrypt dictionary are never encrypted themselves); names are
// without their slash.
struct EncryptionParameters {
    std::string filter;            // /Filter: "Standard" for this handler
    std::int64_t v = 0;            // /V, 0 when absent
    std::int64_t r = 0;            // /R
    std::int64_t length = 0;       // /Length in bits, 0 when absent
    std::string o;                 // /O
    std::string u;                 // /U
    std::string oe;                // /OE (revisions 5 and 6)
    std::string ue;                // /UE (revisions 5 and 6)
    std::string perms;             // /Perms (revisions 5 and 6)
    std::int32_t p = 0;            // /P, a signed 32-bit value as written
    bool encrypt_metadata = true;  // /EncryptMetadata, true when absent
    // For /V 4 and 5, the /CFM of the crypt filter that /StmF (for streams)
    // and /StrF (for strings) name in /CF: "V2", "AESV2", "AESV3" or "None"
    // (also when the filter has no /CFM); "Identity" when the entry names
    // /Identity or is absent. Below /V 4 they are not read: RC4 is implied.
    std::string stream_filter = "Identity";
    std::string string_filter = "Identity";
    // The first string of the trailer's /ID; empty when /ID is absent.
    std::string file_id;
};

// How one kind of data (streams, or strings) is encrypted.
enum class CryptMethod {
    identity,  // not at all
    rc4,
    aes_128,  // AESV2: a key per object, AES-128-CBC
    aes_256,  // AESV3: the file key itself, AES-256-CBC
};

// An entry of the /Encrypt dictionary written anew: /OE or /UE, raw bytes.
struct KeyEntry {
    std::string_view key;  // "OE" or "UE"
    std::string bytes;
};

struct FileKey {
    std::string bytes;
    CryptMethod streams = CryptMethod::identity;
    CryptMethod strings = CryptMethod::identity;
    // Revisions 5 and 6, where the password is the user's and the owner's
    // both and the two passwords' entries give two keys, of which /Perms
    // confirms this one: the other password's encrypted key made anew from
    // it, so that readers that take either password get this key.
    std::optional<KeyEntry> mended_entry;
};

// Why a password gives no key.
enum class KeyProblem {
    none,
    needs_password,  // neither the user password nor the owner password
    unsupported,     // another security handler, revision or method
    malformed,       // /O, /U, /UE or /Length do not fit the revision
};

// Which of the file's two passwords a password was.
enum class PasswordKind {
    none,  // neither, or the parameters do not fit
    user,
    owner,
};

struct KeyOutcome {
    KeyProblem problem = KeyProblem::none;
    FileKey key;  // set when problem is none
    PasswordKind password = PasswordKind::none;
};

// The file key from `password`, tried as the user password and then as the
// owner password, and the methods of streams and strings. The password is
// the bytes the revision hashes: for revisions 2 to 4 they are padded or cut
// to 32 bytes, for revisions 5 and 6 cut to 127 bytes; turning a typed text
// into those bytes is the caller's. Revisions 2 to 4 take Algorithm 2 with
// the check of Algorithm 4 or 5, and for the owner Algorithm 7 first;
// revisions 5 and 6 take Algorithm 2.A, with the hash of Algorithm 2.B for
// revision 6.
KeyOutcome open_with_password(const EncryptionParameters& parameters, std::string_view password);

// The file key from the empty user password, which every reader tries
// without asking.
KeyOutcome open_with_empty_password(const EncryptionParameters& parameters);

// The key that the data of object `number`, generation `generation`, is
// encrypted with: for RC4 and AES-128 the file key, the number's low three
// bytes and the generation's low two, ("sAlT" for AES), hashed with MD5 and
// cut to the file key's length plus five, at most 16 bytes; for AES-256 and
// identity the file key itself.
std::string object_key(const FileKey& key, CryptMethod method, std::uint64_t number,
                       std::uint64_t generation);

// Decrypts data encrypted with `method` under `object_key` (as object_key
// gives it). RC4 gives as many bytes as it is given; AES reads its IV from
// the first 16 bytes and removes the PKCS#5 padding; identity returns the
// data as it is. Nothing when AES data lack a whole IV, or the library fails.
std::optional<std::string> decrypt(CryptMethod method, std::string_view object_key,
                                   std::string_view data);

// Encrypts `data` with `method` under `object_key`; for AES with `iv` (16
// bytes; a random one when it has another size) in front and PKCS#5
// padding, as decrypt() reads them back.
std::optional<std::string> encrypt(CryptMethod method, std::string_view object_key,
                                   std::string_view data, std::string_view iv = {});

struct ObjectId {
    std::uint64_t number = 0;
    std::uint64_t generation = 0;
};

// The bytes of a string of object `from` as they must read in object `to`:
// decrypted with `from`'s key (unless `from_plain`: strings packed in an
// object stream are not encrypted one by one) and encrypted with `to`'s;
// `ordinal`, the string's place among those written into `to`, makes each
// AES string's IV its own. Nothing when they do not decrypt (AES data
// without a whole IV).
std::optional<std::string> reencrypt_string(const FileKey& key, const ObjectId& from,
                                            bool from_plain, const ObjectId& to,
                                            std::uint64_t ordinal, std::string_view bytes);

// A stream's data of object `number` and `generation`, decrypted.
std::optional<std::string> decrypt_stream(const FileKey& key, std::uint64_t number,
                                          std::uint64_t generation, std::string_view data);

}  // namespace nelvo::detail
