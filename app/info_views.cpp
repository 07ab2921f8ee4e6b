// SPDX-License-Identifier: Apache-2.0
#include "app/info_views.h"

#include <string_view>

#include "app/ascii_case.h"
#include "base/percent_encoding.h"
#include "service/endpoints.h"

namespace orv::app {
namespace {

bool IsSchemeCharacter(char c, bool first) {
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (first) {
    return letter;
  }
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool IsForbiddenInAddress(unsigned char c) {
  return c <= 0x20 || c == 0x7f ||
         std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool IsLoadableAddress(const std::string& address) {
  const std::size_t colon = address.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) {
    return false;
  }
  for (std::size_t i = 0; i < colon; ++i) {
    if (!IsSchemeCharacter(address[i], i == 0)) {
      return false;
    }
  }
  for (char c : address) {
    if (IsForbiddenInAddress(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  // The address comes from the service; only web pages belong in the FAQ window.
  const std::string scheme = AsciiLowerCase(address.substr(0, colon));
  return scheme == "https" || scheme == "http";
}

std::string FileUrl(const std::string& path) {
  // The slashes stay: they separate the address's segments as they separate the path's folders.
  return "file://" + base::PercentEncode(path, "/");
}

std::optional<std::string> EnvDetectPageUrl(const Platform& platform) {
  const std::string path = platform.resourceFolder() + "/EnvDetect/index.html";
  if (!platform.fileExists(path)) {
    return std::nullopt;
  }
  // The page speaks Chinese unless asked otherwise, so the Chinese address stays as it was.
  return FileUrl(path) + (platform.interfaceLanguage() == "en" ? "?lang=en" : "");
}

FAQViewController::FAQViewController(AppDelegate& app) : app_(app) {
  closeButton.setAction([this] { closeFAQView(); });
}

void FAQViewController::viewWillAppear() {
  const std::string& address = app_.getUrlFAQ();
  if (IsLoadableAddress(address)) {
    webview.load(address);
  }
}

void FAQViewController::closeFAQView() { app_.platform().closeWindow(*this); }

AnnounceViewController::AnnounceViewController(AppDelegate& app) : app_(app) {}

void AnnounceViewController::viewWillAppear() { webview.load(app_.serviceUrl(service::kNewsPath)); }

}  // namespace orv::app
