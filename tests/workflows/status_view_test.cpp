// SPDX-License-Identifier: Apache-2.0
// The status pane: what its appearance step asks the service, what the two tables show, the day
// count and the apply/renew button for every certificate state, and the leaving step.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "workflow_fixture.h"
#include "workflows/query_apply_view.h"

namespace orv::workflows {
namespace {

using std::chrono::days;
using std::chrono::hours;

constexpr char kNotOpened[] = "您尚未開通，請洽客服或分公司開戶人員。";

class StatusViewTest : public WorkflowFixture {
 protected:
  StatusViewTest() {
    view.viewDidLoad();
    pane.onAppear([this] { view.viewWillAppear(); });
    pane.onLeave([this] { view.viewDidDisappear(); });
  }

  // show queues the mobile and account replies and the answers to "opencertstatus", in the order
  // the appearance step asks, and turns the pane visible.
  void show(const std::string& mobile, const std::string& main,
            const std::vector<bool>& opened = {}) {
    transport.reply(mobile);
    transport.reply(main);
    for (bool answer : opened) {
      transport.reply(OpenedReply(answer));
    }
    pane.setHidden(false);
  }

  std::vector<std::string> shownValues() const {
    std::vector<std::string> values;
    for (int row = 0; row < view.nstableview.numberOfRows(); ++row) {
      values.push_back(view.nstableview.cellText("tableValues", row));
    }
    return values;
  }

  std::vector<std::string> mobileBlock(int block) const {
    std::vector<std::string> values;
    for (int row = block * 6; row < block * 6 + 6; ++row) {
      values.push_back(view.mobile_nstableview.cellText("mobile_tableValues", row));
    }
    return values;
  }

  app::Pane pane{"query_apply_cert_view"};
  QueryApplyViewController view{app, pane};
  const std::string kNoMobile = CodeReply(kNoCertificate);
};

// The values a shown record fills in, with the status cell |status|.
std::vector<std::string> RecordValues(const Record& record, const std::string& status) {
  return {record.common_name, record.serial, record.not_before.substr(0, 19),
          record.not_after.substr(0, 19), status};
}

std::vector<std::string> EmptyValues(const std::string& status) { return {"", "", "", "", status}; }

Record WithEnd(const std::string& status, std::chrono::seconds end_after_now) {
  Record record;
  record.status = status;
  record.not_after = ValidityText(kNow + end_after_now);
  return record;
}

struct ButtonCase {
  const char* name;
  std::string main_reply;
  std::vector<bool> opened;  // the answers to "opencertstatus", in the order asked
  std::string title;
  bool enabled;
  std::vector<std::string> values;
  bool not_opened_message = false;
  std::optional<long long> days = std::nullopt;
  std::string mobile_reply = CodeReply(kNoCertificate);
  std::string failure_box = "";
};

// A case whose account query finds one record with |status| that ends |end| from now.
struct RecordCase {
  const char* name;
  std::string status;
  std::chrono::seconds end;
  std::vector<bool> opened = {};  // the answers to "opencertstatus", in the order asked
  std::string title;
  bool enabled;
  long long days;
  // The status cell of the shown record; none: the record is not shown (找不到憑證).
  std::optional<std::string> status_cell = std::nullopt;
  bool not_opened_message = false;
};

ButtonCase Shown(const RecordCase& c) {
  const Record record = WithEnd(c.status, c.end);
  return {
      .name = c.name,
      .main_reply = QueryReply({record}),
      .opened = c.opened,
      .title = c.title,
      .enabled = c.enabled,
      .values = c.status_cell ? RecordValues(record, *c.status_cell) : EmptyValues("找不到憑證"),
      .not_opened_message = c.not_opened_message,
      .days = c.days};
}

class ButtonTableTest : public StatusViewTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonTableTest, SetsRowButtonAndDayCount) {
  const ButtonCase& c = GetParam();
  if (!c.failure_box.empty()) {
    platform.expectBox({.message = c.failure_box,
                        .style = app::AlertStyle::kInformational,
                        .buttons = std::vector<std::string>{}});
  }
  show(c.mobile_reply, c.main_reply, c.opened);
  if (c.not_opened_message) {
    platform.expectAlert(kNotOpened);
  }
  platform.runUiQueue();

