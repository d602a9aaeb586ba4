/*
 * Builds a device-and-inode identity for a path, finds a file again by that identity, and gathers
 * a file's metadata and content hash. Identities are put together in identity_of alone, so the
 * ones from file_identity, probe_file and the search can be compared. find_by_file_id goes from
 * cheap to costly: the candidates, the hint's own folder, then the roots. One IdentityWalk serves
 * the last two steps and carries the entry budget and the visited folders from one search to the
 * next.
 */
#include "identity/file_identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <set>
#include <utility>

#include "identity/sha256.h"
#include "util/os_error.h"
#include "util/text.h"

namespace lantara {
namespace {

// Scrambles the bits so that birth times close together also differ, as a rule, in the upper half,
// the only half identity_of takes.
uint64_t mix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// 0 stands for "identity unknown" in the tracked list, so a device that folds to 0 is moved.
uint32_t fold_device(uint64_t dev) {
  // Upper half XOR lower half: 0x0000000100000002 folds to 3, while 0x0000000100000001 folds to 0
  // and becomes 1.
  uint32_t v = static_cast<uint32_t>(dev ^ (dev >> 32));
  return v == 0 ? 1u : v;
}

// A value that changes when an inode number is handed to a new file: the birth time, else the
// inode generation; 0 when the file system gives neither.
uint64_t reuse_discriminator(const std::string& path, const struct statx& sx) {
  // The mask says whether the file system really supplied a birth time; without that bit the field
  // means nothing.
  if (sx.stx_mask & STATX_BTIME) {
    return static_cast<uint64_t>(sx.stx_btime.tv_sec) * 1000000000ull + sx.stx_btime.tv_nsec;
  }
  // O_NONBLOCK keeps the open from waiting for a writer on a FIFO, and O_NOCTTY keeps a terminal
  // from becoming the controlling one.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return 0;
  int generation = 0;
  uint64_t result = 0;
  if (::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) {
    // Bit 40 keeps a generation of 0 apart from the 0 for "no discriminator": 7 becomes
    // 0x10000000007. The cast to uint32_t stops a negative generation from filling the upper bits.
    result = static_cast<uint32_t>(generation) | (1ull << 40);
  }
  ::close(fd);
  return result;
}

bool statx_follow(const std::string& path, struct statx& sx, int& err) {
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    err = errno;
    return false;
  }
  return true;
}

FileIdentity identity_of(const std::string& path, const struct statx& sx) {
  FileIdentity id;
  // makedev yields the same number as st_dev, which the walk folds for its own device tests.
  id.volume_serial = fold_device(makedev(sx.stx_dev_major, sx.stx_dev_minor));
  uint64_t disc = reuse_discriminator(path, sx);
  // Only the upper 32 bits are changed, so inode 0x1234 keeps 0x00001234 as its lower half. With
  // no discriminator the index is the plain inode number.
  id.file_index = disc == 0 ? sx.stx_ino : (sx.stx_ino ^ (mix64(disc) & 0xFFFFFFFF00000000ull));
  return id;
}

std::string strip_trailing_slashes(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return std::string(p);
}

std::string join(const std::string& dir, const char* name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Walks folders for a regular file with the identity; symbolic links are not followed, so a
// link cycle cannot make the walk run forever.
class IdentityWalk {
 public:
  // The budget belongs to the object, not to one search: entries read in the hint's folder leave
  // fewer for the roots.
  IdentityWalk(uint32_t vs, uint64_t fi, size_t budget) : target_{vs, fi}, budget_(budget) {}

  std::optional<std::string> search(const std::string& folder, bool recursive) {
    std::vector<std::string> stack{folder};
    while (!stack.empty() && budget_ > 0) {
      std::string dir = std::move(stack.back());
      stack.pop_back();
      struct stat ds;
      // stat follows links, so a starting folder may itself be a link; subfolders were checked
      // with lstat before they were pushed.
      if (::stat(dir.c_str(), &ds) != 0 || !S_ISDIR(ds.st_mode)) continue;
      if (fold_device(ds.st_dev) != target_.volume_serial) continue;
      // A flat search must not mark its folder, or a later recursive search starting there would
      // skip it and never descend.
      if (recursive && !visited_.insert({ds.st_dev, ds.st_ino}).second) continue;
      DIR* d = ::opendir(dir.c_str());
      if (!d) continue;
      std::vector<std::string> subdirs;
      std::optional<std::string> found;
      while (struct dirent* e = ::readdir(d)) {
        if (budget_ == 0) break;
        // Also spent on "." and ".." and on entries that are then skipped; the test above keeps it
        // from wrapping below 0.
        --budget_;
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string full = join(dir, e->d_name);
        struct stat st;
        if (::lstat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
          if (recursive) subdirs.push_back(std::move(full));
          continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        if (fold_device(st.st_dev) != target_.volume_serial) continue;
        // Comes after the cheap type and device tests, since it needs another statx and perhaps an
        // open.
        auto id = file_identity(full);
        if (id && *id == target_) {
          found = std::move(full);
          // Leaves only the readdir loop, so the directory is still closed.
          break;
        }
      }
      ::closedir(d);
      if (found) return found;
      // Pushed after closedir, so one directory handle is open at a time however deep the tree is.
      for (auto& s : subdirs) stack.push_back(std::move(s));
    }
    return std::nullopt;
  }

 private:
  FileIdentity target_;
  size_t budget_;
  std::set<std::pair<dev_t, ino_t>> visited_;
};

}  // namespace

Expected<FileIdentity, std::string> file_identity(const std::string& path) {
  struct statx sx;
  int err = 0;
  if (!statx_follow(path, sx, err)) return unexpected("Gagal buka handle: " + os_error_text(err));
  return identity_of(path, sx);
}

FileProbe probe_file(const std::string& path) {
  FileProbe p;
  struct statx sx;
  int err = 0;
  if (!statx_follow(path, sx, err)) return p;
  p.identity = identity_of(path, sx);
  // A directory keeps its identity but gets no meta.
  if (S_ISDIR(sx.stx_mode)) return p;
  p.regular = S_ISREG(sx.stx_mode);
  FileMeta m;
  m.size = sx.stx_size;
  // 1700000000 s and 123456789 ns give 1700000000123. Times before 1970 come out negative and are
  // set to 0.
  int64_t ms = static_cast<int64_t>(sx.stx_mtime.tv_sec) * 1000 + sx.stx_mtime.tv_nsec / 1000000;
  m.mtime_ms = ms < 0 ? 0 : ms;
  p.meta = m;
  return p;
}

Expected<std::optional<std::string>, std::string> find_by_file_id(const std::string& hint_path,
                                                                  uint32_t volume_serial,
                                                                  uint64_t file_index,
                                                                  const IdentitySearch& where) {
  if (hint_path.empty() || hint_path[0] != '/') return unexpected(std::string("Volume tidak dikenal"));
  const FileIdentity target{volume_serial, file_index};
  for (const auto& c : where.candidates) {
    if (!is_regular_file(c)) continue;
    auto id = file_identity(c);
    // Hard links share one identity; the first path met is returned.
    if (id && *id == target) return std::optional<std::string>(c);
  }
  IdentityWalk walk(volume_serial, file_index, where.max_entries);
  if (auto parent = parent_dir(hint_path)) {
    if (auto hit = walk.search(*parent, false)) return std::optional<std::string>(*hit);
  }
  for (const auto& root : where.roots) {
    if (auto hit = walk.search(root, true)) return std::optional<std::string>(*hit);
  }
  // Also reached when the budget ran out, so none does not prove that the file is gone.
  return std::optional<std::string>();
}

std::optional<FileMeta> read_file_meta(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  FileMeta m;
  m.size = static_cast<uint64_t>(st.st_size);
  // Same rounding and clamping as probe_file, so times from both can be compared.
  int64_t ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  m.mtime_ms = ms < 0 ? 0 : ms;
  return m;
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string file_name_of(const std::string& path) {
  std::string p = strip_trailing_slashes(path);
  size_t slash = p.rfind('/');
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  // For "/" nothing is left after the slash, which leads here.
  if (name.empty() || name == "." || name == "..") return "file";
  return to_utf8_lossy(name);
}

std::optional<std::string> parent_dir(const std::string& path) {
  std::string p = strip_trailing_slashes(path);
  if (p.empty() || p == "/") return std::nullopt;
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // The cut below would turn "/name" into an empty string.
  if (slash == 0) return std::string("/");
  // Stripped again for doubled slashes: "/a//b" is cut to "/a/" and ends as "/a".
  return strip_trailing_slashes(p.substr(0, slash));
}

Expected<FileFacts, std::string> scan_file(const std::string& path) {
  if (!is_regular_file(path)) return unexpected(std::string("Bukan file biasa"));
  auto meta = read_file_meta(path);
  if (!meta) return unexpected(std::string("File tidak terbaca"));
  FileFacts f;
  f.path = path;
  f.name = file_name_of(path);
  auto id = file_identity(path);
  if (!id) return unexpected(id.error());
  f.volume_serial = id->volume_serial;
  f.file_index = id->file_index;
  f.size = meta->size;
  f.mtime_ms = meta->mtime_ms;
  // Left to the end because it needs the file's content, while the steps before can fail cheaply.
  auto hash = sha256_file(path);
  if (!hash) return unexpected(hash.error());
  f.content_hash = std::move(*hash);
  return f;
}

std::vector<std::string> keep_regular_files(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    if (is_regular_file(p)) out.push_back(p);
  }
  return out;
}

}  // namespace lantara
