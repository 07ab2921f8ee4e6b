// SPDX-License-Identifier: Apache-2.0
#include "rasim/routes.h"

#include <exception>
#include <functional>
#include <string>

#include "rasim/pages.h"

namespace orv::rasim {
namespace {

void Answer(httplib::Response& response, const HttpAnswer& answer) {
  response.status = answer.status;
  if (!answer.set_cookie.empty()) {
    response.set_header("Set-Cookie", answer.set_cookie);
  }
  response.set_header("Cache-Control", "no-store");
  response.set_content(answer.body, answer.content_type.c_str());
}

void AnswerPage(httplib::Response& response, const std::string& html) {
  response.set_header("Cache-Control", "no-store");
  response.set_header("Content-Security-Policy", "default-src 'self'; style-src 'unsafe-inline'");
  response.set_content(html, "text/html; charset=UTF-8");
}

// MayHaveBody tells the methods whose bodies are read through ReadBody.
bool MayHaveBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

bool IsTextEndpoint(const std::string& path) {
  return path == kProxyPath || path == kUploadPath || path == kVersionPath;
}

// ReadBody reads the request's body into |body|, refusing it (status 413) as soon as it passes
// kMaxBodyBytes, chunked or not, so no more than that is ever held. The HTTP library bounds
// only bodies with a length; it would read a chunked one whole. Multipart bodies, which no
// client of the service sends, are only counted: |body| stays empty.
bool ReadBody(const httplib::Request& request, httplib::Response& response,
              const httplib::ContentReader& reader, std::string& body) {
  size_t received = 0;
  bool too_large = false;
  auto take = [&](const char* data, size_t length, bool keep) {
    if (length > kMaxBodyBytes - received) {
      too_large = true;
      return false;
    }
    received += length;
    if (keep) body.append(data, length);
    return true;
  };
  const bool read =
      request.is_multipart_form_data()
          ? reader([](const httplib::MultipartFormData&) { return true; },
                   [&](const char* data, size_t length) { return take(data, length, false); })
          : reader([&](const char* data, size_t length) { return take(data, length, true); });
  // The library itself answers 413 for a body whose announced length is over the limit.
  if (!read) response.status = too_large || response.status == 413 ? 413 : 400;
  return read;
}

using FormEndpoint = std::function<HttpAnswer(const httplib::Request&, const std::string& body)>;

httplib::Server::HandlerWithContentReader ReadFormThen(FormEndpoint endpoint) {
  return
      [endpoint = std::move(endpoint)](const httplib::Request& request, httplib::Response& response,
                                       const httplib::ContentReader& reader) {
        std::string body;
        if (ReadBody(request, response, reader, body)) Answer(response, endpoint(request, body));
      };
}

// Every method whose body the HTTP library would read is routed through ReadBody; a request for
// a page that takes no body gets the not-found page once its body is read.
void InstallBodyRoutes(httplib::SSLServer& server, RaService& service) {
  server.Post(kProxyPath,
              ReadFormThen([&service](const httplib::Request& request, const std::string& body) {
                return service.Proxy(body, request.get_header_value("Cookie"));
              }));
  server.Post(kUploadPath,
              ReadFormThen([&service](const httplib::Request&, const std::string& body) {
                return service.Upload(body);
              }));
  server.Post(kVersionPath, ReadFormThen([&service](const httplib::Request&, const std::string&) {
                return service.VersionInfo();
              }));
  const auto not_found = [](const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader& reader) {
    std::string body;
    if (ReadBody(request, response, reader, body)) response.status = 404;
  };
  server.Post(".*", not_found);
  server.Put(".*", not_found);
  server.Patch(".*", not_found);
  server.Delete(".*", not_found);
}

}  // namespace

bool RefuseStrayChunkedBody(const httplib::Request& request, httplib::Response& response) {
  if (!request.has_header("Transfer-Encoding") || MayHaveBody(request.method)) return false;
  response.status = 400;
  return true;
}

void InstallRoutes(httplib::SSLServer& server, RaService& service) {
  InstallBodyRoutes(server, service);
  server.Get(kVersionPath, [&service](const httplib::Request&, httplib::Response& response) {
    Answer(response, service.VersionInfo());
  });
  server.Get(kNewsPath, [](const httplib::Request&, httplib::Response& response) {
    AnswerPage(response, NewsPage());
  });
  server.Get(kFaqPath, [](const httplib::Request&, httplib::Response& response) {
    AnswerPage(response, FaqPage());
  });
  server.Get(kStartPath, [&service](const httplib::Request&, httplib::Response& response) {
    AnswerPage(response, StartPage(service.settings().tool_version));
  });
  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(kStartPath);
  });
  server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
    if (IsTextEndpoint(request.path)) {
      std::string text = response.status == 413
                             ? ErrorReply(code::kMalformedForm, "請求資料過大")
                             : ErrorReply(code::kMalformedForm, "請以 POST 傳送表單");
      response.set_content(text, "text/plain; charset=UTF-8");
    } else {
      response.set_content(NotFoundPage(), "text/html; charset=UTF-8");
    }
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content(ErrorReply(code::kInternal, "系統錯誤"), "text/plain; charset=UTF-8");
      });
}

}  // namespace orv::rasim
