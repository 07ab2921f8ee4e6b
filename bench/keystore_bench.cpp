// SPDX-License-Identifier: Apache-2.0
// The key store's cost as a user meets it: `tqcrypt keystore sign` and `tqcrypt keystore import`
// on stores of 1, 100 and 1,000 identities, against `tqcrypt sign` with a file key, all in one
// run. Every case is a whole tqcrypt process, timed by the wall clock (the work is in the child).
// At the end the ratios the goals are written in are printed from the medians (or the single
// runs): sign at 1,000 over sign at 1, and over the file-key sign.
//
// ORV_BENCH_STORE_SIZES (default "1,100,1000") picks the store sizes; filling a store goes
// through the library's own import, one identity at a time, and is not timed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "base/file_descriptor.h"
#include "base/hex.h"
#include "base/openssl_ptr.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

#ifdef TQCRYPT_PATH
const std::string kTool = TQCRYPT_PATH;
#else
const std::string kTool;
#endif
constexpr const char* kPassword = "bench-pass";

using orv::base::EvpPkeyPtr;
using orv::base::FilePtr;
using orv::base::Pkcs12Ptr;
using orv::base::X509Ptr;

// Bench holds the folder, the key and the stores the cases share.
struct Bench {
  fs::path folder;
  EvpPkeyPtr key;
  long serial = 1;
  std::map<int, std::string> reference;  // store size -> a reference stored in it
  int fresh = 0;                         // identities made for imports so far
  // The environment as the program started: filling a store runs the library in this process,
  // and what it sets there is not the children's.
  std::vector<std::string> environment;
};

Bench& Shared() {
  static Bench bench;
  return bench;
}

X509Ptr Certificate(EVP_PKEY* key, long serial) {
  X509Ptr cert(X509_new());
  X509_NAME* name = X509_get_subject_name(cert.get());
  const std::string cn = "Bench " + std::to_string(serial);
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key);
  if (X509_sign(cert.get(), key, EVP_sha256()) == 0) return nullptr;
  return cert;
}

// NewPfx writes a PKCS#12 file of the shared key with a certificate of its own.
std::string NewPfx(const std::string& name) {
  Bench& bench = Shared();
  auto cert = Certificate(bench.key.get(), bench.serial++);
  Pkcs12Ptr p12(
      PKCS12_create(kPassword, name.c_str(), bench.key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0));
  const std::string path = (bench.folder / (name + ".pfx")).string();
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!p12 || !file || i2d_PKCS12_fp(file.get(), p12.get()) != 1) return {};
  return path;
}

TQBytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return TQBytes(text.begin(), text.end());
}

std::string StoreFolder(int size) {
  return (Shared().folder / ("store-" + std::to_string(size))).string();
}
std::string Pristine(int size) { return StoreFolder(size) + ".pristine"; }

// RunTool runs tqcrypt with |args| on the store of |size| (0: none) and waits for it; true
// when it exited 0. Its output goes nowhere.
bool RunTool(const std::vector<std::string>& args, int size) {
  std::vector<std::string> env_text = {"PW=" + std::string(kPassword)};
  if (size > 0) env_text.push_back("ORV_KEYSTORE_DIR=" + StoreFolder(size));
  for (const std::string& e : Shared().environment) {
    if (e.rfind("ORV_KEYSTORE_DIR=", 0) != 0) env_text.push_back(e);
  }
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> argv_text = {kTool};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// FillStore imports |size| identities into a new store through the library, and keeps a copy
// that the import cases put back before each run.
bool FillStore(int size) {
  setenv("ORV_KEYSTORE_DIR", StoreFolder(size).c_str(), 1);
  const std::string password = kPassword;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < size; ++i) {
    const TQBytes pfx = ReadBytes(NewPfx("fill-" + std::to_string(size) + "-" + std::to_string(i)));
    TQBytes reference;
    if (TQPKCS12Import(&pfx, &password, 0, &reference) != TQ_OK) {
      std::fprintf(stderr, "filling the store of %d failed at %d\n", size, i);
      return false;
    }
    Shared().reference[size] = orv::base::HexEncode(reference);
  }
  unsetenv("ORV_KEYSTORE_DIR");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "filled the store of %d identities in %.1f s\n", size, seconds);
  std::error_code error;
  fs::copy(StoreFolder(size), Pristine(size), fs::copy_options::recursive, error);
  return !error;
}

void RestoreStore(int size) {
  fs::remove_all(StoreFolder(size));
  fs::copy(Pristine(size), StoreFolder(size), fs::copy_options::recursive);
}

std::string Data() { return (Shared().folder / "data.txt").string(); }
std::string Out() { return (Shared().folder / "out.bin").string(); }

