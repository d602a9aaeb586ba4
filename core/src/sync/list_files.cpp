#include "sync/list_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <utility>

#include "identity/file_names.h"
#include "util/text.h"

namespace lantara {

namespace fs = std::filesystem;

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
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) continue;
    const std::string prefix = (!dir.empty() && dir.back() == '/') ? dir : dir + "/";
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      // A name that is not UTF-8 cannot be stored in local.json nor sent to the server.
      if (!is_valid_utf8(name)) continue;
      if (is_ignored_name(name)) continue;
      if (!name.empty() && name[0] == '.') continue;
      const std::string full = prefix + name;
      // The type the directory read gave is used when there is one, so a walk over thousands of
      // files costs no stat per file; links (and unknown types) are followed with a stat.
      std::error_code tec;
      if (it->is_directory(tec))
        stack.push_back(full);
      else if (!tec && it->is_regular_file(tec) && !tec)
        out.push_back(full);
    }
  }
  return out;
}

}  // namespace lantara
