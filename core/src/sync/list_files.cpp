#include "sync/list_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "identity/file_names.h"
#include "util/text.h"

namespace lantara {

namespace {

// Closes the directory stream however the walk of one folder ends.
struct DirCloser {
  DIR* d;
  ~DirCloser() {
    if (d) ::closedir(d);
  }
};

}  // namespace

bool read_folder(const std::string& dir, std::vector<std::string>& files, std::vector<std::string>& subfolders) {
  DirCloser d{::opendir(dir.c_str())};
  if (!d.d) return false;
  const std::string prefix = (!dir.empty() && dir.back() == '/') ? dir : dir + "/";
  std::string full;
  while (const dirent* e = ::readdir(d.d)) {
    const std::string_view name(e->d_name, std::strlen(e->d_name));
    // "." and "..", and every other name beginning with ".", are skipped.
    if (name.empty() || name[0] == '.') continue;
    // A name that is not UTF-8 cannot be stored in local.json nor sent to the server.
    if (!is_valid_utf8(name)) continue;
    if (is_ignored_name(name)) continue;
    full.assign(prefix).append(name);
    // The type the directory read gave is used when there is one, so a walk over thousands
    // of files costs no stat per file; links and unknown types are followed with a stat.
    unsigned char type = e->d_type;
    if (type == DT_LNK || type == DT_UNKNOWN) {
      struct stat es {};
      if (::stat(full.c_str(), &es) != 0) continue;
      type = S_ISDIR(es.st_mode) ? DT_DIR : S_ISREG(es.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR)
      subfolders.push_back(full);
    else if (type == DT_REG)
      files.push_back(full);
  }
  return true;
}

std::vector<std::string> list_files(const std::string& folder) {
  std::vector<std::string> out;
  std::vector<std::string> stack{folder};
  std::set<std::pair<dev_t, ino_t>> entered;
  while (!stack.empty()) {
    std::string dir = std::move(stack.back());
    stack.pop_back();
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (!entered.insert({st.st_dev, st.st_ino}).second) continue;
    read_folder(dir, out, stack);
  }
  return out;
}

}  // namespace lantara
