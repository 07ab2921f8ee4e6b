// SPDX-License-Identifier: Apache-2.0
#include "service/account_ops.h"

#include "base/percent_encoding.h"
#include "service/cert_query.h"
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
  // Every record line up to N must hold its state field; the state of line N is the answer.
  CertState state = CertState::kNone;
  const std::optional<long> code = WalkCertQueryReply(reply, [&state](const RecordLine& line) {
    const std::string* status = line.Field(kStatusPosition);
    if (status == nullptr) return false;
    state = StateOfStatus(FieldInteger(*status));
    return true;
  });
  if (!code.has_value()) return CertState::kNone;
  if (*code == kNoCertificateCode) return CertState::kNoCertificate;
  if (*code != kServiceSuccess) return CertState::kNone;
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
