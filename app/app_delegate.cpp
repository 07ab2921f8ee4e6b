#include "app/app_delegate.h"

#include <algorithm>
#include <utility>

#include "app/info_views.h"
#include "app/prompt_sheets.h"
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

bool AnyArgumentContains(const std::vector<std::string>& arguments, std::string_view word) {
  return std::any_of(arguments.begin(), arguments.end(), [word](const std::string& argument) {
    return argument.find(word) != std::string::npos;
  });
}

}  // namespace

AppDelegate::AppDelegate(Platform& platform, service::Transport& transport,
                         service::ServiceBases bases)
    : platform_(platform), transport_(transport), bases_(std::move(bases)) {}

bool IsTestMode(const std::vector<std::string>& arguments) {
  return arguments.size() >= 2 && arguments[1] == kTestArgument;
}

std::string WindowTitle(const std::vector<std::string>& arguments) {
  std::string title = "ORV證劵軟體憑證工具 " + std::string(kBuiltInVersion);
  if (IsTestMode(arguments)) {
    title += "     *****測試*****";
  }
  return title;
}

void mainWindowController::windowDidLoad() {
  platform_.setWindowTitle(WindowTitle(platform_.arguments()));
}

void AppDelegate::applicationDidFinishLaunching() {
  const std::vector<std::string> arguments = platform_.arguments();
  if (IsTestMode(arguments)) {
    isDemo_ = true;
  }

  const service::HttpReply reply =
      transport_.sendSynchronousRequest(serviceUrl(service::kVersionInfoPath), "");
  const std::string text = VersionReplyText(reply);
  const bool transport_failed = !reply.Arrived();
  platform_.log("data " + text);
  platform_.log("error " + (transport_failed ? reply.error : std::string("(null)")));
  if (transport_failed) {
    alertMessage("error " + reply.error);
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
  MessageBox dialog;
  dialog.style = AlertStyle::kWarning;
  dialog.buttons = {"確定"};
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

int AppDelegate::querycertstate() {
  return service::QueryCertState(transport_, serviceUrl(service::kProxyPath), acc_);
}

bool AppDelegate::opencertstatus() {
  return service::OpenCertStatus(transport_, serviceUrl(service::kProxyPath), acc_);
}

std::unique_ptr<ViewController> AppDelegate::instantiateControllerWithIdentifier(
    std::string_view identifier) {
  std::unique_ptr<ViewController> view;
  if (identifier == kAgreementViewId) {
    view = std::make_unique<AgreementViewController>(*this);
  } else if (identifier == kAssignPfxInfoViewId) {
    view = std::make_unique<AssignPFXInfoViewController>(*this);
  } else if (identifier == kCheckCertBoxViewId) {
    view = std::make_unique<CheckCertBoxViewController>(*this);
  } else if (identifier == kVerDetectViewId) {
    view = std::make_unique<VerDetect>(bases_);
  } else if (identifier == kFaqViewId) {
    view = std::make_unique<FAQViewController>(*this);
  } else if (identifier == kAnnounceViewId) {
    view = std::make_unique<AnnounceViewController>(*this);
  }
  if (view) {
    view->viewDidLoad();
  }
  return view;
}

AttributedText hyperlinkFromString(const std::string& text, const std::string& address) {
  AttributedText link;
  link.text = text;
  link.link = address;
  link.colour = "blue";
  link.underline = true;
  link.font_family = "Lucida Grande";
  link.font_size = 14;
  return link;
}

void VerDetect::setHyperlinkWithTextField(Label& field) const {
  const std::string address =
      service::ServiceUrl(bases_, /*test_mode=*/false, service::kRaHomePath);
  field.setSelectable(true);
  field.setAttributedText(hyperlinkFromString(address, address));
}

}  // namespace orv::app
