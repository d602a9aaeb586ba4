/*
 * Maps parsed JSON onto the record structs through small getters that give none for a missing key
 * or a wrong type. The readers try alternative keys in order and fall back to defaults, so an odd
 * value usually costs one field and not the record. The exceptions are a file without a string id,
 * which gives no record, and tokens without a string access_token, which give an error.
 */
#include "api/records.h"

#include <limits>

namespace lantara {
namespace {

using nlohmann::json;

// The pointer aims into v, so it must not outlive v. Null for a non-object lets callers look into
// a nested value without checking its type.
const json* member(const json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

std::optional<std::string> str(const json& v, const char* key) {
  const json* m = member(v, key);
  if (m && m->is_string()) return m->get<std::string>();
  return std::nullopt;
}

std::optional<uint64_t> non_negative(const json& v) {
  // Unsigned goes first because is_number_integer holds for unsigned values too:
  // 9223372036854775808 read as int64_t would turn negative and be lost.
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if (i >= 0) return static_cast<uint64_t>(i);
  }
  return std::nullopt;
}

std::optional<int64_t> signed64(const json& v) {
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return static_cast<int64_t>(u);
    return std::nullopt;
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}

// Goes by presence, not content: an empty string in a still wins over b.
template <class T>
std::optional<T> first(std::optional<T> a, std::optional<T> b) {
  return a ? a : b;
}

}  // namespace

std::optional<ServerFile> parse_server_file(const json& v) {
  auto id = first(str(v, "file_id"), str(v, "id"));
  if (!id) return std::nullopt;
  ServerFile f;
  f.id = *id;
  f.logical_name = first(str(v, "logical_name"), str(v, "original_name")).value_or("");
  f.client_path = str(v, "client_path");
  f.content_sha256 = first(str(v, "content_sha256"), str(v, "content_hash"));
  // A present "size_bytes" decides even when it is unusable.
  const json* size = member(v, "size_bytes");
  // Asked only when the key is missing: {"size_bytes":-1,"size":5} gives 0, not 5.
  if (!size) size = member(v, "size");
  f.size = size ? non_negative(*size).value_or(0) : 0;
  const json* rev = member(v, "rev");
  f.rev = rev ? signed64(*rev).value_or(0) : 0;
  f.status = str(v, "status").value_or("");
  return f;
}

std::vector<ServerFile> parse_server_files(const json& array) {
  std::vector<ServerFile> out;
  if (!array.is_array()) return out;
  for (const auto& el : array)
    if (auto f = parse_server_file(el)) out.push_back(std::move(*f));
  return out;
}

ApiResult<TokenSet> parse_tokens(const json& v) {
  auto access = str(v, "access_token");
  if (!access) return unexpected(ApiError::other("Respons tanpa access_token"));
  TokenSet t;
  t.access_token = *access;
  t.refresh_token = str(v, "refresh_token");
  if (const json* e = member(v, "expires_in")) t.expires_in = non_negative(*e);
  return t;
}

UserInfo parse_user(const json& v) {
  UserInfo u;
  u.user_id = first(str(v, "user_id"), str(v, "id")).value_or("");
  u.display_name = first(str(v, "display_name"), str(v, "username")).value_or("");
  u.role = str(v, "role").value_or("opd");
  const json* opd = member(v, "opd");
  u.opd_id = str(v, "opd_id");
  // If "opd" is not an object, the lookup in it gives none and the field stays unset.
  if (!u.opd_id && opd) u.opd_id = str(*opd, "id");
  u.opd_name = str(v, "opd_name");
  if (!u.opd_name && opd) {
    // A present "nama" decides even when it is not a string.
    const json* name = member(*opd, "nama");
    if (!name) name = member(*opd, "name");
    if (name && name->is_string()) u.opd_name = name->get<std::string>();
  }
  return u;
}

}  // namespace lantara
