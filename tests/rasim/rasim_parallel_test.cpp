// SPDX-License-Identifier: Apache-2.0
// The service client and orv-rasim under concurrent use: several clients with their own sessions,
// and one client whose session cookie is shared by several threads.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rasim_load_support.h"
#include "service/account_ops.h"
#include "service/cert_ops.h"
#include "service/curl_transport.h"
#include "service/endpoints.h"
#include "support/rasim_process.h"
#include "support/test_support.h"

namespace orv::service {
namespace {

using load_testing::RequestFor;
using orv::testing::CommandResult;
using orv::testing::RasimProcess;
using orv::testing::RunCommand;
using test_support::Split;

constexpr char kPassword[] = "Parallel-Pass-1";
constexpr char kDemoPassword[] = "demo1234";

// Faults collects what went wrong on a worker thread; the test reports it after the join, so a
// failing exchange never ends a thread early and leaves the others unchecked.
class Faults {
 public:
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(what);
  }
  std::string Summary() const {
    std::string text;
    for (std::size_t i = 0; i < faults_.size() && i < 10; ++i) text += faults_[i] + "\n";
    return text;
  }
  bool empty() const { return faults_.empty(); }

 private:
  std::mutex mutex_;
  std::vector<std::string> faults_;
};

// CertificateFacts decodes the Base64 DER |certificate| with openssl, verifies it against
// |ca_file| and returns "serial=...\nsubject=...\n", or the failure text.
std::string CertificateFacts(const std::filesystem::path& dir, const std::string& certificate,
                             const std::string& ca_file) {
  const CommandResult result =
      RunCommand({"sh", "-c",
                  "openssl base64 -d -A | openssl x509 -inform DER -out \"$1\" && "
                  "openssl verify -CAfile \"$2\" \"$1\" >/dev/null && "
                  "openssl x509 -in \"$1\" -noout -serial -subject -nameopt RFC2253",
                  "sh", (dir / "issued.pem").string(), ca_file},
                 certificate);
  return result.exit_code == 0 ? result.out : "openssl failed: " + result.err;
}

struct Client {
  explicit Client(std::string name, bool service_opened = true)
      : account(std::move(name)), opened(service_opened) {}

