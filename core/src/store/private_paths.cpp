/*
 * Both helpers look at a path with lstat and compare its owner with the effective user id.
 */
#include "store/private_paths.h"

#include <sys/stat.h>
#include <unistd.h>

namespace lantara {

std::optional<std::string> foreign_owner_error(const std::filesystem::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  if (st.st_uid == ::geteuid()) return std::nullopt;
  return p.string() + " dimiliki pengguna lain (uid " + std::to_string(st.st_uid) +
         "), tidak dipakai untuk data Lantara Data";
}

void tighten_mode(const std::filesystem::path& p, mode_t wanted) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()) return;
  // Only bits outside wanted lead to a change: 0755 against 0700 leaves 0055, while 0500 leaves
  // nothing and stays.
  if ((st.st_mode & 0777 & ~wanted) != 0) ::chmod(p.c_str(), wanted);
}

}  // namespace lantara
