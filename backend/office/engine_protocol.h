// engine_protocol.h — the messages between the program and its office engine process.
//
// On the wire every message is a 4-byte little-endian length and that many bytes. A message
// is one kind byte followed by fields, each a 4-byte little-endian length and its bytes. The
// program sends requests; the engine first announces whether it started, then answers each
// request with one reply, in order. New request kinds add a kind and their fields.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"

namespace kestrin {

// kMaxEngineMessage bounds one message either way: a document and its converted form.
inline constexpr size_t kMaxEngineMessage = size_t(512) << 20;

// The request kinds.
enum class EngineRequest : uint8_t {
  Convert = 1,  // fields: document, its extension, target format, filter options[, file name]
  Sleep = 2,    // fields: milliseconds; answers OK after that long (tests of the time limit)
};

// The kinds of the engine's announcement and replies. The announcement is Ready (fields:
// the office version) or StartFailed (fields: why); a reply is OK (fields: the result) or one
// of the failures (fields: the office's message).
enum class EngineReply : uint8_t {
  OK = 0,
  Ready = 0,
  OpenFailed = 1,   // the document could not be loaded
  SaveFailed = 2,   // it could not be converted or saved
  Refused = 3,      // the request was malformed
  StartFailed = 4,  // the office could not be loaded
};

// EngineMessage is one decoded message.
struct EngineMessage {
  uint8_t kind = 0;
  std::vector<std::string> fields;
};

// encodeEngineMessage returns the message's bytes on the wire, length prefix included.
std::string encodeEngineMessage(const EngineMessage& m);

// decodeEngineMessage reads a message's body (without the length prefix). It fails on a body
// whose fields do not add up.
Error decodeEngineMessage(std::string_view body, EngineMessage& out);

// ChannelState is how a transfer over the engine's channel ended.
enum class ChannelState { OK, Closed, TimedOut, TooLarge, Failed };

using EngineDeadline = std::chrono::steady_clock::time_point;

// sendEngineMessage writes the bytes of an encoded message to fd before the deadline; a
// non-blocking descriptor is waited on.
ChannelState sendEngineMessage(int fd, std::string_view wire, EngineDeadline deadline);

// receiveEngineMessage reads one message into out before the deadline. A message longer
// than maxBytes is refused unread (TooLarge); a peer gone before a whole message gives Closed.
ChannelState receiveEngineMessage(int fd, EngineMessage& out, EngineDeadline deadline,
                                  size_t maxBytes = kMaxEngineMessage);

// kNoDeadline waits as long as it takes.
inline constexpr EngineDeadline kNoDeadline = EngineDeadline::max();

}  // namespace kestrin
