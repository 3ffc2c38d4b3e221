// raw_server.h — a TCP server on 127.0.0.1 for the tests that need what an HTTP library will
// not do: a reply that stops half-way, or a proxy that answers CONNECT.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrin::test {

// listenOnLoopback returns a socket that listens on 127.0.0.1 at a free port, stored in port.
// It throws when the system refuses.
int listenOnLoopback(int& port);

// RawServer hands every accepted connection to its handler, on a thread of its own. The
// destructor stops accepting, shuts every connection down (which wakes a handler that waits
// on it) and joins the threads.
class RawServer {
 public:
  using Handler = std::function<void(int fd)>;
  explicit RawServer(Handler handler);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const;

 private:
  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<int> open_;
  std::vector<std::thread> workers_;
  int accepted_ = 0;
  bool stopping_ = false;
};

// readHead reads from fd up to and including the blank line that ends an HTTP head, or until
// the peer closes; it returns what it read.
std::string readHead(int fd);

// writeAll writes all of s to fd, ignoring a peer that has gone.
void writeAll(int fd, const std::string& s);

// TunnelProxy is an HTTP proxy for https addresses: it answers CONNECT with connectStatus and,
// for 200, relays the bytes between the client and the address asked for.
class TunnelProxy {
 public:
  explicit TunnelProxy(int connectStatus);
  std::string origin() const { return server_.origin(); }
  int connections() const { return server_.connections(); }

 private:
  int status_;
  RawServer server_;
};

}  // namespace kestrin::test
