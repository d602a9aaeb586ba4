#pragma once
// The file-system operations the file check uses, behind one interface so that tests can make a
// file "held by another program" (which Linux cannot produce) or count the hashes.
#include <memory>
#include <optional>
#include <string>

#include "identity/file_identity.h"
#include "util/expected.h"

namespace lantara {

class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual bool is_regular_file(const std::string& path) = 0;
  virtual Expected<FileIdentity, std::string> identity(const std::string& path) = 0;
  virtual Expected<std::optional<std::string>, std::string> find_by_file_id(
      const std::string& hint, const FileIdentity& id, const IdentitySearch& where) = 0;
  virtual std::optional<FileMeta> read_meta(const std::string& path) = 0;
  virtual Expected<std::string, std::string> sha256(const std::string& path) = 0;
  // All three looks at once; the real file system answers with one system call.
  virtual FileProbe probe(const std::string& path) {
    FileProbe p;
    p.regular = is_regular_file(path);
    if (auto id = identity(path)) p.identity = *id;
    p.meta = read_meta(path);
    return p;
  }
};

// The real file system.
std::shared_ptr<FileOps> system_file_ops();

}  // namespace lantara
