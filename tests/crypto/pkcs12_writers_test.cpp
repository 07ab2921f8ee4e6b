// SPDX-License-Identifier: Apache-2.0
// PKCS#12 files as users bring them from other programs, written at test time by those
// programs' own tools: NSS pk12util, GnuTLS certtool, Java keytool and Python's cryptography. Each
// import must hand out the user's own certificate and the key that belongs to it.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "internal/ossl_ptr.h"
#include "internal/rsa_key.h"
#include "support/test_support.h"

namespace {

using test_support::ReadFile;
using test_support::ReadFileBytes;
using test_support::RunCommand;
using test_support::ShellQuote;
using test_support::ToString;
using test_support::WriteFile;

const std::string kKeyPass = "key out";

bool HaveTool(const std::string& name) {
  return RunCommand("command -v " + name + " >/dev/null").exit_code == 0;
}

class Pkcs12WritersTest : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_OPENSSL();
    ASSERT_TRUE(dir_.ok());
  }

  void RequireTool(const std::string& name) {
    if (!HaveTool(name)) {
      GTEST_SKIP() << name << " is not installed (scripts/packages.txt lists it)";
    }
  }

  std::string File(const std::string& name) const { return dir_.File(name); }
  std::string Q(const std::string& name) const { return ShellQuote(dir_.File(name)); }

  void Run(const std::string& command) {
    const auto result = RunCommand(command);
    ASSERT_EQ(result.exit_code, 0) << command << "\n" << result.out << result.err;
  }

  // ExpectImportGives imports |pfx| with |password| and expects the certificate of the PEM file
  // |cert_pem| and a key whose public half is that certificate's.
  void ExpectImportGives(const std::string& pfx, const std::string& password,
                         const std::string& cert_pem) {
    Run("openssl x509 -in " + Q(cert_pem) + " -outform DER -out " + Q(cert_pem + ".der"));
    const TQBytes der = ReadFileBytes(File(cert_pem + ".der"));
    TQBytes expected_text;
    ASSERT_EQ(TQBase64Encode(&der, &expected_text), TQ_OK);

    const TQBytes bytes = ReadFileBytes(File(pfx));
    TQBytes key;
    TQBytes cert;
    ASSERT_EQ(TQPKCS12Import2(&bytes, &password, 0, &kKeyPass, &key, &cert), TQ_OK) << pfx;
    EXPECT_EQ(ToString(cert), ToString(expected_text)) << pfx;

    tq::EvpPkeyPtr private_key;
    ASSERT_EQ(tq::DecodePriKey(ToString(key), kKeyPass, &private_key), TQ_OK);
    const unsigned char* p = der.data();
    tq::X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_TRUE(x509);
    EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(x509.get()), private_key.get()), 1) << pfx;
  }

  test_support::TempDir dir_;
};

TEST_F(Pkcs12WritersTest, NssPk12utilExport) {
  RequireTool("pk12util");
  RequireTool("certutil");
  ASSERT_TRUE(std::filesystem::create_directory(File("nssdb")));
  Run("openssl req -x509 -newkey rsa:1024 -nodes -subj /CN=NSS-User -days 2 -keyout " +
      Q("user.key") + " -out " + Q("user.pem") + " && openssl pkcs12 -export -inkey " +
      Q("user.key") + " -in " + Q("user.pem") + " -name nssuser -passout pass:in -out " +
      Q("in.p12"));
  const std::string db = ShellQuote("sql:" + File("nssdb"));
  Run("certutil -N -d " + db + " --empty-password && pk12util -i " + Q("in.p12") + " -d " + db +
      " -W in && pk12util -o " + Q("nss.p12") + " -n nssuser -d " + db + " -W 'nss pass'");
  ExpectImportGives("nss.p12", "nss pass", "user.pem");
}

// certtool marks every certificate of a chain with a local key ID and writes the CA first; its
// empty password is the BMPString of two zero bytes.
TEST_F(Pkcs12WritersTest, GnutlsCerttoolChainWithTheCaFirstUnderAnEmptyPassword) {
  RequireTool("certtool");
  ASSERT_TRUE(WriteFile(File("ca.tmpl"), std::string("cn = \"Chain CA\"\nca\ncert_signing_key\n"
                                                     "expiration_days = 2\n")));
  ASSERT_TRUE(WriteFile(File("user.tmpl"), std::string("cn = \"User\"\nexpiration_days = 2\n")));
  const std::string quiet = " 2>/dev/null";
  Run("certtool --generate-privkey --key-type rsa --bits 1024 --outfile " + Q("ca.key") + quiet +
      " && certtool --generate-self-signed --load-privkey " + Q("ca.key") + " --template " +
      Q("ca.tmpl") + " --outfile " + Q("ca.pem") + quiet +
      " && certtool --generate-privkey --key-type rsa --bits 1024 --outfile " + Q("user.key") +
      quiet + " && certtool --generate-certificate --load-privkey " + Q("user.key") +
      " --load-ca-certificate " + Q("ca.pem") + " --load-ca-privkey " + Q("ca.key") +
      " --template " + Q("user.tmpl") + " --outfile " + Q("user.pem") + quiet);
  ASSERT_TRUE(WriteFile(File("chain.pem"), ReadFile(File("ca.pem")) + ReadFile(File("user.pem"))));
  Run("certtool --to-p12 --load-privkey " + Q("user.key") + " --load-certificate " +
      Q("chain.pem") + " --p12-name user --empty-password --outder --outfile " + Q("chain.p12") +
      quiet);

  // The file is what this test is about: two keyed certificates, the CA's first.
  const auto info =
      RunCommand("openssl pkcs12 -in " + Q("chain.p12") + " -passin pass: -nokeys -nomacver -info");
  ASSERT_EQ(info.exit_code, 0) << info.err;
  const std::size_t first_id = info.out.find("localKeyID");
  ASSERT_NE(first_id, std::string::npos);
  ASSERT_NE(info.out.find("localKeyID", first_id + 1), std::string::npos);
  ASSERT_LT(info.out.find("Chain CA"), info.out.find("CN = User"));

  ExpectImportGives("chain.p12", "", "user.pem");
}

