// SPDX-License-Identifier: Apache-2.0
// fuzz_seeds OUTDIR writes a starting corpus for every fuzz target into OUTDIR/<target>/: texts
// and files of the kinds the parsers meet, with keys and certificates made fresh on every run
// so that no key ever lives in the repository.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "internal/ossl_ptr.h"
#include "internal/rsa_key.h"

namespace {

namespace fs = std::filesystem;

const std::string kPassword = "fuzz";  // the password every target tries

std::string ToText(const TQBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

TQBytes CertDer(X509* cert) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  TQBytes bytes(der, der + (length > 0 ? length : 0));
  OPENSSL_free(der);
  return bytes;
}

tq::X509Ptr MakeCert(EVP_PKEY* key, int name_type, const std::string& common_name,
                     bool generalized_time) {
  tq::X509Ptr cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 0x8F01);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", name_type,
                             reinterpret_cast<const unsigned char*>(common_name.data()),
                             static_cast<int>(common_name.size()), -1, 0);
  X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("TW"),
                             -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  if (generalized_time) {
    ASN1_TIME_set_string(X509_getm_notBefore(cert.get()), "20500101000000Z");
    ASN1_TIME_set_string(X509_getm_notAfter(cert.get()), "20510101000000+0800");
  } else {
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  }
  X509_set_pubkey(cert.get(), key);
  X509_sign(cert.get(), key, EVP_sha256());
  return cert;
}

// SafeContentsOf returns the DER SafeContents of every safe of the PKCS#12 file |pfx|,
// decrypted with the fuzz password where encrypted.
std::vector<TQBytes> SafeContentsOf(const TQBytes& pfx) {
  std::vector<TQBytes> contents;
  const unsigned char* p = pfx.data();
  tq::Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(pfx.size())));
  tq::Pkcs7StackPtr safes(p12 ? PKCS12_unpack_authsafes(p12.get()) : nullptr);
  for (int i = 0; safes && i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    tq::SafeBagStackPtr bags(PKCS7_type_is_data(safe)
                                 ? PKCS12_unpack_p7data(safe)
                                 : PKCS12_unpack_p7encdata(safe, kPassword.c_str(), -1));
    unsigned char* der = nullptr;
    const int length = bags ? ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(bags.get()), &der,
                                            ASN1_ITEM_rptr(PKCS12_SAFEBAGS))
                            : 0;
    if (length > 0) {
      contents.emplace_back(der, der + length);
    }
    OPENSSL_free(der);
  }
  return contents;
}

class SeedWriter {
 public:
  explicit SeedWriter(fs::path root) : root_(std::move(root)) {}

