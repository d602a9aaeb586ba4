/*
 * Judges files by name alone and error messages by their wording, without touching the file
 * system. The name is lower-cased once and then tested against prefixes, suffixes and whole names,
 * where one match is enough.
 */
#include "identity/file_names.h"

#include <array>

#include "util/os_error.h"
#include "util/text.h"

namespace lantara {
namespace {

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

}  // namespace

bool is_ignored_name(std::string_view name) {
  // Keeps a lone "~" or "#" from matching the rules below, and an empty name from reaching front()
  // and back().
  if (name.size() <= 1) return false;
  // Makes "Thumbs.db" match, so the entries in the tables must be lower-case.
  const std::string n = ascii_lower(name);
  // Office lock files and partial downloads, then Linux editors' and desktops' temporaries,
  // then the pull's own temporary file.
  static constexpr std::array<std::string_view, 7> prefixes = {"~$", "~wrl", "~wrd", ".~lock",
                                                               ".#", ".goutputstream-", ".nfs"};
  static constexpr std::array<std::string_view, 6> suffixes = {".tmp", ".crdownload", ".part",
                                                               ".swp", "~", ".lantara-pull"};
  static constexpr std::array<std::string_view, 3> exact = {"thumbs.db", "desktop.ini", "4913"};
  for (auto p : prefixes)
    if (starts(n, p)) return true;
  for (auto s : suffixes)
    if (ends(n, s)) return true;
  for (auto e : exact)
    if (n == e) return true;
  // Emacs auto-save files: #name#
  if (n.front() == '#' && n.back() == '#') return true;
  return false;
}

std::string in_use_message(int os_error) { return os_error_text(os_error); }

bool is_in_use_error(std::string_view text) {
  // Searches anywhere in the text, so a message with words put before it still counts; case
  // matters.
  return text.find("os error 32") != std::string_view::npos ||
         text.find("os error 33") != std::string_view::npos ||
         text.find("sedang dipakai") != std::string_view::npos;
}

}  // namespace lantara
