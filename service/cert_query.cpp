// SPDX-License-Identifier: Apache-2.0
#include "service/cert_query.h"

#include <vector>

namespace orv::service {
namespace {

constexpr std::size_t kCountPosition = 2;

std::string QueryBodyWithCommonName(const std::string& account, const std::string& cn) {
  return "operation=querycert&key1=" + account +
         "&applyId=&certtype=&certstatus=0\n10\n12\n30\n31&serial=&email=&cn=" + cn +
         "&certhash=&rtnencoding=UTF-8&otherinfo=&logmsg=127.0.0.1";
}

}  // namespace

std::string QueryCertBody(const std::string& account) {
  return QueryBodyWithCommonName(account, account);
}

std::string QueryMobileCertBody(const std::string& account) {
  return QueryBodyWithCommonName(account, account + "-*");
}

const std::string* RecordLine::Field(std::size_t position) const {
  return FieldAt(fields_, number_ == 1 ? position + 1 : position);
}

std::optional<long> WalkCertQueryReply(const HttpReply& reply,
                                       const std::function<bool(const RecordLine&)>& visit) {
  const std::vector<Fields> lines = ReadByLines(ReplyText(reply));
  if (lines.empty()) return std::nullopt;
  const Fields& header = lines[0];
  const long code = FieldInteger(header[0]);
  if (code != kServiceSuccess) return code;
  const std::string* count_field = FieldAt(header, kCountPosition);
  if (count_field == nullptr) return std::nullopt;
  const long count = FieldInteger(*count_field);
  if (count <= 0) return code;
  if (static_cast<unsigned long>(count) >= lines.size()) return std::nullopt;
  for (long line = 1; line <= count; ++line) {
    if (!visit(RecordLine(lines[line], line))) return std::nullopt;
  }
  return code;
}

}  // namespace orv::service
