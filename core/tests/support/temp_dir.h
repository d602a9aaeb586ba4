#pragma once
// Temporary folders and environment changes that undo themselves at the end of a test.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lantara::test {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "lantara-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }
  // Writes (creating parent folders) and returns the full path.
  std::filesystem::path write(const std::filesystem::path& rel, std::string_view content) const;
  std::string read(const std::filesystem::path& rel) const;

 private:
  std::filesystem::path path_;
};

// Sets (value) or unsets (nullopt) one variable; the destructor restores the old state.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh data home: LANTARA_DATA_HOME points at a new empty folder, and XDG_CONFIG_HOME at a
// sibling folder so the token key never lands in the real user's configuration.
class ScopedDataHome {
 public:
  ScopedDataHome();
  const std::filesystem::path& path() const { return home_; }
  std::filesystem::path file(const std::string& name) const { return home_ / name; }
  std::filesystem::path config_home() const { return root_.path() / "config"; }
  const TempDir& root() const { return root_; }

 private:
  TempDir root_;
  std::filesystem::path home_;
  ScopedEnv data_env_;
  ScopedEnv config_env_;
};

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view content);

}  // namespace lantara::test
