#include "cipher.h"

#include <gcrypt.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

namespace nelvo::detail {

// Secure memory guards passwords, and the only password here is the empty
// one.
void ensure_library() {
    // A static local runs this once even when several threads arrive together.
    // INITIALIZATION_FINISHED comes last, as it ends the setup.
    [[maybe_unused]] static const bool ready = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
}

std::string digest(int algorithm, std::string_view data) {
    ensure_library();
    std::string out(gcry_md_get_algo_dlen(algorithm), '\0');
    gcry_md_hash_buffer(algorithm, out.data(), data.data(), data.size());
    return out;
}

std::string md5(std::string_view data) { return digest(GCRY_MD_MD5, data); }

namespace {

// The handles handed back, for the next ones of their kind, on shelves that
// threads share in turn (each thread takes from and gives back to its own
// shelf, so that threads seldom wait for each other); closed when the
// program ends.
class KeptHandles {
public:
    KeptHandles() = default;
    KeptHandles(const KeptHandles&) = delete;
    KeptHandles& operator=(const KeptHandles&) = delete;
    ~KeptHandles() {
        for (Shelf& shelf : shelves_) {
            for (const Kept& kept : shelf.kept) gcry_cipher_close(kept.handle);
        }
    }

    gcry_cipher_hd_t take(int algorithm, int mode) {
        Shelf& shelf = own_shelf();
        const std::lock_guard lock(shelf.mutex);
        for (std::size_t k = shelf.kept.size(); k-- > 0;) {
            if (shelf.kept[k].algorithm != algorithm || shelf.kept[k].mode != mode) continue;
            gcry_cipher_hd_t handle = shelf.kept[k].handle;
            shelf.kept.erase(shelf.kept.begin() + static_cast<std::ptrdiff_t>(k));
            return handle;
        }
        return nullptr;
    }
    void keep(int algorithm, int mode, gcry_cipher_hd_t handle) {
        // Cleared of its state; its key is replaced before it is used again.
        if (gcry_cipher_reset(handle) == 0) {
            Shelf& shelf = own_shelf();
            const std::lock_guard lock(shelf.mutex);
            if (shelf.kept.size() < PER_SHELF) {
                shelf.kept.push_back(Kept{algorithm, mode, handle});
                return;
            }
        }
        gcry_cipher_close(handle);
    }

private:
    // A thread uses a handle or two at a time (a stream's data, a string in
    // it), of one or two kinds; four shelves a thread of the sixteen that
    // check stream data at most, so that few threads share one.
    static constexpr std::size_t SHELVES = 64;
    static constexpr std::size_t PER_SHELF = 4;
    struct Kept {
        int algorithm;
        int mode;
        gcry_cipher_hd_t handle;
    };
    // A cache line each: threads on shelves side by side do not slow each
    // other down.
    struct alignas(64) Shelf {
        std::mutex mutex;
        std::vector<Kept> kept;
    };
    // Each thread's the next shelf from the last one given, so that threads
    // that run at once have shelves of their own.
    Shelf& own_shelf() {
        thread_local const std::size_t own = next_shelf_.fetch_add(1) % SHELVES;
        return shelves_[own];
    }
    std::atomic<std::size_t> next_shelf_{0};
    std::array<Shelf, SHELVES> shelves_;
};

KeptHandles& kept_handles() {
    static KeptHandles kept;
    return kept;
}

}  // namespace

void CipherCloser::operator()(gcry_cipher_handle* handle) const {
    kept_handles().keep(algorithm, mode, handle);
}

Cipher open_cipher(int algorithm, int mode, std::string_view key, std::string_view iv) {
    ensure_library();
    gcry_cipher_hd_t handle = kept_handles().take(algorithm, mode);
    if (handle == nullptr && gcry_cipher_open(&handle, algorithm, mode, 0) != 0) return nullptr;
    Cipher cipher(handle, CipherCloser{algorithm, mode});
    if (gcry_cipher_setkey(handle, key.data(), key.size()) != 0) return nullptr;
    if (!iv.empty() && gcry_cipher_setiv(handle, iv.data(), iv.size()) != 0) return nullptr;
    return cipher;
}

}  // namespace nelvo::detail
