// SPDX-License-Identifier: Apache-2.0
// The scripted platform and transport must fail a test that leaves an answer unused, meets a
// dialog or request it did not expect, or leaves a message queued; otherwise a controller that
// skips or adds a dialog would pass unnoticed.
#include "testing/scripted_platform.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "testing/scripted_transport.h"

namespace orv::app::testing {
namespace {

TEST(ScriptedPlatform, FailsOnAnAnswerLeftUnused) {
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedPlatform platform;
        platform.expectAlert("never shown");
      },
      "never shown");
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedPlatform platform;
        platform.expectPanel({});
      },
      "chooser never shown");
}

TEST(ScriptedPlatform, FailsOnAnUnexpectedDialog) {
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedPlatform platform;
        platform.runModal({.message = "surprise"});
      },
      "unexpected message box");
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedPlatform platform;
        platform.runOpenPanel({});
      },
      "unexpected chooser");
}

TEST(ScriptedPlatform, FailsOnAWrongTextOrButtons) {
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedPlatform platform;
        platform.expectAlert("expected");
        platform.runModal({.message = "other", .style = AlertStyle::kInformational});
      },
      "other");
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedPlatform platform;
        platform.expectBox({.message = "m", .buttons = std::vector<std::string>{"否", "是"}});
        platform.runModal({.message = "m", .buttons = {"是", "否"}});
      },
      "buttons of");
}

TEST(ScriptedPlatform, FailsOnAMessageLeftQueued) {
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedPlatform platform;
        platform.postToUiThread([] {});
      },
      "left queued");
}

TEST(ScriptedTransport, FailsOnAnUnexpectedRequestOrAReplyLeftUnused) {
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedTransport transport;
        transport.sendRequest("https://x.example/", "a=1", service::kRequestTimeout);
      },
      "unexpected request");
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedTransport transport;
        transport.reply("0");
      },
      "never requested");
}

}  // namespace
}  // namespace orv::app::testing
