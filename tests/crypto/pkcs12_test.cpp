// SPDX-License-Identifier: Apache-2.0
#include "internal/pkcs12.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "internal/ossl_ptr.h"
#include "internal/rsa_key.h"
#include "support/test_bytes.h"
#include "support/test_support.h"
#include "test_certificates.h"

namespace {

using test_bytes::Base64;
using test_support::RunCommand;
using test_support::ShellQuote;
using test_support::ToBytes;
using test_support::ToString;

using tq::Pkcs7StackPtr;
using tq::SafeBagStackPtr;

const std::string kKeyPass = "key-pass";
const std::string kPfxPass = "pfx-pass";

tq::X509Ptr MakeSelfSignedCert(EVP_PKEY* key, const char* common_name) {
  return test_certificates::SelfSigned(key, common_name, 0x1234);
}

using test_certificates::Der;

std::string Pem(EVP_PKEY* key, const std::string& password) {
  tq::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PKCS8PrivateKey(bio.get(), key, EVP_des_ede3_cbc(), password.data(),
                                static_cast<int>(password.size()), nullptr, nullptr);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

std::string CertPem(X509* cert) {
  tq::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

TQBytes DerOf(PKCS12* p12) {
  unsigned char* der = nullptr;
  const int length = i2d_PKCS12(p12, &der);
  TQBytes bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

tq::Pkcs12Ptr ParsePfx(const TQBytes& der) {
  const unsigned char* p = der.data();
  return tq::Pkcs12Ptr(d2i_PKCS12(nullptr, &p, static_cast<long>(der.size())));
}

// Identity is the key and certificate shared by the tests, in the forms the library takes.
struct Identity {
  tq::EvpPkeyPtr key;
  tq::X509Ptr cert;
  TQBytes cert_der;
  TQBytes key_pem;    // encrypted under kKeyPass
  TQBytes cert_text;  // Base64 of the DER
};

const Identity& TestIdentity() {
  static const Identity* identity = [] {
    auto* id = new Identity;
    id->key.reset(EVP_RSA_gen(2048));
    id->cert = MakeSelfSignedCert(id->key.get(), "PFX Test");
    id->cert_der = Der(id->cert.get());
    id->key_pem = ToBytes(Pem(id->key.get(), kKeyPass));
    id->cert_text = Base64(id->cert_der);
    return id;
  }();
  return *identity;
}

// CaCert is a certificate of another key, standing for the CA of a chain.
const tq::X509Ptr& CaCert() {
  static const tq::X509Ptr* cert = [] {
    tq::EvpPkeyPtr ca_key(EVP_RSA_gen(1024));
    return new tq::X509Ptr(MakeSelfSignedCert(ca_key.get(), "Chain CA"));
  }();
  return *cert;
}

TQBytes ExportTestIdentity(const std::string& pfx_pass) {
  const Identity& id = TestIdentity();
  TQBytes pfx;
  EXPECT_EQ(TQPKCS12Export(&id.key_pem, &kKeyPass, &id.cert_text, &pfx_pass, &pfx), TQ_OK);
  return pfx;
}

// PfxRecipe builds PKCS#12 files with the OpenSSL API that the openssl command cannot write:
// bags without localKeyId, and key bag, certificate safe and MAC under different passwords.
struct PfxRecipe {
  bool with_key = true;
  bool key_has_id = true;
  bool cert_has_id = true;
  bool unkeyed_cert_first = false;  // another certificate, without localKeyId, ahead of it
  bool keyed_ca_first = false;      // CaCert with a localKeyId of its own ahead of it
  std::string key_bag_pass = kPfxPass;
  std::string cert_safe_pass = kPfxPass;
  std::string mac_pass = kPfxPass;
};

TQBytes BuildPfx(const PfxRecipe& recipe) {
  CryptInit();  // RC2-40 and the PKCS#12 triple-DES derivation need the legacy provider
  const Identity& id = TestIdentity();
  unsigned char key_id[EVP_MAX_MD_SIZE];
  unsigned int key_id_length = 0;
  X509_digest(id.cert.get(), EVP_sha1(), key_id, &key_id_length);

  STACK_OF(PKCS12_SAFEBAG)* cert_bags = nullptr;
  if (recipe.unkeyed_cert_first) {
    tq::X509Ptr other = MakeSelfSignedCert(id.key.get(), "Other");
    PKCS12_add_cert(&cert_bags, other.get());
  }
  if (recipe.keyed_ca_first) {
    unsigned char ca_id[] = {0xCA, 0x01};
    PKCS12_add_localkeyid(PKCS12_add_cert(&cert_bags, CaCert().get()), ca_id, sizeof ca_id);
  }
  PKCS12_SAFEBAG* cert_bag = PKCS12_add_cert(&cert_bags, id.cert.get());
  if (recipe.cert_has_id) {
    PKCS12_add_localkeyid(cert_bag, key_id, static_cast<int>(key_id_length));
  }
  STACK_OF(PKCS7)* safes = nullptr;
  EXPECT_EQ(PKCS12_add_safe(&safes, cert_bags, NID_pbe_WithSHA1And40BitRC2_CBC, 2048,
                            recipe.cert_safe_pass.c_str()),
            1);
  sk_PKCS12_SAFEBAG_pop_free(cert_bags, PKCS12_SAFEBAG_free);
  if (recipe.with_key) {
    STACK_OF(PKCS12_SAFEBAG)* key_bags = nullptr;
    PKCS12_SAFEBAG* key_bag =
        PKCS12_add_key(&key_bags, id.key.get(), 0, 2048, NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                       recipe.key_bag_pass.c_str());
    EXPECT_NE(key_bag, nullptr);
    if (recipe.key_has_id) {
      PKCS12_add_localkeyid(key_bag, key_id, static_cast<int>(key_id_length));
    }
    PKCS12_add_safe(&safes, key_bags, -1, 0, nullptr);
    sk_PKCS12_SAFEBAG_pop_free(key_bags, PKCS12_SAFEBAG_free);
  }
  tq::Pkcs12Ptr p12(PKCS12_add_safes(safes, 0));
  sk_PKCS7_pop_free(safes, PKCS7_free);
  EXPECT_EQ(PKCS12_set_mac(p12.get(), recipe.mac_pass.c_str(), -1, nullptr, 0, 2048, nullptr), 1);
  return DerOf(p12.get());
}

int Import(const TQBytes& pfx, const std::string& pass, TQBytes* key = nullptr,
           TQBytes* cert = nullptr) {
  TQBytes key_out;
  TQBytes cert_out;
  const int rc =
      TQPKCS12Import2(&pfx, &pass, 0, &pass, key ? key : &key_out, cert ? cert : &cert_out);
  return rc;
}

// AuthSafeContent returns the octets that the MAC of the DER PFX |der| covers: the content of
// the OCTET STRING inside PFX.authSafe.
std::vector<unsigned char> AuthSafeContent(const TQBytes& der) {
  const unsigned char* p = der.data();
  const unsigned char* end = der.data() + der.size();
  long length = 0;
  int tag = 0;
  int cls = 0;
  auto enter = [&] { return (ASN1_get_object(&p, &length, &tag, &cls, end - p) & 0x80) == 0; };
  // PFX SEQUENCE, skip version, authSafe ContentInfo, skip contentType, [0], OCTET STRING.
  if (!enter()) return {};
  if (!enter()) return {};
  p += length;
  if (!enter()) return {};
  if (!enter()) return {};
  p += length;
  if (!enter() || !enter() || tag != V_ASN1_OCTET_STRING) return {};
  return std::vector<unsigned char>(p, p + length);
}

// Checks the algorithm and parameters of a PKCS#12 PBE: the salt and the iteration count.
void ExpectPbe(const X509_ALGOR* alg, int nid) {
  const ASN1_OBJECT* object = nullptr;
  const void* param = nullptr;
  int param_type = 0;
  X509_ALGOR_get0(&object, &param_type, &param, alg);
  EXPECT_EQ(OBJ_obj2nid(object), nid);
  ASSERT_EQ(param_type, V_ASN1_SEQUENCE);
  const auto* seq = static_cast<const ASN1_STRING*>(param);
  const unsigned char* p = ASN1_STRING_get0_data(seq);
  PBEPARAM* pbe = d2i_PBEPARAM(nullptr, &p, ASN1_STRING_length(seq));
  ASSERT_NE(pbe, nullptr);
  EXPECT_EQ(ASN1_STRING_length(pbe->salt), 8);
  EXPECT_EQ(ASN1_INTEGER_get(pbe->iter), 2048);
  PBEPARAM_free(pbe);
}

void ExpectOnlyLocalKeyId(const PKCS12_SAFEBAG* bag, const TQBytes& expected_id) {
  const STACK_OF(X509_ATTRIBUTE)* attrs = PKCS12_SAFEBAG_get0_attrs(bag);
  EXPECT_EQ(sk_X509_ATTRIBUTE_num(attrs), 1) << "only localKeyId, no friendlyName or key usage";
  const ASN1_TYPE* id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
  ASSERT_NE(id, nullptr);
  ASSERT_EQ(id->type, V_ASN1_OCTET_STRING);
  const ASN1_OCTET_STRING* octets = id->value.octet_string;
  EXPECT_EQ(TQBytes(ASN1_STRING_get0_data(octets),
                    ASN1_STRING_get0_data(octets) + ASN1_STRING_length(octets)),
            expected_id);
}

TEST(Pkcs12Export, WritesTheFixedLegacyLayout) {
  const Identity& id = TestIdentity();
  const TQBytes der = ExportTestIdentity(kPfxPass);
  tq::Pkcs12Ptr p12 = ParsePfx(der);
  ASSERT_TRUE(p12);
  // PFX.version is the INTEGER 3 right after the outer SEQUENCE header.
  const TQBytes version = {0x02, 0x01, 0x03};
  EXPECT_NE(std::search(der.begin(), der.begin() + 8, version.begin(), version.end()),
            der.begin() + 8);

  TQBytes key_id(SHA_DIGEST_LENGTH);
  SHA1(id.cert_der.data(), id.cert_der.size(), key_id.data());

  Pkcs7StackPtr safes(PKCS12_unpack_authsafes(p12.get()));
  ASSERT_TRUE(safes);
  ASSERT_EQ(sk_PKCS7_num(safes.get()), 2);

  PKCS7* cert_safe = sk_PKCS7_value(safes.get(), 0);
  ASSERT_TRUE(PKCS7_type_is_encrypted(cert_safe));
  EXPECT_EQ(ASN1_INTEGER_get(cert_safe->d.encrypted->version), 0);
  EXPECT_EQ(OBJ_obj2nid(cert_safe->d.encrypted->enc_data->content_type), NID_pkcs7_data);
  ExpectPbe(cert_safe->d.encrypted->enc_data->algorithm, NID_pbe_WithSHA1And40BitRC2_CBC);
  SafeBagStackPtr cert_bags(PKCS12_unpack_p7encdata(cert_safe, kPfxPass.c_str(), -1));
  ASSERT_TRUE(cert_bags);
  ASSERT_EQ(sk_PKCS12_SAFEBAG_num(cert_bags.get()), 1);
  const PKCS12_SAFEBAG* cert_bag = sk_PKCS12_SAFEBAG_value(cert_bags.get(), 0);
  EXPECT_EQ(PKCS12_SAFEBAG_get_nid(cert_bag), NID_certBag);
  EXPECT_EQ(PKCS12_SAFEBAG_get_bag_nid(cert_bag), NID_x509Certificate);
  tq::X509Ptr cert(PKCS12_SAFEBAG_get1_cert(cert_bag));
  ASSERT_TRUE(cert);
  EXPECT_EQ(Der(cert.get()), id.cert_der);
  ExpectOnlyLocalKeyId(cert_bag, key_id);

  PKCS7* key_safe = sk_PKCS7_value(safes.get(), 1);
  ASSERT_TRUE(PKCS7_type_is_data(key_safe));
  SafeBagStackPtr key_bags(PKCS12_unpack_p7data(key_safe));
  ASSERT_TRUE(key_bags);
  ASSERT_EQ(sk_PKCS12_SAFEBAG_num(key_bags.get()), 1);
  const PKCS12_SAFEBAG* key_bag = sk_PKCS12_SAFEBAG_value(key_bags.get(), 0);
  ASSERT_EQ(PKCS12_SAFEBAG_get_nid(key_bag), NID_pkcs8ShroudedKeyBag);
  const X509_ALGOR* key_alg = nullptr;
  X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(key_bag), &key_alg, nullptr);
  ExpectPbe(key_alg, NID_pbe_WithSHA1And3_Key_TripleDES_CBC);
  ExpectOnlyLocalKeyId(key_bag, key_id);

  const ASN1_OCTET_STRING* mac = nullptr;
  const X509_ALGOR* mac_alg = nullptr;
  const ASN1_OCTET_STRING* salt = nullptr;
  const ASN1_INTEGER* iterations = nullptr;
  PKCS12_get0_mac(&mac, &mac_alg, &salt, &iterations, p12.get());
  ASSERT_NE(mac, nullptr);
  const ASN1_OBJECT* mac_digest = nullptr;
  X509_ALGOR_get0(&mac_digest, nullptr, nullptr, mac_alg);
  EXPECT_EQ(OBJ_obj2nid(mac_digest), NID_sha1);
  EXPECT_EQ(ASN1_STRING_length(mac), 20);
  EXPECT_EQ(ASN1_STRING_length(salt), 8);
  EXPECT_EQ(iterations, nullptr) << "the MAC iteration count must be left out (default 1)";
}

// The openssl command as an independent reader of the exported file.
TEST(Pkcs12Export, IsReadByTheOpensslCommand) {
  SKIP_WITHOUT_OPENSSL();
  test_support::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.File("out.pfx");
  ASSERT_TRUE(test_support::WriteFile(path, ExportTestIdentity(kPfxPass)));

  const auto info = RunCommand("openssl pkcs12 -legacy -info -noout -in " + ShellQuote(path) +
                               " -passin pass:" + kPfxPass);
  ASSERT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.err.find("MAC: sha1, Iteration 1\n"), std::string::npos) << info.err;
  EXPECT_NE(info.err.find("MAC length: 20, salt length: 8"), std::string::npos) << info.err;
  EXPECT_NE(info.err.find("PKCS7 Encrypted data: pbeWithSHA1And40BitRC2-CBC, Iteration 2048"),
            std::string::npos)
      << info.err;
  EXPECT_NE(info.err.find("Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"),
            std::string::npos)
      << info.err;

  const auto dump = RunCommand("openssl pkcs12 -legacy -nodes -in " + ShellQuote(path) +
                               " -passin pass:" + kPfxPass);
  ASSERT_EQ(dump.exit_code, 0) << dump.err;
  const std::string& out = dump.out;
  auto count = [&out](const std::string& what) {
    int n = 0;
    for (auto pos = out.find(what); pos != std::string::npos; pos = out.find(what, pos + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count("-----BEGIN CERTIFICATE-----"), 1);
  EXPECT_EQ(count("-----BEGIN PRIVATE KEY-----"), 1);
  EXPECT_EQ(count("friendlyName"), 0);
  ASSERT_EQ(count("localKeyID: "), 2);
  const auto first = out.find("localKeyID: ");
  const auto second = out.find("localKeyID: ", first + 1);
  EXPECT_EQ(out.substr(first, out.find('\n', first) - first),
            out.substr(second, out.find('\n', second) - second));
}

TEST(Pkcs12RoundTrip, ImportGivesBackTheCertificateAndAKeyUnderTheKeyPassword) {
  const Identity& id = TestIdentity();
  const TQBytes pfx = ExportTestIdentity(kPfxPass);
  const std::string key_pass = "another key password";
  TQBytes key;
  TQBytes cert;
  ASSERT_EQ(TQPKCS12Import2(&pfx, &kPfxPass, 0, &key_pass, &key, &cert), TQ_OK);
  EXPECT_EQ(cert, id.cert_text);

  tq::EvpPkeyPtr decoded;
  ASSERT_EQ(tq::DecodePriKey(ToString(key), key_pass, &decoded), TQ_OK);
  EXPECT_EQ(EVP_PKEY_eq(decoded.get(), id.key.get()), 1);
  EXPECT_EQ(tq::DecodePriKey(ToString(key), kPfxPass, &decoded), TQ_ERR_BAD_KEY);
}

TEST(Pkcs12RoundTrip, PasswordChangeOpensWithTheNewPasswordOnly) {
  const TQBytes old_pfx = ExportTestIdentity(kPfxPass);
  TQBytes key;
  TQBytes cert;
  ASSERT_EQ(Import(old_pfx, kPfxPass, &key, &cert), TQ_OK);
  const std::string new_pass = "new-pass";
  TQBytes new_pfx;
  ASSERT_EQ(TQPKCS12Export(&key, &kPfxPass, &cert, &new_pass, &new_pfx), TQ_OK);
  TQBytes cert_again;
  EXPECT_EQ(Import(new_pfx, new_pass, nullptr, &cert_again), TQ_OK);
  EXPECT_EQ(cert_again, cert);
  EXPECT_EQ(Import(new_pfx, kPfxPass), TQ_ERR_WRONG_PASSWORD);
}

// Non-ASCII passwords: every UTF-8 byte is widened to 00 and the byte. The MAC is recomputed
// here by hand from that BMPString, as an oracle independent of the library's conversion.
TEST(Pkcs12Passwords, NonAsciiPasswordUsesTheByteWidenedBmpString) {
  const std::string pass = "密碼é-pw";
  const TQBytes pfx = ExportTestIdentity(pass);
  EXPECT_EQ(Import(pfx, pass), TQ_OK);

  tq::Pkcs12Ptr p12 = ParsePfx(pfx);
  ASSERT_TRUE(p12);
  std::vector<unsigned char> widened;
  for (unsigned char c : pass) {
    widened.push_back(0);
    widened.push_back(c);
  }
  widened.push_back(0);
  widened.push_back(0);
  const ASN1_OCTET_STRING* mac = nullptr;
  const ASN1_OCTET_STRING* salt = nullptr;
  PKCS12_get0_mac(&mac, nullptr, &salt, nullptr, p12.get());
  unsigned char mac_key[20];
  ASSERT_EQ(PKCS12_key_gen_uni(widened.data(), static_cast<int>(widened.size()),
                               const_cast<unsigned char*>(ASN1_STRING_get0_data(salt)),
                               ASN1_STRING_length(salt), PKCS12_MAC_ID, 1, sizeof(mac_key), mac_key,
                               EVP_sha1()),
            1);
  const std::vector<unsigned char> content = AuthSafeContent(pfx);
  ASSERT_FALSE(content.empty());
  unsigned char expected[EVP_MAX_MD_SIZE];
  unsigned int expected_length = 0;
  HMAC(EVP_sha1(), mac_key, sizeof(mac_key), content.data(), content.size(), expected,
       &expected_length);
  EXPECT_EQ(
      TQBytes(expected, expected + expected_length),
      TQBytes(ASN1_STRING_get0_data(mac), ASN1_STRING_get0_data(mac) + ASN1_STRING_length(mac)));
}

// How non-ASCII passwords meet the openssl command, which turns UTF-8 into real UTF-16: it reads
// the tool's files only through its fallback for the byte-widened form, and the import opens its
// files through the same fallback the other way round. With -legacy the certificate safe and the
// key bag derive from UTF-16 too; by default only the MAC does.
TEST(Pkcs12Passwords, NonAsciiPasswordsAgainstTheOpensslCommand) {
  SKIP_WITHOUT_OPENSSL();
  test_support::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const Identity& id = TestIdentity();
  const std::string pass = "密碼pässwörd";
  const std::string ours = dir.File("ours.pfx");
  ASSERT_TRUE(test_support::WriteFile(ours, ExportTestIdentity(pass)));
  const auto read = RunCommand("openssl pkcs12 -legacy -nodes -noout -in " + ShellQuote(ours) +
                               " -passin " + ShellQuote("pass:" + pass));
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_NE(read.err.find("using broken algorithm"), std::string::npos) << read.err;
  EXPECT_EQ(Import(test_support::ReadFileBytes(ours), pass), TQ_OK);

  const std::string key = dir.File("key.pem");
  const std::string cert = dir.File("cert.pem");
  ASSERT_TRUE(test_support::WriteFile(key, id.key_pem));
  ASSERT_TRUE(test_support::WriteFile(cert, CertPem(id.cert.get())));
  for (const std::string options : {"-legacy", ""}) {
    const std::string theirs = dir.File("theirs.pfx");
    const auto written =
        RunCommand("openssl pkcs12 -export " + options + " -inkey " + ShellQuote(key) +
                   " -passin pass:" + kKeyPass + " -in " + ShellQuote(cert) + " -out " +
                   ShellQuote(theirs) + " -passout " + ShellQuote("pass:" + pass));
    ASSERT_EQ(written.exit_code, 0) << written.err;
    const TQBytes pfx = test_support::ReadFileBytes(theirs);
    // The oracle: this is a file whose MAC the widened form does not verify.
    tq::Pkcs12Ptr p12 = ParsePfx(pfx);
    ASSERT_TRUE(p12);
    ASSERT_NE(PKCS12_verify_mac(p12.get(), tq::Pkcs12Password(pass).c_str(), -1), 1) << options;

    TQBytes key_out;
    TQBytes cert_out;
    ASSERT_EQ(Import(pfx, pass, &key_out, &cert_out), TQ_OK) << options;
    EXPECT_EQ(cert_out, id.cert_text) << options;
    tq::EvpPkeyPtr decoded;
    ASSERT_EQ(tq::DecodePriKey(ToString(key_out), pass, &decoded), TQ_OK) << options;
    EXPECT_EQ(EVP_PKEY_eq(decoded.get(), id.key.get()), 1) << options;
    for (const std::string wrong : {"密碼pässwörD", "pässwörd", ""}) {
      EXPECT_EQ(Import(pfx, wrong), TQ_ERR_WRONG_PASSWORD) << options << " " << wrong;
    }
  }
}

// Which BMPString verified the MAC decides how the PKCS#12 schemes derive their keys: a file
// whose MAC is UTF-16 but whose key bag was derived from the widened form does not open.
TEST(Pkcs12Passwords, SafesAndKeyBagsFollowTheFormThatVerifiedTheMac) {
  const std::string pass = "pässwörd";
  PfxRecipe utf16_mac;
  utf16_mac.mac_pass = pass;
  utf16_mac.cert_safe_pass = pass;
  utf16_mac.key_bag_pass = pass;
  TQBytes cert;
  EXPECT_EQ(Import(BuildPfx(utf16_mac), pass, nullptr, &cert), TQ_OK);
  EXPECT_EQ(cert, TestIdentity().cert_text);

  PfxRecipe widened_key_bag = utf16_mac;
  widened_key_bag.key_bag_pass = tq::Pkcs12Password(pass);
  EXPECT_EQ(Import(BuildPfx(widened_key_bag), pass), TQ_ERR_PKCS12_KEY_BAG);

  PfxRecipe all_widened;
  all_widened.mac_pass = all_widened.cert_safe_pass = all_widened.key_bag_pass =
      tq::Pkcs12Password(pass);
  EXPECT_EQ(Import(BuildPfx(all_widened), pass), TQ_OK);
}

// PBES2 safes and key bags take the password's bytes as they are, while the MAC derives from the
// byte-widened BMPString. The openssl command makes such a file from a password that is not
// valid UTF-8 (it then widens bytes for its MAC too); the API makes one from a UTF-8 password.
TEST(Pkcs12Passwords, Pbes2PartsUseThePasswordBytesAndTheMacTheWidenedForm) {
  const Identity& id = TestIdentity();
  const std::string utf8_pass = "密碼é";
  tq::Pkcs12Ptr built(PKCS12_create(utf8_pass.c_str(), nullptr, id.key.get(), id.cert.get(),
                                    nullptr, NID_aes_256_cbc, NID_aes_256_cbc, 2048, -1, 0));
  ASSERT_TRUE(built);
  ASSERT_EQ(PKCS12_set_mac(built.get(), tq::Pkcs12Password(utf8_pass).c_str(), -1, nullptr, 8, 2048,
                           EVP_sha256()),
            1);
  TQBytes key_out;
  TQBytes cert_out;
  EXPECT_EQ(Import(DerOf(built.get()), utf8_pass, &key_out, &cert_out), TQ_OK);
  EXPECT_EQ(cert_out, id.cert_text);

  SKIP_WITHOUT_OPENSSL();
  test_support::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string latin1_pass = "p\xE4ss-\xFC";
  ASSERT_TRUE(test_support::WriteFile(dir.File("key.pem"), id.key_pem));
  ASSERT_TRUE(test_support::WriteFile(dir.File("cert.pem"), CertPem(id.cert.get())));
  const auto made = RunCommand(
      "openssl pkcs12 -export -inkey " + ShellQuote(dir.File("key.pem")) +
      " -passin pass:" + kKeyPass + " -in " + ShellQuote(dir.File("cert.pem")) + " -passout " +
      ShellQuote("pass:" + latin1_pass) + " -out " + ShellQuote(dir.File("pbes2.pfx")));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  key_out.clear();
  cert_out.clear();
  ASSERT_EQ(
      Import(test_support::ReadFileBytes(dir.File("pbes2.pfx")), latin1_pass, &key_out, &cert_out),
      TQ_OK);
  EXPECT_EQ(cert_out, id.cert_text);
  tq::EvpPkeyPtr decoded;
  ASSERT_EQ(tq::DecodePriKey(ToString(key_out), latin1_pass, &decoded), TQ_OK);
  EXPECT_EQ(EVP_PKEY_eq(decoded.get(), id.key.get()), 1);
}

// A file made without a password (a null password to OpenSSL's builder) keys its MAC, its RC2
// certificate safe and its triple-DES key bag with no bytes at all, not with the BMPString
// 00 00 of the empty password. It opens with the empty password, all three derived alike.
TEST(Pkcs12Passwords, WithoutAPasswordTheMacSafesAndKeyBagsDeriveFromNoBytes) {
  CryptInit();
  const Identity& id = TestIdentity();
  tq::Pkcs12Ptr built(PKCS12_create(nullptr, nullptr, id.key.get(), id.cert.get(), nullptr,
                                    NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                                    NID_pbe_WithSHA1And40BitRC2_CBC, 2048, 2048, 0));
  ASSERT_TRUE(built);
  ASSERT_EQ(PKCS12_verify_mac(built.get(), nullptr, 0), 1);
  ASSERT_NE(PKCS12_verify_mac(built.get(), "", 0), 1);
  const TQBytes pfx = DerOf(built.get());

  const std::string empty;
  TQBytes key_out;
  TQBytes cert_out;
  EXPECT_EQ(TQPKCS12Import2(&pfx, &empty, 0, &kKeyPass, &key_out, &cert_out), TQ_OK);
  EXPECT_EQ(cert_out, id.cert_text);
  tq::EvpPkeyPtr decoded;
  ASSERT_EQ(tq::DecodePriKey(ToString(key_out), kKeyPass, &decoded), TQ_OK);
  EXPECT_EQ(EVP_PKEY_eq(decoded.get(), id.key.get()), 1);
  EXPECT_EQ(Import(pfx, "x"), TQ_ERR_WRONG_PASSWORD);
}

TEST(Pkcs12Passwords, ImportUsesOnlyTheFirst128BytesAndExportUpTo1024) {
  const std::string long_pass = std::string(127, 'p') + "é";  // 129 bytes
  const TQBytes pfx = ExportTestIdentity(long_pass);
  // The import cuts before the two-byte character, so it tries a shorter password.
  EXPECT_EQ(Import(pfx, long_pass), TQ_ERR_WRONG_PASSWORD);
  EXPECT_EQ(Import(pfx, std::string(127, 'p')), TQ_ERR_WRONG_PASSWORD);

  // Export cuts at 1024 bytes: anything beyond does not change the file's password.
  const std::string pass_1024 = std::string(1023, 'q') + "x";
  const TQBytes long_pfx = ExportTestIdentity(pass_1024 + "beyond the buffer");
  tq::Pkcs12Ptr p12 = ParsePfx(long_pfx);
  ASSERT_TRUE(p12);
  EXPECT_EQ(PKCS12_verify_mac(p12.get(), pass_1024.c_str(), -1), 1);

  const TQBytes short_pfx = ExportTestIdentity(std::string(128, 'r'));
  EXPECT_EQ(Import(short_pfx, std::string(128, 'r') + "ignored"), TQ_OK);
}

TEST(Pkcs12Export, RefusesBadInputsWithTheirCodes) {
  const Identity& id = TestIdentity();
  tq::EvpPkeyPtr other_key(EVP_RSA_gen(1024));
  const TQBytes other_key_pem = ToBytes(Pem(other_key.get(), kKeyPass));
  const std::string wrong_pass = "wrong";
  const TQBytes not_base64 = ToBytes("MII$");
  const TQBytes not_a_cert = Base64(ToBytes("definitely not DER"));
  TQBytes out = ToBytes("untouched");

  struct Case {
    const char* what;
    const TQBytes* key;
    const std::string* key_pass;
    const TQBytes* cert;
    const std::string* pfx_pass;
    int expected;
  };
  const Case cases[] = {
      {"missing key", nullptr, &kKeyPass, &id.cert_text, &kPfxPass, TQ_ERR_INVALID_ARG},
      {"missing key password", &id.key_pem, nullptr, &id.cert_text, &kPfxPass, TQ_ERR_INVALID_ARG},
      {"missing certificate", &id.key_pem, &kKeyPass, nullptr, &kPfxPass, TQ_ERR_INVALID_ARG},
      {"missing PFX password", &id.key_pem, &kKeyPass, &id.cert_text, nullptr, TQ_ERR_INVALID_ARG},
      {"wrong key password", &id.key_pem, &wrong_pass, &id.cert_text, &kPfxPass, TQ_ERR_BAD_KEY},
      {"key of another certificate", &other_key_pem, &kKeyPass, &id.cert_text, &kPfxPass,
       TQ_ERR_BAD_KEY},
      {"certificate not Base64", &id.key_pem, &kKeyPass, &not_base64, &kPfxPass, TQ_ERR_BASE64},
      {"certificate not DER", &id.key_pem, &kKeyPass, &not_a_cert, &kPfxPass, TQ_ERR_BAD_DATA},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TQPKCS12Export(c.key, c.key_pass, c.cert, c.pfx_pass, &out), c.expected) << c.what;
  }
  EXPECT_EQ(ToString(out), "untouched");
}

// Files written by the openssl command, with its current defaults (AES, PBKDF2, SHA-256 MAC) and
// with the legacy algorithms.
TEST(Pkcs12Import, ReadsFilesWrittenByTheOpensslCommand) {
  SKIP_WITHOUT_OPENSSL();
  const Identity& id = TestIdentity();
  test_support::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string key = dir.File("key.pem");
  const std::string cert = dir.File("cert.pem");
  ASSERT_TRUE(test_support::WriteFile(key, id.key_pem));
  ASSERT_TRUE(test_support::WriteFile(cert, CertPem(id.cert.get())));
  const std::string common = " -inkey " + ShellQuote(key) + " -passin pass:" + kKeyPass + " -in " +
                             ShellQuote(cert) + " -passout pass:" + kPfxPass;
  const std::pair<std::string, std::string> variants[] = {
      {"modern", ""},
      {"legacy", " -legacy"},
      {"named", " -legacy -name friendly -descert -macalg sha1 -iter 1000"},
      {"plain bags", " -legacy -keypbe NONE -certpbe NONE"},
  };
  for (const auto& [name, options] : variants) {
    const std::string path = dir.File(name + ".pfx");
    const auto made =
        RunCommand("openssl pkcs12 -export" + options + common + " -out " + ShellQuote(path));
    ASSERT_EQ(made.exit_code, 0) << name << ": " << made.err;
    const TQBytes pfx = test_support::ReadFileBytes(path);
    TQBytes key_out;
    TQBytes cert_out;
    ASSERT_EQ(Import(pfx, kPfxPass, &key_out, &cert_out), TQ_OK) << name;
    EXPECT_EQ(cert_out, id.cert_text) << name;
    tq::EvpPkeyPtr decoded;
    ASSERT_EQ(tq::DecodePriKey(ToString(key_out), kPfxPass, &decoded), TQ_OK) << name;
    EXPECT_EQ(EVP_PKEY_eq(decoded.get(), id.key.get()), 1) << name;
    EXPECT_EQ(Import(pfx, "wrong"), TQ_ERR_WRONG_PASSWORD) << name;
  }

  // Without a MAC nothing vouches for the password: refused as a wrong password.
  const std::string no_mac = dir.File("nomac.pfx");
  ASSERT_EQ(
      RunCommand("openssl pkcs12 -export -legacy -nomac" + common + " -out " + ShellQuote(no_mac))
          .exit_code,
      0);
  EXPECT_EQ(Import(test_support::ReadFileBytes(no_mac), kPfxPass), TQ_ERR_WRONG_PASSWORD);

  // A certificate-only file has no key.
  const std::string cert_only = dir.File("certonly.pfx");
  const auto made = RunCommand("openssl pkcs12 -export -legacy -nokeys -in " + ShellQuote(cert) +
                               " -passout pass:" + kPfxPass + " -out " + ShellQuote(cert_only));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(Import(test_support::ReadFileBytes(cert_only), kPfxPass), TQ_ERR_PKCS12_NO_KEY);
}

TEST(Pkcs12Import, ReportsEachDamagedOrIncompleteLayoutWithItsCode) {
  struct Case {
    const char* what;
    PfxRecipe recipe;
    int expected;
  };
  PfxRecipe good;
  PfxRecipe no_key;
  no_key.with_key = false;
  PfxRecipe cert_without_id;
  cert_without_id.cert_has_id = false;
  PfxRecipe key_without_id;  // the key's own attributes do not matter
  key_without_id.key_has_id = false;
  PfxRecipe key_bag_other_pass;
  key_bag_other_pass.key_bag_pass = "other";
  PfxRecipe cert_safe_other_pass;
  cert_safe_other_pass.cert_safe_pass = "other";
  PfxRecipe unkeyed_first;
  unkeyed_first.unkeyed_cert_first = true;
  PfxRecipe keyed_ca_first;
  keyed_ca_first.keyed_ca_first = true;
  PfxRecipe mac_other_pass;
  mac_other_pass.mac_pass = "other";
  const Case cases[] = {
      {"complete", good, TQ_OK},
      {"no key", no_key, TQ_ERR_PKCS12_NO_KEY},
      {"certificate without localKeyId", cert_without_id, TQ_ERR_PKCS12_NO_CERT},
      {"key without localKeyId", key_without_id, TQ_OK},
      {"unkeyed certificate ahead of the keyed one", unkeyed_first, TQ_OK},
      {"keyed CA certificate ahead of the user's", keyed_ca_first, TQ_OK},
      {"key bag under another password", key_bag_other_pass, TQ_ERR_PKCS12_KEY_BAG},
      {"certificate safe under another password", cert_safe_other_pass,
       TQ_ERR_PKCS12_SAFE_CONTENTS},
      {"MAC under another password", mac_other_pass, TQ_ERR_WRONG_PASSWORD},
  };
  for (const Case& c : cases) {
    TQBytes key = ToBytes("untouched");
    TQBytes cert = ToBytes("untouched");
    EXPECT_EQ(Import(BuildPfx(c.recipe), kPfxPass, &key, &cert), c.expected) << c.what;
    if (c.expected == TQ_OK) {
      EXPECT_EQ(cert, TestIdentity().cert_text) << c.what;
    } else {
      EXPECT_EQ(ToString(key), "untouched") << c.what;
      EXPECT_EQ(ToString(cert), "untouched") << c.what;
    }
  }
}

// When no keyed certificate belongs to the key, the first keyed one is handed out as before.
TEST(Pkcs12Import, WithoutAMatchingKeyedCertificateTheFirstKeyedOneIsTaken) {
  PfxRecipe only_ca_keyed;
  only_ca_keyed.keyed_ca_first = true;
  only_ca_keyed.cert_has_id = false;
  TQBytes cert;
  ASSERT_EQ(Import(BuildPfx(only_ca_keyed), kPfxPass, nullptr, &cert), TQ_OK);
  EXPECT_EQ(cert, Base64(Der(CaCert().get())));
}

TEST(Pkcs12Import, RefusesMissingArgumentsAndNonDerBytes) {
  const TQBytes pfx = ExportTestIdentity(kPfxPass);
  TQBytes key;
  TQBytes cert;
  EXPECT_EQ(TQPKCS12Import2(nullptr, &kPfxPass, 0, &kPfxPass, &key, &cert), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQPKCS12Import2(&pfx, nullptr, 0, &kPfxPass, &key, &cert), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQPKCS12Import2(&pfx, &kPfxPass, 0, nullptr, &key, &cert), TQ_ERR_INVALID_ARG);

  const TQBytes empty;
  const TQBytes pem_armoured =
      ToBytes("-----BEGIN PKCS12-----\n" + ToString(Base64(pfx)) + "\n-----END PKCS12-----\n");
  const TQBytes truncated(pfx.begin(), pfx.begin() + static_cast<long>(pfx.size() / 2));
  for (const TQBytes* bad : {&empty, &pem_armoured, &truncated}) {
    EXPECT_EQ(Import(*bad, kPfxPass), TQ_ERR_BAD_DATA);
  }
}

}  // namespace
