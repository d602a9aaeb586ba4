#pragma once
#include <string>
#include <vector>

namespace lantara {

// The regular files below a folder, for binding it: ignored names and names beginning with "."
// are skipped (such folders are not entered), links are followed, each folder is entered once
// (a link cycle cannot make the walk endless), and unreadable folders or entries are skipped
// silently. A folder's own files come before those of its subfolders.
std::vector<std::string> list_files(const std::string& folder);

// One folder's own entries under the same rules: its regular files are appended to `files` and
// its subfolders to `subfolders`. False when the folder cannot be read.
bool read_folder(const std::string& dir, std::vector<std::string>& files, std::vector<std::string>& subfolders);

}  // namespace lantara
