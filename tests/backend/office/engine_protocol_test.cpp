// The messages between the program and its office engine, over a real socket pair: what
// goes in comes out, and a peer that lies, stalls or goes away is reported, not waited for.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "backend/office/engine_protocol.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;

struct Pair {
  int fd[2] = {-1, -1};
  Pair() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0);
    for (int f : fd) fcntl(f, F_SETFL, fcntl(f, F_GETFL) | O_NONBLOCK);
  }
  ~Pair() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
};

EngineDeadline in(std::chrono::milliseconds d) { return std::chrono::steady_clock::now() + d; }

TEST(EngineProtocol, MessagesArriveAsTheyWereSent) {
  const EngineMessage cases[] = {
      {1, {}},
      {2, {""}},
      {1, {std::string("PK\0\x03 binary", 11), "docx", "pdf", "", "r"}},
      {0, {std::string(3 << 20, 'x')}},  // larger than the socket's buffer
  };
  for (const EngineMessage& m : cases) {
    Pair p;
    // The sender needs the receiver to make room, as the engine and the program do.
    ChannelState sent = ChannelState::Failed;
    std::thread sender([&] { sent = sendEngineMessage(p.fd[0], encodeEngineMessage(m), in(10s)); });
    EngineMessage got;
    ChannelState received = receiveEngineMessage(p.fd[1], got, in(10s));
    sender.join();
    EXPECT_EQ(sent, ChannelState::OK);
    ASSERT_EQ(received, ChannelState::OK) << m.fields.size();
    EXPECT_EQ(got.kind, m.kind);
    EXPECT_EQ(got.fields, m.fields);
  }
}

TEST(EngineProtocol, LiesStallsAndHangUpsAreReported) {
  {
    Pair p;  // the length says more than the limit: refused before anything is read
    std::string head = encodeEngineMessage({1, {std::string(1000, 'x')}}).substr(0, 4);
    ASSERT_EQ(write(p.fd[0], head.data(), head.size()), 4);
    EngineMessage got;
    EXPECT_EQ(receiveEngineMessage(p.fd[1], got, in(5s), 100), ChannelState::TooLarge);
  }
  {
    Pair p;  // half a message, then the peer goes
    std::string wire = encodeEngineMessage({1, {"abcdef"}});
    ASSERT_EQ(write(p.fd[0], wire.data(), 7), 7);
    close(p.fd[0]);
    p.fd[0] = -1;
    EngineMessage got;
    EXPECT_EQ(receiveEngineMessage(p.fd[1], got, in(5s)), ChannelState::Closed);
  }
  {
    Pair p;  // nothing comes
    EngineMessage got;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(receiveEngineMessage(p.fd[1], got, in(200ms)), ChannelState::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  }
  {
    Pair p;  // a field that claims to run past the message's end
    const std::string body = std::string("\x01\x09\x00\x00\x00", 5) + "abc";
    const std::string wire = std::string(1, char(body.size())) + std::string(3, '\0') + body;
    ASSERT_EQ(write(p.fd[0], wire.data(), wire.size()), ssize_t(wire.size()));
    EngineMessage got;
    EXPECT_EQ(receiveEngineMessage(p.fd[1], got, in(5s)), ChannelState::Failed);
    EXPECT_TRUE(decodeEngineMessage(body, got));
  }
  {
    Pair p;  // nobody reads any more
    close(p.fd[1]);
    p.fd[1] = -1;
    EXPECT_EQ(sendEngineMessage(p.fd[0], encodeEngineMessage({1, {"x"}}), in(5s)),
              ChannelState::Closed);
  }
}

}  // namespace
}  // namespace kestrin
