/*
 * Adapts the FileOps interface to the free file-identity and hashing functions, forwarding each
 * call unchanged in meaning, and hands out one shared instance that holds no state.
 */
#include "identity/file_ops.h"

#include "identity/sha256.h"

namespace lantara {
namespace {

class SystemFileOps final : public FileOps {
 public:
  // The qualifier reaches the free function; unqualified, the name would find this member and
  // recurse without end.
  bool is_regular_file(const std::string& path) override { return lantara::is_regular_file(path); }
  Expected<FileIdentity, std::string> identity(const std::string& path) override {
    return file_identity(path);
  }
  Expected<std::optional<std::string>, std::string> find_by_file_id(
      const std::string& hint, const FileIdentity& id, const IdentitySearch& where) override {
    return lantara::find_by_file_id(hint, id.volume_serial, id.file_index, where);
  }
  std::optional<FileMeta> read_meta(const std::string& path) override { return read_file_meta(path); }
  Expected<std::string, std::string> sha256(const std::string& path) override { return sha256_file(path); }
  FileProbe probe(const std::string& path) override { return probe_file(path); }
};

}  // namespace

std::shared_ptr<FileOps> system_file_ops() {
  // Built on the first call, which C++ makes thread-safe; later calls share ownership of it.
  static const std::shared_ptr<FileOps> ops = std::make_shared<SystemFileOps>();
  return ops;
}

}  // namespace lantara
