// SPDX-License-Identifier: Apache-2.0
// The service over real HTTPS on loopback: the proxy operations as the tool sends them, checked
// against the openssl command where certificates are involved.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <regex>
#include <thread>
#include <vector>

#include "ra_client.h"
#include "rasim/request_log.h"
#include "rasim_test_util.h"
#include "support/rasim_process.h"

namespace orv::testing {
namespace {

constexpr const char* kDemoPassword = "demo1234";

// A record of a "querycert" reply with the first line's extra leading field taken off.
using Record = std::vector<std::string>;

struct QueryReply {
  std::vector<std::string> header;
  std::vector<Record> records;
};

QueryReply ReadQuery(const std::string& text) {
  QueryReply reply;
  auto lines = Split(text, '\n');
  reply.header = Split(lines[0], '\t');
  for (size_t i = 1; i < lines.size(); ++i) {
    Record fields = Split(lines[i], '\t');
    if (i == 1 && !fields.empty()) fields.erase(fields.begin());
    reply.records.push_back(fields);
  }
  return reply;
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

class RasimTest : public ::testing::Test {
 protected:
  void StartServer(std::vector<std::string> options = {}) {
    rasim_ = std::make_unique<RasimProcess>(std::move(options));
    ASSERT_TRUE(rasim_->ok()) << rasim_->error();
    client_ = std::make_unique<RaClient>(*rasim_);
  }
  void SetUp() override { StartServer(); }

  std::filesystem::path Scratch() const { return rasim_->temp_dir(); }

  // ApplyFor logs in as |account| and applies with a fresh CSR; returns the reply.
  std::string ApplyFor(const std::string& account, const std::string& name = "new") {
    EXPECT_EQ(client_->Login(account, kDemoPassword), "0\t登入成功");
    std::string csr = MakeCsr(Scratch(), name, account + ",OU=ORV,C=TW");
    std::string pid = Base64(account);
    return client_->Proxy(ApplyBody(account, pid, csr));
  }

  std::unique_ptr<RasimProcess> rasim_;
  std::unique_ptr<RaClient> client_;
};

TEST_F(RasimTest, ServesVersionInformationAndPages) {
  RaAnswer version = client_->Post("/APRAWEB/MacAPInfo.jsp", "");
  EXPECT_EQ(version.status, 200);
  EXPECT_EQ(version.body, "1.0.18.1217," + rasim_->base_url() + "/APRAWEB/FAQ.jsp");

  for (const char* path : {"/APRAWEB/SystemNews_AP.jsp", "/APRAWEB/FAQ.jsp", "/RAWEB/index.jsp"}) {
    RaAnswer page = client_->Get(path);
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_NE(page.body.find("<html lang=\"zh-Hant-TW\">"), std::string::npos) << path;
  }
  EXPECT_NE(client_->Get("/APRAWEB/SystemNews_AP.jsp").body.find("系統公告"), std::string::npos);
  EXPECT_NE(client_->Get("/APRAWEB/FAQ.jsp").body.find("常見問題"), std::string::npos);
  EXPECT_EQ(client_->Get("/APRAWEB/nothing.jsp").status, 404);
}

TEST_F(RasimTest, LoginChecksThePasswordAndOpensASession) {
  EXPECT_EQ(client_->Login("A123456789", "wrong"), "8001\t帳號或密碼錯誤");
  EXPECT_EQ(client_->Login("Z999999999", kDemoPassword), "8001\t帳號或密碼錯誤");
  EXPECT_EQ(client_->Proxy("operation=login&account=A123456789"), "1002\t缺少欄位：pass");

  // Without a session the account operations are refused.
  EXPECT_EQ(client_->Proxy("operation=opencertstatus&account=A123456789&logMsg="),
            "8002\t尚未登入或登入已逾時，請重新登入");

  // The account is typed in any case; the session belongs to its upper-case form.
  EXPECT_EQ(client_->Login("a123456789", kDemoPassword), "0\t登入成功");
  EXPECT_EQ(client_->Proxy("operation=opencertstatus&account=A123456789&logMsg="), "0\topen");
  // A session acts on its own account only.
  EXPECT_EQ(client_->Proxy("operation=opencertstatus&account=B123456789&logMsg=").substr(0, 5),
            "8002\t");

  EXPECT_EQ(client_->Login("B123456789", kDemoPassword), "0\t登入成功");
  EXPECT_EQ(client_->Proxy("operation=opencertstatus&account=B123456789&logMsg="), "0\tnotopen");
}

TEST_F(RasimTest, PasswordsWithFormCharactersLogInWhenEncoded) {
  const std::string password = "p&ss+w%rd=1 密";
  CommandResult added =
      rasim_->Admin({"account", "add", "E123456789", "--pass", "stdin"}, password + "\n");
  ASSERT_EQ(added.exit_code, 0) << added.err;
  EXPECT_EQ(client_->Login("E123456789", UrlEncode(password)), "0\t登入成功");
  // Sent raw, the bare "%" makes the form malformed: refused, never misread.
  EXPECT_EQ(client_->Login("E123456789", password), "1001\t表單格式錯誤");
  EXPECT_EQ(client_->Login("E123456789", "p%26ss+w"), "8001\t帳號或密碼錯誤");
}

TEST_F(RasimTest, QueriesTheAccountAndMobileCertificatesInTheRecordLayout) {
  ASSERT_EQ(client_->Login("C123456789", kDemoPassword), "0\t登入成功");

  QueryReply own = ReadQuery(client_->Proxy(QueryBody("C123456789", "C123456789")));
  ASSERT_EQ(own.header.size(), 3u);
  EXPECT_EQ(own.header[0], "0");
  EXPECT_EQ(own.header[2], "1");
  ASSERT_EQ(own.records.size(), 1u);
  const Record& record = own.records[0];
  ASSERT_EQ(record.size(), 12u);
  EXPECT_EQ(record[3], "31");  // about to expire
  EXPECT_EQ(record[5].size(), 32u);
  EXPECT_EQ(record[8], "C123456789");
  EXPECT_EQ(record[10].size(), 21u);  // "YYYY-MM-DD HH:MM:SS.0"
  EXPECT_EQ(record[11].substr(19), ".0");

  // The serial matches the one openssl reads from the demo PFX, as the tool's audit needs.
  std::string pem =
      Openssl({"pkcs12", "-in", (rasim_->data_dir() / "demo/C123456789_ORV.pfx").string(),
               "-passin", "pass:demo1234", "-nokeys", "-clcerts"});
  EXPECT_EQ(Openssl({"x509", "-noout", "-serial"}, pem), "serial=" + record[5] + "\n");

  QueryReply mobile = ReadQuery(client_->Proxy(QueryBody("C123456789", "C123456789-*")));
  EXPECT_EQ(mobile.header[2], "3");
  ASSERT_EQ(mobile.records.size(), 3u);
  std::vector<std::string> states, names;
  for (const Record& r : mobile.records) {
    ASSERT_EQ(r.size(), 12u);
    states.push_back(r[3]);
    names.push_back(r[8]);
  }
  EXPECT_EQ(states, (std::vector<std::string>{"0", "31", "30"}));
  EXPECT_EQ(names, (std::vector<std::string>{"C123456789-01::IP", "C123456789-02::AP",
                                             "C123456789-03::IA"}));

  // The status list filters: without 30 the expired mobile certificate is left out.
  std::string body = QueryBody("C123456789", "C123456789-*");
  body.replace(body.find("0\n10\n12\n30\n31"), 13, "0\n31");
  EXPECT_EQ(ReadQuery(client_->Proxy(body)).header[2], "2");
}

TEST_F(RasimTest, QueryWithoutCertificatesAnswers66521) {
  ASSERT_EQ(client_->Login("A123456789", kDemoPassword), "0\t登入成功");
  EXPECT_EQ(client_->Proxy(QueryBody("A123456789", "A123456789")), "66521\t查無憑證資料");
  EXPECT_EQ(client_->Proxy(QueryBody("A123456789", "A123456789-*")), "66521\t查無憑證資料");
}

TEST_F(RasimTest, IssuesACertificateThatOpensslVerifiesAgainstTheCaFile) {
  std::string applied = ApplyFor("A123456789");
  auto fields = Split(applied, '\t');
  ASSERT_EQ(fields.size(), 3u) << applied;
  EXPECT_EQ(fields[0], "0");
  const std::string apply_id = fields[2];

  auto fetched = Split(client_->Proxy(FetchBody(apply_id)), '\t');
  ASSERT_EQ(fetched.size(), 3u);
  EXPECT_EQ(fetched[0], "0");
  WriteFile(Scratch() / "issued.b64", fetched[2]);
  Openssl({"base64", "-d", "-A", "-in", (Scratch() / "issued.b64").string(), "-out",
           (Scratch() / "issued.der").string()});
  std::string pem = Openssl({"x509", "-inform", "DER", "-in", (Scratch() / "issued.der").string()});
  WriteFile(Scratch() / "issued.pem", pem);

  EXPECT_EQ(Openssl({"verify", "-CAfile", rasim_->ca_file().string(),
                     (Scratch() / "issued.pem").string()}),
            (Scratch() / "issued.pem").string() + ": OK\n");
  // The subject is built from the account, not copied from the tool's single commonName.
  EXPECT_EQ(Openssl({"x509", "-noout", "-subject", "-nameopt", "RFC2253"}, pem),
            "subject=C=TW,OU=ORV,CN=A123456789\n");
  // The certificate holds the key of the request.
  EXPECT_EQ(Openssl({"x509", "-noout", "-pubkey"}, pem),
            Openssl({"pkey", "-pubout", "-in", (Scratch() / "new.key").string()}));
  std::string text = Openssl({"x509", "-noout", "-text"}, pem);
  EXPECT_NE(text.find("Signature Algorithm: ecdsa-with-SHA256"), std::string::npos);

  // The account query now shows it as valid, with the serial openssl reads.
  QueryReply query = ReadQuery(client_->Proxy(QueryBody("A123456789", "A123456789")));
  ASSERT_EQ(query.records.size(), 1u);
  EXPECT_EQ(query.records[0][0], apply_id);
  EXPECT_EQ(query.records[0][3], "0");
  std::string serial = Openssl({"x509", "-noout", "-serial"}, pem);
  EXPECT_EQ(serial, "serial=" + query.records[0][5] + "\n");
  EXPECT_EQ(query.records[0][5].size(), 32u);
  EXPECT_LT(query.records[0][5][0], '8');  // positive without a leading zero byte
}

TEST_F(RasimTest, RefusesBadRequestsClearly) {
  ASSERT_EQ(client_->Login("A123456789", kDemoPassword), "0\t登入成功");
  std::string pid = "QTEyMzQ1Njc4OQ==";
  std::string good = MakeCsr(Scratch(), "good", "A123456789,OU=ORV,C=TW");
  std::string tampered = good;
  tampered[tampered.size() - 12] = tampered[tampered.size() - 12] == 'A' ? 'B' : 'A';
  struct Case {
    std::string csr;
    std::string expected_code;
  };
  const Case cases[] = {
      {"not base64 at all!", "3001"},
      {"QUJDRA==", "3001"},  // Base64 of "ABCD", not a request
      {tampered, "3002"},
      {MakeCsr(Scratch(), "other", "B123456789,OU=ORV,C=TW"), "3003"},
      {MakeCsr(Scratch(), "prefix", "A1234567890,OU=ORV,C=TW"), "3003"},
      {MakeCsr(Scratch(), "weak", "A123456789,OU=ORV,C=TW", 1024), "3004"},
  };
  for (const Case& c : cases) {
    std::string reply = client_->Proxy(ApplyBody("A123456789", pid, c.csr));
    EXPECT_EQ(Split(reply, '\t')[0], c.expected_code) << reply;
  }
  // pid must name the same account; a raw "+" in pid (sent unencoded) is read as "+".
  EXPECT_EQ(Split(client_->Proxy(ApplyBody("A123456789", "QjEyMzQ1Njc4OQ==", good)), '\t')[0],
            "1004");
  EXPECT_EQ(Split(client_->Proxy(ApplyBody("A123456789", pid, good)), '\t')[0], "0");
  // Nothing was stored for the refused requests.
  EXPECT_EQ(ReadQuery(client_->Proxy(QueryBody("A123456789", "A123456789"))).header[2], "1");

  struct Malformed {
    std::string body;
    std::string reply;
  };
  const Malformed malformed[] = {
      {"operation=dance&x=1", "1003\t不支援的作業：dance"},
      // An echoed value is cut to 64 bytes without splitting a character.
      {"operation=" + Repeat("作", 30), "1003\t不支援的作業：" + Repeat("作", 21)},
      {"key1=A123456789", "1002\t缺少欄位：operation"},
      {"operation=querycert&key1=%ZZ", "1001\t表單格式錯誤"},
      {"operation=fetchcert&appid=", "3005\t查無申請資料"},
      {"operation=fetchcert&rtnencoding=UTF-8&appid=X&format=PKCS7&logmsg=",
       "1004\t不支援的憑證格式：PKCS7"},
      {"operation=querycert&key1=A123456789&cn=A123456789&certstatus=0\nten",
       "1004\t憑證狀態條件不正確"},
      {"operation=applycert&key1=A123456789", "1002\t缺少欄位：key"},
      {"operation=querycert&key1=A12%0A3&cn=x", "1004\t帳號格式不正確"},
  };
  for (const Malformed& m : malformed) {
    EXPECT_EQ(client_->Proxy(m.body), m.reply) << m.body;
  }
  RaAnswer huge =
      client_->Post("/APRAWEB/proxy.jsp", "operation=login&pass=" + std::string(2 << 20, 'x'));
  EXPECT_EQ(huge.status, 413);
  // Form bodies up to the limit are read, however the HTTP library treats forms.
  for (const char* path : {"/APRAWEB/proxy.jsp", "/APRAWEB/apupload.jsp"}) {
    RaAnswer big = client_->Post(
        path, "operation=fetchcert&appid=X&pfx=" + std::string(200 << 10, 'x') + "&format=");
    EXPECT_EQ(big.status, 200) << path;
    EXPECT_NE(big.body.substr(0, 5), "1001\t") << path << ": " << big.body;
  }
  EXPECT_EQ(client_->Get("/APRAWEB/proxy.jsp").body.substr(0, 5), "1001\t");
  // The service is still there.
  EXPECT_EQ(client_->Login("A123456789", kDemoPassword), "0\t登入成功");
}

// The service certifies the account and nothing else: whatever else the request's subject names,
// it is refused, and an accepted request gets the subject built from the account.
TEST_F(RasimTest, RequestSubjectsMayNameOnlyTheAccount) {
  ASSERT_EQ(client_->Login("A123456789", kDemoPassword), "0\t登入成功");
  const auto key = MakeRsaKey(Scratch(), "subjects");
  const struct {
    const char* subject;
    const char* code;
  } cases[] = {
      {"/CN=A123456789\\,OU=ORV\\,C=TW", "0"},  // the tool's single commonName
      {"/CN=a123456789\\,OU=ORV\\,C=TW", "0"},  // the account as typed
      {"/CN=A123456789", "0"},
      {"/CN=A123456789/OU=ORV/C=TW", "0"},
      {"/CN=B123456789\\,OU=ORV\\,C=TW", "3003"},
      {"/CN=A123456789\\,OU=Other", "3003"},
      {"/OU=ORV/C=TW", "3003"},
      {"/CN=A123456789\\,OU=ORV\\,C=TW/CN=B123456789\\,OU=ORV\\,C=TW", "3008"},
      {"/CN=B123456789/CN=A123456789", "3008"},
      {"/CN=A123456789+CN=B123456789", "3008"},
      {"/CN=A123456789/serialNumber=B123456789", "3008"},
      {"/CN=A123456789+serialNumber=B123456789", "3008"},
      {"/CN=A123456789/OU=ORV+OU=Other/C=TW", "3008"},
      {"/CN=A123456789/OU=ORV/OU=ORV", "3008"},
      {"/CN=A123456789/O=Other", "3008"},
      {"/CN=A123456789/C=US", "3008"},
  };
  for (const auto& c : cases) {
    const std::string csr = CsrWithSubject(key, c.subject);
    const auto reply = Split(client_->Proxy(ApplyBody("A123456789", "", csr)), '\t');
    ASSERT_EQ(reply[0], c.code) << c.subject;
    if (reply[0] != "0") {
      if (std::string(c.code) == "3008") {
        EXPECT_EQ(reply[1], "憑證請求檔的主旨含有帳號以外的資料");
      }
      continue;
    }
    const auto fetched = Split(client_->Proxy(FetchBody(reply[2])), '\t');
    ASSERT_EQ(fetched[0], "0");
    WriteFile(Scratch() / "subject.b64", fetched[2]);
    Openssl({"base64", "-d", "-A", "-in", (Scratch() / "subject.b64").string(), "-out",
             (Scratch() / "subject.der").string()});
    EXPECT_EQ(Openssl({"x509", "-inform", "DER", "-in", (Scratch() / "subject.der").string(),
                       "-noout", "-subject", "-nameopt", "RFC2253"}),
              "subject=C=TW,OU=ORV,CN=A123456789\n")
        << c.subject;
  }
}

// "applycert" and "renewcert" act only for the account the session logged in.
TEST_F(RasimTest, ApplyAndRenewNeedTheAccountsOwnSession) {
  const std::string csr = MakeCsr(Scratch(), "c", "C123456789,OU=ORV,C=TW");
  ASSERT_EQ(client_->Login("C123456789", kDemoPassword), "0\t登入成功");
  const std::string old_id =
      ReadQuery(client_->Proxy(QueryBody("C123456789", "C123456789"))).records.at(0).at(0);
  const std::string refused = "8002\t尚未登入或登入已逾時，請重新登入";
  const std::string apply = ApplyBody("C123456789", Base64("C123456789"), csr);
  const std::string renew = RenewBody("C123456789", old_id, csr);

  client_->ForgetSession();
  EXPECT_EQ(client_->Proxy(apply), refused);
  EXPECT_EQ(client_->Proxy(renew), refused);
  ASSERT_EQ(client_->Login("A123456789", kDemoPassword), "0\t登入成功");
  EXPECT_EQ(client_->Proxy(apply), refused);
  EXPECT_EQ(client_->Proxy(renew), refused);
  ASSERT_EQ(client_->Login("C123456789", kDemoPassword), "0\t登入成功");
  EXPECT_EQ(ReadQuery(client_->Proxy(QueryBody("C123456789", "C123456789"))).records.size(), 1u)
      << "a refused request was stored";
}

TEST_F(RasimTest, AnAccountWithoutTheServiceOpenedCannotApply) {
  EXPECT_EQ(ApplyFor("B123456789"), "2001\t尚未開通憑證服務，請洽客服或分公司開戶人員");
  ASSERT_EQ(rasim_->Admin({"account", "open", "B123456789"}).exit_code, 0);
  EXPECT_EQ(Split(ApplyFor("B123456789"), '\t')[0], "0");
}

TEST_F(RasimTest, RenewsTheAccountsCertificate) {
  ASSERT_EQ(client_->Login("C123456789", kDemoPassword), "0\t登入成功");
  QueryReply before = ReadQuery(client_->Proxy(QueryBody("C123456789", "C123456789")));
  ASSERT_EQ(before.records.size(), 1u);
  const std::string old_id = before.records[0][0];

  std::string csr = MakeCsr(Scratch(), "renew", "C123456789,OU=ORV,C=TW");
  EXPECT_EQ(client_->Proxy(RenewBody("C123456789", "NOSUCHID", csr)), "3005\t查無原憑證資料");
  auto renewed = Split(client_->Proxy(RenewBody("C123456789", old_id, csr)), '\t');
  ASSERT_EQ(renewed.size(), 3u);
  EXPECT_EQ(renewed[0], "0");
  EXPECT_EQ(Split(client_->Proxy(FetchBody(renewed[2])), '\t')[0], "0");

  // The new certificate is the last record, the one the tool shows.
  QueryReply after = ReadQuery(client_->Proxy(QueryBody("C123456789", "C123456789")));
  ASSERT_EQ(after.records.size(), 2u);
  EXPECT_EQ(after.records[1][0], renewed[2]);
  EXPECT_EQ(after.records[1][3], "0");
  EXPECT_NE(after.records[1][5], before.records[0][5]);

  // A mobile certificate is not the account's certificate to renew.
  QueryReply mobile = ReadQuery(client_->Proxy(QueryBody("C123456789", "C123456789-*")));
  EXPECT_EQ(client_->Proxy(RenewBody("C123456789", mobile.records[0][0], csr)),
            "3005\t查無原憑證資料");
}

TEST_F(RasimTest, FetchingSomeoneElsesApplicationIsRefused) {
  auto applied = Split(ApplyFor("A123456789"), '\t');
  ASSERT_EQ(applied.size(), 3u);
  client_->ForgetSession();
  EXPECT_EQ(client_->Proxy(FetchBody(applied[2])), "8002\t尚未登入或登入已逾時，請重新登入");
  ASSERT_EQ(client_->Login("C123456789", kDemoPassword), "0\t登入成功");
  EXPECT_EQ(client_->Proxy(FetchBody(applied[2])), "3005\t查無申請資料");
  EXPECT_EQ(client_->Proxy(QueryBody("A123456789", "A123456789")).substr(0, 5), "8002\t");
}

// WaitForLogLines waits until |path| holds at least |count| lines after its first |skip| bytes
// (the service writes a request's line right after its answer) and returns them.
std::string WaitForLogLines(const std::filesystem::path& path, size_t skip, size_t count) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string lines;
  do {
    lines = ReadFile(path).substr(skip);
    if (static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n')) >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < give_up);
  return lines;
}

// Paths reach the log escaped, so a client can neither drive the operator's terminal nor forge
// a log line.
TEST_F(RasimTest, RequestPathsAreLoggedEscaped) {
  EXPECT_EQ(rasim::LogSafe("/a-b_c.jsp?x=1"), "/a-b_c.jsp?x=1");
  EXPECT_EQ(rasim::LogSafe("a b\\\x7f\xe4\r"), "a\\x20b\\x5c\\x7f\\xe4\\x0d");

  const size_t before = ReadFile(rasim_->log_file()).size();
  EXPECT_EQ(client_->Get("/%1b%5b2J%1b%5b31mRED").status, 404);
  EXPECT_EQ(client_->Get("/x%0aPOST%20/APRAWEB/proxy.jsp%20200").status, 404);
  EXPECT_EQ(WaitForLogLines(rasim_->log_file(), before, 2),
            "GET /\\x1b[2J\\x1b[31mRED 404\n"
            "GET /x\\x0aPOST\\x20/APRAWEB/proxy.jsp\\x20200 404\n");
}

// Each request's line is written whole, also with many clients at once: every line of the log
// has the documented form, and there is one for every answered request.
TEST_F(RasimTest, LogLinesStayWholeUnderConcurrentClients) {
  constexpr int kClients = 50;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      RaClient client(*rasim_);
      do {
        if (client.Post("/APRAWEB/MacAPInfo.jsp", "").status == 200) ++answered;
      } while (std::chrono::steady_clock::now() < until);
    });
  }
  for (std::thread& client : clients) client.join();
  ASSERT_EQ(rasim_->Stop(), 0);

