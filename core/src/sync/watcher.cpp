// inotify watcher. inotify watches one folder at a time, so recursion is ours: every subfolder
// gets its own watch, new subfolders are added (and scanned, since files may appear before the
// watch does), and paths are rewritten when a watched folder moves. Logical watches that cover
// the same folder share its inotify watch through a reference count.
#include "sync/watcher.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "sync/state_rules.h"
#include "util/os_error.h"

namespace lantara {
namespace {

constexpr uint32_t kMask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

std::string join(const std::string& dir, const std::string& name) {
  if (name.empty()) return dir;
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool has_prefix_dir(const std::string& path, const std::string& dir) {
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                         (dir.back() == '/' || path[dir.size()] == '/'));
}

class InotifyWatcher final : public FileWatcher {
 public:
  InotifyWatcher(int fd, int wake_fd, WatchHandler handler)
      : fd_(fd), wake_fd_(wake_fd), handler_(std::move(handler)) {
    thread_ = std::thread([this] { run(); });
  }

  ~InotifyWatcher() override { stop(); }

  std::optional<std::string> watch(const std::string& path, bool recursive) override {
    std::lock_guard<std::mutex> lock(mu_);
    const std::string key = path_key(path);
    auto existing = logical_.find(key);
    if (existing != logical_.end() && (existing->second.recursive || !recursive)) {
      ++existing->second.count;
      return std::nullopt;
    }
    Logical l;
    l.recursive = recursive;
    int wd = add_dir(path);
    if (wd < 0) return os_error_text(errno);
    l.wds.insert(wd);
    if (recursive) add_below(l, path);
    if (existing != logical_.end()) {
      // A recursive watch replaces a plain one of the same folder; the plain one's count moves.
      l.count += existing->second.count;
      release(existing->second);
      existing->second = std::move(l);
    } else {
      logical_.emplace(key, std::move(l));
    }
    return std::nullopt;
  }

  void unwatch(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = logical_.find(path_key(path));
    if (it == logical_.end()) return;
    if (--it->second.count > 0) return;
    release(it->second);
    logical_.erase(it);
  }

  void stop() override {
    std::lock_guard<std::mutex> serial(stop_mu_);
    if (stopped_) return;
    stopped_ = true;
    uint64_t one = 1;
    ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
    (void)ignored;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
    ::close(wake_fd_);
  }

  std::vector<std::string> watched_folders() const override {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    out.reserve(wd_path_.size());
    for (const auto& [wd, p] : wd_path_) out.push_back(p);
    return out;
  }

  // For tests: how many inotify watches are held.
  size_t watch_count() {
    std::lock_guard<std::mutex> lock(mu_);
    return wd_path_.size();
  }

 private:
  struct Logical {
    bool recursive = false;
    int count = 1;
    std::set<int> wds;
  };

  // Adds (or shares) the watch of one folder; -1 with errno on failure.
  int add_dir(const std::string& dir) {
    int wd = ::inotify_add_watch(fd_, dir.c_str(), kMask);
    if (wd < 0) return -1;
    auto [it, fresh] = wd_refs_.emplace(wd, 0);
    ++it->second;
    if (fresh) {
      wd_path_[wd] = path_key(dir).empty() ? std::string("/") : path_key(dir);
    }
    return wd;
  }

  void unref(int wd) {
    auto it = wd_refs_.find(wd);
    if (it == wd_refs_.end()) return;
    if (--it->second > 0) return;
    wd_refs_.erase(it);
    wd_path_.erase(wd);
    ::inotify_rm_watch(fd_, wd);
  }

  void release(Logical& l) {
    for (int wd : l.wds) unref(wd);
    l.wds.clear();
  }

  // Watches every folder below dir for a recursive logical watch. Symbolic links are not
  // followed, so a link cycle cannot make this run forever.
  void add_below(Logical& l, const std::string& dir) {
    std::vector<std::string> stack{dir};
    while (!stack.empty()) {
      std::string d = std::move(stack.back());
      stack.pop_back();
      for (auto& sub : entries(d, true)) {
        int wd = add_dir(sub);
        if (wd < 0) {
          std::fprintf(stderr, "[sync] gagal watch %s: %s\n", sub.c_str(), os_error_text(errno).c_str());
          continue;
        }
        if (!l.wds.insert(wd).second) unref(wd);
        stack.push_back(std::move(sub));
      }
    }
  }

  // The folders (dirs true) or regular files (dirs false) directly in d, links not followed.
  static std::vector<std::string> entries(const std::string& d, bool dirs) {
    std::vector<std::string> out;
    DIR* h = ::opendir(d.c_str());
    if (!h) return out;
    while (struct dirent* e = ::readdir(h)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string full = join(d, name);
      struct stat st;
      if (::lstat(full.c_str(), &st) != 0) continue;
      if (dirs ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) out.push_back(std::move(full));
    }
    ::closedir(h);
    return out;
  }

  // A folder appeared at `path` inside the folder watched as `parent_wd`. Files may have been
  // put into it before its watch existed, so they are reported as created.
  void folder_appeared(int parent_wd, const std::string& path, std::vector<WatchEvent>& out) {
    bool covered = false;
    for (auto& [key, l] : logical_) {
      if (!l.recursive || !l.wds.count(parent_wd)) continue;
      covered = true;
      int wd = add_dir(path);
      if (wd < 0) {
        std::fprintf(stderr, "[sync] gagal watch %s: %s\n", path.c_str(), os_error_text(errno).c_str());
        continue;
      }
      if (!l.wds.insert(wd).second) unref(wd);
      add_below(l, path);
    }
    if (!covered) return;
    std::vector<std::string> stack{path};
    while (!stack.empty()) {
      std::string d = std::move(stack.back());
      stack.pop_back();
      for (auto& f : entries(d, false)) out.push_back(WatchEvent{WatchEvent::Kind::Create, {std::move(f)}});
      for (auto& sub : entries(d, true)) stack.push_back(std::move(sub));
    }
  }

