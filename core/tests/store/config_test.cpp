// config.json: defaults, the rejected-file table, valid files left alone, environment precedence.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "store/config.h"
#include "support/temp_dir.h"

namespace lantara::test {
namespace {

namespace fs = std::filesystem;

// Clears every variable the configuration reads, so the machine's own settings cannot leak in.
class ConfigTest : public ::testing::Test {
 protected:
  // As fixture members these guards outlive anything a test body declares, so a test sets a value
  // with its own ScopedEnv on top, and that one is gone before these are destroyed.
  ScopedEnv api_{"LANTARA_DATA_API_BASE", std::nullopt};
  ScopedEnv vite_{"VITE_API_BASE", std::nullopt};
  ScopedEnv mock_{"LANTARA_DATA_MOCK", std::nullopt};
  ScopedEnv dash_{"LANTARA_DATA_DASHBOARD_URL", std::nullopt};
  ScopedDataHome home_;
  fs::path file() const { return home_.file("config.json"); }
  std::string defaults_text() const { return serialize_config(default_config()); }
};

// The API base loses its trailing slash both in the returned value and in the file. The text
// comparison also pins the member order, the two-space indent and the absence of a final line
// feed.
TEST_F(ConfigTest, MissingFileWritesDefaultsInOrder) {
  ScopedEnv a("LANTARA_DATA_API_BASE", "https://api.example.id/api/v1/");
  ScopedEnv d("LANTARA_DATA_DASHBOARD_URL", "https://dash.example.id");
  AppConfig c = load_config();
  EXPECT_EQ(c, (AppConfig{"https://api.example.id/api/v1", false, "https://dash.example.id", 1200}));
  EXPECT_EQ(read_file(file()),
            "{\n"
            "  \"api_base_url\": \"https://api.example.id/api/v1\",\n"
            "  \"mock_mode\": false,\n"
            "  \"dashboard_url\": \"https://dash.example.id\",\n"
            "  \"debounce_ms\": 1200\n"
            "}");
  struct stat st {};
  // Nothing in this test makes the folder, so load_config has to create it. The mask keeps only
  // the permission bits, since st_mode also carries the file type.
  ASSERT_EQ(::stat(home_.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ConfigTest, BuiltInDefaults) {
  AppConfig c = default_config();
  EXPECT_EQ(c.api_base_url, kBuiltinApiBase);
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(c.api_base_url.rfind("https://", 0), 0u);
  // "/api/v1" is 7 characters long. Without the size check, a shorter string would make size() - 7
  // wrap around and compare would throw instead of failing the expectation.
  EXPECT_TRUE(c.api_base_url.size() > 7 &&
              c.api_base_url.compare(c.api_base_url.size() - 7, 7, "/api/v1") == 0);
  EXPECT_EQ(c.dashboard_url, kBuiltinDashboardUrl);
  EXPECT_FALSE(c.mock_mode);
  EXPECT_EQ(c.debounce_ms, 1200u);
}

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters and digits.
struct Rejected {
  const char* name;
  std::string text;
};

class ConfigRejected : public ConfigTest, public ::testing::WithParamInterface<Rejected> {};

TEST_P(ConfigRejected, IsReplacedByteExactlyByDefaults) {
  fs::create_directories(home_.path());
  write_file(file(), GetParam().text);
  AppConfig c = load_config();
  EXPECT_EQ(c, default_config());
  EXPECT_EQ(read_file(file()), defaults_text());
}

// The members stand without braces, so that a row can append one more member, or put text around
// the object, and have just that one thing wrong.
const std::string kGood = R"("api_base_url": "http://h/api/v1", "mock_mode": true)";

// The first two rows show that both members of kGood are required. hugeDebounce is 2^64, one more
// than the largest value accepted in ValidFilesAreLeftByteIdentical. Duplicate keys are refused
// even inside a member that is otherwise unknown. In invalidUtf8, C3 opens a two-byte sequence
// that 28 cannot continue.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigRejected,
    ::testing::Values(
        Rejected{"noMockMode", R"({"api_base_url": "http://h/api/v1"})"},
        Rejected{"noApiBase", R"({"mock_mode": true})"},
        Rejected{"negativeDebounce", "{" + kGood + R"(, "debounce_ms": -1})"},
        Rejected{"fractionDebounce", "{" + kGood + R"(, "debounce_ms": 1.5})"},
        Rejected{"hugeDebounce", "{" + kGood + R"(, "debounce_ms": 18446744073709551616})"},
        Rejected{"nullDebounce", "{" + kGood + R"(, "debounce_ms": null})"},
        Rejected{"stringMock", R"({"api_base_url": "http://h", "mock_mode": "true"})"},
        Rejected{"nullDashboard", "{" + kGood + R"(, "dashboard_url": null})"},
        Rejected{"numberApiBase", R"({"api_base_url": 5, "mock_mode": true})"},
        Rejected{"byteOrderMark", "\xEF\xBB\xBF{" + kGood + "}"},
        Rejected{"duplicateKey", "{" + kGood + R"(, "mock_mode": false})"},
        Rejected{"nestedDuplicateKey", "{" + kGood + R"(, "extra": {"a": 1, "a": 2}})"},
        Rejected{"trailingText", "{" + kGood + "} x"},
        Rejected{"twoObjects", "{" + kGood + "}{}"},
        Rejected{"array", "[{" + kGood + "}]"},
        Rejected{"invalidUtf8", "{" + kGood + ", \"x\": \"\xC3\x28\"}"},
        Rejected{"cutOff", "{" + kGood},
        Rejected{"empty", ""},
        Rejected{"comment", "{" + kGood + "} // note"}),
    [](const auto& i) { return std::string(i.param.name); });

// Values in the file beat the environment, which only fills in what the file leaves out: the first
// case has no dashboard_url and gets the one from the environment, with 1200 for the debounce.
// Trailing slashes are trimmed in memory alone, so "///" loads as an empty base while the file
// keeps its text.
TEST_F(ConfigTest, ValidFilesAreLeftByteIdentical) {
  fs::create_directories(home_.path());
  ScopedEnv a("LANTARA_DATA_API_BASE", "http://env-must-not-win/api/v1");
  ScopedEnv d("LANTARA_DATA_DASHBOARD_URL", "https://dash-from-env");
  struct Case {
    std::string text;
    AppConfig want;
  } cases[] = {
      {R"({"api_base_url": "http://h/api/v1", "mock_mode": true})",
       {"http://h/api/v1", true, "https://dash-from-env", 1200}},
      {"{\"api_base_url\":\"http://h/api/v1//\",\"mock_mode\":false,\"dashboard_url\":\"https://d/\","
       "\"debounce_ms\":18446744073709551615,\"unknown\":[1,{\"a\":null}]} \t\r\n",
       {"http://h/api/v1", false, "https://d", 18446744073709551615ull}},
      {R"({"api_base_url": "///", "mock_mode": false, "debounce_ms": 0, "dashboard_url": "ü/"})",
       {"", false, "ü", 0}},
  };
  for (const auto& c : cases) {
    write_file(file(), c.text);
    EXPECT_EQ(load_config(), c.want) << c.text;
    EXPECT_EQ(read_file(file()), c.text);
  }
}

// An empty LANTARA_DATA_API_BASE counts as set and gives an empty base, with no fallback to
// VITE_API_BASE. Only an unset or non-UTF-8 value passes the choice on, and the built-in address
// comes last.
TEST_F(ConfigTest, ApiBaseEnvironmentPrecedence) {
  struct Case {
    std::optional<std::string> lantara, vite;
    std::string want;
  } cases[] = {
      {"http://a/api/v1", "http://b/api/v1", "http://a/api/v1"},
      {std::nullopt, "http://b/api/v1///", "http://b/api/v1"},
      {"", "http://b/api/v1", ""},
      {std::string("http://\xFF/api/v1"), "http://b/api/v1", "http://b/api/v1"},  // not UTF-8 = unset
      {std::nullopt, std::nullopt, kBuiltinApiBase},
  };
  for (const auto& c : cases) {
    ScopedEnv a("LANTARA_DATA_API_BASE", c.lantara);
    ScopedEnv v("VITE_API_BASE", c.vite);
    EXPECT_EQ(default_config().api_base_url, c.want);
  }
}

// Letter case does not matter, but surrounding blanks are not trimmed, so "Yes" switches the mock
// on and "yes " does not.
TEST_F(ConfigTest, MockSwitchWords) {
  struct Case {
    std::optional<std::string> value;
    bool want;
  } cases[] = {{"1", true},     {"true", true},  {"TRUE", true}, {"Yes", true},
               {" yes", false}, {"on", false},   {"2", false},   {"", false},
               {"yes ", false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    ScopedEnv m("LANTARA_DATA_MOCK", c.value);
    EXPECT_EQ(default_config().mock_mode, c.want) << c.value.value_or("<unset>");
  }
}

TEST_F(ConfigTest, DashboardFromEnvironmentIsTakenUnchanged) {
  ScopedEnv d("LANTARA_DATA_DASHBOARD_URL", "https://dash.example/");
  EXPECT_EQ(default_dashboard_url(), "https://dash.example/");
  EXPECT_EQ(default_config().dashboard_url, "https://dash.example/");
  // Written with the slash, trimmed only when loaded back.
  AppConfig first = load_config();
  EXPECT_EQ(first.dashboard_url, "https://dash.example/");
  // The first call found no file and returned the defaults it had just written. This one parses
  // that file, which is where the slash goes.
  EXPECT_EQ(load_config().dashboard_url, "https://dash.example");
}

TEST_F(ConfigTest, StringsAreWrittenWithoutNeedlessEscapes) {
  // Neither address ends in a slash, so the trimming in parse_config leaves them alone and the
  // round trip can be compared for equality. Only the quotes and the backslash need escaping;
  // slashes and "ä" are written as they are.
  AppConfig c{"https://x/api/v1", true, "https://dä.example/\"q\"\\", 7};
  EXPECT_EQ(serialize_config(c),
            "{\n  \"api_base_url\": \"https://x/api/v1\",\n  \"mock_mode\": true,\n"
            "  \"dashboard_url\": \"https://dä.example/\\\"q\\\"\\\\\",\n  \"debounce_ms\": 7\n}");
  auto back = parse_config(serialize_config(c));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, c);
}

TEST_F(ConfigTest, SaveFailureIsOsMessage) {
  TempDir t;
  // A regular file stands where a parent folder is needed, so the data home cannot be created. On
  // Linux that is error 20, ENOTDIR.
  auto blocker = t.write("file", "x");
  ScopedEnv h("LANTARA_DATA_HOME", (blocker / "home").string());
  auto err = save_config(default_config());
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("(os error 20)"), std::string::npos) << *err;
  // load_config still answers with the defaults.
  EXPECT_EQ(load_config(), default_config());
}

// LANTARA_DATA_HOME is used as it stands, while the fallbacks get "LantaraData" appended. A value
// that is not UTF-8 is passed over like an unset one, and so is an empty XDG_DATA_HOME. With HOME
// gone too, the working folder is the last resort.
TEST(DataHome, Rules) {
  ScopedEnv x("XDG_DATA_HOME", "/xdg/data");
  ScopedEnv h("HOME", "/home/tester");
  {
    ScopedEnv d("LANTARA_DATA_HOME", "/explicit/home");
    EXPECT_EQ(data_home(), fs::path("/explicit/home"));
  }
  {
    ScopedEnv d("LANTARA_DATA_HOME", std::string("/bad\xFF"));
    EXPECT_EQ(data_home(), fs::path("/xdg/data/LantaraData"));
  }
  ScopedEnv d("LANTARA_DATA_HOME", std::nullopt);
  EXPECT_EQ(data_home(), fs::path("/xdg/data/LantaraData"));
  {
    ScopedEnv x2("XDG_DATA_HOME", "");
    EXPECT_EQ(data_home(), fs::path("/home/tester/.local/share/LantaraData"));
    ScopedEnv h2("HOME", std::nullopt);
    EXPECT_EQ(data_home(), fs::path("./LantaraData"));
  }
}

TEST(DataHome, EmptyValueMeansWorkingFolder) {
  TempDir t;
  ScopedEnv d("LANTARA_DATA_HOME", "");
  ScopedEnv a("LANTARA_DATA_API_BASE", "http://w/api/v1");
  char old[4096];
  ASSERT_TRUE(::getcwd(old, sizeof old));
  ASSERT_EQ(::chdir(t.path().c_str()), 0);
  auto home = ensure_data_home();
  AppConfig c = load_config();
  std::string written = t.read("config.json");
  // The working folder belongs to the whole process. It is put back before the remaining ASSERT
  // lines, because a failing ASSERT returns at once and would leave later tests running in the
  // temporary folder.
  ASSERT_EQ(::chdir(old), 0);
  ASSERT_TRUE(home) << home.error();
  EXPECT_EQ(c.api_base_url, "http://w/api/v1");
  EXPECT_NE(written.find("\"http://w/api/v1\""), std::string::npos);
}

}  // namespace
}  // namespace lantara::test
