// SPDX-License-Identifier: Apache-2.0
// The proxy operations on "/APRAWEB/proxy.jsp": login, opencertstatus, querycert, applycert,
// renewcert and fetchcert.
#include <algorithm>
#include <cctype>
#include <ctime>
#include <set>

#include "rasim/issuer.h"
#include "rasim/records.h"
#include "rasim/service.h"

namespace orv::rasim {
namespace {

// ParseStatusList reads the certstatus field: codes separated by line feeds (the tool sends
// them raw), blanks and carriage returns around each ignored. Empty means every status.
std::optional<std::set<int>> ParseStatusList(const std::string& text) {
  std::set<int> codes;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string token = text.substr(start, end - start);
    token.erase(0, token.find_first_not_of(" \r"));
    token.erase(token.find_last_not_of(" \r") + 1);
    if (!token.empty()) {
      if (token.size() > 6 || !std::all_of(token.begin(), token.end(), ::isdigit)) {
        return std::nullopt;
      }
      codes.insert(std::stoi(token));
    }
    start = end + 1;
  }
  return codes;
}

// The tool sends pid (the account in Base64) without percent-encoding, so a form decoder has
// turned its "+" into blanks; put them back before decoding.
std::optional<std::string> DecodePid(std::string pid) {
  std::replace(pid.begin(), pid.end(), ' ', '+');
  Bytes decoded;
  if (!DecodeBase64(pid, decoded)) return std::nullopt;
  return std::string(decoded.begin(), decoded.end());
}

bool MatchesCommonName(const CertRow& row, const std::string& cn) {
  if (cn.size() >= 2 && cn.compare(cn.size() - 2, 2, "-*") == 0) {
    std::string prefix = cn.substr(0, cn.size() - 1);  // "ACCOUNT-"
    return row.kind == CertKind::kMobile && row.cn.compare(0, prefix.size(), prefix) == 0;
  }
  return row.kind == CertKind::kAccount && row.cn == cn;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string ErrorReply(int code, const std::string& message) {
  return std::to_string(code) + "\t" + message;
}

std::optional<std::string> NormalizeAccount(const std::string& text) {
  if (text.empty() || text.size() > 32) return std::nullopt;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return Upper(text);
}

namespace {

// Utf8SequenceLength gives the length of the well-formed UTF-8 sequence at |at| (no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0 when the bytes there are not one.
size_t Utf8SequenceLength(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const size_t left = text.size() - at;
  const unsigned char lead = byte(0);
  size_t length = 0;
  unsigned char low = 0x80;  // bounds of the second byte, which rule out the bad forms
  unsigned char high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string Printable(const std::string& text) {
  static const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  constexpr size_t kLimit = 64;
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8SequenceLength(text, at);
    // A reply that is not valid UTF-8 reads as no reply, so bytes that are not are replaced.
    std::string piece = length == 0 ? kReplacement : text.substr(at, length);
    if (length == 1 && (static_cast<unsigned char>(piece[0]) < 0x20 || piece[0] == 0x7F)) {
      piece = " ";
    }
    if (out.size() + piece.size() > kLimit) break;  // never cut a character in two
    out += piece;
    at += length == 0 ? 1 : length;
  }
  return out;
}

RaService::RaService(Store& store, const Authority& authority, ServiceSettings settings,
                     Clock clock)
    : store_(store),
      authority_(authority),
      settings_(std::move(settings)),
      clock_(std::move(clock)),
      login_throttle_(settings_.login_lockout_seconds) {
  if (!clock_) {
    clock_ = [] { return static_cast<int64_t>(std::time(nullptr)); };
  }
}

HttpAnswer RaService::Proxy(const std::string& body, const std::string& cookie_header) {
  HttpAnswer answer;
  auto form = Form::Parse(body);
  if (!form) {
    answer.body = ErrorReply(code::kMalformedForm, "表單格式錯誤");
    return answer;
  }
  if (!form->Has("operation") || form->Get("operation").empty()) {
    answer.body = ErrorReply(code::kMissingField, "缺少欄位：operation");
    return answer;
  }
  const std::string operation = form->Get("operation");
  static const std::set<std::string> kOperations = {"login",     "opencertstatus", "querycert",
                                                    "applycert", "renewcert",      "fetchcert"};
  if (kOperations.count(operation) == 0) {
    answer.body = ErrorReply(code::kUnknownOperation, "不支援的作業：" + Printable(operation));
    return answer;
  }
  if (auto fault = store_.TakeFault(operation)) {
    answer.body = ErrorReply(fault->code, fault->message);
    return answer;
  }
  std::string session_account =
      sessions_.AccountFor(CookieValue(cookie_header, kSessionCookie)).value_or("");
  Reply reply;
  if (operation == "login") {
    reply = Login(*form, answer.set_cookie);
  } else if (operation == "opencertstatus") {
    reply = OpenCertStatus(*form, session_account);
  } else if (operation == "querycert") {
    reply = QueryCert(*form, session_account);
  } else if (operation == "applycert") {
    reply = ApplyCert(*form, session_account);
  } else if (operation == "renewcert") {
    reply = RenewCert(*form, session_account);
  } else {
    reply = FetchCert(*form, session_account);
  }
  answer.body = std::move(reply.text);
  return answer;
}

bool RaService::MayActOn(const std::string& account, const std::string& session_account) const {
  return !settings_.require_login || (!session_account.empty() && session_account == account);
}

namespace {

// Missing names the first of |names| that |form| lacks, or an empty text.
std::string Missing(const Form& form, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (!form.Has(name)) return name;
  }
  return {};
}

}  // namespace

#define ORV_REQUIRE_FIELDS(form, ...)                                                           \
  if (std::string missing = Missing(form, {__VA_ARGS__}); !missing.empty()) {                   \
    return Reply{code::kMissingField, ErrorReply(code::kMissingField, "缺少欄位：" + missing)}; \
  }

RaService::Reply RaService::Login(const Form& form, std::string& set_cookie) {
  ORV_REQUIRE_FIELDS(form, "account", "pass");
  const Reply failed{code::kLoginFailed, ErrorReply(code::kLoginFailed, "帳號或密碼錯誤")};
  auto account = NormalizeAccount(form.Get("account"));
  if (account && !login_throttle_.Begin(*account, Now())) {
    return Reply{code::kLoginLocked,
                 ErrorReply(code::kLoginLocked, "登入失敗次數過多，帳號暫停登入，請稍後再試")};
  }
  std::optional<AccountRow> row;
  if (account) row = store_.FindAccount(*account);
  bool verified = false;
  if (!row) {
    // Spend the same work as a real check, so timing does not tell which accounts exist.
    static const PasswordHash kDummy = HashPassword("unused");
    (void)VerifyPassword(form.Get("pass"), kDummy);
  } else {
    verified = VerifyPassword(form.Get("pass"), row->password);
  }
  if (account) login_throttle_.Finish(*account, Now(), verified);
  if (!verified) return failed;
  std::string token = sessions_.Create(row->account);
  if (token.empty()) {
    return Reply{code::kInternal, ErrorReply(code::kInternal, "系統忙碌中，請稍後再試")};
  }
  set_cookie = std::string(kSessionCookie) + "=" + token +
               "; Path=/APRAWEB; Secure; HttpOnly; SameSite=Strict";
  return Reply{code::kOk, "0\t登入成功"};
}

#define ORV_REQUIRE_ACCESS(account, session)                                          \
  if (!MayActOn(account, session)) {                                                  \
    return Reply{code::kNotLoggedIn,                                                  \
                 ErrorReply(code::kNotLoggedIn, "尚未登入或登入已逾時，請重新登入")}; \
  }

RaService::Reply RaService::OpenCertStatus(const Form& form, const std::string& session_account) {
  ORV_REQUIRE_FIELDS(form, "account");
  auto account = NormalizeAccount(form.Get("account"));
  if (!account) return Reply{code::kBadField, ErrorReply(code::kBadField, "帳號格式不正確")};
  ORV_REQUIRE_ACCESS(*account, session_account);
  auto row = store_.FindAccount(*account);
  if (!row) return Reply{code::kBadField, ErrorReply(code::kBadField, "查無此帳號")};
  return Reply{code::kOk, row->opened ? "0\topen" : "0\tnotopen"};
}

RaService::Reply RaService::QueryCert(const Form& form, const std::string& session_account) {
  ORV_REQUIRE_FIELDS(form, "key1", "cn");
  auto account = NormalizeAccount(form.Get("key1"));
  if (!account) return Reply{code::kBadField, ErrorReply(code::kBadField, "帳號格式不正確")};
  ORV_REQUIRE_ACCESS(*account, session_account);
  auto statuses = ParseStatusList(form.Get("certstatus"));
  if (!statuses) {
    return Reply{code::kBadField, ErrorReply(code::kBadField, "憑證狀態條件不正確")};
  }
  const std::string cn = Upper(form.Get("cn"));
  const std::string apply_id = form.Get("applyId");
  const std::string serial = Upper(form.Get("serial"));
  const int64_t now = Now();
  std::vector<CertRow> matches;
  for (CertRow& row : store_.CertificatesOf(*account)) {
    int status = StatusCode(row, now);
    bool wanted = MatchesCommonName(row, cn) && (statuses->empty() || statuses->count(status)) &&
                  (apply_id.empty() || row.apply_id == apply_id) &&
                  (serial.empty() || (status != kStatusPending && row.serial == serial));
    if (wanted) matches.push_back(std::move(row));
  }
  if (matches.empty()) {
    return Reply{code::kNoCertificate, ErrorReply(code::kNoCertificate, "查無憑證資料")};
  }
  return Reply{code::kOk, QueryReply(matches, now)};
}

RaService::Reply RaService::IssueApplication(const std::string& account,
                                             const std::string& csr_base64,
                                             const std::string& renewed_from) {
  CheckedRequest checked;
  switch (CheckRequest(csr_base64, account, checked)) {
    case RequestProblem::kNone:
      break;
    case RequestProblem::kNotDecodable:
      return Reply{code::kRequestUnreadable,
                   ErrorReply(code::kRequestUnreadable, "憑證請求檔無法解讀")};
    case RequestProblem::kBadSignature:
      return Reply{code::kRequestBadSignature,
                   ErrorReply(code::kRequestBadSignature, "憑證請求檔簽章驗證失敗")};
    case RequestProblem::kWrongSubject:
      return Reply{code::kRequestWrongSubject,
                   ErrorReply(code::kRequestWrongSubject, "憑證請求檔的主旨與帳號不符")};
    case RequestProblem::kForeignSubject:
      return Reply{code::kRequestForeignSubject,
                   ErrorReply(code::kRequestForeignSubject, "憑證請求檔的主旨含有帳號以外的資料")};
    case RequestProblem::kWeakKey:
      return Reply{
          code::kRequestWeakKey,
          ErrorReply(code::kRequestWeakKey, "憑證請求檔的金鑰須為 2048 位元以上的 RSA 金鑰")};
  }
  auto issued = IssueFromRequest(account, checked.request.get(), renewed_from);
  if (!issued) {
    return Reply{code::kInternal, ErrorReply(code::kInternal, "系統忙碌中，請稍後再試")};
  }
  return Reply{
      code::kOk,
      std::string(renewed_from.empty() ? "0\t申請成功\t" : "0\t更新申請成功\t") + issued->apply_id};
}

RaService::Reply RaService::ApplyCert(const Form& form, const std::string& session_account) {
  ORV_REQUIRE_FIELDS(form, "key1", "key");
  auto account = NormalizeAccount(form.Get("key1"));
  if (!account) return Reply{code::kBadField, ErrorReply(code::kBadField, "帳號格式不正確")};
  ORV_REQUIRE_ACCESS(*account, session_account);
  if (std::string pid = form.Get("pid"); !pid.empty()) {
    auto decoded = DecodePid(pid);
    if (!decoded || Upper(*decoded) != *account) {
      return Reply{code::kBadField, ErrorReply(code::kBadField, "pid 與帳號不符")};
    }
  }
  auto row = store_.FindAccount(*account);
  if (!row) return Reply{code::kBadField, ErrorReply(code::kBadField, "查無此帳號")};
  if (!row->opened) {
    // A holder whose certificate ran out may apply again without the service opened: that is
    // how the tool renews an expired certificate. Anyone else must have it opened first.
    auto earlier = store_.CertificatesOf(*account);
    bool holder = std::any_of(earlier.begin(), earlier.end(),
                              [](const CertRow& c) { return c.kind == CertKind::kAccount; });
    if (!holder) {
      return Reply{code::kNotOpened,
                   ErrorReply(code::kNotOpened, "尚未開通憑證服務，請洽客服或分公司開戶人員")};
    }
  }
  return IssueApplication(*account, form.Get("key"), "");
}

RaService::Reply RaService::RenewCert(const Form& form, const std::string& session_account) {
  ORV_REQUIRE_FIELDS(form, "key1", "applyId", "certReq");
  auto account = NormalizeAccount(form.Get("key1"));
  if (!account) return Reply{code::kBadField, ErrorReply(code::kBadField, "帳號格式不正確")};
  ORV_REQUIRE_ACCESS(*account, session_account);
  auto old = store_.CertificateByApplyId(form.Get("applyId"));
  if (!old || old->account != *account || old->kind != CertKind::kAccount) {
    return Reply{code::kNoSuchApplication, ErrorReply(code::kNoSuchApplication, "查無原憑證資料")};
  }
  int status = StatusCode(*old, Now());
  if (status != kStatusValid && status != kStatusExpiring && status != kStatusExpired) {
    return Reply{
        code::kNotRenewable,
        ErrorReply(code::kNotRenewable, "原憑證狀態為 " + std::to_string(status) + "，無法更新")};
  }
  return IssueApplication(*account, form.Get("certReq"), old->apply_id);
}

RaService::Reply RaService::FetchCert(const Form& form, const std::string& session_account) {
  ORV_REQUIRE_FIELDS(form, "appid");
  if (std::string format = form.Get("format"); !format.empty() && format != "X509") {
    return Reply{code::kBadField,
                 ErrorReply(code::kBadField, "不支援的憑證格式：" + Printable(format))};
  }
  if (settings_.require_login && session_account.empty()) {
    return Reply{code::kNotLoggedIn,
                 ErrorReply(code::kNotLoggedIn, "尚未登入或登入已逾時，請重新登入")};
  }
  auto row = store_.CertificateByApplyId(form.Get("appid"));
  if (!row || !MayActOn(row->account, session_account)) {
    return Reply{code::kNoSuchApplication, ErrorReply(code::kNoSuchApplication, "查無申請資料")};
  }
  if (Now() < row->ready_at) {
    return Reply{code::kNotYetIssued, ErrorReply(code::kNotYetIssued, "憑證尚未核發，請稍後再試")};
  }
  return Reply{code::kOk, "0\t憑證下載成功\t" + EncodeBase64(row->der)};
}

Outcome<CertRow> RaService::IssueFromRequest(const std::string& account, X509_REQ* request,
                                             const std::string& renewed_from) {
  const int64_t now = Now();
  // The service decides what it certifies: the subject comes from the account, never from the
  // request.
  X509NamePtr subject = AccountSubject(account);
  if (!subject) return Failure{"cannot build the subject"};
  CertSpec spec;
  spec.profile = CertProfile::kCustomer;
  spec.subject = subject.get();
  spec.public_key = X509_REQ_get0_pubkey(request);
  spec.not_before = now;
  spec.not_after = now + int64_t{settings_.validity_days} * 86400;
  auto certificate =
      BuildCertificate(spec, Signer{authority_.issuing.get(), authority_.issuing_key.get()});
  if (!certificate) return Failure{certificate.error()};
  CertRow row;
  row.apply_id = NewApplyId();
  row.account = account;
  row.kind = CertKind::kAccount;
  row.cn = account;
  row.subject = NameText(X509_get_subject_name(certificate->get()));
  row.serial = SerialText(X509_get0_serialNumber(certificate->get()));
  row.der = CertificateDer(certificate->get());
  row.not_before = spec.not_before;
  row.not_after = spec.not_after;
  row.ready_at = now + settings_.issue_delay_seconds;
  row.renewed_from = renewed_from;
  row.created_at = now;
  if (row.apply_id.empty() || row.der.empty()) return Failure{"cannot finish the certificate"};
  if (Status stored = store_.AddCertificate(row); !stored) return Failure{stored.error()};
  return row;
}

}  // namespace orv::rasim