  void Add(const std::string& target, const std::string& bytes) {
    const fs::path folder = root_ / target;
    fs::create_directories(folder);
    const fs::path file = folder / ("seed-" + std::to_string(++count_));
    std::ofstream(file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void Add(const std::string& target, const TQBytes& bytes) { Add(target, ToText(bytes)); }

 private:
  fs::path root_;
  int count_ = 0;
};

void TextSeeds(SeedWriter& seeds) {
  for (const char* text : {"YWJj", "YQ==", "a b+", "YWJj\r\nYWJj", "YQ==YWJj"}) {
    seeds.Add("base64", text);
  }
  for (const char* text : {"CN=Alice Chen\nOU=Sales\nC=TW", "CN=A123456789,OU=ORV,C=TW",
                           " emailAddress = a@b.c \n2.5.4.3=x\n", "E=x", "CN=\xE5\xAF\x86"}) {
    seeds.Add("subject", text);
  }
  for (const char* text :
       {"0\tOK", "0\tY", "66521\tno certificate", "0\tAPP123", "-1\terror text\n",
        "0\t2\tC1\tx\tx\t30\tx\t8F01\tx\tx\tA123456789\tx\t2024-01-01 00:00:00.0\t"
        "2025-01-01 00:00:00\nC2\tx\tx\t31\tx\t0A\tx\tx\tA123456789::phone\tx\t"
        "2023-01-01 00:00:00\t2024-01-01 00:00:00"}) {
    seeds.Add("service_reply", text);
  }
  for (const char* text : {"func=login&id=A123456789&password=pw%26x+y",
                           "func=applycert&id=A1&csr=MIIB%2B%2F&logMsg=a%0Ab&pid=1", "a&&b=&=c",
                           "func=querycert&id=%C3%A9"}) {
    seeds.Add("rasim_form", text);
  }
}

void KeySeeds(SeedWriter& seeds, EVP_PKEY* key) {
  std::string encrypted;
  tq::EncodePriKey(key, kPassword, &encrypted);
  seeds.Add("pem_key", encrypted);
  tq::BioPtr plain(BIO_new(BIO_s_mem()));
  PEM_write_bio_PKCS8PrivateKey(plain.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  seeds.Add("pem_key", BioText(plain.get()));
  tq::BioPtr traditional(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey_traditional(traditional.get(), key, EVP_des_ede3_cbc(),
                                       reinterpret_cast<const unsigned char*>(kPassword.data()),
                                       static_cast<int>(kPassword.size()), nullptr, nullptr);
  seeds.Add("pem_key", BioText(traditional.get()));
}

void CertificateSeeds(SeedWriter& seeds, EVP_PKEY* key) {
  const TQBytes key_pem = [&] {
    std::string pem;
    tq::EncodePriKey(key, kPassword, &pem);
    return TQBytes(pem.begin(), pem.end());
  }();
  tq::X509Ptr cert = MakeCert(key, MBSTRING_UTF8, "A123456789", false);
  tq::X509Ptr bmp_cert = MakeCert(key, V_ASN1_BMPSTRING, std::string("\0A\0B", 4), true);
  seeds.Add("cert_fields", CertDer(cert.get()));
  seeds.Add("cert_fields", CertDer(bmp_cert.get()));

  TQBytes cert_text;
  const TQBytes der = CertDer(cert.get());
  TQBase64Encode(&der, &cert_text);
  TQBytes pfx;
  if (TQPKCS12Export(&key_pem, &kPassword, &cert_text, &kPassword, &pfx) == TQ_OK) {
    seeds.Add("pkcs12_import", pfx);
  }
  // The current default layout: PBES2 with AES, a CA certificate alongside.
  // The stack only borrows the certificate.
  std::unique_ptr<STACK_OF(X509), decltype([](STACK_OF(X509) * s) { sk_X509_free(s); })> chain(
      sk_X509_new_null());
  sk_X509_push(chain.get(), bmp_cert.get());
  tq::Pkcs12Ptr modern(PKCS12_create(kPassword.c_str(), "friendly", key, cert.get(), chain.get(),
                                     NID_aes_256_cbc, NID_aes_256_cbc, 1, 1, 0));
  if (modern) {
    unsigned char* bytes = nullptr;
    const int length = i2d_PKCS12(modern.get(), &bytes);
    seeds.Add("pkcs12_import",
              std::string(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(length)));
    OPENSSL_free(bytes);
  }

  // The envelope target reads its first byte as a mode: even XORs the rest over an envelope of
  // its own (zeros leave it as it is), odd takes the rest as DER.
  seeds.Add("envelope", std::string(1, '\x00'));
  seeds.Add("envelope", std::string(1, '\x02'));
  seeds.Add("envelope", std::string(12, '\x00') + '\x01');
  TQBytes envelope_text;
  TQBytes envelope_der;
  if (TQCertEncrypt(&der, &key_pem, TQ_CIPHER_AES_256_CBC, &envelope_text) == TQ_OK &&
      TQBase64Decode(&envelope_text, &envelope_der) == TQ_OK) {
    seeds.Add("envelope", '\x01' + ToText(envelope_der));
  }

  for (const TQBytes& safe_contents : SafeContentsOf(pfx)) {
    seeds.Add("pkcs12_bags", safe_contents);
  }

  const std::string subject = "CN=A123456789\nOU=ORV\nC=TW";
  TQBytes csr_text;
  if (TQGenCSR2(&key_pem, &kPassword, &subject, 0, TQ_DIGEST_SHA256, &csr_text) == TQ_OK) {
    TQBytes csr_der;
    TQBase64Decode(&csr_text, &csr_der);
    seeds.Add("rasim_request", csr_der);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  CryptInit();
  SeedWriter seeds{fs::path(argv[1])};
  TextSeeds(seeds);
  // 2048 bits: the RA service refuses smaller keys before it looks any further.
  tq::EvpPkeyPtr key(EVP_RSA_gen(2048));
  if (!key) {
    std::fprintf(stderr, "cannot make a key\n");
    return 1;
  }
  KeySeeds(seeds, key.get());
  CertificateSeeds(seeds, key.get());
  return 0;
}
