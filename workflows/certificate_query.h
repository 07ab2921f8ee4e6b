// SPDX-License-Identifier: Apache-2.0
// The account form of "querycert" as the status and repair panes read it.
#ifndef ORV_WORKFLOWS_CERTIFICATE_QUERY_H
#define ORV_WORKFLOWS_CERTIFICATE_QUERY_H

#include <optional>
#include <string>

#include "app/app_delegate.h"
#include "service/cert_ops.h"

namespace orv::workflows {

// AccountQuery is the outcome of one account query: the service's result code and, when it is 0
// and the reply lists records, the last record (the one the panes show).
struct AccountQuery {
  long code = service::kMalformedReplyCode;
  std::optional<service::CertRecord> last;
};

// QueryAccountCertificate asks the service for |account|'s certificate records. Every record's
// identifier goes to the shared state's certID in turn, so it ends holding the last one's. A reply
// that does not arrive or cannot be read gives the malformed-data code 5045, so the user learns
// that the query did not work.
AccountQuery QueryAccountCertificate(app::AppDelegate& app, const std::string& account);

// ResultCode is the code of a query that may have no readable reply (5045 then).
long ResultCode(const std::optional<service::CertQuery>& query);

}  // namespace orv::workflows

#endif  // ORV_WORKFLOWS_CERTIFICATE_QUERY_H
