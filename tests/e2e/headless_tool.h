// SPDX-License-Identifier: Apache-2.0
// The tool without a window: the real main view and certificate panes on the scripted platform,
// with real files and the local wall clock, talking HTTPS to a running orv-rasim through
// libcurl. Shared by the end-to-end tests and by the helper program they kill mid-application.
#ifndef ORV_TESTS_E2E_HEADLESS_TOOL_H
#define ORV_TESTS_E2E_HEADLESS_TOOL_H

#include <chrono>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/main_controller.h"
#include "app/prompt_sheets.h"
#include "service/curl_transport.h"
#include "testing/scripted_platform.h"
#include "workflows/certificate_workflows.h"

namespace orv::e2e {

inline constexpr char kAgreementTitle[] = "ORV證劵CA憑證申請同意書";
inline constexpr char kDownloadTitle[] = "憑證下載";
inline constexpr char kCheckTitle[] = "檢查憑證功能";

// OperationRecorder passes every request on to the real transport and notes its operation, so a
// test can tell "applycert" from "renewcert" without reading the wire; it can also lose one
// request as a dropped connection would. The worker thread sends too, hence the lock.
class OperationRecorder : public service::ForwardingTransport {
 public:
  using ForwardingTransport::ForwardingTransport;

  // dropNext makes the next request whose body holds |part| go unanswered, unsent.
  void dropNext(std::string part) {
    const std::lock_guard lock(mutex_);
    dropped_part_ = std::move(part);
  }

  std::vector<std::string> operations() const {
    const std::lock_guard lock(mutex_);
    return operations_;
  }

 private:
  void note(const std::string& body) {
    const std::string key = "operation=";
    const std::size_t start = body.find(key);
    if (start == std::string::npos) {
      return;
    }
    const std::size_t value = start + key.size();
    const std::lock_guard lock(mutex_);
    operations_.push_back(body.substr(value, body.find('&', value) - value));
  }

  service::HttpReply around(const std::string& body,
                            const std::function<service::HttpReply()>& pass_on) override {
    note(body);
    if (takeDrop(body)) {
      service::HttpReply lost;
      lost.error = "dropped by the test";
      lost.failure = service::TransportFailure::kNoConnection;
      return lost;
    }
    return pass_on();
  }

  bool takeDrop(const std::string& body) {
    const std::lock_guard lock(mutex_);
    if (dropped_part_.empty() || body.find(dropped_part_) == std::string::npos) {
      return false;
    }
    dropped_part_.clear();
    return true;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> operations_;
  std::string dropped_part_;
};

// LocalNow is the machine's local wall-clock time: the service writes validity times in it.
inline std::chrono::local_seconds LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  using namespace std::chrono;
  const local_days day{year{parts.tm_year + 1900} / (parts.tm_mon + 1) / parts.tm_mday};
  return day + hours{parts.tm_hour} + minutes{parts.tm_min} + seconds{parts.tm_sec};
}

// HeadlessTool wires the controllers together as the program does. |platform| must outlive it.
struct HeadlessTool {
  HeadlessTool(app::testing::ScriptedPlatform& platform, const std::string& base_url,
               const std::string& ca_file)
      : curl(ca_file), transport(curl), app(platform, transport, {base_url, base_url}) {
    platform.useRealFiles();
    platform.setNow(LocalNow());
  }

  // logIn types the account and password and presses the login button, which shows the status
  // pane and so runs its queries.
  void logIn(const std::string& account, const std::string& password) {
    main.account.setText(account);
    main.pass.setText(password);
    main.loginButton.press();
  }

  service::CurlTransport curl;
  OperationRecorder transport;
  app::AppDelegate app;
  app::mainController main{app};
  workflows::CertificateWorkflows workflows{app, main};
};

// The boxes of an application and a repair, answered as a customer would.
inline void ExpectAgreement(app::testing::ScriptedPlatform& platform) {
  platform.expectBox({.message = kAgreementTitle,
                      .buttons = std::vector<std::string>{"取消", "我同意"},
                      .answer = app::kSecondButton});
}

inline void ExpectDownloadBox(app::testing::ScriptedPlatform& platform,
                              const std::string& export_base, const std::string& password) {
  platform.expectBox({.message = kDownloadTitle,
                      .buttons = std::vector<std::string>{"取消", "確定"},
                      .answer = app::kSecondButton,
                      .while_shown = [export_base, password](app::ViewController* view) {
                        auto& prompt = dynamic_cast<app::AssignPFXInfoViewController&>(*view);
                        prompt.filepath.setText(export_base);
                        prompt.filepass.setText(password);
                        prompt.confirmPass.setText(password);
                      }});
}

inline void ExpectCheckBox(app::testing::ScriptedPlatform& platform, const std::string& pfx_path,
                           const std::string& password) {
  platform.expectBox({.message = kCheckTitle,
                      .buttons = std::vector<std::string>{"取消", "確定"},
                      .answer = app::kSecondButton,
                      .while_shown = [pfx_path, password](app::ViewController* view) {
                        auto& prompt = dynamic_cast<app::CheckCertBoxViewController&>(*view);
                        prompt.checkcert_box_path.setText(pfx_path);
                        prompt.checkcert_box_pass.setText(password);
                      }});
}

}  // namespace orv::e2e

#endif  // ORV_TESTS_E2E_HEADLESS_TOOL_H
