#pragma once
// The web UI's files built into the program, as a table sorted by path in byte order.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace lantara {

struct WebAsset {
  std::string_view path;  // relative to the web root, forward slashes, no leading slash
  std::string_view data;
  std::array<uint8_t, 32> digest;  // SHA-256 of data
  std::optional<uint64_t> last_modified;
  std::optional<uint64_t> created;
};

// A view on a table sorted by path; the router takes it as a parameter so tests use small tables.
using AssetTable = std::span<const WebAsset>;

// The table built into the program (`WEB_ASSETS`).
AssetTable web_assets();

// Binary search by exact byte-wise path; backslashes in the name are read as "/".
std::optional<std::string_view> find_asset(AssetTable table, std::string_view name);

// The "logo-pemda.png" row's data (`REGENCY_LOGO`), empty when the table lacks it.
std::string_view regency_logo(AssetTable table);

}  // namespace lantara