  const std::regex request_line("[A-Z]+ /[!-~]* [0-9]{3}");
  int version_lines = 0;
  for (const std::string& line : Split(ReadFile(rasim_->log_file()), '\n')) {
    if (line.empty() || line == "orv-rasim: stopped") continue;
    EXPECT_TRUE(std::regex_match(line, request_line)) << line;
    if (line == "POST /APRAWEB/MacAPInfo.jsp 200") ++version_lines;
  }
  EXPECT_GE(answered.load(), kClients);
  EXPECT_EQ(version_lines, answered.load());
}

class RasimLockoutTest : public RasimTest {
 protected:
  static constexpr int kLockoutSeconds = 3;
  void SetUp() override { StartServer({"--login-lockout", std::to_string(kLockoutSeconds)}); }
};

// Five failed logins in a row lock the account for the lockout time, even against the right
// password; other accounts are not affected, and a success starts the count again.
TEST_F(RasimLockoutTest, FiveFailedLoginsLockTheAccountForAWhile) {
  const std::string failed = "8001\t帳號或密碼錯誤";
  const std::string locked = "8003\t登入失敗次數過多，帳號暫停登入，請稍後再試";
  // Each lock is checked at once, well within the short lockout even on a loaded machine.
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(client_->Login("Z999999999", "wrong"), failed) << i;  // unknown names alike
  }
  EXPECT_EQ(client_->Login("Z999999999", kDemoPassword), locked);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(client_->Login("A123456789", "wrong"), failed) << i;
  const auto locked_at = std::chrono::steady_clock::now();
  EXPECT_EQ(client_->Login("a123456789", kDemoPassword), locked);
  EXPECT_EQ(client_->Login("C123456789", kDemoPassword), "0\t登入成功");

