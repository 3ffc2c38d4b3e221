// redact.h — keeping the API key, bearer tokens and the password of a service address out of
// messages and log lines.
#pragma once
#include <string>
#include <string_view>

namespace kestrin {

// maskSecret returns text with the secret replaced by "***" wherever it stands: as it is,
// JSON-escaped (a "/" written as "\/", characters as \uXXXX), percent-encoded, and cut short
// (any piece of it at least minSecretPiece(secret) bytes long). Services that echo the request
// back carry the key in all these forms, so every reply text that goes into a message, a log
// line or a field passes through here first. An empty secret changes nothing.
std::string maskSecret(std::string_view text, std::string_view secret);

// minSecretPiece is the length from which a piece of the secret counts as the secret: the
// whole of a secret of up to 8 bytes, else a quarter of it but at least 8 bytes.
size_t minSecretPiece(std::string_view secret);

// maskBearerTokens returns text with the token of every "Bearer <token>" replaced by "***".
std::string maskBearerTokens(std::string_view text);

// redactReply is maskSecret followed by maskBearerTokens: the form of a reply text that may
// reach a message or the log.
std::string redactReply(std::string_view text, std::string_view secret);

// withoutUserInfo returns a URL without the "user:password@" part of its authority; any other
// text comes back unchanged.
std::string withoutUserInfo(std::string_view url);

}  // namespace kestrin
