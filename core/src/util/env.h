#pragma once
#include <optional>
#include <string>

namespace lantara {

// An environment variable counts as set only when it exists and holds valid UTF-8.
std::optional<std::string> env_var(const char* name);

}  // namespace lantara