  std::this_thread::sleep_until(locked_at + std::chrono::seconds(kLockoutSeconds) +
                                std::chrono::milliseconds(100));
  EXPECT_EQ(client_->Login("A123456789", kDemoPassword), "0\t登入成功");
  // Four failures, a success, one more failure: no lockout, as the success reset the count.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(client_->Login("A123456789", "wrong"), failed);
  EXPECT_EQ(client_->Login("A123456789", kDemoPassword), "0\t登入成功");
  EXPECT_EQ(client_->Login("A123456789", "wrong"), failed);
  EXPECT_EQ(client_->Login("A123456789", kDemoPassword), "0\t登入成功");
}

// Concurrent logins cannot slip past the lockout while their passwords are being checked: of 30
// wrong logins at once at most 5 are answered 8001, and then the right password is refused too.
TEST_F(RasimTest, TheLockoutHoldsAgainstConcurrentLogins) {
  constexpr int kClients = 30;
  std::vector<std::string> replies(kClients);
  std::vector<std::thread> clients;
  std::atomic<int> ready{0};
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      RaClient client(*rasim_);
      ++ready;
      while (ready < kClients) std::this_thread::yield();
      replies[i] = client.Login("A123456789", "wrong" + std::to_string(i));
    });
  }
  for (std::thread& client : clients) client.join();
  std::map<std::string, int> counts;
  for (const std::string& reply : replies) ++counts[reply.substr(0, reply.find('\t'))];
  EXPECT_LE(counts["8001"], 5);
  EXPECT_EQ(counts["8001"] + counts["8003"], kClients);
  EXPECT_EQ(client_->Login("A123456789", kDemoPassword),
            "8003\t登入失敗次數過多，帳號暫停登入，請稍後再試");
}

