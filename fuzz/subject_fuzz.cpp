// SPDX-License-Identifier: Apache-2.0
// Parses arbitrary text as a request subject. A subject that parses has one RDN per line and
// reads back as text through the certificate name reader.
#include <openssl/x509.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "internal/cert_fields.h"
#include "internal/csr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CryptInit();
  // The parser takes NUL-terminated text, as the entry points hand it on.
  const std::string text(reinterpret_cast<const char*>(data), size);
  tq::X509NamePtr name = tq::GetX509Name(text.c_str());
  if (!name) {
    return 0;
  }
  const int entries = X509_NAME_entry_count(name.get());
  if (entries > 0 &&
      X509_NAME_ENTRY_set(X509_NAME_get_entry(name.get(), entries - 1)) != entries - 1) {
    std::abort();
  }
  std::string back;
  fsxGetCertX509Name(name.get(), &back);
  return 0;
}
