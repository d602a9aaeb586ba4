/*
 * Checks the rules that keep one server file id from standing for files at two different paths.
 * One test asks which of the given entries holds an id under another path, the other cleans a
 * loaded list in place. Entries of the same path count as one file and may share an id.
 */
#include "sync/server_id_rules.h"

#include <gtest/gtest.h>

namespace lantara {
namespace {

TrackedFile entry(std::string path, std::optional<std::string> id) {
  TrackedFile f;
  // Built before path is moved from on the next line; the order matters.
  f.local_id = "l-" + path;
  f.path = std::move(path);
  f.server_file_id = std::move(id);
  f.content_hash = "h";
  f.synced_hash = "h";
  f.state = "tersinkron";
  return f;
}

TEST(ServerIdRules, AnotherFileIsOneOfAnotherPath) {
  const std::vector<TrackedFile> t = {entry("/d/a.txt", "s1"), entry("/d/a.txt", "s1"),
                                      entry("/d/sub/a.txt", "s1")};
  EXPECT_EQ(holder_elsewhere(t, {}, "/d/b.txt"), std::nullopt);
  EXPECT_EQ(holder_elsewhere(t, {0, 1}, "/d/a.txt"), std::nullopt);  // the same file
  EXPECT_EQ(holder_elsewhere(t, {0, 1}, "/d/a.txt/"), std::nullopt);  // same path key
  // The answer is an index into t, not into the list of positions: entries 0 and 1 have the asked
  // path, so 2 is returned.
  EXPECT_EQ(holder_elsewhere(t, {0, 1, 2}, "/d/a.txt"), 2u);
  EXPECT_EQ(holder_elsewhere(t, {0, 1, 2}, "/d/sub/a.txt"), 0u);
  EXPECT_EQ(shared_id_error("/d/a.txt"), "Server memberi id file yang sudah dipakai file lain: /d/a.txt");
}

TEST(ServerIdRules, LoadedIdsEmptyOrSharedAreDropped) {
  std::vector<TrackedFile> t = {entry("/d/a.txt", "s1"), entry("/d/b.txt", "s1"),
                                entry("/d/c.txt", ""),   entry("/d/a.txt", "s1"),
                                entry("/d/e.txt", "s2"), entry("/d/f.txt", std::nullopt)};
  const std::vector<TrackedFile> before = t;
  // True reports that something was dropped: entry 1 repeats the id of another path, and entry 2
  // has an empty one.
  EXPECT_TRUE(settle_loaded_server_ids(t));
  EXPECT_EQ(t[0], before[0]);  // the first holder keeps it
  EXPECT_EQ(t[3], before[3]);  // and so does another entry of its path
  EXPECT_EQ(t[4], before[4]);
  EXPECT_EQ(t[5], before[5]);
  for (size_t i : {1, 2}) {
    EXPECT_FALSE(t[i].server_file_id) << i;
    EXPECT_FALSE(t[i].synced_hash) << i;
    TrackedFile rest = t[i];
    // Putting the two dropped fields back lets one comparison cover all the others.
    rest.server_file_id = before[i].server_file_id;
    rest.synced_hash = before[i].synced_hash;
    EXPECT_EQ(rest, before[i]) << i;  // nothing else changes
  }
  EXPECT_FALSE(settle_loaded_server_ids(t));  // a second read finds nothing more
}

}  // namespace
}  // namespace lantara
