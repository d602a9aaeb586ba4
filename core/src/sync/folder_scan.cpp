/*
 * Walks folder trees with an explicit stack and remembers each folder's identity and times, so
 * that an unchanged one can be passed over without reading its entries. Each walk builds a new
 * memory from the old one and replaces it at the end. settle() belongs after walk(): it takes
 * indices from that walk's folder_of and marks those folders to be read again next time.
 */
#include "sync/folder_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>

#include <algorithm>
#include <set>
#include <utility>

#include "sync/list_files.h"

namespace lantara {
namespace {

int64_t ns_of(const struct statx_timestamp& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t now_real_ns() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

FolderScan::Found FolderScan::walk(const std::vector<std::string>& roots,
                                   const std::function<bool(const std::string&)>& may_pass) {
  Found out;
  std::unordered_map<std::string, Memo> next;
  read_.clear();
  // Each folder is entered once, as list_files does (links are followed; a cycle ends here).
  std::set<std::pair<uint64_t, uint64_t>> entered;
  for (const std::string& root : roots) {
    std::vector<std::string> stack{root};
    while (!stack.empty()) {
      std::string dir = std::move(stack.back());
      stack.pop_back();
      struct statx sx {};
      if (::statx(AT_FDCWD, dir.c_str(), AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_INO | STATX_CTIME | STATX_MTIME,
                  &sx) != 0 ||
          !S_ISDIR(sx.stx_mode))
        continue;
      const uint64_t dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
      if (!entered.insert({dev, sx.stx_ino}).second) continue;
      const int64_t looked_at = now_real_ns();
      Memo m;
      m.dev = dev;
      m.ino = sx.stx_ino;
      m.ctime_ns = ns_of(sx.stx_ctime);
      m.mtime_ns = ns_of(sx.stx_mtime);
      auto old = memo_.find(dir);
      if (old != memo_.end() && old->second.clean && old->second.dev == m.dev && old->second.ino == m.ino &&
          old->second.ctime_ns == m.ctime_ns && old->second.mtime_ns == m.mtime_ns && may_pass(dir)) {
        ++out.folders_passed;
        // Subfolders are still visited, because a folder's own times do not show changes deeper
        // down.
        for (const std::string& sub : old->second.subfolders) stack.push_back(sub);
        next.emplace(dir, std::move(old->second));
        continue;
      }
      if (!read_folder(dir, out.files, m.subfolders)) continue;
      ++out.folders_read;
      // read_.size() is the index this folder gets below: if it is 3 and the files grow from 5 to
      // 7, entries 5 and 6 become 3.
      out.folder_of.resize(out.files.size(), read_.size());
      for (const std::string& sub : m.subfolders) stack.push_back(sub);
      // Clean until settle() says otherwise, unless it changed too recently to trust its times.
      const int64_t newest = std::max(m.ctime_ns, m.mtime_ns);
      // With a settle time of 2 s, a folder changed 1 s ago is not clean; nor is one whose times
      // lie ahead of the clock.
      m.clean = newest <= looked_at && looked_at - newest >= settle_ns_;
      auto [it, fresh] = next.insert_or_assign(dir, std::move(m));
      // Pointers to unordered_map elements survive rehashing and the move into memo_.
      read_.push_back(&it->second);
    }
  }
  memo_ = std::move(next);
  return out;
}

void FolderScan::settle(const std::vector<size_t>& folders_with_new_files) {
  for (size_t i : folders_with_new_files)
    if (i < read_.size()) read_[i]->clean = false;
  read_.clear();
}

}  // namespace lantara
