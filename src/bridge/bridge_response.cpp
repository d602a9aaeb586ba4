/*
 * Builds the answers that are made inside the program rather than fetched, and holds two look-ups
 * used around them. Error answers are a thin layer over the JSON builder, so they share one
 * content type and one key order. The functions keep no state, and each returns a fresh value the
 * caller owns.
 */
#include "bridge/bridge_response.h"

#include <optional>

#include "util/strict_json.h"
#include "util/text.h"

namespace lantara {

BridgeResponse options_answer() {
  BridgeResponse r;
  r.status = 204;
  r.content_type = "text/plain";
  r.headers = {{"Access-Control-Allow-Origin", "*"},
               {"Access-Control-Allow-Methods", kAllowMethods},
               {"Access-Control-Allow-Headers", kAllowHeaders}};
  return r;
}

BridgeResponse json_answer(const nlohmann::json& value, uint16_t status) {
  BridgeResponse r;
  r.status = status;
  r.content_type = kJsonType;
  r.body = compact_sorted(value);
  return r;
}

// The text may come from a library or the file system in any encoding, while JSON strings must be
// UTF-8, so it is cleaned before it goes into the object.
BridgeResponse error_answer(uint16_t status, std::string_view text) {
  return json_answer(nlohmann::json{{"error", to_utf8_lossy(text)}}, status);
}

BridgeResponse not_found_answer() { return error_answer(404, "not found"); }

BridgeResponse logo_answer(std::string_view logo, std::string_view content_type) {
  BridgeResponse r;
  r.content_type = std::string(content_type);
  r.body = std::string(logo);
  return r;
}

std::string mime_for_extension(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  // Only what follows the last dot counts, so "app.min.JS" is looked up as "js". A name without a
  // dot is looked up whole, and an unknown one ends as octet-stream.
  std::string ext =
      ascii_lower(dot == std::string_view::npos ? file_name : file_name.substr(dot + 1));
  static const std::pair<const char*, const char*> table[] = {
      {"js", "application/javascript; charset=utf-8"},
      {"mjs", "application/javascript; charset=utf-8"},
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"ttf", "font/ttf"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"webp", "image/webp"},
      {"json", kJsonType},
      {"map", kJsonType},
      {"txt", "text/plain; charset=utf-8"},
      {"wasm", "application/wasm"},
  };
  for (const auto& [e, type] : table)
    if (ext == e) return type;
  return "application/octet-stream";
}

std::optional<std::string> request_header(const HeaderMap& headers, std::string_view name) {
  // A scan instead of the map's own find, which would compare the case of the keys.
  for (const auto& [k, v] : headers)
    if (equals_ci(k, name)) return v;
  return std::nullopt;
}

}  // namespace lantara
