#include "util/strict_json.h"

#include <set>
#include <vector>

#include "util/text.h"

namespace lantara {

Expected<OrderedJson, std::string> parse_strict(std::string_view text) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
    return unexpected(std::string("byte-order mark before the JSON text"));
  if (!is_valid_utf8(text)) return unexpected(std::string("text is not valid UTF-8"));

  // The parser callback sees every object start, key and end in document order, so a stack of
  // key sets finds a repeated key at any depth (the parser itself would keep the last one).
  std::vector<std::set<std::string>> keys;
  std::string duplicate;
  auto cb = [&](int /*depth*/, OrderedJson::parse_event_t ev, OrderedJson& parsed) {
    switch (ev) {
      case OrderedJson::parse_event_t::object_start: keys.emplace_back(); break;
      case OrderedJson::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case OrderedJson::parse_event_t::key:
        if (!keys.empty() && parsed.is_string() &&
            !keys.back().insert(parsed.get<std::string>()).second && duplicate.empty())
          duplicate = parsed.get<std::string>();
        break;
      default: break;
    }
    return true;
  };
  try {
    OrderedJson v = OrderedJson::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/true,
                                       /*ignore_comments=*/false);
    if (!duplicate.empty()) return unexpected("duplicate key \"" + duplicate + "\"");
    return v;
  } catch (const nlohmann::json::exception& e) {
    return unexpected(std::string(e.what()));
  }
}

std::string pretty(const OrderedJson& v) { return v.dump(2); }

Expected<std::string, std::string> try_pretty(const OrderedJson& v) {
  try {
    return v.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return unexpected(std::string(e.what()));
  }
}

std::string compact_sorted(const nlohmann::json& v) {
  // nlohmann::json keeps object keys in a std::map<std::string>: byte order.
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace lantara
