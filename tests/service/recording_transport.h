// SPDX-License-Identifier: Apache-2.0
// A transport for tests: records every request and answers from a queue of scripted replies.
#ifndef ORV_TESTS_SERVICE_RECORDING_TRANSPORT_H
#define ORV_TESTS_SERVICE_RECORDING_TRANSPORT_H

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "service/transport.h"

namespace orv::service::testing {

struct RecordedRequest {
  std::string url;
  std::string body;
  bool synchronous = false;
};

// A reply that carries |text| as its body, or no body at all (a transport failure).
inline HttpReply Reply(std::optional<std::string> text) {
  HttpReply reply;
  if (text.has_value()) {
    reply.body = std::move(text);
    reply.status = 200;
  } else {
    reply.error = "Couldn't connect to server";
  }
  return reply;
}

class RecordingTransport final : public Transport {
 public:
  void Answer(std::optional<std::string> text) { replies_.push_back(Reply(std::move(text))); }

  HttpReply sendRequest(const std::string& url, const std::string& body,
                        std::chrono::seconds) override {
    return Record(url, body, false);
  }
  HttpReply sendSynchronousRequest(const std::string& url, const std::string& body,
                                   std::chrono::seconds) override {
    return Record(url, body, true);
  }

  const std::vector<RecordedRequest>& requests() const { return requests_; }

 private:
  HttpReply Record(const std::string& url, const std::string& body, bool synchronous) {
    requests_.push_back({url, body, synchronous});
    if (replies_.empty()) return Reply(std::nullopt);
    HttpReply reply = std::move(replies_.front());
    replies_.pop_front();
    return reply;
  }

  std::deque<HttpReply> replies_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace orv::service::testing

#endif  // ORV_TESTS_SERVICE_RECORDING_TRANSPORT_H
