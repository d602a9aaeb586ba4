/*
 * Tables for the rules that settle what a check of a local file leads to: how paths are compared,
 * whether an entry is dirty, whether its content must be hashed again, whether an upload is due
 * and which state follows. Findings are passed in as plain values, so no files or portal are
 * needed. The result of is_dirty feeds hash_plan, so the two are tested as a chain. Failure
 * messages give the row's index, counted from 0.
 */
#include <gtest/gtest.h>

#include "sync/state_rules.h"

namespace lantara {
namespace {

const std::optional<std::string> kNone;
// 64 characters is the length of a SHA-256 in hex; the two letters make the hashes unequal.
const std::string H1(64, 'a');
const std::string H2(64, 'b');

TEST(PathKey, ExactPathsWithoutTrailingSlash) {
  EXPECT_EQ(path_key("/home/u/Data/"), "/home/u/Data");
  EXPECT_EQ(path_key("/home/u/Data///"), "/home/u/Data");
  // The root loses its one slash and becomes the empty key, which is why "" is the parent of
  // "/c.txt" and has "/a/b" below it.
  EXPECT_EQ(path_key("/"), "");
  // Linux paths are case-sensitive and a backslash is an ordinary character.
  EXPECT_NE(path_key("/home/u/Data"), path_key("/home/u/data"));
  EXPECT_EQ(path_key("/a\\b"), "/a\\b");
  EXPECT_NE(path_key("/a\\b"), path_key("/a/b"));
  EXPECT_TRUE(key_is_below("/a/b/c", "/a"));
  EXPECT_TRUE(key_is_below("/a/b", ""));  // below the root
  // The prefix has to end at a slash: "/ab/c" begins with the text "/a" but does not lie in that
  // folder.
  EXPECT_FALSE(key_is_below("/ab/c", "/a"));
  EXPECT_FALSE(key_is_below("/a", "/a"));
  EXPECT_EQ(parent_key("/a/b/c.txt"), std::optional<std::string>("/a/b"));
  EXPECT_EQ(parent_key("/c.txt"), std::optional<std::string>(""));
  // Without a slash there is no parent at all, which differs from the empty key of the root.
  EXPECT_EQ(parent_key("c.txt"), std::nullopt);
}

TEST(CheckRules, DirtyAndHashPlanTable) {
  // Dirty and plan are separate answers. With synced H2 and content H1 the entry is dirty, yet the
  // stored hash serves as long as no finding casts doubt on it; the same pair with forced set is
  // hashed again. A rename keeps the stored hash, while a changed identity does not.
  struct Case {
    std::optional<std::string> synced;
    std::string content;
    CheckFindings f;
    bool dirty;
    HashPlan plan;
  } cases[] = {
      // clean: nothing unless forced
      {H1, H1, {}, false, HashPlan::Nothing},
      {H1, H1, {.forced = true}, false, HashPlan::Hash},
      // time or size changed
      {H1, H1, {.meta_changed = true}, true, HashPlan::Hash},
      // content known to differ from the synced one: the stored hash stands
      {H2, H1, {}, true, HashPlan::UseStored},
      {kNone, H1, {}, true, HashPlan::UseStored},
      {std::string("abc"), H1, {}, true, HashPlan::UseStored},
      // nothing hashed yet
      {kNone, "", {}, true, HashPlan::Hash},
      {H1, H1, {.was_missing = true}, true, HashPlan::Hash},
      {H1, H1, {.renamed = true}, true, HashPlan::UseStored},
      {H1, H1, {.identity_changed = true}, true, HashPlan::Hash},
      {H2, H1, {.forced = true}, true, HashPlan::Hash},
  };
  int i = 0;
  for (const auto& c : cases) {
    // The computed value, not the expected column, goes on to hash_plan, so an error here can fail
    // both checks of a row.
    bool dirty = is_dirty(c.synced, c.content, c.f);
    EXPECT_EQ(dirty, c.dirty) << "case " << i;
    EXPECT_EQ(hash_plan(dirty, c.content, c.f), c.plan) << "case " << i;
    ++i;
  }
}

TEST(CheckRules, UploadNeededTable) {
  const std::optional<std::string> id("srv-1");
  EXPECT_FALSE(upload_needed(H1, H1, id, false));
  EXPECT_TRUE(upload_needed(H1, H1, id, true));
  // Equal hashes do not help without a server id, because there is no server file to hold the
  // content.
  EXPECT_TRUE(upload_needed(H1, H1, kNone, false));
  EXPECT_TRUE(upload_needed(kNone, H1, id, false));
  EXPECT_TRUE(upload_needed(H2, H1, id, false));
}

TEST(CheckRules, StateAfterCheckTable) {
  const std::optional<std::string> err("500: gagal");
  // State and flags are the same in the last two rows, so the error text alone decides: "500:
  // gagal" keeps the entry failed, while this one returns it to waiting.
  const std::optional<std::string> in_use("File sedang dipakai program lain (os error 32)");
  struct Case {
    std::string state;
    std::optional<std::string> error;
    bool needs;
    // Separates a new change from one already known: a failed entry that needs an upload goes back
    // to waiting when this is true, but with "500: gagal" it stays failed when this is false.
    bool news;
    std::string state_after;
    std::optional<std::string> error_after;
    // In these rows it is true just where an entry enters waiting from another state, so a new
    // attempt starts with fresh retry counters.
    bool reset;
  } cases[] = {
      {kStateSynced, kNone, true, true, kStateWaiting, kNone, true},
      {kStateWaiting, err, true, true, kStateWaiting, err, false},   // a back-off keeps its counters
      {kStateWaiting, err, true, false, kStateWaiting, err, false},
      {kStateMissing, err, false, true, kStateSynced, kNone, false},  // came back unchanged
      {kStateMissing, err, true, true, kStateWaiting, kNone, true},
      {kStateSynced, kNone, false, true, kStateSynced, kNone, false},
      {kStateFailed, err, false, true, kStateFailed, err, false},      // content equals synced: stays
      {kStateFailed, err, true, true, kStateWaiting, kNone, true},     // changed: tried again
      {kStateFailed, err, true, false, kStateFailed, err, false},      // a final refusal stands
      {kStateFailed, in_use, true, false, kStateWaiting, kNone, true}, // the check's own failure lifts
  };
  int i = 0;
  for (const auto& c : cases) {
    auto r = state_after_check(c.state, c.error, c.needs, c.news);
    EXPECT_EQ(r.state, c.state_after) << "case " << i;
    EXPECT_EQ(r.last_error, c.error_after) << "case " << i;
    EXPECT_EQ(r.reset_retry, c.reset) << "case " << i;
    ++i;
  }
}

}  // namespace
}  // namespace lantara
