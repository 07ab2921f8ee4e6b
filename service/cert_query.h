// SPDX-License-Identifier: Apache-2.0
// The "querycert" exchange that both the certificate list and the account's state are read
// from: its request bodies and the walk over its reply's record lines.
#ifndef ORV_SERVICE_CERT_QUERY_H
#define ORV_SERVICE_CERT_QUERY_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "service/reply_frame.h"
#include "service/transport.h"

namespace orv::service {

// The service's result code for "no certificate matches the query".
inline constexpr long kNoCertificateCode = 66521;

// Record positions of a "querycert" record line that the tool reads.
inline constexpr std::size_t kIdPosition = 0;
inline constexpr std::size_t kStatusPosition = 3;
inline constexpr std::size_t kSerialPosition = 5;
inline constexpr std::size_t kCommonNamePosition = 8;
inline constexpr std::size_t kNotBeforePosition = 10;
inline constexpr std::size_t kNotAfterPosition = 11;

// Request bodies of the account form (cn is the account) and the mobile form (cn "ACCOUNT-*").
// The account is inserted as it stands.
std::string QueryCertBody(const std::string& account);
std::string QueryMobileCertBody(const std::string& account);

// RecordLine is one record line of a "querycert" reply, read by record position: the first
// record line carries one extra leading field, which Field skips.
class RecordLine {
 public:
  RecordLine(const Fields& fields, long number) : fields_(fields), number_(number) {}

  // Field returns record |position| of the line, or nullptr when the line is too short for it.
  const std::string* Field(std::size_t position) const;

 private:
  const Fields& fields_;
  long number_;  // 1-based
};

// WalkCertQueryReply reads the header of a "querycert" reply (code, -, count N) and, when the
// code is 0, hands its N record lines to |visit| in order (none when N is 0 or less). It returns
// the result code, or std::nullopt when there is no text, when a success header lacks its count,
// when fewer than N record lines follow, or when |visit| refuses a line by returning false.
std::optional<long> WalkCertQueryReply(const HttpReply& reply,
                                       const std::function<bool(const RecordLine&)>& visit);

}  // namespace orv::service

#endif  // ORV_SERVICE_CERT_QUERY_H
