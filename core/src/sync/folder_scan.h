#pragma once
// The walk of the bound folders that every reconcile pass makes to find files the watcher did not
// report. A folder is read again only when it may hold something new: one whose identity, change
// time and modification time are those it had when it was last read, whose files were all
// tracked then, and which the caller trusts (it is watched and no event was lost) is passed over
// without reading it; its subfolders are still looked at. Any entry added, removed or renamed in a
// folder changes both of its times, and the times are taken before the folder is read, so a file
// that arrives during the read makes the next walk read the folder again.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lantara {

class FolderScan {
 public:
  // A folder changed less than `settle_ns` before it was read is read again next time however
  // its times compare: a change within the same tick of the file system's clock would not move
  // them.
  explicit FolderScan(int64_t settle_ns = kSettleNs) : settle_ns_(settle_ns) {}
  static constexpr int64_t kSettleNs = 2'000'000'000;

  // What one walk found in the folders it read (list_files' rules); `folder_of[i]` tells which
  // of them `files[i]` lies in, for `settle`.
  struct Found {
    std::vector<std::string> files;
    std::vector<size_t> folder_of;
    size_t folders_read = 0;
    size_t folders_passed = 0;
  };
  // may_pass(folder): the caller trusts a folder it has a watch on to report what happens in it.
  Found walk(const std::vector<std::string>& roots, const std::function<bool(const std::string&)>& may_pass);
  // After a walk: the folders whose files were not all tracked (by index into the walk's
  // `folder_of` numbering) are read again next time.
  void settle(const std::vector<size_t>& folders_with_new_files);
  // Every folder is read at the next walk (events were lost, or a tracked file's path moved).
  void forget() { memo_.clear(); }
  // The caller's mark of what the memory is valid for (the engine: its count of path moves).
  uint64_t stamp = 0;

 private:
  struct Memo {
    uint64_t dev = 0, ino = 0;
    int64_t ctime_ns = 0, mtime_ns = 0;
    bool clean = false;  // read when settled, every file found tracked
    std::vector<std::string> subfolders;
  };
  int64_t settle_ns_;
  std::unordered_map<std::string, Memo> memo_;
  std::vector<Memo*> read_;  // the folders the last walk read, in its numbering
};

}  // namespace lantara
