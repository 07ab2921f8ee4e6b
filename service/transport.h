// SPDX-License-Identifier: Apache-2.0
// The request layer's seam: an HTTPS POST of a form body that returns the reply bytes. The
// production implementation is CurlTransport; tests substitute a recording or scripted one.
#ifndef ORV_SERVICE_TRANSPORT_H
#define ORV_SERVICE_TRANSPORT_H

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace orv::service {

// Every exchange with the RA service uses this timeout.
inline constexpr std::chrono::seconds kRequestTimeout{10};

// What kind of transport failure ended an exchange, so the user can be told in words of their own
// what happened while the diagnostic log keeps the client's detailed description.
enum class TransportFailure {
  kNone,                  // an answer arrived
  kNoConnection,          // the host could not be found or reached
  kTimeout,               // no answer within the timeout
  kUntrustedCertificate,  // the server's certificate or host name did not verify
  kOther,
};

// The outcome of one exchange: the body of any HTTP answer (whatever its status), or no body
// and a readable description of the transport failure (no connection, timeout, TLS failure).
struct HttpReply {
  std::optional<std::string> body;
  std::string error;
  TransportFailure failure = TransportFailure::kNone;  // set by transports that can tell
  long status = 0;  // HTTP status when an answer came, 0 otherwise

  bool Arrived() const { return body.has_value(); }
};

class Transport {
 public:
  virtual ~Transport() = default;

  // sendRequest POSTs |body| unchanged to |url| and blocks the calling thread until the exchange
  // ends.
  virtual HttpReply sendRequest(const std::string& url, const std::string& body,
                                std::chrono::seconds timeout = kRequestTimeout) = 0;

  // sendSynchronousRequest runs the same POST as an asynchronous transfer whose completion runs
  // on another thread and releases the waiting caller.
  virtual HttpReply sendSynchronousRequest(const std::string& url, const std::string& body,
                                           std::chrono::seconds timeout = kRequestTimeout) = 0;
};

// ForwardingTransport passes both kinds of request on to another transport. A decorator overrides
// around() to act before and after each exchange (or to answer without passing it on), the same
// for both kinds.
class ForwardingTransport : public Transport {
 public:
  explicit ForwardingTransport(Transport& inner) : inner_(inner) {}

  HttpReply sendRequest(const std::string& url, const std::string& body,
                        std::chrono::seconds timeout = kRequestTimeout) final {
    return around(body, [&] { return inner_.sendRequest(url, body, timeout); });
  }
  HttpReply sendSynchronousRequest(const std::string& url, const std::string& body,
                                   std::chrono::seconds timeout = kRequestTimeout) final {
    return around(body, [&] { return inner_.sendSynchronousRequest(url, body, timeout); });
  }

 protected:
  // around runs |pass_on|, which sends the request with |body| on; by default nothing else.
  virtual HttpReply around(const std::string& body, const std::function<HttpReply()>& pass_on) {
    (void)body;
    return pass_on();
  }

 private:
  Transport& inner_;
};

}  // namespace orv::service

#endif  // ORV_SERVICE_TRANSPORT_H
