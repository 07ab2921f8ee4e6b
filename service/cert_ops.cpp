// SPDX-License-Identifier: Apache-2.0
#include "service/cert_ops.h"

#include "base/percent_encoding.h"
#include "service/reply_frame.h"

#ifndef ORV_ADMIN_CODE
#error "ORV_ADMIN_CODE must be defined by the build"
#endif

namespace orv::service {
namespace {

constexpr std::size_t kResultPosition = 2;

std::string WithoutFraction(const std::string& time) { return time.substr(0, time.find('.')); }

std::optional<CertRecord> ReadRecord(const RecordLine& line) {
  // The last position read is the furthest right; when it is present, so are the others.
  if (line.Field(kNotAfterPosition) == nullptr) return std::nullopt;
  return CertRecord{*line.Field(kIdPosition),
                    *line.Field(kStatusPosition),
                    *line.Field(kSerialPosition),
                    *line.Field(kCommonNamePosition),
                    WithoutFraction(*line.Field(kNotBeforePosition)),
                    WithoutFraction(*line.Field(kNotAfterPosition))};
}

}  // namespace

CertState CertRecord::State() const { return StateOfStatus(FieldInteger(status)); }

bool CertQuery::NoCertificate() const { return code == kNoCertificateCode; }

std::string AdministrativeCode() { return ORV_ADMIN_CODE; }

std::string ApplyCertBody(const std::string& account, const std::string& pid,
                          const std::string& csr_base64) {
  return "operation=applycert&rtnencoding=UTF-8&key1=" + account +
         "&admkey1=" + AdministrativeCode() + "&queue=false&certtype=TWO_SIGN&email=&pid=" + pid +
         "&key=" + base::PercentEncode(csr_base64) + "&logmsg=";
}

std::string RenewCertBody(const std::string& account, const std::string& cert_id,
                          const std::string& csr_base64) {
  return "operation=renewcert&rtnencoding=UTF-8&key1=" + account + "&applyId=" + cert_id +
         "&certReq=" + base::PercentEncode(csr_base64) + "&&logmsg=";
}

std::string FetchCertBody(const std::string& app_id) {
  return "operation=fetchcert&rtnencoding=UTF-8&appid=" + app_id + "&format=X509&logmsg=";
}

std::optional<CertQuery> ReadCertQueryReply(const HttpReply& reply) {
  CertQuery query;
  const std::optional<long> code = WalkCertQueryReply(reply, [&query](const RecordLine& line) {
    std::optional<CertRecord> record = ReadRecord(line);
    if (!record.has_value()) return false;
    query.records.push_back(std::move(*record));
    return true;
  });
  if (!code.has_value()) return std::nullopt;
  query.code = *code;
  return query;
}

ServiceResult ReadResultReply(const HttpReply& reply) {
  const std::optional<std::string> text = ReplyText(reply);
  if (!text.has_value() || text->empty()) return {kMalformedReplyCode, ""};
  const Fields fields = ReadAsOneRecord(text);
  const long code = FieldInteger(fields[0]);
  if (code != kServiceSuccess) return {code, ""};
  const std::string* result = FieldAt(fields, kResultPosition);
  if (result == nullptr) return {kMalformedReplyCode, ""};
  return {kServiceSuccess, *result};
}

std::optional<CertQuery> QueryCert(Transport& transport, const std::string& proxy_url,
                                   const std::string& account) {
  return ReadCertQueryReply(transport.sendRequest(proxy_url, QueryCertBody(account)));
}

std::optional<CertQuery> QueryMobileCert(Transport& transport, const std::string& proxy_url,
                                         const std::string& account) {
  return ReadCertQueryReply(transport.sendRequest(proxy_url, QueryMobileCertBody(account)));
}

ServiceResult ApplyCert(Transport& transport, const std::string& proxy_url,
                        const std::string& account, const std::string& pid,
                        const std::string& csr_base64) {
  return ReadResultReply(transport.sendRequest(proxy_url, ApplyCertBody(account, pid, csr_base64)));
}

ServiceResult RenewCert(Transport& transport, const std::string& proxy_url,
                        const std::string& account, const std::string& cert_id,
                        const std::string& csr_base64) {
  return ReadResultReply(
      transport.sendRequest(proxy_url, RenewCertBody(account, cert_id, csr_base64)));
}

ServiceResult FetchCert(Transport& transport, const std::string& proxy_url,
                        const std::string& app_id) {
  return ReadResultReply(transport.sendRequest(proxy_url, FetchCertBody(app_id)));
}

}  // namespace orv::service
