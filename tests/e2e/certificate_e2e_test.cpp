// SPDX-License-Identifier: Apache-2.0
// End to end: a certificate applied for through the service client with a request from the
// crypto library, fetched, joined with its key into a PKCS#12 file, and checked with openssl.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TQCryptoLib.h"
#include "service/account_ops.h"
#include "service/cert_ops.h"
#include "service/curl_transport.h"
#include "service/endpoints.h"
#include "support/rasim_process.h"
#include "support/test_support.h"

namespace orv::service {
namespace {

// One identity for the whole run: the login, the common name of the request, the application, the
// state query and the name of the PFX file.
constexpr char kAccount[] = "A123456789";
constexpr char kDemoPassword[] = "demo1234";

TQBytes Bytes(const std::string& text) { return TQBytes(text.begin(), text.end()); }
std::string Text(const TQBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

using test_support::ReadFile;

// Runs |command| with the PFX password in ORV_E2E_PFX_PASS; true when it succeeds.
bool RunWithPassword(const std::string& command, const std::string& password) {
  // The child process inherits the variable, so the password needs no shell quoting and stays off
  // the command line. It is removed again once the command has ended.
  setenv("ORV_E2E_PFX_PASS", password.c_str(), 1);
  const bool succeeded = std::system((command + " 2>/dev/null").c_str()) == 0;
  unsetenv("ORV_E2E_PFX_PASS");
  return succeeded;
}

TEST(CertificateEndToEndTest, AppliedCertificateInPkcs12VerifiesAgainstTheServiceCa) {
  // Declared first and so destroyed last: the service has to answer up to the state query at the
  // end of the test.
  orv::testing::RasimProcess rasim;
  ASSERT_TRUE(rasim.ok()) << rasim.error();
  test_support::TempDir dir;
  // The service's own CA file is the trust anchor for the connection, and the same file later
  // verifies the issued certificate.
  CurlTransport transport(rasim.ca_file().string());
  const std::string proxy = rasim.base_url() + std::string(kProxyPath);
  ASSERT_TRUE(Login(transport, proxy, kAccount, kDemoPassword).succeeded);

  // The characters &, + and % are special in shells or in URLs, so a step that treated the
  // password as such text would break the round trip.
  const std::string pfx_password = "e2e&Pass+word%";
  const std::string subject = std::string("CN=") + kAccount + ",OU=ORV,C=TW";
  TQBytes key;
  TQBytes request;
  // Makes the key pair and the request together; |key| comes back protected by |pfx_password|,
  // which the PKCS#12 export needs to open it.
  ASSERT_EQ(TQGenCSRWithFileKey(2048, &pfx_password, &subject, 0, 2, &key, &request), TQ_OK);
  const TQBytes account_bytes = Bytes(kAccount);
  TQBytes pid;
  // The application takes the account in Base64 form: 10 bytes become 16 characters.
  ASSERT_EQ(TQBase64Encode(&account_bytes, &pid), TQ_OK);

  const ServiceResult applied = ApplyCert(transport, proxy, kAccount, Text(pid), Text(request));
  ASSERT_TRUE(applied.Succeeded()) << applied.code;
  // The value returned by the application is what identifies the certificate to fetch, so the
  // application must have succeeded first.
  const ServiceResult fetched = FetchCert(transport, proxy, applied.value);
  ASSERT_TRUE(fetched.Succeeded()) << fetched.code;

  const TQBytes certificate = Bytes(fetched.value);
  TQBytes pfx;
  // The first password opens the key and the second protects the new file; here they are the same.
  ASSERT_EQ(TQPKCS12Export(&key, &pfx_password, &certificate, &pfx_password, &pfx), TQ_OK);
  const std::filesystem::path pfx_path = dir.path() / (std::string(kAccount) + "_ORV.pfx");
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before openssl reads it.
  std::ofstream(pfx_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(pfx.data()), static_cast<std::streamsize>(pfx.size()));

  // The file's legacy algorithms need openssl's legacy provider to be read.
  const std::string pfx_arg = "'" + pfx_path.string() + "'";
  const std::string cert_pem = (dir.path() / "cert.pem").string();
  const std::string key_pem = (dir.path() / "key.pem").string();
  ASSERT_TRUE(RunWithPassword("openssl pkcs12 -legacy -in " + pfx_arg +
                                  " -passin env:ORV_E2E_PFX_PASS -clcerts -nokeys -out '" +
                                  cert_pem + "'",
                              pfx_password));
  // -nodes writes the key unencrypted, which lets the later pkey command read it without a
  // password. It stays inside the temporary directory.
  ASSERT_TRUE(RunWithPassword("openssl pkcs12 -legacy -in " + pfx_arg +
                                  " -passin env:ORV_E2E_PFX_PASS -nocerts -nodes -out '" + key_pem +
                                  "'",
                              pfx_password));
  EXPECT_EQ(std::system(("openssl verify -CAfile '" + rasim.ca_file().string() + "' '" + cert_pem +
                         "' >/dev/null 2>&1")
                            .c_str()),
            0);

  // The key in the file belongs to the certificate.
  const std::string cert_key = (dir.path() / "cert-pub.pem").string();
  const std::string file_key = (dir.path() / "key-pub.pem").string();
  // Both commands write the public key in the same PEM form, so comparing the two files as text
  // compares the keys.
  ASSERT_EQ(std::system(("openssl x509 -in '" + cert_pem + "' -noout -pubkey -out '" + cert_key +
                         "' && openssl pkey -in '" + key_pem + "' -pubout -out '" + file_key + "'")
                            .c_str()),
            0);
  EXPECT_EQ(ReadFile(cert_key), ReadFile(file_key));
  // Asked last, after the certificate has been issued and fetched, when the service must count the
  // account's certificate as valid.
  EXPECT_EQ(QueryCertState(transport, proxy, kAccount), CertState::kValid);
}

}  // namespace
}  // namespace orv::service
