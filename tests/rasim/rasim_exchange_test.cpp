// SPDX-License-Identifier: Apache-2.0
// The service client against a real orv-rasim over HTTPS on loopback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "service/account_ops.h"
#include "service/cert_ops.h"
#include "service/curl_transport.h"
#include "service/endpoints.h"
#include "service/reply_frame.h"
#include "support/rasim_process.h"
#include "support/test_support.h"

namespace orv::service {
namespace {

// Drives the service client functions through a real CurlTransport against an orv-rasim process
// that the fixture starts for each test. SetUp gives the transport the server's CA file, LogIn
// opens a session on that transport, and the account and certificate calls then go over the same
// transport. The issuing test chains the helpers: openssl makes a request, ApplyCert returns an
// id, FetchCert turns that id into a certificate, and openssl verifies it. Other tests send raw
// bodies to check how replies decode, or connect without the CA file.
constexpr char kDemoPassword[] = "demo1234";

using test_support::ReadFile;

using test_support::ShellQuote;

// MakeRequest writes a new key and returns the Base64 DER PKCS#10 request for |account|'s
// subject, made by the openssl command, or an empty text.
std::string MakeRequest(const std::filesystem::path& dir, const std::string& account) {
  const std::filesystem::path der = dir / "request.der";
  // The escaped commas stay inside the value, since -subj separates entries with slashes. For
  // A123456789 the request therefore has a single commonName, "A123456789,OU=ORV,C=TW". The &&
  // makes the Base64 step run only after the request was written.
  const std::string command =
      "openssl req -new -newkey rsa:2048 -nodes -keyout " + ShellQuote((dir / "key.pem").string()) +
      " -subj " + ShellQuote("/CN=" + account + "\\,OU=ORV\\,C=TW") + " -outform DER -out " +
      ShellQuote(der.string()) + " >/dev/null 2>&1 && openssl base64 -A -in " +
      ShellQuote(der.string()) + " -out " + ShellQuote((dir / "request.b64").string());
  if (std::system(command.c_str()) != 0) return "";
  return ReadFile(dir / "request.b64");
}

// Writes the Base64 DER |certificate| as PEM and verifies it against |ca_file| with openssl.
bool OpensslVerifies(const std::filesystem::path& dir, const std::string& certificate,
                     const std::string& ca_file) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before openssl reads it.
  std::ofstream(dir / "cert.b64") << certificate;
  const std::string pem = (dir / "cert.pem").string();
  // A pipeline reports the status of its last command, so text that is not valid Base64 shows up
  // as x509 failing to parse its input, and verify is then skipped.
  const std::string command =
      "openssl base64 -d -A -in " + ShellQuote((dir / "cert.b64").string()) +
      " | openssl x509 -inform DER -out " + ShellQuote(pem) + " && openssl verify -CAfile " +
      ShellQuote(ca_file) + " " + ShellQuote(pem) + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Members are destroyed in reverse order, so the transport goes away before the server it talks
// to. A fatal failure in SetUp keeps the test body from running, so transport_ is not used while
// null.
class RasimExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rasim_.ok()) << rasim_.error();
    transport_ = std::make_unique<CurlTransport>(rasim_.ca_file().string());
  }

  std::string Url(std::string_view path) const { return rasim_.base_url() + std::string(path); }
  std::string Proxy() const { return Url(kProxyPath); }

  // The assertion returns from this helper only; it marks the test as failed, but the calling test
  // body carries on.
  void LogIn(const std::string& account) {
    const LoginOutcome outcome = Login(*transport_, Proxy(), account, kDemoPassword);
    ASSERT_TRUE(outcome.succeeded) << outcome.message;
  }

  orv::testing::RasimProcess rasim_;
  std::unique_ptr<CurlTransport> transport_;
  test_support::TempDir scratch_;
};

TEST_F(RasimExchangeTest, LoginSendsTypedValuesThatReachTheServiceIntact) {
  // A password with form characters logs in only because it is percent-encoded.
  const std::string password = "p&ss=w+rd%25 中";
  // Sent raw, the "&" would end the form field, "+" would decode to a space and "%25" to "%". The
  // newline ends the password on stdin and is not part of it.
  const orv::testing::CommandResult added =
      rasim_.Admin({"account", "add", "E123456789", "--pass", "stdin"}, password + "\n");
  ASSERT_EQ(added.exit_code, 0) << added.err;
  EXPECT_TRUE(Login(*transport_, Proxy(), "e123456789", password).succeeded);

  // This is the right password without its last two characters, so a tail lost at the space or at
  // the non-ASCII character would make this login succeed.
  const LoginOutcome wrong = Login(*transport_, Proxy(), "E123456789", "p&ss=w+rd%25");
  EXPECT_FALSE(wrong.succeeded);
  // Tells a refusal by the service from an exchange that got no answer.
  EXPECT_TRUE(wrong.answered);
  EXPECT_EQ(wrong.code, "8001") << wrong.message;
}

