/*
 * Checks the time formatting, the current-time functions and the additions that stop at the limits
 * of int64_t. Fixed tables cover the exact results, while values read from the clock are checked
 * for form and plausible size.
 */
#include <gtest/gtest.h>

#include <limits>
#include <regex>

#include "util/time.h"

namespace lantara {
namespace {

TEST(Rfc3339, FractionDigits) {
  struct Case {
    int64_t secs;
    uint32_t nanos;
    const char* want;
  } cases[] = {
      {1767601812, 0, "2026-01-05T08:30:12+00:00"},
      {1767601812, 120000000, "2026-01-05T08:30:12.120+00:00"},
      {1767601812, 123000000, "2026-01-05T08:30:12.123+00:00"},
      {1767601812, 123456000, "2026-01-05T08:30:12.123456+00:00"},
      {1767601812, 1000, "2026-01-05T08:30:12.000001+00:00"},
      {1767601812, 123456789, "2026-01-05T08:30:12.123456789+00:00"},
      {1767601812, 1, "2026-01-05T08:30:12.000000001+00:00"},
      {0, 0, "1970-01-01T00:00:00+00:00"},
      {951782400, 5000000, "2000-02-29T00:00:00.005+00:00"},
  };
  // The fraction takes 0, 3, 6 or 9 digits, the fewest that lose nothing: 120000000 ns gives .120
  // and 1000 ns gives .000001.
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339(c.secs, c.nanos), c.want);
}

TEST(Rfc3339, NowHasTheForm) {
  std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");
  for (int i = 0; i < 20; ++i) {
    std::string s = now_rfc3339();
    EXPECT_TRUE(std::regex_match(s, form)) << s;
    EXPECT_EQ(s.find('Z'), std::string::npos);
  }
  EXPECT_GT(now_ms(), 1700000000000);
  // The two clocks are read at different moments, so a second may turn over in between.
  EXPECT_NEAR(static_cast<double>(now_secs()), static_cast<double>(now_ms() / 1000), 2.0);
}

TEST(SaturatingAdd, PinsAtTheEdges) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr uint64_t kU = std::numeric_limits<uint64_t>::max();
  struct Case {
    int64_t a;
    uint64_t b;
    int64_t want;
  } cases[] = {
      {1000, 1200, 2200},
      {1700000000000, kU, kMax},
      {kMax, 1, kMax},
      {kMax - 1, 1, kMax},
      {0, static_cast<uint64_t>(kMax), kMax},
      {-1, static_cast<uint64_t>(kMax) + 1, kMax},
      {kMin, static_cast<uint64_t>(kMax), -1},
      {kMin, kU, kMax},
      {-10, 3, -7},
  };
  // b may exceed the signed range without the sum doing so: kMin + kU is -2^63 + 2^64 - 1, exactly
  // kMax. Converting b to signed first would break such rows.
  for (const auto& c : cases) EXPECT_EQ(saturating_add(c.a, c.b), c.want) << c.a << " + " << c.b;
  EXPECT_EQ(saturating_add_signed(kMax, 5), kMax);
  EXPECT_EQ(saturating_add_signed(kMin, -5), kMin);
  EXPECT_EQ(saturating_add_signed(10, -15), -5);
}

}  // namespace
}  // namespace lantara
