/*
 * Frames engine messages as length-prefixed bytes and moves them over a descriptor.
 * encodeEngineMessage builds the whole wire form at once; receiveEngineMessage reads the 4-byte
 * prefix, checks it against maxBytes, reads that many body bytes and hands them to
 * decodeEngineMessage to split into fields. Sending and reading both loop over partial transfers
 * and retry on EINTR; on a non-blocking descriptor they wait in waitFor until the deadline.
 */
#include "backend/office/engine_protocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kestrin {

namespace {

// Appends the low four bytes of n, least significant first: 300 becomes 2c 01 00 00.
void putLength(std::string& out, size_t n) {
  for (int i = 0; i < 4; ++i) out += char((n >> (8 * i)) & 0xff);
}

// Reads four bytes back in the same order; the caller must pass at least four bytes.
uint32_t getLength(std::string_view bytes) {
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= uint32_t(uint8_t(bytes[size_t(i)])) << (8 * i);
  return n;
}

// waitFor waits until fd is ready for events or the deadline passes; it reports false at the
// deadline. A descriptor whose peer hung up counts as ready: the next read or write tells.
bool waitFor(int fd, short events, EngineDeadline deadline) {
  for (;;) {
    int timeout = -1;
    if (deadline != kNoDeadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // duration_cast truncates, so one millisecond is added to keep poll from waking just before
      // the deadline: 2.5 ms left gives a timeout of 3. Long waits are capped, and the loop
      // recomputes what is left.
      timeout = left.count() > 1000000 ? 1000000 : int(left.count()) + 1;
    }
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, timeout);
    if (n > 0) return true;
    // A poll timeout loops, and the next pass returns false because no time is left. EINTR loops
    // with the time recomputed; any other poll error counts as ready, so the following read or
    // send reports it.
    if (n < 0 && errno != EINTR) return true;
  }
}

// readExactly fills buf with n bytes; Closed when the peer went first.
ChannelState readExactly(int fd, char* buf, size_t n, EngineDeadline deadline) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::read(fd, buf + done, n - done);
    if (got > 0) {
      done += size_t(got);
      continue;
    }
    // End of file before n bytes counts as Closed, even when part of the message had arrived.
    if (got == 0) return ChannelState::Closed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitFor(fd, POLLIN, deadline)) return ChannelState::TimedOut;
      continue;
    }
    return errno == ECONNRESET ? ChannelState::Closed : ChannelState::Failed;
  }
  return ChannelState::OK;
}

}  // namespace

std::string encodeEngineMessage(const EngineMessage& m) {
  // The size counts the kind byte and, for each field, its 4-byte prefix and bytes: fields "ab"
  // and "" give 1+6+4 = 11, or 15 bytes on the wire.
  size_t size = 1;
  for (const std::string& f : m.fields) size += 4 + f.size();
  std::string out;
  out.reserve(4 + size);
  putLength(out, size);
  out += char(m.kind);
  for (const std::string& f : m.fields) {
    putLength(out, f.size());
    out += f;
  }
  return out;
}

Error decodeEngineMessage(std::string_view body, EngineMessage& out) {
  out = EngineMessage();
  if (body.empty()) return Error::New("排版引擎消息为空");
  out.kind = uint8_t(body[0]);
  size_t at = 1;
  // Fields run to the end of the body, so a body of only the kind byte decodes with no fields.
  while (at < body.size()) {
    if (body.size() - at < 4) return Error::New("排版引擎消息不完整");
    size_t n = getLength(body.substr(at, 4));
    at += 4;
    if (n > body.size() - at) return Error::New("排版引擎消息不完整");
    out.fields.emplace_back(body.substr(at, n));
    at += n;
  }
  return {};
}

ChannelState sendEngineMessage(int fd, std::string_view wire, EngineDeadline deadline) {
  size_t done = 0;
  while (done < wire.size()) {
    // MSG_NOSIGNAL turns a vanished peer into EPIPE, which becomes Closed, instead of a SIGPIPE
    // that would end the process.
    ssize_t n = ::send(fd, wire.data() + done, wire.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd, POLLOUT, deadline)) return ChannelState::TimedOut;
      continue;
    }
    return n < 0 && (errno == EPIPE || errno == ECONNRESET) ? ChannelState::Closed
                                                            : ChannelState::Failed;
  }
  return ChannelState::OK;
}

ChannelState receiveEngineMessage(int fd, EngineMessage& out, EngineDeadline deadline,
                                  size_t maxBytes) {
  out = EngineMessage();
  char head[4];
  if (ChannelState s = readExactly(fd, head, 4, deadline); s != ChannelState::OK) return s;
  size_t n = getLength(std::string_view(head, 4));
  // The limit is checked before the body is allocated, so an oversized prefix costs no memory.
  if (n > maxBytes) return ChannelState::TooLarge;
  std::string body(n, '\0');
  if (ChannelState s = readExactly(fd, body.data(), n, deadline); s != ChannelState::OK)
    return s;
  // A body whose fields do not add up gives Failed, with out left holding what was decoded so far.
  return decodeEngineMessage(body, out) ? ChannelState::Failed : ChannelState::OK;
}

}  // namespace kestrin
