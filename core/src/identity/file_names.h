#pragma once
// File-name rules and the "file in use" texts.
#include <string>
#include <string_view>

namespace lantara {

// Temporary and system files that the engine leaves alone in watched folders.
bool is_ignored_name(std::string_view name);

// The text of a file held by another program. Linux has no sharing violations, so nothing here
// produces it from an errno; the file-operations seam does in tests.
inline constexpr const char* kInUseText = "File sedang dipakai program lain (os error 32)";

// The text of an operating-system error code (errno).
std::string in_use_message(int os_error);

// True for texts that name a file held by another program.
bool is_in_use_error(std::string_view text);

}  // namespace lantara
