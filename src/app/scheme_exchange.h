#pragma once
// Conversion between a web-view request on the `lantara` scheme and the router's plain inputs and
// answer. Free of GTK so it is tested headless; the WebKit shell only moves bytes in and out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/bridge_response.h"

namespace lantara {

inline constexpr std::string_view kLocalOrigin = "lantara://localhost";

struct SchemeRequest {
  std::string method;                                        // as the web view names it
  std::string uri;                                           // e.g. lantara://localhost/login?x=1
  std::vector<std::pair<std::string, std::string>> headers;  // in request order
  std::string body;
};

struct RouterInput {
  std::string method;
  std::string path;  // path with query, undecoded; "/" when both are empty
  HeaderMap headers;
  std::string body;
};

struct SchemeAnswer {
  uint16_t status = 500;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The method upper-cased (the router answers 405 for one it does not know); "INVALID" when it is
// not an HTTP token, so nothing odd reaches the log.
std::string method_text(std::string_view method);

// The path with query after "lantara://localhost"; none for any other host.
std::optional<std::string> local_path_of(std::string_view uri);

// Keeps headers whose values hold only 0x20-0x7E and tab; lower-case names, last value wins.
HeaderMap collect_headers(const std::vector<std::pair<std::string, std::string>>& headers);

// None when the URI is not on the local origin. The body is taken as it is; the shell reads it
// only when the router's body rule allows.
std::optional<RouterInput> to_router_input(SchemeRequest request);

// One line of the protocol log, line feed included.
std::string protocol_log_line(const RouterInput& input);

// Status clamp, the fixed headers, then the router's own; 500 "response error" without headers
// when the answer cannot be sent as HTTP.
SchemeAnswer to_scheme_answer(BridgeResponse response);

// The answer for a URI on another host.
SchemeAnswer foreign_host_answer();

}  // namespace lantara