TEST_F(Pkcs12WritersTest, OpensslEmptyPassword) {
  Run("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=Empty -days 2 -keyout " + Q("user.key") +
      " -out " + Q("user.pem") + " && openssl pkcs12 -export -legacy -inkey " + Q("user.key") +
      " -in " + Q("user.pem") + " -passout pass: -out " + Q("empty.p12"));
  ExpectImportGives("empty.p12", "", "user.pem");
  const TQBytes bytes = ReadFileBytes(File("empty.p12"));
  const std::string some = "x";
  TQBytes key;
  TQBytes cert;
  EXPECT_EQ(TQPKCS12Import2(&bytes, &some, 0, &kKeyPass, &key, &cert), TQ_ERR_WRONG_PASSWORD);
}

// Python's cryptography, asked for no encryption, writes plain bags under a MAC keyed with no
// password bytes at all.
const char* const kPythonNoEncryption = R"(import sys
from cryptography import x509
from cryptography.hazmat.primitives.serialization import NoEncryption, pkcs12
from cryptography.hazmat.primitives.serialization import load_pem_private_key
key = load_pem_private_key(open(sys.argv[1], 'rb').read(), None)
cert = x509.load_pem_x509_certificate(open(sys.argv[2], 'rb').read())
pfx = pkcs12.serialize_key_and_certificates(b'user', key, cert, None, NoEncryption())
open(sys.argv[3], 'wb').write(pfx)
)";

// Files made without a password open with the empty one, as other readers have it, and with
// no other password.
TEST_F(Pkcs12WritersTest, FilesMadeWithoutAPasswordOpenWithTheEmptyPassword) {
  Run("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=NoPassword -days 2 -keyout " +
      Q("user.key") + " -out " + Q("user.pem"));
  std::vector<std::string> files;
  if (RunCommand("/usr/bin/python3 -c 'import cryptography' 2>/dev/null").exit_code == 0) {
    ASSERT_TRUE(WriteFile(File("make.py"), std::string(kPythonNoEncryption)));
    Run("/usr/bin/python3 " + Q("make.py") + " " + Q("user.key") + " " + Q("user.pem") + " " +
        Q("python.p12"));
    files.push_back("python.p12");
  }
  if (HaveTool("certtool")) {
    // PBES2 safe and key bag, so the contents open with the empty password even where the MAC
    // does not.
    Run("certtool --to-p12 --load-privkey " + Q("user.key") + " --load-certificate " +
        Q("user.pem") + " --p12-name user --null-password --outder --outfile " + Q("certtool.p12") +
        " 2>/dev/null");
    files.push_back("certtool.p12");
  }
  if (files.empty()) {
    GTEST_SKIP() << "neither python3-cryptography nor certtool is installed";
  }
  const std::string some = "x";
  for (const std::string& name : files) {
    // The MAC is what this test is about: keyed with no bytes, not with the BMPString 00 00.
    const TQBytes bytes = ReadFileBytes(File(name));
    const unsigned char* p = bytes.data();
    tq::Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
    ASSERT_TRUE(p12) << name;
    ASSERT_EQ(PKCS12_verify_mac(p12.get(), nullptr, 0), 1) << name;
    ASSERT_NE(PKCS12_verify_mac(p12.get(), "", 0), 1) << name;

    ExpectImportGives(name, "", "user.pem");
    TQBytes key;
    TQBytes cert;
    EXPECT_EQ(TQPKCS12Import2(&bytes, &some, 0, &kKeyPass, &key, &cert), TQ_ERR_WRONG_PASSWORD)
        << name;
  }
}

TEST_F(Pkcs12WritersTest, JavaKeytoolKeystore) {
  RequireTool("keytool");
  Run("keytool -genkeypair -alias me -keyalg RSA -keysize 2048 -dname CN=Java -validity 2"
      " -storetype PKCS12 -keystore " +
      Q("ks.p12") + " -storepass 'store pass' -keypass 'store pass' >/dev/null 2>&1" +
      " && keytool -exportcert -rfc -alias me -keystore " + Q("ks.p12") +
      " -storepass 'store pass' -file " + Q("java.pem") + " >/dev/null 2>&1");
  ExpectImportGives("ks.p12", "store pass", "java.pem");
}

}  // namespace
