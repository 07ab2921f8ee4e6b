// SPDX-License-Identifier: Apache-2.0
// Compares the library's Base64 coder with OpenSSL's in the same run. Each input is checked for
// agreement before it is timed, so a fast wrong answer cannot pass.
//
// Run it pinned to one core with the benchmarks interleaved (docs/performance.md has the command):
//   --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
//   --benchmark_report_aggregates_only
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "TQCryptoLib.h"
#include "base/openssl_ptr.h"

namespace {

using EncodeCtxPtr = orv::base::EvpEncodeCtxPtr;

TQBytes RandomBytes(std::size_t n) {
  std::mt19937 rng(static_cast<unsigned>(n));
  TQBytes data(n);
  for (auto& b : data) {
    b = static_cast<std::uint8_t>(rng());
  }
  return data;
}

std::string OneLine(const TQBytes& data) {
  std::string text(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data.data(),
                                static_cast<int>(data.size()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

std::string PemLines(const std::string& one_line, const char* line_end) {
  std::string text;
  for (std::size_t i = 0; i < one_line.size(); i += 64) {
    text += one_line.substr(i, 64);
    text += line_end;
  }
  return text;
}

[[noreturn]] void Disagree(const char* what) {
  std::fprintf(stderr, "base64_bench: results disagree in %s\n", what);
  std::abort();
}

void CheckOurs(const TQBytes& data, const std::string& text) {
  const TQBytes in(text.begin(), text.end());
  TQBytes decoded;
  if (TQBase64Decode(&in, &decoded) != TQ_OK || decoded != data) {
    Disagree("decode");
  }
  TQBytes encoded;
  if (TQBase64Encode(&data, &encoded) != TQ_OK ||
      std::string(encoded.begin(), encoded.end()) != OneLine(data)) {
    Disagree("encode");
  }
}

int OpenSslDecodeUpdate(const std::string& text, unsigned char* out) {
  EncodeCtxPtr ctx(EVP_ENCODE_CTX_new());
  EVP_DecodeInit(ctx.get());
  int n = 0;
  int tail = 0;
  if (EVP_DecodeUpdate(ctx.get(), out, &n, reinterpret_cast<const unsigned char*>(text.data()),
                       static_cast<int>(text.size())) < 0 ||
      EVP_DecodeFinal(ctx.get(), out + n, &tail) < 0) {
    return -1;
  }
  return n + tail;
}

void BM_EncodeOurs(benchmark::State& state) {
  const TQBytes data = RandomBytes(static_cast<std::size_t>(state.range(0)));
  CheckOurs(data, OneLine(data));
  for (auto _ : state) {
    TQBytes out;
    benchmark::DoNotOptimize(TQBase64Encode(&data, &out));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_EncodeOpenSsl(benchmark::State& state) {
  const TQBytes data = RandomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Allocate as our coder does, so both sides pay for their output buffer.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    benchmark::DoNotOptimize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                             data.data(), static_cast<int>(data.size())));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

enum Layout { kOneLine, kPemLf, kPemCrLf };

std::string TextFor(const TQBytes& data, Layout layout) {
  const std::string line = OneLine(data);
  switch (layout) {
    case kOneLine:
      return line;
    case kPemLf:
      return PemLines(line, "\n");
    case kPemCrLf:
      return PemLines(line, "\r\n");
  }
  return line;
}

void BM_DecodeOurs(benchmark::State& state) {
  const TQBytes data = RandomBytes(static_cast<std::size_t>(state.range(0)));
  const std::string text = TextFor(data, static_cast<Layout>(state.range(1)));
  CheckOurs(data, text);
  const TQBytes in(text.begin(), text.end());
  for (auto _ : state) {
    TQBytes out;
    benchmark::DoNotOptimize(TQBase64Decode(&in, &out));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_DecodeOpenSslBlock(benchmark::State& state) {
  const TQBytes data = RandomBytes(static_cast<std::size_t>(state.range(0)));
  const std::string text = OneLine(data);
  for (auto _ : state) {
    TQBytes out(text.size() / 4 * 3);
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(),
                                             reinterpret_cast<const unsigned char*>(text.data()),
                                             static_cast<int>(text.size())));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_DecodeOpenSslUpdate(benchmark::State& state) {
  const TQBytes data = RandomBytes(static_cast<std::size_t>(state.range(0)));
  const std::string text = TextFor(data, static_cast<Layout>(state.range(1)));
  TQBytes check(text.size());
  if (OpenSslDecodeUpdate(text, check.data()) != static_cast<int>(data.size())) {
    Disagree("OpenSSL's PEM decode");
  }
  for (auto _ : state) {
    TQBytes out(text.size() / 4 * 3 + 80);
    benchmark::DoNotOptimize(OpenSslDecodeUpdate(text, out.data()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

constexpr std::int64_t kSizes[] = {48, 2 << 10, 1 << 20};

void Sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t size : kSizes) {
    b->Arg(size);
  }
}

void SizesAndPemLayouts(benchmark::internal::Benchmark* b) {
  for (std::int64_t size : kSizes) {
    b->Args({size, kPemLf});
    b->Args({size, kPemCrLf});
  }
}

void SizesOneLine(benchmark::internal::Benchmark* b) {
  for (std::int64_t size : kSizes) {
    b->Args({size, kOneLine});
  }
}

BENCHMARK(BM_EncodeOurs)->Apply(Sizes);
BENCHMARK(BM_EncodeOpenSsl)->Apply(Sizes);
BENCHMARK(BM_DecodeOurs)->Apply(SizesOneLine);
BENCHMARK(BM_DecodeOpenSslBlock)->Apply(Sizes);
BENCHMARK(BM_DecodeOurs)->Apply(SizesAndPemLayouts);
BENCHMARK(BM_DecodeOpenSslUpdate)->Apply(SizesAndPemLayouts);

}  // namespace

BENCHMARK_MAIN();
