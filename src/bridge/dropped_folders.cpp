#include "bridge/dropped_folders.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>

namespace lantara {

namespace fs = std::filesystem;

void DroppedFolders::offered(std::vector<fs::path> paths) {
  std::lock_guard<std::mutex> l(mu_);
  offered_ = std::move(paths);
}

void DroppedFolders::dropped() {
  std::lock_guard<std::mutex> l(mu_);
  dropped_ = offered_;
  expanded_.assign(dropped_.size(), false);
  // The files listed for earlier drops stay readable: their uploads may still be waiting for
  // their turn while the user drops something else.
}

Expected<std::vector<DroppedFolders::Entry>, std::string> DroppedFolders::expand(std::string_view name) {
  std::lock_guard<std::mutex> l(mu_);
  std::error_code ec;
  // The page asks once per folder in the order of the drop: same-named folders of one drop (from
  // different places) are handed out one after the other.
  auto matches = [&](size_t i) {
    const fs::path& p = dropped_[i];
    return !name.empty() && p.filename() == name && fs::is_directory(fs::symlink_status(p, ec));
  };
  std::optional<size_t> pick;
  for (size_t i = 0; i < dropped_.size() && !pick; ++i)
    if (!expanded_[i] && matches(i)) pick = i;
  for (size_t i = 0; i < dropped_.size() && !pick; ++i)
    if (matches(i)) pick = i;
  if (!pick) return unexpected(std::string());
  expanded_[*pick] = true;
  const auto folder = dropped_.begin() + static_cast<std::ptrdiff_t>(*pick);
  std::vector<std::pair<std::string, fs::path>> found;
  // A sub-folder that cannot be read fails the whole listing: uploading the rest would report a
  // folder as done while part of it stayed behind.
  for (fs::recursive_directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code status_ec;
    if (!fs::is_regular_file(it->symlink_status(status_ec))) continue;
    const std::string rel =
        (folder->filename() / it->path().lexically_relative(*folder)).generic_string();
    found.emplace_back(rel, it->path());
  }
  if (ec) return unexpected(std::string("isi folder tidak terbaca"));
  std::sort(found.begin(), found.end());
  std::vector<Entry> entries;
  for (auto& [rel, path] : found) {
    std::error_code size_ec;
    const auto size = fs::file_size(path, size_ec);
    entries.push_back({listed_.size(), rel, size_ec ? 0 : static_cast<uint64_t>(size)});
    listed_.push_back(path);
  }
  return entries;
}

std::optional<fs::path> DroppedFolders::file(uint64_t id) const {
  std::lock_guard<std::mutex> l(mu_);
  if (id >= listed_.size()) return std::nullopt;
  return listed_[id];
}

BridgeResponse dropped_folder_route(DroppedFolders& drops, std::string_view body) {
  const auto request = nlohmann::json::parse(body, nullptr, false);
  const auto name = request.is_object() && request.contains("name") && request["name"].is_string()
                        ? request["name"].get<std::string>()
                        : std::string();
  auto entries = drops.expand(name);
  if (!entries)
    return entries.error().empty() ? error_answer(404, "folder tidak ada") : error_answer(500, entries.error());
  auto files = nlohmann::json::array();
  for (const auto& e : *entries)
    files.push_back({{"id", e.id}, {"rel", e.rel}, {"size", e.size}});
  return json_answer({{"files", files}, {"ok", true}});
}

BridgeResponse dropped_file_route(const DroppedFolders& drops, std::string_view path,
                                  const AnswerStream* stream) {
  std::optional<uint64_t> id;
  if (auto q = path.find("?id="); q != std::string_view::npos) {
    std::string_view digits = path.substr(q + 4);
    uint64_t n = 0;
    auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (err == std::errc() && end == digits.data() + digits.size()) id = n;
  }
  auto file = id ? drops.file(*id) : std::nullopt;
  if (!file) return not_found_answer();
  std::ifstream in(*file, std::ios::binary);
  if (!in) return not_found_answer();
  BridgeResponse head;
  head.content_type = "application/octet-stream";
  std::error_code ec;
  const auto size = fs::file_size(*file, ec);
  std::string chunk(1 << 16, '\0');
  // Streamed as read, so a big file never sits whole in memory.
  if (stream && stream->head(head, ec ? std::nullopt : std::optional<uint64_t>(size))) {
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
      if (!stream->chunk(std::string_view(chunk.data(), static_cast<size_t>(in.gcount())))) break;
    return head;
  }
  head.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return head;
}

}  // namespace lantara
