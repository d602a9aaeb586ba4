/*
 * Turns sessions, tracked entries and binds into JSON text and back, for the whole database file
 * as well as for single journal lines. The writer appends to one string and keeps a stack with one
 * flag per open object or array; the stack decides commas and indentation, so opens and closes
 * have to nest properly. The write functions feed it field by field, and the read functions go the
 * other way, passing what they read through a RecordReader. That reader notes the first error and
 * lets reading go on, so a caller has to look at its err before using what came back.
 */
#include "store/local_records.h"

#include <cstdio>
#include <type_traits>

#include "util/text.h"

namespace lantara {

// Pushes the flag that tells member_start whether a comma is due. It writes no separator itself,
// so inside another container key() or element() has to come first; the outermost object needs
// neither.
void JsonTextWriter::begin_object() {
  out += '{';
  first_.push_back(true);
}

void JsonTextWriter::key(const char* k) {
  member_start();
  out += '"';
  out += k;
  out += pretty_ ? "\": " : "\":";
}

void JsonTextWriter::begin_array(const char* k, bool empty) {
  key(k);
  // No flag is pushed for an empty array, so calling end_array after it would pop the flag of the
  // enclosing object.
  if (empty) {
    out += "[]";
    return;
  }
  out += '[';
  first_.push_back(true);
}

void JsonTextWriter::str(const char* k, const std::string& v) {
  key(k);
  quoted(v);
}

void JsonTextWriter::str(const char* k, const std::optional<std::string>& v) {
  key(k);
  if (v)
    quoted(*v);
  else
    out += "null";
}

void JsonTextWriter::boolean(const char* k, bool v) {
  key(k);
  out += v ? "true" : "false";
}

void JsonTextWriter::null(const char* k) {
  key(k);
  out += "null";
}

// Sends what has gathered since the last hand-over. Without this final call the end of the text
// would stay in out and not reach the sink.
void JsonTextWriter::flush() {
  if (sink && !out.empty()) sink(out);
}

void JsonTextWriter::newline_indent(size_t depth) {
  if (!pretty_) return;
  out += '\n';
  out.append(depth * 2, ' ');
}

// Needs an open container, since it reads first_.back(). The size check sits here so that text is
// cut between members; out can therefore pass flush_at by one member's length before the sink gets
// it. The comma depends on the flag and not on out, so it stays right after the sink has emptied
// out.
void JsonTextWriter::member_start() {
  if (sink && out.size() >= flush_at) sink(out);
  if (!first_.back()) out += ',';
  first_.back() = false;
  newline_indent(first_.size());
}

void JsonTextWriter::close(char c) {
  // Popped before indenting so that the bracket lines up with its parent: with two containers
  // open, the inner one closes after 2 blanks and the outer one after none.
  first_.pop_back();
  newline_indent(first_.size());
  out += c;
}

void JsonTextWriter::quoted(const std::string& v) {
  // Invalid text is noted but still written, so the caller has to check error at the end and
  // discard the output, as serialize_with does.
  if (error.empty() && !is_valid_utf8(v)) error = "invalid UTF-8 in a text value";
  out += '"';
  // Plain runs are copied whole; only the characters JSON requires are escaped.
  const char* p = v.data();
  size_t run = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    // Unsigned, so that the bytes of multi-byte UTF-8 characters compare as 0x80 and above and are
    // copied as they are. As a signed char they would be negative and be taken for control
    // characters.
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // For the value a"b the quote is found at i = 1: the run a is copied, run becomes 2, the
    // escape is written, and the append after the loop adds b.
    out.append(p + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      }
    }
  }
  out.append(p + run, v.size() - run);
  out += '"';
}

// Writes the tokens just as s holds them; protecting them beforehand is up to the caller.
void write_session(JsonTextWriter& w, const SessionData& s, const char* key) {
  w.key(key);
  w.begin_object();
  w.str("access_token", s.access_token);
  w.str("refresh_token", s.refresh_token);
  w.num("expires_at", s.expires_at);
  w.str("user_id", s.user_id);
  w.str("display_name", s.display_name);
  w.str("opd_id", s.opd_id);
  w.str("opd_name", s.opd_name);
  w.end_object();
}

