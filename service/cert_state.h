// SPDX-License-Identifier: Apache-2.0
// The state of a certificate: the status codes the RA service reports for a record, and the
// tool's own states beside them. The service may report a code the tool has no name for (12, for
// one); the type holds any value, so such a code passes through unchanged.
#ifndef ORV_SERVICE_CERT_STATE_H
#define ORV_SERVICE_CERT_STATE_H

namespace orv::service {

enum class CertState : long long {
  kNone = -1,  // the query failed or listed no record
  kValid = 0,
  kWaitingForCa = 10,  // the application was accepted; the CA has not returned the certificate
  kInvalid = 20,
  kExpired = 30,
  kAboutToExpire = 31,
  kNoCertificate = 40,  // the service holds no certificate (its result code 66521)
};

// StateOfStatus reads a record's status code as a state.
constexpr CertState StateOfStatus(long long status) { return static_cast<CertState>(status); }

// StatusNumber is the number the state stands for, as the diagnostic log lines print it.
constexpr long long StatusNumber(CertState state) { return static_cast<long long>(state); }

}  // namespace orv::service

#endif  // ORV_SERVICE_CERT_STATE_H
