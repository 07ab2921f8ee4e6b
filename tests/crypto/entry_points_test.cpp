// SPDX-License-Identifier: Apache-2.0
// Rules that every public entry point keeps, whatever it computes: a missing out-parameter is a
// missing argument, no exception leaves the library, and OpenSSL's error queue is left as the
// caller had it.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "internal/guard.h"
#include "internal/ossl_ptr.h"
#include "internal/pkcs12_inspect.h"
#include "support/test_support.h"
#include "test_certificates.h"

namespace {

using test_support::ToBytes;

// It serves as key password, PFX password and new password alike, so a refusal can't come from two
// passwords that disagree.
const std::string kPassword = "entry-points";

// Inputs that every entry point accepts, so that the only thing wrong in a call is what the
// test leaves out.
struct ValidInputs {
  TQBytes key_pem;       // PKCS#8, encrypted under kPassword
  TQBytes pkcs1_base64;  // Base64 RSAPrivateKey
  TQBytes cert_der;
  TQBytes cert_text;
  TQBytes pfx;  // under kPassword
};

// The key is written encrypted under kPassword, with the password passed directly, so OpenSSL
// never falls back to a password callback or a prompt.
std::string PemOf(EVP_PKEY* key) {
  tq::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PKCS8PrivateKey(bio.get(), key, EVP_des_ede3_cbc(), kPassword.data(),
                                static_cast<int>(kPassword.size()), nullptr, nullptr);
  char* data = nullptr;
  // The pointer that comes back belongs to the BIO and dies with it, so the text is copied into
  // the string before bio goes out of scope.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// The inputs are built on the first call and shared by the tests that ask for them, so either test
// can run alone. The object is never deleted and lives until the process ends, which keeps the
// returned reference valid in static destructors and in forked children too.
const ValidInputs& Inputs() {
  static const ValidInputs* inputs = [] {
    auto* in = new ValidInputs;
    tq::EvpPkeyPtr key(EVP_RSA_gen(1024));
    // The certificate is signed with the same key that goes into key_pem. The PFX export and the
    // envelope round trip below need that pair to match.
    const tq::X509Ptr cert = test_certificates::SelfSigned(key.get(), "Entry", 7);
    in->key_pem = ToBytes(PemOf(key.get()));
    in->cert_der = test_certificates::Der(cert.get());
    EXPECT_EQ(TQBase64Encode(&in->cert_der, &in->cert_text), TQ_OK);
    // This generates a key of its own, unrelated to key_pem and cert_der. Use it together with
    // values derived from it, not with the certificate.
    EXPECT_EQ(TQGenerateRSAKeyEX(1024, &in->pkcs1_base64), TQ_OK);
    // This has to come last: it reads key_pem and cert_text, which the steps above fill in.
    EXPECT_EQ(TQPKCS12Export(&in->key_pem, &kPassword, &in->cert_text, &kPassword, &in->pfx),
              TQ_OK);
    return in;
  }();
  return *inputs;
}

// One row of the table: call names the entry point in the failure message, and run makes the call.
// The lambdas capture the test's locals by reference, so a row must not outlive the test body.
struct NullOutCase {
  const char* call;
  std::function<int()> run;
};

TEST(EntryPoints, AMissingOutParameterIsAMissingArgument) {
  const ValidInputs& in = Inputs();
  const TQBytes data = ToBytes("data");
  // 32 bytes is the length of a SHA-256 digest, matching the TQ_DIGEST_SHA256 that goes with it.
  const TQBytes digest(32, 0x5A);
  const std::string subject = "CN=Entry";
  // Rows for functions with two outputs pass this one as the output that is present. It must stay
  // empty until the check after the loop.
  TQBytes bytes;
  std::string text;
  // A row leaves out exactly one output, so a function with two outputs gets two rows. Where
  // "data" merely fills a slot, as the ciphertext for TQRSAPriKeyDecrypt does, the row also
  // requires that the missing output is reported ahead of a complaint about the content.
  const NullOutCase cases[] = {
      {"TQBase64Encode", [&] { return TQBase64Encode(&data, nullptr); }},
      {"TQBase64Decode", [&] { return TQBase64Decode(&in.cert_text, nullptr); }},
      {"TQGenerateRSAKey", [&] { return TQGenerateRSAKey(1024, &kPassword, nullptr); }},
      {"TQGenerateRSAKeyEX", [&] { return TQGenerateRSAKeyEX(1024, nullptr); }},
      {"TQGetPubKeyFromPriKey", [&] { return TQGetPubKeyFromPriKey(&in.pkcs1_base64, nullptr); }},
      {"TQHash", [&] { return TQHash(&data, TQ_DIGEST_SHA256, nullptr); }},
      {"TQHashData", [&] { return TQHashData(&data, TQ_DIGEST_SHA256, 128, nullptr); }},
      {"TQHashPadding",
       [&] { return TQHashPadding(&in.key_pem, &kPassword, &digest, TQ_DIGEST_SHA256, nullptr); }},
      {"TQGenCSRWithFileKey key",
       [&] {
         // The key output is missing while the CSR output is there, so a CSR written before the
         // refusal would show up in bytes. The next row swaps the two.
         return TQGenCSRWithFileKey(1024, &kPassword, &subject, 0, TQ_DIGEST_SHA256, nullptr,
                                    &bytes);
       }},
      {"TQGenCSRWithFileKey csr",
       [&] {
         return TQGenCSRWithFileKey(1024, &kPassword, &subject, 0, TQ_DIGEST_SHA256, &bytes,
                                    nullptr);
       }},
      {"TQGenCSR2",
       [&] { return TQGenCSR2(&in.key_pem, &kPassword, &subject, 0, TQ_DIGEST_SHA256, nullptr); }},
      {"TQPKCS12Export",
       [&] { return TQPKCS12Export(&in.key_pem, &kPassword, &in.cert_text, &kPassword, nullptr); }},
      {"TQPKCS12Import2 key",
       [&] { return TQPKCS12Import2(&in.pfx, &kPassword, 0, &kPassword, nullptr, &bytes); }},
      {"TQPKCS12Import2 cert",
       [&] { return TQPKCS12Import2(&in.pfx, &kPassword, 0, &kPassword, &bytes, nullptr); }},
      {"TQPureSignEx",
       [&] { return TQPureSignEx(&in.key_pem, &kPassword, &data, 0, TQ_DIGEST_SHA256, nullptr); }},
      {"TQComposePKCS7",
       [&] { return TQComposePKCS7(&digest, &in.cert_der, &data, 0, TQ_DIGEST_SHA256, nullptr); }},
      {"TQSign2",
       [&] {
         return TQSign2(&in.key_pem, &kPassword, &in.cert_text, &data, 0, TQ_DIGEST_SHA256,
                        nullptr);
       }},
      {"TQSignEx",
       [&] { return TQSignEx(&in.key_pem, &kPassword, &data, 0, TQ_DIGEST_SHA256, nullptr); }},
      {"TQSign", [&] { return TQSign(&in.key_pem, &data, 0, nullptr); }},
      {"TQGenCSRWithKeyID key id",
       [&] {
         return TQGenCSRWithKeyID(1024, &kPassword, &subject, 0, TQ_DIGEST_SHA256, nullptr, &bytes);
       }},
      {"TQGenCSRWithKeyID csr",
       [&] {
         return TQGenCSRWithKeyID(1024, &kPassword, &subject, 0, TQ_DIGEST_SHA256, &bytes, nullptr);
       }},
      {"PKCS12ImportWithKeyID",
       [&] { return PKCS12ImportWithKeyID(&in.pfx, &kPassword, 0, &kPassword, nullptr); }},
      {"TQPKCS12Import", [&] { return TQPKCS12Import(&in.pfx, &kPassword, 0, nullptr); }},
      {"TQPKCS12ImportEx",
       [&] { return TQPKCS12ImportEx(&in.pfx, &kPassword, 0, &kPassword, nullptr); }},
      {"TQGetCertificateEx", [&] { return TQGetCertificateEx(&data, &kPassword, 0, nullptr); }},
      {"TQGetCertificate", [&] { return TQGetCertificate(&data, 0, nullptr); }},
      {"RawSign", [&] { return RawSign(&data, &data, 0, nullptr); }},
      {"PureSignWithKeyID",
       [&] { return PureSignWithKeyID(&data, &kPassword, &data, 0, TQ_DIGEST_SHA256, nullptr); }},
      {"TQChangeKeyPasswd",
       [&] { return TQChangeKeyPasswd(&in.key_pem, &kPassword, &kPassword, nullptr); }},
      {"TQCertGetSerialNumber", [&] { return TQCertGetSerialNumber(&in.cert_der, nullptr); }},
      {"TQCertGetNotBefore", [&] { return TQCertGetNotBefore(&in.cert_der, nullptr); }},
      {"TQCertGetNotAfter", [&] { return TQCertGetNotAfter(&in.cert_der, nullptr); }},
      {"TQCertGetSubject", [&] { return TQCertGetSubject(&in.cert_der, nullptr); }},
      {"TQCertGetIssuer", [&] { return TQCertGetIssuer(&in.cert_der, nullptr); }},
      {"TQCertGetKeySize", [&] { return TQCertGetKeySize(&in.cert_der, nullptr); }},
      {"TQCertGetSignatureAlgorithm",
       [&] { return TQCertGetSignatureAlgorithm(&in.cert_der, nullptr); }},
      {"GetCSRSignedData", [&] { return GetCSRSignedData(&data, nullptr); }},
      {"ComposeCSR", [&] { return ComposeCSR(&data, &digest, nullptr); }},
      {"TQCertEncrypt", [&] { return TQCertEncrypt(&in.cert_der, &data, 0, nullptr); }},
      {"TQCertDecrypt",
       [&] {
         TQBytes envelope;
         // The envelope is made for the certificate that belongs to key_pem, so the call that
         // follows has nothing wrong with it but the null output.
         EXPECT_EQ(TQCertEncrypt(&in.cert_der, &data, 0, &envelope), TQ_OK);
         return TQCertDecrypt(&in.key_pem, &kPassword, &in.cert_der, &envelope, 0, nullptr);
       }},
      {"TQRSAPubKeyEncrypt",
       [&] {
         TQBytes public_key;
         // The public key has to be derived first, because ValidInputs holds just the private
         // half.
         EXPECT_EQ(TQGetPubKeyFromPriKey(&in.pkcs1_base64, &public_key), TQ_OK);
         return TQRSAPubKeyEncrypt(&public_key, &data, 0, nullptr);
       }},
      {"TQRSAPriKeyDecrypt",
       [&] { return TQRSAPriKeyDecrypt(&in.pkcs1_base64, &data, 0, nullptr); }},
      {"TQpublicKey_encrypt", [&] { return TQpublicKey_encrypt(&data, &data, 0, nullptr); }},
      {"TQprivateKey_decrypt",
       [&] { return TQprivateKey_decrypt(&in.key_pem, &kPassword, &data, 0, nullptr); }},
      {"TQprivateKey_encrypt",
       [&] { return TQprivateKey_encrypt(&in.key_pem, &kPassword, &data, 0, nullptr); }},
      {"TQPKCS5_PBKDF2_gen_keyiv key",
       [&] { return TQPKCS5_PBKDF2_gen_keyiv(&kPassword, &data, 1, nullptr, &bytes); }},
      {"TQPKCS5_PBKDF2_gen_keyiv iv",
       [&] { return TQPKCS5_PBKDF2_gen_keyiv(&kPassword, &data, 1, &bytes, nullptr); }},
  };
  for (const NullOutCase& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and c.call tells
    // which row it was.
    EXPECT_EQ(c.run(), TQ_ERR_INVALID_ARG) << c.call;
  }
  // One check covers all the two-output rows, since they share bytes. It has to stand before the
  // successful import below, which fills the same variable.
  EXPECT_TRUE(bytes.empty()) << "the other out-parameter stays untouched";

  // The same inputs with somewhere to write succeed, so the refusals above are about the
  // missing out-parameter alone.
  EXPECT_EQ(TQCertGetSubject(&in.cert_der, &text), TQ_OK);
  // "Entry" is the common name that Inputs() gave the certificate.
  EXPECT_EQ(text, "CN=Entry");
  TQBytes key;
  // These are the arguments of the two TQPKCS12Import2 rows, now with both outputs present.
  EXPECT_EQ(TQPKCS12Import2(&in.pfx, &kPassword, 0, &kPassword, &key, &bytes), TQ_OK);
}

// Four ways out of a guarded call: std::bad_alloc has a code of its own, another standard
// exception and a thrown int both end as TQ_ERR_FAILED, and a plain return value passes through
// unchanged. The int isn't derived from std::exception, so it takes a catch-all handler. The
// throwing lambdas spell out their int return type because a body that just throws would deduce
// void.
TEST(EntryPoints, TheGuardTurnsExceptionsIntoCodes) {
  EXPECT_EQ(tq::Guarded([]() -> int { throw std::bad_alloc(); }), TQ_ERR_NO_MEMORY);
  EXPECT_EQ(tq::Guarded([]() -> int { throw std::length_error("too long"); }), TQ_ERR_FAILED);
  EXPECT_EQ(tq::Guarded([]() -> int { throw 42; }), TQ_ERR_FAILED);
  EXPECT_EQ(tq::Guarded([] { return TQ_ERR_BAD_DATA; }), TQ_ERR_BAD_DATA);
}

struct FailingCase {
  const char* call;
  int expected;
  std::function<int()> run;
};

// Failures deep inside OpenSSL, each of which queues OpenSSL errors on the way. The library has
// already answered with a code; a caller that checks the queue after its own OpenSSL calls must
// find there only what it put there itself.
TEST(EntryPoints, FailuresLeaveOpensslsErrorQueueAsTheCallerHadIt) {
  const ValidInputs& in = Inputs();
  const std::string wrong = "wrong password";
  const TQBytes truncated_pfx(in.pfx.begin(), in.pfx.begin() + in.pfx.size() / 2);
  const TQBytes truncated_cert(in.cert_der.begin(), in.cert_der.begin() + in.cert_der.size() / 2);
  const TQBytes bad_pem = ToBytes(
      "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END "
      "ENCRYPTED PRIVATE KEY-----\n");
  const TQBytes data = ToBytes("data");
  const TQBytes not_base64 = ToBytes("YQ");
  const TQBytes other_cert = [] {
    tq::EvpPkeyPtr other(EVP_RSA_gen(1024));
    TQBytes text;
    const TQBytes der =
        test_certificates::Der(test_certificates::SelfSigned(other.get(), "O", 8).get());
    EXPECT_EQ(TQBase64Encode(&der, &text), TQ_OK);
    return text;
  }();
  TQBytes out;
  TQBytes out2;
  std::string text;
  tq::Pkcs12Report report;
  const FailingCase cases[] = {
      {"TQPKCS12Import2 wrong password", TQ_ERR_WRONG_PASSWORD,
       [&] { return TQPKCS12Import2(&in.pfx, &wrong, 0, &kPassword, &out, &out2); }},
      {"TQPKCS12Import2 truncated", TQ_ERR_BAD_DATA,
       [&] { return TQPKCS12Import2(&truncated_pfx, &kPassword, 0, &kPassword, &out, &out2); }},
      {"TQPKCS12Export key of another certificate", TQ_ERR_BAD_KEY,
       [&] { return TQPKCS12Export(&in.key_pem, &kPassword, &other_cert, &kPassword, &out); }},
      {"TQPureSignEx wrong key password", TQ_ERR_BAD_KEY,
       [&] { return TQPureSignEx(&in.key_pem, &wrong, &data, 0, TQ_DIGEST_SHA256, &out); }},
      {"TQGenCSR2 damaged PEM key", TQ_ERR_BAD_KEY,
       [&] {
         const std::string subject = "CN=Entry";
         return TQGenCSR2(&bad_pem, &kPassword, &subject, 0, TQ_DIGEST_SHA256, &out);
       }},
      {"TQCertGetSerialNumber truncated", TQ_ERR_BAD_DATA,
       [&] { return TQCertGetSerialNumber(&truncated_cert, &text); }},
      {"TQCertDecrypt not an envelope", TQ_ERR_NOT_ENVELOPED,
       [&] {
         return TQCertDecrypt(&in.key_pem, &kPassword, &in.cert_der, &in.cert_text, 0, &out);
       }},
      {"TQBase64Decode malformed", TQ_ERR_BASE64,
       [&] { return TQBase64Decode(&not_base64, &out); }},
      {"InspectPkcs12 wrong password", TQ_OK,
       [&] { return tq::InspectPkcs12(&in.pfx, &wrong, &report); }},
  };
  for (const FailingCase& c : cases) {
    ERR_clear_error();
    EXPECT_EQ(c.run(), c.expected) << c.call;
    EXPECT_EQ(ERR_peek_error(), 0u) << c.call << ": " << ERR_reason_error_string(ERR_peek_error());

    // An error the caller queued before the call is still there afterwards, and alone.
    ERR_raise(ERR_LIB_USER, ERR_R_PASSED_INVALID_ARGUMENT);
    const unsigned long callers = ERR_peek_last_error();
    EXPECT_EQ(c.run(), c.expected) << c.call;
    EXPECT_EQ(ERR_get_error(), callers) << c.call;
    EXPECT_EQ(ERR_peek_error(), 0u) << c.call << ": " << ERR_reason_error_string(ERR_peek_error());
  }
  EXPECT_EQ(report.import_code, TQ_ERR_WRONG_PASSWORD);
  ERR_clear_error();
}

// ChildReport is what a call made in a child process reported through the pipe; nothing when
// the child died before reporting (an exception that escaped ends it with std::terminate).
struct ChildReport {
  // The struct crosses the pipe as raw bytes, so its members must stay plain values. A pointer or
  // a std::string would mean nothing in the parent.
  int code;
  bool out_untouched;
};

// CallInChild ends the child with std::terminate when an exception reaches it, so that it can
// never fall back into the test runner.
ChildReport CallInChild(const std::function<ChildReport()>& call) noexcept { return call(); }

// Runs call in a forked child, so that a lowered resource limit or a std::terminate stays out of
// the test runner. The result is empty when the pipe or the fork fails, or when the child ends
// without sending a whole report.
std::optional<ChildReport> RunInChild(const std::function<ChildReport()>& call) {
  int fds[2];
  if (::pipe(fds) != 0) {
    return std::nullopt;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const ChildReport report = CallInChild(call);
    // The report is far smaller than PIPE_BUF, so it is written in one piece. The child then
    // leaves through _exit, which skips exit handlers and stdio flushing; output buffered before
    // the fork is therefore not printed a second time.
    const bool written = ::write(fds[1], &report, sizeof report) == sizeof report;
    ::_exit(written ? 0 : 1);
  }
  ::close(fds[1]);
  ChildReport report{};
  // The parent has closed its own write end by now. Otherwise a child that dies silently would
  // leave this read blocked for good, because end of file comes only once no write end is open. A
  // failed fork (pid is -1) skips both the read and the wait.
  const bool read = pid > 0 && ::read(fds[0], &report, sizeof report) == sizeof report;
  ::close(fds[0]);
  // The wait is there to reap the child; the report alone decides the result.
  int status = 0;
  if (pid > 0) {
    ::waitpid(pid, &status, 0);
  }
  return read ? std::optional<ChildReport>(report) : std::nullopt;
}

// AddressSpaceInUse is the process's current virtual size, from /proc/self/statm.
std::size_t AddressSpaceInUse() {
  // The first number in statm is the total virtual size, counted in pages. If the file can't be
  // read, pages stays 0 and so does the result.
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  // For example, 50,000 pages of 4,096 bytes give 204,800,000 bytes.
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Address and thread sanitizers both keep shadow memory of their own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerShadow = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// __has_feature is called in a nested #if because a preprocessor that lacks it can't parse the
// call, even behind a defined() test on the same line.
constexpr bool kSanitizerShadow = true;
#else
constexpr bool kSanitizerShadow = false;
#endif
#else
constexpr bool kSanitizerShadow = false;
#endif

struct MemoryCase {
  const char* call;
  // run makes the call with an input of |size| bytes, the out-parameter holding |sentinel|.
  std::function<int(const TQBytes& input, TQBytes* out)> run;
};

// Each call copies or expands a large input in its own buffers; with the address space capped
// just above what the input already takes, that allocation fails inside the library.
TEST(EntryPoints, RunningOutOfMemoryAnswersNoMemoryAndLeavesTheOutputAlone) {
  if (kSanitizerShadow) {
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
  }
  // Called in the parent, before any fork, so the children inherit finished inputs and no key is
  // generated under the cap.
  const ValidInputs& in = Inputs();
  const TQBytes digest(32, 0x5A);
  const std::string subject = "CN=Entry";
  // For the last three rows the input stands where a key is expected, and a run of 'A' is no key.
  // They still have to answer TQ_ERR_NO_MEMORY, so the failed allocation must not be reported as a
  // bad key.
  const MemoryCase cases[] = {
      {"TQBase64Encode",
       [](const TQBytes& input, TQBytes* out) { return TQBase64Encode(&input, out); }},
      {"TQBase64Decode",
       [](const TQBytes& input, TQBytes* out) { return TQBase64Decode(&input, out); }},
      {"TQHashPadding",
       [&](const TQBytes& input, TQBytes* out) {
         return TQHashPadding(&input, &kPassword, &digest, TQ_DIGEST_SHA256, out);
       }},
      {"TQGenCSR2",
       [&](const TQBytes& input, TQBytes* out) {
         return TQGenCSR2(&input, &kPassword, &subject, 0, TQ_DIGEST_SHA256, out);
       }},
      {"TQPKCS12Export",
       [&](const TQBytes& input, TQBytes* out) {
         return TQPKCS12Export(&input, &kPassword, &in.cert_text, &kPassword, out);
       }},
  };
  // The input is 50,331,648 bytes and the headroom 8,388,608. A copy needs 48 MiB, the Base64 form
  // 64 MiB and the decoded form 36 MiB, so none of them fits. Keep the input several times larger
  // than the headroom when changing either number.
  constexpr std::size_t kInputSize = std::size_t{48} << 20;
  constexpr std::size_t kHeadroom = std::size_t{8} << 20;
  const TQBytes sentinel = {0xAB, 0xCD};
  for (const MemoryCase& c : cases) {
    const auto report = RunInChild([&] {
      // Allocated before the address space is measured, so the input counts as memory in use and
      // takes nothing from the headroom. Its size is a multiple of four, as unpadded Base64
      // requires.
      const TQBytes input(kInputSize, 'A');  // valid Base64 too
      TQBytes out = sentinel;
      CryptInit();  // the providers are loaded before the cap
      // Just the soft limit is lowered, and it applies to the child alone. The parent and the
      // children forked later keep their own limit.
      const rlimit cap{AddressSpaceInUse() + kHeadroom, RLIM_INFINITY};
      if (::setrlimit(RLIMIT_AS, &cap) != 0) {
        // With out_untouched false the parent's last check fails whatever the code is, so a cap
        // that couldn't be set never passes for a good result.
        return ChildReport{-1, false};
      }
      const int code = c.run(input, &out);
      // The comparison has to happen here, because out exists only in the child's memory.
      return ChildReport{code, out == sentinel};
    });
    ASSERT_TRUE(report.has_value()) << c.call << ": the child died, an exception escaped";
    EXPECT_EQ(report->code, TQ_ERR_NO_MEMORY) << c.call;
    EXPECT_TRUE(report->out_untouched) << c.call;
  }
}

}  // namespace
