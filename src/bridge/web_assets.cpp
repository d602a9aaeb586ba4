/*
 * Finds embedded files by binary search, which works only while the table is sorted by path in
 * byte order.
 */
#include "bridge/web_assets.h"

#include <algorithm>
#include <string>

namespace lantara {

std::optional<std::string_view> find_asset(AssetTable table, std::string_view name) {
  std::string key(name);
  std::replace(key.begin(), key.end(), '\\', '/');
  auto it =
      std::lower_bound(table.begin(), table.end(), key,
                       [](const WebAsset& row, const std::string& k) { return row.path < k; });
  // lower_bound gives the first path not below the key, which may be another file's.
  if (it == table.end() || it->path != key) return std::nullopt;
  return it->data;
}

std::string_view regency_logo(AssetTable table) {
  return find_asset(table, "logo-pemda.png").value_or(std::string_view());
}

}  // namespace lantara
