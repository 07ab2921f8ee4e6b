// SPDX-License-Identifier: Apache-2.0
// Compares the library's own AES with OpenSSL's EVP AES-128 in the same run: CBC both ways and
// ECB both ways on 16 KiB, and a 32-byte CBC encryption with key setup and padding included.
// Every case is checked for agreement before it is timed, so a fast wrong answer cannot pass.
//
// The library takes its AES-instruction path where the processor has one; a second run with
// TQCRYPTO_AES=table and OpenSSL's AES instructions masked compares the paths each side falls
// back to without them (docs/performance.md has both command lines).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "TQCryptoLib.h"
#include "base/openssl_ptr.h"

namespace {

using CipherCtxPtr = orv::base::EvpCipherCtxPtr;

constexpr std::size_t kLarge = 16 * 1024;
constexpr std::size_t kSmall = 32;

TQBytes RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  TQBytes data(n);
  for (auto& b : data) {
    b = static_cast<std::uint8_t>(rng());
  }
  return data;
}

const TQBytes kKey = RandomBytes(16, 1);
const TQBytes kIv = RandomBytes(16, 2);

[[noreturn]] void Disagree(const char* what) {
  std::fprintf(stderr, "aes_bench: results disagree in %s\n", what);
  std::abort();
}

const EVP_CIPHER* OpensslCipher(int mode) {
  return mode == TQ_MODE_CBC ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
}

// OpensslRun is one whole EVP operation: init with the key, update and final into a fresh
// output buffer, as a caller of our entry points gets one.
TQBytes OpensslRun(EVP_CIPHER_CTX* ctx, bool encrypt, int mode, bool padding, const TQBytes& in) {
  TQBytes out(in.size() + 16);
  int length = 0;
  int tail = 0;
  if (EVP_CipherInit_ex(ctx, OpensslCipher(mode), nullptr, kKey.data(), kIv.data(),
                        encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0) != 1 ||
      EVP_CipherUpdate(ctx, out.data(), &length, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx, out.data() + length, &tail) != 1) {
    Disagree("OpenSSL");
  }
  out.resize(static_cast<std::size_t>(length + tail));
  return out;
}

TQBytes OursRun(bool encrypt, int mode, bool padding, const TQBytes& in) {
  TQBytes out;
  const int flags = padding ? TQ_PADDING : 0;
  const int rc = encrypt ? AES_Encrypt(&kKey, &kIv, &in, flags, mode, &out)
                         : AES_Decrypt(&kKey, &kIv, &in, flags, mode, &out);
  if (rc != TQ_OK) {
    Disagree("ours");
  }
  return out;
}

// Case is one operation on one input, checked once against OpenSSL before timing.
struct Case {
  bool encrypt;
  int mode;
  bool padding;
  TQBytes input;
};

Case MakeCase(bool encrypt, int mode, bool padding, std::size_t size) {
  Case c{encrypt, mode, padding, RandomBytes(size, 3)};
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!encrypt) {
    c.input = OpensslRun(ctx.get(), true, mode, padding, c.input);
  }
  if (OursRun(encrypt, mode, padding, c.input) !=
      OpensslRun(ctx.get(), encrypt, mode, padding, c.input)) {
    Disagree("a case");
  }
  return c;
}

void BM_Ours(benchmark::State& state, bool encrypt, int mode, bool padding, std::size_t size) {
  const Case c = MakeCase(encrypt, mode, padding, size);
  for (auto _ : state) {
    TQBytes out = OursRun(c.encrypt, c.mode, c.padding, c.input);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_OpenSSL(benchmark::State& state, bool encrypt, int mode, bool padding, std::size_t size) {
  const Case c = MakeCase(encrypt, mode, padding, size);
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  for (auto _ : state) {
    TQBytes out = OpensslRun(ctx.get(), c.encrypt, c.mode, c.padding, c.input);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

#define AES_PAIR(name, encrypt, mode, padding, size)              \
  BENCHMARK_CAPTURE(BM_Ours, name, encrypt, mode, padding, size); \
  BENCHMARK_CAPTURE(BM_OpenSSL, name, encrypt, mode, padding, size);

AES_PAIR(cbc_encrypt_16k, true, TQ_MODE_CBC, false, kLarge)
AES_PAIR(cbc_decrypt_16k, false, TQ_MODE_CBC, false, kLarge)
AES_PAIR(ecb_encrypt_16k, true, TQ_MODE_ECB, false, kLarge)
AES_PAIR(ecb_decrypt_16k, false, TQ_MODE_ECB, false, kLarge)
AES_PAIR(cbc_encrypt_32_with_key_setup, true, TQ_MODE_CBC, true, kSmall)

}  // namespace

BENCHMARK_MAIN();
