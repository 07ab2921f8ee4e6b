// SPDX-License-Identifier: Apache-2.0
// Parses arbitrary bytes as a form body for the local RA service, and runs the account and echo
// helpers that every endpoint applies to the fields.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rasim/form.h"
#include "rasim/service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto form = orv::rasim::Form::Parse(body);
  if (!form) {
    return 0;
  }
  for (const char* field : {"func", "account", "id", "password", "logMsg", "csr", "certID"}) {
    const std::string value = form->Get(field);
    orv::rasim::NormalizeAccount(value);
    if (orv::rasim::Printable(value).size() > 64 * 3) {
      std::abort();
    }
  }
  return 0;
}