  // A watched folder moved from old_path to new_path: every watch at or below it follows.
  void folder_moved(const std::string& old_path, const std::string& new_path) {
    for (auto& [wd, p] : wd_path_) {
      if (has_prefix_dir(p, old_path)) p = new_path + p.substr(old_path.size());
    }
  }

  // A watched folder left the watched places: drop the watches at or below it.
  void folder_left(const std::string& old_path) {
    std::vector<int> gone;
    for (auto& [wd, p] : wd_path_) {
      if (has_prefix_dir(p, old_path)) gone.push_back(wd);
    }
    for (int wd : gone) {
      for (auto& [key, l] : logical_) {
        if (l.wds.erase(wd)) unref(wd);
      }
    }
  }

  struct PendingMove {
    uint32_t cookie = 0;
    std::string path;
    bool is_dir = false;
  };

  void flush_pending(std::optional<PendingMove>& pending, std::vector<WatchEvent>& out) {
    if (!pending) return;
    if (pending->is_dir) folder_left(pending->path);
    out.push_back(WatchEvent{WatchEvent::Kind::Rename, {pending->path}});
    pending.reset();
  }

  void process(const char* buf, ssize_t len, std::vector<WatchEvent>& out) {
    std::lock_guard<std::mutex> lock(mu_);
    std::optional<PendingMove> pending;
    for (const char* p = buf; p < buf + len;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(p);
      p += sizeof(struct inotify_event) + ev->len;
      if (ev->mask & IN_Q_OVERFLOW) {
        flush_pending(pending, out);
        out.push_back(WatchEvent{WatchEvent::Kind::Overflow, {}});
        continue;
      }
      auto dir_it = wd_path_.find(ev->wd);
      if (ev->mask & IN_IGNORED) {
        // The kernel dropped the watch (folder deleted or unmounted).
        for (auto& [key, l] : logical_) l.wds.erase(ev->wd);
        wd_refs_.erase(ev->wd);
        if (dir_it != wd_path_.end()) wd_path_.erase(dir_it);
        continue;
      }
      if (dir_it == wd_path_.end()) continue;
      const std::string name = ev->len ? std::string(ev->name) : std::string();
      const std::string path = join(dir_it->second, name);
      const bool is_dir = ev->mask & IN_ISDIR;

      if (ev->mask & IN_MOVED_TO) {
        if (pending && pending->cookie == ev->cookie) {
          if (pending->is_dir) folder_moved(pending->path, path);
          out.push_back(WatchEvent{WatchEvent::Kind::Rename, {pending->path, path}});
          pending.reset();
          if (is_dir) folder_appeared(ev->wd, path, out);
          continue;
        }
        flush_pending(pending, out);
        out.push_back(WatchEvent{WatchEvent::Kind::Rename, {path}});
        if (is_dir) folder_appeared(ev->wd, path, out);
        continue;
      }
      flush_pending(pending, out);
      if (ev->mask & IN_MOVED_FROM) {
        pending = PendingMove{ev->cookie, path, is_dir};
        continue;
      }
      WatchEvent::Kind kind = WatchEvent::Kind::Other;
      if (ev->mask & IN_CREATE) kind = WatchEvent::Kind::Create;
      else if (ev->mask & (IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB)) kind = WatchEvent::Kind::Modify;
      else if (ev->mask & (IN_DELETE | IN_DELETE_SELF)) kind = WatchEvent::Kind::Remove;
      else if (ev->mask & IN_MOVE_SELF) kind = WatchEvent::Kind::Rename;
      // A large write gives one IN_MODIFY per write call: one of a run is enough.
      if (kind == WatchEvent::Kind::Modify && !out.empty() && out.back().kind == kind &&
          out.back().paths.size() == 1 && out.back().paths[0] == path) {
        continue;
      }
      out.push_back(WatchEvent{kind, {path}});
      if ((ev->mask & IN_CREATE) && is_dir) folder_appeared(ev->wd, path, out);
    }
    flush_pending(pending, out);
  }

  void run() {
    alignas(struct inotify_event) char buf[65536];
    for (;;) {
      struct pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      int r = ::poll(fds, 2, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return;
      }
      std::vector<WatchEvent> events;
      process(buf, n, events);
      for (auto& e : events) handler_(std::move(e));
    }
  }

  int fd_;
  int wake_fd_;
  WatchHandler handler_;
  std::thread thread_;
  std::mutex stop_mu_;
  bool stopped_ = false;
  mutable std::mutex mu_;
  std::unordered_map<int, std::string> wd_path_;
  std::unordered_map<int, int> wd_refs_;
  std::map<std::string, Logical> logical_;
};

}  // namespace

Expected<std::unique_ptr<FileWatcher>, std::string> make_inotify_watcher(WatchHandler handler) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return unexpected(os_error_text(errno));
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    int err = errno;
    ::close(fd);
    return unexpected(os_error_text(err));
  }
  return std::unique_ptr<FileWatcher>(std::make_unique<InotifyWatcher>(fd, wake, std::move(handler)));
}

}  // namespace lantara
