/*
 * Checks the built-in asset table for order, digests and required files, then tests lookup on a
 * small table made by hand.
 */
#include "bridge/web_assets.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>

namespace lantara {
namespace {

TEST(WebAssets, BuiltInTableIsSortedAndDigestsMatch) {
  AssetTable table = web_assets();
  ASSERT_GE(table.size(), 3u);
  // Strictly rising paths also rule out duplicates.
  for (size_t i = 1; i < table.size(); ++i)
    EXPECT_LT(table[i - 1].path, table[i].path) << "byte order at " << table[i].path;
  for (const auto& row : table) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(row.data.data()), row.data.size(), digest);
    EXPECT_EQ(std::memcmp(digest, row.digest.data(), 32), 0) << row.path;
    EXPECT_EQ(row.path.find('\\'), std::string_view::npos);
    EXPECT_NE(row.path.front(), '/');
    auto found = find_asset(table, row.path);
    ASSERT_TRUE(found) << row.path;
    // Comparing pointers, not text, shows that the lookup returns a view of the table's own bytes
    // and not a copy.
    EXPECT_EQ(found->data(), row.data.data());
  }
  for (const char* must : {"index.html", "logo-pemda.png", "ttd-elektronik.png"})
    EXPECT_TRUE(find_asset(table, must)) << must;
  EXPECT_EQ(regency_logo(table).substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
}

TEST(WebAssets, LookupIsExactAndCaseSensitive) {
  // Rows follow byte order: capital R, then the underscore, then lower-case i.
  static const WebAsset rows[] = {
      {"Readme.txt", "R", {}, std::nullopt, std::nullopt},
      {"_app/a.js", "A", {}, std::nullopt, std::nullopt},
      {"_app/b.js", "B", {}, std::nullopt, std::nullopt},
      {"index.html", "I", {}, std::nullopt, std::nullopt},
  };
  AssetTable t(rows);
  EXPECT_EQ(find_asset(t, "_app/b.js"), "B");
  // A backslash in the requested path counts as a slash, although stored paths hold none.
  EXPECT_EQ(find_asset(t, "_app\\a.js"), "A");
  EXPECT_EQ(find_asset(t, "Readme.txt"), "R");
  EXPECT_FALSE(find_asset(t, "readme.txt"));
  EXPECT_FALSE(find_asset(t, "INDEX.HTML"));
  // A folder prefix is not a match, even though two rows begin with it.
  EXPECT_FALSE(find_asset(t, "_app/"));
  EXPECT_FALSE(find_asset(t, "zzz"));
  EXPECT_FALSE(find_asset(t, ""));
  // A table without the logo gives empty data, not a failure.
  EXPECT_TRUE(regency_logo(t).empty());
}

}  // namespace
}  // namespace lantara
