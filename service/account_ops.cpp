// SPDX-License-Identifier: Apache-2.0
#include "service/account_ops.h"

#include "base/percent_encoding.h"
#include "service/cert_ops.h"
#include "service/reply_frame.h"

namespace orv::service {
std::string LoginBody(const std::string& account, const std::string& password) {
  return "operation=login&account=" + base::PercentEncode(account) +
         "&pass=" + base::PercentEncode(password);
}

std::string OpenCertStatusBody(const std::string& account) {
  return "operation=opencertstatus&account=" + account + "&logMsg=";
}

LoginOutcome ReadLoginReply(const HttpReply& reply) {
  const Fields fields = ReadAsOneRecord(ReplyText(reply));
  if (fields.size() < 2) return {.succeeded = false, .answered = false, .code = {}, .message = {}};
  if (FieldInteger(fields[0]) != kServiceSuccess)
    return {.succeeded = false, .answered = true, .code = fields[0], .message = fields[1]};
  return {.succeeded = true, .answered = true, .code = {}, .message = {}};
}

bool ReadOpenCertStatusReply(const HttpReply& reply) {
  const Fields fields = ReadAsOneRecord(ReplyText(reply));
  if (fields.empty() || FieldInteger(fields[0]) != kServiceSuccess) return false;
  const std::string* answer = FieldAt(fields, 1);
  return answer != nullptr && *answer != "notopen";
}

CertState ReadCertStateReply(const HttpReply& reply) {
  const std::vector<Fields> lines = ReadByLines(ReplyText(reply));
  if (lines.empty()) return CertState::kNone;
  const Fields& header = lines[0];
  const long code = FieldInteger(header[0]);
  if (code == kNoCertificateCode) return CertState::kNoCertificate;
  if (code != kServiceSuccess) return CertState::kNone;
  const std::string* count_field = FieldAt(header, 2);
  if (count_field == nullptr) return CertState::kNone;
  const long count = FieldInteger(*count_field);
  if (count <= 0) return CertState::kNone;
  // Every record line up to N must hold its state field; the state of line N is the answer.
  if (static_cast<unsigned long>(count) >= lines.size()) return CertState::kNone;
  CertState state = CertState::kNone;
  for (long line = 1; line <= count; ++line) {
    const std::string* status = FieldAt(lines[line], RecordFieldIndex(line, kStatusPosition));
    if (status == nullptr) return CertState::kNone;
    state = StateOfStatus(FieldInteger(*status));
  }
  return state;
}

LoginOutcome Login(Transport& transport, const std::string& proxy_url, const std::string& account,
                   const std::string& password) {
  return ReadLoginReply(transport.sendRequest(proxy_url, LoginBody(account, password)));
}

bool OpenCertStatus(Transport& transport, const std::string& proxy_url,
                    const std::string& account) {
  return ReadOpenCertStatusReply(transport.sendRequest(proxy_url, OpenCertStatusBody(account)));
}

CertState QueryCertState(Transport& transport, const std::string& proxy_url,
                         const std::string& account) {
  return ReadCertStateReply(transport.sendRequest(proxy_url, QueryCertBody(account)));
}

}  // namespace orv::service
