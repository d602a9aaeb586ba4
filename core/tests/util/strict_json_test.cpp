/*
 * Pins down which JSON texts are accepted, how values are printed and how typed getters judge a
 * field. Text goes through parse_strict, which gives a value or an error; the value is then
 * printed, or read through the sj getters, which report a misfit instead of converting it.
 */
#include <gtest/gtest.h>

#include "util/strict_json.h"

namespace lantara {
namespace {

TEST(StrictJson, Rejections) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"plain", R"({"a":1,"b":[{"c":2},{"c":3}]})", true},
      {"sameKeyInSiblings", R"({"x":{"k":1},"y":{"k":2}})", true},
      {"trailingWhitespace", "{} \t\r\n", true},
      {"bom", "\xEF\xBB\xBF{}", false},
      {"dupTop", R"({"a":1,"a":1})", false},
      {"dupNested", R"({"a":{"b":[{"c":1,"c":2}]}})", false},
      {"trailingJunk", "{} x", false},
      {"trailingNbsp", "{}\xC2\xA0", false},
      {"secondValue", "{} {}", false},
      {"invalidUtf8", "{\"a\":\"\xFF\"}", false},
      {"comment", "/* c */ {}", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_strict(c.text).has_value(), c.ok) << c.name;
  auto dup = parse_strict(R"({"a":{"zz":1,"zz":2}})");
  ASSERT_FALSE(dup);
  // The message must name the repeated key, even one below the top level.
  EXPECT_NE(dup.error().find("zz"), std::string::npos);
}

TEST(StrictJson, KeepsKeyOrderAndPrettyForm) {
  auto v = parse_strict(R"({"z":1,"a":[],"m":{"q":"ü/\"","e":[1,2]}})");
  ASSERT_TRUE(v);
  // An empty array stays on one line, and only the quote is escaped, not ü or the slash.
  EXPECT_EQ(pretty(*v),
            "{\n  \"z\": 1,\n  \"a\": [],\n  \"m\": {\n    \"q\": \"ü/\\\"\",\n    \"e\": [\n"
            "      1,\n      2\n    ]\n  }\n}");
  OrderedJson bad = OrderedJson::object();
  bad["p"] = std::string("\xFF");
  // The lone byte is not UTF-8, so printing must fail with an empty result.
  EXPECT_FALSE(try_pretty(bad));
}

TEST(StrictJson, CompactSortedBody) {
  nlohmann::json j = {{"logical_name", "a"}, {"client_path", "/x"}, {"B", 1}, {"\xC3\xA4", 2}};
  // Keys sort by byte value: B (0x42), c (0x63), l (0x6C), then ä (0xC3).
  EXPECT_EQ(compact_sorted(j), "{\"B\":1,\"client_path\":\"/x\",\"logical_name\":\"a\",\"ä\":2}");
  EXPECT_EQ(compact_sorted(nlohmann::json::object()), "{}");
}

TEST(StrictJson, CheckedGettersNeverWrapOrTruncate) {
  auto v = *parse_strict(
      R"({"neg":-4,"frac":3.7,"big":18446744073709551615,"over32":4294967296,"s":"x","n":null,"b":true,"i":-9223372036854775808,"whole":3.0})");
  EXPECT_FALSE(sj::req_u64(v, "neg"));
  EXPECT_FALSE(sj::req_u64(v, "frac"));
  // 3.0 is refused although it is whole, because it was written as a floating-point number.
  EXPECT_FALSE(sj::req_u64(v, "whole"));
  EXPECT_EQ(*sj::req_u64(v, "big"), 18446744073709551615ull);
  EXPECT_FALSE(sj::req_i64(v, "big"));
  EXPECT_EQ(*sj::req_i64(v, "i"), std::numeric_limits<int64_t>::min());
  // 4294967296 is 2^32, one above the range; cutting it to 32 bits would give 0.
  EXPECT_FALSE(sj::req_u32(v, "over32"));
  EXPECT_FALSE(sj::req_string(v, "n"));
  EXPECT_FALSE(sj::req_string(v, "missing"));
  EXPECT_EQ(*sj::string_or(v, "missing", "d"), "d");
  EXPECT_FALSE(sj::string_or(v, "n", "d"));  // null is not "absent"
  // For the opt getters null and a missing key both succeed with no value, while a wrong type is
  // still an error.
  EXPECT_EQ(*sj::opt_string(v, "n"), std::nullopt);
  EXPECT_EQ(*sj::opt_string(v, "missing"), std::nullopt);
  EXPECT_FALSE(sj::opt_string(v, "b"));
  EXPECT_EQ(*sj::req_bool(v, "b"), true);
  EXPECT_FALSE(sj::req_bool(v, "s"));
  EXPECT_EQ(*sj::opt_i64(v, "neg"), -4);
}

}  // namespace
}  // namespace lantara