class RasimDelayTest : public RasimTest {
 protected:
  void SetUp() override { StartServer({"--issue-delay", "600", "--validity-days", "20"}); }
};

TEST_F(RasimDelayTest, ACertificateWaitsForTheIssueDelay) {
  auto applied = Split(ApplyFor("A123456789"), '\t');
  ASSERT_EQ(applied.size(), 3u);
  EXPECT_EQ(client_->Proxy(FetchBody(applied[2])), "3007\t憑證尚未核發，請稍後再試");

  QueryReply waiting = ReadQuery(client_->Proxy(QueryBody("A123456789", "A123456789")));
  ASSERT_EQ(waiting.records.size(), 1u);
  EXPECT_EQ(waiting.records[0][3], "10");
  EXPECT_EQ(waiting.records[0][5], "");  // no serial before the CA has returned it

  CommandResult ready = rasim_->Admin({"cert", "ready", applied[2]});
  ASSERT_EQ(ready.exit_code, 0) << ready.err;
  EXPECT_EQ(Split(client_->Proxy(FetchBody(applied[2])), '\t')[0], "0");
  // Twenty days of validity: about to expire from the start.
  EXPECT_EQ(ReadQuery(client_->Proxy(QueryBody("A123456789", "A123456789"))).records[0][3], "31");
}

