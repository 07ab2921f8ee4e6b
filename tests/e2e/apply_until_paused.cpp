// SPDX-License-Identifier: Apache-2.0
// Runs one new certificate application of the headless tool up to the pause the worker takes
// once the service has accepted the request, prints "paused" and hangs there, so that a test can
// kill the tool between the accepted application and the written certificate file.
//
// Inputs come from the environment, so no password shows on a command line:
//   ORV_E2E_BASE_URL, ORV_E2E_CA_FILE  the service and the CA file that trusts it
//   HOME                                where the tool keeps the private-key file
//   ORV_E2E_ACCOUNT, ORV_E2E_LOGIN_PASS the login
//   ORV_E2E_EXPORT_BASE, ORV_E2E_PFX_PASS the download prompt's answers
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "headless_tool.h"

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

class PausingPlatform : public orv::app::testing::ScriptedPlatform {
 public:
  void sleepFor(std::chrono::milliseconds) override {
    std::puts("paused");
    std::fflush(stdout);
    for (;;) {
      ::pause();
    }
  }
};

}  // namespace

int main() {
  PausingPlatform platform;
  platform.setEnvironment("HOME", Env("HOME"));
  orv::e2e::HeadlessTool tool(platform, Env("ORV_E2E_BASE_URL"), Env("ORV_E2E_CA_FILE"));
  tool.logIn(Env("ORV_E2E_ACCOUNT"), Env("ORV_E2E_LOGIN_PASS"));
  if (!tool.main.isLogin()) {
    std::fputs("login failed\n", stderr);
    platform.runUiQueue();
    return EXIT_FAILURE;
  }
  orv::e2e::ExpectAgreement(platform);
  orv::e2e::ExpectDownloadBox(platform, Env("ORV_E2E_EXPORT_BASE"), Env("ORV_E2E_PFX_PASS"));
  tool.workflows.queryApply.applybutton.press();
  // Only a worker that failed before the pause gets here.
  std::fputs("the application ended before the pause\n", stderr);
  platform.runUiQueue();
  return EXIT_FAILURE;
}
