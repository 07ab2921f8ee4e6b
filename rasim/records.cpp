// SPDX-License-Identifier: Apache-2.0
#include "rasim/records.h"

#include <ctime>

#include "base/random_hex.h"
#include "rasim/ossl.h"

namespace orv::rasim {

namespace {

const char* StatusWord(int status) {
  switch (status) {
    case kStatusValid:
      return "VALID";
    case kStatusPending:
      return "PENDING";
    case kStatusInvalid:
      return "REVOKED";
    case kStatusExpired:
      return "EXPIRED";
    case kStatusExpiring:
      return "EXPIRING";
    default:
      return "OTHER";
  }
}

std::string IssuerText(const CertRow& row) {
  X509Ptr certificate = CertificateFromDer(row.der);
  return certificate ? NameText(X509_get_issuer_name(certificate.get())) : std::string();
}

// The reply frame has no escaping: a TAB or line break inside a value would shift every field
// after it, so such characters are replaced by blanks.
std::string FieldSafe(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

int StatusCode(const CertRow& row, int64_t now) {
  if (row.forced_status) return *row.forced_status;
  if (row.revoked) return kStatusInvalid;
  if (now < row.ready_at) return kStatusPending;
  if (now >= row.not_after) return kStatusExpired;
  if (row.not_after - now <= kExpiringWindowSeconds) return kStatusExpiring;
  return kStatusValid;
}

std::string NewApplyId() { return base::RandomHex(8, base::HexCase::kUpper); }

std::string LocalTimeText(int64_t epoch_seconds) {
  time_t seconds = static_cast<time_t>(epoch_seconds);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text) + ".0";
}

std::vector<std::string> RecordFields(const CertRow& row, int64_t now) {
  int status = StatusCode(row, now);
  bool issued = status != kStatusPending;
  return {
      row.apply_id,
      row.account,
      row.kind == CertKind::kMobile ? "MOBILE" : "TWO_SIGN",
      std::to_string(status),
      StatusWord(status),
      issued ? row.serial : std::string(),
      FieldSafe(IssuerText(row)),
      std::string(),  // e-mail address: the service keeps none
      FieldSafe(row.cn),
      FieldSafe(row.subject),
      LocalTimeText(row.not_before),
      LocalTimeText(row.not_after),
  };
}

std::string QueryReply(const std::vector<CertRow>& rows, int64_t now) {
  std::string reply = "0\t查詢成功\t" + std::to_string(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    reply += '\n';
    // The first record line carries one more leading field: the number of records.
    if (i == 0) reply += std::to_string(rows.size()) + '\t';
    auto fields = RecordFields(rows[i], now);
    for (size_t f = 0; f < fields.size(); ++f) {
      if (f > 0) reply += '\t';
      reply += fields[f];
    }
  }
  return reply;
}

}  // namespace orv::rasim