TEST_F(RasimTest, ScenarioCommandsChangeWhatTheServiceAnswers) {
  ASSERT_EQ(client_->Login("C123456789", kDemoPassword), "0\t登入成功");
  const std::string apply_id =
      ReadQuery(client_->Proxy(QueryBody("C123456789", "C123456789"))).records[0][0];

  // Faults: once, then the normal answer again.
  ASSERT_EQ(
      rasim_->Admin({"fault", "set", "fetchcert", "5555", "--message", "CA 忙碌", "--times", "1"})
          .exit_code,
      0);
  EXPECT_EQ(client_->Proxy(FetchBody(apply_id)), "5555\tCA 忙碌");
  EXPECT_EQ(Split(client_->Proxy(FetchBody(apply_id)), '\t')[0], "0");
  ASSERT_EQ(rasim_->Admin({"fault", "set", "version", "0", "--message", "1.0.18.1218,x"}).exit_code,
            0);
  EXPECT_EQ(client_->Post("/APRAWEB/MacAPInfo.jsp", "").body, "1.0.18.1218,x");
  ASSERT_EQ(rasim_->Admin({"fault", "clear"}).exit_code, 0);
  EXPECT_EQ(client_->Post("/APRAWEB/MacAPInfo.jsp", "").body.substr(0, 12), "1.0.18.1217,");

  // Validity: signed again with the same serial, now expired.
  std::string serial =
      ReadQuery(client_->Proxy(QueryBody("C123456789", "C123456789"))).records[0][5];
  CommandResult expired = rasim_->Admin({"cert", "expire", apply_id, "--days-left", "-3"});
  ASSERT_EQ(expired.exit_code, 0) << expired.err;
  Record record = ReadQuery(client_->Proxy(QueryBody("C123456789", "C123456789"))).records[0];
  EXPECT_EQ(record[3], "30");
  EXPECT_EQ(record[5], serial);

  // A forced status such as 12, and revocation (20 is not in the tool's status list).
  ASSERT_EQ(rasim_->Admin({"cert", "status", apply_id, "12"}).exit_code, 0);
  EXPECT_EQ(ReadQuery(client_->Proxy(QueryBody("C123456789", "C123456789"))).records[0][3], "12");
  ASSERT_EQ(rasim_->Admin({"cert", "status", apply_id, "auto"}).exit_code, 0);
  ASSERT_EQ(rasim_->Admin({"cert", "revoke", apply_id}).exit_code, 0);
  EXPECT_EQ(client_->Proxy(QueryBody("C123456789", "C123456789")), "66521\t查無憑證資料");

  // Mobile certificates.
  CommandResult mobile = rasim_->Admin({"mobile", "add", "C123456789", "--device", "WP"});
  ASSERT_EQ(mobile.exit_code, 0) << mobile.err;
  QueryReply mobiles = ReadQuery(client_->Proxy(QueryBody("C123456789", "C123456789-*")));
  ASSERT_EQ(mobiles.records.size(), 4u);
  EXPECT_EQ(mobiles.records[3][8], "C123456789-04::WP");
}

