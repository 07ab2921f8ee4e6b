// SPDX-License-Identifier: Apache-2.0
// The production request layer: HTTPS POSTs over libcurl.
#ifndef ORV_SERVICE_CURL_TRANSPORT_H
#define ORV_SERVICE_CURL_TRANSPORT_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "service/transport.h"

namespace orv::service {

// Replies longer than this are refused as a transport failure; the largest real reply, a
// certificate list, is a few kilobytes.
inline constexpr std::size_t kMaxReplyBytes = 1024 * 1024;

// CurlTransport POSTs the body bytes unchanged with libcurl's default form content type. Server
// certificates and host names are always verified. Each request uses its own curl handle, so
// concurrent calls from different threads are independent; like any HTTP client, they share the
// transport's in-memory cookies (the service's login session lives in one).
class CurlTransport final : public Transport {
 public:
  // |ca_file| names a file of trusted CA certificates (PEM); when it is empty the system's store
  // is used. By default it is the file named by the SSL_CERT_FILE environment variable.
  explicit CurlTransport(std::string ca_file = TrustedCaFileFromEnvironment());
  ~CurlTransport() override;
  CurlTransport(CurlTransport&&) noexcept;
  CurlTransport& operator=(CurlTransport&&) noexcept;

  HttpReply sendRequest(const std::string& url, const std::string& body,
                        std::chrono::seconds timeout = kRequestTimeout) override;
  HttpReply sendSynchronousRequest(const std::string& url, const std::string& body,
                                   std::chrono::seconds timeout = kRequestTimeout) override;

  // TrustedCaFileFromEnvironment returns the value of SSL_CERT_FILE, or an empty text.
  static std::string TrustedCaFileFromEnvironment();

 private:
  struct CookieJar;

  HttpReply Post(const std::string& url, const std::string& body, std::chrono::seconds timeout);

  std::string ca_file_;
  std::unique_ptr<CookieJar> cookies_;
};

// CompleteOnWorkerThread runs |task| on a new thread and blocks the caller on a one-shot signal
// that the task's completion releases; it returns what the task produced.
HttpReply CompleteOnWorkerThread(const std::function<HttpReply()>& task);

}  // namespace orv::service

#endif  // ORV_SERVICE_CURL_TRANSPORT_H
