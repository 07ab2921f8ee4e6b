// SPDX-License-Identifier: Apache-2.0
// The certificate operations on the proxy endpoint: "querycert" (account and mobile forms),
// "applycert", "renewcert" and "fetchcert", with their bodies and readers.
#ifndef ORV_SERVICE_CERT_OPS_H
#define ORV_SERVICE_CERT_OPS_H

#include <optional>
#include <string>
#include <vector>

#include "service/cert_query.h"
#include "service/cert_state.h"
#include "service/transport.h"

namespace orv::service {

// The code a reader gives for a reply that lacks the fields it takes: the crypto library's
// malformed-data code (TQ_ERR_BAD_DATA), so the workflows show one number for malformed data.
inline constexpr long kMalformedReplyCode = 5045;

// CertRecord is one record line of a "querycert" reply.
struct CertRecord {
  std::string id;           // certificate identifier (certID)
  std::string status;       // status code as received, decimal text
  std::string serial;       // serial number, hexadecimal text
  std::string common_name;  // subject common name ("ID::device" for mobile certificates)
  std::string not_before;   // start of validity, without any fraction of a second
  std::string not_after;    // end of validity, without any fraction of a second

  // State returns the certificate state |status| reads as.
  CertState State() const;
};

// CertQuery is a "querycert" reply that could be read: its result code and, when the code is 0,
// its N records in order (none when N is 0 or less).
struct CertQuery {
  long code = 0;
  std::vector<CertRecord> records;

  bool NoCertificate() const;  // the service holds no matching certificate (66521)
};

// The result of "applycert", "renewcert" and "fetchcert": the result code and, when it is 0,
// field 2 (the application identifier, or the certificate as Base64 text).
struct ServiceResult {
  long code = kMalformedReplyCode;
  std::string value;

  bool Succeeded() const { return code == 0; }
};

// Request bodies (those of "querycert" are in cert_query.h). The account, the certificate
// identifier, pid and appid are inserted as they stand; the certificate request (Base64 of the
// DER PKCS#10) is percent-encoded.
std::string ApplyCertBody(const std::string& account, const std::string& pid,
                          const std::string& csr_base64);
std::string RenewCertBody(const std::string& account, const std::string& cert_id,
                          const std::string& csr_base64);
std::string FetchCertBody(const std::string& app_id);

// AdministrativeCode returns the four-digit administrative code sent as admkey1 (a build setting,
// ORV_ADMIN_CODE).
std::string AdministrativeCode();

// ReadCertQueryReply reads a "querycert" reply by lines. It returns std::nullopt, so that the
// action ends without a result, when there is no text, when a success header lacks its count
// (field 2), when fewer than N record lines follow, or when a record line lacks a position read
// (13 fields on line 1, 12 on the others). A reply with a code other than 0 has no records.
std::optional<CertQuery> ReadCertQueryReply(const HttpReply& reply);

// ReadResultReply reads an "applycert", "renewcert" or "fetchcert" reply as one record. A reply
// without text, an empty one, or a success reply with fewer than three fields gives
// kMalformedReplyCode; any other code is the service's.
ServiceResult ReadResultReply(const HttpReply& reply);

// The operations: each sends its body to |proxy_url| through |transport| and reads the reply.
std::optional<CertQuery> QueryCert(Transport& transport, const std::string& proxy_url,
                                   const std::string& account);
std::optional<CertQuery> QueryMobileCert(Transport& transport, const std::string& proxy_url,
                                         const std::string& account);
ServiceResult ApplyCert(Transport& transport, const std::string& proxy_url,
                        const std::string& account, const std::string& pid,
                        const std::string& csr_base64);
ServiceResult RenewCert(Transport& transport, const std::string& proxy_url,
                        const std::string& account, const std::string& cert_id,
                        const std::string& csr_base64);
ServiceResult FetchCert(Transport& transport, const std::string& proxy_url,
                        const std::string& app_id);

}  // namespace orv::service

#endif  // ORV_SERVICE_CERT_OPS_H
