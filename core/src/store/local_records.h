#pragma once
// The JSON text of the local database's records, shared by local.json (pretty, whole) and its
// journal (compact, one change per line): writing each record, writing only the fields that
// changed between two versions of a tracked entry, and reading them back.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/local_store.h"
#include "util/expected.h"
#include "util/strict_json.h"

namespace lantara {

// Writes JSON text directly in the exact form nlohmann's dump(2) gives (pretty), or with no
// white space at all (compact). Building a document first cost most of a save.
class JsonTextWriter {
 public:
  explicit JsonTextWriter(bool pretty = true) : pretty_(pretty) {}
  std::string out;
  std::string error;  // the first string that is not valid UTF-8
  // Called with `out` whenever it has grown past `flush_at`; it then empties `out`. Lets a big
  // file be written in pieces instead of holding its whole text.
  std::function<void(std::string&)> sink;
  size_t flush_at = 256 * 1024;

  void begin_object();
  void end_object() { close('}'); }
  void key(const char* k);
  // An array member; an empty one is written as [] and needs no end_array.
  void begin_array(const char* k, bool empty);
  void end_array() { close(']'); }
  void element() { member_start(); }

  void str(const char* k, const std::string& v);
  void str(const char* k, const std::optional<std::string>& v);
  template <class N>
  void num(const char* k, N v) {
    key(k);
    out += std::to_string(v);
  }
  template <class N>
  void num(const char* k, const std::optional<N>& v) {
    key(k);
    out += v ? std::to_string(*v) : std::string("null");
  }
  void boolean(const char* k, bool v);
  // A string element of an array (after element()).
  void value(const std::string& v) { quoted(v); }
  void null(const char* k);
  // Hands what is written so far to the sink.
  void flush();

 private:
  bool pretty_;
  std::vector<bool> first_;
  void newline_indent(size_t depth);
  void member_start();
  void close(char c);
  void quoted(const std::string& v);
};

// "session": {...} (or another key), as a member of the enclosing object.
void write_session(JsonTextWriter& w, const SessionData& s, const char* key = "session");
// One element of "tracked" / "binds" (element() and the object); `at`, when given, comes first as
// the member "@" (the entry's position in the journal).
void write_tracked(JsonTextWriter& w, const TrackedFile& t, std::optional<size_t> at = {});
void write_bind(JsonTextWriter& w, const PathBindLocal& b, std::optional<size_t> at = {});
// An element holding "@" and only the fields in which `after` differs from `before`.
void write_tracked_changes(JsonTextWriter& w, size_t at, const TrackedFile& before,
                           const TrackedFile& after);

// Readers keep the first error in `err` (the reading rules of local.json) and then read on.
struct RecordReader {
  std::string err;
  template <class T>
  T take(Expected<T, std::string> r) {
    if (!r) {
      if (err.empty()) err = r.error();
      return T{};
    }
    return std::move(*r);
  }
};
SessionData read_session(const OrderedJson& o, RecordReader& rd);
// A record without "user_id" was written before records carried their user; it takes
// `absent_user` (the user of the session stored with it). A null "user_id" stays unknown.
TrackedFile read_tracked(const OrderedJson& o, RecordReader& rd,
                         const std::optional<std::string>& absent_user = std::nullopt);
PathBindLocal read_bind(const OrderedJson& o, RecordReader& rd,
                        const std::optional<std::string>& absent_user = std::nullopt);
// Sets the fields the object names (as written by write_tracked_changes); the others stay.
void apply_tracked_changes(const OrderedJson& o, TrackedFile& t, RecordReader& rd);

}  // namespace lantara
