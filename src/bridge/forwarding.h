#pragma once
// Forwarding of the web UI's /api/v1 requests to the remote API: thin on purpose (three request
// headers, only the content type back, no retry, no token refresh).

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
  std::string body;
  int status = 0;
};

// The base URL without trailing "/" and without its last "/api/v1" and what follows it.
std::string api_origin_of(std::string_view api_base_url);
// Origin followed by the page's path and query, unchanged.
std::string forward_target(std::string_view api_base_url, std::string_view path);

// The page's own Authorization wins; otherwise "Bearer " and the stored access token, if any.
ForwardJob prepare_forward(std::string_view api_base_url,
                           const std::optional<std::string>& stored_token, std::string_view method,
                           std::string_view path, std::string_view body, const HeaderMap& headers);

// Blocking; a new client for this one exchange. Failure: the HTTP client's own text.
Expected<ForwardResult, std::string> forward_to_api(const ForwardJob& job,
                                                    const HttpTimeouts& timeouts);

// Success as the remote answered it; failure as 502 {"error": text}.
BridgeResponse forward_answer(const Expected<ForwardResult, std::string>& outcome);

}  // namespace lantara
