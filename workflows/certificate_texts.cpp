// SPDX-License-Identifier: Apache-2.0
#include "workflows/certificate_texts.h"

#include <array>
#include <utility>

namespace orv::workflows {
namespace {

// Tested in this order; the first code found anywhere in the device part wins.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kDevices{{
    {"TV", "TV"},
    {"IP", "iPhone"},
    {"IA", "iPad"},
    {"AP", "AndroidPhone"},
    {"AA", "AndroidPad"},
    {"WP", "WindowsPhone"},
}};

}  // namespace

std::vector<std::string> TableLabels(std::initializer_list<app::TextId> labels) {
  std::vector<std::string> texts;
  texts.reserve(labels.size());
  for (const app::TextId& label : labels) texts.push_back(app::Translate(label));
  return texts;
}

std::string AccountStatusText(const service::CertRecord& record) {
  switch (record.State()) {
    case service::CertState::kValid:
      return app::Translate("CertificateTexts", "有效憑證");
    case service::CertState::kWaitingForCa:
      return app::Translate("CertificateTexts", "憑證申請成功，等待CA傳回憑證");
    case service::CertState::kAboutToExpire:
      return app::Translate("CertificateTexts", "憑證即將過期");
    default:
      return record.status;
  }
}

std::string MobileStatusText(const service::CertRecord& record) {
  switch (record.State()) {
    case service::CertState::kValid:
      return app::Translate("CertificateTexts", "有效憑證");
    case service::CertState::kAboutToExpire:
      return app::Translate("CertificateTexts", "憑證即將過期");
    default:
      return record.status;
  }
}

std::string DeviceText(std::string_view common_name) {
  const std::size_t separator = common_name.find("::");
  if (separator == std::string_view::npos) {
    return {};
  }
  std::string_view device = common_name.substr(separator + 2);
  device = device.substr(0, device.find("::"));
  for (const auto& [code, text] : kDevices) {
    if (device.find(code) != std::string_view::npos) {
      return std::string(text);
    }
  }
  return {};
}

}  // namespace orv::workflows
