/*
 * Converts web-view requests into router input and router responses into scheme answers. On the
 * way in, to_router_input first checks the origin through local_path_of, then normalises the
 * method and filters the headers. On the way out, to_scheme_answer puts the fixed headers before
 * the router's and validates them together. The functions share no mutable state.
 */
#include "app/scheme_exchange.h"

#include "util/text.h"

namespace lantara {

namespace {
bool is_token_char(unsigned char c);
}

std::string method_text(std::string_view method) {
  std::string out;
  for (unsigned char c : method) {
    // One bad character rejects the whole method: "get" becomes "GET", but "GE T" becomes
    // "INVALID" because a space is not a token character.
    if (!is_token_char(c)) return "INVALID";
    out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return out.empty() ? "INVALID" : out;
}

std::optional<std::string> local_path_of(std::string_view uri) {
  if (uri.substr(0, kLocalOrigin.size()) != kLocalOrigin) return std::nullopt;
  std::string_view rest = uri.substr(kLocalOrigin.size());
  // "lantara://localhost.evil/" or "lantara://localhost:1/" name another host.
  if (!rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#') return std::nullopt;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (rest.empty()) return std::string("/");
  if (rest[0] == '?') return "/" + std::string(rest);
  return std::string(rest);
}

namespace {

bool value_allowed(std::string_view v) {
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 0x61. Bytes from 0x80 up stay
  // above 'z' and do not match.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool valid_header(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!is_token_char(c)) return false;
  for (unsigned char c : value)
    if (c == '\r' || c == '\n' || c == '\0' || (c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

std::string_view cut_query(std::string_view path) {
  auto q = path.find('?');
  return q == std::string_view::npos ? path : path.substr(0, q);
}

}  // namespace

HeaderMap collect_headers(const std::vector<std::pair<std::string, std::string>>& headers) {
  HeaderMap out;
  for (const auto& [name, value] : headers) {
    if (!value_allowed(value)) continue;
    out[ascii_lower(name)] = value;
  }
  return out;
}

std::optional<RouterInput> to_router_input(SchemeRequest request) {
  auto path = local_path_of(request.uri);
  if (!path) return std::nullopt;
  RouterInput in;
  in.method = method_text(request.method);
  in.path = std::move(*path);
  in.headers = collect_headers(request.headers);
  in.body = std::move(request.body);
  return in;
}

std::string protocol_log_line(const RouterInput& input) {
  // The query is left out of the log line, so its values do not end up on disk.
  std::string_view route = cut_query(input.path);
  std::string line = input.method;
  line += ' ';
  line += kLocalOrigin;
  line += route;
  line += " path=";
  line += route;
  line += " body_len=" + std::to_string(input.body.size()) + "\n";
  return line;
}

SchemeAnswer to_scheme_answer(BridgeResponse response) {
  SchemeAnswer a;
  a.status = (response.status >= 100 && response.status <= 999) ? response.status : 500;
  a.headers = {{"Content-Type", std::move(response.content_type)},
               {"Cache-Control", "no-cache"},
               {"Access-Control-Allow-Origin", "*"},
               {"Access-Control-Allow-Methods", kAllowMethods},
               {"Access-Control-Allow-Headers", kAllowHeaders}};
  // Appended, not merged: a router header named like a fixed one is present twice.
  for (auto& h : response.headers) a.headers.push_back(std::move(h));
  for (const auto& [name, value] : a.headers) {
    if (!valid_header(name, value)) {
      // One invalid header discards the whole answer, the router's status and body included. The
      // fallback's empty header list is also what StreamedAnswer::head tests to refuse streaming;
      // a valid answer has at least the five fixed headers.
      SchemeAnswer fallback;
      fallback.status = 500;
      fallback.body = "response error";
      return fallback;
    }
  }
  a.body = std::move(response.body);
  return a;
}

SchemeAnswer foreign_host_answer() { return to_scheme_answer(not_found_answer()); }

}  // namespace lantara
