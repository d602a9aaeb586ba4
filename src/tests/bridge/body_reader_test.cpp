#include "app/body_reader.h"

#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace lantara {
namespace {

// Its own main context, made the thread's default for the test.
class BodyReader : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
  }
  void TearDown() override {
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
  }
  bool iterate_until(const std::function<bool()>& pred) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred() && std::chrono::steady_clock::now() < end) g_main_context_iteration(ctx, FALSE);
    return pred();
  }
  GMainContext* ctx = nullptr;
};

// A body that arrives slowly used to be read on the main loop, which then served nothing else.
TEST_F(BodyReader, TheLoopKeepsServingWhileABodyArrives) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  GInputStream* in = g_unix_input_stream_new(fds[0], TRUE);
  std::optional<std::optional<std::string>> got;
  read_stream_async(in, [&](std::optional<std::string> body) { got = std::move(body); });
  g_object_unref(in);
  ASSERT_EQ(::write(fds[1], "awal-", 5), 5);

  // Other work on the loop runs while the body is incomplete.
  bool served = false;
  GSource* other = g_timeout_source_new(20);
  g_source_set_callback(
      other, [](gpointer p) -> gboolean { return *static_cast<bool*>(p) = true, G_SOURCE_REMOVE; },
      &served, nullptr);
  g_source_attach(other, ctx);
  g_source_unref(other);
  EXPECT_TRUE(iterate_until([&] { return served; }));
  EXPECT_FALSE(got) << "the body is not complete yet";

  // The rest, larger than one chunk and than the pipe, from another thread.
  std::string rest(3 << 20, 'x');
  for (size_t i = 0; i < rest.size(); ++i) rest[i] = static_cast<char>('a' + i % 26);
  std::thread writer([&] {
    for (size_t at = 0; at < rest.size();) {
      ssize_t n = ::write(fds[1], rest.data() + at, rest.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::close(fds[1]);
  });
  EXPECT_TRUE(iterate_until([&] { return got.has_value(); }));
  writer.join();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, "awal-" + rest);
}

TEST_F(BodyReader, AFailingStreamEndsWithNone) {
  // Reading a folder fails (EISDIR) at the first chunk.
  int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  GInputStream* in = g_unix_input_stream_new(fd, TRUE);
  std::optional<std::optional<std::string>> got;
  read_stream_async(in, [&](std::optional<std::string> body) { got = std::move(body); });
  g_object_unref(in);
  EXPECT_TRUE(iterate_until([&] { return got.has_value(); }));
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
}

}  // namespace
}  // namespace lantara
