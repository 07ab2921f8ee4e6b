// SPDX-License-Identifier: Apache-2.0
// The application and renewal started by the status pane's button: the agreement, the path
// choice, the prompts, the audit of the old file, and the worker's steps, failures and files.
#include "workflows/certificate_application.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "app/prompt_sheets.h"
#include "test_ca.h"
#include "workflow_fixture.h"
#include "workflows/certificate_files.h"
#include "workflows/download_prompt.h"
#include "workflows/query_apply_view.h"

namespace orv::workflows {
namespace {

using std::chrono::days;
using std::chrono::hours;

const std::string kFolder = "/home/customer/certs";
const std::string kPfxPath = kFolder + "/A123456789_ORV.pfx";
const std::string kPassword = "pfx-pass word";
const std::string kOldPfxPath = kHome + "/A123456789_ORV.pfx";
const std::string kOldSerial = "7E5A11";
const std::string kNewSerial = "7E5A22";

const std::string kAgreement = "ORV證劵CA憑證申請同意書";
const std::string kDownload = "憑證下載";
const std::string kCheck = "檢查憑證功能";
const std::string kOutsideAsciiWarning =
    "此密碼含有英文字母、數字及半形符號以外的字元。以此密碼保護的憑證檔可由本工具及ORV證劵的程式"
    "開啟，其他程式可能無法開啟。\n\n要重新設定密碼，或以此密碼繼續？";

std::string Failure(long code) { return "憑證申請失敗 [" + std::to_string(code) + "]"; }
// A failure after which the key waits for the repair says where to finish.
std::string FailureKeepingKey(long code) {
  return Failure(code) +
         "\n私鑰已保留在本機；待憑證核發後，請至「憑證補發」以本次申請的憑證密碼下載憑證並存成憑證"
         "檔。";
}
std::string Written(const std::string& path) { return "憑證申請成功，憑證檔已寫入：" + path; }

class ApplicationTest : public WorkflowFixture {
 protected:
  // The account's current certificate file, made once for the suite.
  static void SetUpTestSuite() { old_ = std::make_unique<SuitePfx>(kPassword, kOldSerial); }
  static void TearDownTestSuite() { old_.reset(); }

  ApplicationTest() {
    view.viewDidLoad();
    pane.onAppear([this] { view.viewWillAppear(); });
    pane.onLeave([this] { view.viewDidDisappear(); });
  }

  // showStatus runs the appearance step with one account record (no mobile certificates).
  void showStatus(const std::string& main_reply, const std::vector<bool>& opened = {}) {
    transport.reply(CodeReply(kNoCertificate));
    transport.reply(main_reply);
    for (bool answer : opened) {
      transport.reply(OpenedReply(answer));
    }
    pane.setHidden(false);
    platform.runUiQueue();
  }

  void showNoCertificate() { showStatus(CodeReply(kNoCertificate), {true, true}); }

  // replyNoCertificate queues the service's answers to an appearance step (the refresh after an
  // application) that finds no certificate on an opened service.
  void replyNoCertificate() {
    transport.reply(CodeReply(kNoCertificate));
    transport.reply(CodeReply(kNoCertificate));
    transport.reply(OpenedReply(true));
    transport.reply(OpenedReply(true));
  }
  static inline const std::vector<std::string> kRefresh = {"querycert", "querycert",
                                                           "opencertstatus", "opencertstatus"};

  void expectAgreement(int answer = app::kSecondButton) {
    platform.expectBox({.message = kAgreement,
                        .style = app::AlertStyle::kInformational,
                        .buttons = std::vector<std::string>{"取消", "我同意"},
                        .answer = answer});
  }

  // expectDownloadPrompt answers the download prompt with |path| and |password|, typed again as
  // |repetition| (the same when not given), and leaves it with |answer|.
  void expectDownloadPrompt(const std::string& path, const std::string& password,
                            std::optional<std::string> repetition = std::nullopt,
                            int answer = app::kSecondButton) {
    platform.expectBox({.message = kDownload,
                        .style = app::AlertStyle::kInformational,
                        .buttons = std::vector<std::string>{"取消", "確定"},
                        .answer = answer,
                        .while_shown = [path, password, repetition](app::ViewController* sheet) {
                          ASSERT_NE(sheet, nullptr);
                          auto& prompt = static_cast<app::AssignPFXInfoViewController&>(*sheet);
                          prompt.filepath.setText(path);
                          prompt.filepass.setText(password);
                          prompt.confirmPass.setText(repetition.value_or(password));
                        }});
  }

