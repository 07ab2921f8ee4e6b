// SPDX-License-Identifier: Apache-2.0
#include "service/curl_transport.h"

#include <curl/curl.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <string>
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

struct ShareHandleDeleter {
  void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
};

// ReplySink collects a reply's bytes up to kMaxReplyBytes. The write callback runs inside libcurl,
// so it never throws: a reply over the cap or a failed allocation is noted and the transfer is
// aborted by returning a short count.
TransportFailure Classify(CURLcode result) {
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return TransportFailure::kNoConnection;
    case CURLE_OPERATION_TIMEDOUT:
      return TransportFailure::kTimeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return TransportFailure::kUntrustedCertificate;
    default:
      return TransportFailure::kOther;
  }
}

struct ReplySink {
  std::string bytes;
  bool too_large = false;
  bool out_of_memory = false;
};

size_t CollectReply(char* data, size_t size, size_t count, void* user_data) noexcept {
  auto* sink = static_cast<ReplySink*>(user_data);
  const size_t length = size * count;
  if (length > kMaxReplyBytes - sink->bytes.size()) {
    sink->too_large = true;
    return 0;
  }
  try {
    sink->bytes.append(data, length);
  } catch (const std::bad_alloc&) {
    sink->out_of_memory = true;
    return 0;
  }
  return length;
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
                 const std::string& ca_file, CURLSH* cookies) {
    if (!handle_) return Failure("cannot create a curl handle");
    ReplySink received;
    CURLcode result = Configure(url, body, timeout, ca_file, cookies, &received);
    if (result != CURLE_OK) return Failure(Describe(result));
    result = curl_easy_perform(handle_.get());
    if (received.too_large || result == CURLE_FILESIZE_EXCEEDED) {
      return Failure("the reply is larger than " + std::to_string(kMaxReplyBytes) + " bytes");
    }
    if (received.out_of_memory) return Failure("out of memory while receiving the reply");
    if (result != CURLE_OK) return Failure(Describe(result), Classify(result));
    HttpReply reply;
    long status = 0;
    if (curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) {
      reply.status = status;
    }
    reply.body = std::move(received.bytes);
    return reply;
  }

 private:
  template <typename Value>
  CURLcode Set(CURLoption option, Value value) {
    return curl_easy_setopt(handle_.get(), option, value);
  }

  CURLcode Configure(const std::string& url, const std::string& body, std::chrono::seconds timeout,
                     const std::string& ca_file, CURLSH* cookies, ReplySink* received) {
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
    // An empty cookie file turns the cookie engine on without reading any file.
    if (result == CURLE_OK) result = Set(CURLOPT_COOKIEFILE, "");
    if (result == CURLE_OK) result = Set(CURLOPT_SHARE, cookies);
    // A declared length over the cap ends the transfer before any byte is read; the sink
    // catches replies without one.
    if (result == CURLE_OK) {
      result = Set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBytes));
    }
    if (result == CURLE_OK) result = Set(CURLOPT_WRITEFUNCTION, &CollectReply);
    if (result == CURLE_OK) result = Set(CURLOPT_WRITEDATA, static_cast<void*>(received));
    return result;
  }

  std::string Describe(CURLcode result) const {
    std::string description = curl_easy_strerror(result);
    if (error_buffer_[0] != '\0') description += ": " + std::string(error_buffer_.get());
    return description;
  }

  static HttpReply Failure(std::string description,
                           TransportFailure failure = TransportFailure::kOther) {
    HttpReply reply;
    reply.error = std::move(description);
    reply.failure = failure;
    return reply;
  }

  std::unique_ptr<CURL, EasyHandleDeleter> handle_;
  std::unique_ptr<char[]> error_buffer_;
};

}  // namespace

// CookieJar is the transport's in-memory cookie store, shared by the handles of all its requests
// (the service keeps the login session in a cookie). Nothing is written to disk.
struct CurlTransport::CookieJar {
  std::unique_ptr<CURLSH, ShareHandleDeleter> share;
  std::mutex locks[CURL_LOCK_DATA_LAST];
  std::string setup_error;

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* jar) {
    static_cast<CookieJar*>(jar)->locks[data].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* jar) {
    static_cast<CookieJar*>(jar)->locks[data].unlock();
  }

  CookieJar() {
    const CURLcode init = GlobalInitResult();
    if (init != CURLE_OK) {
      setup_error = std::string("cannot initialise libcurl: ") + curl_easy_strerror(init);
      return;
    }
    share.reset(curl_share_init());
    if (!share) {
      setup_error = "cannot create a curl share handle";
      return;
    }
    CURLSHcode result = curl_share_setopt(share.get(), CURLSHOPT_LOCKFUNC, &Lock);
    if (result == CURLSHE_OK)
      result = curl_share_setopt(share.get(), CURLSHOPT_UNLOCKFUNC, &Unlock);
    if (result == CURLSHE_OK) result = curl_share_setopt(share.get(), CURLSHOPT_USERDATA, this);
    if (result == CURLSHE_OK) {
      result = curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    if (result != CURLSHE_OK) {
      setup_error = std::string("cannot set up the cookie store: ") + curl_share_strerror(result);
      share.reset();
    }
  }
};

CurlTransport::CurlTransport(std::string ca_file)
    : ca_file_(std::move(ca_file)), cookies_(std::make_unique<CookieJar>()) {}

CurlTransport::~CurlTransport() = default;
CurlTransport::CurlTransport(CurlTransport&&) noexcept = default;
CurlTransport& CurlTransport::operator=(CurlTransport&&) noexcept = default;

HttpReply CurlTransport::Post(const std::string& url, const std::string& body,
                              std::chrono::seconds timeout) {
  if (!cookies_->setup_error.empty()) {
    HttpReply reply;
    reply.error = cookies_->setup_error;
    reply.failure = TransportFailure::kOther;
    return reply;
  }
  CurlEasy easy;
  return easy.Post(url, body, timeout, ca_file_, cookies_->share.get());
}

std::string CurlTransport::TrustedCaFileFromEnvironment() {
  const char* value = std::getenv("SSL_CERT_FILE");
  return value != nullptr ? value : "";
}

HttpReply CurlTransport::sendRequest(const std::string& url, const std::string& body,
                                     std::chrono::seconds timeout) {
  return Post(url, body, timeout);
}

HttpReply CurlTransport::sendSynchronousRequest(const std::string& url, const std::string& body,
                                                std::chrono::seconds timeout) {
  // The caller waits with no limit of its own: the transfer's timeout ends the task and the wait.
  return CompleteOnWorkerThread([&] { return Post(url, body, timeout); });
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
