// SPDX-License-Identifier: Apache-2.0
#include "testing/scripted_transport.h"

#include <gtest/gtest.h>

#include <utility>

namespace orv::app::testing {

ScriptedTransport::~ScriptedTransport() {
  const std::lock_guard lock(mutex_);
  if (!replies_.empty()) {
    ADD_FAILURE() << replies_.size() << " scripted repl(ies) never requested";
  }
}

void ScriptedTransport::reply(std::string body, long status) {
  const std::lock_guard lock(mutex_);
  service::HttpReply answer;
  answer.body = std::move(body);
  answer.status = status;
  replies_.push_back({std::move(answer), nullptr});
}

void ScriptedTransport::replyWith(std::function<std::string(const std::string&)> make_reply) {
  const std::lock_guard lock(mutex_);
  replies_.push_back({{}, std::move(make_reply)});
}

void ScriptedTransport::fail(std::string error, service::TransportFailure kind) {
  const std::lock_guard lock(mutex_);
  service::HttpReply answer;
  answer.error = std::move(error);
  answer.failure = kind;
  replies_.push_back({std::move(answer), nullptr});
}

std::vector<RecordedRequest> ScriptedTransport::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

service::HttpReply ScriptedTransport::sendRequest(const std::string& url, const std::string& body,
                                                  std::chrono::seconds) {
  return next(url, body, false);
}

service::HttpReply ScriptedTransport::sendSynchronousRequest(const std::string& url,
                                                             const std::string& body,
                                                             std::chrono::seconds) {
  return next(url, body, true);
}

service::HttpReply ScriptedTransport::next(const std::string& url, const std::string& body,
                                           bool synchronous) {
  Reply answer;
  {
    const std::lock_guard lock(mutex_);
    requests_.push_back({url, body, synchronous});
    if (replies_.empty()) {
      ADD_FAILURE() << "unexpected request to " << url << " with body \"" << body << "\"";
      service::HttpReply none;
      none.error = "no scripted reply";
      return none;
    }
    answer = std::move(replies_.front());
    replies_.pop_front();
  }
  // Made outside the lock, so the maker may look at the recorded requests.
  if (answer.make) {
    answer.ready.body = answer.make(body);
    answer.ready.status = 200;
  }
  return answer.ready;
}

}  // namespace orv::app::testing
