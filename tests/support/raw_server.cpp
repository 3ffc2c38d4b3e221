#include "tests/support/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kestrin::test {

int listenOnLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("listenOnLoopback: socket failed");
  port = ntohs(a.sin_port);
  return fd;
}

RawServer::RawServer(Handler handler) : handler_(std::move(handler)) {
  fd_ = listenOnLoopback(port_);
  acceptor_ = std::thread([this] {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      std::lock_guard<std::mutex> lock(mu_);
      if (c < 0 || stopping_) {
        if (c >= 0) ::close(c);
        return;
      }
      ++accepted_;
      open_.push_back(c);
      workers_.emplace_back([this, c] { handler_(c); });
    }
  });
}

RawServer::~RawServer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    for (int c : open_) ::shutdown(c, SHUT_RDWR);
  }
  ::shutdown(fd_, SHUT_RDWR);
  acceptor_.join();
  for (auto& w : workers_) w.join();
  for (int c : open_) ::close(c);
  ::close(fd_);
}

int RawServer::connections() const {
  std::lock_guard<std::mutex> lock(mu_);
  return accepted_;
}

std::string readHead(int fd) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && ::read(fd, &c, 1) == 1) head += c;
  return head;
}

void writeAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += size_t(n);
  }
}

namespace {

// relay copies bytes both ways until one side closes.
void relay(int a, int b) {
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  char buf[16384];
  for (;;) {
    if (::poll(fds, 2, 10000) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) return;
      writeAll(fds[1 - i].fd, std::string(buf, size_t(n)));
    }
  }
}

int connectTo(const std::string& hostPort) {
  size_t colon = hostPort.rfind(':');
  if (colon == std::string::npos) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(std::stoi(hostPort.substr(colon + 1))));
  if (::inet_pton(AF_INET, hostPort.substr(0, colon).c_str(), &a.sin_addr) != 1) return -1;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TunnelProxy::TunnelProxy(int connectStatus)
    : status_(connectStatus), server_([this](int fd) {
        std::string head = readHead(fd);
        if (head.rfind("CONNECT ", 0) != 0) {
          writeAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
          return;
        }
        std::string target = head.substr(8, head.find(' ', 8) - 8);
        if (status_ != 200) {
          writeAll(fd, "HTTP/1.1 " + std::to_string(status_) +
                           " Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          return;
        }
        int up = connectTo(target);
        if (up < 0) {
          writeAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
          return;
        }
        writeAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
        relay(fd, up);
        ::close(up);
      }) {}

}  // namespace kestrin::test
