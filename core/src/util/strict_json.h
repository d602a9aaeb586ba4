#pragma once
// Strict reading of our own state files and checked access to their members.
// nlohmann-json keeps the last of two equal keys and skips a UTF-8 BOM; both must reject here.
// Getters check type and range explicitly: get<T>() would wrap -4 into a u64 and truncate 3.7.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/expected.h"

namespace lantara {

using OrderedJson = nlohmann::ordered_json;

// Rejects invalid UTF-8, a BOM, duplicate keys at any level, and anything after the value other
// than space, tab, CR, LF. The error text describes the fault.
Expected<OrderedJson, std::string> parse_strict(std::string_view text);

// dump(2) form: two-space indent, "key": value, [] for empty arrays, no trailing line feed.
// Throws nlohmann::json::type_error on a string that is not valid UTF-8.
std::string pretty(const OrderedJson& v);
// Same, reporting the serializer's message instead of throwing.
Expected<std::string, std::string> try_pretty(const OrderedJson& v);
// Compact, keys in ascending byte order (request bodies, local JSON answers).
// Invalid UTF-8 in strings becomes U+FFFD.
std::string compact_sorted(const nlohmann::json& v);

namespace sj {

// Member readers for an object. Naming: req_* = key required; *_or = absent gives the default;
// opt_* = absent or null gives none. null is accepted only by opt_*.
// Errors are short English texts naming the key (they are never shown to users).

template <class J>
const J* member(const J& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

template <class J>
Expected<std::string, std::string> as_string(const J& v, std::string_view key) {
  if (!v.is_string()) return unexpected("\"" + std::string(key) + "\" is not a string");
  return v.template get_ref<const std::string&>();
}
template <class J>
Expected<bool, std::string> as_bool(const J& v, std::string_view key) {
  if (!v.is_boolean()) return unexpected("\"" + std::string(key) + "\" is not a boolean");
  return v.template get<bool>();
}
template <class J>
Expected<uint64_t, std::string> as_u64(const J& v, std::string_view key,
                                       uint64_t max = std::numeric_limits<uint64_t>::max()) {
  if (v.is_number_unsigned()) {
    uint64_t u = v.template get<uint64_t>();
    if (u <= max) return u;
  } else if (v.is_number_integer()) {
    int64_t i = v.template get<int64_t>();
    if (i >= 0 && static_cast<uint64_t>(i) <= max) return static_cast<uint64_t>(i);
  }
  return unexpected("\"" + std::string(key) + "\" is not an integer in range");
}
template <class J>
Expected<int64_t, std::string> as_i64(const J& v, std::string_view key) {
  if (v.is_number_unsigned()) {
    uint64_t u = v.template get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
  } else if (v.is_number_integer()) {
    return v.template get<int64_t>();
  }
  return unexpected("\"" + std::string(key) + "\" is not a signed 64-bit integer");
}

#define LANTARA_SJ_READERS(NAME, TYPE, CONV)                                                    \
  template <class J>                                                                             \
  Expected<TYPE, std::string> req_##NAME(const J& obj, std::string_view key) {                  \
    const J* m = member(obj, key);                                                               \
    if (!m) return unexpected("missing \"" + std::string(key) + "\"");                           \
    return CONV(*m, key);                                                                        \
  }                                                                                              \
  template <class J>                                                                             \
  Expected<TYPE, std::string> NAME##_or(const J& obj, std::string_view key, TYPE fallback) {    \
    const J* m = member(obj, key);                                                               \
    if (!m) return fallback;                                                                     \
    return CONV(*m, key);                                                                        \
  }                                                                                              \
  template <class J>                                                                             \
  Expected<std::optional<TYPE>, std::string> opt_##NAME(const J& obj, std::string_view key) {   \
    const J* m = member(obj, key);                                                               \
    if (!m || m->is_null()) return std::optional<TYPE>();                                        \
    auto r = CONV(*m, key);                                                                      \
    if (!r) return unexpected(r.error());                                                        \
    return std::optional<TYPE>(std::move(*r));                                                   \
  }

namespace detail {
template <class J>
Expected<uint32_t, std::string> as_u32(const J& v, std::string_view key) {
  auto r = as_u64(v, key, std::numeric_limits<uint32_t>::max());
  if (!r) return unexpected(r.error());
  return static_cast<uint32_t>(*r);
}
template <class J>
Expected<uint64_t, std::string> as_u64_full(const J& v, std::string_view key) {
  return as_u64(v, key);
}
}  // namespace detail

LANTARA_SJ_READERS(string, std::string, as_string)
LANTARA_SJ_READERS(bool, bool, as_bool)
LANTARA_SJ_READERS(u32, uint32_t, detail::as_u32)
LANTARA_SJ_READERS(u64, uint64_t, detail::as_u64_full)
LANTARA_SJ_READERS(i64, int64_t, as_i64)
#undef LANTARA_SJ_READERS

}  // namespace sj
}  // namespace lantara
