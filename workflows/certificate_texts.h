// SPDX-License-Identifier: Apache-2.0
// The texts the certificate views show for what the RA service holds: status texts by status
// code and the device of a mobile-app certificate.
#ifndef ORV_WORKFLOWS_CERTIFICATE_TEXTS_H
#define ORV_WORKFLOWS_CERTIFICATE_TEXTS_H

#include <string>
#include <string_view>
#include <vector>

#include "app/translation.h"
#include "service/cert_ops.h"

namespace orv::workflows {

inline constexpr app::TextId kNoCertificateText = app::MarkText("CertificateTexts", "找不到憑證");
inline constexpr app::TextId kNoneText = app::MarkText("CertificateTexts", "無");

// The row labels of the certificate tables. Both state rows show the state of the account's
// certificate at the service: 客戶端 is the check's, whose other rows are the file's values.
inline constexpr app::TextId kAccountLabel = app::MarkText("CertificateTable", "身分證字號");
inline constexpr app::TextId kSerialLabel = app::MarkText("CertificateTable", "憑證序號");
inline constexpr app::TextId kNotBeforeLabel = app::MarkText("CertificateTable", "憑證效期(開始)");
inline constexpr app::TextId kNotAfterLabel = app::MarkText("CertificateTable", "憑證效期(終止)");
inline constexpr app::TextId kDeviceLabel = app::MarkText("CertificateTable", "裝置");
inline constexpr app::TextId kServiceStateLabel =
    app::MarkText("CertificateTable", "憑證狀態(主機端)");
inline constexpr app::TextId kFileStateLabel =
    app::MarkText("CertificateTable", "憑證狀態(客戶端)");

// TableLabels is |labels| in the interface language, in order.
std::vector<std::string> TableLabels(std::initializer_list<app::TextId> labels);

// AccountStatusText is what the status and repair views show for the account's own record:
// "有效憑證" for 0, "憑證申請成功，等待CA傳回憑證" for 10, "憑證即將過期" for 31, and the status
// field as received for any other code.
std::string AccountStatusText(const service::CertRecord& record);

// MobileStatusText is the same for a mobile-app record, which has no text for 10.
std::string MobileStatusText(const service::CertRecord& record);

// DeviceText names the device of a mobile-app certificate from the part of |common_name| after
// "::" ("ID::IP..." is an iPhone). The first code of the table that occurs anywhere in that part
// wins; no "::", or none of the codes, gives an empty text.
std::string DeviceText(std::string_view common_name);

}  // namespace orv::workflows

#endif  // ORV_WORKFLOWS_CERTIFICATE_TEXTS_H
