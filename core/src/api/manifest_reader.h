#pragma once
// Reads the manifest answer ({"items": [...]}) straight into ServerFile records, without building
// the whole document in memory first: the manifest is fetched every few seconds and holds one
// record per server file. The result is the one parse_server_files gives for the parsed document.
#include <string>
#include <string_view>
#include <vector>

#include "api/api_error.h"
#include "api/records.h"

namespace lantara {

// A text that is not JSON fails with Other "Respons bukan JSON: ..."; an answer that is not an
// object or whose "items" is not an array gives an empty list; white space only gives an empty list.
ApiResult<std::vector<ServerFile>> read_manifest(std::string_view text);

}  // namespace lantara
