// What encryption adds to a repair: the file key from the empty password (at
// most once a file; revision 6 runs up to 288 rounds of AES and SHA-2), and
// the decryption of stream data next to their inflation, per MiB.
#include <benchmark/benchmark.h>

#include <string>

#include "security_handler.h"

namespace {

using nelvo::detail::CryptMethod;
using nelvo::detail::EncryptionParameters;
using nelvo::detail::FileKey;

// Parameters of each revision with made-up strings: the check against /U
// fails, after the same hashing that a file that opens needs (revisions 5
// and 6 hash once more for the key, so they take up to twice this).
EncryptionParameters parameters(std::int64_t v, std::int64_t r, const char* method) {
    EncryptionParameters p;
    p.filter = "Standard";
    p.v = v;
    p.r = r;
    p.length = r >= 5 ? 256 : 128;
    p.o = std::string(48, 'o');
    p.u = std::string(48, 'u');
    p.ue = std::string(32, 'k');
    p.stream_filter = p.string_filter = method;
    p.file_id = std::string(16, 'i');
    return p;
}

void BM_OpenWithEmptyPassword(benchmark::State& state) {
    const std::int64_t r = state.range(0);
    const EncryptionParameters p = r == 2   ? parameters(1, 2, "Identity")
                                   : r == 3 ? parameters(2, 3, "Identity")
                                   : r == 4 ? parameters(4, 4, "AESV2")
                                            : parameters(5, r, "AESV3");
    for (auto _ : state) {
        benchmark::DoNotOptimize(nelvo::detail::open_with_empty_password(p).problem);
    }
}
BENCHMARK(BM_OpenWithEmptyPassword)->DenseRange(2, 6)->Unit(benchmark::kMicrosecond);

void BM_DecryptStream(benchmark::State& state) {
    FileKey key;
    key.streams = static_cast<CryptMethod>(state.range(0));
    key.bytes = std::string(key.streams == CryptMethod::aes_256 ? 32 : 16, 'k');
    const std::string data(std::size_t{1} << 20, 'd');
    for (auto _ : state) {
        benchmark::DoNotOptimize(nelvo::detail::decrypt_stream(key, 12, 0, data));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_DecryptStream)
    ->Arg(static_cast<int>(CryptMethod::rc4))
    ->Arg(static_cast<int>(CryptMethod::aes_128))
    ->Arg(static_cast<int>(CryptMethod::aes_256))
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
