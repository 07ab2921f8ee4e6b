// SPDX-License-Identifier: Apache-2.0
// A Transport for headless tests: replies come from a queue; every request is recorded. A request
// with no reply left fails the test at once; a reply left unused fails it when the transport is
// destroyed.
#ifndef ORV_APP_TESTING_SCRIPTED_TRANSPORT_H
#define ORV_APP_TESTING_SCRIPTED_TRANSPORT_H

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "service/transport.h"

namespace orv::app::testing {

struct RecordedRequest {
  std::string url;
  std::string body;
  bool synchronous;  // sent through sendSynchronousRequest
};

class ScriptedTransport : public service::Transport {
 public:
  ~ScriptedTransport() override;

  // reply queues a reply whose body is |body|, with the HTTP status |status|; fail queues a
  // transport failure of kind |kind| described as |error|.
  void reply(std::string body, long status = 200);
  void fail(std::string error,
            service::TransportFailure kind = service::TransportFailure::kNoConnection);
  // replyWith queues a reply made from the request's body when the request comes, for a service
  // whose answer depends on what was sent (a certificate issued for the request sent).
  void replyWith(std::function<std::string(const std::string& request_body)> make_reply);

  std::vector<RecordedRequest> requests() const;

  service::HttpReply sendRequest(const std::string& url, const std::string& body,
                                 std::chrono::seconds timeout) override;
  service::HttpReply sendSynchronousRequest(const std::string& url, const std::string& body,
                                            std::chrono::seconds timeout) override;

 private:
  service::HttpReply next(const std::string& url, const std::string& body, bool synchronous);

  mutable std::mutex mutex_;
  // A reply is either ready or made from the request when it comes.
  struct Reply {
    service::HttpReply ready;
    std::function<std::string(const std::string&)> make;
  };
  std::deque<Reply> replies_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace orv::app::testing

#endif  // ORV_APP_TESTING_SCRIPTED_TRANSPORT_H
