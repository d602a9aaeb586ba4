/*
 * Draws sixteen bytes from the kernel, stamps the version and variant bits over them, then prints
 * them as hex.
 */
#include "util/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace lantara {

std::string new_uuid_v4() {
  uint8_t b[16];
  size_t got = 0;
  // getrandom may return fewer bytes than asked, so got marks where the next call resumes.
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("system random source unavailable");
    }
    got += static_cast<size_t>(n);
  }
  // 0xab becomes 0x4b here; in byte 8, 0xff becomes 0xbf.
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
  // 32 digits, 4 hyphens and the NUL.
  char out[37];
  std::snprintf(out, sizeof out,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

}  // namespace lantara
