// Every public header of the core must compile on its own and together.
#include "api/api_client.h"
#include "api/api_error.h"
#include "api/http_client.h"
#include "api/mock_store.h"
#include "api/records.h"
#include "store/config.h"
#include "store/local_store.h"
#include "store/token_protect.h"
#include "util/env.h"
#include "util/expected.h"
#include "util/os_error.h"
#include "util/strict_json.h"
#include "util/text.h"
#include "util/time.h"
#include "util/uuid.h"

#include <gtest/gtest.h>

namespace lantara {
namespace {

TEST(Expected, HoldsValueOrError) {
  Expected<int, std::string> ok = 3;
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 3);
  Expected<int, std::string> bad = unexpected(std::string("x"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "x");
  EXPECT_THROW(bad.value(), BadExpectedAccess);
  // Same type on both sides must still tell value from error.
  Expected<std::string, std::string> s = std::string("v");
  Expected<std::string, std::string> e = unexpected(std::string("e"));
  EXPECT_TRUE(s.has_value());
  EXPECT_FALSE(e.has_value());
  EXPECT_EQ(e.error(), "e");
  Status<std::string> st;
  EXPECT_TRUE(st);
  Status<std::string> st2 = unexpected(std::string("no"));
  EXPECT_FALSE(st2);
  EXPECT_EQ(st2.error(), "no");
}

}  // namespace
}  // namespace lantara
