/*
 * Carries one page request to the remote API and brings the answer back, whole or through a
 * stream. prepare_forward fixes the target, credentials and body in a job; forward_to_api sends it
 * and walks redirects itself, testing each new address against the origin of the job's URL;
 * forward_answer turns the outcome into a bridge answer. The URL helpers lean on libcurl's parser,
 * so that origins are compared by parsed parts and not by raw text. No state outlives a call.
 */
#include "bridge/forwarding.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

#include "util/text.h"

namespace lantara {

std::string api_origin_of(std::string_view api_base_url) {
  std::string base(api_base_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The page's path already begins with /api/v1, so the base must lose its own or it would appear
  // twice. A base ending in "/sub/api/v1/" first loses the slash, then is cut to end in "/sub"; a
  // base without the marker stays whole.
  auto at = base.rfind("/api/v1");
  if (at != std::string::npos) base.resize(at);
  return base;
}

std::string forward_target(std::string_view api_base_url, std::string_view path) {
  std::string url = api_origin_of(api_base_url);
  if (path.empty() || path[0] != '/') url += '/';
  url += path;
  return url;
}

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// libcurl allocates the text, so it is copied and then released with curl_free. A part that is
// absent and a failed look-up both come back as an empty string.
std::string url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, flags) != CURLUE_OK || !text) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

Url parse_url(std::string_view text) {
  Url u(curl_url());
  if (!u) return nullptr;
  // The view need not end in a zero byte, which libcurl's C interface relies on.
  std::string s(text);
  if (curl_url_set(u.get(), CURLUPART_URL, s.c_str(), 0) != CURLUE_OK) return nullptr;
  return u;
}

// Other 3xx codes, such as 304, are not followed and reach the page as ordinary answers.
bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> header_of(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (equals_ci(k, name)) return v;
  return std::nullopt;
}

// Accepts tab and printable ASCII only, so a line break can never slip into an answer header. An
// empty value passes, which is why answer_type tests for that separately.
bool plain_header_value(std::string_view v) {
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

std::string answer_type(const HttpHeaders& headers) {
  auto type = header_of(headers, "content-type");
  return (type && !type->empty() && plain_header_value(*type)) ? *type
                                                               : "application/octet-stream";
}

std::optional<uint64_t> answer_length(const HttpHeaders& headers) {
  auto text = header_of(headers, "content-length");
  if (!text || text->empty()) return std::nullopt;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  // The whole value must be one number that fits: "120" gives 120, while "120, 120" stops at the
  // comma and counts as no length, as does an overflow.
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return n;
}

// Hops count from 0, so ten redirects are followed and the eleventh fails.
constexpr int kMaxRedirects = 10;

}  // namespace

std::string url_origin(std::string_view url) {
  Url u = parse_url(url);
  if (!u) return {};
  std::string scheme = ascii_lower(url_part(u.get(), CURLUPART_SCHEME));
  if (scheme != "http" && scheme != "https") return {};
  std::string host = ascii_lower(url_part(u.get(), CURLUPART_HOST));
  // With the default port filled in, an https address without a port and one with ":443" yield the
  // same origin.
  std::string port = url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (host.empty()) return {};
  return scheme + "://" + host + ":" + port;
}

