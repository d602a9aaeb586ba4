#pragma once
// libcurl wrapper shared by the API client and the desktop's forwarding of web-UI requests.
// One easy handle per calling thread and client, all sharing one connection cache (CURLSH).
// HTTP/1.1, TLS 1.2+ verified against the system CA bundle, at most 10 redirects, http/https
// only (redirects included), user agent "LantaraData-Desktop/0.2.0", "accept: */*", no
// "Expect: 100-continue", no cookies, no compression. Proxies from the environment; upper-case
// HTTP_PROXY is honoured here because libcurl reads only the lower-case one.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/expected.h"

namespace lantara {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpTimeouts {
  std::chrono::milliseconds total{120000};
  std::chrono::milliseconds connect{15000};
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent as given; set Content-Type explicitly when there is a body. A header with an empty value
  // is not sent at all (that also switches off the client's own user-agent and accept).
  HttpHeaders headers;
  std::string body;
  std::optional<std::filesystem::path> body_file;  // streamed from disk instead of `body`
};

struct HttpFailure {
  enum class Kind {
    Timeout,     // total or connect time-out
    Connect,     // name resolution, refused/unreachable, TLS handshake
    Cancelled,   // cancel flag raised or the sink refused more data
    BodySource,  // body_file could not be opened or read (description = OS text)
    BodyChanged, // body_file ended before, or went on past, the size it had when the request began
    Other,
  };
  Kind kind = Kind::Other;
  std::string description;  // the library's full description (or the OS text for BodySource)
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;  // of the final answer, names as received
  std::string body;     // empty when a sink took it
  bool body_complete = true;
  std::string body_error;                   // description when !body_complete
  std::optional<HttpFailure> body_failure;  // the same, with its kind

  // First header of that name, case-insensitive.
  std::optional<std::string> header(std::string_view name) const;
};

// Receives body chunks; return false to stop the transfer (ends as Kind::Cancelled).
using BodySink = std::function<bool(std::string_view chunk)>;

struct SendOptions {
  BodySink sink;
  // Bodies of answers outside 200-299 are error texts: keep collecting them in `body`.
  bool sink_only_success = true;
  // Raised by another thread: the transfer ends promptly with Kind::Cancelled.
  const std::atomic<bool>* cancel = nullptr;
  // Called once the final answer's status and headers are in, before any body chunk.
  std::function<void(int status, const HttpHeaders& headers)> on_headers;
  // Off: a redirect is the final answer, so the caller decides where (and whether) to go next.
  bool follow_redirects = true;
};

class HttpClient {
 public:
  explicit HttpClient(HttpTimeouts timeouts = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Blocking. A failure means no answer's status and headers arrived; a body that broke off
  // after them is a response with body_complete == false. A URL that is not http(s) fails
  // (Kind::Other) without sending.
  Expected<HttpResponse, HttpFailure> send(const HttpRequest& req, const SendOptions& opts = {});
  Expected<HttpResponse, HttpFailure> send(const HttpRequest& req, BodySink sink,
                                           const std::atomic<bool>* cancel = nullptr);

  const HttpTimeouts& timeouts() const { return timeouts_; }

  static constexpr const char* kUserAgent = "LantaraData-Desktop/0.2.0";

  struct Shared;  // connection cache; defined in the source file

 private:
  HttpTimeouts timeouts_;
  std::shared_ptr<Shared> shared_;
};

// True for "http://..." and "https://..." (scheme case-insensitive).
bool is_http_url(std::string_view url);
// Percent-encodes everything but RFC 3986 unreserved characters, so the text stays one path segment.
std::string encode_path_segment(std::string_view s);

}  // namespace lantara
