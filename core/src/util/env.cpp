/*
 * Reads one variable from the process environment and returns an owned copy of its text.
 */
#include "util/env.h"

#include <cstdlib>

#include "util/text.h"

namespace lantara {

std::optional<std::string> env_var(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

}  // namespace lantara