std::optional<std::string> resolve_location(std::string_view from, std::string_view location) {
  Url u = parse_url(from);
  if (!u) return std::nullopt;
  std::string loc(location);
  // Set on a parsed address, a relative reference is resolved against it.
  if (curl_url_set(u.get(), CURLUPART_URL, loc.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::string out = url_part(u.get(), CURLUPART_URL);
  if (out.empty()) return std::nullopt;
  return out;
}

bool redirect_stays_in_portal(std::string_view portal_url, std::string_view target) {
  const std::string portal = url_origin(portal_url);
  // Without the empty test, two addresses that both fail to parse would compare as equal origins.
  return !portal.empty() && portal == url_origin(target);
}

ForwardJob prepare_forward(std::string_view api_base_url,
                           const std::optional<std::string>& stored_token, std::string_view method,
                           std::string_view path, std::string_view body, const HeaderMap& headers) {
  ForwardJob job;
  job.method = std::string(method);
  job.url = forward_target(api_base_url, path);
  job.authorization = request_header(headers, "authorization");
  // Only a missing header lets the stored token in; one the page sent, even with an empty value,
  // is kept.
  if (!job.authorization && stored_token) job.authorization = "Bearer " + *stored_token;
  job.content_type = request_header(headers, "content-type");
  job.content_sha256 = request_header(headers, "x-content-sha256");
  job.body = std::string(body);
  return job;
}

std::vector<std::pair<std::string, std::string>> forwarded_answer_headers() {
  return {{"X-Content-Type-Options", "nosniff"}};
}

// Each turn of the loop sends one request. It ends with a result, an error, or a redirect that
// changes the address, and perhaps the method, for the next turn. The job itself stays unchanged,
// so its URL remains the yardstick for the origin test on later hops.
Expected<ForwardResult, std::string> forward_to_api(const ForwardJob& job,
                                                    const HttpTimeouts& timeouts,
                                                    const AnswerStream* stream) {
  HttpClient client(timeouts);
  std::string method = job.method;
  bool with_body = method == "POST" || method == "PATCH" || method == "PUT";
  std::string url = job.url;

  for (int hop = 0;; ++hop) {
    HttpRequest req;
    // A method outside the four, such as HEAD, goes out as GET.
    req.method = (with_body || method == "DELETE") ? method : "GET";
    req.url = url;
    if (job.authorization) req.headers.emplace_back("Authorization", *job.authorization);
    if (job.content_type) req.headers.emplace_back("Content-Type", *job.content_type);
    if (job.content_sha256) req.headers.emplace_back("X-Content-SHA256", *job.content_sha256);
    // An empty value switches off a header the HTTP library would add on its own: the remote API
    // sees only what the page sent.
    req.headers.emplace_back("User-Agent", "");
    req.headers.emplace_back("Accept", "");
    if (!job.content_type) req.headers.emplace_back("Content-Type", "");
    if (with_body) req.body = job.body;

    // Both flags are fresh for each hop and shared by the two callbacks below through references,
    // so they must outlive the send call.
    bool redirect = false;
    bool stopped = false;
    SendOptions opts;
    // The library must not follow redirects on its own, since the origin test in this loop would
    // then be skipped.
    opts.follow_redirects = false;
    opts.sink_only_success = false;
    opts.on_headers = [&](int status, const HttpHeaders& headers) {
      // A redirect status without a Location header leads nowhere, so it is treated as a final
      // answer and its head does go to the stream.
      redirect = is_redirect_status(status) && header_of(headers, "location").has_value();
      if (redirect || !stream) return;
      BridgeResponse head;
      head.status = static_cast<uint16_t>(status);
      head.content_type = answer_type(headers);
      head.headers = forwarded_answer_headers();
      // This callback returns nothing, so a refused head is remembered here and the sink ends the
      // transfer at the next chunk.
      if (!stream->head(head, answer_length(headers))) stopped = true;
    };
    if (stream) {
      opts.sink = [&](std::string_view chunk) {
        if (redirect) return true;  // the body of a redirect is nobody's
        return !stopped && stream->chunk(chunk);
      };
    }

    auto sent = client.send(req, opts);
    if (!sent) return unexpected(sent.error().description);
    const HttpResponse& resp = *sent;

    // Handled before the completeness test below, because a redirect's body is thrown away and may
    // be cut short without harm to the result.
    if (redirect) {
      if (hop >= kMaxRedirects) return unexpected(std::string("terlalu banyak pengalihan"));
      // A relative Location is resolved against the address that just answered, whereas the origin
      // is compared with the first address.
      auto next = resolve_location(url, *resp.header("location"));
      // Another host, or https to http, would carry the bearer and the body out of the portal.
      if (!next || !redirect_stays_in_portal(job.url, *next))
        return unexpected(std::string("pengalihan ke luar portal ditolak"));
      // A 303 turns the next request into a GET without body whatever the method was; 301 and 302
      // do so only for POST. A PUT met by a 302, or a POST met by a 307, is sent again with its
      // method and body.
      if (resp.status == 303 || ((resp.status == 301 || resp.status == 302) && method == "POST")) {
        method = "GET";
        with_body = false;
      }
      url = *next;
      continue;
    }
    // A body that broke off is a failure even if its head and some chunks have already gone to the
    // stream.
    if (!resp.body_complete) return unexpected(resp.body_error);

    ForwardResult out;
    out.status = resp.status;
    out.content_type = answer_type(resp.headers);
    out.body = resp.body;
    out.streamed = stream != nullptr;
    return out;
  }
}

BridgeResponse forward_answer(const Expected<ForwardResult, std::string>& outcome) {
  if (!outcome) return error_answer(502, outcome.error());
  BridgeResponse r;
  r.status = static_cast<uint16_t>(outcome->status);
  r.content_type = outcome->content_type;
  r.body = outcome->body;
  r.headers = forwarded_answer_headers();
  return r;
}

}  // namespace lantara
