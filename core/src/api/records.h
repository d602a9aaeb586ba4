#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/api_error.h"

namespace lantara {

struct ServerFile {
  std::string id;
  std::string logical_name;
  std::optional<std::string> client_path;
  std::optional<std::string> content_sha256;
  uint64_t size = 0;
  int64_t rev = 0;
  std::string status;
  bool operator==(const ServerFile&) const = default;
};

struct TokenSet {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<uint64_t> expires_in;  // seconds
  bool operator==(const TokenSet&) const = default;
};

struct UserInfo {
  std::string user_id;
  std::string display_name;
  std::string role = "opd";
  std::optional<std::string> opd_id;
  std::optional<std::string> opd_name;
  bool operator==(const UserInfo&) const = default;
};

// Tolerant readers of server answers: alternative keys, defaults instead of failures.
std::optional<ServerFile> parse_server_file(const nlohmann::json& v);
// Elements that give no record are skipped; a non-array gives an empty list.
std::vector<ServerFile> parse_server_files(const nlohmann::json& array);
// Fails with Other "Respons tanpa access_token".
ApiResult<TokenSet> parse_tokens(const nlohmann::json& v);
UserInfo parse_user(const nlohmann::json& v);

}  // namespace lantara
