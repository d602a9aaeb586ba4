/*
 * Collects a GIO stream into a string through a chain of asynchronous reads: on_chunk appends what
 * arrived and asks read_next for more until the end or an error, then calls done once. A
 * heap-allocated StreamRead carries the state between callbacks.
 */
#include "app/body_reader.h"

#include <memory>

namespace lantara {

namespace {

constexpr gsize kChunk = 1 << 20;

struct StreamRead {
  GInputStream* stream;
  std::string body;
  std::function<void(std::optional<std::string>)> done;
};

void read_next(StreamRead* read);

void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<StreamRead*>(data);
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  gsize size = 0;
  const void* at = bytes ? g_bytes_get_data(bytes, &size) : nullptr;
  // Null bytes mean an error and zero length means the end; a short chunk does not end the read.
  if (bytes && size > 0) {
    read->body.append(static_cast<const char*>(at), size);
    g_bytes_unref(bytes);
    read_next(read);
    return;
  }
  if (bytes) g_bytes_unref(bytes);
  // From here the state is freed on return, after done has run.
  std::unique_ptr<StreamRead> finished(read);
  g_object_unref(finished->stream);
  if (error) {
    g_error_free(error);
    finished->done(std::nullopt);
  } else {
    finished->done(std::move(finished->body));
  }
}

void read_next(StreamRead* read) {
  g_input_stream_read_bytes_async(read->stream, kChunk, G_PRIORITY_DEFAULT, nullptr, on_chunk,
                                  read);
}

}  // namespace

void read_stream_async(GInputStream* stream,
                       std::function<void(std::optional<std::string> body)> done) {
  g_object_ref(stream);
  read_next(new StreamRead{stream, {}, std::move(done)});
}

}  // namespace lantara
