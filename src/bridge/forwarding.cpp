#include "bridge/forwarding.h"

namespace lantara {

std::string api_origin_of(std::string_view api_base_url) {
  std::string base(api_base_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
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

ForwardJob prepare_forward(std::string_view api_base_url,
                           const std::optional<std::string>& stored_token, std::string_view method,
                           std::string_view path, std::string_view body, const HeaderMap& headers) {
  ForwardJob job;
  job.method = std::string(method);
  job.url = forward_target(api_base_url, path);
  job.authorization = request_header(headers, "authorization");
  if (!job.authorization && stored_token) job.authorization = "Bearer " + *stored_token;
  job.content_type = request_header(headers, "content-type");
  job.content_sha256 = request_header(headers, "x-content-sha256");
  job.body = std::string(body);
  return job;
}

namespace {

bool plain_header_value(std::string_view v) {
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

}  // namespace

Expected<ForwardResult, std::string> forward_to_api(const ForwardJob& job,
                                                    const HttpTimeouts& timeouts) {
  HttpClient client(timeouts);
  HttpRequest req;
  const bool with_body = job.method == "POST" || job.method == "PATCH" || job.method == "PUT";
  req.method = (with_body || job.method == "DELETE") ? job.method : "GET";
  req.url = job.url;
  if (job.authorization) req.headers.emplace_back("Authorization", *job.authorization);
  if (job.content_type) req.headers.emplace_back("Content-Type", *job.content_type);
  if (job.content_sha256) req.headers.emplace_back("X-Content-SHA256", *job.content_sha256);
  // An empty value switches off a header the HTTP library would add on its own: the remote API
  // sees only what the page sent.
  req.headers.emplace_back("User-Agent", "");
  req.headers.emplace_back("Accept", "");
  if (!job.content_type) req.headers.emplace_back("Content-Type", "");
  if (with_body) req.body = job.body;

  auto sent = client.send(req);
  if (!sent) return unexpected(sent.error().description);
  const HttpResponse& resp = *sent;
  if (!resp.body_complete) return unexpected(resp.body_error);

  ForwardResult out;
  out.status = resp.status;
  auto type = resp.header("content-type");
  out.content_type =
      (type && !type->empty() && plain_header_value(*type)) ? *type : "application/octet-stream";
  out.body = resp.body;
  return out;
}

BridgeResponse forward_answer(const Expected<ForwardResult, std::string>& outcome) {
  if (!outcome) return error_answer(502, outcome.error());
  BridgeResponse r;
  r.status = static_cast<uint16_t>(outcome->status);
  r.content_type = outcome->content_type;
  r.body = outcome->body;
  return r;
}

}  // namespace lantara
