// A streamed body whose file shrinks or grows after its Content-Length was sent is cut off at
// once as a local failure (BodyChanged), instead of leaving the server waiting until the time-out.
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "api_test_support.h"
#include "support/loopback.h"

namespace lantara::test {
namespace {

using namespace std::chrono_literals;

// Reads a request's first bytes, then stops reading until told to go on (the client's sends
// block on full socket buffers meanwhile), then reads to the end.
class StallingServer {
 public:
  StallingServer() {
    fd_ = bind_loopback(port_, 1);
    thread_ = std::thread([this] { run(); });
  }
  ~StallingServer() {
    go_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/up"; }
  bool wait_stalled() {
    for (int i = 0; i < 500 && !stalled_; ++i) std::this_thread::sleep_for(10ms);
    return stalled_;
  }
  void go() { go_ = true; }

 private:
  void run() {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    char buf[65536];
    size_t got = 0;
    while (got < 256 * 1024) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    stalled_ = true;
    while (!go_) std::this_thread::sleep_for(5ms);
    while (::recv(c, buf, sizeof buf, 0) > 0) {
    }
    ::close(c);
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stalled_{false};
  std::atomic<bool> go_{false};
  std::thread thread_;
};

TEST(BodyChanged, AShrinkingOrGrowingFileEndsTheUploadAtOnce) {
  for (bool shrink : {true, false}) {
    SCOPED_TRACE(shrink ? "shrinks" : "grows");
    TempDir d;
    const std::filesystem::path p = d.write("besar.bin", std::string(48u << 20, 'b'));
    StallingServer server;
    HttpClient http(HttpTimeouts{30s, 5s});
    HttpRequest r;
    r.method = "PUT";
    r.url = server.url();
    r.body_file = p;
    Expected<HttpResponse, HttpFailure> result = unexpected(HttpFailure{});
    std::thread client([&] { result = http.send(r); });
    ASSERT_TRUE(server.wait_stalled());
    if (shrink) {
      std::filesystem::resize_file(p, 1u << 20);
    } else {
      std::ofstream(p, std::ios::app) << "lagi";
    }
    const auto t0 = std::chrono::steady_clock::now();
    server.go();
    client.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpFailure::Kind::BodyChanged) << result.error().description;
  }
}

}  // namespace
}  // namespace lantara::test
