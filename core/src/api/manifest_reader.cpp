/*
 * Streams a JSON text through nlohmann's SAX parser and collects the records of its top-level
 * "items" array. Each parser event moves a depth counter, and a few flags tell whether that depth
 * lies inside the array or inside one of its objects. Members of a record wait in fixed slots
 * until its object closes; to_record then chooses among the alternative keys and the result goes
 * to out. The list is handed over only after the parser has accepted the whole text, so a syntax
 * error near the end discards the records gathered before it.
 */
#include "api/manifest_reader.h"

#include <array>
#include <limits>
#include <optional>

#include "util/text.h"

namespace lantara {
namespace {

using nlohmann::json;

// The record fields the readers look at; any other member is skipped.
enum Field : size_t { kFileId, kId, kLogicalName, kOriginalName, kClientPath, kSha, kHash, kSizeBytes, kSize, kRev, kStatus, kFields };

std::optional<Field> field_of(std::string_view key) {
  // Must keep the order of Field, because the index found becomes the enum value: "rev" is at
  // index 9, which is kRev.
  static constexpr std::array<std::string_view, kFields> names = {
      "file_id", "id", "logical_name", "original_name", "client_path", "content_sha256",
      "content_hash", "size_bytes", "size", "rev", "status"};
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == key) return static_cast<Field>(i);
  return std::nullopt;
}

struct Value {
  enum class Kind { Absent, String, Unsigned, Signed, Other } kind = Kind::Absent;
  std::string s;
  uint64_t u = 0;
  int64_t i = 0;
};

// The same rules as parse_server_file, on the collected members (a repeated member: the last wins,
// as in the parsed document).
std::optional<ServerFile> to_record(std::array<Value, kFields>& v) {
  // Moves the text out of its slot, so a slot can be read only once per record.
  auto str = [&](Field f) -> std::optional<std::string> {
    if (v[f].kind == Value::Kind::String) return std::move(v[f].s);
    return std::nullopt;
  };
  auto non_negative = [](const Value& x) -> std::optional<uint64_t> {
    if (x.kind == Value::Kind::Unsigned) return x.u;
    if (x.kind == Value::Kind::Signed && x.i >= 0) return static_cast<uint64_t>(x.i);
    return std::nullopt;
  };
  auto signed64 = [](const Value& x) -> std::optional<int64_t> {
    if (x.kind == Value::Kind::Unsigned) {
      // Compared before the cast: 9223372036854775808 does not fit and gives none, so such a rev
      // ends as 0 instead of turning negative.
      if (x.u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(x.u);
      return std::nullopt;
    }
    if (x.kind == Value::Kind::Signed) return x.i;
    return std::nullopt;
  };
  std::optional<std::string> id = str(kFileId);
  // A "file_id" of another type than string counts as missing here, so "id" still gets its turn;
  // with neither, the whole record is dropped.
  if (!id) id = str(kId);
  if (!id) return std::nullopt;
  ServerFile f;
  f.id = std::move(*id);
  std::optional<std::string> name = str(kLogicalName);
  if (!name) name = str(kOriginalName);
  f.logical_name = name.value_or("");
  f.client_path = str(kClientPath);
  f.content_sha256 = str(kSha);
  if (!f.content_sha256) f.content_sha256 = str(kHash);
  // A present "size_bytes" decides even when it is unusable.
  const Value& size = v[kSizeBytes].kind != Value::Kind::Absent ? v[kSizeBytes] : v[kSize];
  f.size = non_negative(size).value_or(0);
  f.rev = signed64(v[kRev]).value_or(0);
  f.status = str(kStatus).value_or("");
  return f;
}

// depth_ holds the number of containers open around the current event. In {"items":[{"rev":3}]}
// the outer object starts at depth 0, the array at 1, the record at 2, and the value 3 arrives at
// depth 3. Callbacks return true to go on; parse_error returns false and ends the parse.
class ManifestSax {
 public:
  std::vector<ServerFile> out;
  std::string error;

  bool null() { return scalar(Value{}); }
  bool boolean(bool) { return scalar(Value{}); }
  bool number_integer(json::number_integer_t n) {
    Value v;
    v.kind = Value::Kind::Signed;
    v.i = n;
    return scalar(std::move(v));
  }
  bool number_unsigned(json::number_unsigned_t n) {
    Value v;
    v.kind = Value::Kind::Unsigned;
    v.u = n;
    return scalar(std::move(v));
  }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar(Value{}); }
  bool binary(json::binary_t&) { return scalar(Value{}); }
  bool string(json::string_t& s) {
    Value v;
    v.kind = Value::Kind::String;
    v.s = std::move(s);
    return scalar(std::move(v));
  }
  bool start_object(std::size_t) {
    // With an array as the outermost value top_object_ stays false, so items_open_ is never raised
    // and the list stays empty.
    if (depth_ == 0) top_object_ = true;
    else if (depth_ == 1) at_items_key(false);
    else if (depth_ == 2 && items_open_) {
      rec_open_ = true;
      // Emptied for each record, or a member missing here would keep the value of the record
      // before.
      rec_ = {};
    } else if (depth_ == 3 && rec_open_) set_field(Value{});
    // Raised after the tests, which need the depth of the enclosing container.
    ++depth_;
    return true;
  }
  bool end_object() {
    // Lowered first, so a closing record sees the 2 its start saw; an object nested in the record
    // returns to 3 and does not end it.
    --depth_;
    if (depth_ == 2 && rec_open_) {
      rec_open_ = false;
      if (auto f = to_record(rec_)) out.push_back(std::move(*f));
    }
    return true;
  }
  bool start_array(std::size_t) {
    if (depth_ == 1) at_items_key(true);
    else if (depth_ == 3 && rec_open_) set_field(Value{});
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    if (depth_ == 1) items_open_ = false;
    return true;
  }
  bool key(json::string_t& k) {
    if (depth_ == 1 && top_object_) key1_is_items_ = k == "items";
    else if (depth_ == 3 && rec_open_) key3_ = field_of(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = ex.what();
    return false;
  }

 private:
  // A value (any kind) of a top-level member: a later "items" replaces an earlier one.
  void at_items_key(bool is_array) {
    if (!top_object_ || !key1_is_items_) return;
    // Runs for a non-array too: a later "items":5 empties the list an earlier array had filled.
    out.clear();
    items_open_ = is_array;
  }
  void set_field(Value v) {
    if (key3_) rec_[*key3_] = std::move(v);
  }
  bool scalar(Value v) {
    if (depth_ == 1) at_items_key(false);
    else if (depth_ == 3 && rec_open_) set_field(std::move(v));
    return true;
  }

  size_t depth_ = 0;
  bool top_object_ = false;
  bool key1_is_items_ = false;
  bool items_open_ = false;  // the open depth-1 container is the "items" array
  bool rec_open_ = false;    // the open depth-2 container is a record of it
  std::optional<Field> key3_;
  std::array<Value, kFields> rec_;
};

}  // namespace

ApiResult<std::vector<ServerFile>> read_manifest(std::string_view text) {
  // Tested first because JSON requires a value, so the parser would report blank text as an error.
  if (is_unicode_space_only(text)) return std::vector<ServerFile>{};
  ManifestSax sax;
  if (!json::sax_parse(text, &sax)) return unexpected(ApiError::other("Respons bukan JSON: " + sax.error));
  return std::move(sax.out);
}

}  // namespace lantara