TEST(RasimDataTest, KeepsItsStateAcrossRestartsAndNoClearPasswords) {
  const std::string password = "Unmistakable-Secret-4711";
  std::filesystem::path data;
  std::string ca_before;
  std::string apply_id;
  {
    RasimProcess first;
    ASSERT_TRUE(first.ok()) << first.error();
    first.KeepDataDir();
    data = first.data_dir();
    ca_before = ReadFile(first.ca_file());
    ASSERT_EQ(
        first.Admin({"account", "add", "F123456789", "--pass", "stdin"}, password + "\n").exit_code,
        0);
    RaClient client(first);
    ASSERT_EQ(client.Login("F123456789", password), "0\t登入成功");
    std::string csr = MakeCsr(first.temp_dir(), "f", "F123456789,OU=ORV,C=TW");
    auto applied = Split(client.Proxy(ApplyBody("F123456789", "", csr)), '\t');
    ASSERT_EQ(applied.size(), 3u);
    apply_id = applied[2];
    EXPECT_EQ(first.Stop(), 0);  // SIGTERM ends it cleanly

    for (const char* name : {"rasim.db", "rasim.db-wal"}) {
      std::string bytes = ReadFile(data / name);
      EXPECT_EQ(bytes.find(password), std::string::npos) << name;
    }
  }
  {
    RasimProcess second(data, {});
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(ReadFile(second.ca_file()), ca_before);
    RaClient client(second);
    ASSERT_EQ(client.Login("F123456789", password), "0\t登入成功");
    QueryReply query = ReadQuery(client.Proxy(QueryBody("F123456789", "F123456789")));
    ASSERT_EQ(query.records.size(), 1u);
    EXPECT_EQ(query.records[0][0], apply_id);
    EXPECT_EQ(Split(client.Proxy(FetchBody(apply_id)), '\t')[0], "0");
    // The demo accounts were seeded once, not again.
    CommandResult list = second.Admin({"cert", "list", "C123456789"});
    EXPECT_EQ(Split(list.out, '\n').size(), 5u);  // four certificates and the final empty piece
  }
  std::filesystem::remove_all(data.parent_path());
}