TEST_F(RasimExchangeTest, AccountAndCertificateQueriesReadTheDemoAccounts) {
  LogIn("C123456789");
  EXPECT_TRUE(OpenCertStatus(*transport_, Proxy(), "C123456789"));
  EXPECT_EQ(QueryCertState(*transport_, Proxy(), "C123456789"), CertState::kAboutToExpire);

  const std::optional<CertQuery> own = QueryCert(*transport_, Proxy(), "C123456789");
  ASSERT_TRUE(own.has_value());
  ASSERT_EQ(own->code, 0);
  ASSERT_FALSE(own->records.empty());
  const CertRecord& record = own->records.back();
  EXPECT_EQ(record.State(), CertState::kAboutToExpire);
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(record.common_name.rfind("C123456789", 0), 0u) << record.common_name;
  EXPECT_FALSE(record.serial.empty());
  EXPECT_EQ(record.not_after.size(), 19u) << record.not_after;  // "YYYY-MM-DD HH:MM:SS"

  const std::optional<CertQuery> mobile = QueryMobileCert(*transport_, Proxy(), "C123456789");
  ASSERT_TRUE(mobile.has_value());
  ASSERT_EQ(mobile->code, 0);
  ASSERT_FALSE(mobile->records.empty());
  for (const CertRecord& device : mobile->records) {
    EXPECT_EQ(device.common_name.rfind("C123456789-", 0), 0u) << device.common_name;
    EXPECT_NE(device.common_name.find("::"), std::string::npos) << device.common_name;
  }

  // Logs in again on the same transport, so the queries below run in the second account's session.
  LogIn("B123456789");
  EXPECT_FALSE(OpenCertStatus(*transport_, Proxy(), "B123456789"));
  EXPECT_EQ(QueryCertState(*transport_, Proxy(), "B123456789"), CertState::kNoCertificate);
  const std::optional<CertQuery> none = QueryCert(*transport_, Proxy(), "B123456789");
  // Having no certificate is still a readable reply, so the optional must hold a value.
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->NoCertificate());
}

TEST_F(RasimExchangeTest, AppliedCertificateIsFetchedAndVerifiesAgainstTheServiceCa) {
  LogIn("A123456789");
  const std::string request = MakeRequest(scratch_.path(), "A123456789");
  ASSERT_FALSE(request.empty());
  // pid is the account's Base64 ("A123456789"), sent as it stands.
  const ServiceResult applied =
      ApplyCert(*transport_, Proxy(), "A123456789", "QTEyMzQ1Njc4OQ==", request);
  ASSERT_TRUE(applied.Succeeded()) << applied.code;
  ASSERT_FALSE(applied.value.empty());

  // The value of a successful application is the id under which its certificate is fetched.
  const ServiceResult fetched = FetchCert(*transport_, Proxy(), applied.value);
  ASSERT_TRUE(fetched.Succeeded()) << fetched.code;
  EXPECT_TRUE(OpensslVerifies(scratch_.path(), fetched.value, rasim_.ca_file().string()));
  EXPECT_EQ(QueryCertState(*transport_, Proxy(), "A123456789"), CertState::kValid);
}

TEST_F(RasimExchangeTest, VersionInformationArrivesThroughTheSynchronousRequest) {
  const HttpReply reply = transport_->sendSynchronousRequest(Url(kVersionInfoPath), "");
  ASSERT_TRUE(reply.Arrived()) << reply.error;
  // The comma is part of the prefix, so a longer last number such as 12170 would not match.
  EXPECT_EQ(reply.body->rfind("1.0.18.1217,", 0), 0u) << *reply.body;
}

// Values the service echoes in its messages arrive as text the tool can read, whatever bytes the
// request carried: stray continuation bytes, overlong forms, surrogates, cut characters.
TEST_F(RasimExchangeTest, EchoedValuesAlwaysGiveAReadableReply) {
  // 63 letters plus a three-byte character make 66 bytes, so a cut at 64 keeps only the first byte
  // of that character.
  const std::string long_text = std::string(63, 'x') + "%E4%B8%AD";  // cut at 64 bytes
  const struct {
    std::string body;
    long code;
  } cases[] = {
      {"operation=%FF%FEdance", 1003},  {"operation=%80abc%C0%AF%ED%A0%80%F4%90%80%80", 1003},
      {"operation=%E4%B8", 1003},  // a character without its last byte
      {"operation=" + long_text, 1003}, {"operation=fetchcert&appid=X&format=%C3%28", 1004},
  };
  for (const auto& c : cases) {
    const HttpReply reply = transport_->sendRequest(Proxy(), c.body);
    ASSERT_TRUE(reply.Arrived()) << reply.error;
    const std::optional<std::string> text = ReplyText(reply);
    // An empty optional here means the reply bytes could not be read as text, which is the failure
    // these bodies try to provoke.
    ASSERT_TRUE(text.has_value()) << c.body;
    const Fields fields = ReadAsOneRecord(text);
    EXPECT_EQ(FieldInteger(fields.at(0)), c.code) << c.body;
  }
  // Valid characters are echoed as they came.
  const HttpReply valid = transport_->sendRequest(Proxy(), "operation=%E4%B8%AD%E6%96%87");
  EXPECT_EQ(ReplyText(valid), "1003\t不支援的作業：中文");
}

TEST_F(RasimExchangeTest, ServiceIsRefusedWithoutItsCaFile) {
  CurlTransport system_store("");
  const HttpReply reply = system_store.sendRequest(Proxy(), LoginBody("A123456789", "x"));
  // A refused login would still count as an arrived reply, so this shows that the connection
  // itself failed, whatever the password.
  EXPECT_FALSE(reply.Arrived());
  EXPECT_FALSE(reply.error.empty());
}

}  // namespace
}  // namespace orv::service
