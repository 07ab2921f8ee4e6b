// SPDX-License-Identifier: Apache-2.0
#include "workflows/certificate_query.h"

#include "service/endpoints.h"

namespace orv::workflows {

long ResultCode(const std::optional<service::CertQuery>& query) {
  return query ? query->code : service::kMalformedReplyCode;
}

AccountQuery QueryAccountCertificate(app::AppDelegate& app, const std::string& account) {
  const std::optional<service::CertQuery> query =
      service::QueryCert(app.transport(), app.serviceUrl(service::kProxyPath), account);
  AccountQuery outcome;
  outcome.code = ResultCode(query);
  if (!query) {
    return outcome;
  }
  for (const service::CertRecord& record : query->records) {
    app.setCertID(record.id);
  }
  if (!query->records.empty()) {
    outcome.last = query->records.back();
  }
  return outcome;
}

}  // namespace orv::workflows
