#pragma once
// The router's answer to the custom-scheme handler, and the answers the router builds itself.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lantara {

inline constexpr const char* kVersion = "0.7.0";
inline constexpr const char* kJsonType = "application/json; charset=utf-8";
inline constexpr const char* kAllowMethods = "GET,POST,PUT,PATCH,DELETE,OPTIONS";
inline constexpr const char* kAllowHeaders = "Content-Type,Authorization,X-Content-SHA256";

struct BridgeResponse {
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // sent after the fixed ones
  uint16_t status = 200;
};

// Takes a forwarded answer as it arrives instead of whole: the head once (no body; the length
// when the portal gave one), then the body in chunks. Either returning false stops the transfer.
struct AnswerStream {
  std::function<bool(const BridgeResponse& head, std::optional<uint64_t> length)> head;
  std::function<bool(std::string_view chunk)> chunk;
};

// Request headers as the handler collects them: lower-case names, last value wins.
using HeaderMap = std::map<std::string, std::string>;

BridgeResponse options_answer();
// Compact JSON with object keys in ascending byte order.
BridgeResponse json_answer(const nlohmann::json& value, uint16_t status = 200);
BridgeResponse error_answer(uint16_t status, std::string_view text);
BridgeResponse not_found_answer();
BridgeResponse logo_answer(std::string_view logo, std::string_view content_type);

std::string mime_for_extension(std::string_view file_name);

// ASCII case-insensitive header look-up.
std::optional<std::string> request_header(const HeaderMap& headers, std::string_view name);

}  // namespace lantara
