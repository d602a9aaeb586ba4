#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace lantara {

// Writes every byte to the descriptor, going on after short writes and interrupted calls.
// nullopt on success, else the operating system's error text.
std::optional<std::string> write_all(int fd, std::string_view data);

}  // namespace lantara
