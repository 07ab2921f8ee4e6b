// SPDX-License-Identifier: Apache-2.0
// The certificate workflows end to end: the status and repair panes apply for, renew and repair
// certificates against a real orv-rasim over HTTPS and write real files, which the `openssl`
// command then opens and verifies. Also what stays on disk when a write fails for real (a file
// size limit, a read-only folder) and when the tool is killed in the middle of an application.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e_fixture.h"
#include "workflows/certificate_application.h"
#include "workflows/date_time.h"

extern char** environ;

namespace orv::e2e {
namespace {

using test_support::ReadFile;
using ::testing::Contains;
using ::testing::Not;

constexpr char kNewAccount[] = "A123456789";
constexpr char kRenewalAccount[] = "C123456789";
constexpr char kPfxPassword[] = "e2e pfx&pass+1";

constexpr char kWaitingText[] = "憑證申請成功，等待CA傳回憑證";
constexpr char kRepaired[] = "憑證修復成功！";
constexpr std::size_t kNameRow = 0;
constexpr std::size_t kSerialRow = 1;
constexpr std::size_t kStateRow = 4;

// The service's answer to a fetch while the issue delay runs.
constexpr long kNotYetIssued = 3007;

// Between the sizes of the two files an application writes: the encrypted PEM key (1834 bytes
// for a 2048-bit key) is written first and must fit; the PKCS#12 file (about 2.3 KB) must not.
constexpr rlim_t kFileSizeLimit = 2048;

std::string ApplicationFailure(long code) { return "憑證申請失敗 [" + std::to_string(code) + "]"; }
std::string RepairFailure(long code) { return "憑證修復失敗[" + std::to_string(code) + "]"; }
std::string FetchFailure(long code) { return "下載憑證失敗\b\x03【" + std::to_string(code) + "】"; }
// The key stayed for the repair, and the message says where to finish.
std::string FailureKeepingKey(long code) {
  return ApplicationFailure(code) +
         "\n私鑰已保留在本機；待憑證核發後，請至「憑證補發」以本次申請的憑證密碼下載憑證並存成憑證"
         "檔。";
}
std::string Written(const std::string& path) { return "憑證申請成功，憑證檔已寫入：" + path; }
std::string FetchTooEarly() {
  return FetchFailure(3007) + "\n憑證尚未核發完成，請稍後再按「憑證補發」。";
}

// ChildProcess runs a program with extra environment variables and its output on a pipe; the
// destructor kills and reaps it, whatever the test did.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& extra_environment) {
    std::vector<std::string> environment(extra_environment);
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string variable = *entry;
      const std::string name = variable.substr(0, variable.find('='));
      bool overridden = false;
      for (const std::string& extra : extra_environment) {
        overridden = overridden || extra.rfind(name + "=", 0) == 0;
      }
      if (!overridden) {
        environment.push_back(variable);
      }
    }
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    std::vector<char*> envp;
    for (std::string& variable : environment) {
      envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    output_fd_ = output[0];
  }
  ~ChildProcess() {
    kill();
    if (output_fd_ >= 0) {
      ::close(output_fd_);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }

  // waitForLine reads the output until it holds |line| as a line of its own; false when the
  // program closed its output or |timeout| passed first.
  bool waitForLine(const std::string& line, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output_.find(line + "\n") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{output_fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
        return false;
      }
      char buffer[512];
      const ssize_t n = ::read(output_fd_, buffer, sizeof buffer);
      if (n <= 0) {
        return false;
      }
      output_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  // kill ends the program with SIGKILL and reaps it; true when the signal was what ended it.
  bool kill() {
    if (pid_ <= 0) {
      return false;
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    const pid_t reaped = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return reaped > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int output_fd_ = -1;
  std::string output_;
};

class CertificateWorkflowE2eTest : public ToolE2eTest {
 protected:
  // pressApply runs the apply/renew button: the boxes, then the worker to its end, then what it
  // left for the UI thread (its message, the refresh of the pane).
  void pressApply() {
    status().applybutton.press();
    platform.runUiQueue();
  }
  void pressRepair() {
    repair().downloadButton.press();
    platform.runUiQueue();
  }

  workflows::QueryApplyViewController& status() { return tool_->workflows.queryApply; }
  workflows::CertFixViewController& repair() { return tool_->workflows.certFix; }
  std::vector<std::string> operations() const { return tool_->transport.operations(); }

  std::string keyPath(const std::string& account) const {
    return home_.File(account + ".privatekey");
  }
  std::string exportBase(const std::string& account) const { return folder_.File(account); }
  std::string pfxPath(const std::string& account) const { return exportBase(account) + "_ORV.pfx"; }
  PfxFindings inspect(const std::string& path, const std::string& password = kPfxPassword) const {
    return InspectPfx(path, password, caFile());
  }

  // copyDemoPfx puts the renewal account's PFX file from the service's demo folder into the
  // download folder, readable by others, so a renewal has to make the mode private again.
  std::string copyDemoPfx() const {
    const std::string copy = pfxPath(kRenewalAccount);
    std::filesystem::copy_file(demoPfx(kRenewalAccount), copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0644));
    return copy;
  }

  // latestApplyId is the apply id of the account's newest certificate as "cert list" shows it.
  std::string latestApplyId(const std::string& account) const {
    const orv::testing::CommandResult listed = rasim_->Admin({"cert", "list", account});
    std::istringstream lines(listed.out);
    std::string line;
    std::string id;
    while (std::getline(lines, line)) {
      if (line.find("\taccount\t") != std::string::npos) {
        id = line.substr(0, line.find('\t'));
      }
    }
    return id;
  }
};

// Certificates are fetchable only 30 seconds after their application; the worker does not wait
// that long, so its fetch fails and the repair is left to finish the job.
class DelayedIssueE2eTest : public CertificateWorkflowE2eTest {
 protected:
  std::vector<std::string> serveArguments() const override { return {"--issue-delay", "30"}; }

  // applyUntilTheFetchFails runs a new application that the service accepts and the fetch then
  // refuses, leaving the key file behind.
  void applyUntilTheFetchFails(const std::string& account) {
    logIn(account);
    ExpectAgreement(platform);
    ExpectDownloadBox(platform, exportBase(account), kPfxPassword);
    platform.expectAlert(FailureKeepingKey(kNotYetIssued));
    pressApply();
  }

  void issueNow(const std::string& account) {
    const std::string id = latestApplyId(account);
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(rasim_->Admin({"cert", "ready", id}).exit_code, 0);
  }
};

TEST_F(CertificateWorkflowE2eTest, NewApplicationWritesAPrivateFileThatOpensChainsAndHoldsItsKey) {
  logIn(kNewAccount);
  ASSERT_EQ(status().applybutton.title(), "申請");
  ExpectAgreement(platform);
  ExpectDownloadBox(platform, exportBase(kNewAccount), kPfxPassword);
  platform.expectAlert(Written(pfxPath(kNewAccount)));
  pressApply();

  const std::string pfx = pfxPath(kNewAccount);
  EXPECT_EQ(FileMode(pfx), "0600");
  const PfxFindings found = inspect(pfx);
  ASSERT_TRUE(found.opens);
  EXPECT_TRUE(found.chains);
  EXPECT_TRUE(found.key_matches);
  EXPECT_FALSE(std::filesystem::exists(keyPath(kNewAccount)));
  EXPECT_EQ(FolderEntries(folder_.path()), std::set<std::string>{"A123456789_ORV.pfx"});
  EXPECT_THAT(operations(), Contains("applycert"));
  EXPECT_THAT(operations(), Not(Contains("renewcert")));

  // The refreshed pane shows the certificate that is in the file.
  EXPECT_EQ(status().tablevalues()[kNameRow], kNewAccount);
  EXPECT_EQ(status().tablevalues()[kSerialRow], found.serial);
  EXPECT_EQ(status().tablevalues()[kStateRow], kValidText);
  expectRecorded(kNewAccount, pfx, found.serial);
}

TEST_F(CertificateWorkflowE2eTest, RenewalReplacesTheFileInPlaceUnderItsOldPassword) {
  const std::string pfx = copyDemoPfx();
  const PfxFindings old = inspect(pfx, kDemoPassword);
  ASSERT_TRUE(old.opens);
  logIn(kRenewalAccount);
  ASSERT_EQ(status().applybutton.title(), "更新");
  ASSERT_EQ(status().tablevalues()[kSerialRow], old.serial);

  ExpectAgreement(platform);
  ExpectCheckBox(platform, pfx, kDemoPassword);
  platform.expectAlert(Written(pfx));
  pressApply();

  EXPECT_EQ(FileMode(pfx), "0600");
  const PfxFindings renewed = inspect(pfx, kDemoPassword);
  ASSERT_TRUE(renewed.opens);
  EXPECT_NE(renewed.serial, old.serial);
  EXPECT_TRUE(renewed.chains);
  EXPECT_TRUE(renewed.key_matches);
  EXPECT_FALSE(std::filesystem::exists(keyPath(kRenewalAccount)));
  EXPECT_EQ(FolderEntries(folder_.path()), std::set<std::string>{"C123456789_ORV.pfx"});
  EXPECT_THAT(operations(), Contains("renewcert"));
  EXPECT_THAT(operations(), Not(Contains("applycert")));

  EXPECT_EQ(status().tablevalues()[kSerialRow], renewed.serial);
  EXPECT_EQ(status().tablevalues()[kStateRow], kValidText);
  expectRecorded(kRenewalAccount, pfx, renewed.serial);
}

TEST_F(DelayedIssueE2eTest, FetchBeforeIssueKeepsTheKeyAndTheRepairFinishesTheJob) {
  logIn(kNewAccount);
  ExpectAgreement(platform);
  ExpectDownloadBox(platform, exportBase(kNewAccount), kPfxPassword);
  status().applybutton.press();
  // Until the application has ended, its key file is in use: the repair pane offers nothing. It
  // offers the repair as soon as the application has ended, without being chosen again.
  tool_->main.showCertFix();
  EXPECT_TRUE(repair().downloadButton.hidden());
  platform.expectAlert(FailureKeepingKey(kNotYetIssued));
  platform.runUiQueue();
  EXPECT_FALSE(repair().downloadButton.hidden());
  EXPECT_TRUE(std::filesystem::exists(keyPath(kNewAccount)));
  EXPECT_TRUE(FolderEntries(folder_.path()).empty());

  // While the certificate is not issued, the repair shows the waiting record and its fetch fails
  // before anything is asked.
  tool_->main.showCertFix();
  ASSERT_FALSE(repair().downloadButton.hidden());
  EXPECT_FALSE(repair().buttonLabel.hidden());
  EXPECT_EQ(repair().tablevalues()[kStateRow], kWaitingText);
  platform.expectAlert(FetchTooEarly());
  pressRepair();
  EXPECT_TRUE(FolderEntries(folder_.path()).empty());

  issueNow(kNewAccount);
  ExpectDownloadBox(platform, exportBase(kNewAccount), kPfxPassword);
  platform.expectAlert(kRepaired);
  pressRepair();

  const PfxFindings found = inspect(pfxPath(kNewAccount));
  ASSERT_TRUE(found.opens);
  EXPECT_TRUE(found.chains);
  EXPECT_TRUE(found.key_matches);
  EXPECT_EQ(FileMode(pfxPath(kNewAccount)), "0600");
  EXPECT_FALSE(std::filesystem::exists(keyPath(kNewAccount)));
  EXPECT_TRUE(repair().downloadButton.hidden());
  EXPECT_TRUE(repair().buttonLabel.hidden());
  EXPECT_EQ(repair().tablevalues()[kSerialRow], found.serial);
  EXPECT_EQ(repair().tablevalues()[kStateRow], kValidText);
  expectRecorded(kNewAccount, pfxPath(kNewAccount), found.serial);
}

// The key of an accepted application whose certificate has not come survives a second application:
// one account query is lost, so the pane offers an application again, and the service refuses it.
// The first certificate is then repaired into a file with its own key.
TEST_F(DelayedIssueE2eTest, AKeptKeySurvivesASecondApplicationTheServiceRefuses) {
  applyUntilTheFetchFails(kNewAccount);
  const std::string kept = ReadFile(keyPath(kNewAccount));
  ASSERT_FALSE(kept.empty());

  // The tool starts anew, and its first account query is lost.
  tool_.reset();
  tool_ = std::make_unique<HeadlessTool>(platform, rasim_->base_url(), caFile());
  tool_->transport.dropNext(std::string("&cn=") + kNewAccount + "&");
  platform.expectBox({.message = "[5045]憑證查詢失敗"});
  tool_->logIn(kNewAccount, kDemoPassword);
  platform.runUiQueue();
  ASSERT_TRUE(status().applybutton.enabled()) << status().applybutton.title();
  ASSERT_EQ(rasim_->Admin({"fault", "set", "applycert", "9000", "--times", "1"}).exit_code, 0);
  ExpectAgreement(platform);
  ExpectDownloadBox(platform, exportBase(kNewAccount), kPfxPassword);
  platform.expectAlert(ApplicationFailure(9000));
  pressApply();
  EXPECT_EQ(ReadFile(keyPath(kNewAccount)), kept) << "byte for byte";
  EXPECT_FALSE(std::filesystem::exists(home_.File(std::string(kNewAccount) + ".2.privatekey")))
      << "the refused application's key is of no use";

  issueNow(kNewAccount);
  tool_->main.showCertFix();
  ExpectDownloadBox(platform, exportBase(kNewAccount), kPfxPassword);
  platform.expectAlert(kRepaired);
  pressRepair();
  const PfxFindings found = inspect(pfxPath(kNewAccount));
  ASSERT_TRUE(found.opens);
  EXPECT_TRUE(found.key_matches);
  EXPECT_FALSE(std::filesystem::exists(keyPath(kNewAccount)));
}

// A customer cannot log out while their application waits for its certificate, so nobody else can
// log in meanwhile: the application ends for the customer who started it.
TEST_F(CertificateWorkflowE2eTest, NoLogoutWhileAnApplicationWaits) {
  logIn(kNewAccount);
  tool_->workflows.certUpload.PFXpw.setText("upload password");
  bool tried = false;
  platform.duringSleep([&] {
    if (std::exchange(tried, true)) return;
    platform.expectBox({.message = "作業處理中，請待完成後再登出。"});
    platform.expectAlert(Written(pfxPath(kNewAccount)));
    tool_->main.logoutButton.press();
    tool_->logIn(kRenewalAccount, kDemoPassword);
  });
  ExpectAgreement(platform);
  ExpectDownloadBox(platform, exportBase(kNewAccount), kPfxPassword);
  pressApply();
  platform.duringSleep(nullptr);

  EXPECT_TRUE(tried);
  EXPECT_EQ(tool_->app.getAccName(), kNewAccount);
  EXPECT_TRUE(inspect(pfxPath(kNewAccount)).key_matches);
  EXPECT_FALSE(std::filesystem::exists(keyPath(kNewAccount)));
  const std::vector<std::string> sent = operations();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "login"), 1) << "no second login went out";

  // Once it has ended, the customer logs out, and nothing they typed stays for the next one.
  platform.expectBox({.message = "是否要登出目前使用者", .answer = app::kSecondButton});
  tool_->main.logoutButton.press();
  EXPECT_FALSE(tool_->main.isLogin());
  EXPECT_EQ(tool_->workflows.certUpload.PFXpw.text(), "");
  EXPECT_EQ(tool_->app.getExportPass(), "");
}

TEST_F(CertificateWorkflowE2eTest, RenewalWhoseFileWriteHitsTheSizeLimitLeavesTheOldFileAndKey) {
  const std::string pfx = copyDemoPfx();
  const std::string old_bytes = ReadFile(pfx);
  logIn(kRenewalAccount);
  ExpectAgreement(platform);
  ExpectCheckBox(platform, pfx, kDemoPassword);
  platform.expectAlert(FailureKeepingKey(EFBIG));
  {
    const FileSizeLimit limit(kFileSizeLimit);
    ASSERT_TRUE(limit.ok());
    status().applybutton.press();
  }
  platform.runUiQueue();

  EXPECT_TRUE(ReadFile(pfx) == old_bytes) << "the old file changed";
  EXPECT_EQ(FolderEntries(folder_.path()), std::set<std::string>{"C123456789_ORV.pfx"});
  ASSERT_TRUE(std::filesystem::exists(keyPath(kRenewalAccount)));
  EXPECT_LT(std::filesystem::file_size(keyPath(kRenewalAccount)), kFileSizeLimit);

  // The service holds the renewed certificate: the repair joins it with the kept key into the
  // file the renewal could not write.
  tool_->main.showCertFix();
  ExpectDownloadBox(platform, exportBase(kRenewalAccount), kDemoPassword);
  platform.expectAlert(kRepaired);
  pressRepair();
  const PfxFindings renewed = inspect(pfx, kDemoPassword);
  ASSERT_TRUE(renewed.opens);
  EXPECT_TRUE(renewed.key_matches);
  EXPECT_TRUE(renewed.chains);
  EXPECT_EQ(repair().tablevalues()[kSerialRow], renewed.serial);
  EXPECT_EQ(repair().tablevalues()[kStateRow], kValidText);
  EXPECT_FALSE(std::filesystem::exists(keyPath(kRenewalAccount)));
}

TEST_F(CertificateWorkflowE2eTest, ApplicationUnderARegularFileFailsBeforeAnythingIsSent) {
  const std::string not_a_folder = folder_.File("not-a-folder");
  ASSERT_TRUE(test_support::WriteFile(not_a_folder, "a file"));
  logIn(kNewAccount);
  ExpectAgreement(platform);
  ExpectDownloadBox(platform, not_a_folder + "/" + kNewAccount, kPfxPassword);
  platform.expectAlert(ApplicationFailure(ENOTDIR));
  pressApply();
  EXPECT_THAT(operations(), Not(Contains("applycert")));
  EXPECT_FALSE(std::filesystem::exists(keyPath(kNewAccount)));
  EXPECT_TRUE(latestApplyId(kNewAccount).empty()) << "the service holds no application";
}

TEST_F(CertificateWorkflowE2eTest, RenewalIntoAReadOnlyFolderFailsBeforeAnythingIsSent) {
  const std::string pfx = copyDemoPfx();
  const std::string old_bytes = ReadFile(pfx);
  {
    const ReadOnlyFolder read_only(folder_.path().string());
    if (!read_only.ok()) {
      GTEST_SKIP() << "cannot make a read-only folder here: " << read_only.error();
    }
    logIn(kRenewalAccount);
    ExpectAgreement(platform);
    ExpectCheckBox(platform, pfx, kDemoPassword);
    platform.expectAlert(ApplicationFailure(EROFS));
    status().applybutton.press();
  }
  platform.runUiQueue();

  EXPECT_TRUE(ReadFile(pfx) == old_bytes) << "the old file changed";
  EXPECT_EQ(FolderEntries(folder_.path()), std::set<std::string>{"C123456789_ORV.pfx"});
  // Found before the service heard of the renewal, so no key waits for a certificate.
  EXPECT_THAT(operations(), Not(Contains("renewcert")));
  EXPECT_FALSE(std::filesystem::exists(keyPath(kRenewalAccount)));
}

TEST_F(DelayedIssueE2eTest, RepairWhoseFileWriteHitsTheSizeLimitKeepsKeyButtonAndOldFile) {
  applyUntilTheFetchFails(kNewAccount);
  issueNow(kNewAccount);
  const std::string pfx = pfxPath(kNewAccount);
  const std::string previous = "the customer's previous certificate file";
  ASSERT_TRUE(test_support::WriteFile(pfx, previous));
  tool_->main.showCertFix();

  ExpectDownloadBox(platform, exportBase(kNewAccount), kPfxPassword);
  platform.expectAlert(RepairFailure(EFBIG));
  {
    const FileSizeLimit limit(kFileSizeLimit);
    ASSERT_TRUE(limit.ok());
    repair().downloadButton.press();
  }
  platform.runUiQueue();
  EXPECT_TRUE(ReadFile(pfx) == previous) << "the old file changed";
  EXPECT_EQ(FolderEntries(folder_.path()), std::set<std::string>{"A123456789_ORV.pfx"});
  EXPECT_TRUE(std::filesystem::exists(keyPath(kNewAccount)));
  ASSERT_FALSE(repair().downloadButton.hidden());

  // Once the disk takes the file again, the same button finishes the repair.
  ExpectDownloadBox(platform, exportBase(kNewAccount), kPfxPassword);
  platform.expectAlert(kRepaired);
  pressRepair();
  const PfxFindings found = inspect(pfx);
  EXPECT_TRUE(found.opens);
  EXPECT_TRUE(found.key_matches);
  EXPECT_FALSE(std::filesystem::exists(keyPath(kNewAccount)));
}

TEST_F(CertificateWorkflowE2eTest, KilledAfterTheServiceAcceptedLeavesAKeyTheRepairCompletes) {
  ChildProcess tool(ORV_APPLY_UNTIL_PAUSED,
                    {"ORV_E2E_BASE_URL=" + rasim_->base_url(), "ORV_E2E_CA_FILE=" + caFile(),
                     "HOME=" + home_.path().string(), std::string("ORV_E2E_ACCOUNT=") + kNewAccount,
                     std::string("ORV_E2E_LOGIN_PASS=") + kDemoPassword,
                     "ORV_E2E_EXPORT_BASE=" + exportBase(kNewAccount),
                     std::string("ORV_E2E_PFX_PASS=") + kPfxPassword});
  ASSERT_TRUE(tool.started());
  ASSERT_TRUE(tool.waitForLine("paused", std::chrono::seconds(60))) << tool.output();
  ASSERT_TRUE(tool.kill());
  EXPECT_TRUE(std::filesystem::exists(keyPath(kNewAccount)));
  EXPECT_TRUE(FolderEntries(folder_.path()).empty());
  ASSERT_FALSE(latestApplyId(kNewAccount).empty()) << "the service never got the application";

  logIn(kNewAccount);
  tool_->main.showCertFix();
  ASSERT_FALSE(repair().downloadButton.hidden());
  ExpectDownloadBox(platform, exportBase(kNewAccount), kPfxPassword);
  platform.expectAlert(kRepaired);
  pressRepair();

  const PfxFindings found = inspect(pfxPath(kNewAccount));
  ASSERT_TRUE(found.opens);
  EXPECT_TRUE(found.chains);
  EXPECT_TRUE(found.key_matches);
  EXPECT_EQ(repair().tablevalues()[kSerialRow], found.serial);
  EXPECT_FALSE(std::filesystem::exists(keyPath(kNewAccount)));
}

// An application that meets a records file it cannot read whole keeps that file's bytes aside,
// tells the customer once, and records its certificate with every record still readable.
TEST_F(CertificateWorkflowE2eTest, ADamagedRecordsFileIsKeptAsideAndTheCustomerTold) {
  const std::string folder = home_.File(".local/state/orv-certtool");
  std::filesystem::create_directories(folder);
  const std::string damaged =
      "orv-certtool certificates 1\n"
      "B223456789\t0A\t20300101000000+0000\t1\t2\t/home/b/B223456789_ORV.pfx\n"
      "\x01\x02 not a record\n";
  ASSERT_TRUE(test_support::WriteFile(folder + "/certificates", damaged));
  logIn(kNewAccount);
  const std::string kept = folder + "/certificates.damaged-" +
                           workflows::DateTimeText(platform.localNow(), "YYYYMMDD-hhmmss");
  ExpectAgreement(platform);
  ExpectDownloadBox(platform, exportBase(kNewAccount), kPfxPassword);
  platform.expectAlert(Written(pfxPath(kNewAccount)));
  platform.expectAlert("憑證到期記錄檔無法完整讀取，已原封不動另存為 " + kept +
                       "；其中可讀取的記錄都已保留。");
  pressApply();

  EXPECT_TRUE(ReadFile(kept) == damaged) << "the damaged bytes changed";
  EXPECT_EQ(expiryRecord("B223456789").size(), 6u) << "the readable record was lost";
  expectRecorded(kNewAccount, pfxPath(kNewAccount), inspect(pfxPath(kNewAccount)).serial);
}

// MadeText is the time the repair lists for a kept key file: its modification, local time.
std::string MadeText(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  std::tm local{};
  ::localtime_r(&info.st_mtim.tv_sec, &local);
  char text[32] = "";
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// Eleven applications whose fetch fails each keep a key of their own, past the ninth. The repair
// files the one that belongs to the service's current certificate; after that every press says
// in words that none of the others does and lists them, and no other key goes.
TEST_F(CertificateWorkflowE2eTest, ElevenKeptKeysAndEveryRepairPressSaysWhatHappened) {
  constexpr int kApplications = 11;
  ASSERT_EQ(
      rasim_->Admin({"fault", "set", "fetchcert", "3007", "--times", std::to_string(kApplications)})
          .exit_code,
      0);
  logIn(kNewAccount);
  std::vector<std::string> keys;
  for (int n = 1; n <= kApplications; ++n) {
    SCOPED_TRACE("application " + std::to_string(n));
    workflows::CertificateApplication application(
        {.account = kNewAccount,
         .pfx_password = kPfxPassword,
         .export_base = exportBase(kNewAccount),
         .proxy_url = tool_->app.serviceUrl(service::kProxyPath),
         .state = service::CertState::kNoCertificate,
         .cert_id = {}},
        platform, tool_->transport, [](std::string) {});
    const workflows::CertificateApplication::Outcome outcome = application.run();
    EXPECT_EQ(outcome.failure, std::optional<long>(kNotYetIssued));
    EXPECT_EQ(workflows::ApplicationMessages(outcome),
              std::vector<std::string>{FailureKeepingKey(kNotYetIssued)});
    keys.push_back(
        n == 1 ? keyPath(kNewAccount)
               : home_.File(std::string(kNewAccount) + "." + std::to_string(n) + ".privatekey"));
    EXPECT_TRUE(std::filesystem::exists(keys.back()));
  }

  // The service's newest record is the eleventh application's certificate.
  tool_->main.showCertFix();
  ASSERT_FALSE(repair().downloadButton.hidden());
  ExpectDownloadBox(platform, exportBase(kNewAccount), kPfxPassword);
  platform.expectAlert(kRepaired);
  pressRepair();
  EXPECT_TRUE(inspect(pfxPath(kNewAccount)).key_matches);
  EXPECT_FALSE(std::filesystem::exists(keys.back())) << "its key is in the file now";
  keys.pop_back();

  std::string none_belongs =
      "憑證修復失敗：本機保留的私鑰都不屬於主機端目前的憑證，無法以此憑證補發。\n"
      "本機保留的私鑰檔（均未刪除）：";
  for (const std::string& key : keys) {
    none_belongs += "\n" + key + "（" + MadeText(key) + " 建立）";
  }
  for (int press = 0; press < 2; ++press) {
    ExpectDownloadBox(platform, exportBase(kNewAccount), kPfxPassword);
    platform.expectAlert(none_belongs);
    pressRepair();
    for (const std::string& key : keys) {
      EXPECT_TRUE(std::filesystem::exists(key)) << key;
    }
    EXPECT_FALSE(repair().downloadButton.hidden()) << "the keys are still there";
  }
  // A press with another password than the application's says which one is wanted.
  ExpectDownloadBox(platform, exportBase(kNewAccount), "not the application's password");
  platform.expectAlert(RepairFailure(TQ_ERR_BAD_KEY) +
                       "\n憑證密碼與申請時不符：請輸入申請此憑證時所設定的憑證密碼。");
  pressRepair();
  EXPECT_EQ(keys.size(), static_cast<std::size_t>(kApplications - 1));
  for (const std::string& key : keys) {
    EXPECT_TRUE(std::filesystem::exists(key)) << key;
  }
}

}  // namespace
}  // namespace orv::e2e