  // expectPasswordWarning expects the warning about a password outside ASCII, left with
  // |answer|: the first button goes back, the second goes on.
  void expectPasswordWarning(int answer) {
    platform.expectBox({.message = kOutsideAsciiWarning,
                        .style = app::AlertStyle::kWarning,
                        .buttons = std::vector<std::string>{"重新設定密碼", "以此密碼繼續"},
                        .answer = answer});
  }

  void expectCheckPrompt(const std::string& path, const std::string& password,
                         int answer = app::kSecondButton) {
    platform.expectBox({.message = kCheck,
                        .style = app::AlertStyle::kInformational,
                        .buttons = std::vector<std::string>{"取消", "確定"},
                        .answer = answer,
                        .while_shown = [path, password](app::ViewController* sheet) {
                          ASSERT_NE(sheet, nullptr);
                          auto& prompt = static_cast<app::CheckCertBoxViewController&>(*sheet);
                          prompt.checkcert_box_path.setText(path);
                          prompt.checkcert_box_pass.setText(password);
                        }});
  }

 public:
  // replyIssuing queues the service's acceptance of the application and the certificate the test
  // CA issues for the request sent.
  void replyIssuing(const std::string& serial) {
    transport.replyWith([this](const std::string& body) {
      csr_ = FormValue(body, body.find("operation=renewcert") == 0 ? "certReq" : "key");
      return "0\tok\tAPP-7";
    });
    transport.replyWith(
        [this, serial](const std::string&) { return "0\tok\t" + old_->ca.Issue(csr_, serial); });
  }

 protected:
  // newApplication presses the button in a state that leads to a new application, with the
  // download prompt answered; |arrange_service| queues what the service answers the worker.
  void newApplication(const std::function<void()>& arrange_service) {
    showNoCertificate();
    expectAgreement();
    transport.reply(OpenedReply(true));
    arrange_service();
    expectDownloadPrompt(kFolder + "/" + kAccount, kPassword);
    view.applybutton.press();
  }

  std::string file(const std::string& path) {
    return platform.files().contains(path) ? platform.files()[path] : std::string();
  }

