#pragma once
#include <cstdint>
#include <string>

#include "util/expected.h"

namespace lantara {

// A streamed upload whose file changed size on the way: a local failure, not the network's.
inline constexpr const char* kFileChangedText = "File berubah selama diunggah";

struct ApiError {
  enum class Kind { Network, Http, Other };
  Kind kind = Kind::Other;
  std::string message;
  uint16_t status = 0;  // only for Http

  // Network: "Jaringan: {}"; Http: "{status}: {message}"; Other: the message.
  std::string text() const {
    switch (kind) {
      case Kind::Network: return "Jaringan: " + message;
      case Kind::Http: return std::to_string(status) + ": " + message;
      case Kind::Other: break;
    }
    return message;
  }
  bool is_http(uint16_t s) const { return kind == Kind::Http && status == s; }
  static ApiError network(std::string m) { return ApiError{Kind::Network, std::move(m), 0}; }
  static ApiError http(uint16_t s, std::string m) { return ApiError{Kind::Http, std::move(m), s}; }
  static ApiError other(std::string m) { return ApiError{Kind::Other, std::move(m), 0}; }
  bool operator==(const ApiError&) const = default;
};

template <class T>
using ApiResult = Expected<T, ApiError>;

}  // namespace lantara
