// SPDX-License-Identifier: Apache-2.0
#include "service/cert_ops.h"

#include "base/percent_encoding.h"
#include "service/account_ops.h"
#include "service/reply_frame.h"

#ifndef ORV_ADMIN_CODE
#error "ORV_ADMIN_CODE must be defined by the build"
#endif

namespace orv::service {
namespace {

constexpr std::size_t kResultPosition = 2;
constexpr std::size_t kCountPosition = 2;

std::string QueryBodyWithCommonName(const std::string& account, const std::string& cn) {
  return "operation=querycert&key1=" + account +
         "&applyId=&certtype=&certstatus=0\n10\n12\n30\n31&serial=&email=&cn=" + cn +
         "&certhash=&rtnencoding=UTF-8&otherinfo=&logmsg=127.0.0.1";
}

std::string WithoutFraction(const std::string& time) { return time.substr(0, time.find('.')); }

std::optional<CertRecord> ReadRecord(const Fields& line_fields, long line) {
  const auto field = [&](std::size_t position) {
    return FieldAt(line_fields, RecordFieldIndex(line, position));
  };
  // The last position read is the furthest right; when it is present, so are the others.
  if (field(kNotAfterPosition) == nullptr) return std::nullopt;
  return CertRecord{*field(kIdPosition),
                    *field(kStatusPosition),
                    *field(kSerialPosition),
                    *field(kCommonNamePosition),
                    WithoutFraction(*field(kNotBeforePosition)),
                    WithoutFraction(*field(kNotAfterPosition))};
}

}  // namespace

CertState CertRecord::State() const { return StateOfStatus(FieldInteger(status)); }

bool CertQuery::NoCertificate() const { return code == kNoCertificateCode; }

std::string QueryCertBody(const std::string& account) {
  return QueryBodyWithCommonName(account, account);
}

std::string QueryMobileCertBody(const std::string& account) {
  return QueryBodyWithCommonName(account, account + "-*");
}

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
  const std::vector<Fields> lines = ReadByLines(ReplyText(reply));
  if (lines.empty()) return std::nullopt;
  const Fields& header = lines[0];
  CertQuery query;
  query.code = FieldInteger(header[0]);
  if (query.code != kServiceSuccess) return query;
  const std::string* count_field = FieldAt(header, kCountPosition);
  if (count_field == nullptr) return std::nullopt;
  const long count = FieldInteger(*count_field);
  if (count <= 0) return query;
  if (static_cast<unsigned long>(count) >= lines.size()) return std::nullopt;
  for (long line = 1; line <= count; ++line) {
    std::optional<CertRecord> record = ReadRecord(lines[line], line);
    if (!record.has_value()) return std::nullopt;
    query.records.push_back(std::move(*record));
  }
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
