#include "stream_decryptor.h"

#include <gcrypt.h>

#include <algorithm>

#include "cipher.h"

namespace nelvo::detail {

namespace {

constexpr std::size_t AES_BLOCK = 16;

}  // namespace

struct StreamDecryptor::State {
    CryptMethod method = CryptMethod::identity;
    std::string key;
    Cipher cipher;
    bool failed = false;
    bool has_iv = false;
    // AES: the IV as it comes in, then the bytes not yet decrypted: the last
    // whole block (which may hold the padding) and any part of the next.
    std::string pending;
};

StreamDecryptor::StreamDecryptor(const FileKey& key, std::uint64_t number, std::uint64_t generation)
    : state_(std::make_unique<State>()) {
    state_->method = key.streams;
    state_->key = object_key(key, key.streams, number, generation);
    switch (state_->method) {
        case CryptMethod::identity:
            break;
        case CryptMethod::rc4:
            state_->cipher = open_cipher(GCRY_CIPHER_ARCFOUR, GCRY_CIPHER_MODE_STREAM, state_->key);
            state_->failed = !state_->cipher;
            break;
        case CryptMethod::aes_128:
        case CryptMethod::aes_256:
            // The IV comes with the data: the cipher is keyed once it is read.
            state_->cipher = open_cipher(
                state_->method == CryptMethod::aes_256 ? GCRY_CIPHER_AES256 : GCRY_CIPHER_AES128,
                GCRY_CIPHER_MODE_CBC, state_->key);
            state_->failed = !state_->cipher;
            break;
    }
}

StreamDecryptor::StreamDecryptor(StreamDecryptor&&) noexcept = default;
StreamDecryptor& StreamDecryptor::operator=(StreamDecryptor&&) noexcept = default;
StreamDecryptor::~StreamDecryptor() = default;

namespace {

// Decrypts the bytes appended to `out` from `from` on, in place.
bool decrypt_tail(gcry_cipher_hd_t cipher, std::string& out, std::size_t from) {
    return gcry_cipher_decrypt(cipher, out.data() + from, out.size() - from, nullptr, 0) == 0;
}

}  // namespace

bool StreamDecryptor::update(std::string_view in, std::string& out) {
    State& s = *state_;
    if (s.failed) return false;
    if (s.method == CryptMethod::identity) {
        out += in;
        return true;
    }
    if (s.method == CryptMethod::rc4) {
        const std::size_t from = out.size();
        out += in;
        s.failed = !decrypt_tail(s.cipher.get(), out, from);
        return !s.failed;
    }
    if (!s.has_iv) {
        const std::size_t wanted = AES_BLOCK - s.pending.size();
        s.pending += in.substr(0, wanted);
        in.remove_prefix(std::min(wanted, in.size()));
        if (s.pending.size() < AES_BLOCK) return true;
        s.failed = gcry_cipher_setiv(s.cipher.get(), s.pending.data(), AES_BLOCK) != 0;
        if (s.failed) return false;
        s.has_iv = true;
        s.pending.clear();
    }
    s.pending += in;
    // The last whole block and what follows it wait: only finish() knows
    // whether that block is the last one.
    if (s.pending.size() <= AES_BLOCK) return true;
    const std::size_t held = AES_BLOCK + s.pending.size() % AES_BLOCK;
    const std::size_t ready = s.pending.size() - held;
    const std::size_t from = out.size();
    out.append(s.pending, 0, ready);
    s.pending.erase(0, ready);
    s.failed = !decrypt_tail(s.cipher.get(), out, from);
    return !s.failed;
}

bool StreamDecryptor::finish(std::string& out) {
    State& s = *state_;
    if (s.failed) return false;
    if (s.method != CryptMethod::aes_128 && s.method != CryptMethod::aes_256) return true;
    // Every AES stream holds an IV and at least the block of its padding.
    if (!s.has_iv || s.pending.size() < AES_BLOCK) return false;
    // Bytes past the last whole block are no cipher text: a stream whose
    // length was lost runs up to "endstream" and may take the line end
    // before it along.
    const std::size_t from = out.size();
    out.append(s.pending, 0, AES_BLOCK);
    s.pending.clear();
    s.failed = !decrypt_tail(s.cipher.get(), out, from);
    if (s.failed) return false;
    // PKCS#5 padding: 1 to 16 bytes, each holding their count.
    const std::size_t pad = static_cast<unsigned char>(out.back());
    const bool padded = pad >= 1 && pad <= AES_BLOCK &&
                        std::all_of(out.end() - static_cast<std::ptrdiff_t>(pad), out.end(),
                                    [pad](char c) { return static_cast<unsigned char>(c) == pad; });
    if (!padded) return false;
    out.resize(out.size() - pad);
    return true;
}

}  // namespace nelvo::detail
