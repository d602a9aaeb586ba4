#pragma once
#include <string>

namespace lantara {

// Random UUID version 4, hyphenated lower case, from the system's random source.
std::string new_uuid_v4();
// Ids the desktop makes for tracked files and binds.
inline std::string new_local_id() { return new_uuid_v4(); }

}  // namespace lantara
