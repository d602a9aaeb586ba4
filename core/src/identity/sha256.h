#pragma once
// SHA-256 through OpenSSL EVP.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace lantara {

// Incremental hasher, for hashing data while it is written elsewhere.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, size_t len);
  void update(std::string_view data) { update(data.data(), data.size()); }
  // 64 lower-case hexadecimal characters; the hasher is spent afterwards.
  std::string hex_digest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string sha256_hex(std::string_view data);

// Streams a regular file through a 256 KiB buffer. A FIFO or device is refused ("Bukan file
// biasa") without blocking: it is opened non-blocking and checked on the descriptor.
Expected<std::string, std::string> sha256_file(const std::string& path);

}  // namespace lantara