  static inline std::unique_ptr<SuitePfx> old_;
  app::Pane pane{"query_apply_cert_view"};
  QueryApplyViewController view{app, pane};
  std::string csr_;
};

TEST_F(ApplicationTest, NewApplicationWritesTheFileRemovesTheKeyAndRefreshes) {
  newApplication([this] { replyIssuing(kNewSerial); });
  ASSERT_TRUE(platform.files().contains(kPfxPath));
  EXPECT_FALSE(platform.files().contains(kKeyPath)) << "the key is in the certificate file now";
  EXPECT_EQ(old_->ca.PfxCertificateSerial(file(kPfxPath), kPassword), kNewSerial);
  EXPECT_EQ(operations(),
            (std::vector<std::string>{"querycert", "querycert", "opencertstatus", "opencertstatus",
                                      "opencertstatus", "applycert", "fetchcert"}));
  const std::vector<std::string> sent = bodies();
  EXPECT_NE(sent[5].find("&key1=A123456789&"), std::string::npos);
  EXPECT_NE(sent[5].find("&pid=QTEyMzQ1Njc4OQ==&"), std::string::npos) << "pid goes unencoded";
  EXPECT_EQ(sent[6], "operation=fetchcert&rtnencoding=UTF-8&appid=APP-7&format=X509&logmsg=");
  EXPECT_EQ(platform.sleeps(), std::vector<std::chrono::milliseconds>(10, std::chrono::seconds(1)));
  const std::vector<std::string> log = platform.logLines();
  EXPECT_EQ(log[log.size() - 2], "certstate 40");
  EXPECT_EQ(log.back(), "data 10 receive 0\tok\tAPP-7");

  // The refresh: the message names the file, the pane shows the service's new record.
  platform.expectAlert(Written(kPfxPath));
  Record issued{.id = "APP-7", .status = "0", .serial = kNewSerial};
  transport.reply(CodeReply(kNoCertificate));
  transport.reply(QueryReply({issued}));
  platform.runUiQueue();
  EXPECT_EQ(view.tablevalues()[1], kNewSerial);
  EXPECT_EQ(view.tablevalues()[4], "有效憑證");
  EXPECT_FALSE(view.workerRunning());
  EXPECT_TRUE(pane.enabled());
}

TEST_F(ApplicationTest, OverlayNamesEveryStage) {
  newApplication([this] { replyIssuing(kNewSerial); });
  platform.expectAlert(Written(kPfxPath));
  transport.reply(CodeReply(kNoCertificate));
  transport.reply(QueryReply({Record{}}));
  platform.runUiQueue();
  std::vector<std::string> expected{"正在產生金鑰及憑證申請資料…", "正在送出憑證申請…"};
  for (int left = 10; left > 0; --left) {
    expected.push_back("等待CA傳回憑證，剩餘 " + std::to_string(left) + " 秒…");
  }
  expected.insert(expected.end(), {"正在下載憑證…", "正在寫入憑證檔…", ""});
  EXPECT_EQ(platform.progressStages(), expected);
}

TEST_F(ApplicationTest, RenewalReplacesTheAuditedFileUnderItsPassword) {
  Record current{.id = "CERT-9",
                 .status = "31",
                 .serial = kOldSerial,
                 .not_after = ValidityText(kNow + days{20})};
  showStatus(QueryReply({current}));
  ASSERT_EQ(view.applybutton.title(), "更新");
  platform.files()[kOldPfxPath] = old_->pfx;
  expectAgreement();
  expectCheckPrompt(kOldPfxPath, kPassword);
  replyIssuing(kNewSerial);
  view.applybutton.press();

  EXPECT_EQ(old_->ca.PfxCertificateSerial(file(kOldPfxPath), kPassword), kNewSerial);
  EXPECT_FALSE(platform.files().contains(kKeyPath));
  EXPECT_EQ(app.getExportPath(), kHome + "/A123456789");
  const std::vector<std::string> sent = bodies();
  ASSERT_EQ(sent.size(), 4u) << "a day count below zero asks nothing before the renewal";
  EXPECT_EQ(sent[2].rfind(
                "operation=renewcert&rtnencoding=UTF-8&key1=A123456789&applyId=CERT-9&certReq=", 0),
            0u);
  EXPECT_NE(sent[2].find("&&logmsg="), std::string::npos);
  platform.expectAlert(Written(kOldPfxPath));
  transport.reply(CodeReply(kNoCertificate));
  transport.reply(QueryReply({Record{.serial = kNewSerial}}));
  platform.runUiQueue();
}

struct PathCase {
  const char* name;
  Record record;
  std::vector<bool> opened_on_show;
  std::vector<bool> opened_on_apply;
  bool renewal;
};

class PathChoiceTest : public ApplicationTest, public ::testing::WithParamInterface<PathCase> {};

// A renewal shows the check prompt (cancelled here); a new application the download prompt,
// whose worker is stopped at its first file write.
TEST_P(PathChoiceTest, ChoosesByDayCountAndOpenedService) {
  const PathCase& c = GetParam();
  showStatus(QueryReply({c.record}), c.opened_on_show);
  platform.runUiQueue();
  expectAgreement();
  for (bool answer : c.opened_on_apply) {
    transport.reply(OpenedReply(answer));
  }
  if (c.renewal) {
    expectCheckPrompt("", "", app::kFirstButton);
  } else {
    expectDownloadPrompt(kFolder + "/" + kAccount, kPassword);
    platform.failWritesTo(kKeyPath, EACCES);
    platform.expectAlert(Failure(EACCES));
    replyNoCertificate();
  }
  const std::size_t sent_before = transport.requests().size();
  view.apply();
  platform.runUiQueue();
  EXPECT_EQ(transport.requests().size(),
            sent_before + c.opened_on_apply.size() + (c.renewal ? 0 : kRefresh.size()));
}

INSTANTIATE_TEST_SUITE_P(
    DayCounts, PathChoiceTest,
    ::testing::Values(PathCase{"ValidityLeftRenews",
                               Record{.status = "31", .not_after = ValidityText(kNow + days{3})},
                               {},
                               {},
                               true},
                      PathCase{"ExpiredLongAgoAppliesAnew",
                               Record{.status = "30", .not_after = ValidityText(kNow - days{40})},
                               {true},
                               {},
                               false},
                      PathCase{"RecentlyExpiredOpenedAppliesAnew",
                               Record{.status = "30", .not_after = ValidityText(kNow - days{10})},
                               {true, true},
                               {true},
                               false},
                      PathCase{"RecentlyExpiredNotOpenedRenews",
                               Record{.status = "30", .not_after = ValidityText(kNow - days{10})},
                               {false, false},
                               {false},
                               true},
                      PathCase{"LastDayNotOpenedRenews",
                               Record{.status = "31", .not_after = ValidityText(kNow + hours{12})},
                               {false},
                               {false},
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

// After a logout, the next account's application follows its own record, not the day count
// of the account before.
TEST_F(ApplicationTest, AnotherAccountWithoutACertificateAppliesAnew) {
  showStatus(QueryReply({Record{.status = "0", .not_after = ValidityText(kNow + days{300})}}));
  ASSERT_LT(view.numberOfExpireDays(), 0);
  pane.setHidden(true);
  app.setAccName("G123456789");
  showNoCertificate();
  EXPECT_EQ(view.numberOfExpireDays(), 0);
  expectAgreement();
  transport.reply(OpenedReply(true));
  expectDownloadPrompt(kFolder + "/G123456789", kPassword);
  platform.failWritesTo(kHome + "/G123456789.privatekey", EACCES);
  platform.expectAlert(Failure(EACCES));
  replyNoCertificate();
  view.apply();
  platform.runUiQueue();
}

TEST_F(ApplicationTest, ExpiredStateRenewsTheFileButSendsAnApplication) {
  Record expired{.id = "CERT-9",
                 .status = "30",
                 .serial = kOldSerial,
                 .not_after = ValidityText(kNow - days{10})};
  showStatus(QueryReply({expired}), {false, false});
  platform.files()[kOldPfxPath] = old_->pfx;
  expectAgreement();
  transport.reply(OpenedReply(false));
  expectCheckPrompt(kOldPfxPath, kPassword);
  replyIssuing(kNewSerial);
  view.apply();
  EXPECT_EQ(operations().at(5), "applycert");
  EXPECT_EQ(old_->ca.PfxCertificateSerial(file(kOldPfxPath), kPassword), kNewSerial);
  platform.expectAlert(Written(kOldPfxPath));
  transport.reply(CodeReply(kNoCertificate));
  transport.reply(QueryReply({Record{}}));
  platform.runUiQueue();
}

struct AuditCase {
  const char* name;
  std::string file;  // "old": the old certificate file; empty: no file
  std::string password;
  std::string shown_serial;
  std::string message;
};

class AuditTest : public ApplicationTest, public ::testing::WithParamInterface<AuditCase> {};

TEST_P(AuditTest, RefusesWithItsMessageAndSendsNothing) {
  const AuditCase& c = GetParam();
  showStatus(QueryReply({Record{
      .status = "31", .serial = c.shown_serial, .not_after = ValidityText(kNow + days{5})}}));
  if (!c.file.empty()) {
    platform.files()[kOldPfxPath] = c.file == "old" ? old_->pfx : c.file;
  }
  expectAgreement();
  expectCheckPrompt(kOldPfxPath, c.password);
  platform.expectAlert(c.message);
  view.apply();
  platform.runUiQueue();
  EXPECT_EQ(transport.requests().size(), 2u);
  EXPECT_FALSE(view.workerRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Files, AuditTest,
    ::testing::Values(
        AuditCase{"SerialDiffers", "old", kPassword, "7E5A99",
                  "憑證序號不一致，無法更新憑證！稽核原憑證發生錯誤"},
        AuditCase{"SerialInOtherCase", "old", kPassword, "7e5a11",
                  "憑證序號不一致，無法更新憑證！稽核原憑證發生錯誤"},
        AuditCase{"WrongPassword", "old", "not the password", kOldSerial,
                  "憑證密碼錯誤，無法更新憑證！稽核原憑證發生錯誤"},
        AuditCase{"NoSuchFile", "", kPassword, kOldSerial,
                  "檔案路徑及檔案不存在，或檔案毀損無法讀取。無法更新憑證！稽核原憑證發生錯誤"},
        AuditCase{"NotAPkcs12File", "-----BEGIN CERTIFICATE-----", kPassword, kOldSerial,
                  "檔案路徑及檔案不存在，或檔案毀損無法讀取。無法更新憑證！稽核原憑證發生錯誤"}),
    [](const auto& info) { return std::string(info.param.name); });

struct WorkerFailure {
  const char* name;
  long code;
  // Sets the scripted service and file system up for the failure.
  void (*arrange)(ApplicationTest&, app::testing::ScriptedTransport&,
                  app::testing::ScriptedPlatform&);
  std::vector<std::string> operations_after_apply;
  bool key_stays;
};

class WorkerFailureTest : public ApplicationTest,
                          public ::testing::WithParamInterface<WorkerFailure> {};

TEST_P(WorkerFailureTest, ShowsTheCodeKeepsTheOldFileAndTheKeyForTheRepair) {
  const WorkerFailure& c = GetParam();
  platform.files()[kPfxPath] = "the previous certificate file";
  newApplication([&] {
    c.arrange(*this, transport, platform);
    replyNoCertificate();
  });
  platform.expectAlert(c.key_stays ? FailureKeepingKey(c.code) : Failure(c.code));
  platform.runUiQueue();

  if (c.code != TQ_ERR_BAD_DATA) {
    EXPECT_EQ(file(kPfxPath), "the previous certificate file");
  }
  EXPECT_EQ(platform.files().contains(kKeyPath), c.key_stays);
  // Then the pane follows what the service holds now.
  std::vector<std::string> sent = operations();
  sent.erase(sent.begin(), sent.begin() + 5);
  std::vector<std::string> expected = c.operations_after_apply;
  expected.insert(expected.end(), kRefresh.begin(), kRefresh.end());
  EXPECT_EQ(sent, expected);
  EXPECT_FALSE(view.workerRunning()) << "the button works again";
  EXPECT_TRUE(pane.enabled());
}

using T = app::testing::ScriptedTransport;
using P = app::testing::ScriptedPlatform;

INSTANTIATE_TEST_SUITE_P(
    Steps, WorkerFailureTest,
    ::testing::Values(WorkerFailure{"KeyFileNotWritable",
                                    EACCES,
                                    [](ApplicationTest&, T&, P& p) {
                                      p.failWritesTo(kKeyPath, EACCES);
                                    },
                                    {},
                                    false},
                      // Found before the service hears of the request.
                      WorkerFailure{"CertificateFolderNotWritable",
                                    EACCES,
                                    [](ApplicationTest&, T&, P& p) {
                                      p.failWritesTo(kPfxPath + ".write-check", EACCES);
                                    },
                                    {},
                                    false},
                      // No certificate will ever be issued for the key.
                      WorkerFailure{"ApplicationRefused",
                                    2001,
                                    [](ApplicationTest&, T& t, P&) { t.reply("2001\t尚未開通"); },
                                    {"applycert"},
                                    false},
                      WorkerFailure{"EmptyReply",
                                    5045,
                                    [](ApplicationTest&, T& t, P&) { t.reply(""); },
                                    {"applycert"},
                                    true},
                      WorkerFailure{"NoConnection",
                                    5045,
                                    [](ApplicationTest&, T& t, P&) { t.fail("Could not connect"); },
                                    {"applycert"},
                                    true},
                      WorkerFailure{"AcceptedWithoutIdentifier",
                                    5045,
                                    [](ApplicationTest&, T& t, P&) { t.reply("0\tok"); },
                                    {"applycert"},
                                    true},
                      WorkerFailure{"CertificateNotReady",
                                    3007,
                                    [](ApplicationTest&, T& t, P&) {
                                      t.reply("0\tok\tAPP-7");
                                      t.reply("3007\t憑證尚未核發");
                                    },
                                    {"applycert", "fetchcert"},
                                    true},
                      WorkerFailure{"CertificateNotBase64",
                                    TQ_ERR_BASE64,
                                    [](ApplicationTest&, T& t, P&) {
                                      t.reply("0\tok\tAPP-7");
                                      t.reply("0\tok\t***");
                                    },
                                    {"applycert", "fetchcert"},
                                    true},
                      WorkerFailure{"CertificateFileDoesNotReadBack",
                                    TQ_ERR_BAD_DATA,
                                    [](ApplicationTest& test, T&, P& p) {
                                      test.replyIssuing(kNewSerial);
                                      p.truncateWritesTo(kPfxPath, 100);
                                    },
                                    {"applycert", "fetchcert"},
                                    true},
                      WorkerFailure{"CertificateFileNotWritable",
                                    ENOSPC,
                                    [](ApplicationTest& test, T&, P& p) {
                                      test.replyIssuing(kNewSerial);
                                      p.failWritesTo(kPfxPath, ENOSPC);
                                    },
                                    {"applycert", "fetchcert"},
                                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// The service holds the application whose certificate could not be fetched: the refreshed pane
// shows it waiting and offers no second application, which would replace the key the repair
// needs.
TEST_F(ApplicationTest, AfterAFailedFetchThePaneOffersNoSecondApplication) {
  newApplication([&] {
    transport.reply("0\tok\tAPP-7");
    transport.reply("3007\t憑證尚未核發");
    transport.reply(CodeReply(kNoCertificate));
    transport.reply(QueryReply({Record{.id = "APP-7", .status = "10"}}));
  });
  platform.expectAlert(FailureKeepingKey(3007));
  platform.runUiQueue();
  EXPECT_EQ(view.tablevalues()[4], "憑證申請成功，等待CA傳回憑證");
  EXPECT_EQ(view.applybutton.title(), "無");
  EXPECT_FALSE(view.applybutton.enabled());
  EXPECT_TRUE(platform.files().contains(kKeyPath));
}

// A key kept for an application whose certificate never arrived is never replaced: a further
// application keeps its own key beside it, and loses only that one when the service refuses it.
TEST_F(ApplicationTest, AKeptKeyIsNeverReplacedByAFurtherApplication) {
  const std::string second_key = kHome + "/A123456789.2.privatekey";
  struct Case {
    const char* name;
    std::function<void(app::testing::ScriptedTransport&)> answer;
    long code;
    bool second_key_stays;
  };
  for (const Case& c :
       {Case{"Refused", [](auto& t) { t.reply("9000\t申請失敗"); }, 9000, false},
        Case{"NoAnswer", [](auto& t) { t.fail("Could not connect"); }, 5045, true},
        Case{"ErrorPage", [](auto& t) { t.reply("502 Bad Gateway", 502); }, 502, true}}) {
    SCOPED_TRACE(c.name);
    platform.files().erase(second_key);
    platform.files()[kKeyPath] = "the key an earlier application kept";
    newApplication([&] {
      c.answer(transport);
      replyNoCertificate();
    });
    platform.expectAlert(c.second_key_stays ? FailureKeepingKey(c.code) : Failure(c.code));
    platform.runUiQueue();
    EXPECT_EQ(file(kKeyPath), "the key an earlier application kept");
    EXPECT_EQ(platform.files().contains(second_key), c.second_key_stays);
    pane.setHidden(true);
  }
}

TEST_F(ApplicationTest, CertificateForAnotherKeyIsRefusedAndTheKeyStays) {
  const std::string subject = "CN=someone else";
  TQBytes other_key;
  TQBytes other_csr;
  ASSERT_EQ(TQGenCSRWithFileKey(2048, &kPassword, &subject, 0, 2, &other_key, &other_csr), TQ_OK);
  newApplication([&] {
    transport.reply("0\tok\tAPP-7");
    transport.reply("0\tok\t" + old_->ca.Issue(ToText(other_csr), "01"));
    replyNoCertificate();
  });
  platform.expectAlert(FailureKeepingKey(TQ_ERR_BAD_KEY));
  platform.runUiQueue();
  EXPECT_FALSE(platform.files().contains(kPfxPath));
  EXPECT_TRUE(platform.files().contains(kKeyPath));
}

// The application on its own, as the status pane's worker runs it: an application or a renewal
// by the state it is given, each stage reported in order, the file written and the key gone.
TEST_F(ApplicationTest, TheApplicationUnitAppliesOrRenewsAndWritesTheFile) {
  for (const auto& [state, operation] :
       {std::pair{service::CertState::kNoCertificate, "operation=applycert"},
        std::pair{service::CertState::kAboutToExpire, "operation=renewcert"}}) {
    SCOPED_TRACE(operation);
    platform.files().clear();
    const std::size_t sent_before = transport.requests().size();
    replyIssuing(kNewSerial);
    std::vector<std::string> stages;
    CertificateApplication application(
        {.account = kAccount,
         .pfx_password = kPassword,
         .export_base = kFolder + "/" + kAccount,
         .proxy_url = "https://ra.example/APRAWEB/proxy.jsp",
         .state = state,
         .cert_id = "CERT-9"},
        platform, transport, [&](std::string stage) { stages.push_back(std::move(stage)); });
    EXPECT_EQ(application.run().failure, std::nullopt);

    ASSERT_EQ(stages.size(), 14u);
    EXPECT_EQ(stages[0], kStageMakingKey.source);
    EXPECT_EQ(stages[1], kStageSending.source);
    EXPECT_EQ(stages[2], "等待CA傳回憑證，剩餘 10 秒…");
    EXPECT_EQ(stages[11], "等待CA傳回憑證，剩餘 1 秒…");
    EXPECT_EQ(stages[12], kStageFetching.source);
    EXPECT_EQ(stages[13], kStageWriting.source);
    const std::vector<app::testing::RecordedRequest> sent = transport.requests();
    ASSERT_EQ(sent.size(), sent_before + 2);
    EXPECT_EQ(sent[sent_before].body.rfind(operation, 0), 0u);
    EXPECT_EQ(old_->ca.PfxCertificateSerial(file(kPfxPath), kPassword), kNewSerial);
    EXPECT_FALSE(platform.files().contains(kKeyPath));
  }
}

TEST_F(ApplicationTest, NothingIsSentWhenTheAgreementOrTheCheckIsCancelled) {
  showStatus(QueryReply({Record{.status = "31", .not_after = ValidityText(kNow + days{5})}}));
  expectAgreement(app::kFirstButton);
  view.apply();
  expectAgreement();
  expectCheckPrompt(kOldPfxPath, kPassword, app::kFirstButton);
  view.apply();
  EXPECT_EQ(transport.requests().size(), 2u);
  // A cancelled renewal still takes its export path and password from the check prompt.
  EXPECT_EQ(app.getExportPath(), kHome + "/A123456789");
  EXPECT_EQ(app.getExportPass(), kPassword);
}

TEST_F(ApplicationTest, CheckPromptRepeatsUntilBothAnswersAreGiven) {
  showStatus(QueryReply({Record{.status = "31", .not_after = ValidityText(kNow + days{5})}}));
  expectAgreement();
  // Each reminder is read before the prompt comes back, not over it.
  expectCheckPrompt("/some/my.pfx", "");
  platform.expectAlert("請指定憑證路徑及密碼");
  expectCheckPrompt("", kPassword);
  platform.expectAlert("請指定憑證路徑及密碼");
  expectCheckPrompt("/some/my.pfx", kPassword, app::kFirstButton);
  view.apply();
  EXPECT_EQ(transport.requests().size(), 2u);
  EXPECT_EQ(app.getExportPath(), "/some/my.pfx") << "no _ORV.pfx: the whole path";
}

TEST_F(ApplicationTest, WithoutAHomeFolderNothingIsAsked) {
  showNoCertificate();
  platform.setEnvironment("HOME", "");
  platform.expectAlert(kNoHomeFolderMessage.source);
  view.apply();
  platform.unsetEnvironment("HOME");
  platform.expectAlert(kNoHomeFolderMessage.source);
  view.apply();
  platform.runUiQueue();
  EXPECT_EQ(transport.requests().size(), 4u);
  EXPECT_TRUE(platform.files().empty());
}

TEST_F(ApplicationTest, DownloadPromptRefusesEmptyAnswersAndOverlongPasswords) {
  // Each reminder is read before the prompt comes back, not over it.
  expectDownloadPrompt("", kPassword);
  platform.expectAlert("請指定憑證下載路徑及憑證密碼");
  expectDownloadPrompt(kFolder + "/A123456789", "");
  platform.expectAlert("請指定憑證下載路徑及憑證密碼");
  // The repetition must be the same text, to the last blank.
  expectDownloadPrompt(kFolder + "/A123456789", kPassword, kPassword + " ");
  platform.expectAlert("請再次確認您所設定的密碼是否正確");
  expectDownloadPrompt(kFolder + "/A123456789", kPassword, "");
  platform.expectAlert("請再次確認您所設定的密碼是否正確");
  expectDownloadPrompt(kFolder + "/A123456789", std::string(129, 'p'));
  platform.expectAlert("憑證密碼過長（最多128個位元組），請重新指定憑證密碼");
  expectDownloadPrompt(kFolder + "/A123456789", std::string(128, 'p'));
  EXPECT_TRUE(AskForDownloadTarget(app));
  EXPECT_EQ(app.getExportPass(), std::string(128, 'p'));
  EXPECT_EQ(app.getExportPath(), kFolder + "/A123456789");
}

// 取消 (also Escape or closing the box, which answer as it) ends the application before anything
// is made or sent, also after a reminder.
TEST_F(ApplicationTest, CancelledDownloadPromptEndsTheApplicationWithNothingSentOrKept) {
  showNoCertificate();
  const std::size_t sent_before = transport.requests().size();
  expectAgreement();
  transport.reply(OpenedReply(true));
  expectDownloadPrompt("", kPassword);
  platform.expectAlert("請指定憑證下載路徑及憑證密碼");
  expectDownloadPrompt(kFolder + "/" + kAccount, kPassword, std::nullopt, app::kFirstButton);
  view.applybutton.press();
  platform.runUiQueue();
  EXPECT_EQ(operations().size(), sent_before + 1) << "only the opencertstatus before the prompt";
  EXPECT_EQ(operations().back(), "opencertstatus");
  EXPECT_TRUE(platform.files().empty()) << "no key file, no certificate file";
  EXPECT_FALSE(view.workerRunning());
  EXPECT_TRUE(platform.progressStages().empty());
}

// A password outside ASCII is confirmed before anything is written: going back asks for the
// prompt again, going on writes the file under that password.
TEST_F(ApplicationTest, APasswordOutsideAsciiIsConfirmedBeforeTheFileIsWritten) {
  const std::string chinese = "密碼pass";
  showNoCertificate();
  expectAgreement();
  transport.reply(OpenedReply(true));
  replyIssuing(kNewSerial);
  expectDownloadPrompt(kFolder + "/" + kAccount, chinese);
  expectPasswordWarning(app::kFirstButton);
  expectDownloadPrompt(kFolder + "/" + kAccount, chinese);
  expectPasswordWarning(app::kSecondButton);
  view.applybutton.press();
  ASSERT_TRUE(platform.files().contains(kPfxPath));
  EXPECT_EQ(old_->ca.PfxCertificateSerial(file(kPfxPath), chinese), kNewSerial);
  EXPECT_EQ(operations().back(), "fetchcert");
  platform.expectAlert(Written(kPfxPath));
  transport.reply(CodeReply(kNoCertificate));
  transport.reply(QueryReply({Record{.id = "APP-7", .serial = kNewSerial}}));
  platform.runUiQueue();
}

}  // namespace
}  // namespace orv::workflows