// A tracked entry's fields in the file's key order: the whole-entry writer and the change writer
// walk this one list, so a new field cannot reach one and miss the other.
template <class F>
void each_tracked_field(F&& f) {
  // The member pointers differ in type, so f has to be generic. read_tracked and
  // apply_tracked_changes do not walk this list: a field added here needs its own line in both of
  // them to be read back.
  f("local_id", &TrackedFile::local_id);
  f("server_file_id", &TrackedFile::server_file_id);
  f("path", &TrackedFile::path);
  f("original_name", &TrackedFile::original_name);
  f("volume_serial", &TrackedFile::volume_serial);
  f("file_index", &TrackedFile::file_index);
  f("content_hash", &TrackedFile::content_hash);
  f("size", &TrackedFile::size);
  f("mtime_ms", &TrackedFile::mtime_ms);
  f("state", &TrackedFile::state);
  f("last_error", &TrackedFile::last_error);
  f("updated_at", &TrackedFile::updated_at);
  f("synced_hash", &TrackedFile::synced_hash);
  f("server_rev", &TrackedFile::server_rev);
  f("attempts", &TrackedFile::attempts);
  f("next_retry_at", &TrackedFile::next_retry_at);
  f("last_synced_at", &TrackedFile::last_synced_at);
  f("user_id", &TrackedFile::user_id);
}

template <class V>
void put_field(JsonTextWriter& w, const char* k, const V& v) {
  // Decided at compile time, because the num branch would not compile for strings: std::to_string
  // does not take them.
  if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, std::optional<std::string>>)
    w.str(k, v);
  else
    w.num(k, v);
}

void write_tracked(JsonTextWriter& w, const TrackedFile& t, std::optional<size_t> at) {
  w.element();
  w.begin_object();
  if (at) w.num("@", *at);
  each_tracked_field([&](const char* k, auto m) { put_field(w, k, t.*m); });
  w.end_object();
}

// Writes b's values, and an optional that b no longer has comes out as null, so a replay clears it
// instead of keeping the old value. If only attempts went from 0 to 1 in entry 3, the compact text
// is {"@":3,"attempts":1}.
void write_tracked_changes(JsonTextWriter& w, size_t at, const TrackedFile& a, const TrackedFile& b) {
  w.element();
  w.begin_object();
  w.num("@", at);
  each_tracked_field([&](const char* k, auto m) {
    if (a.*m != b.*m) put_field(w, k, b.*m);
  });
  w.end_object();
}

void write_bind(JsonTextWriter& w, const PathBindLocal& b, std::optional<size_t> at) {
  w.element();
  w.begin_object();
  if (at) w.num("@", *at);
  w.str("local_id", b.local_id);
  w.str("server_bind_id", b.server_bind_id);
  w.str("kind", b.kind);
  w.str("path", b.path);
  w.str("label", b.label);
  w.str("user_id", b.user_id);
  w.end_object();
}

SessionData read_session(const OrderedJson& o, RecordReader& rd) {
  SessionData s;
  s.access_token = rd.take(sj::req_string(o, "access_token"));
  s.refresh_token = rd.take(sj::opt_string(o, "refresh_token"));
  s.expires_at = rd.take(sj::opt_i64(o, "expires_at"));
  s.user_id = rd.take(sj::opt_string(o, "user_id"));
  s.display_name = rd.take(sj::opt_string(o, "display_name"));
  s.opd_id = rd.take(sj::opt_string(o, "opd_id"));
  s.opd_name = rd.take(sj::opt_string(o, "opd_name"));
  return s;
}

namespace {

std::optional<std::string> read_user(const OrderedJson& o, RecordReader& rd,
                                     const std::optional<std::string>& absent_user) {
  // Presence is tested apart from the value, so that a stored null is not replaced by the
  // fallback.
  if (!sj::member(o, "user_id")) return absent_user;
  return rd.take(sj::opt_string(o, "user_id"));
}

}  // namespace