TEST(RasimFilesTest, KeepsKeysPrivateAndServesACertificateForLoopback) {
  RasimProcess rasim;
  ASSERT_TRUE(rasim.ok()) << rasim.error();
  for (const char* key : {"root-ca.key", "issuing-ca.key", "server.key"}) {
    struct stat info {};
    ASSERT_EQ(stat((rasim.data_dir() / key).c_str(), &info), 0) << key;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << key;
  }
  std::string server = (rasim.data_dir() / "server.pem").string();
  std::string ca = rasim.ca_file().string();
  for (const std::vector<std::string>& check :
       {std::vector<std::string>{"-verify_ip", "127.0.0.1"},
        std::vector<std::string>{"-verify_hostname", "localhost"}}) {
    std::vector<std::string> args = {"verify", "-CAfile", ca, "-purpose", "sslserver"};
    args.insert(args.end(), check.begin(), check.end());
    args.push_back(server);
    EXPECT_EQ(Openssl(args), server + ": OK\n");
  }
  // A client that does not trust ca.pem is refused.
  httplib::Client untrusting(rasim.base_url());
  untrusting.set_ca_cert_path("/nonexistent-ca.pem");
  untrusting.enable_server_certificate_verification(true);
  EXPECT_FALSE(untrusting.Post("/APRAWEB/MacAPInfo.jsp", "", "text/plain"));
}

}  // namespace
}  // namespace orv::testing
