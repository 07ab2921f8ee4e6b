// The exchanges that concern the account: login, the open-service query and the certificate
// state that navigation needs.
#ifndef ORV_SERVICE_ACCOUNT_OPS_H
#define ORV_SERVICE_ACCOUNT_OPS_H

#include <string>

#include "service/transport.h"

namespace orv::service {

struct LoginOutcome {
  bool succeeded = false;
  std::string message;  // the text to show on failure
};

// Login sends the typed |account| and |password| (both URL-encoded) to |proxy_url|.
LoginOutcome Login(Transport& transport, const std::string& proxy_url, const std::string& account,
                   const std::string& password);

// OpenCertStatus tells whether |account| has the certificate service opened.
bool OpenCertStatus(Transport& transport, const std::string& proxy_url, const std::string& account);

// QueryCertState returns the state of |account|'s latest certificate record: 0, 10, 20, 30, 31
// as the service sends them, 40 when the service has no certificate, -1 when there is no state.
int QueryCertState(Transport& transport, const std::string& proxy_url, const std::string& account);

}  // namespace orv::service

#endif  // ORV_SERVICE_ACCOUNT_OPS_H
