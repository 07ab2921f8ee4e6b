// SPDX-License-Identifier: Apache-2.0
// Hands arbitrary bytes as the body of an RA reply to every reply reader of the service client.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "service/account_ops.h"
#include "service/cert_ops.h"
#include "service/reply_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orv::service::HttpReply reply;
  reply.body = std::string(reinterpret_cast<const char*>(data), size);
  reply.status = 200;
  orv::service::ReadLoginReply(reply);
  orv::service::ReadOpenCertStatusReply(reply);
  orv::service::ReadCertStateReply(reply);
  orv::service::ReadResultReply(reply);
  if (const auto query = orv::service::ReadCertQueryReply(reply);
      query && query->code != 0 && !query->records.empty()) {
    std::abort();  // records come only with success
  }
  const std::string& body = *reply.body;
  for (const auto& line : orv::service::ReadByLines(body)) {
    for (const auto& field : line) {
      orv::service::FieldInteger(field);
    }
  }
  return 0;
}
