// SPDX-License-Identifier: Apache-2.0
// Launch: test mode from the command line, the version exchange and its every reply shape, the
// update dialog and the end of the process, the window title, and alertMessage's threading.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_delegate.h"
#include "app/hyperlink.h"
#include "app/main_window_controller.h"
#include "app/ver_detect.h"
#include "app_fixture.h"
#include "testing/scripted_transport.h"

namespace orv::app {
namespace {

constexpr char kProgram[] = "/usr/bin/orv-certtool";
constexpr char kFaq[] = "https://www.orv.example/faq/index.html";
const std::string kProductionHome = kBases.production + "/RAWEB/index.jsp";

struct LaunchCase {
  const char* name;
  std::vector<std::string> arguments;
  std::optional<std::string> reply;  // nothing: the transport fails
  bool test_mode;
  bool ends;        // the update dialog shows and the process ends with status 0
  std::string faq;  // the FAQ address stored
};

void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class LaunchTest : public AppFixture, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchTest, FollowsTheVersionReply) {
  const LaunchCase& c = GetParam();
  platform.setArguments(c.arguments);
  if (c.reply) {
    transport.reply(*c.reply);
  } else {
    transport.fail("Could not connect to server");
    // What went wrong comes first, in the user's language; then the update dialog.
    platform.expectAlert("error 無法連線至憑證服務，請確認網路連線是否正常。");
  }
  // Only a reply that names a version announces a new one; otherwise the version is unknown.
  const std::string_view caption =
      c.faq.empty() ? kVersionUncheckedText.source : kNewVersionText.source;
  if (c.ends) {
    platform.expectBox({.message = "",
                        .style = AlertStyle::kWarning,
                        .buttons = std::vector<std::string>{"確定"},
                        .answer = kFirstButton,
                        .while_shown = [caption](ViewController* accessory) {
                          ASSERT_NE(accessory, nullptr);
                          ASSERT_EQ(accessory->identifier(), kVerDetectViewId);
                          const auto* update = static_cast<VerDetect*>(accessory);
                          EXPECT_EQ(update->caption.text(), caption);
                          const Label& link = update->urldetect;
                          // The start page is on the production service even in test mode.
                          EXPECT_EQ(link.attributedText().text, kProductionHome);
                          EXPECT_EQ(link.attributedText().link, kProductionHome);
                          EXPECT_TRUE(link.selectable());
                        }});
  }

  app.applicationDidFinishLaunching();
  platform.runUiQueue();

  const std::vector<testing::RecordedRequest> requests = transport.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& base = c.test_mode ? kBases.test : kBases.production;
  EXPECT_EQ(requests[0].url, base + "/APRAWEB/MacAPInfo.jsp");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_TRUE(requests[0].synchronous);
  EXPECT_EQ(app.getDemo(), c.test_mode);
  EXPECT_EQ(app.serviceUrl("/x"), base + "/x");
  EXPECT_EQ(platform.exitStatus(), c.ends ? std::optional<int>(0) : std::nullopt);
  EXPECT_EQ(platform.boxes().size(), (c.ends ? 1u : 0u) + (c.reply ? 0u : 1u));
  EXPECT_EQ(app.getUrlFAQ(), c.faq);
}

const std::string kGood = "1.0.18.1217," + std::string(kFaq);
const std::string kOtherBuild = "1.0.18.1218," + std::string(kFaq);

INSTANTIATE_TEST_SUITE_P(
    Replies, LaunchTest,
    ::testing::Values(
        LaunchCase{"MatchingVersion", {kProgram}, kGood, false, false, kFaq},
        LaunchCase{"TestModeUsesTestBase", {kProgram, "test"}, kGood, true, false, kFaq},
        LaunchCase{"TestInCapitalsIsProduction", {kProgram, "TEST"}, kGood, false, false, kFaq},
        LaunchCase{"TestAsSecondArgumentIsProduction",
                   {kProgram, "-x", "test"},
                   kGood,
                   false,
                   false,
                   kFaq},
        LaunchCase{"ClosingCrLfRemoved", {kProgram}, kGood + "\r\n", false, false, kFaq},
        LaunchCase{"CrLfInsideFieldsRemoved",
                   {kProgram},
                   "1.0.18.\r\n1217,https://a\r\n.example/",
                   false,
                   false,
                   "https://a.example/"},
        LaunchCase{
            "FieldsBeyondTheSecondIgnored", {kProgram}, kGood + ",extra,more", false, false, kFaq},
        LaunchCase{"EmptyFaqField", {kProgram}, "1.0.18.1217,", false, false, ""},
        LaunchCase{"OtherBuildEnds", {kProgram}, kOtherBuild, false, true, kFaq},
        LaunchCase{"BlankInVersionEnds",
                   {kProgram},
                   " 1.0.18.1217," + std::string(kFaq),
                   false,
                   true,
                   kFaq},
        LaunchCase{"OtherBuildInTestModeEnds", {kProgram, "test"}, kOtherBuild, true, true, kFaq},
        LaunchCase{"NotrenewInsideAWordSkipsTheCheck",
                   {kProgram, "test", "--donotrenewplease"},
                   kOtherBuild,
                   true,
                   false,
                   kFaq},
        LaunchCase{"NotrenewInProgramPathSkipsTheCheck",
                   {"/opt/notrenew/orv-certtool"},
                   kOtherBuild,
                   false,
                   false,
                   kFaq},
        LaunchCase{
            "NotrenewIsCaseSensitive", {kProgram, "NOTRENEW"}, kOtherBuild, false, true, kFaq},
        LaunchCase{"VersionAloneEnds", {kProgram}, "1.0.18.1217", false, true, ""},
        LaunchCase{"VersionAloneEndsDespiteNotrenew",
                   {kProgram, "notrenew"},
                   "1.0.18.1217\r\n",
                   false,
                   true,
                   ""},
        LaunchCase{"EmptyReplyEndsDespiteNotrenew", {kProgram, "notrenew"}, "", false, true, ""},
        LaunchCase{"InvalidUtf8EndsDespiteNotrenew",
                   {kProgram, "notrenew"},
                   "1.0.18.1217,\xff\xfe",
                   false,
                   true,
                   ""},
        LaunchCase{
            "TransportFailureAlertsThenEnds", {kProgram, "test"}, std::nullopt, true, true, ""}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return info.param.name; });

// The window takes a login as soon as it shows, which may be before the launch has run.
TEST(LaunchMode, TheTestServiceIsChosenBeforeTheLaunchRuns) {
  testing::ScriptedPlatform platform;
  platform.setArguments({kProgram, "test"});
  testing::ScriptedTransport transport;
  AppDelegate app(platform, transport, kBases);
  EXPECT_TRUE(app.getDemo());
  EXPECT_EQ(app.serviceUrl("/x"), kBases.test + "/x");
}

TEST_F(AppFixture, LaunchLogsTheReplyAndTheError) {
  transport.reply(kGood + "\r\n");
  app.applicationDidFinishLaunching();
  EXPECT_EQ(platform.logLines(), (std::vector<std::string>{"data " + kGood, "error (null)"}));
}

struct FailureCase {
  service::TransportFailure kind;
  const char* alert;
};

// The user reads what happened in their language; the log keeps the transport's own words. The
// alert is only queued, and the update dialog waits behind it on the same queue.
TEST(LaunchFailure, AlertsInChineseBeforeTheUpdateDialogAndLogsTheDetail) {
  using service::TransportFailure;
  const FailureCase cases[] = {
      {TransportFailure::kNoConnection, "error 無法連線至憑證服務，請確認網路連線是否正常。"},
      {TransportFailure::kTimeout, "error 連線至憑證服務逾時，請稍後再試。"},
      {TransportFailure::kUntrustedCertificate, "error 憑證服務的伺服器憑證未受信任，已中止連線。"},
      {TransportFailure::kOther, "error 與憑證服務連線時發生錯誤，請稍後再試。"},
  };
  for (const FailureCase& c : cases) {
    testing::ScriptedPlatform platform;
    platform.serveUiQueueInModalLoops();
    testing::ScriptedTransport transport;
    AppDelegate app(platform, transport, kBases);
    transport.fail("Timeout was reached: Operation timed out after 10001 milliseconds", c.kind);
    app.applicationDidFinishLaunching();
    EXPECT_TRUE(platform.boxes().empty()) << c.alert;
    EXPECT_EQ(platform.queuedUiTasks(), 2u);

    platform.expectAlert(c.alert);
    platform.expectBox({.message = "", .buttons = std::vector<std::string>{"確定"}});
    platform.runUiQueue();
    EXPECT_EQ(platform.exitStatus(), 0);
    EXPECT_EQ(
        platform.logLines(),
        (std::vector<std::string>{
            "data ", "error Timeout was reached: Operation timed out after 10001 milliseconds"}));
  }
}

// Once asked, a box serves the UI queue as the real program does: a message queued before a box
// shows before it, while a box shown by a queued task holds back the tasks behind it.
TEST_F(AppFixture, ScriptedBoxServesTheUiQueueLikeTheProgram) {
  app.alertMessage("queued before");
  platform.expectAlert("queued before");
  platform.expectBox({.message = "outer"});
  MessageBox outer;
  outer.message = "outer";
  platform.runModal(outer);
  EXPECT_EQ(platform.queuedUiTasks(), 0u);

  app.alertMessage("first");
  app.alertMessage("second");
  platform.expectAlert("first");
  platform.expectAlert("second");
  platform.runUiQueue();
  ASSERT_EQ(platform.boxes().size(), 4u);
  EXPECT_EQ(platform.boxes()[2].message, "first");
  EXPECT_EQ(platform.boxes()[3].message, "second");
}

TEST_F(AppFixture, VerVerifyAcceptsOnlyTheExactBuiltInVersion) {
  EXPECT_TRUE(app.VerVerify("1.0.18.1217"));
  EXPECT_FALSE(platform.exitStatus().has_value());

  platform.expectBox({.message = "",
                      .buttons = std::vector<std::string>{"確定"},
                      .while_shown = [](ViewController* accessory) {
                        EXPECT_EQ(static_cast<VerDetect*>(accessory)->caption.text(),
                                  kNewVersionText.source);
                      }});
  EXPECT_FALSE(app.VerVerify("1.0.18.1217 "));
  EXPECT_EQ(platform.exitStatus(), 0);
}

struct TitleCase {
  std::vector<std::string> arguments;
  std::string title;
};

TEST(WindowTitle, MarksOnlyTestMode) {
  const std::string plain = "ORV證劵軟體憑證工具 1.0.18.1217";
  const TitleCase cases[] = {
      {{kProgram}, plain},
      {{kProgram, "test"}, plain + "     *****測試*****"},
      {{kProgram, "Test"}, plain},
      {{kProgram, "notrenew", "test"}, plain},
      {{kProgram, "test", "notrenew"}, plain + "     *****測試*****"},
  };
  for (const TitleCase& c : cases) {
    testing::ScriptedPlatform platform;
    platform.setArguments(c.arguments);
    mainWindowController window(platform);
    window.windowDidLoad();
    EXPECT_EQ(platform.titles(), std::vector<std::string>{c.title}) << c.arguments.size();
  }
}

TEST(Hyperlink, CarriesTheLinkAttributesOverTheWholeText) {
  const AttributedText link = hyperlinkFromString("visible", "https://a.example/p?q=1");
  EXPECT_EQ(link.text, "visible");
  EXPECT_EQ(link.link, "https://a.example/p?q=1");
  EXPECT_EQ(link.colour, "blue");
  EXPECT_TRUE(link.underline);
  EXPECT_EQ(link.font_family, "Lucida Grande");
  EXPECT_EQ(link.font_size, 14);
}

TEST_F(AppFixture, AlertMessageFromAWorkerReturnsAtOnceAndShowsOnTheUiThread) {
  std::thread worker([this] {
    app.alertMessage("first\nline two");
    app.alertMessage("second");
  });
  worker.join();
  EXPECT_TRUE(platform.boxes().empty()) << "nothing may be shown off the UI thread";
  EXPECT_EQ(platform.queuedUiTasks(), 2u);

  platform.expectAlert("first\nline two");
  platform.expectAlert("second");
  platform.runUiQueue();
}

TEST_F(AppFixture, InstantiatesEachViewByIdentifierAnew) {
  for (std::string_view id : {kAgreementViewId, kAssignPfxInfoViewId, kCheckCertBoxViewId,
                              kVerDetectViewId, kFaqViewId, kAnnounceViewId}) {
    const auto first = app.instantiateControllerWithIdentifier(id);
    const auto second = app.instantiateControllerWithIdentifier(id);
    ASSERT_NE(first, nullptr) << id;
    EXPECT_EQ(first->identifier(), id);
    EXPECT_NE(first.get(), second.get());
  }
  EXPECT_EQ(app.instantiateControllerWithIdentifier("NOSUCHVIEW"), nullptr);

  // The update view's loading step has already built its link.
  const auto update = app.instantiateControllerWithIdentifier(kVerDetectViewId);
  EXPECT_EQ(static_cast<VerDetect&>(*update).urldetect.text(), kProductionHome);
}

}  // namespace
}  // namespace orv::app