TrackedFile read_tracked(const OrderedJson& o, RecordReader& rd,
                         const std::optional<std::string>& absent_user) {
  TrackedFile t;
  t.local_id = rd.take(sj::req_string(o, "local_id"));
  t.server_file_id = rd.take(sj::opt_string(o, "server_file_id"));
  t.path = rd.take(sj::req_string(o, "path"));
  t.original_name = rd.take(sj::req_string(o, "original_name"));
  t.volume_serial = rd.take(sj::req_u32(o, "volume_serial"));
  t.file_index = rd.take(sj::req_u64(o, "file_index"));
  t.content_hash = rd.take(sj::req_string(o, "content_hash"));
  t.size = rd.take(sj::req_u64(o, "size"));
  t.mtime_ms = rd.take(sj::req_i64(o, "mtime_ms"));
  t.state = rd.take(sj::req_string(o, "state"));
  t.last_error = rd.take(sj::opt_string(o, "last_error"));
  t.updated_at = rd.take(sj::req_string(o, "updated_at"));
  t.synced_hash = rd.take(sj::opt_string(o, "synced_hash"));
  t.server_rev = rd.take(sj::opt_i64(o, "server_rev"));
  // These two numbers fall back to 0, so an entry that lacks them still loads.
  t.attempts = rd.take(sj::u32_or(o, "attempts", 0));
  t.next_retry_at = rd.take(sj::i64_or(o, "next_retry_at", 0));
  t.last_synced_at = rd.take(sj::opt_string(o, "last_synced_at"));
  t.user_id = read_user(o, rd, absent_user);
  return t;
}

PathBindLocal read_bind(const OrderedJson& o, RecordReader& rd,
                        const std::optional<std::string>& absent_user) {
  PathBindLocal b;
  b.local_id = rd.take(sj::req_string(o, "local_id"));
  b.server_bind_id = rd.take(sj::opt_string(o, "server_bind_id"));
  b.kind = rd.take(sj::req_string(o, "kind"));
  b.path = rd.take(sj::req_string(o, "path"));
  b.label = rd.take(sj::opt_string(o, "label"));
  b.user_id = read_user(o, rd, absent_user);
  return b;
}

// A value that fails to read overwrites its field with an empty one and leaves the error in rd, so
// t is usable only while rd.err is empty. The "@" member is not looked at here; finding the right
// entry is the caller's part.
void apply_tracked_changes(const OrderedJson& o, TrackedFile& t, RecordReader& rd) {
  // Each field is read with its own reading rule; a key not present leaves the field alone.
#define LANTARA_APPLY(F, READ)                       \
  if (sj::member(o, #F)) t.F = rd.take(sj::READ(o, #F));
  // The macro makes the JSON key and the member name from one word, so the two cannot drift apart.
  // Since the key is known to be present, attempts and next_retry_at use the req_ readers here and
  // not the defaults of read_tracked.
  LANTARA_APPLY(local_id, req_string)
  LANTARA_APPLY(server_file_id, opt_string)
  LANTARA_APPLY(path, req_string)
  LANTARA_APPLY(original_name, req_string)
  LANTARA_APPLY(volume_serial, req_u32)
  LANTARA_APPLY(file_index, req_u64)
  LANTARA_APPLY(content_hash, req_string)
  LANTARA_APPLY(size, req_u64)
  LANTARA_APPLY(mtime_ms, req_i64)
  LANTARA_APPLY(state, req_string)
  LANTARA_APPLY(last_error, opt_string)
  LANTARA_APPLY(updated_at, req_string)
  LANTARA_APPLY(synced_hash, opt_string)
  LANTARA_APPLY(server_rev, opt_i64)
  LANTARA_APPLY(attempts, req_u32)
  LANTARA_APPLY(next_retry_at, req_i64)
  LANTARA_APPLY(last_synced_at, opt_string)
  LANTARA_APPLY(user_id, opt_string)
#undef LANTARA_APPLY
}

}  // namespace lantara
