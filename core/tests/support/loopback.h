#pragma once
// Raw loopback sockets for tests that need a server answering below HTTP (fixed bytes, a port
// that refuses, a capture of exactly what arrived).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lantara::test {

// A socket bound to 127.0.0.1 on a free port; listening when `backlog` > 0. Sets `port`.
inline int bind_loopback(int& port, int backlog) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (backlog > 0) ::listen(fd, backlog);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// A loopback port on which nothing listens (bound once, then released).
inline int closed_port() {
  int port = 0;
  ::close(bind_loopback(port, 0));
  return port;
}

}  // namespace lantara::test