  std::string account;
  bool opened = true;
  std::string request;  // Base64 DER PKCS#10 for the account
  // Filled by the worker.
  std::string apply_id;
  std::string certificate;
};

// Each thread logs in as its own account and runs a bounded series of exchanges; every reply
// must be the one for that account, and the database afterwards holds exactly what was issued.
TEST(RasimParallelTest, ClientsOfDifferentAccountsGetTheirOwnReplies) {
  std::future<void> key = load_testing::PrepareKey();
  RasimProcess rasim;
  ASSERT_TRUE(rasim.ok()) << rasim.error();
  test_support::TempDir scratch;
  const std::string proxy = rasim.base_url() + std::string(kProxyPath);

  std::vector<Client> clients = {Client("P100000001"), Client("P100000002"), Client("P100000003"),
                                 Client("P100000004", false)};
  for (Client& client : clients) {
    std::vector<std::string> add = {"account", "add", client.account, "--pass", "stdin"};
    if (!client.opened) add.push_back("--not-opened");
    const CommandResult added = rasim.Admin(add, std::string(kPassword) + "\n");
    ASSERT_EQ(added.exit_code, 0) << added.err;
    client.request = RequestFor(client.account);
    ASSERT_FALSE(client.request.empty());
  }

  constexpr int kRounds = 10;
  Faults faults;
  auto work = [&](Client& client) {
    const std::string& account = client.account;
    CurlTransport transport(rasim.ca_file().string());
    if (!Login(transport, proxy, account, kPassword).succeeded) {
      faults.Add(account + ": login failed");
      return;
    }
    for (int round = 0; round < kRounds; ++round) {
      const std::string at = account + " round " + std::to_string(round) + ": ";
      if (OpenCertStatus(transport, proxy, account) != client.opened) {
        faults.Add(at + "opencertstatus is another account's");
      }
      if (round == kRounds / 2) {
        const ServiceResult applied = ApplyCert(transport, proxy, account, "", client.request);
        if (!client.opened) {
          if (applied.code != 2001) faults.Add(at + "applycert " + std::to_string(applied.code));
          continue;
        }
        if (!applied.Succeeded()) {
          faults.Add(at + "applycert " + std::to_string(applied.code));
          return;
        }
        client.apply_id = applied.value;
        const ServiceResult fetched = FetchCert(transport, proxy, client.apply_id);
        if (!fetched.Succeeded()) faults.Add(at + "fetchcert " + std::to_string(fetched.code));
        client.certificate = fetched.value;
      }
      const std::optional<CertQuery> query = QueryCert(transport, proxy, account);
      if (!query) {
        faults.Add(at + "querycert unreadable");
      } else if (client.apply_id.empty()) {
        if (!query->NoCertificate()) faults.Add(at + "querycert " + std::to_string(query->code));
      } else if (query->code != 0 || query->records.size() != 1 ||
                 query->records[0].id != client.apply_id ||
                 query->records[0].common_name != account || query->records[0].status != "0") {
        faults.Add(at + "querycert does not show the account's one certificate (code " +
                   std::to_string(query->code) + ")");
      }
    }
  };
  std::vector<std::thread> threads;
  for (Client& client : clients) threads.emplace_back(work, std::ref(client));
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(faults.empty()) << faults.Summary();

  for (const Client& client : clients) {
    SCOPED_TRACE(client.account);
    const CommandResult listed = rasim.Admin({"cert", "list", client.account});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    if (!client.opened) {
      EXPECT_EQ(listed.out, "");
      continue;
    }
    const std::vector<std::string> lines = Split(listed.out, '\n');
    ASSERT_EQ(lines.size(), 2u) << listed.out;  // one certificate and the empty piece after it
    const std::vector<std::string> fields = Split(lines[0], '\t');
    ASSERT_EQ(fields.size(), 7u) << lines[0];
    EXPECT_EQ(fields[0], client.apply_id);
    EXPECT_EQ(fields[1], "account");
    EXPECT_EQ(fields[2], "0");
    EXPECT_EQ(fields[4], client.account);
    // The fetched certificate is the listed one, issued to this account by the service's CA.
    EXPECT_EQ(CertificateFacts(scratch.path(), client.certificate, rasim.ca_file().string()),
              "serial=" + fields[3] + "\nsubject=C=TW,OU=ORV,CN=" + client.account + "\n");
  }
}

// One transport, logged in once, used from several threads at the same time: each request carries
// the session cookie (no 8002), also while one thread logs in again and the cookie is replaced.
TEST(RasimParallelTest, OneClientsSessionHoldsAcrossThreads) {
  RasimProcess rasim;
  ASSERT_TRUE(rasim.ok()) << rasim.error();
  const std::string proxy = rasim.base_url() + std::string(kProxyPath);
  const std::string account = "C123456789";  // demo account: a certificate expiring soon (31)
  CurlTransport transport(rasim.ca_file().string());
  ASSERT_TRUE(Login(transport, proxy, account, kDemoPassword).succeeded);
  const std::optional<CertQuery> own = QueryCert(transport, proxy, account);
  ASSERT_TRUE(own.has_value());
  ASSERT_EQ(own->code, 0);
  ASSERT_EQ(own->records.size(), 1u);
  const std::string apply_id = own->records[0].id;

  constexpr int kThreads = 4;
  constexpr int kRounds = 8;
  Faults faults;
  auto work = [&](int index) {
    for (int round = 0; round < kRounds; ++round) {
      const std::string at =
          "thread " + std::to_string(index) + " round " + std::to_string(round) + ": ";
      // A fresh login replaces the cookie in the shared jar while the others read it.
      if (index == 0 && round % 3 == 1 &&
          !Login(transport, proxy, account, kDemoPassword).succeeded) {
        faults.Add(at + "login failed");
      }
      if (!OpenCertStatus(transport, proxy, account)) faults.Add(at + "opencertstatus");
      if (const CertState state = QueryCertState(transport, proxy, account);
          state != CertState::kAboutToExpire) {
        faults.Add(at + "state " + std::to_string(StatusNumber(state)));
      }
      const std::optional<CertQuery> query = QueryCert(transport, proxy, account);
      if (!query || query->code != 0 || query->records.size() != 1 ||
          query->records[0].id != apply_id) {
        faults.Add(at + "querycert code " + std::to_string(query ? query->code : -1));
      }
      const ServiceResult fetched = FetchCert(transport, proxy, apply_id);
      if (!fetched.Succeeded()) faults.Add(at + "fetchcert " + std::to_string(fetched.code));
    }
  };
  std::vector<std::thread> threads;
  for (int index = 0; index < kThreads; ++index) threads.emplace_back(work, index);
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(faults.empty()) << faults.Summary();
}

}  // namespace
}  // namespace orv::service
