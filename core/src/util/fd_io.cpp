/*
 * Repeats write(2), dropping the accepted bytes from the front of the view; empty data succeeds
 * without a system call.
 */
#include "util/fd_io.h"

#include <unistd.h>

#include <cerrno>

#include "util/os_error.h"

namespace lantara {

std::optional<std::string> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error_text(errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return std::nullopt;
}

}  // namespace lantara
