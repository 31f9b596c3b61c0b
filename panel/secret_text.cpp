#include "secret_text.h"

#include <cstddef>

namespace nelvo {

namespace {

// Through a volatile pointer: stores to memory about to be freed are
// otherwise left out by the compiler.
void overwrite(char* data, std::size_t size) {
    volatile char* bytes = data;
    for (std::size_t k = 0; k < size; ++k) bytes[k] = 0;
}

}  // namespace

void wipe(std::string& secret) {
    secret.resize(secret.capacity());
    overwrite(secret.data(), secret.size());
    secret.clear();
}

void wipe(QByteArray& secret) {
    if (secret.isDetached()) overwrite(secret.data(), static_cast<std::size_t>(secret.size()));
    secret.clear();
}

void wipe(QString& secret) {
    if (secret.isDetached()) {
        overwrite(reinterpret_cast<char*>(secret.data()),
                  static_cast<std::size_t>(secret.size()) * sizeof(QChar));
    }
    secret.clear();
}

}  // namespace nelvo
