#pragma once
// Reading a request body without holding the main loop: WebKit's body stream is read in chunks
// asynchronously, so other requests and the window are served meanwhile. GIO only, no GTK.

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>

namespace lantara {

// Reads `stream` to its end from the thread-default main context and then calls `done` there with
// the bytes, or with none when the stream failed. Takes its own reference on the stream.
void read_stream_async(GInputStream* stream,
                       std::function<void(std::optional<std::string> body)> done);

}  // namespace lantara
