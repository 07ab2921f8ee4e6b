// SPDX-License-Identifier: Apache-2.0
// Certificate status codes and the record lines of a "querycert" reply.
#ifndef ORV_RASIM_RECORDS_H
#define ORV_RASIM_RECORDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "rasim/store.h"

namespace orv::rasim {

// Status codes as the tool reads them.
inline constexpr int kStatusValid = 0;
inline constexpr int kStatusPending = 10;
inline constexpr int kStatusInvalid = 20;
inline constexpr int kStatusExpired = 30;
inline constexpr int kStatusExpiring = 31;

// A certificate counts as about to expire in its last 30 days.
inline constexpr int64_t kExpiringWindowSeconds = 30 * 86400;

// StatusCode computes a row's status at |now|: a scenario override first, then revoked (20),
// not yet fetchable (10), expired (30), about to expire (31), valid (0).
int StatusCode(const CertRow& row, int64_t now);

// NewApplyId returns a new application identifier: 16 random upper-case hexadecimal digits, or
// an empty text when the random generator fails.
std::string NewApplyId();

// LocalTimeText writes |epoch_seconds| as local wall-clock time "YYYY-MM-DD HH:MM:SS.0".
std::string LocalTimeText(int64_t epoch_seconds);

// RecordFields gives the twelve fields of one record (see docs/rasim.md for each position).
std::vector<std::string> RecordFields(const CertRow& row, int64_t now);

// QueryReply builds the whole "querycert" reply for |rows|: the header line, then one line per
// row, the first with its extra leading field.
std::string QueryReply(const std::vector<CertRow>& rows, int64_t now);

}  // namespace orv::rasim

#endif  // ORV_RASIM_RECORDS_H
