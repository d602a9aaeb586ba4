#pragma once
// Forwarding of the web UI's /api/v1 requests to the remote API: thin on purpose (three request
// headers, only the content type back, no retry, no token refresh). Redirects are followed only
// within the portal's own origin, so neither the bearer nor a request body reaches another host,
// and answers are marked nosniff so that nothing the portal sends is read as another type.

#include <optional>
#include <string>
#include <string_view>

#include "api/http_client.h"
#include "bridge/bridge_response.h"
#include "util/expected.h"

namespace lantara {

struct ForwardJob {
  std::string method;  // as the page named it; only POST, PATCH, DELETE, PUT go out as such
  std::string url;
  std::optional<std::string> authorization;
  std::optional<std::string> content_type;
  std::optional<std::string> content_sha256;
  std::string body;
};

struct ForwardResult {
  std::string content_type;
  std::string body;  // empty when the answer went to a stream
  int status = 0;
  bool streamed = false;  // the head (and maybe part of the body) already went to the stream
};

// The base URL without trailing "/" and without its last "/api/v1" and what follows it.
std::string api_origin_of(std::string_view api_base_url);
// Origin followed by the page's path and query, unchanged.
std::string forward_target(std::string_view api_base_url, std::string_view path);

// "scheme://host:port" in lower case with the scheme's default port filled in; empty when the
// text is not an http(s) URL.
std::string url_origin(std::string_view url);
// The absolute address a Location value names, relative to the address that answered.
std::optional<std::string> resolve_location(std::string_view from, std::string_view location);
// Whether a redirect from the portal to `target` may be followed: same scheme, host and port.
bool redirect_stays_in_portal(std::string_view portal_url, std::string_view target);

// The page's own Authorization wins; otherwise "Bearer " and the stored access token, if any.
ForwardJob prepare_forward(std::string_view api_base_url,
                           const std::optional<std::string>& stored_token, std::string_view method,
                           std::string_view path, std::string_view body, const HeaderMap& headers);

// Blocking; a new client for this one exchange. Failure: the HTTP client's own text, or why a
// redirect was not followed. With a stream the answer goes there as it arrives.
Expected<ForwardResult, std::string> forward_to_api(const ForwardJob& job,
                                                    const HttpTimeouts& timeouts,
                                                    const AnswerStream* stream = nullptr);

// The headers every forwarded answer carries after the handler's fixed ones.
std::vector<std::pair<std::string, std::string>> forwarded_answer_headers();

// Success as the remote answered it; failure as 502 {"error": text}.
BridgeResponse forward_answer(const Expected<ForwardResult, std::string>& outcome);

}  // namespace lantara
