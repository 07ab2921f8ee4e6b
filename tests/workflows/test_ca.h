// SPDX-License-Identifier: Apache-2.0
// A certificate authority for the workflow tests, run by the `openssl` command: it issues the
// certificate for whatever request the tool sent, as the RA service would, from an
// implementation independent of the tool's library.
#ifndef ORV_TESTS_WORKFLOWS_TEST_CA_H
#define ORV_TESTS_WORKFLOWS_TEST_CA_H

#include <gtest/gtest.h>

#include <string>

#include "TQCryptoLib.h"
#include "support/test_support.h"

namespace orv::workflows {

class TestCa {
 public:
  // Generated with: openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=ORV Test CA"
  TestCa() {
    const auto made = test_support::RunCommand(
        "openssl req -x509 -newkey rsa:2048 -nodes -subj '/CN=ORV Test CA' -days 30 -keyout " +
        Quoted("ca.key") + " -out " + Quoted("ca.pem") + " 2>&1");
    EXPECT_EQ(made.exit_code, 0) << made.out;
  }

  // Issue returns the Base64 DER certificate for the Base64 DER request |csr_base64|, with
  // serial number |serial_hex|, as "fetchcert" hands it out.
  std::string Issue(const std::string& csr_base64, const std::string& serial_hex) const {
    test_support::WriteFile(dir_.File("csr.b64"), csr_base64);
    const auto issued = test_support::RunCommand(
        "openssl base64 -d -A -in " + Quoted("csr.b64") + " -out " + Quoted("csr.der") +
        " && openssl x509 -req -inform DER -in " + Quoted("csr.der") + " -CA " + Quoted("ca.pem") +
        " -CAkey " + Quoted("ca.key") + " -set_serial 0x" + serial_hex +
        " -days 30 -outform DER -out " + Quoted("cert.der") + " && openssl base64 -A -in " +
        Quoted("cert.der"));
    EXPECT_EQ(issued.exit_code, 0) << issued.err;
    std::string base64 = issued.out;
    while (!base64.empty() && (base64.back() == '\n' || base64.back() == '\r')) {
      base64.pop_back();
    }
    return base64;
  }

  // PfxCertificateSerial returns the serial number of the certificate in the PKCS#12 bytes |pfx|
  // as `openssl x509 -serial` prints it, or an empty text when openssl cannot open the file
  // with |password| (the legacy algorithms need -legacy).
  std::string PfxCertificateSerial(const std::string& pfx, const std::string& password) const {
    test_support::WriteFile(dir_.File("check.pfx"), pfx);
    const auto shown = test_support::RunCommand(
        "PW=" + test_support::ShellQuote(password) + " openssl pkcs12 -legacy -in " +
        Quoted("check.pfx") + " -passin env:PW -nokeys -clcerts | openssl x509 -noout -serial");
    const std::string prefix = "serial=";
    if (shown.exit_code != 0 || shown.out.rfind(prefix, 0) != 0) {
      return {};
    }
    return shown.out.substr(prefix.size(), shown.out.find('\n') - prefix.size());
  }

 private:
  std::string Quoted(const std::string& name) const {
    return test_support::ShellQuote(dir_.File(name));
  }

  test_support::TempDir dir_;
};

// AccountPfx is a certificate file of the account A123456789: key and request made by the
// library, the certificate issued by a TestCa with a chosen serial number.
inline std::string AccountPfx(const TestCa& ca, const std::string& password,
                              const std::string& serial_hex) {
  const std::string subject = "CN=A123456789,OU=ORV,C=TW";
  TQBytes key;
  TQBytes csr;
  EXPECT_EQ(TQGenCSRWithFileKey(2048, &password, &subject, 0, TQ_DIGEST_SHA1, &key, &csr), TQ_OK);
  const std::string cert = ca.Issue(std::string(csr.begin(), csr.end()), serial_hex);
  const TQBytes cert_bytes(cert.begin(), cert.end());
  TQBytes pfx;
  EXPECT_EQ(TQPKCS12Export(&key, &password, &cert_bytes, &password, &pfx), TQ_OK);
  return std::string(pfx.begin(), pfx.end());
}

// SuitePfx is an account certificate file and the CA that issued it, made once for a test suite.
struct SuitePfx {
  TestCa ca;
  std::string pfx;

  SuitePfx(const std::string& password, const std::string& serial_hex)
      : pfx(AccountPfx(ca, password, serial_hex)) {}
};

// PercentDecode undoes the form encoding of one request value.
inline std::string PercentDecode(const std::string& value) {
  std::string plain;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      plain += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      plain += value[i];
    }
  }
  return plain;
}

// FormValue returns the value of |field| in the request body |body|, decoded.
inline std::string FormValue(const std::string& body, const std::string& field) {
  const std::string key = "&" + field + "=";
  const std::size_t start = body.find(key);
  if (start == std::string::npos) {
    return {};
  }
  const std::size_t from = start + key.size();
  return PercentDecode(body.substr(from, body.find('&', from) - from));
}

}  // namespace orv::workflows

#endif  // ORV_TESTS_WORKFLOWS_TEST_CA_H
