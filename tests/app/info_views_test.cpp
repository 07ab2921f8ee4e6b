// SPDX-License-Identifier: Apache-2.0
// The information views: the FAQ window, the announcement pane and the environment-detection page.
#include "app/info_views.h"

#include <gtest/gtest.h>

#include <string>

#include "app/main_controller.h"
#include "app_fixture.h"

namespace orv::app {
namespace {

constexpr char kNews[] = "/APRAWEB/SystemNews_AP.jsp";

TEST(AnnouncementAddress, FollowsTheServiceMode) {
  const struct {
    std::vector<std::string> arguments;
    std::string url;
  } cases[] = {
      {{"/usr/bin/orv-certtool"}, kBases.production + kNews},
      {{"/usr/bin/orv-certtool", "test"}, kBases.test + kNews},
  };
  for (const auto& c : cases) {
    testing::ScriptedPlatform platform;
    testing::ScriptedTransport transport;
    AppDelegate app(platform, transport, kBases);
    platform.setArguments(c.arguments);
    transport.reply("1.0.18.1217,https://faq.example/");
    app.applicationDidFinishLaunching();
    mainController main(app);

    main.showAnnounce();
    EXPECT_EQ(main.announce.webview.url(), c.url);
    EXPECT_EQ(main.announce.webview.loadCount(), 1);
    main.showEnvDetect();
    main.showAnnounce();
    EXPECT_EQ(main.announce.webview.loadCount(), 2) << "each showing loads anew";
    main.showAnnounce();
    EXPECT_EQ(main.announce.webview.loadCount(), 2) << "an already visible pane stays";
  }
}

TEST_F(AppFixture, FaqWindowLoadsTheAddressFromTheVersionReplyAtEveryShowing) {
  transport.reply("1.0.18.1217,https://www.orv.example/faq?x=1\r\n");
  app.applicationDidFinishLaunching();
  mainController main(app);

  main.faqButton.press();
  ASSERT_EQ(platform.openWindows().size(), 1u);
  auto& faq =
      static_cast<FAQViewController&>(const_cast<ViewController&>(*platform.openWindows().front()));
  EXPECT_EQ(faq.webview.url(), "https://www.orv.example/faq?x=1");
  faq.closeButton.press();
  EXPECT_TRUE(platform.openWindows().empty());
  main.showFAQ();
  EXPECT_EQ(faq.webview.loadCount(), 2);
}

TEST_F(AppFixture, FaqWindowLoadsNothingForAnEmptyOrBrokenAddress) {
  for (const char* reply :
       {"1.0.18.1217,", "1.0.18.1217,not an address", "1.0.18.1217,javascript:alert(1)"}) {
    AppDelegate launched(platform, transport, kBases);
    transport.reply(reply);
    launched.applicationDidFinishLaunching();
    FAQViewController faq(launched);
    platform.showWindow(faq);
    EXPECT_EQ(faq.webview.loadCount(), 0) << reply;
    platform.closeWindow(faq);
  }
}

TEST(LoadableAddress, AcceptsOnlyWebAddresses) {
  EXPECT_TRUE(IsLoadableAddress("https://a.example/faq.html"));
  EXPECT_TRUE(IsLoadableAddress("HTTP://a.example"));
  EXPECT_FALSE(IsLoadableAddress(""));
  EXPECT_FALSE(IsLoadableAddress("https://a.example/f aq"));
  EXPECT_FALSE(IsLoadableAddress("://a.example"));
  EXPECT_FALSE(IsLoadableAddress("https:"));
  EXPECT_FALSE(IsLoadableAddress("file:///etc/passwd"));
  EXPECT_FALSE(IsLoadableAddress("https://a.example/<script>"));
}

TEST_F(AppFixture, EnvironmentPageLoadsFromTheResourcesAtEverySelection) {
  platform.setResourceFolder("/opt/ORV Tool/share");
  platform.files()["/opt/ORV Tool/share/EnvDetect/index.html"] = "<html></html>";
  mainController main(app);

  main.envDetectButton.press();
  EXPECT_EQ(main.detect_webview.url(), "file:///opt/ORV%20Tool/share/EnvDetect/index.html");
  EXPECT_FALSE(main.detect_view.hidden());
  main.showEnvDetect();
  EXPECT_EQ(main.detect_webview.loadCount(), 2);
}

// The page is Chinese unless its address asks for English; the Chinese address stays as it was.
TEST_F(AppFixture, EnvironmentPageIsAskedForInTheInterfaceLanguage) {
  const struct {
    const char* language;
    const char* url;
  } cases[] = {
      {"zh-TW", "file:///opt/orv/share/orv-certtool/EnvDetect/index.html"},
      {"en", "file:///opt/orv/share/orv-certtool/EnvDetect/index.html?lang=en"},
  };
  platform.files()["/opt/orv/share/orv-certtool/EnvDetect/index.html"] = "<html></html>";
  for (const auto& c : cases) {
    platform.setInterfaceLanguage(c.language);
    mainController main(app);
    main.envDetectButton.press();
    EXPECT_EQ(main.detect_webview.url(), c.url) << c.language;
  }
}

TEST_F(AppFixture, MissingEnvironmentPageLoadsNothingButShowsThePane) {
  mainController main(app);
  main.showEnvDetect();
  EXPECT_EQ(main.detect_webview.loadCount(), 0);
  EXPECT_FALSE(main.detect_view.hidden());
  ASSERT_EQ(platform.logLines().size(), 1u);
}

TEST(FileAddress, EncodesWhatNeedsIt) {
  EXPECT_EQ(FileUrl("/a/b-c_d.e~f/index.html"), "file:///a/b-c_d.e~f/index.html");
  EXPECT_EQ(FileUrl("/x/#?%/y"), "file:///x/%23%3F%25/y");
  EXPECT_EQ(FileUrl("/使用者"), "file:///%E4%BD%BF%E7%94%A8%E8%80%85");
}

}  // namespace
}  // namespace orv::app