void BM_FileKeySign(benchmark::State& state) {
  const std::string key = (Shared().folder / "key.pem").string();
  const std::string cert = (Shared().folder / "cert.pem").string();
  for (auto _ : state) {
    if (!RunTool({"sign", "--key", key, "--pass", "env:PW", "--cert", cert, "--in", Data(), "--out",
                  Out()},
                 0)) {
      state.SkipWithError("tqcrypt sign failed");
      break;
    }
  }
}

void BM_KeystoreSign(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const std::string reference = Shared().reference[size];
  for (auto _ : state) {
    if (!RunTool({"keystore", "sign", "--id", reference, "--in", Data(), "--out", Out()}, size)) {
      state.SkipWithError("tqcrypt keystore sign failed");
      break;
    }
  }
}

void BM_KeystoreImport(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    RestoreStore(size);
    const std::string pfx = NewPfx("import-" + std::to_string(++Shared().fresh));
    state.ResumeTiming();
    if (!RunTool({"keystore", "import", "--in", pfx, "--pfx-pass", "env:PW"}, size)) {
      state.SkipWithError("tqcrypt keystore import failed");
      break;
    }
  }
}

// RatioReporter prints as the console does and keeps each case's median (or single) real time.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      std::string name = run.run_name.str();
      name = name.substr(0, name.find("/real_time"));
      if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
        times_[name] = run.GetAdjustedRealTime();
      }
    }
  }

  void PrintRatios(int largest) const {
    const auto time = [&](const std::string& name) {
      const auto found = times_.find(name);
      return found != times_.end() ? found->second : 0.0;
    };
    const std::string big = std::to_string(largest);
    const double sign_1 = time("BM_KeystoreSign/1");
    const double sign_big = time("BM_KeystoreSign/" + big);
    const double file_key = time("BM_FileKeySign");
    const double import_1 = time("BM_KeystoreImport/1");
    const double import_big = time("BM_KeystoreImport/" + big);
    if (sign_1 > 0 && sign_big > 0 && file_key > 0) {
      std::printf("keystore sign at %s / at 1: %.2f (goal at most 1.2)\n", big.c_str(),
                  sign_big / sign_1);
      std::printf("keystore sign at %s / file-key sign: %.2f (goal at most 2)\n", big.c_str(),
                  sign_big / file_key);
    }
    if (import_1 > 0 && import_big > 0) {
      std::printf("keystore import at %s / at 1: %.2f\n", big.c_str(), import_big / import_1);
    }
  }

 private:
  std::map<std::string, double> times_;
};

std::vector<int> StoreSizes() {
  const char* setting = std::getenv("ORV_BENCH_STORE_SIZES");
  std::istringstream list(setting != nullptr && *setting != '\0' ? setting : "1,100,1000");
  std::vector<int> sizes;
  for (std::string item; std::getline(list, item, ',');) {
    if (const int size = std::atoi(item.c_str()); size > 0) sizes.push_back(size);
  }
  return sizes;
}

bool PrepareFileKey() {
  Bench& bench = Shared();
  auto cert = Certificate(bench.key.get(), bench.serial++);
  FilePtr key_file(std::fopen((bench.folder / "key.pem").c_str(), "wb"));
  FilePtr cert_file(std::fopen((bench.folder / "cert.pem").c_str(), "wb"));
  std::ofstream(Data()) << "the data every case signs\n";
  return cert && key_file && cert_file &&
         PEM_write_PrivateKey(key_file.get(), bench.key.get(), EVP_aes_256_cbc(),
                              reinterpret_cast<const unsigned char*>(kPassword),
                              static_cast<int>(std::char_traits<char>::length(kPassword)), nullptr,
                              nullptr) == 1 &&
         PEM_write_X509(cert_file.get(), cert.get()) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (kTool.empty()) {
    std::fprintf(stderr, "tqcrypt is not built\n");
    return 1;
  }
  std::string pattern = (fs::temp_directory_path() / "orv-keystore-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  Bench& bench = Shared();
  bench.folder = pattern;
  for (char** e = environ; *e != nullptr; ++e) bench.environment.emplace_back(*e);
  bench.key.reset(EVP_RSA_gen(2048));
  const std::vector<int> sizes = StoreSizes();
  if (!bench.key || sizes.empty() || !PrepareFileKey()) return 1;
  for (const int size : sizes) {
    if (!FillStore(size)) return 1;
  }
  benchmark::RegisterBenchmark("BM_FileKeySign", BM_FileKeySign)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  for (const int size : sizes) {
    benchmark::RegisterBenchmark("BM_KeystoreSign", BM_KeystoreSign)
        ->Arg(size)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (const int size : sizes) {
    benchmark::RegisterBenchmark("BM_KeystoreImport", BM_KeystoreImport)
        ->Arg(size)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(sizes.back());
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(bench.folder, ignored);
  return 0;
}
