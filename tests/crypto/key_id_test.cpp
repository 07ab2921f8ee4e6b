// SPDX-License-Identifier: Apache-2.0
// The key-ID operations over a throw-away key store, checked against the openssl command, OpenSSL
// in this process, NSS's certutil and pk12util, and OpenSC's pkcs11-tool on another module.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "internal/ossl_ptr.h"
#include "keystore/key_store.h"
#include "keystore/keystore_fixture.h"
#include "support/test_bytes.h"
#include "support/test_support.h"

namespace {

using keystore_test::CountOf;
using keystore_test::KeyStoreTest;
using keystore_test::OpensslIdentity;
using keystore_test::SharedIdentity;
using test_support::ReadFileBytes;
using test_support::RunCommand;
using test_support::ShellQuote;
using test_support::ToBytes;
using test_support::WriteFile;

const std::string kPfxPassword = OpensslIdentity::kPfxPassword;

class KeyIdTest : public KeyStoreTest {
 protected:
  // VerifiesWithOpenssl checks |signature| over |data| with the openssl command and the public
  // key of the PEM certificate |cert_pem|.
  bool VerifiesWithOpenssl(const TQBytes& data, const TQBytes& signature, const char* digest,
                           const std::string& cert_pem) {
    WriteFile(File("data"), data);
    WriteFile(File("sig"), signature);
    const auto pub = RunCommand("openssl x509 -in " + ShellQuote(cert_pem) + " -pubkey -noout > " +
                                ShellQuote(File("pub.pem")));
    const auto verified = RunCommand(std::string("openssl dgst -") + digest + " -verify " +
                                     ShellQuote(File("pub.pem")) + " -signature " +
                                     ShellQuote(File("sig")) + " " + ShellQuote(File("data")));
    return pub.exit_code == 0 && verified.exit_code == 0 && verified.out == "Verified OK\n";
  }
};

tq::EvpPkeyPtr ReadKey(const std::string& path) {
  tq::BioPtr bio(BIO_new_file(path.c_str(), "r"));
  return tq::EvpPkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

TQBytes Sha1Signature(EVP_PKEY* key, const TQBytes& data) {
  tq::EvpMdCtxPtr context(EVP_MD_CTX_new());
  std::size_t length = 0;
  EVP_DigestSignInit(context.get(), nullptr, EVP_sha1(), nullptr, key);
  EVP_DigestSign(context.get(), nullptr, &length, data.data(), data.size());
  TQBytes signature(length);
  EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size());
  signature.resize(length);
  return signature;
}

TEST_F(KeyIdTest, ImportingTheSameFileTwiceGivesTheSameReference) {
  const OpensslIdentity& id = SharedIdentity();
  TQBytes first;
  TQBytes second;
  ASSERT_EQ(TQPKCS12Import(&id.pfx, &kPfxPassword, 0, &first), TQ_OK);
  ASSERT_EQ(TQPKCS12Import(&id.pfx, &kPfxPassword, 0, &second), TQ_OK);
  EXPECT_EQ(first.size(), 16u);
  EXPECT_EQ(first, second);

  // The sealed form holds that same reference.
  const std::string seal = "seal";
  TQBytes key_id;
  TQBytes opened;
  ASSERT_EQ(TQPKCS12ImportEx(&id.pfx, &kPfxPassword, 0, &seal, &key_id), TQ_OK);
  EXPECT_EQ(key_id.size(), 32u);
  ASSERT_EQ(DecryptWithPasswd(&seal, &key_id, &opened), TQ_OK);
  EXPECT_EQ(opened, first);

  // One identity: a key and a certificate, labelled with the file's friendly name.
  const auto keys = StoreCertutil("-K");
  ASSERT_EQ(keys.exit_code, 0) << keys.err;
  EXPECT_EQ(CountOf(keys.out, "Alice PFX"), 1u) << keys.out;
  EXPECT_EQ(CountOf(keys.out, test_bytes::ToHex(first)), 1u) << keys.out;
  const auto certs = StoreCertutil("-L");
  ASSERT_EQ(certs.exit_code, 0) << certs.err;
  EXPECT_EQ(CountOf(certs.out, "Alice PFX"), 1u) << certs.out;
}

TEST_F(KeyIdTest, ImportRefusesWhatItCannotRead) {
  const OpensslIdentity& id = SharedIdentity();
  const std::string wrong = "wrong";
  const TQBytes not_pkcs12 = ToBytes("not a PKCS#12 file");
  TQBytes out = ToBytes("untouched");
  EXPECT_EQ(TQPKCS12Import(&id.pfx, &wrong, 0, &out), TQ_ERR_WRONG_PASSWORD);
  EXPECT_EQ(TQPKCS12Import(nullptr, &kPfxPassword, 0, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQPKCS12Import(&id.pfx, nullptr, 0, &out), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQPKCS12Import(&not_pkcs12, &kPfxPassword, 0, &out), TQ_KEYSTORE_BAD_PKCS12);
  EXPECT_EQ(out, ToBytes("untouched"));

  // A file with a certificate but no key yields no identity.
  const auto made =
      RunCommand("openssl pkcs12 -export -nokeys -in " + ShellQuote(id.cert_pem_path) + " -out " +
                 ShellQuote(File("certonly.pfx")) + " -passout pass:" + kPfxPassword);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const TQBytes cert_only = ReadFileBytes(File("certonly.pfx"));
  EXPECT_EQ(TQPKCS12Import(&cert_only, &kPfxPassword, 0, &out), TQ_ERR_PKCS12_NO_KEY);
}

TEST_F(KeyIdTest, TheCertificateComesBackAsTheOpensslDer) {
  const OpensslIdentity& id = SharedIdentity();
  const std::string seal = "seal";
  TQBytes reference = ImportShared();
  TQBytes key_id;
  ASSERT_EQ(TQPKCS12ImportEx(&id.pfx, &kPfxPassword, 0, &seal, &key_id), TQ_OK);

  TQBytes der;
  ASSERT_EQ(TQGetCertificate(&reference, 0, &der), TQ_OK);
  EXPECT_EQ(der, id.cert_der);
  der.clear();
  ASSERT_EQ(TQGetCertificateEx(&key_id, &seal, 0, &der), TQ_OK);
  EXPECT_EQ(der, id.cert_der);

  const std::string wrong = "not the seal";
  EXPECT_NE(TQGetCertificateEx(&key_id, &wrong, 0, &der), TQ_OK);
  const TQBytes unknown(16, 0x42);
  EXPECT_EQ(TQGetCertificate(&unknown, 0, &der), TQ_KEYSTORE_NOT_FOUND);
  const TQBytes empty;
  EXPECT_EQ(TQGetCertificate(&empty, 0, &der), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(der, id.cert_der) << "failures leave the output alone";
}

TEST_F(KeyIdTest, RawSignIsAlwaysTheModulusLengthAndKeepsLeadingZeros) {
  const OpensslIdentity& id = SharedIdentity();
  const TQBytes reference = ImportShared();
  tq::EvpPkeyPtr key = ReadKey(id.key_pem_path);
  ASSERT_TRUE(key);

  // About one signature in 256 starts with a zero byte; OpenSSL in this process finds one.
  TQBytes data;
  TQBytes expected;
  for (int i = 0; i < 5000 && (expected.empty() || expected[0] != 0); ++i) {
    data = ToBytes("data " + std::to_string(i));
    expected = Sha1Signature(key.get(), data);
  }
  ASSERT_EQ(expected[0], 0) << "no input with a leading zero found";

  TQBytes signature;
  ASSERT_EQ(RawSign(&reference, &data, 0, &signature), TQ_OK);
  EXPECT_EQ(signature.size(), 256u);
  EXPECT_EQ(signature, expected);

  const TQBytes other = ToBytes("another text");
  ASSERT_EQ(RawSign(&reference, &other, 0, &signature), TQ_OK);
  EXPECT_EQ(signature.size(), 256u);
  EXPECT_TRUE(VerifiesWithOpenssl(other, signature, "sha1", id.cert_pem_path));

  const TQBytes unknown(16, 0x42);
  EXPECT_EQ(RawSign(&unknown, &data, 0, &signature), TQ_KEYSTORE_NOT_FOUND);
  EXPECT_EQ(RawSign(nullptr, &data, 0, &signature), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(RawSign(&reference, nullptr, 0, &signature), TQ_ERR_INVALID_ARG);
}

TEST_F(KeyIdTest, PureSignWithKeyIdVerifiesWithOpenssl) {
  const OpensslIdentity& id = SharedIdentity();
  const TQBytes reference = ImportShared();
  const std::string seal = "seal";
  TQBytes key_id;
  ASSERT_EQ(TQPKCS12ImportEx(&id.pfx, &kPfxPassword, 0, &seal, &key_id), TQ_OK);
  const TQBytes data = ToBytes("signed with a key from the store");

  TQBytes signature;
  ASSERT_EQ(PureSignWithKeyID(&key_id, &seal, &data, 0, TQ_DIGEST_SHA256, &signature), TQ_OK);
  EXPECT_TRUE(VerifiesWithOpenssl(data, signature, "sha256", id.cert_pem_path));
  // Without a password the key ID is the bare reference.
  ASSERT_EQ(PureSignWithKeyID(&reference, nullptr, &data, 0, TQ_DIGEST_SHA512, &signature), TQ_OK);
  EXPECT_TRUE(VerifiesWithOpenssl(data, signature, "sha512", id.cert_pem_path));
  // The file-key front end falls back to the key ID.
  ASSERT_EQ(TQPureSignEx(&key_id, &seal, &data, 0, TQ_DIGEST_SHA1, &signature), TQ_OK);
  EXPECT_TRUE(VerifiesWithOpenssl(data, signature, "sha1", id.cert_pem_path));

  const std::string wrong = "not the seal";
  const TQBytes unknown(16, 0x42);
  EXPECT_EQ(PureSignWithKeyID(&key_id, &wrong, &data, 0, 2, &signature), TQ_ERR_BAD_KEY);
  EXPECT_EQ(PureSignWithKeyID(&unknown, nullptr, &data, 0, 2, &signature), TQ_ERR_BAD_KEY);
  EXPECT_EQ(PureSignWithKeyID(nullptr, &seal, &data, 0, 2, &signature), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(PureSignWithKeyID(&key_id, &seal, nullptr, 0, 2, &signature), TQ_ERR_INVALID_ARG);
}

// An identity that NSS's own pk12util puts into the store is found by the CKA_ID it got there.
TEST_F(KeyIdTest, IdentitiesPutThereByPk12utilAreFoundAndSign) {
  const OpensslIdentity& id = SharedIdentity();
  ImportShared();  // makes the store
  const auto made = RunCommand(
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + ShellQuote(File("k2.pem")) + " -out " +
      ShellQuote(File("c2.pem")) + " -subj /CN=Outside -days 30 2>/dev/null &&" +
      " openssl pkcs12 -export -inkey " + ShellQuote(File("k2.pem")) + " -in " +
      ShellQuote(File("c2.pem")) + " -out " + ShellQuote(File("outside.pfx")) +
      " -passout pass:outside -name outside && openssl x509 -in " + ShellQuote(File("c2.pem")) +
      " -outform der -out " + ShellQuote(File("c2.der")));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const auto imported =
      RunCommand("pk12util -d " + ShellQuote("sql:" + StoreFolder()) + " -k " +
                 ShellQuote(PinPath()) + " -i " + ShellQuote(File("outside.pfx")) + " -W outside");
  ASSERT_EQ(imported.exit_code, 0) << imported.out << imported.err;
  const auto keys = StoreCertutil("-K");
  const std::size_t line = keys.out.find("outside");
  ASSERT_NE(line, std::string::npos) << keys.out;
  const std::size_t rsa = keys.out.rfind("rsa", line);
  std::istringstream fields(keys.out.substr(rsa + 3, line - rsa - 3));
  std::string hex;
  fields >> hex;
  const TQBytes reference = test_bytes::FromHex(hex);
  ASSERT_FALSE(reference.empty()) << keys.out;

  TQBytes der;
  ASSERT_EQ(TQGetCertificate(&reference, 0, &der), TQ_OK);
  EXPECT_EQ(der, ReadFileBytes(File("c2.der")));
  const TQBytes data = ToBytes("outside key");
  TQBytes signature;
  ASSERT_EQ(RawSign(&reference, &data, 0, &signature), TQ_OK);
  EXPECT_TRUE(VerifiesWithOpenssl(data, signature, "sha1", File("c2.pem")));
  ASSERT_EQ(PureSignWithKeyID(&reference, nullptr, &data, 0, TQ_DIGEST_SHA256, &signature), TQ_OK);
  EXPECT_TRUE(VerifiesWithOpenssl(data, signature, "sha256", File("c2.pem")));
  EXPECT_NE(der, id.cert_der);
}

// ORV_KEYSTORE_MODULE names any other module, used as it is: here a SoftHSM2 token that
// softhsm2-util made and pkcs11-tool filled.
TEST_F(KeyIdTest, AnotherModuleIsUsedAsItIsAndAKeptKeyIsNotExported) {
  const OpensslIdentity& id = SharedIdentity();
  const std::string config = File("softhsm2.conf");
  const std::string pin = "other-pin";
  keystore_test::MakeSoftHsmToken(config, File("tokens"), keystore_test::kOldTokenLabel, pin);
  setenv("SOFTHSM2_CONF", config.c_str(), 1);
  setenv("ORV_KEYSTORE_MODULE", keystore_test::kSoftHsmModule.c_str(), 1);
  setenv("ORV_KEYSTORE_PIN", "env:ORV_TEST_PIN", 1);
  setenv("ORV_TEST_PIN", pin.c_str(), 1);
  const auto tool = [&](const std::string& args) {
    return keystore_test::Pkcs11Tool(config, keystore_test::kOldTokenLabel, pin, args);
  };
  ASSERT_EQ(RunCommand("openssl pkey -in " + ShellQuote(id.key_pem_path) + " -outform der -out " +
                       ShellQuote(File("key.der")))
                .exit_code,
            0);
  WriteFile(File("cert.der"), id.cert_der);
  for (const auto& [file, type] : {std::pair{"key.der", "privkey"}, {"cert.der", "cert"}}) {
    const auto written = tool("--write-object " + ShellQuote(File(file)) + " --type " + type +
                              " --id 0102 --label outside");
    ASSERT_EQ(written.exit_code, 0) << written.err;
  }
  const TQBytes reference = {0x01, 0x02};
  TQBytes der;
  ASSERT_EQ(TQGetCertificate(&reference, 0, &der), TQ_OK);
  EXPECT_EQ(der, id.cert_der);
  const TQBytes data = ToBytes("outside key");
  TQBytes signature;
  ASSERT_EQ(RawSign(&reference, &data, 0, &signature), TQ_OK);
  EXPECT_TRUE(VerifiesWithOpenssl(data, signature, "sha1", id.cert_pem_path));

  // A key the token keeps to itself still signs raw, but cannot be exported for PEM signing.
  const auto made =
      tool("--keypairgen --key-type rsa:2048 --id 0304 --label kept --sensitive --usage-sign");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const TQBytes kept = {0x03, 0x04};
  EXPECT_EQ(RawSign(&kept, &data, 0, &signature), TQ_OK);
  EXPECT_EQ(signature.size(), 256u);
  EXPECT_EQ(PureSignWithKeyID(&kept, nullptr, &data, 0, 2, &signature), TQ_ERR_BAD_KEY);
  EXPECT_EQ(TQGetCertificate(&kept, 0, &der), TQ_ERR_INVALID_ARG) << "a key without certificate";

  // Importing that identity finds it there, and nothing is made in the store folder.
  EXPECT_EQ(ImportShared(), reference);
  EXPECT_FALSE(std::filesystem::exists(StoreFolder() + "/key4.db"));
  unsetenv("ORV_TEST_PIN");
}

TEST_F(KeyIdTest, GenCsrKeepsTheTaggedPairInTheStore) {
  const std::string password = "csr-pass";
  const std::string subject = "CN=Bob\nC=TW";
  TQBytes key_id;
  TQBytes csr;
  ASSERT_EQ(TQGenCSRWithKeyID(2048, &password, &subject, 0, TQ_DIGEST_SHA256, &key_id, &csr),
            TQ_OK);
  TQBytes csr_der;
  ASSERT_EQ(TQBase64Decode(&csr, &csr_der), TQ_OK);
  WriteFile(File("req.der"), csr_der);
  const auto checked = RunCommand("openssl req -inform der -in " + ShellQuote(File("req.der")) +
                                  " -noout -verify -subject -nameopt compat");
  EXPECT_EQ(checked.exit_code, 0) << checked.err;
  EXPECT_NE(checked.out.find("subject=/CN=Bob/C=TW"), std::string::npos) << checked.out;

  // The key ID names a bare key: it signs, and the request's key is its key.
  TQBytes reference;
  ASSERT_EQ(DecryptWithPasswd(&password, &key_id, &reference), TQ_OK);
  const TQBytes data = ToBytes("csr key");
  TQBytes signature;
  ASSERT_EQ(RawSign(&reference, &data, 0, &signature), TQ_OK);
  WriteFile(File("data"), data);
  WriteFile(File("sig"), signature);
  const auto verified =
      RunCommand("openssl req -inform der -in " + ShellQuote(File("req.der")) +
                 " -pubkey -noout > " + ShellQuote(File("pub.pem")) +
                 " && openssl dgst -sha1 -verify " + ShellQuote(File("pub.pem")) + " -signature " +
                 ShellQuote(File("sig")) + " " + ShellQuote(File("data")));
  EXPECT_EQ(verified.exit_code, 0) << verified.out << verified.err;
  TQBytes der;
  EXPECT_EQ(TQGetCertificateEx(&key_id, &password, 0, &der), TQ_ERR_INVALID_ARG);

  // Both halves of the pair carry one tag, the key behind the key ID the other.
  std::unique_ptr<tq::keystore::KeyStore> store;
  ASSERT_EQ(tq::keystore::KeyStore::Open(tq::keystore::KeyStore::Access::kLookUp, &store), 0);
  std::vector<tq::keystore::StoredObject> objects;
  ASSERT_EQ(store->Objects(&objects), 0);
  std::map<std::pair<CK_OBJECT_CLASS, std::string>, int> labels;
  for (const tq::keystore::StoredObject& object : objects) {
    ++labels[{object.object_class, object.label}];
  }
  EXPECT_EQ((labels[{CKO_PUBLIC_KEY, "580694"}]), 1);
  EXPECT_EQ((labels[{CKO_PRIVATE_KEY, "580694"}]), 1);
  EXPECT_EQ((labels[{CKO_PRIVATE_KEY, "vorlindsoft"}]), 1);
  EXPECT_EQ(objects.size(), 3u);
}

TEST_F(KeyIdTest, GenCsrOfAnOddSizeNeverYieldsARequest) {
  const std::string password = "csr-pass";
  const std::string subject = "CN=Odd";
  TQBytes key_id;
  TQBytes csr = ToBytes("untouched");
  EXPECT_EQ(TQGenCSRWithKeyID(2000, &password, &subject, 0, TQ_DIGEST_SHA256, &key_id, &csr),
            TQ_ERR_KEY_GENERATION);
  EXPECT_EQ(csr, ToBytes("untouched"));
}

TEST_F(KeyIdTest, ChangeKeyPasswdOnPemText) {
  const std::string old_password = "old";
  const std::string new_password = "new";
  TQBytes pem;
  ASSERT_EQ(TQGenerateRSAKey(1024, &old_password, &pem), TQ_OK);
  TQBytes changed;
  ASSERT_EQ(TQChangeKeyPasswd(&pem, &old_password, &new_password, &changed), TQ_OK);
  WriteFile(File("changed.pem"), changed);
  const std::string read =
      "openssl pkey -noout -in " + ShellQuote(File("changed.pem")) + " -passin pass:";
  EXPECT_EQ(RunCommand(read + new_password).exit_code, 0);
  EXPECT_NE(RunCommand(read + old_password).exit_code, 0);

  EXPECT_EQ(TQChangeKeyPasswd(&pem, nullptr, &new_password, &changed), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQChangeKeyPasswd(&pem, &old_password, nullptr, &changed), TQ_ERR_INVALID_ARG);
  EXPECT_EQ(TQChangeKeyPasswd(nullptr, &old_password, &new_password, &changed), TQ_ERR_INVALID_ARG);
}

TEST_F(KeyIdTest, ChangeKeyPasswdOnAKeyIdReseals) {
  const OpensslIdentity& id = SharedIdentity();
  const std::string old_password = "old";
  const std::string new_password = "new";
  TQBytes key_id;
  ASSERT_EQ(TQPKCS12ImportEx(&id.pfx, &kPfxPassword, 0, &old_password, &key_id), TQ_OK);
  TQBytes resealed;
  ASSERT_EQ(TQChangeKeyPasswd(&key_id, &old_password, &new_password, &resealed), TQ_OK);

  TQBytes der;
  EXPECT_EQ(TQGetCertificateEx(&resealed, &new_password, 0, &der), TQ_OK);
  EXPECT_EQ(der, id.cert_der);
  EXPECT_NE(TQGetCertificateEx(&resealed, &old_password, 0, &der), TQ_OK);
  der.clear();
  EXPECT_EQ(TQGetCertificateEx(&key_id, &old_password, 0, &der), TQ_OK) << "the old one works on";
  EXPECT_EQ(der, id.cert_der);
}

// TraditionalPem is |key| as traditionally encrypted PEM text, whose password check is cheap
// enough to try thousands of wrong passwords.
TQBytes TraditionalPem(EVP_PKEY* key, const std::string& password) {
  tq::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey_traditional(bio.get(), key, EVP_aes_128_cbc(),
                                       reinterpret_cast<const unsigned char*>(password.data()),
                                       static_cast<int>(password.size()), nullptr, nullptr);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return TQBytes(data, data + length);
}

// A wrong password may unseal PEM text of a length that is a multiple of 16 into well-padded
// bytes; such bytes are never a key ID, so the change must fail for every wrong password.
TEST(ChangeKeyPasswd, NoWrongPasswordChangesPemTextOfAnyLength) {
  const std::string right = "right";
  const std::string fresh = "fresh";
  tq::EvpPkeyPtr key(EVP_RSA_gen(1024));
  TQBytes pkcs8;
  ASSERT_EQ(TQGenerateRSAKey(1024, &right, &pkcs8), TQ_OK);
  struct Form {
    const char* name;
    TQBytes pem;
    int wrong_passwords;  // the library's own form pays a key derivation for each
  };
  const Form forms[] = {{"traditional", TraditionalPem(key.get(), right), 128},
                        {"PKCS#8", pkcs8, 16}};
  for (const Form& form : forms) {
    for (std::size_t extra = 0; extra < 16; ++extra) {
      TQBytes text = form.pem;
      text.insert(text.end(), extra, '\n');  // trailing line feeds, as a key file may have
      // Only a whole number of blocks can unseal; about one wrong password in 256 does so.
      const int tries = text.size() % 16 == 0 ? 16 * form.wrong_passwords : form.wrong_passwords;
      for (int i = 0; i < tries; ++i) {
        const std::string wrong = "wrong-" + std::to_string(i);
        TQBytes out = ToBytes("untouched");
        const int rc = TQChangeKeyPasswd(&text, &wrong, &fresh, &out);
        ASSERT_NE(rc, TQ_OK) << form.name << ", length " << text.size() << ", " << wrong;
        ASSERT_EQ(out, ToBytes("untouched"));
      }
      TQBytes changed;
      ASSERT_EQ(TQChangeKeyPasswd(&text, &right, &fresh, &changed), TQ_OK) << form.name;
      tq::BioPtr bio(BIO_new_mem_buf(changed.data(), static_cast<int>(changed.size())));
      tq::EvpPkeyPtr reread(
          PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>(fresh.c_str())));
      ASSERT_TRUE(reread) << form.name;
      EXPECT_EQ(EVP_PKEY_get_bits(reread.get()), 1024);
    }
  }
}

// Bytes sealed under the right password are still no key ID unless they can be a reference.
TEST(ChangeKeyPasswd, SealedBytesThatAreNoReferenceAreRefused) {
  const std::string password = "old";
  const std::string fresh = "new";
  for (const std::size_t length : {std::size_t{0}, std::size_t{65}, std::size_t{1840}}) {
    const TQBytes bytes(length, 0x41);
    TQBytes sealed;
    ASSERT_EQ(EncryptWithPasswd(&password, &bytes, &sealed), TQ_OK);
    TQBytes out;
    EXPECT_EQ(TQChangeKeyPasswd(&sealed, &password, &fresh, &out), TQ_ERR_BAD_DATA) << length;
  }
  const TQBytes reference(20, 0x42);  // another tool's CKA_ID, a key digest
  TQBytes sealed;
  ASSERT_EQ(EncryptWithPasswd(&password, &reference, &sealed), TQ_OK);
  TQBytes resealed;
  ASSERT_EQ(TQChangeKeyPasswd(&sealed, &password, &fresh, &resealed), TQ_OK);
  TQBytes opened;
  ASSERT_EQ(DecryptWithPasswd(&fresh, &resealed, &opened), TQ_OK);
  EXPECT_EQ(opened, reference);
}

TEST_F(KeyIdTest, SignExWithAKeyIdIsSignedDataThatOpensslAccepts) {
  const OpensslIdentity& id = SharedIdentity();
  const std::string seal = "seal";
  TQBytes key_id;
  ASSERT_EQ(TQPKCS12ImportEx(&id.pfx, &kPfxPassword, 0, &seal, &key_id), TQ_OK);
  const TQBytes reference = ImportShared();
  const TQBytes content = ToBytes("20261215120000");

  const auto cms_verifies = [&](const TQBytes& text) {
    TQBytes der;
    EXPECT_EQ(TQBase64Decode(&text, &der), TQ_OK);
    WriteFile(File("signed.der"), der);
    const auto verified =
        RunCommand("openssl cms -verify -noverify -inform DER -in " +
                   ShellQuote(File("signed.der")) + " -out " + ShellQuote(File("content")));
    return verified.exit_code == 0 && test_support::ReadFileBytes(File("content")) == content;
  };
  TQBytes signed_data;
  ASSERT_EQ(TQSignEx(&key_id, &seal, &content, 0, TQ_DIGEST_SHA256, &signed_data), TQ_OK);
  EXPECT_TRUE(cms_verifies(signed_data));
  ASSERT_EQ(TQSign(&reference, &content, 0, &signed_data), TQ_OK);
  EXPECT_TRUE(cms_verifies(signed_data));

  // A file key signs, but its text names no identity: the lookup's code is the answer.
  const std::string pem_password = "pem";
  TQBytes pem;
  ASSERT_EQ(TQGenerateRSAKey(1024, &pem_password, &pem), TQ_OK);
  TQBytes ignored;
  const int lookup = TQGetCertificateEx(&pem, &pem_password, 0, &ignored);
  EXPECT_NE(lookup, TQ_OK);
  TQBytes untouched = ToBytes("untouched");
  EXPECT_EQ(TQSignEx(&pem, &pem_password, &content, 0, TQ_DIGEST_SHA256, &untouched), lookup);
  EXPECT_EQ(untouched, ToBytes("untouched"));
}

TEST_F(KeyIdTest, AStoreOthersMayEnterIsRefused) {
  const TQBytes reference = ImportShared();  // makes the store folder and its PIN file
  TQBytes der;

  ASSERT_EQ(chmod(StoreFolder().c_str(), 0755), 0);
  EXPECT_EQ(TQGetCertificate(&reference, 0, &der), TQ_KEYSTORE_UNSAFE_FOLDER);
  ASSERT_EQ(chmod(StoreFolder().c_str(), 0700), 0);
  ASSERT_EQ(chmod(PinPath().c_str(), 0644), 0);
  EXPECT_EQ(TQGetCertificate(&reference, 0, &der), TQ_KEYSTORE_UNSAFE_FOLDER);
  ASSERT_EQ(chmod(PinPath().c_str(), 0600), 0);
  EXPECT_EQ(TQGetCertificate(&reference, 0, &der), TQ_OK);
}

TEST_F(KeyIdTest, AWrongPinIsAWrongPassword) {
  const TQBytes reference = ImportShared();
  setenv("ORV_KEYSTORE_PIN", "env:ORV_TEST_PIN", 1);
  setenv("ORV_TEST_PIN", "000000", 1);
  TQBytes der;
  EXPECT_EQ(TQGetCertificate(&reference, 0, &der), TQ_ERR_WRONG_PASSWORD);
  setenv("ORV_TEST_PIN", Pin().c_str(), 1);
  EXPECT_EQ(TQGetCertificate(&reference, 0, &der), TQ_OK);
  unsetenv("ORV_TEST_PIN");
}

// A store that cannot be used answers with its own code through every key-ID caller; only a
// reference that names nothing is a bad key for the signers.
TEST_F(KeyIdTest, KeyStoreFailuresReachEveryCallerWithTheirOwnCode) {
  const OpensslIdentity& id = SharedIdentity();
  const TQBytes reference = ImportShared();
  const std::string seal = "seal";
  TQBytes key_id;
  ASSERT_EQ(TQPKCS12ImportEx(&id.pfx, &kPfxPassword, 0, &seal, &key_id), TQ_OK);
  const TQBytes data = ToBytes("data");
  struct Caller {
    const char* name;
    std::function<int(const TQBytes& ref, TQBytes* out)> run;
    int unknown_reference;  // the answer for a reference that names nothing; 0: sealed key ID
  };
  const Caller callers[] = {
      {"TQGetCertificate", [&](const TQBytes& r, TQBytes* o) { return TQGetCertificate(&r, 0, o); },
       TQ_KEYSTORE_NOT_FOUND},
      {"RawSign", [&](const TQBytes& r, TQBytes* o) { return RawSign(&r, &data, 0, o); },
       TQ_KEYSTORE_NOT_FOUND},
      {"PureSignWithKeyID",
       [&](const TQBytes& r, TQBytes* o) { return PureSignWithKeyID(&r, nullptr, &data, 0, 2, o); },
       TQ_ERR_BAD_KEY},
      {"PureSignWithKeyID sealed",
       [&](const TQBytes&, TQBytes* o) {
         return PureSignWithKeyID(&key_id, &seal, &data, 0, 2, o);
       },
       0},
      {"TQPureSignEx",
       [&](const TQBytes& r, TQBytes* o) { return TQPureSignEx(&r, nullptr, &data, 0, 2, o); },
       TQ_ERR_BAD_KEY},
      {"TQSign", [&](const TQBytes& r, TQBytes* o) { return TQSign(&r, &data, 0, o); },
       TQ_ERR_BAD_KEY},
      {"TQSignEx sealed",
       [&](const TQBytes&, TQBytes* o) { return TQSignEx(&key_id, &seal, &data, 0, 2, o); }, 0},
  };
  struct Failure {
    const char* name;
    std::function<void()> make;
    std::function<void()> undo;
    int code;
  };
  const Failure failures[] = {
      {"wrong PIN",
       [] {
         setenv("ORV_KEYSTORE_PIN", "env:ORV_TEST_PIN", 1);
         setenv("ORV_TEST_PIN", "000000", 1);
       },
       [] {
         unsetenv("ORV_KEYSTORE_PIN");
         unsetenv("ORV_TEST_PIN");
       },
       TQ_ERR_WRONG_PASSWORD},
      {"store folder open to others", [&] { chmod(StoreFolder().c_str(), 0755); },
       [&] { chmod(StoreFolder().c_str(), 0700); }, TQ_KEYSTORE_UNSAFE_FOLDER},
      {"PIN file open to others", [&] { chmod(PinPath().c_str(), 0644); },
       [&] { chmod(PinPath().c_str(), 0600); }, TQ_KEYSTORE_UNSAFE_FOLDER},
      {"missing module", [&] { setenv("ORV_KEYSTORE_MODULE", File("none.so").c_str(), 1); },
       [] { unsetenv("ORV_KEYSTORE_MODULE"); }, TQ_KEYSTORE_UNAVAILABLE},
  };
  for (const Failure& failure : failures) {
    failure.make();
    for (const Caller& caller : callers) {
      TQBytes out = ToBytes("untouched");
      EXPECT_EQ(caller.run(reference, &out), failure.code) << caller.name << ", " << failure.name;
      EXPECT_EQ(out, ToBytes("untouched"));
    }
    failure.undo();
  }
  const TQBytes unknown(16, 0x42);
  for (const Caller& caller : callers) {
    TQBytes out;
    EXPECT_EQ(caller.run(reference, &out), TQ_OK) << caller.name;
    if (caller.unknown_reference != 0) {
      EXPECT_EQ(caller.run(unknown, &out), caller.unknown_reference) << caller.name;
    }
  }
}

}  // namespace
