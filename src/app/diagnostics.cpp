/*
 * Writes small diagnostic files into a per-user folder and drops any failure silently. The public
 * writers all end in open_and_write, which creates and checks the folder again on every call, so
 * no state is kept between calls and a folder deleted meanwhile comes back. Replacing and
 * appending differ only in the open flag passed down.
 */
#include "app/diagnostics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "bridge/bridge_response.h"
#include "util/fd_io.h"

namespace lantara {
namespace fs = std::filesystem;

namespace {

// mkdir with 0700; an existing entry must be a real folder owned by this user.
bool private_dir(const fs::path& p) {
  if (::mkdir(p.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st {};
  // lstat looks at the entry itself, so a symlink fails S_ISDIR even when it points to a folder of
  // this user.
  if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == ::geteuid();
}

void open_and_write(std::string_view name, std::string_view content, int mode_flags) {
  auto dir = ensure_diag_dir();
  if (!dir) return;
  fs::path file = *dir / std::string(name);
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | mode_flags, 0600);
  if (fd < 0) return;
  (void)write_all(fd, content);  // diagnostics are best effort
  ::close(fd);
}

}  // namespace

fs::path diag_dir() {
  const char* state = std::getenv("XDG_STATE_HOME");
  fs::path base;
  if (state && *state && fs::path(state).is_absolute()) {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : ".") / ".local" / "state";
  }
  return base / "LantaraData" / "diag";
}

std::optional<fs::path> ensure_diag_dir() {
  fs::path dir = diag_dir();
  std::error_code ec;
  // Parents above our own folder are ordinary user folders; ours are private.
  fs::create_directories(dir.parent_path().parent_path(), ec);
  // mkdir makes one level at a time, so LantaraData must pass before diag is tried. Parents that
  // could not be created above show up here as a failed mkdir.
  if (!private_dir(dir.parent_path()) || !private_dir(dir)) return std::nullopt;
  ::chmod(dir.c_str(), 0700);
  return dir;
}

void write_diag_file(std::string_view name, std::string_view content) {
  open_and_write(name, content, O_TRUNC);
}

void append_diag_file(std::string_view name, std::string_view content) {
  open_and_write(name, content, O_APPEND);
}

void write_boot_marker() { write_diag_file(kBootFile, std::string("boot ") + kVersion + "\n"); }

void write_ui_mode_marker() {
  write_diag_file(kUiModeFile,
                  "webview2-inprocess\ncustom-protocol:lantara\nui:admin-opd-spa\nno-edge\nno-"
                  "localhost-http\n");
}

void write_panic(std::string_view text) { write_diag_file(kPanicFile, text); }

}  // namespace lantara
