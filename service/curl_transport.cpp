#include "service/curl_transport.h"

#include <curl/curl.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace orv::service {
namespace {

// libcurl wants one process-wide initialisation before any handle is made; a function-local
// static makes it happen once, thread-safely.
CURLcode GlobalInitResult() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

struct EasyHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

size_t AppendToString(char* data, size_t size, size_t count, void* user_data) {
  static_cast<std::string*>(user_data)->append(data, size * count);
  return size * count;
}

// CurlEasy owns one easy handle for one exchange and turns every failing step into readable text.
// The error buffer lives on the heap, so its address, which libcurl keeps, survives a move.
class CurlEasy {
 public:
  CurlEasy() : handle_(curl_easy_init()), error_buffer_(new char[CURL_ERROR_SIZE]) {
    error_buffer_[0] = '\0';
  }
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;
  CurlEasy(CurlEasy&&) = default;
  CurlEasy& operator=(CurlEasy&&) = default;

  // Post runs the exchange and returns its outcome.
  HttpReply Post(const std::string& url, const std::string& body, std::chrono::seconds timeout,
                 const std::string& ca_file) {
    if (!handle_) return Failure("cannot create a curl handle");
    std::string received;
    CURLcode result = Configure(url, body, timeout, ca_file, &received);
    if (result != CURLE_OK) return Failure(Describe(result));
    result = curl_easy_perform(handle_.get());
    if (result != CURLE_OK) return Failure(Describe(result));
    HttpReply reply;
    long status = 0;
    if (curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) {
      reply.status = status;
    }
    reply.body = std::move(received);
    return reply;
  }

 private:
  template <typename Value>
  CURLcode Set(CURLoption option, Value value) {
    return curl_easy_setopt(handle_.get(), option, value);
  }

  CURLcode Configure(const std::string& url, const std::string& body, std::chrono::seconds timeout,
                     const std::string& ca_file, std::string* received) {
    // The error buffer comes first so that every later failure is described in it.
    CURLcode result = Set(CURLOPT_ERRORBUFFER, error_buffer_.get());
    if (result == CURLE_OK) result = Set(CURLOPT_URL, url.c_str());
    if (result == CURLE_OK) result = Set(CURLOPT_NOSIGNAL, 1L);
    if (result == CURLE_OK) result = Set(CURLOPT_POST, 1L);
    // POSTFIELDSIZE before POSTFIELDS, so the bytes are taken by length, NUL bytes included.
    if (result == CURLE_OK) {
      result = Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    if (result == CURLE_OK) result = Set(CURLOPT_POSTFIELDS, body.data());
    if (result == CURLE_OK) {
      result = Set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count() * 1000));
    }
    if (result == CURLE_OK) result = Set(CURLOPT_SSL_VERIFYPEER, 1L);
    if (result == CURLE_OK) result = Set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (result == CURLE_OK && !ca_file.empty()) result = Set(CURLOPT_CAINFO, ca_file.c_str());
    if (result == CURLE_OK) result = Set(CURLOPT_WRITEFUNCTION, &AppendToString);
    if (result == CURLE_OK) result = Set(CURLOPT_WRITEDATA, static_cast<void*>(received));
    return result;
  }

  std::string Describe(CURLcode result) const {
    std::string description = curl_easy_strerror(result);
    if (error_buffer_[0] != '\0') description += ": " + std::string(error_buffer_.get());
    return description;
  }

  static HttpReply Failure(std::string description) {
    HttpReply reply;
    reply.error = std::move(description);
    return reply;
  }

  std::unique_ptr<CURL, EasyHandleDeleter> handle_;
  std::unique_ptr<char[]> error_buffer_;
};

HttpReply PostOnce(const std::string& url, const std::string& body, std::chrono::seconds timeout,
                   const std::string& ca_file) {
  const CURLcode init = GlobalInitResult();
  if (init != CURLE_OK) {
    HttpReply reply;
    reply.error = std::string("cannot initialise libcurl: ") + curl_easy_strerror(init);
    return reply;
  }
  CurlEasy easy;
  return easy.Post(url, body, timeout, ca_file);
}

}  // namespace

CurlTransport::CurlTransport(std::string ca_file) : ca_file_(std::move(ca_file)) {}

std::string CurlTransport::TrustedCaFileFromEnvironment() {
  const char* value = std::getenv("SSL_CERT_FILE");
  return value != nullptr ? value : "";
}

HttpReply CurlTransport::sendRequest(const std::string& url, const std::string& body,
                                     std::chrono::seconds timeout) {
  return PostOnce(url, body, timeout, ca_file_);
}

HttpReply CurlTransport::sendSynchronousRequest(const std::string& url, const std::string& body,
                                                std::chrono::seconds timeout) {
  // The caller waits with no limit of its own: the transfer's timeout ends the task and the wait.
  return CompleteOnWorkerThread([&] { return PostOnce(url, body, timeout, ca_file_); });
}

HttpReply CompleteOnWorkerThread(const std::function<HttpReply()>& task) {
  std::promise<HttpReply> completion;
  std::future<HttpReply> signal = completion.get_future();
  std::thread worker([&completion, &task] { completion.set_value(task()); });
  HttpReply reply = signal.get();
  worker.join();
  return reply;
}

}  // namespace orv::service
