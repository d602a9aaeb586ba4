#pragma once
// The data home and the token key's folder hold the user's identity and tokens: they must belong
// to the user running the program, and nobody else may read what is in them.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace lantara {

// Error text (Indonesian, shown to the user) when the path exists and belongs to another user; nullopt when it is ours or does not exist. A symbolic link is judged by itself.
std::optional<std::string> foreign_owner_error(const std::filesystem::path& p);
// Takes group and other rights away from a folder or file of ours that has them (an older copy,
// or a user's cp -r). Failures are left alone: the owner check already holds.
void tighten_mode(const std::filesystem::path& p, mode_t wanted);

}  // namespace lantara
