// Keys for a named top-level window under Xvfb, for desktop tests written outside C++ (the web
// UI's WebKitWebDriver tests answer the program's native dialogs with it):
//   lantara_ui_keys wait <title>          exits 0 once the window exists (20 s at most)
//   lantara_ui_keys gone <title>          exits 0 once no such window exists (20 s at most)
//   lantara_ui_keys type <title> <text>   Ctrl+L, then the text typed into the window
//   lantara_ui_keys keys <title> <chord>...   key chords pressed in order ("Tab", "alt+o")
//   lantara_ui_keys accept <title>        Return until the window is gone (a few tries)
//   lantara_ui_keys choose-folder <title> <folder>   picks and accepts a folder in a GTK chooser
//   lantara_ui_keys pixels <title>        the window's picture as a binary PPM on stdout
//   lantara_ui_keys close <title>         asks the window to close
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/ui_support.h"

using namespace lantara::test;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s wait|gone|type|keys|accept|choose-folder|pixels|close <title> [...]\n",
                 argv[0]);
    return 2;
  }
  const std::string action = argv[1];
  const std::string title = argv[2];
  if (action == "wait") return eventually([&] { return find_window(title).has_value(); }) ? 0 : 1;
  if (action == "gone") return eventually([&] { return !find_window(title); }) ? 0 : 1;
  if (action == "type" && argc > 3) return type_into_window(title, argv[3], true) ? 0 : 1;
  if (action == "keys" && argc > 3)
    return press_keys_in_window(title, std::vector<std::string>(argv + 3, argv + argc)) ? 0 : 1;
  if (action == "choose-folder" && argc > 3) return choose_folder_in_dialog(title, argv[3]) ? 0 : 1;
  if (action == "accept") {
    // The first Return may only take the entry's completion; the dialog answers to a later one.
    for (int i = 0; i < 5; ++i) {
      press_return_in_window(title);
      if (eventually([&] { return !find_window(title); }, std::chrono::seconds(2))) return 0;
    }
    return 1;
  }
  if (action == "pixels") {
    auto pixels = window_pixels(title);
    if (!pixels) return 1;
    std::printf("P6\n%d %d\n255\n", pixels->width, pixels->height);
    std::fwrite(pixels->rgb.data(), 1, pixels->rgb.size(), stdout);
    return 0;
  }
  if (action == "close") return close_window(title) ? 0 : 1;
  std::fprintf(stderr, "unknown action %s\n", action.c_str());
  return 2;
}
