// SPDX-License-Identifier: Apache-2.0
// The exchanges that concern the account: login, the open-service query and the certificate
// state that navigation needs.
#ifndef ORV_SERVICE_ACCOUNT_OPS_H
#define ORV_SERVICE_ACCOUNT_OPS_H

#include <string>

#include "service/cert_query.h"
#include "service/cert_state.h"
#include "service/transport.h"

namespace orv::service {

// A refused login carries the service's code and message as they came, for the client to show
// in its own words. A reply of fewer than two fields has neither: |answered| is false.
struct LoginOutcome {
  bool succeeded = false;
  bool answered = false;
  std::string code;     // the code field as sent, e.g. "8001"
  std::string message;  // the service's reason
};

// Login sends the typed |account| and |password| (both URL-encoded) to |proxy_url|.
LoginOutcome Login(Transport& transport, const std::string& proxy_url, const std::string& account,
                   const std::string& password);

// OpenCertStatus tells whether |account| has the certificate service opened. A missing reply, a
// failure code or a success reply without its second field all read as "not opened".
bool OpenCertStatus(Transport& transport, const std::string& proxy_url, const std::string& account);

// QueryCertState returns the state of |account|'s latest certificate record as the service sends
// it, kNoCertificate when the service has no certificate, kNone when there is no state. A missing
// reply, or one with fewer lines or fields than the state positions, has no state.
CertState QueryCertState(Transport& transport, const std::string& proxy_url,
                         const std::string& account);

// The request bodies. The login values are percent-encoded (a password may hold "&", "+" or
// "%"); the open-service account is inserted as it stands.
std::string LoginBody(const std::string& account, const std::string& password);
std::string OpenCertStatusBody(const std::string& account);

// The readers of the replies, as the operations above apply them.
LoginOutcome ReadLoginReply(const HttpReply& reply);
bool ReadOpenCertStatusReply(const HttpReply& reply);
CertState ReadCertStateReply(const HttpReply& reply);

}  // namespace orv::service

#endif  // ORV_SERVICE_ACCOUNT_OPS_H
