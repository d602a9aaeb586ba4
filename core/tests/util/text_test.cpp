/*
 * Checks the small helpers for text, ids, system errors and environment variables, mostly by
 * comparing fixed inputs with exact results. Malformed UTF-8 runs through several tests: it is
 * repaired by to_utf8_lossy, is never white space, and makes an environment variable count as
 * unset.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "util/env.h"
#include "util/os_error.h"
#include "util/text.h"
#include "util/uuid.h"

namespace lantara {
namespace {

TEST(Utf8, ValidityAndLossyReplacement) {
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"", true, ""},
      {"abc", true, "abc"},
      {"ü€😀", true, "ü€😀"},
      {"a\xFF" "b", false, "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", false,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xE2\x82", false, "\xEF\xBF\xBD"},                    // cut sequence: one replacement
      {"\xE2\x82x", false, "\xEF\xBF\xBDx"},
      {std::string("a\0b", 3), true, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    // One replacement stands for a cut but so far valid sequence: E2 82 before x gives one, and x
    // is kept. Bytes that cannot form a sequence are replaced singly, so C0 AF gives two.
    EXPECT_EQ(to_utf8_lossy(c.in), c.lossy) << c.in;
  }
}

TEST(Text, SpacesCaseAndSplitting) {
  EXPECT_TRUE(is_unicode_space_only(""));
  EXPECT_TRUE(is_unicode_space_only(" \t\r\n\v\f"));
  // White space outside ASCII counts too, such as the no-break space and the ideographic space.
  EXPECT_TRUE(is_unicode_space_only("\xC2\xA0\xE2\x80\xA8\xE3\x80\x80\xC2\x85"));
  EXPECT_FALSE(is_unicode_space_only(" x "));
  EXPECT_FALSE(is_unicode_space_only("\xE2\x80\x8B"));  // zero-width space is not White_Space
  EXPECT_FALSE(is_unicode_space_only("\xFF"));
  // Only ASCII letters change: B becomes b, while Ä stays.
  EXPECT_EQ(ascii_lower("TrUe-ÄB"), "true-Äb");
  EXPECT_EQ(after_last("a: b: c", ": "), "c");
  // Without the separator the whole text comes back.
  EXPECT_EQ(after_last("abc", ": "), "abc");
  EXPECT_TRUE(starts_with_ci("HTTPS://x", "https://"));
  EXPECT_FALSE(starts_with_ci("http", "https://"));
  EXPECT_TRUE(equals_ci("Content-Type", "content-type"));
}

TEST(Uuid, VersionFourAndUnique) {
  // The 4 is the version digit; 8, 9, a or b carries the variant bits.
  std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string u = new_uuid_v4();
    EXPECT_TRUE(std::regex_match(u, form)) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_NE(new_local_id(), new_local_id());
}

TEST(OsError, Form) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(std::error_code(13, std::system_category())),
            "Permission denied (os error 13)");
}

TEST(Env, InvalidUtf8CountsAsUnset) {
  setenv("LANTARA_TEST_ENV_X", "ok", 1);
  EXPECT_EQ(env_var("LANTARA_TEST_ENV_X"), "ok");
  setenv("LANTARA_TEST_ENV_X", "", 1);
  // Set but empty is a value, not the same as unset.
  EXPECT_EQ(env_var("LANTARA_TEST_ENV_X"), "");
  // The last argument 1 lets setenv replace the earlier value.
  setenv("LANTARA_TEST_ENV_X", "bad\xFF", 1);
  EXPECT_FALSE(env_var("LANTARA_TEST_ENV_X"));
  unsetenv("LANTARA_TEST_ENV_X");
  EXPECT_FALSE(env_var("LANTARA_TEST_ENV_X"));
}

}  // namespace
}  // namespace lantara