  EXPECT_EQ(view.applybutton.title(), c.title);
  EXPECT_EQ(view.applybutton.enabled(), c.enabled);
  EXPECT_EQ(shownValues(), c.values);
  if (c.days) {
    EXPECT_EQ(view.numberOfExpireDays(), *c.days);
  }
  std::vector<std::string> expected_operations{"querycert", "querycert"};
  expected_operations.insert(expected_operations.end(), c.opened.size(), "opencertstatus");
  EXPECT_EQ(operations(), expected_operations);
}

INSTANTIATE_TEST_SUITE_P(
    States, ButtonTableTest,
    ::testing::Values(ButtonCase{.name = "NoCertificateOpened",
                                 .main_reply = CodeReply(kNoCertificate),
                                 .opened = {true, true},
                                 .title = "申請",
                                 .enabled = true,
                                 .values = EmptyValues("找不到憑證")},
                      ButtonCase{.name = "NoCertificateNotOpened",
                                 .main_reply = CodeReply(kNoCertificate),
                                 .opened = {false, false},
                                 .title = "無",
                                 .enabled = false,
                                 .values = EmptyValues("找不到憑證"),
                                 .not_opened_message = true},
                      Shown({.name = "Valid",
                             .status = "0",
                             .end = days{100},
                             .title = "無",
                             .enabled = false,
                             .days = -100,
                             .status_cell = "有效憑證"}),
                      Shown({.name = "WaitingForTheCa",
                             .status = "10",
                             .end = days{365},
                             .title = "無",
                             .enabled = false,
                             .days = -365,
                             .status_cell = "憑證申請成功，等待CA傳回憑證"}),
                      Shown({.name = "StatusTwelveShownAsItsNumber",
                             .status = "12",
                             .end = days{5},
                             .title = "無",
                             .enabled = false,
                             .days = -5,
                             .status_cell = "12"}),
                      Shown({.name = "AboutToExpire",
                             .status = "31",
                             .end = days{3} - hours{2},
                             .title = "更新",
                             .enabled = true,
                             .days = -2,
                             .status_cell = "憑證即將過期"}),
                      Shown({.name = "LastDayNotOpened",
                             .status = "31",
                             .end = hours{12},
                             .opened = {false},
                             .title = "更新",
                             .enabled = true,
                             .days = 0,
                             .status_cell = "需更新"}),
                      Shown({.name = "LastDayOpened",
                             .status = "31",
                             .end = hours{12},
                             .opened = {true},
                             .title = "更新",
                             .enabled = true,
                             .days = 0}),
                      Shown({.name = "ExpiredYetDatedAheadOpened",
                             .status = "30",
                             .end = days{5},
                             .opened = {true},
                             .title = "申請",
                             .enabled = true,
                             .days = -5,
                             .status_cell = "30"}),
                      Shown({.name = "ExpiredYetDatedAheadNotOpened",
                             .status = "30",
                             .end = days{5},
                             .opened = {false},
                             .title = "無",
                             .enabled = false,
                             .days = -5,
                             .status_cell = "30",
                             .not_opened_message = true}),
                      Shown({.name = "ExpiredTenDaysOpened",
                             .status = "30",
                             .end = -days{10},
                             .opened = {true, true},
                             .title = "申請",
                             .enabled = true,
                             .days = 10}),
                      Shown({.name = "ExpiredTenDaysNotOpened",
                             .status = "30",
                             .end = -days{10},
                             .opened = {false, false},
                             .title = "更新",
                             .enabled = true,
                             .days = 10,
                             .status_cell = "需更新"}),
                      Shown({.name = "ExpiredThirtyDaysAndHoursNotOpened",
                             .status = "30",
                             .end = -(days{30} + hours{5}),
                             .opened = {false, false},
                             .title = "更新",
                             .enabled = true,
                             .days = 30,
                             .status_cell = "需更新"}),
                      Shown({.name = "ExpiredThirtyOneDaysOpened",
                             .status = "30",
                             .end = -days{31},
                             .opened = {true},
                             .title = "申請",
                             .enabled = true,
                             .days = 31}),
                      Shown({.name = "ExpiredThirtyOneDaysNotOpened",
                             .status = "30",
                             .end = -days{31},
                             .opened = {false},
                             .title = "無",
                             .enabled = false,
                             .days = 31,
                             .not_opened_message = true}),
                      // A failing account query shows its code; the button follows the state the
                      // mobile query left (40 here, from its 66521).
                      ButtonCase{.name = "QueryFailsAfterMobileFoundNone",
                                 .main_reply = CodeReply(8001),
                                 .opened = {true, true},
                                 .title = "申請",
                                 .enabled = true,
                                 .values = EmptyValues("無"),
                                 .mobile_reply = CodeReply(kNoCertificate),
                                 .failure_box = "[8001]憑證查詢失敗"},
                      ButtonCase{.name = "QueryFailsNotOpened",
                                 .main_reply = CodeReply(8001),
                                 .opened = {false},
                                 .title = "無",
                                 .enabled = false,
                                 .values = EmptyValues("無"),
                                 .mobile_reply = QueryReply({Record{}}),
                                 .failure_box = "[8001]憑證查詢失敗"},
                      ButtonCase{.name = "UnreadableReplyIsAFailure",
                                 .main_reply = "0\tok\t2\nx\tshort",
                                 .opened = {false},
                                 .title = "無",
                                 .enabled = false,
                                 .values = EmptyValues("無"),
                                 .mobile_reply = QueryReply({Record{}}),
                                 .failure_box = "[5045]憑證查詢失敗"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusViewTest, AsksWithTheMobileFormFirstThenTheAccountForm) {
  show(kNoMobile, QueryReply({Record{}}));
  const std::vector<std::string> sent = bodies();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].find("&cn=A123456789-*&"), std::string::npos) << sent[0];
  EXPECT_NE(sent[1].find("&cn=A123456789&"), std::string::npos) << sent[1];
  EXPECT_EQ(transport.requests()[1].url, kProxy);
  EXPECT_EQ(platform.logLines(), std::vector<std::string>{"ErrorCode 66521"});
}

TEST_F(StatusViewTest, ShowsTheLastOfSeveralRecordsAndKeepsItsIdentifier) {
  Record first;
  first.id = "ID-1";
  first.serial = "01";
  Record second = first;
  second.id = "ID-2";
  second.serial = "02";
  Record third = WithEnd("31", days{2});
  third.id = "ID-3";
  third.serial = "03";
  show(kNoMobile, QueryReply({first, second, third}));
  EXPECT_EQ(app.getCertID(), "ID-3");
  EXPECT_EQ(shownValues(), RecordValues(third, "憑證即將過期"));
  EXPECT_EQ(view.certstate(), service::CertState::kAboutToExpire);
}

TEST_F(StatusViewTest, ExpiredStateLogsTheDayCount) {
  show(kNoMobile, QueryReply({WithEnd("30", -days{40})}), {true});
  EXPECT_EQ(platform.logLines(),
            (std::vector<std::string>{"ErrorCode 66521", "numberOfExpireDays 40"}));
}

TEST_F(StatusViewTest, AnEmptyRecordListChangesNothing) {
  app.setCertID("EARLIER");
  show(kNoMobile, "0\tok\t0", {true});
  EXPECT_EQ(app.getCertID(), "EARLIER");
  EXPECT_EQ(view.certstate(), service::CertState::kNoCertificate)
      << "the mobile query's state stays";
  EXPECT_EQ(shownValues(), EmptyValues(""));
  EXPECT_EQ(view.applybutton.title(), "申請");
}

TEST_F(StatusViewTest, MobileBlocksOnePerRecordCutBackWhenLeaving) {
  Record phone{.id = "M1", .status = "0", .serial = "11", .common_name = "A123456789-01::IP"};
  Record pad{.id = "M2", .status = "31", .serial = "22", .common_name = "A123456789-02::IA"};
  Record tv{.id = "M3", .status = "10", .serial = "33", .common_name = "A123456789-03::TV"};
  const std::string mobile = QueryReply({phone, pad, tv});
  show(mobile, QueryReply({Record{}}));

  ASSERT_EQ(view.mobile_nstableview.numberOfRows(), 18);
  EXPECT_EQ(view.mobile_nstableview.cellText("mobile_tableKeys", 16), "裝置");
  EXPECT_EQ(mobileBlock(0),
            (std::vector<std::string>{"A123456789-01::IP", "11", "2026-01-01 09:00:00",
                                      phone.not_after.substr(0, 19), "iPhone", "有效憑證"}));
  EXPECT_EQ(mobileBlock(1)[4], "iPad");
  EXPECT_EQ(mobileBlock(1)[5], "憑證即將過期");
  EXPECT_EQ(mobileBlock(2)[4], "TV");
  EXPECT_EQ(mobileBlock(2)[5], "10");

  pane.setHidden(true);
  EXPECT_EQ(view.mobile_tablekeys().size(), 6u);
  EXPECT_EQ(view.mobile_tablevalues().size(), 6u);
  EXPECT_EQ(mobileBlock(0)[4], "iPhone") << "the first block keeps its values";
  EXPECT_EQ(shownValues(), EmptyValues(""));

  show(mobile, QueryReply({Record{}}));
  EXPECT_EQ(view.mobile_nstableview.numberOfRows(), 18) << "appended anew, not on top";
}

TEST_F(StatusViewTest, ExpiredMobileRecordLeavesItsBlockEmpty) {
  Record expired{.id = "M1", .status = "30", .serial = "11", .common_name = "A123456789-01::IP"};
  Record valid{.id = "M2", .status = "0", .serial = "22", .common_name = "A123456789-02::AP"};
  show(QueryReply({expired, valid}), CodeReply(kNoCertificate), {true, true});
  ASSERT_EQ(view.mobile_nstableview.numberOfRows(), 12);
  EXPECT_EQ(mobileBlock(0), std::vector<std::string>(6, ""));
  EXPECT_EQ(view.mobile_nstableview.cellText("mobile_tableKeys", 6), "身分證字號");
  EXPECT_EQ(mobileBlock(1)[1], "22");
  EXPECT_EQ(mobileBlock(1)[4], "AndroidPhone");
  EXPECT_EQ(mobileBlock(1)[5], "有效憑證");
}

TEST_F(StatusViewTest, FailingMobileQueryEmptiesTheFirstBlock) {
  struct Case {
    std::string reply;
    std::string status_cell;
  };
  for (const Case& c : {Case{CodeReply(8001), "無"}, Case{CodeReply(kNoCertificate), ""}}) {
    show(QueryReply({Record{.common_name = "A123456789-01::IP"}}), QueryReply({Record{}}));
    EXPECT_EQ(mobileBlock(0)[4], "iPhone");
    pane.setHidden(true);
    show(c.reply, QueryReply({Record{}}));
    EXPECT_EQ(mobileBlock(0), (std::vector<std::string>{"", "", "", "", "", c.status_cell}));
    pane.setHidden(true);
  }
}

TEST_F(StatusViewTest, TableCellsOutsideTheListsAreEmpty) {
  EXPECT_EQ(view.nstableview.numberOfRows(), 5);
  EXPECT_EQ(view.mobile_nstableview.numberOfRows(), 6);
  EXPECT_EQ(view.nstableview.cellText("tableKeys", 1), "憑證序號");
  EXPECT_EQ(view.nstableview.cellText("tableKeys", 5), "");
  EXPECT_EQ(view.nstableview.cellText("tableKeys", -1), "");
  EXPECT_EQ(view.mobile_nstableview.cellText("mobile_tableValues", 6), "");
}

}  // namespace
}  // namespace orv::workflows
