// SPDX-License-Identifier: Apache-2.0
#include "app/app_delegate.h"

#include <algorithm>
#include <utility>

#include "app/controller_factory.h"
#include "app/ver_detect.h"
#include "service/account_ops.h"
#include "service/reply_frame.h"

namespace orv::app {
namespace {

constexpr std::string_view kTestArgument = "test";
constexpr std::string_view kNoRenewArgument = "notrenew";

// VersionReplyText returns the version reply as text with every CR and LF removed; a missing or
// malformed reply is empty.
std::string VersionReplyText(const service::HttpReply& reply) {
  std::string text = service::ReplyText(reply).value_or(std::string());
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

// TransportFailureText tells the user in their words why the version request brought no reply;
// the diagnostic log keeps the transport's own description.
std::string TransportFailureText(service::TransportFailure failure) {
  switch (failure) {
    case service::TransportFailure::kNoConnection:
      return Translate("AppDelegate", "無法連線至憑證服務，請確認網路連線是否正常。");
    case service::TransportFailure::kTimeout:
      return Translate("AppDelegate", "連線至憑證服務逾時，請稍後再試。");
    case service::TransportFailure::kUntrustedCertificate:
      return Translate("AppDelegate", "憑證服務的伺服器憑證未受信任，已中止連線。");
    default:
      return Translate("AppDelegate", "與憑證服務連線時發生錯誤，請稍後再試。");
  }
}

bool AnyArgumentContains(const std::vector<std::string>& arguments, std::string_view word) {
  return std::any_of(arguments.begin(), arguments.end(), [word](const std::string& argument) {
    return argument.find(word) != std::string::npos;
  });
}

}  // namespace

AppDelegate::AppDelegate(Platform& platform, service::Transport& transport,
                         service::ServiceBases bases)
    : platform_(platform),
      transport_(transport),
      bases_(std::move(bases)),
      // Known from the start: a login typed before the launch has run must reach the test
      // service too.
      isDemo_(IsTestMode(platform.arguments())) {}

bool IsTestMode(const std::vector<std::string>& arguments) {
  return arguments.size() >= 2 && arguments[1] == kTestArgument;
}

std::string WindowTitle(const std::vector<std::string>& arguments) {
  std::string title =
      Translate("AppDelegate", "ORV證劵軟體憑證工具") + " " + std::string(kBuiltInVersion);
  if (IsTestMode(arguments)) {
    title += Translate("AppDelegate", "     *****測試*****");
  }
  return title;
}

void AppDelegate::applicationDidFinishLaunching() {
  const std::vector<std::string> arguments = platform_.arguments();
  isDemo_ = IsTestMode(arguments);

  const service::HttpReply reply =
      transport_.sendSynchronousRequest(serviceUrl(service::kVersionInfoPath), "");
  const std::string text = VersionReplyText(reply);
  const bool transport_failed = !reply.Arrived();
  platform_.log("data " + text);
  platform_.log("error " + (transport_failed ? reply.error : std::string("(null)")));
  if (transport_failed) {
    alertMessage(Fill(Translate("AppDelegate", "error %1"), {TransportFailureText(reply.failure)}));
    // The alert only queues its box; the update dialog queues behind it, so the user reads what
    // went wrong before being told the tool cannot go on.
    platform_.postToUiThread([this] { VerVerify(""); });
    return;
  }

  const service::Fields fields = service::SplitAt(text, ',');
  if (fields.size() < 2) {
    VerVerify("");
    return;
  }
  UrlFAQ_ = fields[1];
  if (AnyArgumentContains(arguments, kNoRenewArgument)) {
    return;
  }
  VerVerify(fields[0]);
}

bool AppDelegate::VerVerify(const std::string& version) {
  if (version == kBuiltInVersion) {
    return true;
  }
  VerDetect update_view(bases_);
  update_view.viewDidLoad();
  // An empty version means no usable version information came: there may be no newer build.
  if (version.empty()) {
    update_view.caption.setText(Translate(kVersionUncheckedText));
  }
  MessageBox dialog;
  dialog.style = AlertStyle::kWarning;
  dialog.buttons = {Translate("AppDelegate", "確定")};
  dialog.accessory = &update_view;
  platform_.runModal(dialog);
  platform_.exitProcess(0);
  return false;
}

void AppDelegate::alertMessage(const std::string& message) {
  platform_.postToUiThread([this, message] {
    MessageBox box;
    box.message = message;
    box.style = AlertStyle::kInformational;
    platform_.runModal(box);
  });
}

std::string AppDelegate::serviceUrl(std::string_view path) const {
  return service::ServiceUrl(bases_, isDemo_, path);
}

service::CertState AppDelegate::querycertstate() {
  return service::QueryCertState(transport_, serviceUrl(service::kProxyPath), acc_);
}

bool AppDelegate::opencertstatus() {
  return service::OpenCertStatus(transport_, serviceUrl(service::kProxyPath), acc_);
}

std::unique_ptr<ViewController> AppDelegate::instantiateControllerWithIdentifier(
    std::string_view identifier) {
  return InstantiateController(*this, identifier);
}

}  // namespace orv::app
