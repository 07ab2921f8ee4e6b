// SPDX-License-Identifier: Apache-2.0
// Shared by the load tests against orv-rasim: one RSA key for every request they make, since
// generating a 2048-bit key (the service's minimum) costs more than the exchanges under test.
#ifndef ORV_TESTS_RASIM_RASIM_LOAD_SUPPORT_H
#define ORV_TESTS_RASIM_RASIM_LOAD_SUPPORT_H

#include <cstddef>
#include <future>
#include <string>
#include <vector>

#include "TQCryptoLib.h"

namespace orv::service::load_testing {

inline constexpr char kKeyPassword[] = "load-key-pass";

// RequestFor returns the Base64 DER PKCS#10 request for |account| in the tool's subject form,
// made by the crypto library with the shared key (made on first use), or an empty text.
inline std::string RequestFor(const std::string& account) {
  static const std::string password = kKeyPassword;
  static const TQBytes key = [] {
    const std::string subject = "CN=KEY,OU=ORV,C=TW";
    TQBytes made;
    TQBytes unused;
    if (TQGenCSRWithFileKey(2048, &password, &subject, 0, 2, &made, &unused) != TQ_OK)
      return TQBytes();
    return made;
  }();
  const std::string subject = "CN=" + account + ",OU=ORV,C=TW";
  TQBytes request;
  if (key.empty() || TQGenCSR2(&key, &password, &subject, 0, 2, &request) != TQ_OK) return "";
  return std::string(request.begin(), request.end());
}

// PrepareKey makes the shared key on another thread, so that it is ready by the time the server
// has started; RequestFor waits for it.
inline std::future<void> PrepareKey() {
  return std::async(std::launch::async, [] { RequestFor("KEY"); });
}

}  // namespace orv::service::load_testing

#endif  // ORV_TESTS_RASIM_RASIM_LOAD_SUPPORT_H
