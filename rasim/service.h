// SPDX-License-Identifier: Apache-2.0
// The RA service's behaviour, independent of HTTP: each endpoint takes the request body (and
// the session cookie) and produces the answer. The server (server.cpp) only routes to it.
#ifndef ORV_RASIM_SERVICE_H
#define ORV_RASIM_SERVICE_H

#include <cstdint>
#include <functional>
#include <string>

#include "orv/version.h"
#include "rasim/ca.h"
#include "rasim/form.h"
#include "rasim/sessions.h"
#include "rasim/store.h"

namespace orv::rasim {

// The version the tool of this build has, which the service names by default.
inline constexpr const char* kBuiltInToolVersion = ORV_VERSION;

struct ServiceSettings {
  int64_t issue_delay_seconds = 0;
  int validity_days = 365;
  std::string tool_version = kBuiltInToolVersion;
  std::string faq_url;  // complete address of the FAQ page, named in the version information
  bool require_login = true;
  int64_t login_lockout_seconds = 60;  // after LoginThrottle::kMaxFailures failures; 0: never
};

struct HttpAnswer {
  int status = 200;
  std::string content_type = "text/plain; charset=UTF-8";
  std::string body;
  std::string set_cookie;  // a Set-Cookie value, when the answer opens a session
};

// Reply codes of the service (field 0 of a reply; docs/rasim.md lists them with their texts).
namespace code {
inline constexpr int kOk = 0;
inline constexpr int kMalformedForm = 1001;
inline constexpr int kMissingField = 1002;
inline constexpr int kUnknownOperation = 1003;
inline constexpr int kBadField = 1004;
inline constexpr int kNotOpened = 2001;
inline constexpr int kRequestUnreadable = 3001;
inline constexpr int kRequestBadSignature = 3002;
inline constexpr int kRequestWrongSubject = 3003;
inline constexpr int kRequestWeakKey = 3004;
inline constexpr int kNoSuchApplication = 3005;
inline constexpr int kNotRenewable = 3006;
inline constexpr int kNotYetIssued = 3007;
inline constexpr int kRequestForeignSubject = 3008;
inline constexpr int kUploadMalformed = 4001;
inline constexpr int kUploadBadSignature = 4002;
inline constexpr int kUploadTimeMismatch = 4003;
inline constexpr int kUploadNotAccountCertificate = 4004;
inline constexpr int kUploadPfxMismatch = 4005;
inline constexpr int kUploadCertificateNotValid = 4006;
inline constexpr int kLoginFailed = 8001;
inline constexpr int kNotLoggedIn = 8002;
inline constexpr int kLoginLocked = 8003;
inline constexpr int kInternal = 9000;
inline constexpr int kNoCertificate = 66521;
}  // namespace code

// Largest body the service accepts; the PFX and signature of an upload fit easily.
inline constexpr size_t kMaxBodyBytes = 1 << 20;

class RaService {
 public:
  using Clock = std::function<int64_t()>;

  RaService(Store& store, const Authority& authority, ServiceSettings settings,
            Clock clock = nullptr);

  HttpAnswer Proxy(const std::string& body, const std::string& cookie_header);
  HttpAnswer VersionInfo();
  HttpAnswer Upload(const std::string& body);

  // IssueFromRequest signs |request| for |account| with the service's validity and stores the
  // new row (also used to seed the demo accounts and by the admin commands).
  Outcome<CertRow> IssueFromRequest(const std::string& account, X509_REQ* request,
                                    const std::string& renewed_from);

  const ServiceSettings& settings() const { return settings_; }
  int64_t Now() const { return clock_(); }

 private:
  struct Reply {
    int code = 0;
    std::string text;  // the whole reply text
  };
  Reply Login(const Form& form, std::string& set_cookie);
  Reply OpenCertStatus(const Form& form, const std::string& session_account);
  Reply QueryCert(const Form& form, const std::string& session_account);
  Reply ApplyCert(const Form& form, const std::string& session_account);
  Reply RenewCert(const Form& form, const std::string& session_account);
  Reply FetchCert(const Form& form, const std::string& session_account);

  // CheckAccountAccess answers whether |account| may be acted on in this request.
  bool MayActOn(const std::string& account, const std::string& session_account) const;
  Reply IssueApplication(const std::string& account, const std::string& csr_base64,
                         const std::string& renewed_from);

  Store& store_;
  const Authority& authority_;
  ServiceSettings settings_;
  Clock clock_;
  SessionTable sessions_;
  LoginThrottle login_throttle_;
};

// Helpers shared by the endpoints.
std::string ErrorReply(int code, const std::string& message);
// NormalizeAccount upper-cases |text| and checks it is 1 to 32 ASCII letters and digits.
std::optional<std::string> NormalizeAccount(const std::string& text);
// Printable makes request input fit to echo back: at most 64 bytes of whole characters, control
// characters as blanks and every byte that is not part of valid UTF-8 as U+FFFD.
std::string Printable(const std::string& text);

}  // namespace orv::rasim

#endif  // ORV_RASIM_SERVICE_H
